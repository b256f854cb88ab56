#include "input_errno.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int stat_errno(const struct stat& status) {
    return S_ISDIR(status.st_mode) ? EISDIR : 0;
}

}  // namespace

int path_errno(const std::string& path) {
    // Not opened: a FIFO without a writer must not block the caller here.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return errno;
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return errno;
    }
    return stat_errno(status);
}

int descriptor_errno(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return errno;
    }
    return stat_errno(status);
}
