#include "stream_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void close_if_open(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int dup2_retrying(int from, int to) {
    int result;
    do {
        result = ::dup2(from, to);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Flushes both streams (what the captured code left in stdout's buffer
// belongs to it) and points descriptors 1 and 2 back at the saved ones.
// Returns 0, or -1 with errno when a descriptor could not be put back.
int restore(StreamCapture& capture) {
    std::fflush(stdout);
    std::fflush(stderr);
    // A write that failed into a memory file is no fault of the stream from
    // now on.
    if (!capture.out_failed_before) {
        std::clearerr(stdout);
    }
    if (!capture.err_failed_before) {
        std::clearerr(stderr);
    }
    int failed = 0;
    if (capture.saved_out >= 0 && dup2_retrying(capture.saved_out, STDOUT_FILENO) < 0) {
        failed = errno;
    }
    if (capture.saved_err >= 0 && dup2_retrying(capture.saved_err, STDERR_FILENO) < 0 &&
        failed == 0) {
        failed = errno;
    }
    close_if_open(capture.saved_out);
    close_if_open(capture.saved_err);
    capture.active = false;
    errno = failed;
    return failed == 0 ? 0 : -1;
}

// Reads the memory file fd from its start into text.
int read_memory_file(int fd, std::string& text) {
    text.clear();
    char piece[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, piece, sizeof piece, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        text.append(piece, static_cast<size_t>(n));
        offset += n;
    }
}

std::string failure(const char* what) {
    return std::string("cannot capture the command's messages: ") + what + ": " +
           std::strerror(errno);
}

}  // namespace

StreamCapture::~StreamCapture() {
    if (active) {
        restore(*this);
    }
    close_if_open(memory_out);
    close_if_open(memory_err);
}

InspectOutcome start_capture(StreamCapture& capture) {
    std::fflush(stdout);
    std::fflush(stderr);
    capture.out_failed_before = std::ferror(stdout) != 0;
    capture.err_failed_before = std::ferror(stderr) != 0;
    // Copies of 1 and 2 first: while both are open, no new descriptor can
    // take their numbers.
    capture.saved_out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    capture.saved_err = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (capture.saved_out < 0 || capture.saved_err < 0) {
        const InspectOutcome fault = machine_fault(failure("dup"));
        close_if_open(capture.saved_out);
        close_if_open(capture.saved_err);
        return fault;
    }
    capture.memory_out = ::memfd_create("tsbinfo-command-stdout", MFD_CLOEXEC);
    capture.memory_err =
        capture.memory_out < 0 ? -1 : ::memfd_create("tsbinfo-command-stderr", MFD_CLOEXEC);
    if (capture.memory_err < 0) {
        const InspectOutcome fault = machine_fault(failure("memfd_create"));
        close_if_open(capture.saved_out);
        close_if_open(capture.saved_err);
        return fault;
    }
    capture.active = true;
    if (dup2_retrying(capture.memory_out, STDOUT_FILENO) < 0 ||
        dup2_retrying(capture.memory_err, STDERR_FILENO) < 0) {
        const InspectOutcome fault = machine_fault(failure("dup2"));
        restore(capture);
        return fault;
    }
    return outcome_ok();
}

InspectOutcome finish_capture(StreamCapture& capture, std::string& out, std::string& err) {
    if (capture.active && restore(capture) != 0) {
        return machine_fault(failure("restoring standard output"));
    }
    if (read_memory_file(capture.memory_out, out) != 0 ||
        read_memory_file(capture.memory_err, err) != 0) {
        return machine_fault(failure("read"));
    }
    return outcome_ok();
}
