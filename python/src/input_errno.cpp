#include "input_errno.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int path_errno(const std::string& path) {
    // Not opened: a FIFO without a writer must not block the caller here.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return errno;
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    return ::access(path.c_str(), R_OK) != 0 ? errno : 0;
}
