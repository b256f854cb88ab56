#include "input_snapshot.h"
#include "run_messages.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The snapshot in force on this thread, and the one that serves when none is.
thread_local InputSnapshot* g_current = nullptr;
thread_local std::unique_ptr<InputSnapshot> g_thread_snapshot;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads of a pipe or a device go through a buffer of this size.
constexpr size_t kCopyBlockSize = 65536;

// Whether a file is read as it comes rather than by offset: its size is not
// known before its end (a pipe, a FIFO, a terminal, a device, a socket).
bool read_as_stream(const struct stat& status) {
    return S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode);
}

// Writes all of data to fd at offset. Returns 0, or -1 with errno set.
int write_all(int fd, const char* data, size_t length, off_t offset) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(fd, data + done, length - done, offset + static_cast<off_t>(done));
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
    return 0;
}

// Reads the stream fd to its end, or to limit + 1 bytes, into a new file in
// memory. Returns that file's descriptor, or -1 with errno set. The copy is
// written by offset, so its own offset stays at its start for a reader that
// reads it as a stream (the parameter file).
int copy_stream(int fd, uint64_t limit) {
    const int copy = ::memfd_create("run-input", MFD_CLOEXEC);
    if (copy < 0) {
        return -1;
    }
    char block[kCopyBlockSize];
    uint64_t total = 0;
    while (total <= limit) {
        const uint64_t wanted = limit + 1 - total;
        const ssize_t got = ::read(fd, block, wanted < sizeof block ? wanted : sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            break;
        }
        if (got < 0 ||
            write_all(copy, block, static_cast<size_t>(got), static_cast<off_t>(total)) != 0) {
            const int saved = errno;
            ::close(copy);
            errno = saved;
            return -1;
        }
        total += static_cast<uint64_t>(got);
    }
    return copy;
}

}  // namespace

InputSnapshot::~InputSnapshot() {
    for (unsigned i = 0; i < count; ++i) {
        if (inputs[i].fd >= 0) {
            ::close(inputs[i].fd);
        }
    }
}

InputSnapshotScope::InputSnapshotScope() : previous(g_current) {
    g_current = &own;
}

InputSnapshotScope::InputSnapshotScope(InputSnapshot& snapshot) : previous(g_current) {
    g_current = &snapshot;
}

InputSnapshotScope::~InputSnapshotScope() {
    g_current = previous;
}

InputSnapshot& current_input_snapshot() {
    if (g_current != nullptr) {
        return *g_current;
    }
    // Made at its first use: a run with a context of its own never needs it.
    if (!g_thread_snapshot) {
        g_thread_snapshot = std::make_unique<InputSnapshot>();
    }
    return *g_thread_snapshot;
}

RunInputAdmission set_run_input_admission(RunInputAdmission admission) {
    InputSnapshot& snapshot = current_input_snapshot();
    const RunInputAdmission previous = snapshot.admission;
    snapshot.admission = admission;
    return previous;
}

int add_input_bytes(InputSnapshot& snapshot, const char* name, const void* data, size_t size) {
    for (unsigned i = 0; i < snapshot.count; ++i) {
        if (std::strcmp(snapshot.inputs[i].path, name) == 0) {
            errno = EEXIST;
            return -1;
        }
    }
    const size_t length = std::strlen(name);
    if (snapshot.count >= kMaxSnapshotInputs || length >= PATH_MAX) {
        errno = length >= PATH_MAX ? ENAMETOOLONG : EMFILE;
        return -1;
    }
    const int fd = ::memfd_create("run-input", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    SnapshotInput& input = snapshot.inputs[snapshot.count];
    input.fd = fd;
    input.copy = true;
    if (write_all(fd, static_cast<const char*>(data), size, 0) != 0 ||
        ::fstat(fd, &input.status) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    std::memcpy(input.path, name, length + 1);
    ++snapshot.count;
    return 0;
}

int open_run_input(const char* path, uint64_t limit, struct stat& status, bool& fstat_failed) {
    InputSnapshot& snapshot = current_input_snapshot();
    fstat_failed = false;
    for (unsigned i = 0; i < snapshot.count; ++i) {
        const SnapshotInput& known = snapshot.inputs[i];
        if (std::strcmp(known.path, path) == 0) {
            status = known.status;
            return known.fd;
        }
    }
    const size_t length = std::strlen(path);
    if (snapshot.count >= kMaxSnapshotInputs || length >= PATH_MAX) {
        errno = length >= PATH_MAX ? ENAMETOOLONG : EMFILE;
        return -1;
    }
    const RunInputAdmission& admission = snapshot.admission;
    SnapshotInput& input = snapshot.inputs[snapshot.count];
    input.copy = false;
    input.status = {};
    const int nonblocking = admission.regular_only ? O_NONBLOCK : 0;
    input.fd = ::openat(snapshot.base_dir_fd, path, O_RDONLY | O_CLOEXEC | nonblocking);
    if (input.fd < 0) {
        return -1;
    }
    int error = 0;
    if (::fstat(input.fd, &input.status) != 0) {
        error = errno;
        fstat_failed = true;
    } else if (admission.regular_only &&
               (!S_ISREG(input.status.st_mode) ||
                static_cast<unsigned long long>(input.status.st_size) > admission.max_size)) {
        error = S_ISREG(input.status.st_mode) ? EFBIG : EINVAL;
    } else if (read_as_stream(input.status)) {
        // Read whole now: its size is what it holds, and every reader, the
        // same path named again included, reads this one copy by offset.
        const int copy = copy_stream(input.fd, limit);
        error = copy < 0 ? errno : 0;
        ::close(input.fd);
        input.fd = copy;
        if (copy >= 0 && ::fstat(copy, &input.status) != 0) {
            error = errno;
        }
        input.copy = true;
    }
    if (error != 0) {
        if (input.fd >= 0) {
            ::close(input.fd);
        }
        errno = error;
        return -1;  // a failure is not kept
    }
    std::memcpy(input.path, path, length + 1);
    status = input.status;
    ++snapshot.count;  // kept for the run; a failure is not
    return input.fd;
}

bool run_input_is_copy(int fd) {
    const InputSnapshot& snapshot = current_input_snapshot();
    for (unsigned i = 0; i < snapshot.count; ++i) {
        if (snapshot.inputs[i].fd == fd) {
            return snapshot.inputs[i].copy;
        }
    }
    return false;
}

bool file_changed_since(const struct stat& opened, const struct stat& now) {
    return now.st_size != opened.st_size || now.st_ino != opened.st_ino ||
           now.st_dev != opened.st_dev || !same_time(now.st_mtim, opened.st_mtim);
}

RunStatus check_run_inputs() {
    const InputSnapshot& snapshot = current_input_snapshot();
    for (unsigned i = 0; i < snapshot.count; ++i) {
        const SnapshotInput& input = snapshot.inputs[i];
        if (input.fd < 0 || !S_ISREG(input.status.st_mode)) {
            continue;
        }
        struct stat now {};
        if (::fstat(input.fd, &now) != 0) {
            run_error("error: fstat\n");
            return RunStatus::DataError;
        }
        // What the path names now may be another file (a rename replaced it):
        // the run has read the one it opened, whole, so only that one counts.
        if (file_changed_since(input.status, now)) {
            run_error("error: input file %s changed during the run\n", input.path);
            return RunStatus::DataError;
        }
    }
    return RunStatus::Ok;
}
