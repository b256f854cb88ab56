#pragma once

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "run_status.h"

// The files a run reads, as one snapshot that belongs to the run: each input
// path is opened once and every later read of it goes through that one
// descriptor (by offset, so readers do not disturb each other), until the
// snapshot ends. An input that is replaced by a rename during the run is read
// wholly in its first version; one that is rewritten in place is found by
// check_run_inputs, which ends the run before anything takes the output's
// name. Inputs given as bytes (a library caller's) are entered under a name
// before the run and read like any other.
//
// The snapshot in force on a thread is the one of its run (run_context.h) or
// of the innermost InputSnapshotScope; without one, a snapshot of the thread
// serves (its files stay open until the thread ends). Two threads never
// share one.

// What a run may open, for a caller that runs a program's code on paths it
// did not choose (tsbinfo runs a recorded command): with regular_only, every
// input is opened without waiting (a FIFO without a writer does not block the
// open) and refused unless it is a regular file of at most max_size bytes, so
// that no device, FIFO, socket or directory is read and no input is larger
// than any the programs take. A refused input fails to open (errno EINVAL for
// a file that is not regular, EFBIG for one too large). Off by default: the
// programs themselves open what they are given.
struct RunInputAdmission {
    bool regular_only = false;
    unsigned long long max_size = 0;
};

// Inputs a snapshot holds at most; a further path fails to open (EMFILE).
inline constexpr unsigned kMaxSnapshotInputs = 64;

// One input the snapshot holds.
struct SnapshotInput {
    char path[PATH_MAX];  // as the run named it
    int fd;
    bool copy;  // fd is an in-memory copy (a pipe, a device, bytes given)
    struct stat status;
};

// A fixed table, so that nothing is allocated while a run reads.
struct InputSnapshot {
    SnapshotInput inputs[kMaxSnapshotInputs];  // the first count, in the order opened
    unsigned count = 0;
    RunInputAdmission admission;
    int base_dir_fd = AT_FDCWD;  // relative names are opened against it (not owned)

    InputSnapshot() = default;
    ~InputSnapshot();  // closes every input
    InputSnapshot(const InputSnapshot&) = delete;
    InputSnapshot& operator=(const InputSnapshot&) = delete;
};

// Makes snapshot the calling thread's snapshot in force for as long as the
// scope lives; without an argument, a new empty one of its own.
struct InputSnapshotScope {
    InputSnapshot own;
    InputSnapshot* previous;
    InputSnapshotScope();
    explicit InputSnapshotScope(InputSnapshot& snapshot);
    ~InputSnapshotScope();
    InputSnapshotScope(const InputSnapshotScope&) = delete;
    InputSnapshotScope& operator=(const InputSnapshotScope&) = delete;
};

// The snapshot in force on the calling thread.
InputSnapshot& current_input_snapshot();

// Enters size bytes at data in snapshot as the input named name (a file in
// memory that holds a copy of them). Returns 0, or -1 with errno set
// (EEXIST: the name is taken).
int add_input_bytes(InputSnapshot& snapshot, const char* name, const void* data, size_t size);

// The run's descriptor for path, opened read-only the first time, with the
// file's status as it was then. The descriptor belongs to the snapshot: the
// caller never closes it. Returns -1 with errno set when the open or its
// fstat failed (fstat_failed tells which); a failed open is not kept, so a
// later call tries again.
//
// An input that cannot be read by offset (a pipe, a FIFO, /dev/stdin, a
// process substitution, a character device, a socket) is read to its end
// the first time, into a file in memory that stands in for it from then on:
// its status is that file's (a regular file whose size is what was read),
// so every reader reads it by offset, and a path named twice is read once.
// Reading stops after limit + 1 bytes, so that an endless input ends with
// the reader's own size check (a size above limit) and never fills memory.
// A read error fails the open (fstat_failed clear).
int open_run_input(const char* path, uint64_t limit, struct stat& status, bool& fstat_failed);

// Whether fd is the snapshot's in-memory copy of an input that could not be
// read by offset (see open_run_input), or of bytes given.
bool run_input_is_copy(int fd);

// Sets the rule for every input the snapshot in force opens from now on.
// Returns the one it replaces.
RunInputAdmission set_run_input_admission(RunInputAdmission admission);

// Whether a file whose status was opened when it was opened is another now
// (now: its status at present): another size, inode, device or modification
// time. The one rule by which every program finds an input that changed
// while it was read.
bool file_changed_since(const struct stat& opened, const struct stat& now);

// Compares each input's size, inode and modification time with what they
// were when it was opened (file_changed_since). Returns Ok, or DataError after
// "error: input file %s changed during the run" for the first that changed.
// Devices, pipes and FIFOs are not compared (their copies cannot change).
RunStatus check_run_inputs();
