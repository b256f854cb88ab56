/*
 * Serves byte ranges from either a memory block or a descriptor through one call, source_read,
 * which leaves the cause of a failed descriptor read in the source for source_fault to turn into a
 * message.
 */
#include "byte_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

InspectOutcome source_fault(const ByteSource& source, InspectOutcome otherwise) {
    // Tested first because a shortened file also carries EIO, whose text would hide the real
    // cause.
    if (source.ended_early) {
        return machine_fault("cannot read the file: it has become shorter", source.read_errno);
    }
    if (source.read_errno != 0) {
        return machine_fault(
            std::string("cannot read the file: ") + std::strerror(source.read_errno),
            source.read_errno);
    }
    return otherwise;
}

ByteSource byte_source_from_memory(const uint8_t* data, uint64_t size) {
    ByteSource source;
    source.data = data;
    source.size = size;
    return source;
}

int source_read(const ByteSource& source, uint64_t offset, uint8_t* dst, size_t length) {
    // Comparing offset first keeps size - offset from wrapping: with size 100, offset 90 and
    // length 20, 20 > 10 fails.
    if (offset > source.size || length > source.size - offset) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (source.data != nullptr) {
        std::memcpy(dst, source.data + offset, length);
        return 0;
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            pread(source.fd, dst + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            source.read_errno = n < 0 ? errno : EIO;
            source.ended_early = n == 0;
            return -1;
        }
        // pread may return fewer bytes than asked, so the loop resumes after them.
        done += static_cast<size_t>(n);
    }
    return 0;
}
