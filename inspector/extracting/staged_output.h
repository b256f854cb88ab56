#pragma once

#include <limits.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "inspect_outcome.h"
#include "scoped_resources.h"

// Files that an extraction writes into one directory, given their names only
// once every file of the run is complete, so that a failure on the way, or a
// SIGINT, SIGTERM, SIGHUP or SIGPIPE at any point, leaves the directory as it
// was.
//
// Each file is written as an unnamed file in the directory (O_TMPFILE) and
// linked to its own name at the end. Where the file system has no unnamed
// files (or too many files are open at once), a file is written under a
// hidden name (".NAME.tsbinfo-PID-N") instead. While a directory is open, a
// signal handler takes back what the run has already named there, restores
// replaced files and removes a directory the run created, then ends the
// process by the same signal. Only SIGKILL can leave a named file behind, and
// only while the names are being given.
//
// Existing names are never written through: without force they stop the run
// before anything is written, and a name that appears later is not replaced
// either; with force their directory entries are replaced, so a symlink, a
// FIFO or a second hard link in their place leads nowhere outside the
// directory.

// One file of the run.
struct StagedFile {
    std::string name;         // its own name in the directory
    std::string hidden_name;  // where it stands before it is named (see above)
    ScopedFd fd{-1};          // open until the file is named
    uint64_t written = 0;
    size_t slot = 0;  // its entry in the signal handler's list
};

// What the run has put into the directory for one file, in a form that the
// signal handler can act on: fixed-size names, no allocation.
struct StagedSlot {
    char name[NAME_MAX + 1] = {};
    char hidden[NAME_MAX + 1] = {};
    int state = 0;  // see staged_output.cpp
};

struct OutputDirectory {
    std::string path;  // as the user gave it
    ScopedFd fd{-1};
    bool created = false;    // made by this run
    bool force = false;      // replace existing entries
    bool committed = false;  // every file has its own name: nothing to remove
    // The file being read: never replaced, even with force.
    dev_t input_dev = 0;
    ino_t input_ino = 0;
    std::deque<StagedFile> files;
    // One slot per file, in a block that grows only while the handled
    // signals are held back.
    std::unique_ptr<StagedSlot[]> slots;
    size_t slot_count = 0;
    size_t slot_capacity = 0;
    bool guarded = false;  // the signal handler watches this directory

    OutputDirectory() = default;
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    // Unless committed, removes whatever this run has left (see
    // discard_staged_files).
    ~OutputDirectory();
};

// The path of a name in the directory, as messages show it (not escaped).
std::string staged_path(const OutputDirectory& dir, const std::string& name);

// Each step returns a fault when it cannot be taken: a usage fault when a
// name the run would write is in the way (it exists without force, it is a
// directory or the file being read, or the directory is not one), a machine
// fault when the system fails it.

// Opens dir.path, creating it when missing, and puts the directory under the
// signal handler.
InspectOutcome open_output_directory(OutputDirectory& dir);

// Checks that every name may be written: none exists (without force), and
// none is a directory or the file being read (with force). The fault names
// the first name that may not.
InspectOutcome check_output_names(const OutputDirectory& dir,
                                  const std::vector<std::string>& names);

// Creates the file for name (mode 0644 less the umask), still without its
// name, and sets index to its place in dir.files.
InspectOutcome stage_file(OutputDirectory& dir, const std::string& name, int& index);

// Writes to the staged file at index.
InspectOutcome write_staged(OutputDirectory& dir, int index, const uint8_t* data, size_t length);

// Ends the writing of the staged file at index.
InspectOutcome finish_staged(OutputDirectory& dir, int index);

// Gives every staged file its own name, then takes the directory out of the
// signal handler. On a failure everything this run named is taken back and
// replaced files are restored.
InspectOutcome commit_staged_files(OutputDirectory& dir);

// Removes what this run has written and named, restores what it replaced,
// removes the directory when this run created it, and takes the directory out
// of the signal handler.
void discard_staged_files(OutputDirectory& dir);

// Descriptors a run keeps open for its unnamed files at most; further files
// are written under hidden names.
inline constexpr size_t kMaxOpenStagedFiles = 32;
