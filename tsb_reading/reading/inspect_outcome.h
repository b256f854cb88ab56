#pragma once

#include <cerrno>
#include <string>
#include <utility>

// The one way the inspector's layers report that they could not do their job:
// a step that can fail returns an InspectOutcome, or a value and an
// InspectOutcome beside it; no record keeps a fault. Findings about a file's
// content are not faults: they are Problems in the model or the check. A
// fault says why an answer could not be given at all; only the driver turns
// it into a line on standard error and, by its kind, an exit status (one
// table, driver/exit_status.h, for every mode).
enum class FaultKind {
    None,     // the step did its job
    Input,    // FILE cannot be used as an input (missing, a directory, not a regular file,
              // too large on standard input), or cannot be compared
    Machine,  // the machine failed the step (no memory, an I/O error)
    Usage,    // the command line asks for something that cannot be done
    Content,  // the file's content leaves the step nothing to do (nothing can be extracted,
              // no image of the target asked for)
    Output,   // what tsbinfo writes cannot be written (a file exists, a full disk)
};

struct InspectOutcome {
    FaultKind kind = FaultKind::None;
    std::string message;   // what went wrong, for the driver's line; empty for None
    int error_number = 0;  // the errno of the system's refusal behind it (ENOMEM for want
                           // of memory); 0 when the system refused nothing

    bool ok() const { return kind == FaultKind::None; }
};

// The message of a machine fault for want of memory.
inline constexpr char kOutOfMemory[] = "out of memory";

inline InspectOutcome outcome_ok() {
    return {};
}
inline InspectOutcome input_fault(std::string message, int error_number = 0) {
    return {FaultKind::Input, std::move(message), error_number};
}
inline InspectOutcome machine_fault(std::string message, int error_number = 0) {
    return {FaultKind::Machine, std::move(message), error_number};
}
// The machine fault for want of memory.
inline InspectOutcome out_of_memory_fault() {
    return {FaultKind::Machine, kOutOfMemory, ENOMEM};
}
inline InspectOutcome usage_fault(std::string message) {
    return {FaultKind::Usage, std::move(message)};
}
inline InspectOutcome content_fault(std::string message) {
    return {FaultKind::Content, std::move(message)};
}

// The fault of a step that writes tsbinfo's output, whatever its cause: a
// file that exists and a full disk alike mean that nothing was written.
inline InspectOutcome as_output_fault(InspectOutcome outcome) {
    if (!outcome.ok()) {
        outcome.kind = FaultKind::Output;
    }
    return outcome;
}

// Keeps the outcome of a step in fault and says whether the step failed, so
// that a run of steps stops at the first fault:
//   if (failed(stage_file(...), fault) || failed(write_staged(...), fault)) return fault;
inline bool failed(InspectOutcome step, InspectOutcome& fault) {
    fault = std::move(step);
    return !fault.ok();
}
