#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Files that an extraction writes into one directory. Each is written under a
// temporary name in that directory and only renamed to its own name once
// every file of the run is complete, so a failure on the way leaves the
// directory as it was. Existing names are never written through: without
// force they stop the run before anything is written; with force their
// directory entries are replaced, so a symlink, a FIFO or a second hard link
// in their place leads nowhere outside the directory.

// One file of the run.
struct StagedFile {
    std::string name;       // its own name in the directory
    std::string temp_name;  // where it is written until the run commits
    int fd = -1;
    uint64_t written = 0;
    bool renamed = false;
};

struct OutputDirectory {
    std::string path;  // as the user gave it
    int fd = -1;
    bool created = false;    // made by this run
    bool force = false;      // replace existing entries
    bool committed = false;  // every file has its own name: nothing to remove
    // The file being read: never replaced, even with force.
    dev_t input_dev = 0;
    ino_t input_ino = 0;
    std::vector<StagedFile> files;

    OutputDirectory() = default;
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    // Unless committed, removes whatever this run has left (see
    // discard_staged_files).
    ~OutputDirectory();
};

// The path of a name in the directory, as messages show it (not escaped).
std::string staged_path(const OutputDirectory& dir, const std::string& name);

// Opens dir.path, creating it when missing. Returns 0, or -1 with error set.
int open_output_directory(OutputDirectory& dir, std::string& error);

// Checks that every name may be written: none exists (without force), and
// none is a directory or the file being read (with force). Returns 0, or -1
// with error naming the first name that may not.
int check_output_names(const OutputDirectory& dir, const std::vector<std::string>& names,
                       std::string& error);

// Creates the temporary file for name (mode 0644 less the umask) and sets
// index to its place in dir.files. Returns 0, or -1 with error set.
int stage_file(OutputDirectory& dir, const std::string& name, int& index, std::string& error);

// Writes to the staged file at index. Returns 0, or -1 with error set.
int write_staged(OutputDirectory& dir, int index, const uint8_t* data, size_t length,
                 std::string& error);

// Closes the staged file at index. Returns 0, or -1 with error set.
int close_staged(OutputDirectory& dir, int index, std::string& error);

// Renames every staged file to its own name. On a failure the files already
// renamed are removed again, with the temporaries (so with force, the old
// files they replaced are gone); returns -1 with error set.
int commit_staged_files(OutputDirectory& dir, std::string& error);

// Removes the temporaries and the files already renamed by this run, and the
// directory when this run created it and it is empty.
void discard_staged_files(OutputDirectory& dir);
