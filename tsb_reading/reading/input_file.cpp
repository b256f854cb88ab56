#include "input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input_snapshot.h"
#include "text_escape.h"

namespace {

// Reads fd to its end into bytes, taking at most limit bytes; more is an
// Input fault. The messages begin with unreadable ("-: cannot read standard
// input: ") or with too_large ("-: standard input holds more than ").
InspectOutcome read_to_end(int fd, uint64_t limit, std::vector<uint8_t>& bytes,
                           const std::string& unreadable, const std::string& too_large) {
    constexpr size_t kPiece = 65536;
    bytes.clear();
    for (;;) {
        // One byte more than the limit tells a full input from a larger one.
        const size_t size = bytes.size();
        const uint64_t room = limit + 1 - size;
        const size_t want = static_cast<size_t>(room < kPiece ? room : kPiece);
        bytes.resize(size + want);
        const ssize_t n = read(fd, bytes.data() + size, want);
        if (n < 0 && errno == EINTR) {
            bytes.resize(size);
            continue;
        }
        if (n < 0) {
            const int error = errno;
            bytes.clear();
            return machine_fault(unreadable + std::strerror(error));
        }
        bytes.resize(size + static_cast<size_t>(n));
        if (n == 0) {
            return outcome_ok();
        }
        if (bytes.size() > limit) {
            bytes.clear();
            return input_fault(too_large + std::to_string(limit) +
                               " bytes (64 MiB), more than any .tsb file holds; it is not read");
        }
    }
}

}  // namespace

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
            read_to_end(STDIN_FILENO, kStandardInputLimit, input.bytes,
                        "-: cannot read standard input: ", "-: standard input holds more than ");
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
        return input_fault(shown + ": cannot open: " + std::strerror(errno));
    }
    if (fstat(input.file.fd, &input.status) != 0) {
        return input_fault(shown + ": cannot examine: " + std::strerror(errno));
    }
    if (S_ISDIR(input.status.st_mode)) {
        return input_fault(shown + ": is a directory");
    }
    if (!S_ISREG(input.status.st_mode)) {
        return input_fault(shown + ": not a regular file");
    }
    input.source.fd = input.file.fd;
    input.source.size = static_cast<uint64_t>(input.status.st_size);
    return outcome_ok();
}

InspectOutcome open_input_descriptor(int fd, InputFile& input) {
    const std::string shown = "descriptor " + std::to_string(fd);
    if (fstat(fd, &input.status) != 0) {
        return input_fault(shown + ": cannot examine: " + std::strerror(errno));
    }
    if (S_ISDIR(input.status.st_mode)) {
        return input_fault(shown + ": is a directory");
    }
    if (S_ISREG(input.status.st_mode)) {
        // Read by offset through a descriptor of its own, so that the
        // caller's offset and its descriptor's life stay the caller's.
        input.file.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (input.file.fd < 0) {
            return machine_fault(shown + ": cannot duplicate: " + std::strerror(errno));
        }
        input.source.fd = input.file.fd;
        input.source.size = static_cast<uint64_t>(input.status.st_size);
        return outcome_ok();
    }
    InspectOutcome read = read_to_end(fd, kStandardInputLimit, input.bytes,
                                      shown + ": cannot read: ", shown + ": holds more than ");
    if (!read.ok()) {
        return read;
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
        return machine_fault(escape_text(path) + ": cannot examine: " + std::strerror(errno));
    }
    if (file_changed_since(input.status, now)) {
        return input_fault(escape_text(path) + ": changed while it was read");
    }
    return outcome_ok();
}
