#include "inspector_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "provenance_statement.h"
#include "spdx_expression.h"
#include "text_escape.h"
#include "utf8_text.h"

namespace {

// --force and --target have no short form.
constexpr int kForceOption = 256;
// Nor has --diff.
constexpr int kDiffOption = 257;
// Nor has --verify.
constexpr int kVerifyOption = 258;
// Nor have --sbom and --plan.
constexpr int kSbomOption = 259;
constexpr int kPlanOption = 260;
// Nor has --provenance.
constexpr int kProvenanceOption = 261;
// Nor have --sign and --key.
constexpr int kSignOption = 262;
constexpr int kKeyOption = 263;
constexpr int kTargetOption = 256 + 't';
// Nor have the options that give what a bill of materials says of the file.
constexpr int kNameOption = 270;
constexpr int kSupplierOption = 271;
constexpr int kManufacturerOption = 272;
constexpr int kLicenseOption = 273;
// Nor have the options of the provenance statement.
constexpr int kSourceOption = 264;
constexpr int kSourceCommitOption = 265;
constexpr int kBuildTimesOption = 266;
// Nor has --html.
constexpr int kHtmlOption = 274;

// The name under which standard input is given as a FILE argument.
constexpr char kStandardInputName[] = "-";

const struct option kLongOptions[] = {
    {"check", no_argument, nullptr, 'c'},
    {"json", no_argument, nullptr, 'j'},
    {"extract", required_argument, nullptr, 'x'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"force", no_argument, nullptr, kForceOption},
    {"diff", no_argument, nullptr, kDiffOption},
    {"verify", required_argument, nullptr, kVerifyOption},
    {"sbom", no_argument, nullptr, kSbomOption},
    {"plan", no_argument, nullptr, kPlanOption},
    {"provenance", required_argument, nullptr, kProvenanceOption},
    {"target", required_argument, nullptr, kTargetOption},
    {"name", required_argument, nullptr, kNameOption},
    {"supplier", required_argument, nullptr, kSupplierOption},
    {"manufacturer", required_argument, nullptr, kManufacturerOption},
    {"license", required_argument, nullptr, kLicenseOption},
    {"sign", required_argument, nullptr, kSignOption},
    {"key", required_argument, nullptr, kKeyOption},
    {"directory", required_argument, nullptr, 'C'},
    {"source", required_argument, nullptr, kSourceOption},
    {"source-commit", required_argument, nullptr, kSourceCommitOption},
    {"build-times", no_argument, nullptr, kBuildTimesOption},
    {"html", no_argument, nullptr, kHtmlOption},
    {"output", required_argument, nullptr, 'o'},
    {nullptr, 0, nullptr, 0},
};

// A target id as the parameter file takes it: hexadecimal, with or without
// 0x, at most 32 bits. Returns 0, or -1.
int parse_target_id(const std::string& text, uint32_t& id) {
    size_t at = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    if (at == text.size()) {
        return -1;
    }
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > UINT32_MAX) {
            return -1;
        }
    }
    id = static_cast<uint32_t>(value);
    return 0;
}

// When word gives a value to a long option that takes none (getopt's optopt
// is then that option's value, and word reads "--NAME=..." with NAME the
// option's name or an abbreviation of it): the option's full name; else null.
const char* valued_flag(int value, const char* word) {
    const char* equals = std::strchr(word, '=');
    if (value == 0 || std::strncmp(word, "--", 2) != 0 || equals == nullptr) {
        return nullptr;
    }
    const size_t length = static_cast<size_t>(equals - word) - 2;
    for (const struct option* entry = kLongOptions; entry->name != nullptr; ++entry) {
        if (entry->val == value && entry->has_arg == no_argument &&
            std::strncmp(entry->name, word + 2, length) == 0) {
            return entry->name;
        }
    }
    return nullptr;
}

// One of the options of --sbom that give what the document says of the file:
// each at most once, not empty; the organisations' names as UTF-8 text, the
// licence as an SPDX license expression. Returns 0, or -1 with the reason in
// error.
int sbom_value(const char* option, const char* value, std::string& field, std::string& error) {
    const std::string name = std::string("--") + option;
    if (!field.empty()) {
        error = name + " is given twice";
        return -1;
    }
    field = value;
    if (field.empty()) {
        error = name + " needs a value";
        return -1;
    }
    if (std::strcmp(option, "license") == 0) {
        if (!is_spdx_expression(field)) {
            error =
                "--license takes an SPDX license expression (MIT, Apache-2.0 OR MIT, "
                "LicenseRef-NAME), not '" +
                escape_controls(field) + "'";
            return -1;
        }
    } else if (std::strcmp(option, "name") != 0 && utf8_text(field) != field) {
        error = name + " is not UTF-8 text";
        return -1;
    }
    return 0;
}

// The first of the options that only --sbom takes that is given, or null.
const char* sbom_option(const InspectorOptions& options) {
    return !options.sbom_name.empty()      ? "--name"
           : !options.supplier.empty()     ? "--supplier"
           : !options.manufacturer.empty() ? "--manufacturer"
           : !options.license.empty()      ? "--license"
                                           : nullptr;
}

// The first option given that only the runs of each FILE take (--diff and
// --verify refuse them), or null.
const char* file_option(const InspectorOptions& options) {
    return options.check     ? "--check"
           : options.extract ? "--extract"
           : options.force   ? "--force"
           : options.target  ? "--target"
                             : nullptr;
}

// -C, --source, --source-commit and --build-times against the mode: -C goes
// with the modes that run a command; the others only with --provenance
// making a statement, the source's two together. Returns 0, or -1 with the
// reason in error.
int command_run_options(const InspectorOptions& options, std::string& error) {
    const bool runs = options.verify || options.plan || options.provenance;
    if (options.directory_given && !runs) {
        error =
            "-C goes only with --verify, --plan or --provenance: the folder the command runs in";
        return -1;
    }
    const bool making = options.provenance && !options.verify && !options.plan;
    const char* statement_option = !options.source_uri.empty()      ? "--source"
                                   : !options.source_commit.empty() ? "--source-commit"
                                   : options.build_times            ? "--build-times"
                                                                    : nullptr;
    if (statement_option != nullptr && !making) {
        error = std::string(statement_option) +
                " goes only with --provenance FILE -- COMMAND (making a statement)";
        return -1;
    }
    if (options.source_uri.empty() != options.source_commit.empty()) {
        error = "--source URI and --source-commit SHA go together";
        return -1;
    }
    if (!options.source_commit.empty() && !is_git_commit(options.source_commit)) {
        error =
            "--source-commit takes a git commit (40 or 64 lower-case hexadecimal digits), "
            "not '" +
            utf8_text(options.source_commit) + "'";
        return -1;
    }
    if (utf8_text(options.source_uri) != options.source_uri) {
        error = "--source takes a URI in UTF-8 text";
        return -1;
    }
    return 0;
}

// The words after the "--" that ended the options, into words; operands is
// set to the number of words before that "--" that are not options. Returns
// 0, or -1 when the options did not end at a "--".
int words_after_separator(int argc, char** argv, const std::vector<char*>& given,
                          std::vector<std::string>& words, long& operands) {
    // The "--" the parser stopped at is the same word (the same pointer) in
    // the words as given; what follows it there is the command.
    const auto separator = optind >= 1 && optind <= argc && std::strcmp(argv[optind - 1], "--") == 0
                               ? std::find(given.begin(), given.end(), argv[optind - 1])
                               : given.end();
    if (separator == given.end()) {
        return -1;
    }
    operands = (argc - optind) - (given.end() - separator - 1);
    words.assign(separator + 1, given.end());
    return 0;
}

// The command of --verify: the words after the "--" that ended the options,
// all of them and nothing else. Returns 0, or -1 with the reason in error.
int verify_command(int argc, char** argv, const std::vector<char*>& given,
                   InspectorOptions& options, std::string& error) {
    const char* other = options.diff ? "--diff" : options.sbom ? "--sbom" : file_option(options);
    if (other != nullptr) {
        error = std::string("--verify cannot be combined with ") + other;
        return -1;
    }
    if (options.verify_file.empty()) {
        error = "--verify needs a file name";
        return -1;
    }
    if (options.verify_file == kStandardInputName) {
        error = "--verify reads FILE by name, not from standard input";
        return -1;
    }
    long operands = 0;
    if (words_after_separator(argc, argv, given, options.verify_command, operands) != 0) {
        error = "--verify needs the command after '--': tsbinfo --verify FILE -- COMMAND...";
        return -1;
    }
    if (operands != 0) {
        error = "--verify takes one FILE, and the command after '--'";
        return -1;
    }
    if (options.verify_command.empty()) {
        error = "--verify needs the command after '--': tsbinfo --verify FILE -- COMMAND...";
        return -1;
    }
    return 0;
}

// The command of --plan, as for --verify but without a FILE. Returns 0, or
// -1 with the reason in error.
int plan_command(int argc, char** argv, const std::vector<char*>& given, InspectorOptions& options,
                 std::string& error) {
    const char* other = options.diff         ? "--diff"
                        : options.verify     ? "--verify"
                        : options.sbom       ? "--sbom"
                        : options.provenance ? "--provenance"
                                             : file_option(options);
    if (other != nullptr) {
        error = std::string("--plan cannot be combined with ") + other;
        return -1;
    }
    long operands = 0;
    if (words_after_separator(argc, argv, given, options.verify_command, operands) != 0 ||
        (operands == 0 && options.verify_command.empty())) {
        error = "--plan needs the command after '--': tsbinfo --plan [--json] -- COMMAND...";
        return -1;
    }
    if (operands != 0) {
        error = "--plan takes no FILE, only the command after '--'";
        return -1;
    }
    return 0;
}

// --provenance FILE -- COMMAND: FILE and the command as --verify takes them.
// Returns 0, or -1 with the reason in error.
int provenance_command(int argc, char** argv, const std::vector<char*>& given,
                       InspectorOptions& options, std::string& error) {
    const char* other = options.diff ? "--diff" : options.sbom ? "--sbom" : file_option(options);
    if (other != nullptr) {
        error = std::string("--provenance cannot be combined with ") + other;
        return -1;
    }
    if (options.provenance_file.empty()) {
        error = "--provenance needs a file name";
        return -1;
    }
    if (options.provenance_file == kStandardInputName) {
        error = "--provenance reads FILE by name, not from standard input";
        return -1;
    }
    long operands = 0;
    if (words_after_separator(argc, argv, given, options.verify_command, operands) != 0 ||
        (operands == 0 && options.verify_command.empty())) {
        error =
            "--provenance needs the command after '--': tsbinfo --provenance FILE -- COMMAND...";
        return -1;
    }
    if (operands != 0) {
        error = "--provenance takes one FILE, and the command after '--'";
        return -1;
    }
    return 0;
}

// --verify FILE --provenance STATEMENT: two file names and no command.
// Returns 0, or -1 with the reason in error.
int provenance_check(int argc, InspectorOptions& options, std::string& error) {
    const char* other = options.diff ? "--diff" : options.sbom ? "--sbom" : file_option(options);
    if (other != nullptr) {
        error = std::string("--verify --provenance cannot be combined with ") + other;
        return -1;
    }
    if (options.verify_file.empty() || options.provenance_file.empty()) {
        error = "--verify --provenance needs two file names: FILE and STATEMENT";
        return -1;
    }
    if (optind != argc) {
        error =
            "--verify --provenance takes FILE and STATEMENT only, no command: the statement "
            "holds it";
        return -1;
    }
    return 0;
}

// --sign belongs to the statement --provenance makes, --key to the one
// --verify --provenance checks. Returns 0, or -1 with the reason in error.
int signing_options(const InspectorOptions& options, bool sign, std::string& error) {
    const bool check = options.verify && options.provenance && !options.plan;
    if (sign &&
        (options.sign_key.empty() || !options.provenance || options.verify || options.plan)) {
        error = options.sign_key.empty() ? "--sign needs a key file name"
                                         : "--sign goes only with --provenance FILE -- COMMAND";
        return -1;
    }
    for (const std::string& key : options.verify_keys) {
        if (key.empty() || !check) {
            error = key.empty() ? "--key needs a key file name"
                                : "--key goes only with --verify FILE --provenance ENVELOPE";
            return -1;
        }
    }
    return 0;
}

// --html makes one page of one FILE (or, with --diff, of two); -o goes only
// with it. Returns 0, or -1 with the reason in error.
int html_options(const InspectorOptions& options, std::string& error) {
    if (options.output_given && !options.html) {
        error = "-o goes only with --html: the page's file";
        return -1;
    }
    if (!options.html) {
        return 0;
    }
    const char* other = options.json         ? "--json"
                        : options.extract    ? "--extract"
                        : options.sbom       ? "--sbom"
                        : options.verify     ? "--verify"
                        : options.plan       ? "--plan"
                        : options.provenance ? "--provenance"
                        : options.force      ? "--force"
                        : options.target     ? "--target"
                                             : nullptr;
    if (other == nullptr && options.diff && options.check) {
        other = "--check";
    }
    if (other != nullptr) {
        error = std::string("--html cannot be combined with ") + other;
        return -1;
    }
    return 0;
}

}  // namespace

int parse_inspector_options(int argc, char** argv, InspectorOptions& options, std::string& error) {
    opterr = 0;  // the messages are ours, in one style
    // The words as given: the parser reorders argv, and --verify takes every
    // word after its "--" as the command, whatever it looks like.
    const std::vector<char*> given(argv, argv + argc);
    bool sign = false;
    for (;;) {
        const int option = getopt_long(argc, argv, ":cjx:hVC:o:", kLongOptions, nullptr);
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
                if (options.extract_dir.empty()) {
                    error = "--extract needs a directory name";
                    return -1;
                }
                break;
            case kForceOption:
                options.force = true;
                break;
            case kDiffOption:
                options.diff = true;
                break;
            case kSbomOption:
                options.sbom = true;
                break;
            case kNameOption:
                if (sbom_value("name", optarg, options.sbom_name, error) != 0) {
                    return -1;
                }
                break;
            case kSupplierOption:
                if (sbom_value("supplier", optarg, options.supplier, error) != 0) {
                    return -1;
                }
                break;
            case kManufacturerOption:
                if (sbom_value("manufacturer", optarg, options.manufacturer, error) != 0) {
                    return -1;
                }
                break;
            case kLicenseOption:
                if (sbom_value("license", optarg, options.license, error) != 0) {
                    return -1;
                }
                break;
            case kPlanOption:
                options.plan = true;
                break;
            case kProvenanceOption:
                options.provenance = true;
                options.provenance_file = optarg;
                break;
            case kVerifyOption:
                options.verify = true;
                options.verify_file = optarg;
                break;
            case kSignOption:
                sign = true;
                options.sign_key = optarg;
                break;
            case kKeyOption:
                options.verify_keys.push_back(optarg);
                break;
            case kTargetOption:
                options.target = true;
                if (parse_target_id(optarg, options.target_id) != 0) {
                    error = std::string(
                                "--target takes a target id in hexadecimal, as the "
                                "parameter file gives it (4, 0x0C, 10 for the weights), "
                                "not '") +
                            optarg + "'";
                    return -1;
                }
                break;
            case 'C':
                options.directory_given = true;
                options.directory = optarg;
                if (options.directory.empty()) {
                    error = "-C needs a directory name";
                    return -1;
                }
                break;
            case kSourceOption:
                options.source_uri = optarg;
                if (options.source_uri.empty()) {
                    error = "--source needs a URI";
                    return -1;
                }
                break;
            case kSourceCommitOption:
                options.source_commit = optarg;
                if (options.source_commit.empty()) {
                    error = "--source-commit needs a git commit";
                    return -1;
                }
                break;
            case kBuildTimesOption:
                options.build_times = true;
                break;
            case kHtmlOption:
                options.html = true;
                break;
            case 'o':
                options.output_given = true;
                options.output = optarg;
                if (options.output.empty()) {
                    error = "-o needs a file name";
                    return -1;
                }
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
                if (const char* name = valued_flag(optopt, argv[optind - 1])) {
                    error = std::string("option '--") + name + "' takes no value, but '" +
                            argv[optind - 1] + "' gives one";
                } else if (optopt != 0) {
                    error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
                } else {
                    error = std::string("unknown option '") + argv[optind - 1] + "'";
                }
                return -1;
        }
    }
    if (options.help || options.version) {
        return 0;
    }
    if (const char* option = sbom_option(options); option != nullptr && !options.sbom) {
        error = std::string(option) + " is only for --sbom";
        return -1;
    }
    if (signing_options(options, sign, error) != 0) {
        return -1;
    }
    if (command_run_options(options, error) != 0) {
        return -1;
    }
    if (html_options(options, error) != 0) {
        return -1;
    }
    if (options.plan) {
        return plan_command(argc, argv, given, options, error);
    }
    if (options.verify && options.provenance) {
        return provenance_check(argc, options, error);
    }
    if (options.provenance) {
        return provenance_command(argc, argv, given, options, error);
    }
    if (options.verify) {
        return verify_command(argc, argv, given, options, error);
    }
    if (options.sbom) {
        if (const char* other = options.diff ? "--diff" : file_option(options)) {
            error = std::string("--sbom cannot be combined with ") + other;
            return -1;
        }
        if (argc - optind != 1) {
            error = "--sbom takes one FILE";
            return -1;
        }
        options.file = argv[optind];
        options.files.assign(1, options.file);
        if (options.file == kStandardInputName && options.sbom_name.empty()) {
            error = "--sbom - needs --name NAME: standard input has no name";
            return -1;
        }
        return 0;
    }
    if (options.diff) {
        if (const char* other = file_option(options)) {
            error = std::string("--diff cannot be combined with ") + other;
            return -1;
        }
        if (argc - optind != 2) {
            error = "--diff takes two files";
            return -1;
        }
        options.diff_a = argv[optind];
        options.diff_b = argv[optind + 1];
        if (options.diff_a == "-" && options.diff_b == "-") {
            error = "--diff reads standard input for one of its files only";
            return -1;
        }
        return 0;
    }
    if (optind == argc) {
        error = "no file given";
        return -1;
    }
    options.files.assign(argv + optind, argv + argc);
    if (options.html && options.files.size() > 1) {
        error = "--html takes one FILE (two with --diff)";
        return -1;
    }
    if (std::count(options.files.begin(), options.files.end(), kStandardInputName) > 1) {
        error = "standard input ('-') can be read only once";
        return -1;
    }
    if (options.extract && options.files.size() > 1) {
        error = "--extract takes one FILE";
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
    if (options.target && !options.extract) {
        error = "--target goes only with --extract";
        return -1;
    }
    options.file = argv[optind];
    return 0;
}

void print_inspector_usage(FILE* out) {
    std::fputs(
        "Usage: tsbinfo [OPTION]... FILE...\n"
        "  or:  tsbinfo --diff [--json] FILE_A FILE_B\n"
        "  or:  tsbinfo --html [--check] [-o PAGE] FILE\n"
        "  or:  tsbinfo --html --diff [-o PAGE] FILE_A FILE_B\n"
        "  or:  tsbinfo [-C DIR] --verify FILE [--json] -- COMMAND...\n"
        "  or:  tsbinfo --sbom FILE\n"
        "  or:  tsbinfo [-C DIR] --plan [--json] -- COMMAND...\n"
        "  or:  tsbinfo [-C DIR] --provenance FILE [--sign KEY] [--json] [--source URI\n"
        "               --source-commit SHA] [--build-times] -- COMMAND...\n"
        "  or:  tsbinfo [-C DIR] --verify FILE --provenance STATEMENT [--key PUBLIC]...\n"
        "               [--json]\n"
        "Shows, checks or unpacks a .tsb download file, or a plain package file\n"
        "(.lvq). Several files are shown one after the other; - reads standard input.\n"
        "\n"
        "  -c, --check         check every rule the packager keeps; one line per fault\n"
        "  -j, --json          print the report (and the check) as one JSON document\n"
        "  -x, --extract DIR   write the images, package file, trailer members and a\n"
        "                      parameter file into DIR and print the rebuild commands\n"
        "      --force         let --extract replace files that exist in DIR\n"
        "      --target ID     with --extract: write only the image of target ID, in hex\n"
        "                      as the parameter file gives it (4, 0x0C, 10: the weights)\n"
        "      --diff          compare two files by their contents: one line per\n"
        "                      difference; exit 0 same, 1 different, 2 trouble\n"
        "      --html          print one self-contained HTML page of FILE (with --diff:\n"
        "                      of FILE_A and FILE_B): its packages drawn to scale, its\n"
        "                      tables and the check's verdict\n"
        "  -o, --output PAGE   with --html: write the page to PAGE, whole or not at all\n"
        "      --verify FILE   run COMMAND (a Vendrak or Ostrel command line) in memory\n"
        "                      and compare what it makes with FILE as --diff does;\n"
        "                      exit 0 made by it, 1 different, 2 trouble\n"
        "      --sbom          print a CycloneDX 1.5 bill of materials (JSON) of FILE:\n"
        "                      the file, its images, weights and trailer members\n"
        "      --name NAME     with --sbom: the file's name in it (FILE's last path\n"
        "                      component otherwise; standard input needs one)\n"
        "      --supplier NAME, --manufacturer NAME\n"
        "                      with --sbom: the organisations to name in it\n"
        "      --license EXPRESSION\n"
        "                      with --sbom: the file's licence, an SPDX expression\n"
        "      --plan          run COMMAND in memory and show the report (--json: the\n"
        "                      document) of the file it would make, writing nothing;\n"
        "                      exit 2 when the command fails\n"
        "      --provenance FILE\n"
        "                      verify FILE as --verify does and print its provenance\n"
        "                      statement (in-toto, SLSA Provenance v1): the command and\n"
        "                      the SHA-256 of FILE and of every file the command read;\n"
        "                      with --verify FILE: check a stored STATEMENT, its inputs\n"
        "                      and its command; exit 0 all hold, 1 something\n"
        "                      differs, 2 the check could not be made\n"
        "      --sign KEY      with --provenance FILE: print the statement in a DSSE\n"
        "                      envelope signed with KEY (Ed25519 or ECDSA P-256, PEM)\n"
        "      --key PUBLIC    with --verify --provenance: take a signed envelope whose\n"
        "                      signature holds for PUBLIC (a PEM public key; repeatable)\n"
        "      --source URI, --source-commit SHA\n"
        "                      with --provenance: record the source the inputs come\n"
        "                      from, a repository and its git commit\n"
        "      --build-times   with --provenance: record the real start and end times\n"
        "                      (the statement is then not reproducible)\n"
        "  -C, --directory DIR run COMMAND, and read the statement's inputs, in DIR;\n"
        "                      FILE and STATEMENT are named from the current folder\n"
        "  -h, --help          show this help\n"
        "  -V, --version       show the version\n"
        "\n"
        "Exit status: 0 sound (or shown), 1 unsound or unreadable, or a failure to\n"
        "write; 2 bad command line, or a file that cannot be opened or read. Of\n"
        "several files, the worst.\n",
        out);
}

void print_inspector_version(FILE* out) {
    std::fprintf(out, "tsbinfo version: %s\n", kTsbinfoVersion);
}
