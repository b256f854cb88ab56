#include "input_snapshot.h"
#include "run_messages.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct OpenInput {
    char path[PATH_MAX];
    int fd;
    int error;  // errno of a failed open or fstat
    bool fstat_failed;
    bool copy;  // fd is the in-memory copy of a pipe or a device
    struct stat status;
};

// One table for the process, used as a stack: each scope owns the entries
// from its first to the end, so nothing is allocated while a run reads.
OpenInput g_inputs[kMaxSnapshotInputs];
unsigned g_count = 0;
unsigned g_first = 0;  // the first entry of the snapshot in force
RunInputObserverSlot g_observer;
RunInputAdmission g_admission;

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

int answer(const OpenInput& input, struct stat& status, bool& fstat_failed) {
    status = input.status;
    fstat_failed = input.fstat_failed;
    errno = input.error;
    return input.fd;
}

}  // namespace

InputSnapshotScope::InputSnapshotScope() : first(g_first) {
    g_first = g_count;
}

InputSnapshotScope::~InputSnapshotScope() {
    for (unsigned i = g_first; i < g_count; ++i) {
        if (g_inputs[i].fd >= 0 && g_observer.observer != nullptr) {
            g_observer.observer(g_observer.context, g_inputs[i].path, g_inputs[i].fd);
        }
        if (g_inputs[i].fd >= 0) {
            ::close(g_inputs[i].fd);
        }
    }
    g_count = g_first;
    g_first = first;
}

RunInputAdmission set_run_input_admission(RunInputAdmission admission) {
    const RunInputAdmission previous = g_admission;
    g_admission = admission;
    return previous;
}

RunInputObserverSlot set_run_input_observer(RunInputObserverSlot slot) {
    const RunInputObserverSlot previous = g_observer;
    g_observer = slot;
    return previous;
}

int open_run_input(const char* path, uint64_t limit, struct stat& status, bool& fstat_failed) {
    for (unsigned i = g_first; i < g_count; ++i) {
        if (std::strcmp(g_inputs[i].path, path) == 0) {
            return answer(g_inputs[i], status, fstat_failed);
        }
    }
    const size_t length = std::strlen(path);
    if (g_count == kMaxSnapshotInputs || length >= PATH_MAX) {
        fstat_failed = false;
        errno = length >= PATH_MAX ? ENAMETOOLONG : EMFILE;
        return -1;
    }
    OpenInput& input = g_inputs[g_count];
    std::memcpy(input.path, path, length + 1);
    input.error = 0;
    input.fstat_failed = false;
    input.copy = false;
    input.status = {};
    const int nonblocking = g_admission.regular_only ? O_NONBLOCK : 0;
    input.fd = ::open(path, O_RDONLY | O_CLOEXEC | nonblocking);
    if (input.fd < 0) {
        input.error = errno;
    } else if (::fstat(input.fd, &input.status) != 0) {
        input.error = errno;
        input.fstat_failed = true;
        ::close(input.fd);
        input.fd = -1;
    } else if (g_admission.regular_only &&
               (!S_ISREG(input.status.st_mode) ||
                static_cast<unsigned long long>(input.status.st_size) > g_admission.max_size)) {
        input.error = S_ISREG(input.status.st_mode) ? EFBIG : EINVAL;
        ::close(input.fd);
        input.fd = -1;
    } else if (read_as_stream(input.status)) {
        // Read whole now: its size is what it holds, and every reader, the
        // same path named again included, reads this one copy by offset.
        const int copy = copy_stream(input.fd, limit);
        input.error = errno;
        ::close(input.fd);
        input.fd = copy;
        if (copy >= 0 && ::fstat(copy, &input.status) != 0) {
            input.error = errno;
            ::close(copy);
            input.fd = -1;
        }
        input.copy = input.fd >= 0;
    }
    if (input.fd >= 0) {
        ++g_count;  // kept for the run; a failure is not
    }
    return answer(input, status, fstat_failed);
}

bool run_input_is_copy(int fd) {
    for (unsigned i = g_first; i < g_count; ++i) {
        if (g_inputs[i].fd == fd) {
            return g_inputs[i].copy;
        }
    }
    return false;
}

bool file_changed_since(const struct stat& opened, const struct stat& now) {
    return now.st_size != opened.st_size || now.st_ino != opened.st_ino ||
           now.st_dev != opened.st_dev || !same_time(now.st_mtim, opened.st_mtim);
}

RunStatus check_run_inputs() {
    for (unsigned i = g_first; i < g_count; ++i) {
        const OpenInput& input = g_inputs[i];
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
