#pragma once

#include "inspect_outcome.h"

// Exit statuses of tsbinfo.
inline constexpr int kExitSound = 0;
inline constexpr int kExitUnsound = 1;
inline constexpr int kExitUsage = 2;
// A failure of the machine (out of memory, an I/O error): nothing is said
// about the file.
inline constexpr int kExitMachineFailure = 2;

// What an exit status of 1 means to a mode: in a file's run (a report,
// --check, --json, --extract) that the file is not sound or that nothing
// could be written; in --diff and --verify, as with cmp, that the files
// differ, so that every fault there is trouble (2).
enum class RunMode { File, Comparison };

// The one table from a fault to the exit status, for every mode. A fault of
// FILE as an input (missing, a directory, not a regular file, too large on
// standard input), of the machine or of the command line is 2 everywhere.
constexpr int exit_status_of(FaultKind kind, RunMode mode) {
    struct Row {
        FaultKind kind;
        int file_run;
        int comparison;
    };
    constexpr Row kTable[] = {
        {FaultKind::None, kExitSound, kExitSound},
        {FaultKind::Input, kExitUsage, kExitUsage},
        {FaultKind::Machine, kExitMachineFailure, kExitMachineFailure},
        {FaultKind::Usage, kExitUsage, kExitUsage},
        {FaultKind::Content, kExitUnsound, kExitUsage},
        {FaultKind::Output, kExitUnsound, kExitUsage},
    };
    for (const Row& row : kTable) {
        if (row.kind == kind) {
            return mode == RunMode::File ? row.file_run : row.comparison;
        }
    }
    return kExitMachineFailure;
}
