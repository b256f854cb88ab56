#pragma once

#include "inspector_options.h"

// Exit statuses of tsbinfo.
inline constexpr int kExitSound = 0;
inline constexpr int kExitUnsound = 1;
inline constexpr int kExitUsage = 2;
// A failure of the machine (out of memory, an I/O error): nothing is said
// about the file.
inline constexpr int kExitMachineFailure = 2;

// Runs the actions the options ask for on options.file and returns the exit
// status: 0 when the file is sound (or was shown or unpacked without a
// fault), 1 when it is not or cannot be read, 2 when the machine fails (the
// file cannot be opened or read, no memory).
int run_inspector(const InspectorOptions& options);
