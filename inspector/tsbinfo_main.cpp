/*
 * Turns the command line into options and hands them to run_inspector, whose result becomes the
 * exit status; a parse error, a help request or a version request ends the process before that.
 */
#include <cstdio>
#include <string>

#include "inspector_options.h"
#include "inspector_run.h"

int main(int argc, char** argv) {
    InspectorOptions options;
    std::string error;
    if (parse_inspector_options(argc, argv, options, error) != 0) {
        std::fprintf(stderr, "tsbinfo: %s\nTry 'tsbinfo --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        print_inspector_usage(stdout);
        return finish_output(kExitSound);
    }
    if (options.version) {
        print_inspector_version(stdout);
        return finish_output(kExitSound);
    }
    return run_inspector(options);
}
