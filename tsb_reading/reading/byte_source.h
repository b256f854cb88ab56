#pragma once

#include <cstddef>
#include <cstdint>

#include "inspect_outcome.h"

// Where the bytes of a .tsb or .lvq file come from: an open file descriptor
// (read with positioned reads, so nothing is held whole) or a block of memory
// (standard input, read whole, or the bytes of a caller such as a fuzz
// harness).
struct ByteSource {
    int fd = -1;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    // Set by source_read when a range inside the file cannot be read (the
    // errno of the read, or EIO when the file has become shorter): a failure
    // of the machine, not a fault of the file's content.
    mutable int read_errno = 0;
    // Set with it when the read found the end of the file inside the range:
    // the file has become shorter since its size was taken; the system
    // reported no error.
    mutable bool ended_early = false;
};

// The fault of a step on source: when a read of it failed, the machine fault
// "cannot read the file: " and why; otherwise the fault given (the step
// failed for another reason, such as no memory).
InspectOutcome source_fault(const ByteSource& source, InspectOutcome otherwise);

ByteSource byte_source_from_memory(const uint8_t* data, uint64_t size);

// Fills dst with length bytes from offset. Returns 0, or -1 when the range lies
// outside the source or the read fails.
int source_read(const ByteSource& source, uint64_t offset, uint8_t* dst, size_t length);
