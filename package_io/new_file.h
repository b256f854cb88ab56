#pragma once

#include <limits.h>
#include <sys/types.h>

// The steps every output of the file engine is made of, for one file and
// for a group: a new file created beside its final name (unnamed where the
// file system allows, else under a hidden name entered in the cleanup
// registry before it exists), synced, and given a name.

// A new file in a directory, not yet under its final name.
struct NewFile {
    int fd = -1;                     // open for reading and writing
    int dir_fd = -1;                 // the directory it stands in (not owned)
    bool unnamed = false;            // O_TMPFILE: no name at all yet
    char hidden[NAME_MAX + 1] = {};  // its hidden name while it has one
    int cleanup = -1;                // the registry entry that removes the hidden name
};

// Creates a new file in dir_fd for the final name `name`, with mode (the
// umask and a default ACL of the directory apply, as to any new file).
// Unnamed where the file system allows it; otherwise under a hidden name
// ".NAME.XXXXXXXX", or, when named_only is set, always under one. Returns 0,
// or -1 with errno set (nothing left behind).
int create_new_file(NewFile& file, int dir_fd, const char* name, mode_t mode,
                    bool named_only = false);

// Gives an unnamed file a hidden name beside `name`, entered in the registry
// (for a file that has one already, does nothing). Returns 0, or -1 with
// errno set.
int name_hidden(NewFile& file, const char* name);

// Links an unnamed file to `name` in its directory; fails (EEXIST) when the
// name exists. Returns 0, or -1 with errno set. The caller records the name.
int link_unnamed_file(const NewFile& file, const char* name);

// Closes the file and removes its hidden name, if any.
void discard_new_file(NewFile& file);

// Moves the hidden name to `name`, replacing what stands there, and releases
// the registry entry. Returns 0, or -1 with errno set (the hidden name then
// stays, still registered).
int rename_over(NewFile& file, const char* name);

// Flushes a file's bytes (and, for a directory, its entries) to the disk.
// Returns 0, or -1 with errno set.
int sync_descriptor(int fd);

// Builds a hidden name for `name` that no other run picks at the same time.
void make_hidden_name(const char* name, unsigned attempt, char (&hidden)[NAME_MAX + 1]);
