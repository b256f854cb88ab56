#pragma once

// Exit statuses of tsbinfo.
inline constexpr int kExitSound = 0;
inline constexpr int kExitUnsound = 1;
inline constexpr int kExitUsage = 2;
// A failure of the machine (out of memory, an I/O error): nothing is said
// about the file.
inline constexpr int kExitMachineFailure = 2;
