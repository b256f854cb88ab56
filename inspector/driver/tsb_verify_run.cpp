/*
 * Runs a command and tells whether it makes the given file. The outcome is printed as text or
 * JSON, and the status is chosen separately afterwards, so that both forms agree. A wrapper then
 * closes standard output.
 */
#include "tsb_verify_run.h"

#include <cstdio>
#include <string>

#include "command_directory.h"
#include "exit_status.h"
#include "failed_command.h"
#include "json_report.h"
#include "standard_output.h"
#include "text_escape.h"
#include "tsb_diff_report.h"
#include "tsb_verify.h"
#include "verify_report.h"

namespace {

int verify(const InspectorOptions& options) {
    VerifyResult result;
    // Adjusted before the directory changes; messages keep the name as given.
    const std::string file = path_from_start(options.directory, options.built_file);
    InspectOutcome outcome = enter_command_directory(options.directory);
    if (outcome.ok()) {
        outcome = verify_file(file, options.command, result);
    }
    if (!outcome.ok()) {
        std::fprintf(stderr, "tsbinfo: %s\n", outcome.message.c_str());
        return exit_status_of(outcome.kind, RunMode::Comparison);
    }
    if (options.json) {
        const std::string text =
            json_text(verify_json(options.built_file, options.command, result));
        std::fprintf(stdout, "%s\n", text.c_str());
    } else if (!result.compared) {
        return print_failed_command(result.command);
    } else if (result.made_by_command()) {
        std::fprintf(stdout, "%s: made by this command\n",
                     escape_text(options.built_file).c_str());
    } else {
        print_diff_text(stdout, result.damage_file, result.damage_made, result.differences);
    }
    // Only a JSON run gets here with a failed command, as the text form returned above. The flush
    // puts the document out before the line on standard error, so the two keep their order when
    // both streams share a terminal.
    if (!result.compared) {
        if (const InspectOutcome flushed = flush_standard_output(); !flushed.ok()) {
            std::fprintf(stderr, "tsbinfo: %s\n", flushed.message.c_str());
        }
        std::fputs("tsbinfo: the command failed\n", stderr);
        return kExitUsage;
    }
    return result.made_by_command() ? kExitSound : kExitUnsound;
}

}  // namespace

int run_verify(const InspectorOptions& options) {
    return end_standard_output(verify(options), RunMode::Comparison);
}
