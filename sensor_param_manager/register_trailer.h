#pragma once

#include "run_status.h"

// Appends the register trailer to the output file: a cpio "newc" archive with
// the members "vsr820_regs" (the 56 register records generated from the
// network information file) and "network_info.txt" (that file, byte for byte).
// Returns Ok, ParameterFileError when the network information cannot be
// loaded, or InternalError when the output cannot be opened or written or the
// network information file cannot be copied; each failure prints one line on
// standard error. On a failure the output file keeps the bytes it had before.
RunStatus append_register_trailer(const char* network_info_path, const char* output_path);

// Size of the member "vsr820_regs" buffer and of the piece used to copy the
// network information file.
inline constexpr unsigned kRegisterBufferSize = 102400;
inline constexpr unsigned kTrailerCopyBufferSize = 8192;
