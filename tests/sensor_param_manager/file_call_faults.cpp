/*
 * Puts stat, open, openat and write in front of the C library's own functions. Each one finds the
 * real function on its first call, compares its argument with the switches in the shared
 * g_file_call_faults, and then fails, alters the result or passes the call on. A test sets the
 * switches before the code it tests makes the call.
 */
#include "file_call_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

// These definitions take the place of the C library's functions in this test
// program, so that the trailer's read of the network information file can be
// made to fail, or the file changed, on purpose.

FileCallFaults g_file_call_faults;

namespace {

template <typename Fn>
Fn next_definition(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int stat(const char* path, struct stat* status) noexcept {
    using StatFn = int (*)(const char*, struct stat*);
    static StatFn real_stat = next_definition<StatFn>("stat");
    if (!g_file_call_faults.fail_stat.empty() && g_file_call_faults.fail_stat == path) {
        errno = ENOENT;
        return -1;
    }
    int result = real_stat(path, status);
    // Only a successful stat is altered: a file of 20 bytes is reported as 120, more than a read
    // can deliver.
    if (result == 0 && !g_file_call_faults.grow_stat.empty() &&
        g_file_call_faults.grow_stat == path) {
        status->st_size += 100;
    }
    return result;
}

extern "C" int open(const char* path, int flags, ...) {
    using OpenFn = int (*)(const char*, int, ...);
    static OpenFn real_open = next_definition<OpenFn>("open");
    if (!g_file_call_faults.fail_open.empty() && g_file_call_faults.fail_open == path) {
        errno = EACCES;
        return -1;
    }
    mode_t mode = 0;
    // The third argument exists only with these flags, and va_arg must not read one that was not
    // passed. O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; a plain
    // directory open would pass a nonzero test.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return real_open(path, flags, mode);
}

// Inputs are opened against the run's base folder.
extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
    using OpenAtFn = int (*)(int, const char*, int, ...);
    static OpenAtFn real_openat = next_definition<OpenAtFn>("openat");
    // The path is compared as passed, not resolved against dir_fd.
    if (!g_file_call_faults.fail_open.empty() && g_file_call_faults.fail_open == path) {
        errno = EACCES;
        return -1;
    }
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return real_openat(dir_fd, path, flags, mode);
}

extern "C" ssize_t write(int fd, const void* data, size_t length) {
    using WriteFn = ssize_t (*)(int, const void*, size_t);
    static WriteFn real_write = next_definition<WriteFn>("write");
    FileCallFaults& faults = g_file_call_faults;
    if (faults.rewrite_on_write_fd >= 0 && faults.rewrite_on_write_fd == fd) {
        faults.rewrite_on_write_fd = -1;  // once
        // Without O_CREAT the file must already exist.
        const int other = open(faults.rewrite_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (other >= 0) {
            real_write(other, faults.rewrite_text.data(), faults.rewrite_text.size());
            close(other);
        }
    }
    return real_write(fd, data, length);
}
