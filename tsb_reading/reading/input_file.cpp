#include "input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input_snapshot.h"
#include "text_escape.h"

namespace {

// Waits up to wait_ms (-1: without end) for fd, set non-blocking, to have
// bytes or its end. Returns 0, or the errno of the failure (ETIMEDOUT when
// nothing came).
int wait_readable(int fd, int wait_ms) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&entry, 1, wait_ms);
        if (ready > 0) {
            return 0;
        }
        if (ready == 0) {
            return ETIMEDOUT;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// Reads fd to its end into bytes, taking at most limits.bytes bytes; more is
// an Input fault. The messages begin with unreadable ("-: cannot read
// standard input: ") or with too_large ("-: standard input ").
InspectOutcome read_to_end(int fd, const StreamLimits& limits, std::vector<uint8_t>& bytes,
                           const std::string& unreadable, const std::string& too_large) {
    constexpr size_t kPiece = 65536;
    const uint64_t limit = limits.bytes;
    bytes.clear();
    for (;;) {
        // One byte more than the limit tells a full input from a larger one.
        const size_t size = bytes.size();
        const uint64_t left = limit - size;
        const size_t want = left < kPiece ? static_cast<size_t>(left) + 1 : kPiece;
        bytes.resize(size + want);
        const ssize_t n = read(fd, bytes.data() + size, want);
        if (n < 0 && errno == EINTR) {
            bytes.resize(size);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor the caller set non-blocking: wait for it, not forever.
            bytes.resize(size);
            const int waited = wait_readable(fd, limits.wait_ms);
            if (waited == ETIMEDOUT) {
                bytes.clear();
                return input_fault(
                    unreadable + "no bytes came within " + std::to_string(limits.wait_ms) + " ms",
                    ETIMEDOUT);
            }
            if (waited != 0) {
                bytes.clear();
                return machine_fault(unreadable + std::strerror(waited), waited);
            }
            continue;
        }
        if (n < 0) {
            const int error = errno;
            bytes.clear();
            return machine_fault(unreadable + std::strerror(error), error);
        }
        bytes.resize(size + static_cast<size_t>(n));
        if (n == 0) {
            return outcome_ok();
        }
        if (bytes.size() > limit) {
            bytes.clear();
            return input_fault(too_large + too_large_text(limit), EFBIG);
        }
    }
}

}  // namespace

std::string too_large_text(uint64_t limit) {
    std::string text = "holds more than " + std::to_string(limit) + " bytes";
    if (limit % (uint64_t{1} << 20) == 0) {
        text += " (" + std::to_string(limit >> 20) + " MiB)";
    }
    return text + ", more than any .tsb file holds; it is not read";
}

InspectOutcome open_input_file(const std::string& path, InputFile& input) {
    if (path == "-") {
        // The file being read, for --extract never to replace it.
        if (fstat(STDIN_FILENO, &input.status) != 0) {
            input.status = {};
        }
        if (S_ISDIR(input.status.st_mode)) {
            return input_fault("-: is a directory");
        }
        InspectOutcome read =
            read_to_end(STDIN_FILENO, StreamLimits{kStandardInputLimit, -1}, input.bytes,
                        "-: cannot read standard input: ", "-: standard input ");
        if (!read.ok()) {
            return read;
        }
        input.source = byte_source_from_memory(input.bytes.data(), input.bytes.size());
        return outcome_ok();
    }
    const std::string shown = escape_text(path);
    // Without O_NONBLOCK a FIFO would block here before it could be turned
    // away as not a regular file; for a regular file it changes nothing.
    input.file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (input.file.fd < 0) {
        const int error = errno;
        return input_fault(shown + ": cannot open: " + std::strerror(error), error);
    }
    if (fstat(input.file.fd, &input.status) != 0) {
        const int error = errno;
        return input_fault(shown + ": cannot examine: " + std::strerror(error), error);
    }
    if (S_ISDIR(input.status.st_mode)) {
        return input_fault(shown + ": is a directory", EISDIR);
    }
    if (!S_ISREG(input.status.st_mode)) {
        return input_fault(shown + ": not a regular file");
    }
    input.source.fd = input.file.fd;
    input.source.size = static_cast<uint64_t>(input.status.st_size);
    return outcome_ok();
}

InspectOutcome open_input_descriptor(int fd, InputFile& input, const StreamLimits& limits) {
    const std::string shown = "descriptor " + std::to_string(fd);
    if (fstat(fd, &input.status) != 0) {
        const int error = errno;
        return input_fault(shown + ": cannot examine: " + std::strerror(error), error);
    }
    if (S_ISDIR(input.status.st_mode)) {
        return input_fault(shown + ": is a directory", EISDIR);
    }
    if (S_ISREG(input.status.st_mode)) {
        // Read by offset through a descriptor of its own, so that the
        // caller's offset and its descriptor's life stay the caller's.
        input.file.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (input.file.fd < 0) {
            const int error = errno;
            return machine_fault(shown + ": cannot duplicate: " + std::strerror(error), error);
        }
        input.source.fd = input.file.fd;
        input.source.size = static_cast<uint64_t>(input.status.st_size);
        return outcome_ok();
    }
    InspectOutcome read =
        read_to_end(fd, limits, input.bytes, shown + ": cannot read: ", shown + ": ");
    if (!read.ok()) {
        return read;
    }
    if (input.bytes.empty()) {
        return input_fault(shown +
                           ": gave no bytes (a pipe without a writer, or one that "
                           "wrote nothing)");
    }
    input.source = byte_source_from_memory(input.bytes.data(), input.bytes.size());
    return outcome_ok();
}

InspectOutcome check_input_unchanged(const std::string& path, const InputFile& input) {
    if (input.file.fd < 0 || !S_ISREG(input.status.st_mode)) {
        return outcome_ok();
    }
    struct stat now {};
    if (fstat(input.file.fd, &now) != 0) {
        const int error = errno;
        return machine_fault(escape_text(path) + ": cannot examine: " + std::strerror(error),
                             error);
    }
    if (file_changed_since(input.status, now)) {
        return input_fault(escape_text(path) + ": changed while it was read");
    }
    return outcome_ok();
}
