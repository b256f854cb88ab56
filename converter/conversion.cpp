#include "conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "large_buffer.h"
#include "package_format.h"
#include "package_writer.h"
#include "sensor_param_manager.h"

namespace {

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using InputBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Closes a descriptor when the read step ends, on every path.
struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
};

// Reads the whole file at path into one buffer of exactly its size, with one
// read request. A read that returns anything but the size (a short read, end
// of file or an error) is a failure: the buffer would not hold the file.
RunStatus read_input(const char* path, InputBuffer& buffer, size_t& length) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "error: open %s\n", path);
        return RunStatus::DataError;
    }
    const FdCloser closer{fd};

    struct stat status;
    if (fstat(fd, &status) != 0) {
        std::fprintf(stderr, "error: fstat\n");
        return RunStatus::DataError;
    }
    if (status.st_size <= 0) {
        std::fprintf(stderr, "error: file_size=0 prohibited\n");
        return RunStatus::DataError;
    }
    const size_t size = static_cast<size_t>(status.st_size);

    // A block that the kernel can back with huge pages: the read fills it at
    // once, and faulting in megabytes 4 KiB at a time would cost more than
    // the whole conversion.
    buffer.reset(allocate_large(size).release());
    if (!buffer) {
        std::fprintf(stderr, "error: malloc\n");
        return RunStatus::DataError;
    }
    const ssize_t got = read(fd, buffer.get(), size);
    if (got <= 0 || static_cast<size_t>(got) != size) {
        std::fprintf(stderr, "error: read %ld/%ld bytes\n", static_cast<long>(got),
                     static_cast<long>(size));
        return RunStatus::DataError;
    }
    length = size;
    return RunStatus::Ok;
}

}  // namespace

RunStatus convert_lvq_file(const char* input, const char* output, const char* network_info) {
    InputBuffer buffer;
    size_t length = 0;
    const RunStatus read_status = read_input(input, buffer, length);
    if (read_status != RunStatus::Ok) {
        return read_status;
    }

    if (length < sizeof kPackageMagic ||
        std::memcmp(buffer.get(), kPackageMagic, sizeof kPackageMagic) != 0) {
        std::fprintf(stderr, "data format error.\n");
        return RunStatus::DataError;
    }
    std::printf("format ok\n");
    std::fflush(stdout);

    if (length % 4 != 0) {
        return RunStatus::InternalError;
    }
    if (write_package_file(output, buffer.get(), length, false) != 0) {
        return RunStatus::InternalError;
    }
    return append_register_trailer(network_info, output);
}
