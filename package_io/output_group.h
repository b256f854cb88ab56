#pragma once

#include <limits.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "new_file.h"

// A group of new files written into one directory and given their names
// together, as one step, or not at all.
//
// The life of a group:
//
// - open_output_group opens the directory. A directory that is missing is
//   not made yet: the files are written unnamed in its parent, and the
//   directory is made only when it is needed (at the commit, or for a file
//   that cannot be unnamed), entered in the cleanup registry (removed through
//   its parent's descriptor) and removed again when the run fails or is
//   stopped, after the run's files in it are closed.
// - stage_group_file creates each file beside its final name (new_file.h):
//   unnamed where the file system allows it, and while fewer than
//   kMaxOpenGroupFiles unnamed files are open; otherwise under a hidden name
//   ".NAME.XXXXXXXX" entered in the registry before it exists.
//   write_group_file writes it; finish_group_file syncs it (fsync) and, when
//   it cannot stay open unnamed, gives it a hidden name and closes it.
// - commit_output_group gives every file its own name, in order, then syncs
//   the directory. Without force a name is given without replacing anything
//   (RENAME_NOREPLACE, else a hard link): a name that exists ends the commit
//   with EEXIST. With force an existing entry (a file, a symbolic link, a
//   FIFO; never written through) is exchanged with the new file
//   (RENAME_EXCHANGE), so that it stands under the hidden name and can be put
//   back; where the file system refuses the exchange (EINVAL, ENOSYS: FUSE,
//   network file systems), the earlier entry is first linked to a hidden
//   name and the new file renamed over it. Where there are no hard links
//   either (EPERM: FAT, exFAT, some network file systems), a name is given
//   without force by first reserving it with an exclusive create and then
//   renaming the file over that reservation, and with force the earlier entry
//   is moved to a reserved hidden name before the new file takes its name.
//   Only when every name is given and the directory is synced are the
//   earlier entries' hidden names removed, and the directory is synced again.
// - discard_output_group, or a commit that fails, closes every file, takes
//   back every name given, puts every earlier entry back under its name,
//   removes every hidden name and the directory the run created.
//
// A deadly signal at any point (cleanup_registry.h) does what discard does:
// every change to the directory is recorded in the registry with the
// signals held. Only SIGKILL cannot be handled: while the names are being
// given it can leave hidden files ".NAME.XXXXXXXX" (earlier entries among
// them) beside files already named, and the directory the run made; without
// hard links also an empty file under a final name (a reservation) or, with
// force, a final name missing while its earlier entry stands hidden; where
// the file system has no unnamed files (or beyond kMaxOpenGroupFiles files),
// the directory and the hidden files being written at any time. The group is
// single-threaded and at most one commits at a time.
//
// Each step returns 0, or -1 with errno set; the group prints nothing.

// Unnamed files a group keeps open at most; further files get hidden names.
inline constexpr size_t kMaxOpenGroupFiles = 32;

// One file of a group.
struct GroupFile {
    std::string name;  // its own name in the directory
    NewFile file;
    uint64_t written = 0;
    bool finished = false;
    int close_entry = -1;  // registry entry that closes it while it is open under a hidden name
    int placed = -1;       // registry entry that takes back the name given at the commit
    char earlier[NAME_MAX + 1] = {};  // where the earlier entry stands meanwhile ("" for none)
};

struct OutputGroup {
    bool force = false;  // replace existing entries
    int parent_fd = -1;  // the directory that holds the output directory
    int dir_fd = -1;     // the output directory (-1 while it is still to be made)
    std::string base;    // its name in the parent
    int dir_entry = -1;  // registry entry that removes the directory this run created
    bool committed = false;
    // Set by a program that ends once the group is committed: from the
    // commit's point of no return (every name given and synced) the deadly
    // signals stay held for the rest of the process, so that a signal while
    // the earlier entries are removed neither ends the run as if nothing had
    // changed nor leaves them; the program finishes and exits as its run
    // went. Off for a library, whose caller's signals are its own.
    bool hold_signals_once_committed = false;
    std::deque<GroupFile> files;  // in the order they were staged

    OutputGroup() = default;
    OutputGroup(const OutputGroup&) = delete;
    OutputGroup& operator=(const OutputGroup&) = delete;
    // Unless committed, discards the group; closes its directories.
    ~OutputGroup();
};

// The step of open_output_group that failed.
enum class GroupOpenStep {
    Create,  // the directory could not be created (or its parent opened or written)
    Open,    // the directory could not be opened (ENOTDIR: not a directory)
};

// Opens the directory at path; one that is missing is made later (mode 0777
// less the umask), and its parent must take it. A symbolic link to a directory is followed. On
// failure, step says which step failed.
int open_output_group(OutputGroup& group, const char* path, bool force, GroupOpenStep& step);

// Creates a file for `name` (mode less the umask) and sets index to its place
// in group.files.
int stage_group_file(OutputGroup& group, const char* name, mode_t mode, size_t& index);

// Writes the whole of data to the file at index.
int write_group_file(OutputGroup& group, size_t index, const void* data, size_t length);

// Ends the writing of the file at index: synced, and closed under a hidden
// name unless it stays open unnamed.
int finish_group_file(OutputGroup& group, size_t index);

// The step of commit_output_group that failed.
enum class GroupCommitStep {
    Creating,       // making the directory
    Naming,         // giving files[index] its name (EEXIST: the name exists, without force)
    Closing,        // closing files[index] after it was named
    DirectorySync,  // syncing the directory after every name was given
    Settling,       // syncing it after the earlier entries' hidden names were removed:
                    // the group is committed, every new file stands under its name
};

// Gives every file its name (see above). On failure the group is discarded
// (except at Settling, when it is already committed) and step and index say
// where it failed; on success the group is committed
// and its files stay listed.
int commit_output_group(OutputGroup& group, GroupCommitStep& step, size_t& index);

// Discards the group (see above): the directory is left as it was found.
void discard_output_group(OutputGroup& group);
