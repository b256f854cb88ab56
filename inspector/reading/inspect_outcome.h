#pragma once

#include <string>
#include <utility>

// The one way the inspector's layers report that they could not do their job.
// Findings about a file's content are not faults: they are Problems in the
// model or the check. A fault says why an answer could not be given at all;
// only the driver turns it into a line on standard error and an exit status.
enum class FaultKind {
    None,     // the step did its job
    Input,    // the input cannot be used as asked (missing, unreadable, no such target)
    Machine,  // the machine failed the step (no memory, an I/O error, a full disk)
    Usage,    // the command line asks for something that cannot be done
};

struct InspectOutcome {
    FaultKind kind = FaultKind::None;
    std::string message;  // what went wrong, for the driver's line; empty for None

    bool ok() const { return kind == FaultKind::None; }
};

// The message of a machine fault for want of memory.
inline constexpr char kOutOfMemory[] = "out of memory";

inline InspectOutcome outcome_ok() {
    return {};
}
inline InspectOutcome input_fault(std::string message) {
    return {FaultKind::Input, std::move(message)};
}
inline InspectOutcome machine_fault(std::string message) {
    return {FaultKind::Machine, std::move(message)};
}
inline InspectOutcome usage_fault(std::string message) {
    return {FaultKind::Usage, std::move(message)};
}

// Keeps the outcome of a step in fault and says whether the step failed, so
// that a run of steps stops at the first fault:
//   if (failed(stage_file(...), fault) || failed(write_staged(...), fault)) return fault;
inline bool failed(InspectOutcome step, InspectOutcome& fault) {
    fault = std::move(step);
    return !fault.ok();
}
