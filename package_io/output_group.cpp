#include "output_group.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cleanup_registry.h"

namespace {

// Hidden names tried for an earlier entry before giving up.
constexpr unsigned kEarlierNameAttempts = 100;

size_t open_unnamed_files(const OutputGroup& group) {
    size_t count = 0;
    for (const GroupFile& file : group.files) {
        count += file.file.unnamed && file.file.fd >= 0 ? 1 : 0;
    }
    return count;
}

// Closes a file's descriptor and releases the entry that would close it,
// together, so that a handler never closes a number that is reused.
int close_group_file(GroupFile& file) {
    const DeadlySignalsHeld held;
    int result = 0;
    if (file.file.fd >= 0) {
        result = ::close(file.file.fd);
        file.file.fd = -1;
    }
    if (file.close_entry >= 0) {
        set_cleanup(file.close_entry, CleanupAction::None);
        file.close_entry = -1;
    }
    return result;
}

// The file's hidden-name entry now stands for its own name: what stands
// there is taken back by `action` (hidden: where the earlier entry went).
void hand_over_entry(GroupFile& file, const char* hidden, CleanupAction action) {
    reset_cleanup(file.file.cleanup, file.name.c_str(), hidden, action);
    file.placed = file.file.cleanup;
    file.file.cleanup = -1;
    file.file.hidden[0] = '\0';
}

// Whether an error of linkat says the file system has no hard links (FAT,
// exFAT, some network and FUSE file systems).
bool no_hard_links(int error_number) {
    return error_number == EPERM || error_number == EOPNOTSUPP || error_number == ENOSYS;
}

// Reserves `name` in dir_fd with an empty file of the run's own, created
// only where no entry stands (EEXIST otherwise), for a file system that can
// neither rename without replacing nor link. Returns 0, or -1 with errno set.
int reserve_name(int dir_fd, const char* name) {
    const int fd =
        ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    ::close(fd);
    return 0;
}

// Gives the hidden file its name by way of a reservation (reserve_name): the
// rename replaces only the empty file the run itself has just made there.
// Called with the signals held. Returns 0, or -1 with errno set (EEXIST:
// the name exists); nothing is left behind on failure.
int place_by_reservation(int dir_fd, const char* hidden, const char* name) {
    const int entry = register_cleanup(dir_fd, name, nullptr, CleanupAction::None);
    if (entry < 0) {
        errno = ENFILE;
        return -1;
    }
    if (reserve_name(dir_fd, name) != 0) {
        const int saved = errno;
        set_cleanup(entry, CleanupAction::None);
        errno = saved;
        return -1;
    }
    set_cleanup(entry, CleanupAction::RemoveName);
    const int renamed = ::renameat(dir_fd, hidden, dir_fd, name);
    const int saved = errno;
    if (renamed != 0) {
        ::unlinkat(dir_fd, name, 0);
    }
    // From here the file's own entry stands for the name.
    set_cleanup(entry, CleanupAction::None);
    errno = saved;
    return renamed;
}

// Gives the file its name where none stands; EEXIST when one does.
int place_new(const OutputGroup& group, GroupFile& file) {
    const char* name = file.name.c_str();
    const int dir_fd = group.dir_fd;
    const DeadlySignalsHeld held;
    if (file.file.unnamed) {
        const int entry = register_cleanup(dir_fd, name, nullptr, CleanupAction::None);
        if (entry < 0) {
            errno = ENFILE;
            return -1;
        }
        if (link_unnamed_file(file.file, name) != 0) {
            const int saved = errno;
            set_cleanup(entry, CleanupAction::None);
            errno = saved;
            return -1;
        }
        set_cleanup(entry, CleanupAction::RemoveName);
        file.placed = entry;
        file.file.unnamed = false;
        return 0;
    }
    if (::renameat2(dir_fd, file.file.hidden, dir_fd, name, RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            return -1;
        }
        // The file system cannot rename without replacing: a hard link fails
        // on an existing name just the same; where there are no hard links
        // either, the name is reserved by an exclusive create first.
        if (::linkat(dir_fd, file.file.hidden, dir_fd, name, 0) == 0) {
            ::unlinkat(dir_fd, file.file.hidden, 0);
        } else if (!no_hard_links(errno) ||
                   place_by_reservation(dir_fd, file.file.hidden, name) != 0) {
            return -1;
        }
    }
    hand_over_entry(file, nullptr, CleanupAction::RemoveName);
    return 0;
}

// Moves the entry under `name` to the hidden name `earlier`, for a file
// system without hard links: `earlier` is reserved first (EEXIST when it
// exists), so that the rename replaces only the run's own empty file. Called
// with the signals held. Returns 0, or -1 with errno set (nothing changed).
int move_aside(int dir_fd, const char* name, const char* earlier) {
    if (reserve_name(dir_fd, earlier) != 0) {
        return -1;
    }
    if (::renameat(dir_fd, name, dir_fd, earlier) != 0) {
        const int saved = errno;
        ::unlinkat(dir_fd, earlier, 0);
        errno = saved;
        return -1;
    }
    return 0;
}

// Puts the file in place of the entry that stands under its name, keeping
// that entry under a hidden name from which it can be put back.
int replace_existing(const OutputGroup& group, GroupFile& file) {
    const char* name = file.name.c_str();
    const int dir_fd = group.dir_fd;
    if (name_hidden(file.file, name) != 0) {
        return -1;
    }
    {
        const DeadlySignalsHeld held;
        if (::renameat2(dir_fd, file.file.hidden, dir_fd, name, RENAME_EXCHANGE) == 0) {
            // The earlier entry now has the new file's hidden name.
            std::memcpy(file.earlier, file.file.hidden, sizeof file.earlier);
            hand_over_entry(file, file.earlier, CleanupAction::PutBack);
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return -1;
        }
    }
    // No exchange here: the earlier entry gets a second, hidden name first,
    // then the new file is renamed over the first. A rename between two names
    // of one file does nothing, so the hidden name is put back only once the
    // rename has happened. Without hard links the earlier entry is moved to
    // the hidden name instead: until the new file follows, its name stands
    // empty (only SIGKILL can end the run in between, with the signals held).
    for (unsigned attempt = 0; attempt < kEarlierNameAttempts; ++attempt) {
        char earlier[NAME_MAX + 1];
        make_hidden_name(name, attempt, earlier);
        const DeadlySignalsHeld held;
        const int entry = register_cleanup(dir_fd, name, earlier, CleanupAction::None);
        if (entry < 0) {
            errno = ENFILE;
            return -1;
        }
        const int linked = ::linkat(dir_fd, name, dir_fd, earlier, 0);
        const int moved =
            linked == 0 || !no_hard_links(errno) ? linked : move_aside(dir_fd, name, earlier);
        if (moved != 0) {
            const int saved = errno;
            set_cleanup(entry, CleanupAction::None);
            errno = saved;
            if (errno == EEXIST) {
                continue;
            }
            return -1;
        }
        if (::renameat(dir_fd, file.file.hidden, dir_fd, name) != 0) {
            const int saved = errno;
            if (linked == 0) {
                ::unlinkat(dir_fd, earlier, 0);
            } else {
                ::renameat(dir_fd, earlier, dir_fd, name);
            }
            set_cleanup(entry, CleanupAction::None);
            errno = saved;
            return -1;
        }
        set_cleanup(entry, CleanupAction::PutBack);
        set_cleanup(file.file.cleanup, CleanupAction::None);
        file.file.cleanup = -1;
        file.file.hidden[0] = '\0';
        file.placed = entry;
        std::memcpy(file.earlier, earlier, sizeof earlier);
        return 0;
    }
    errno = EEXIST;
    return -1;
}

int name_group_file(const OutputGroup& group, GroupFile& file) {
    if (!group.force) {
        return place_new(group, file);
    }
    struct stat status {};
    if (::fstatat(group.dir_fd, file.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return -1;
        }
        if (place_new(group, file) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
        // It appeared meanwhile: it is replaced as well.
    }
    return replace_existing(group, file);
}

// Makes the directory that open_output_group found missing, and moves the
// unnamed files staged in its parent into it (they have no name yet, so
// only the directory they will be linked into changes).
int make_directory(OutputGroup& group) {
    if (group.dir_fd >= 0) {
        return 0;
    }
    {
        const DeadlySignalsHeld held;
        if (::mkdirat(group.parent_fd, group.base.c_str(), 0777) == 0) {
            set_cleanup(group.dir_entry, CleanupAction::RemoveDirectory);
        } else if (errno == EEXIST) {
            set_cleanup(group.dir_entry, CleanupAction::None);  // made by someone else meanwhile
            group.dir_entry = -1;
        } else {
            return -1;
        }
    }
    group.dir_fd =
        ::openat(group.parent_fd, group.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (group.dir_fd < 0) {
        return -1;
    }
    for (GroupFile& file : group.files) {
        file.file.dir_fd = group.dir_fd;
    }
    return 0;
}

// An unnamed file in the parent of a directory still to be made. Returns 0,
// or -1 with errno set (EOPNOTSUPP and the like: no unnamed files there).
int stage_in_parent(OutputGroup& group, GroupFile& file, mode_t mode) {
    file.file = NewFile{};
    file.file.dir_fd = group.parent_fd;
    file.file.fd = ::openat(group.parent_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (file.file.fd < 0) {
        return -1;
    }
    file.file.unnamed = true;
    return 0;
}

void close_directories(OutputGroup& group) {
    for (int* fd : {&group.dir_fd, &group.parent_fd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

}  // namespace

OutputGroup::~OutputGroup() {
    if (!committed) {
        discard_output_group(*this);
    }
    close_directories(*this);
}

int open_output_group(OutputGroup& group, const char* path, bool force, GroupOpenStep& step) {
    group.force = force;
    std::string whole = path;
    while (whole.size() > 1 && whole.back() == '/') {
        whole.pop_back();
    }
    const size_t slash = whole.rfind('/');
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : whole.substr(0, slash));
    const std::string base = slash == std::string::npos ? whole : whole.substr(slash + 1);
    step = GroupOpenStep::Create;
    if (base.empty()) {
        // The root directory: it exists.
        group.dir_fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        step = GroupOpenStep::Open;
        return group.dir_fd >= 0 ? 0 : -1;
    }
    group.parent_fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (group.parent_fd < 0) {
        return -1;
    }
    group.base = base;
    struct stat status {};
    if (::fstatat(group.parent_fd, base.c_str(), &status, 0) != 0) {
        if (errno != ENOENT) {
            return -1;
        }
        // Missing: made when it is needed, so that a run that fails or is
        // killed before has made nothing. Its place in the registry comes
        // before every file's, so that a handler removes it last.
        if (::faccessat(group.parent_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
            return -1;
        }
        group.dir_entry =
            register_cleanup(group.parent_fd, base.c_str(), nullptr, CleanupAction::Reserved);
        if (group.dir_entry < 0) {
            errno = ENFILE;
            return -1;
        }
        return 0;
    }
    step = GroupOpenStep::Open;
    group.dir_fd = ::openat(group.parent_fd, base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return group.dir_fd >= 0 ? 0 : -1;
}

int stage_group_file(OutputGroup& group, const char* name, mode_t mode, size_t& index) {
    const bool named_only = open_unnamed_files(group) >= kMaxOpenGroupFiles;
    GroupFile& file = group.files.emplace_back();
    file.name = name;
    index = group.files.size() - 1;
    if (group.dir_fd < 0 && !named_only) {
        if (stage_in_parent(group, file, mode) == 0) {
            return 0;
        }
        // Only a file system without unnamed files is a reason to go on.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            const int saved = errno;
            group.files.pop_back();
            errno = saved;
            return -1;
        }
    }
    // A file that cannot be unnamed needs the directory now.
    if (make_directory(group) != 0) {
        const int saved = errno;
        group.files.pop_back();
        errno = saved;
        return -1;
    }
    const DeadlySignalsHeld held;
    if (create_new_file(file.file, group.dir_fd, name, mode, named_only) != 0) {
        const int saved = errno;
        group.files.pop_back();
        errno = saved;
        return -1;
    }
    if (!file.file.unnamed) {
        // Entered above its hidden name, so that a handler closes it first.
        file.close_entry =
            register_cleanup(file.file.fd, nullptr, nullptr, CleanupAction::CloseDescriptor);
        if (file.close_entry < 0) {
            discard_new_file(file.file);
            group.files.pop_back();
            errno = ENFILE;
            return -1;
        }
    }
    return 0;
}

int write_group_file(OutputGroup& group, size_t index, const void* data, size_t length) {
    GroupFile& file = group.files[index];
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(file.file.fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    file.written += length;
    return 0;
}

int finish_group_file(OutputGroup& group, size_t index) {
    GroupFile& file = group.files[index];
    if (file.finished) {
        return 0;
    }
    if (sync_descriptor(file.file.fd) != 0) {
        return -1;
    }
    file.finished = true;
    if (file.file.unnamed && open_unnamed_files(group) < kMaxOpenGroupFiles) {
        // Stays open and unnamed until the commit.
        return 0;
    }
    if (make_directory(group) != 0 || name_hidden(file.file, file.name.c_str()) != 0) {
        return -1;
    }
    return close_group_file(file);
}

int commit_output_group(OutputGroup& group, GroupCommitStep& step, size_t& index) {
    const auto fail = [&](GroupCommitStep failed_step, size_t failed_index) {
        const int saved = errno;
        discard_output_group(group);
        step = failed_step;
        index = failed_index;
        errno = saved;
        return -1;
    };
    if (make_directory(group) != 0) {
        return fail(GroupCommitStep::Creating, 0);
    }
    for (size_t i = 0; i < group.files.size(); ++i) {
        GroupFile& file = group.files[i];
        if (finish_group_file(group, i) != 0 || name_group_file(group, file) != 0) {
            return fail(GroupCommitStep::Naming, i);
        }
        // A write that the file system reports only now.
        if (close_group_file(file) != 0) {
            return fail(GroupCommitStep::Closing, i);
        }
    }
    if (sync_descriptor(group.dir_fd) != 0) {
        return fail(GroupCommitStep::DirectorySync, 0);
    }
    // Every name is given and on the disk: nothing is taken back from now on,
    // and the earlier entries go.
    bool removed = false;
    {
        DeadlySignalsHeld held;
        for (GroupFile& file : group.files) {
            if (file.earlier[0] != '\0') {
                ::unlinkat(group.dir_fd, file.earlier, 0);
                file.earlier[0] = '\0';
                removed = true;
            }
            set_cleanup(file.placed, CleanupAction::None);
            file.placed = -1;
        }
        set_cleanup(group.dir_entry, CleanupAction::None);
        group.dir_entry = -1;
        group.committed = true;
        if (group.hold_signals_once_committed) {
            held.keep_held();
        }
    }
    // Their removal is on the disk too before the run says it is done, so
    // that no hidden earlier file is found after a crash that follows.
    if (removed && sync_descriptor(group.dir_fd) != 0) {
        step = GroupCommitStep::Settling;
        index = 0;
        return -1;
    }
    return 0;
}

void discard_output_group(OutputGroup& group) {
    const DeadlySignalsHeld held;
    // Every file is closed first: some file systems keep the entry of an
    // open file that is removed, and with it the directory.
    for (GroupFile& file : group.files) {
        close_group_file(file);
    }
    for (size_t i = group.files.size(); i-- > 0;) {
        GroupFile& file = group.files[i];
        if (file.placed >= 0) {
            run_cleanup(file.placed);
            file.placed = -1;
        }
        discard_new_file(file.file);
    }
    group.files.clear();
    if (group.dir_entry >= 0) {
        run_cleanup(group.dir_entry);
        group.dir_entry = -1;
    }
}
