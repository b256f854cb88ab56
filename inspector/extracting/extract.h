#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_source.h"
#include "inspect_outcome.h"
#include "staged_output.h"
#include "tsb_model.h"

// What an extraction staged and what it has to say.
struct ExtractReport {
    std::vector<std::string> warnings;  // values or sets that do not rebuild exactly
    // Why the input is damaged and what was left out for it; empty when
    // nothing was. A damaged input still gives its intact images.
    std::string damage;
    bool commands_ready = false;  // the rebuild commands are worked out
    // The file carries no network_info.txt (a plain package file, or a .tsb
    // without its trailer): the commands take it from the shell variable
    // NETWORK_INFO and refuse to run without it.
    bool network_info_needed = false;
    // Empty when Vendrak rebuilds the same bytes from the extracted files;
    // otherwise the first reason it would not, and vendrak_command is unset.
    std::string vendrak_problem;
    std::string vendrak_command;  // rebuilds the file from the images
    std::string ostrel_command;   // rebuilds it from the package file
};

// Stages in dir (see staged_output.h) the firmware images by target
// ("target_0x04.bin"), the weights reassembled from their chunks
// ("weights.bin"), the plain package set ("packages.lvq"), the trailer members
// ("vsr820_regs", "network_info.txt") and a parameter file ("params.txt"), and
// works out the command lines that rebuild the file. Nothing is staged when a
// name may not be written. set_sound says whether the check found the file
// sound; when not, a warning says that the rebuild may differ. layout_problem
// is the check's reason why the packager would not rebuild the same bytes
// (empty when it would, or when the file was not checked). Of a damaged
// input only the intact images are staged (report.damage names what is not).
// With only_target, only the image of that target is staged (the weights
// for target 0x10); a target the file does not hold, or whose image is
// damaged, stages nothing. A plain package file (.lvq) has no trailer
// members. The caller commits or discards dir. Returns a fault when the
// extraction stops: a Content fault when the input gives nothing to extract
// (no such target, a damaged one, no package readable), otherwise an Output
// fault: the directory cannot be written or the file not read while it is
// (see staged_output.h for the messages).
InspectOutcome extract_tsb(const ByteSource& source, const TsbModel& model, bool set_sound,
                           const std::string& layout_problem, OutputDirectory& dir,
                           ExtractReport& report,
                           std::optional<uint32_t> only_target = std::nullopt);

// The rebuild commands, the warnings and the reason Vendrak would not rebuild
// the file that extract_tsb would give for model extracted into dir, worked
// out without reading or writing anything (commands_ready is set). A file
// that gives no parameter file (a damaged one) gives no commands:
// report.damage then says why.
void preview_rebuild_commands(const TsbModel& model, const std::string& layout_problem,
                              const std::string& dir, ExtractReport& report);

// extract_tsb into the directory at path (created when missing; existing
// files are replaced), committed at once: for callers that print nothing
// between staging and committing.
InspectOutcome extract_tsb_into(const ByteSource& source, const TsbModel& model, bool set_sound,
                                const std::string& layout_problem, const std::string& path,
                                ExtractReport& report);
