#include "file_call_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

// These definitions take the place of the C library's functions in this test
// program, so that the trailer's copy of the network information file and the
// close of its output can be made to fail on purpose.

FileCallFaults g_file_call_faults;

namespace {

template <typename Fn>
Fn next_definition(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool same_file(int fd, const std::string& path) {
    struct stat by_fd {};
    struct stat by_path {};
    using StatFn = int (*)(const char*, struct stat*);
    static StatFn real_stat = next_definition<StatFn>("stat");
    return fstat(fd, &by_fd) == 0 && real_stat(path.c_str(), &by_path) == 0 &&
           by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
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
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return real_open(path, flags, mode);
}

extern "C" int fclose(FILE* stream) {
    using FcloseFn = int (*)(FILE*);
    static FcloseFn real_fclose = next_definition<FcloseFn>("fclose");
    bool fail = !g_file_call_faults.fail_fclose.empty() &&
                same_file(fileno(stream), g_file_call_faults.fail_fclose);
    int result = real_fclose(stream);
    if (fail) {
        errno = EIO;
        return EOF;
    }
    return result;
}

extern "C" FILE* fopen(const char* path, const char* mode) {
    using FopenFn = FILE* (*)(const char*, const char*);
    static FopenFn real_fopen = next_definition<FopenFn>("fopen");
    const FileCallFaults& faults = g_file_call_faults;
    if (!faults.rewrite_on_append.empty() && faults.rewrite_on_append == path &&
        std::string(mode) == "ab") {
        FILE* other = real_fopen(faults.rewrite_path.c_str(), "wb");
        if (other != nullptr) {
            fwrite(faults.rewrite_text.data(), 1, faults.rewrite_text.size(), other);
            fclose(other);
        }
    }
    return real_fopen(path, mode);
}
