#include "tsb_verify.h"

#include <fcntl.h>
#include <unistd.h>

#include "byte_source.h"
#include "input_file.h"
#include "text_escape.h"

namespace {

InspectOutcome read_fault(const std::string& path, const ByteSource& file_source,
                          InspectOutcome fault) {
    const bool file_failed = file_source.read_errno != 0;
    fault.message = (file_failed ? escape_text(path) : std::string("the command's output")) + ": " +
                    escape_controls(fault.message);
    return fault;
}

// Runs the command and compares what it makes with file.
InspectOutcome compare_with_command(const std::string& path, const InputFile& file,
                                    const std::vector<std::string>& command, VerifyResult& result) {
    const ByteSource& file_source = file.source;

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

    // The bytes first: equal bytes are the answer, with nothing parsed.
    int64_t offset = -1;
    if (InspectOutcome same = first_differing_offset(file_source, made_source, offset);
        !same.ok()) {
        return read_fault(path, file_source, same);
    }
    result.compared = true;
    if (offset < 0) {
        return outcome_ok();
    }
    // Only a difference is explained: as --diff words it where both files
    // can be read, else by the first differing byte and the sizes.
    DiffSide file_side;
    DiffSide made_side;
    const InspectOutcome file_read = read_diff_side(file_source, file_side, result.damage_file);
    if (!file_read.ok() && file_source.read_errno != 0) {
        return read_fault(path, file_source, file_read);
    }
    const InspectOutcome made_read =
        file_read.ok() ? read_diff_side(made_source, made_side, result.damage_made) : file_read;
    if (!made_read.ok() && made_source.read_errno != 0) {
        return read_fault(path, file_source, made_read);
    }
    if (!file_read.ok() || !made_read.ok()) {
        result.damage_file = SideDamage{};
        result.damage_made = SideDamage{};
        result.differences = {byte_difference(offset, file_source, made_source)};
        return outcome_ok();
    }
    if (InspectOutcome compared =
            diff_files(file_side, made_side, file_source, made_source, result.differences);
        !compared.ok()) {
        return read_fault(path, file_source, compared);
    }
    return outcome_ok();
}

}  // namespace

InspectOutcome verify_file(const std::string& path, const std::vector<std::string>& command,
                           VerifyResult& result) {
    // The file first: a file that cannot be opened needs no build.
    InputFile file;
    if (InspectOutcome opened = open_input_file(path, file); !opened.ok()) {
        return opened;
    }
    InspectOutcome outcome = compare_with_command(path, file, command, result);
    // No answer about a file that changed while it was read.
    if (outcome.ok() && result.compared) {
        outcome = check_input_unchanged(path, file);
    }
    return outcome;
}
