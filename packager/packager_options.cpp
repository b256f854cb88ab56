#include "packager_command.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "long_options.h"
#include "option_errors.h"
#include "run_messages.h"

namespace {

// Copies value into a field of the given capacity, clearing what an earlier
// value left there. Fails when the value does not fit with its NUL.
int copy_option_value(char* field, size_t capacity, const char* value) {
    const size_t length = std::strlen(value);
    if (length >= capacity) {
        return -1;
    }
    std::memset(field, 0, capacity);
    std::memcpy(field, value, length);
    return 0;
}

}  // namespace

RunStatus read_packager_options(int argc, char* argv[], PackagerOptions& options, bool& stop) {
    stop = false;
    const int words = argc - 1;
    if (words < 1 || words > kMaxCommandWords) {
        print_packager_usage();
        return RunStatus::ParameterError;
    }

    // Every -o, -r and -v the parser returns stands for two words, whether or
    // not its value was joined to the letter.
    int value_options = 0;
    optind = 0;  // full reset of the parser, so that repeated calls start afresh
    opterr = 0;  // its reports go to the run's messages (report_option_error)
    for (;;) {
        const int letter = getopt_long(argc, argv, kPackagerOptionString, kLongOptions, nullptr);
        if (letter == -1) {
            break;
        }
        switch (letter) {
            case 'o':
                if (copy_option_value(options.output_prefix, kOutputPrefixCapacity, optarg) != 0) {
                    return RunStatus::ParameterError;
                }
                ++value_options;
                break;
            case 'v':
                if (copy_option_value(options.packet_version, kPacketVersionCapacity, optarg) !=
                    0) {
                    return RunStatus::ParameterError;
                }
                ++value_options;
                break;
            case 'r':
                options.network_info_file = optarg;
                ++value_options;
                break;
            case 'V':
            case kVersionOption:
                print_packager_version();
                stop = true;
                return RunStatus::Ok;
            case 'h':
            case 'l':
            case kHelpOption:
                print_packager_usage();
                stop = true;
                return RunStatus::Ok;
            default:
                report_option_error(argv, kPackagerOptionString, kLongOptions);
                // The parser has reported the problem. A lone trailing -h still
                // asks for help; an unknown letter or -o, -r, -v without its
                // value is an unusable command line.
                print_packager_usage();
                if (optopt == 'h') {
                    stop = true;
                    return RunStatus::Ok;
                }
                return RunStatus::ParameterError;
        }
    }

    if (words != 1 + 2 * value_options) {
        print_packager_usage();
        return RunStatus::ParameterError;
    }
    if (optind >= argc) {
        run_error("%s: no parameter file\n", argv[0]);
        print_packager_usage();
        return RunStatus::ParameterError;
    }
    // A missing or empty -r is the run's to refuse (run_vendrak), as for
    // every other asker.

    options.parameter_file = argv[argc - 1];
    if (options.output_prefix[0] == '\0') {
        std::strcpy(options.output_prefix, kDefaultOutputPrefix);
    }
    return RunStatus::Ok;
}
