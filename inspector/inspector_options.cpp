/*
 * Reads the command line with getopt_long into InspectorOptions and prints the usage and version
 * texts. The loop stops at the first bad option with a one-line reason; rules on how options
 * combine, and on the one file operand, are checked after it, once every option is known. getopt
 * keeps its position in the globals optind, optarg and optopt, which the error messages read right
 * after the call.
 */
#include "inspector_options.h"

#include <getopt.h>

#include <cstring>

namespace {

// --force has no short form.
constexpr int kForceOption = 256;

// The last field is what getopt_long returns, so a long option and its short letter share one
// case. kForceOption lies above every char value and cannot clash with a letter. The row of nulls
// ends the table for getopt_long and for valued_flag.
const struct option kLongOptions[] = {
    {"check", no_argument, nullptr, 'c'},
    {"json", no_argument, nullptr, 'j'},
    {"extract", required_argument, nullptr, 'x'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"force", no_argument, nullptr, kForceOption},
    {nullptr, 0, nullptr, 0},
};

// When word gives a value to a long option that takes none (getopt's optopt
// is then that option's value, and word reads "--NAME=..." with NAME the
// option's name or an abbreviation of it): the option's full name; else null.
const char* valued_flag(int value, const char* word) {
    const char* equals = std::strchr(word, '=');
    // An unknown long option leaves optopt at 0, so there is no option to look up.
    if (value == 0 || std::strncmp(word, "--", 2) != 0 || equals == nullptr) {
        return nullptr;
    }
    // Counts the name between "--" and "=": "--ch=1" gives 5 - 1, less the 2 dashes, which is 2,
    // and "ch" matches the start of "check".
    const size_t length = static_cast<size_t>(equals - word) - 2;
    for (const struct option* entry = kLongOptions; entry->name != nullptr; ++entry) {
        if (entry->val == value && entry->has_arg == no_argument &&
            std::strncmp(entry->name, word + 2, length) == 0) {
            return entry->name;
        }
    }
    return nullptr;
}

}  // namespace

int parse_inspector_options(int argc, char** argv, InspectorOptions& options, std::string& error) {
    opterr = 0;  // the messages are ours, in one style
    for (;;) {
        // The leading ":" makes getopt return ':' for a missing value, apart from the '?' for
        // other errors.
        const int option = getopt_long(argc, argv, ":cjx:hV", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'c':
                options.check = true;
                break;
            case 'j':
                options.json = true;
                break;
            case 'x':
                options.extract = true;
                options.extract_dir = optarg;
                // "--extract=" reaches this point with an empty value, which getopt accepts.
                if (options.extract_dir.empty()) {
                    error = "--extract needs a directory name";
                    return -1;
                }
                break;
            case kForceOption:
                options.force = true;
                break;
            case 'h':
                options.help = true;
                break;
            case 'V':
                options.version = true;
                break;
            case ':':
                error = std::string("option '") + argv[optind - 1] + "' needs a value";
                return -1;
            default:
                // Has to be tried before the plain optopt test: for "--force=1" optopt is 256,
                // which is no character to print.
                if (const char* name = valued_flag(optopt, argv[optind - 1])) {
                    error = std::string("option '--") + name + "' takes no value, but '" +
                            argv[optind - 1] + "' gives one";
                } else if (optopt != 0) {
                    // Here optopt is an unknown short letter. It is named alone because it may
                    // stand in a cluster such as "-cq".
                    error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
                } else {
                    error = std::string("unknown option '") + argv[optind - 1] + "'";
                }
                return -1;
        }
    }
    // Help and version need no file, so they return before the operand and combination rules; a
    // bad option has already failed in the loop.
    if (options.help || options.version) {
        return 0;
    }
    // getopt has stepped past the options, so what remains from optind on are the operands.
    if (optind == argc) {
        error = "no file given";
        return -1;
    }
    if (argc - optind > 1) {
        error = "more than one file given";
        return -1;
    }
    if (options.json && options.extract) {
        error = "--json and --extract cannot be combined";
        return -1;
    }
    if (options.force && !options.extract) {
        error = "--force goes only with --extract";
        return -1;
    }
    options.file = argv[optind];
    return 0;
}

void print_inspector_usage(FILE* out) {
    std::fputs(
        "Usage: tsbinfo [OPTION] FILE\n"
        "Shows, checks or unpacks a .tsb download file.\n"
        "\n"
        "  -c, --check         check every rule the packager keeps; one line per fault\n"
        "  -j, --json          print the report (and the check) as one JSON document\n"
        "  -x, --extract DIR   write the images, package file, trailer members and a\n"
        "                      parameter file into DIR and print the rebuild commands\n"
        "      --force         let --extract replace files that exist in DIR\n"
        "  -h, --help          show this help\n"
        "  -V, --version       show the version\n"
        "\n"
        "Exit status: 0 sound (or shown), 1 unsound or unreadable, or a failure to\n"
        "write; 2 bad command line.\n",
        out);
}

void print_inspector_version(FILE* out) {
    std::fputs("tsbinfo version: v01.01.01\n", out);
}
