#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inspect_outcome.h"
#include "output_group.h"

// The files an extraction writes into one directory, as a group that is
// given its names only once every file of the run is complete
// (output_group.h holds how, and what a failure, a signal or a kill
// leaves). What is the inspector's own stays here: the messages, the names
// that may not be written, and the file being read, which is never replaced.
//
// Existing names are never written through: without force they stop the run
// before anything is written, and a name that appears later is not replaced
// either; with force their directory entries are replaced, so a symlink, a
// FIFO or a second hard link in their place leads nowhere outside the
// directory.

struct OutputDirectory {
    std::string path;    // as the user gave it
    bool force = false;  // replace existing entries
    // The file being read: never replaced, even with force.
    dev_t input_dev = 0;
    ino_t input_ino = 0;
    OutputGroup group;  // its files, in the order they were staged
};

// The path of a name in the directory, as messages show it (not escaped).
std::string staged_path(const OutputDirectory& dir, const std::string& name);

// Each step returns a fault when it cannot be taken: a usage fault when a
// name the run would write is in the way (it exists without force, it is a
// directory or the file being read, or the directory is not one), a machine
// fault when the system fails it.

// Opens dir.path, creating it when missing.
InspectOutcome open_output_directory(OutputDirectory& dir);

// Checks that every name may be written: none exists (without force), and
// none is a directory or the file being read (with force). The fault names
// the first name that may not.
InspectOutcome check_output_names(const OutputDirectory& dir,
                                  const std::vector<std::string>& names);

// Creates the file for name (mode 0644 less the umask), still without its
// name, and sets index to its place in dir.group.files.
InspectOutcome stage_file(OutputDirectory& dir, const std::string& name, int& index);

// Writes to the staged file at index.
InspectOutcome write_staged(OutputDirectory& dir, int index, const uint8_t* data, size_t length);

// Ends the writing of the staged file at index.
InspectOutcome finish_staged(OutputDirectory& dir, int index);

// Gives every staged file its own name. On a failure everything this run
// named is taken back and replaced files are restored.
InspectOutcome commit_staged_files(OutputDirectory& dir);

// Removes what this run has written and named, restores what it replaced,
// and removes the directory when this run created it.
void discard_staged_files(OutputDirectory& dir);
