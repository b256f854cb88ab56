#include "network_info_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "input_snapshot.h"
#include "loader_messages.h"

namespace {

// First capacity for a file whose size fstat cannot tell (a pipe, a device).
constexpr size_t kUnknownSizeCapacity = 8192;

}  // namespace

NetworkInfoText::~NetworkInfoText() {
    free(bytes);
}

int read_network_info_text(const char* path, NetworkInfoText* text) {
    // The run's one descriptor of the file (it stays open for the run).
    struct stat status {};
    bool fstat_failed = false;
    const int fd = open_run_input(path, kNetworkInfoMaxSize, status, fstat_failed);
    if (fd < 0) {
        loader_message(fstat_failed ? "[DNN_LOADER][ERROR] file read error %s \n"
                                    : "[DNN_LOADER][ERROR] file open error %s \n",
                       path);
        return -1;
    }
    // A regular file is read by offset, so that another reader of the same
    // descriptor does not move it; a pipe or a device as it comes.
    const bool by_offset = S_ISREG(status.st_mode);
    // One byte more than a regular file's size, so that its end is seen with
    // the first read that returns 0 and no buffer growth.
    size_t capacity = kUnknownSizeCapacity;
    if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) < kNetworkInfoMaxSize) {
        capacity = static_cast<size_t>(status.st_size) + 1;
    }
    char* bytes = static_cast<char*>(malloc(capacity));
    size_t length = 0;
    for (;;) {
        if (bytes == nullptr) {
            loader_message("[DNN_LOADER][ERROR] no memory for %s \n", path);
            return -1;
        }
        text->bytes = bytes;
        if (length == capacity) {
            if (capacity > kNetworkInfoMaxSize) {
                loader_message("[DNN_LOADER][ERROR] %s is larger than %zu bytes \n", path,
                               kNetworkInfoMaxSize);
                return -1;
            }
            capacity *= 2;
            bytes = static_cast<char*>(realloc(bytes, capacity));
            continue;
        }
        ssize_t got = by_offset
                          ? pread(fd, bytes + length, capacity - length, static_cast<off_t>(length))
                          : read(fd, bytes + length, capacity - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            loader_message("[DNN_LOADER][ERROR] file read error %s \n", path);
            return -1;
        }
        if (got == 0) {
            break;
        }
        length += static_cast<size_t>(got);
    }
    if (length > kNetworkInfoMaxSize) {
        loader_message("[DNN_LOADER][ERROR] %s is larger than %zu bytes \n", path,
                       kNetworkInfoMaxSize);
        return -1;
    }
    text->length = length;
    return 0;
}
