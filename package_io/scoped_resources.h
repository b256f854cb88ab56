#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Owners that close files and free heap blocks on every path out of a scope.

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// A heap block from malloc or calloc; empty when the allocation failed.
using HeapBytes = std::unique_ptr<uint8_t[], FreeDeleter>;

inline HeapBytes allocate_zeroed(size_t length) {
    return HeapBytes(static_cast<uint8_t*>(std::calloc(length == 0 ? 1 : length, 1)));
}

inline HeapBytes allocate_bytes(size_t length) {
    return HeapBytes(static_cast<uint8_t*>(std::malloc(length == 0 ? 1 : length)));
}

// Closes a POSIX file descriptor when it goes out of scope.
struct ScopedFd {
    int fd = -1;
    explicit ScopedFd(int descriptor) : fd(descriptor) {}
    ~ScopedFd() { reset(); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    void reset() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// A buffered stream that is closed when it goes out of scope.
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;
