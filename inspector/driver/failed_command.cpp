#include "failed_command.h"

#include <cstdio>

#include "exit_status.h"
#include "standard_output.h"

int print_failed_command(const CommandRun& run) {
    std::fputs(run.out.c_str(), stdout);
    if (const InspectOutcome flushed = flush_standard_output(); !flushed.ok()) {
        std::fprintf(stderr, "tsbinfo: %s\n", flushed.message.c_str());
    }
    std::fputs(run.err.c_str(), stderr);
    std::fputs("tsbinfo: the command failed\n", stderr);
    return kExitUsage;
}
