/*
 * Replays a failed command's captured output, stdout before stderr, then adds the closing line and
 * gives the exit status.
 */
#include "failed_command.h"

#include <cstdio>

#include "exit_status.h"
#include "standard_output.h"
#include "text_escape.h"

void relay_command_messages(const std::string& text, FILE* stream) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool whole_line = end != std::string::npos;
        if (!whole_line) {
            end = text.size();
        }
        // The newline is left out here because escaping would turn it into \x0A.
        const std::string line = escape_controls(text.substr(start, end - start));
        std::fputs(line.c_str(), stream);
        if (whole_line) {
            std::fputc('\n', stream);
        }
        start = end + 1;
    }
}

int print_failed_command(const CommandRun& run) {
    relay_command_messages(run.out, stdout);
    // Flushed before stderr is written, so the order holds when both streams share a terminal; a
    // failed flush is only reported.
    if (const InspectOutcome flushed = flush_standard_output(); !flushed.ok()) {
        std::fprintf(stderr, "tsbinfo: %s\n", flushed.message.c_str());
    }
    relay_command_messages(run.err, stderr);
    std::fputs("tsbinfo: the command failed\n", stderr);
    return kExitUsage;
}
