#pragma once

#include <cstddef>

#include "run_status.h"
#include "scoped_resources.h"

// Taking a run's output file for that run alone, before the first byte of it
// is written.

// Most inputs a run compares its output with: the parameter file, one image
// per supported target and the network information file.
inline constexpr size_t kMaxRunInputs = 16;

// The files a run reads, by path; a null or empty path is left out.
struct RunInputs {
    const char* paths[kMaxRunInputs];
    size_t count;
};

// Adds path to inputs (paths beyond kMaxRunInputs are left out).
void add_run_input(RunInputs& inputs, const char* path);

// Opens the output at path for writing without emptying it (it is created
// when missing), refuses it when it is one of the inputs (the same device and
// inode, so a symlink or a second hard link counts too; an input that cannot
// be examined cannot match) and then, when it is a regular file, locks it
// exclusively, waiting while another run holds it. On Ok, held owns the
// descriptor: the lock lasts until it is closed, so the caller keeps it until
// its last write (the trailer) is done. Failures print one line on standard
// error: "error: output file %s is also an input file" (ParameterError, the
// output is left untouched), "error: fopen %s" (InternalError) or
// "error: fstat" (InternalError).
RunStatus claim_output_file(const char* path, const RunInputs& inputs, ScopedFd& held);
