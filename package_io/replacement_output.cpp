#include "replacement_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cleanup_registry.h"
#include "input_snapshot.h"
#include "run_messages.h"
#include "scoped_resources.h"

namespace {

// Symbolic links followed at most, as the kernel does.
constexpr int kMaxLinks = 40;

// Written bytes after which the disk is asked to start writing them out.
constexpr uint64_t kWriteBehind = 1u << 20;

// The piece in which an in-place copy moves the new bytes.
constexpr size_t kCopyPiece = 65536;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the regular file described by output is one of the inputs
// (named, as the run opens them, from the run's base folder).
bool is_an_input(const struct stat& output, const RunInputs& inputs) {
    const int base = current_input_snapshot().base_dir_fd;
    for (size_t i = 0; i < inputs.count; ++i) {
        struct stat input {};
        if (::fstatat(base, inputs.paths[i], &input, 0) == 0 && same_file(input, output)) {
            return true;
        }
    }
    return false;
}

RunStatus refuse(const char* path) {
    run_error("error: output file %s is also an input file\n", path);
    return RunStatus::ParameterError;
}

RunStatus cannot_open(const char* path) {
    run_error("error: fopen %s\n", path);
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

// Splits the resolved path into its directory (opened as dir_fd: readable
// where allowed, so that it can be synced) and its last name.
int open_parent(RunOutput& output) {
    const char* path = output.resolved;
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
    output.dir_fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (output.dir_fd < 0 && errno == EACCES) {
        output.dir_fd = ::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return output.dir_fd < 0 ? -1 : 0;
}

// An unnamed file for an in-place output whose directory takes no new file:
// in $TMPDIR, else /tmp. A file system there without unnamed files gets a
// named file that is removed at once.
int open_scratch_file() {
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || directory[0] == '\0') {
        directory = "/tmp";
    }
    const int fd = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/.tsb-output-XXXXXX", directory) >=
        static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const DeadlySignalsHeld held;
    const int named = ::mkostemp(path, O_CLOEXEC);
    if (named >= 0) {
        ::unlink(path);
    }
    return named;
}

// Gives the new file what the earlier one has: owner and group (where the
// run may set them), permission bits, then every extended attribute, ACLs
// included. Returns 0, or -1 when something cannot be kept.
int keep_attributes(const RunOutput& output, const struct stat& existing) {
    const int fd = output.file.fd;
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
        const uid_t owner =
            existing.st_uid == ::geteuid() ? static_cast<uid_t>(-1) : existing.st_uid;
        if (::fchown(fd, owner, existing.st_gid) != 0) {
            return -1;
        }
    }
    if (::fchmod(fd, existing.st_mode & 07777) != 0) {
        return -1;
    }
    ssize_t length = ::llistxattr(output.resolved, nullptr, 0);
    if (length < 0) {
        return errno == ENOTSUP ? 0 : -1;
    }
    if (length == 0) {
        return 0;
    }
    HeapBytes names = allocate_bytes(static_cast<size_t>(length));
    if (!names) {
        return -1;
    }
    length = ::llistxattr(output.resolved, reinterpret_cast<char*>(names.get()),
                          static_cast<size_t>(length));
    if (length < 0) {
        return -1;
    }
    const char* list = reinterpret_cast<const char*>(names.get());
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(list + at)) + 1) {
        const char* key = list + at;
        const ssize_t size = ::lgetxattr(output.resolved, key, nullptr, 0);
        if (size < 0) {
            return -1;
        }
        HeapBytes value = allocate_bytes(static_cast<size_t>(size));
        HeapBytes present = allocate_bytes(static_cast<size_t>(size));
        if (!value || !present ||
            ::lgetxattr(output.resolved, key, value.get(), static_cast<size_t>(size)) != size) {
            return -1;
        }
        // A value the new file has already (a security label, say) is not set.
        if (::fgetxattr(fd, key, present.get(), static_cast<size_t>(size)) == size &&
            std::memcmp(present.get(), value.get(), static_cast<size_t>(size)) == 0) {
            continue;
        }
        if (::fsetxattr(fd, key, value.get(), static_cast<size_t>(size), 0) != 0) {
            return -1;
        }
    }
    return 0;
}

// Errors of a rename that mean the name cannot be replaced this way, though
// the file could be written: a mount point, a sticky directory, another file
// system.
bool rename_refused(int error_number) {
    return error_number == EBUSY || error_number == EPERM || error_number == EACCES ||
           error_number == EXDEV || error_number == EROFS;
}

// Copies the new file (from) over the earlier file, from its first byte, and
// cuts it to the new length. The deadly signals are held for the copy, so
// only SIGKILL or a failing disk can stop it half-way.
RunStatus copy_in_place(RunOutput& output, int from) {
    const int to = ::open(output.resolved, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (to < 0) {
        run_error("error: cannot write %s in place: %s\n", output.name, std::strerror(errno));
        return RunStatus::InternalError;
    }
    const ScopedFd target(to);
    const HeapBytes piece = allocate_bytes(kCopyPiece);
    if (!piece) {
        run_error("error: cannot write %s in place: %s\n", output.name, std::strerror(ENOMEM));
        return RunStatus::InternalError;
    }
    const DeadlySignalsHeld held;
    off_t offset = 0;
    int error_number = 0;
    for (;;) {
        const ssize_t got = ::pread(from, piece.get(), kCopyPiece, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            error_number = got < 0 ? errno : 0;
            break;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t n =
                ::pwrite(to, piece.get() + done, static_cast<size_t>(got - done), offset + done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error_number = n < 0 ? errno : ENOSPC;
                break;
            }
            done += n;
        }
        if (error_number != 0) {
            break;
        }
        offset += got;
    }
    if (error_number == 0 && ::ftruncate(to, offset) != 0) {
        error_number = errno;
    }
    if (error_number == 0 && sync_descriptor(to) != 0) {
        error_number = errno;
    }
    if (error_number != 0) {
        run_error("error: %s is damaged: writing it in place failed: %s\n", output.name,
                  std::strerror(error_number));
        return RunStatus::InternalError;
    }
    return RunStatus::Ok;
}

void close_directory(RunOutput& output) {
    if (output.dir_fd >= 0) {
        ::close(output.dir_fd);
        output.dir_fd = -1;
    }
}

RunStatus fail_commit(RunOutput& output, RunStatus status) {
    discard_run_output(output);
    return status;
}

// The commit of an in-place output: the new bytes, synced in full, are
// copied over the earlier file.
RunStatus commit_in_place(RunOutput& output, int from) {
    const RunStatus status = copy_in_place(output, from);
    discard_run_output(output);
    return status;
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

namespace {

// What path names, as opening it for a run would find it.
struct OutputTarget {
    bool exists = false;
    bool direct = false;  // a device, pipe or FIFO, or a file no name leads to
    struct stat existing {};
};

// The checks of open_run_output that need nothing to be opened or created:
// the output's status, its links, the inputs. Fills resolved (unless direct).
RunStatus examine_output(const char* path, const RunInputs& inputs, OutputTarget& target,
                         char (&resolved)[PATH_MAX]) {
    target.exists = ::stat(path, &target.existing) == 0;
    if (!target.exists && errno != ENOENT) {
        return cannot_open(path);
    }
    target.direct = target.exists && !S_ISREG(target.existing.st_mode);
    if (!target.direct && resolve_final_name(path, resolved) != 0) {
        return cannot_open(path);
    }
    if (target.exists && !target.direct) {
        // A file reached through a link that names no path any more (a
        // removed file open as /dev/stdout, say) can only be written as it is.
        struct stat named {};
        target.direct = ::lstat(resolved, &named) != 0 || !same_file(named, target.existing);
    }
    // An input is refused however it would be written, whatever it is.
    if (target.exists && is_an_input(target.existing, inputs)) {
        return refuse(path);
    }
    // A file the run could not have opened for writing stays refused, though
    // its directory would let it be replaced.
    if (target.exists && !target.direct && ::faccessat(AT_FDCWD, resolved, W_OK, AT_EACCESS) != 0) {
        return cannot_open(path);
    }
    return RunStatus::Ok;
}

// The refusals of open_run_output for an output that is not made: what
// examine_output refuses, a direct output that cannot be written, and a new
// name in a directory that takes no file.
RunStatus check_output(const char* path, const RunInputs& inputs) {
    OutputTarget target;
    char resolved[PATH_MAX];
    const RunStatus examined = examine_output(path, inputs, target, resolved);
    if (examined != RunStatus::Ok) {
        return examined;
    }
    if (target.direct) {
        return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? RunStatus::Ok
                                                                  : cannot_open(path);
    }
    RunOutput probe;
    std::memcpy(probe.resolved, resolved, sizeof resolved);
    if (open_parent(probe) != 0) {
        return cannot_open(path);
    }
    if (!target.exists && ::faccessat(probe.dir_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return cannot_open(path);
    }
    return RunStatus::Ok;
}

}  // namespace

RunStatus refuse_special_output_input(const char* path, const char* const* named, size_t count) {
    struct stat output {};
    if (path == nullptr) {
        return RunStatus::Ok;
    }
    if (::stat(path, &output) != 0) {
        // A missing output is made later; one that cannot be looked at could
        // not be opened either.
        return errno == ENOENT ? RunStatus::Ok : cannot_open(path);
    }
    if (S_ISREG(output.st_mode)) {
        return RunStatus::Ok;
    }
    for (size_t i = 0; i < count; ++i) {
        struct stat input {};
        if (named[i] != nullptr && named[i][0] != '\0' && ::stat(named[i], &input) == 0 &&
            same_file(input, output)) {
            return refuse(path);
        }
    }
    return RunStatus::Ok;
}

RunStatus open_run_output(RunOutput& output, const char* path, const RunInputs& inputs) {
    if (output.unnamed) {
        return RunStatus::Ok;  // no file stands at path for this output
    }
    if (output.adopted) {
        // The bytes go where the caller chose; path is only judged.
        output.name = path;
        return check_output(path, inputs);
    }
    discard_run_output(output);
    output.name = path;
    OutputTarget target;
    const RunStatus examined = examine_output(path, inputs, target, output.resolved);
    if (examined != RunStatus::Ok) {
        return examined;
    }
    const bool exists = target.exists;
    const struct stat& existing = target.existing;
    output.exists = exists;
    output.existing_dev = existing.st_dev;
    output.existing_ino = existing.st_ino;
    if (target.direct) {
        // A device, pipe or FIFO cannot be renamed over: written as it goes.
        output.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (output.fd < 0) {
            return cannot_open(path);
        }
        output.owns_fd = true;
        return RunStatus::Ok;
    }
    output.replacing = true;
    output.owns_fd = true;
    if (open_parent(output) != 0) {
        const int saved = errno;
        discard_run_output(output);
        output.name = path;
        errno = saved;
        return cannot_open(path);
    }
    // A replacement starts private (0600) and gets the earlier file's
    // attributes below; a new output gets what a new file gets there.
    if (create_new_file(output.file, output.dir_fd, output.target, exists ? 0600 : 0666) != 0) {
        const int saved = errno;
        if (!exists || (saved != EACCES && saved != EPERM && saved != EROFS)) {
            discard_run_output(output);
            output.name = path;
            return cannot_open(path);
        }
        // The directory takes no new file, but the file can be written.
        output.file.fd = open_scratch_file();
        if (output.file.fd < 0) {
            discard_run_output(output);
            output.name = path;
            return cannot_open(path);
        }
        output.in_place = true;
    }
    output.fd = output.file.fd;
    if (exists && !output.in_place && keep_attributes(output, existing) != 0) {
        output.in_place = true;  // a rename would lose them
    }
    return RunStatus::Ok;
}

void adopt_output_descriptor(RunOutput& output, int fd, const char* name) {
    discard_run_output(output);
    output.fd = fd;
    output.name = name;
    output.owns_fd = false;
    output.adopted = true;
}

void adopt_unnamed_descriptor(RunOutput& output, int fd, const char* name) {
    adopt_output_descriptor(output, fd, name);
    output.unnamed = true;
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
    output.written += done;
    // A new file that will be synced: the disk starts on each written MiB
    // at once, while the run builds the next, so that the final sync has
    // little left to wait for. Only a hint; the sync decides.
    if (output.replacing && output.written - output.flushed >= kWriteBehind) {
        ::sync_file_range(output.fd, static_cast<off_t>(output.flushed),
                          static_cast<off_t>(output.written - output.flushed),
                          SYNC_FILE_RANGE_WRITE);
        output.flushed = output.written;
    }
    return done;
}

bool run_output_is_open_as(const RunOutput& output, int fd) {
    struct stat other {};
    if (output.fd < 0 || ::fstat(fd, &other) != 0) {
        return false;
    }
    struct stat own {};
    if (::fstat(output.fd, &own) == 0 && same_file(own, other)) {
        return true;
    }
    return output.replacing && output.exists && other.st_dev == output.existing_dev &&
           other.st_ino == output.existing_ino;
}

RunStatus commit_run_output(RunOutput& output) {
    if (!output.replacing) {
        const int fd = output.fd;
        const bool owned = output.owns_fd;
        output.fd = -1;
        if (owned && fd >= 0 && ::close(fd) != 0) {
            run_error("error: fclose %s\n", output.name);
            return RunStatus::InternalError;
        }
        return RunStatus::Ok;
    }
    // The bytes are on the disk before any name leads to them.
    if (sync_descriptor(output.fd) != 0) {
        run_error("error: fsync %s: %s\n", output.name, std::strerror(errno));
        return fail_commit(output, RunStatus::InternalError);
    }
    if (output.in_place) {
        return commit_in_place(output, output.fd);
    }
    // A hidden name beside the output, then the rename over it.
    if (name_hidden(output.file, output.target) != 0) {
        run_error("error: rename %s\n", output.name);
        return fail_commit(output, RunStatus::InternalError);
    }
    if (rename_over(output.file, output.target) != 0) {
        const int saved = errno;
        if (output.exists && rename_refused(saved)) {
            // The name cannot be replaced, but the file can be written.
            return commit_in_place(output, output.fd);
        }
        run_error("error: rename %s\n", output.name);
        return fail_commit(output, RunStatus::InternalError);
    }
    // The new name is on the disk too. A directory the run could only open
    // as a path (not readable) cannot be synced this way.
    const bool synced = sync_descriptor(output.dir_fd) == 0 || errno == EBADF;
    const int saved = errno;
    discard_run_output(output);  // nothing left to remove: closes what is open
    if (!synced) {
        run_error("error: fsync %s: %s\n", output.name, std::strerror(saved));
        return RunStatus::InternalError;
    }
    return RunStatus::Ok;
}

void discard_run_output(RunOutput& output) {
    if (output.fd >= 0 && output.owns_fd && output.fd != output.file.fd) {
        ::close(output.fd);
    }
    output.fd = -1;
    discard_new_file(output.file);
    close_directory(output);
    output.replacing = false;
    output.in_place = false;
    output.exists = false;
    output.owns_fd = false;
    output.adopted = false;
    output.unnamed = false;
    output.written = 0;
    output.flushed = 0;
}
