#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "new_file.h"
#include "run_status.h"

// A run's output file, written whole or not at all. Every byte a run writes
// goes through the one descriptor of a RunOutput; no step opens the output's
// path by name. The driver decides what the descriptor is:
//
// - a replacement (open_run_output on a regular file or a new name): a new
//   file beside the output (new_file.h), which commit_run_output syncs and
//   then renames over the output's name, syncing the directory after. A run
//   that fails, or is stopped by a deadly signal (cleanup_registry.h), leaves
//   the directory as it found it.
//   The replacement keeps what the earlier file had: permission bits, owner
//   and group, ACLs and extended attributes. A new output is created with
//   0666, so that the umask or the directory's default ACL decides, as for
//   any file created in place.
// - an in-place replacement, where a rename cannot keep the earlier file
//   whole: its directory is not writable, it is a mount point, a sticky
//   directory refuses the rename, or what it has cannot be given to a new
//   file (another user's file, an attribute only its owner may set). The new
//   bytes are written and synced in full into an unnamed file first (beside
//   the output, else in $TMPDIR), then copied over the earlier file at the
//   commit with the deadly signals held. A failure before the copy keeps the
//   earlier file byte for byte; a failure during it says that the file is
//   damaged.
// - a direct output (open_run_output on a device, pipe or FIFO, or
//   adopt_output_descriptor on a descriptor the caller has opened, such as a
//   memory file): written as it goes, not synced; a failure cannot be taken
//   back. An adopted output may also stand for no name at all
//   (adopt_unnamed_descriptor): the run's output name is then neither judged
//   nor opened, so nothing outside the descriptor decides whether it runs.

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
    int fd = -1;                 // where every byte of the run goes
    const char* name = nullptr;  // the output as the command line named it, for messages
    bool owns_fd = false;        // closed by commit or discard
    bool adopted = false;        // the caller's descriptor (adopt_output_descriptor)
    bool unnamed = false;        // adopted for no name: the run's name is not judged
    bool replacing = false;      // a new file that takes the output's place at the commit
    bool in_place = false;       // the commit copies it over the earlier file
    bool exists = false;         // an earlier file stands at the output's name
    dev_t existing_dev = 0;      // and is this file
    ino_t existing_ino = 0;
    int dir_fd = -1;                 // the directory of the file to replace
    NewFile file;                    // the new file while replacing
    char target[NAME_MAX + 1] = {};  // the name to replace, within dir_fd
    char resolved[PATH_MAX] = {};    // the file to replace, links followed
    uint64_t written = 0;            // bytes written so far
    uint64_t flushed = 0;            // of which the disk has been asked to take

    RunOutput() = default;
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;
    // A run output that was never committed is discarded.
    ~RunOutput();
};

// Opens the output at path for a run. A symbolic link is followed to the file
// it finally names. An existing regular file that is one of the inputs (the
// same device and inode) is refused; one the run may not write is refused as
// before ("error: fopen"); otherwise the new file is created beside it. Any
// other existing file (a device, a pipe, a FIFO) is opened for writing
// directly. Failures print one line on standard error: "error: output file %s
// is also an input file" (ParameterError) or "error: fopen %s"
// (InternalError).
//
// An output that already has an adopted descriptor keeps it: path is judged
// as above (an input, a file that cannot be written, a directory that takes
// no new file) but nothing is opened or created, so a run into memory is
// refused exactly where the run into path would be. An unnamed one
// (adopt_unnamed_descriptor) is not judged at all: Ok.
RunStatus open_run_output(RunOutput& output, const char* path, const RunInputs& inputs);

// Refuses, as open_run_output refuses an input ("error: output file PATH is
// also an input file", ParameterError), an output path that names an
// existing file that is not a regular one (a FIFO, a device, a socket) when
// that file is one of the count paths of named. Called before any input is
// opened: a FIFO read as an input and then opened for writing would wait
// for a reader forever. Opens nothing; an output that cannot be looked at
// (stat fails but for ENOENT) is "error: fopen PATH" (InternalError), as
// open_run_output has it; any other output is Ok here.
RunStatus refuse_special_output_input(const char* path, const char* const* named, size_t count);

// Makes output a direct output on fd, which the caller has opened and keeps
// (a memory file, say); name is used in messages until open_run_output
// gives the name the command line asks for.
void adopt_output_descriptor(RunOutput& output, int fd, const char* name);

// The same for an output that no name stands for (a memory file a library
// caller asked for): open_run_output keeps fd and name and judges nothing,
// since no file is written at the name the run gives (its default name in
// the current directory, say) and none may refuse the run. The inputs cannot
// be the output either: fd was never one of them.
void adopt_unnamed_descriptor(RunOutput& output, int fd, const char* name);

// Writes length bytes through the output's descriptor, retrying short
// writes. Returns the bytes written, fewer than length only on an error.
size_t write_run_output(RunOutput& output, const void* data, size_t length);

// True when the output is the file that descriptor fd (standard output, say)
// writes to: the same open file, or the earlier file a replacement replaces.
bool run_output_is_open_as(const RunOutput& output, int fd);

// Ends a run that wrote everything: syncs the new file, gives it the
// output's name and syncs the directory (or copies it in place), and closes
// the descriptor. Returns Ok, or InternalError after one line: "error: fsync
// %s: REASON" (the new file, before any name leads to it; or the directory,
// after the rename), "error: rename %s" (the name could not be given; the
// earlier file is kept), "error: cannot write %s in place: REASON" (the
// earlier file is kept), "error: %s is damaged: writing it in place failed:
// REASON", or "error: fclose %s" (a direct output's close failed).
RunStatus commit_run_output(RunOutput& output);

// Ends a failed run: closes the descriptor and removes the new file.
void discard_run_output(RunOutput& output);
