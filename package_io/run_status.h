#pragma once

// Outcome of every step of a run and of the run as a whole. The numeric values
// are part of the interface between the steps and must not change.
enum class RunStatus : int {
    Ok = 0,
    ParameterError = 1,
    ParameterFileError = 3,
    DataError = 4,
    InternalError = 5,
};

// The verdict line printed for a status, without its line break; nullptr for Ok.
const char* run_status_verdict(RunStatus status);

// Prints the verdict line of the status on standard output (nothing for Ok) and
// returns the exit status of the process: 0 for Ok, 1 for every failure.
int finish_run(RunStatus status);
