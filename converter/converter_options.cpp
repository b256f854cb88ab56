#include "converter_command.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "long_options.h"
#include "option_errors.h"
#include "run_messages.h"

RunStatus read_converter_options(int argc, char* argv[], ConverterOptions& options, bool& stop) {
    stop = false;
    if (argc < 2 || argc > 8) {
        print_converter_usage();
        return RunStatus::ParameterError;
    }

    // Words expected before the input path: the program name, then two for
    // every -o and -r the parser returns, whether or not the value was attached.
    int expected = 1;
    optind = 0;  // full reset of the parser, so that repeated calls start afresh
    opterr = 0;  // its reports go to the run's messages (report_option_error)
    for (;;) {
        const int letter = getopt_long(argc, argv, kConverterOptionString, kLongOptions, nullptr);
        if (letter == -1) {
            break;
        }
        switch (letter) {
            case 'o':
                if (std::strlen(optarg) >= kOutputPathCapacity) {
                    return RunStatus::ParameterError;
                }
                std::strcpy(options.output_path, optarg);
                expected += 2;
                break;
            case 'r':
                options.network_info_path = optarg;
                expected += 2;
                break;
            case 'V':
            case 'v':
            case 'h':
            case kVersionOption:
                print_converter_version();
                stop = true;
                return RunStatus::Ok;
            case kHelpOption:  // only --help prints the usage text; -h prints the version
                print_converter_usage();
                stop = true;
                return RunStatus::Ok;
            default:  // -l, an unknown letter, or an option without its value
                if (letter == '?') {
                    report_option_error(argv, kConverterOptionString, kLongOptions);
                }
                print_converter_usage();
                return RunStatus::ParameterError;
        }
    }

    if (argc != expected + 1) {
        print_converter_usage();
        return RunStatus::ParameterError;
    }
    if (optind >= argc) {
        run_error("%s: no network lvq data file\n", argv[0]);
        print_converter_usage();
        return RunStatus::ParameterError;
    }
    // A missing -r is the run's to refuse (run_ostrel), as for every other
    // asker.

    options.input_path = argv[expected];
    if (options.output_path[0] == '\0') {
        std::strcpy(options.output_path, kDefaultOutputPath);
    }
    return RunStatus::Ok;
}
