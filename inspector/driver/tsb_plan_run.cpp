#include "tsb_plan_run.h"

#include <cstdio>
#include <string>

#include "build_command.h"
#include "command_directory.h"
#include "exit_status.h"
#include "failed_command.h"
#include "inspector_run.h"
#include "standard_output.h"

namespace {

// Runs the command; when it makes a file, reports it and sets reported.
// Returns the exit status.
int plan(const InspectorOptions& options, bool& reported) {
    CommandRun run;
    InspectOutcome outcome = enter_command_directory(options.directory);
    if (outcome.ok()) {
        outcome = run_build_command(options.command, run);
    }
    if (!outcome.ok()) {
        std::fprintf(stderr, "tsbinfo: %s\n", outcome.message.c_str());
        return exit_status_of(outcome.kind, RunMode::Comparison);
    }
    if (run.exit_status != 0) {
        return print_failed_command(run);
    }
    if (run.output_size == 0) {
        std::fputs(
            "tsbinfo: the command makes no file (it asks only for the version or the usage "
            "text)\n",
            stderr);
        return kExitUsage;
    }
    // Standard output carries the report only: what the command said on
    // either stream (its warnings, the loader's line) goes to standard error.
    relay_command_messages(run.out, stderr);
    relay_command_messages(run.err, stderr);
    ByteSource source;
    source.fd = run.output.fd;
    source.size = run.output_size;
    reported = true;
    return report_source(options, kPlannedFileName, source);
}

}  // namespace

int run_plan(const InspectorOptions& options) {
    bool reported = false;
    const int status = plan(options, reported);
    // The report closes standard output itself.
    // Without a report every fault is trouble (2), as in --verify.
    return reported ? status : end_standard_output(status, RunMode::Comparison);
}
