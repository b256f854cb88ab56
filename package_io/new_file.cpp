#include "new_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cleanup_registry.h"

namespace {

// Hidden names tried before the directory is taken to be unusable.
constexpr unsigned kNameAttempts = 100;

// Links an unnamed file to name in dir_fd; fails on an existing name.
int link_unnamed(int fd, int dir_fd, const char* name) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc_path, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return -1;
    }
    // No /proc: the same through the descriptor itself, where allowed.
    return ::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH);
}

// Creates (open == true) or links the file under a free hidden name, entered
// in the registry before it appears.
int take_hidden_name(NewFile& file, const char* name, bool open, mode_t mode) {
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
        char hidden[NAME_MAX + 1];
        make_hidden_name(name, attempt, hidden);
        const DeadlySignalsHeld held;
        const int entry = register_cleanup(file.dir_fd, hidden, nullptr, CleanupAction::None);
        if (entry < 0) {
            errno = ENFILE;
            return -1;
        }
        int result = -1;
        if (open) {
            // O_EXCL: a name that exists, a symbolic link included, is never opened.
            result = ::openat(file.dir_fd, hidden,
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (result >= 0) {
                file.fd = result;
            }
        } else {
            result = link_unnamed(file.fd, file.dir_fd, hidden);
        }
        if (result >= 0) {
            set_cleanup(entry, CleanupAction::RemoveName);
            std::memcpy(file.hidden, hidden, sizeof hidden);
            file.cleanup = entry;
            file.unnamed = false;
            return 0;
        }
        const int saved = errno;
        set_cleanup(entry, CleanupAction::None);
        errno = saved;
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

void make_hidden_name(const char* name, unsigned attempt, char (&hidden)[NAME_MAX + 1]) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long tag = static_cast<unsigned long>(now.tv_nsec) ^
                              (static_cast<unsigned long>(::getpid()) << 20) ^ attempt;
    // The name is cut so that the suffix always fits.
    std::snprintf(hidden, sizeof hidden, ".%.*s.%08lx", NAME_MAX - 10, name, tag & 0xffffffffUL);
}

int create_new_file(NewFile& file, int dir_fd, const char* name, mode_t mode, bool named_only) {
    file = NewFile{};
    file.dir_fd = dir_fd;
    if (!named_only) {
        file.fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (file.fd >= 0) {
            file.unnamed = true;
            return 0;
        }
        // A file system or kernel without unnamed files says so in one of
        // these ways; any other failure is the directory's.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return -1;
        }
    }
    return take_hidden_name(file, name, true, mode);
}

int link_unnamed_file(const NewFile& file, const char* name) {
    return link_unnamed(file.fd, file.dir_fd, name);
}

int name_hidden(NewFile& file, const char* name) {
    if (!file.unnamed) {
        return 0;
    }
    return take_hidden_name(file, name, false, 0);
}

void discard_new_file(NewFile& file) {
    if (file.fd >= 0) {
        ::close(file.fd);
        file.fd = -1;
    }
    if (file.cleanup >= 0) {
        run_cleanup(file.cleanup);
        file.cleanup = -1;
    }
    file.hidden[0] = '\0';
    file.unnamed = false;
}

int rename_over(NewFile& file, const char* name) {
    const DeadlySignalsHeld held;
    if (::renameat(file.dir_fd, file.hidden, file.dir_fd, name) != 0) {
        return -1;
    }
    set_cleanup(file.cleanup, CleanupAction::None);
    file.cleanup = -1;
    file.hidden[0] = '\0';
    return 0;
}

int sync_descriptor(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}
