#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "replacement_output.h"
#include "run_messages.h"
#include "test_files.h"

// A memory file adopted as a run's output, as tsbinfo --verify makes one, so
// that a test writes through the same output engine as the programs.
struct MemoryOutput {
    int fd = ::memfd_create("test-output", MFD_CLOEXEC);
    RunOutput output;

    explicit MemoryOutput(const char* name = "(memory)") {
        adopt_output_descriptor(output, fd, name);
    }
    ~MemoryOutput() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;

    // What has been written so far.
    Bytes bytes() const {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        Bytes result(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0 && ::pread(fd, result.data(), result.size(), 0) != size) {
            result.clear();
        }
        return result;
    }
};

// The messages of a run's steps, collected through the run's message sink
// for as long as the object lives, by the stream the programs print them on.
struct CollectedMessages {
    std::string out;
    std::string err;
    RunMessageScope scope{
        {[](void* context, MessageStream stream, const char* text, size_t length) {
             CollectedMessages& m = *static_cast<CollectedMessages*>(context);
             (stream == MessageStream::Output ? m.out : m.err).append(text, length);
         },
         this}};
};
