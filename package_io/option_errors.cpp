/*
 * Rebuilds the message for a refused option from what getopt_long leaves behind: optopt picks
 * between a long word, a known long option and a short letter, and optind finds the word.
 */
#include "option_errors.h"

#include <cstring>

#include "run_messages.h"

namespace {

const option* long_option_of(const option* long_options, int value) {
    for (const option* o = long_options; o != nullptr && o->name != nullptr; ++o) {
        // With a flag pointer set, val is what getopt_long stores there, not a code it returns, so
        // such entries are passed over.
        if (o->flag == nullptr && o->val == value) {
            return o;
        }
    }
    return nullptr;
}

// The refused long option word: unknown, or an abbreviation of several.
void report_long_word(const char* program, const char* word, const option* long_options) {
    const char* name = word + 2;
    // Only the part before "=" is compared: "--ver=1" gives length 3 and matches "version".
    const size_t length = std::strcspn(name, "=");
    int matches = 0;
    for (const option* o = long_options; o != nullptr && o->name != nullptr; ++o) {
        if (std::strncmp(o->name, name, length) == 0) {
            ++matches;
        }
    }
    if (matches < 2) {
        run_error("%s: unrecognized option '%s'\n", program, word);
        return;
    }
    run_error("%s: option '%s' is ambiguous; possibilities:", program, word);
    // No null check is needed here, since two matches prove the table exists.
    for (const option* o = long_options; o->name != nullptr; ++o) {
        if (std::strncmp(o->name, name, length) == 0) {
            run_error(" '--%s'", o->name);
        }
    }
    run_error("\n");
}

}  // namespace

void report_option_error(char* const argv[], const char* option_string,
                         const option* long_options) {
    const char* program = argv[0];
    if (optopt == 0) {
        // optind has already moved past the refused word.
        report_long_word(program, argv[optind - 1], long_options);
        return;
    }
    if (const option* known = long_option_of(long_options, optopt)) {
        if (known->has_arg == no_argument) {
            run_error("%s: option '--%s' doesn't allow an argument\n", program, known->name);
        } else {
            run_error("%s: option '--%s' requires an argument\n", program, known->name);
        }
        return;
    }
    // These characters are syntax in the option string, so finding one there would not make it an
    // option letter.
    const char* letter = optopt == ':' || optopt == ';' || optopt == '+' || optopt == '-'
                             ? nullptr
                             : std::strchr(option_string, optopt);
    if (letter != nullptr && letter[1] == ':') {
        run_error("%s: option requires an argument -- '%c'\n", program, optopt);
    } else {
        run_error("%s: invalid option -- '%c'\n", program, optopt);
    }
}
