#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "run_status.h"

// A run's output file, written whole or not at all. Every byte a run writes
// goes through the one descriptor of a RunOutput; no step opens the output's
// path by name. The driver decides what the descriptor is:
//
// - a replacement (open_run_output on a regular file or a new name): a new
//   file in the output's directory, unnamed (O_TMPFILE) where the file system
//   allows it, else under a hidden unique name. commit_run_output gives it
//   the output's name in one rename; a run that fails, or is stopped by
//   SIGINT, SIGTERM, SIGHUP or SIGPIPE, leaves the directory as it found it.
// - a direct output (open_run_output on a device, pipe or FIFO, or
//   adopt_output_descriptor on a descriptor the caller has opened, such as a
//   memory file): written as it goes; a failure cannot be taken back.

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

struct RunOutput {
    int fd = -1;                        // where every byte of the run goes
    const char* name = nullptr;         // the output as the command line named it, for messages
    bool owns_fd = false;               // closed by commit or discard
    bool replacing = false;             // a new file that takes the output's name at the commit
    bool unnamed = false;               // the new file has no name yet (O_TMPFILE)
    int dir_fd = -1;                    // the directory of the file to replace
    mode_t mode = 0;                    // permission bits of the new file
    char target[NAME_MAX + 1] = {};     // the name to replace, within dir_fd
    char temporary[NAME_MAX + 1] = {};  // the new file's hidden name while it has one

    RunOutput() = default;
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;
    // A run output that was never committed is discarded.
    ~RunOutput();
};

// Opens the output at path for a run. A symbolic link is followed to the file
// it finally names. An existing regular file that is one of the inputs (the
// same device and inode) is refused; one the run may not write is refused as
// before ("error: fopen"); otherwise the new file is created beside it, with
// its permission bits (a new output gets 0666 less the umask). Any other
// existing file (a device, a pipe, a FIFO) is opened for writing directly.
// Failures print one line on standard error: "error: output file %s is also
// an input file" (ParameterError) or "error: fopen %s" (InternalError).
RunStatus open_run_output(RunOutput& output, const char* path, const RunInputs& inputs);

// Makes output a direct output on fd, which the caller has opened and keeps
// (a memory file, say); name is used in messages.
void adopt_output_descriptor(RunOutput& output, int fd, const char* name);

// Writes length bytes through the output's descriptor, retrying short
// writes. Returns the bytes written, fewer than length only on an error.
size_t write_run_output(RunOutput& output, const void* data, size_t length);

// Ends a run that wrote everything: closes the descriptor and, for a
// replacement, gives the new file the output's name. Returns Ok, or
// InternalError after "error: fclose %s" (the close failed) or
// "error: rename %s" (the name could not be given); the output's path is then
// left as it was.
RunStatus commit_run_output(RunOutput& output);

// Ends a failed run: closes the descriptor and removes the new file.
void discard_run_output(RunOutput& output);
