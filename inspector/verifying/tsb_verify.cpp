#include "tsb_verify.h"

#include <fcntl.h>
#include <unistd.h>

#include "byte_source.h"
#include "input_file.h"
#include "text_escape.h"

InspectOutcome verify_file(const std::string& path, const std::vector<std::string>& command,
                           VerifyResult& result) {
    // Before the file is opened: it must not take descriptor 1 or 2.
    InspectOutcome streams = check_capture_streams();
    if (!streams.ok()) {
        return streams;
    }
    // The file first: a file that cannot be read needs no build.
    InputFile file;
    if (InspectOutcome opened = open_input_file(path, file); !opened.ok()) {
        return opened;
    }
    const ByteSource& file_source = file.source;
    DiffSide file_side;
    InspectOutcome read = read_diff_side(file_source, file_side, result.damage_file);
    if (!read.ok()) {
        read.message = escape_text(path) + ": cannot compare: " + escape_controls(read.message);
        return read;
    }

    InspectOutcome outcome = run_build_command(command, result.command);
    if (!outcome.ok() || result.command.exit_status != 0) {
        return outcome;
    }
    if (result.command.output_size == 0) {
        return usage_fault(
            "the command makes no file (it asks only for the version or the usage text)");
    }
    ByteSource made_source;
    made_source.fd = result.command.output.fd;
    made_source.size = result.command.output_size;
    DiffSide made_side;
    read = read_diff_side(made_source, made_side, result.damage_made);
    if (!read.ok()) {
        return machine_fault("what the command made cannot be compared: " +
                             escape_controls(read.message));
    }
    InspectOutcome compared =
        diff_files(file_side, made_side, file_source, made_source, result.differences);
    if (!compared.ok()) {
        const bool file_failed = file_source.read_errno != 0;
        compared.message = (file_failed ? escape_text(path) : std::string("the command's output")) +
                           ": " + compared.message;
        return compared;
    }
    result.compared = true;
    return outcome_ok();
}
