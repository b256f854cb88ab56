#include "replacement_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Symbolic links followed at most, as the kernel does.
constexpr int kMaxLinks = 40;

// Hidden names tried before the directory is taken to be unusable.
constexpr int kNameAttempts = 100;

// The signals that remove a named new file before they end the process.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The one hidden file of this process that a signal handler must remove. The
// name is complete before armed is set; both change only with the signals
// blocked.
struct PendingFile {
    int dir_fd;
    char name[NAME_MAX + 1];
    volatile sig_atomic_t armed;
};
PendingFile g_pending{-1, {}, 0};
bool g_handlers_installed = false;

void remove_pending_and_die(int signal_number) {
    const int saved = errno;
    if (g_pending.armed != 0) {
        ::unlinkat(g_pending.dir_fd, g_pending.name, 0);
        g_pending.armed = 0;
    }
    errno = saved;
    // The default action, now: the signal is delivered again once this
    // handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void install_handlers() {
    if (g_handlers_installed) {
        return;
    }
    g_handlers_installed = true;
    for (const int signal_number : kCleanupSignals) {
        struct sigaction previous {};
        // A signal the run was started to ignore (nohup) stays ignored.
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanupSignals) {
            sigaddset(&action.sa_mask, other);
        }
        ::sigaction(signal_number, &action, nullptr);
    }
}

// Holds the cleanup signals back for a scope, so that a file and its entry in
// g_pending appear and go together.
struct SignalsHeld {
    sigset_t previous;
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : kCleanupSignals) {
            sigaddset(&held, signal_number);
        }
        ::sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

void arm_pending(int dir_fd, const char* name) {
    std::snprintf(g_pending.name, sizeof g_pending.name, "%s", name);
    g_pending.dir_fd = dir_fd;
    g_pending.armed = 1;
}

void disarm_pending() {
    g_pending.armed = 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the regular file described by output is one of the inputs.
bool is_an_input(const struct stat& output, const RunInputs& inputs) {
    for (size_t i = 0; i < inputs.count; ++i) {
        struct stat input {};
        if (::stat(inputs.paths[i], &input) == 0 && same_file(input, output)) {
            return true;
        }
    }
    return false;
}

RunStatus refuse(const char* path) {
    std::fprintf(stderr, "error: output file %s is also an input file\n", path);
    return RunStatus::ParameterError;
}

RunStatus cannot_open(const char* path) {
    std::fprintf(stderr, "error: fopen %s\n", path);
    return RunStatus::InternalError;
}

// Follows the symbolic links of path to the name of the file it finally
// names, which need not exist yet (a link to a missing file creates that
// file, as opening it would). Returns 0, or -1 for a loop or an overlong name.
int resolve_final_name(const char* path, char (&resolved)[PATH_MAX]) {
    if (std::snprintf(resolved, sizeof resolved, "%s", path) >= static_cast<int>(sizeof resolved)) {
        return -1;
    }
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat status {};
        if (::lstat(resolved, &status) != 0 || !S_ISLNK(status.st_mode)) {
            return 0;
        }
        char link[PATH_MAX];
        const ssize_t length = ::readlink(resolved, link, sizeof link - 1);
        if (length < 0) {
            return -1;
        }
        link[length] = '\0';
        if (link[0] == '/') {
            std::memcpy(resolved, link, static_cast<size_t>(length) + 1);
            continue;
        }
        // Relative to the directory that holds the link.
        char* slash = std::strrchr(resolved, '/');
        const size_t keep = slash == nullptr ? 0 : static_cast<size_t>(slash - resolved) + 1;
        if (keep + static_cast<size_t>(length) + 1 > sizeof resolved) {
            return -1;
        }
        std::memcpy(resolved + keep, link, static_cast<size_t>(length) + 1);
    }
    return -1;
}

// Splits a path into its directory (opened as dir_fd) and its last name.
int open_parent(const char* path, RunOutput& output) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash == nullptr ? path : slash + 1;
    if (name[0] == '\0' || std::strlen(name) > NAME_MAX) {
        return -1;
    }
    std::memcpy(output.target, name, std::strlen(name) + 1);
    char directory[PATH_MAX];
    if (slash == nullptr) {
        std::memcpy(directory, ".", 2);
    } else if (slash == path) {
        std::memcpy(directory, "/", 2);
    } else {
        const size_t length = static_cast<size_t>(slash - path);
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    }
    output.dir_fd = ::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return output.dir_fd < 0 ? -1 : 0;
}

// A hidden name beside the target, unique enough that a second try rarely
// meets a file of that name.
void make_hidden_name(const RunOutput& output, unsigned attempt, char (&name)[NAME_MAX + 1]) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long tag = static_cast<unsigned long>(now.tv_nsec) ^
                              (static_cast<unsigned long>(::getpid()) << 20) ^ attempt;
    // The name is cut so that the suffix always fits.
    std::snprintf(name, sizeof name, ".%.*s.%08lx", NAME_MAX - 10, output.target,
                  tag & 0xffffffffUL);
}

// Creates the new file under a hidden name, registered for the signal
// handlers before the file exists for anyone.
int create_named(RunOutput& output) {
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
        char name[NAME_MAX + 1];
        make_hidden_name(output, attempt, name);
        const SignalsHeld held;
        const int fd = ::openat(output.dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            std::memcpy(output.temporary, name, sizeof name);
            arm_pending(output.dir_fd, output.temporary);
            output.fd = fd;
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// Creates the new file: unnamed where the file system allows it.
int create_new_file(RunOutput& output) {
    const int fd = ::openat(output.dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        output.fd = fd;
        output.unnamed = true;
        return 0;
    }
    // A file system without unnamed files (or a kernel without them, which
    // opens the directory itself and refuses to write it).
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    return create_named(output);
}

mode_t permissions_for_new_file() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Gives the unnamed file a hidden name beside the target, so that it can be
// renamed over it.
int link_unnamed(RunOutput& output) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", output.fd);
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
        char name[NAME_MAX + 1];
        make_hidden_name(output, attempt, name);
        const SignalsHeld held;
        int linked = ::linkat(AT_FDCWD, proc_path, output.dir_fd, name, AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) {
            // No /proc: the same through the descriptor itself, where allowed.
            linked = ::linkat(output.fd, "", output.dir_fd, name, AT_EMPTY_PATH);
        }
        if (linked == 0) {
            std::memcpy(output.temporary, name, sizeof name);
            arm_pending(output.dir_fd, output.temporary);
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

void close_directory(RunOutput& output) {
    if (output.dir_fd >= 0) {
        ::close(output.dir_fd);
        output.dir_fd = -1;
    }
}

}  // namespace

void add_run_input(RunInputs& inputs, const char* path) {
    if (path != nullptr && path[0] != '\0' && inputs.count < kMaxRunInputs) {
        inputs.paths[inputs.count++] = path;
    }
}

RunOutput::~RunOutput() {
    discard_run_output(*this);
}

RunStatus open_run_output(RunOutput& output, const char* path, const RunInputs& inputs) {
    discard_run_output(output);
    output.name = path;
    // What the path names, as opening it would find it.
    struct stat existing {};
    const bool exists = ::stat(path, &existing) == 0;
    if (!exists && errno != ENOENT) {
        return cannot_open(path);
    }
    char resolved[PATH_MAX];
    bool direct = exists && !S_ISREG(existing.st_mode);
    if (!direct && resolve_final_name(path, resolved) != 0) {
        return cannot_open(path);
    }
    if (exists && !direct) {
        // A file reached through a link that names no path any more (a
        // removed file open as /dev/stdout, say) can only be written as it is.
        struct stat named {};
        direct = ::lstat(resolved, &named) != 0 || !same_file(named, existing);
    }
    // An input is refused however it would be written.
    if (exists && S_ISREG(existing.st_mode) && is_an_input(existing, inputs)) {
        return refuse(path);
    }
    if (direct) {
        // A device, pipe or FIFO cannot be renamed over: written as it goes.
        output.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (output.fd < 0) {
            return cannot_open(path);
        }
        output.owns_fd = true;
        return RunStatus::Ok;
    }
    // A file the run could not have opened for writing stays refused, though
    // its directory would let it be replaced.
    if (exists && ::faccessat(AT_FDCWD, resolved, W_OK, AT_EACCESS) != 0) {
        return cannot_open(path);
    }
    output.replacing = true;
    output.owns_fd = true;
    output.mode = exists ? existing.st_mode & 07777 : permissions_for_new_file();
    install_handlers();
    if (open_parent(resolved, output) != 0 || create_new_file(output) != 0) {
        const int saved = errno;
        discard_run_output(output);
        output.name = path;
        errno = saved;
        return cannot_open(path);
    }
    // The replacement keeps the owner and the permission bits of the file it
    // replaces, where the run may set them; where it may not (another user's
    // file), the new file stays the run's own, as any new file would.
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(output.fd, existing.st_uid, existing.st_gid) != 0) {
        // Not the run's to give away: the new file keeps the run's owner.
    }
    if (::fchmod(output.fd, output.mode) != 0) {
        // The run's own new file: this does not fail where the file was made.
    }
    return RunStatus::Ok;
}

void adopt_output_descriptor(RunOutput& output, int fd, const char* name) {
    discard_run_output(output);
    output.fd = fd;
    output.name = name;
    output.owns_fd = false;
}

size_t write_run_output(RunOutput& output, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(output.fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

RunStatus commit_run_output(RunOutput& output) {
    if (!output.replacing) {
        const int fd = output.fd;
        const bool owned = output.owns_fd;
        output.fd = -1;
        if (owned && fd >= 0 && ::close(fd) != 0) {
            std::fprintf(stderr, "error: fclose %s\n", output.name);
            return RunStatus::InternalError;
        }
        return RunStatus::Ok;
    }
    // An unnamed file needs a name before its descriptor is closed.
    if (output.unnamed && link_unnamed(output) != 0) {
        std::fprintf(stderr, "error: rename %s\n", output.name);
        discard_run_output(output);
        return RunStatus::InternalError;
    }
    const int fd = output.fd;
    output.fd = -1;
    if (::close(fd) != 0) {
        std::fprintf(stderr, "error: fclose %s\n", output.name);
        discard_run_output(output);
        return RunStatus::InternalError;
    }
    {
        const SignalsHeld held;
        if (::renameat(output.dir_fd, output.temporary, output.dir_fd, output.target) != 0) {
            std::fprintf(stderr, "error: rename %s\n", output.name);
            discard_run_output(output);
            return RunStatus::InternalError;
        }
        disarm_pending();
        output.temporary[0] = '\0';
    }
    output.replacing = false;
    close_directory(output);
    return RunStatus::Ok;
}

void discard_run_output(RunOutput& output) {
    if (output.fd >= 0 && output.owns_fd) {
        ::close(output.fd);
    }
    output.fd = -1;
    if (output.temporary[0] != '\0') {
        const SignalsHeld held;
        ::unlinkat(output.dir_fd, output.temporary, 0);
        disarm_pending();
        output.temporary[0] = '\0';
    }
    close_directory(output);
    output.replacing = false;
    output.unnamed = false;
    output.owns_fd = false;
}
