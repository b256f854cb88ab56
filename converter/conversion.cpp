#include "conversion.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "input_file.h"
#include "large_buffer.h"
#include "output_claim.h"
#include "package_format.h"
#include "package_writer.h"
#include "sensor_param_manager.h"

namespace {

// Reads the whole file at path into one buffer of exactly its size, with one
// read request. A read that returns anything but the size (a short read, end
// of file or an error) is a failure: the buffer would not hold the file.
RunStatus read_input(const char* path, HeapBytes& buffer, size_t& length) {
    struct stat status {};
    const ScopedFd file(open_input_file(path, status));
    if (file.fd < 0) {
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
    buffer = allocate_large(size);
    if (!buffer) {
        std::fprintf(stderr, "error: malloc\n");
        return RunStatus::DataError;
    }
    if (read_exactly(file.fd, buffer.get(), size) != 0) {
        return RunStatus::DataError;
    }
    length = size;
    return RunStatus::Ok;
}

}  // namespace

RunStatus convert_lvq_file(const char* input, const char* output, const char* network_info) {
    HeapBytes buffer;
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
    // The input itself may be the output (conversion in place): it has been
    // read whole. The network information file, read only by the trailer
    // step, must not be. The output stays locked for this run until the
    // trailer has been appended.
    RunInputs inputs{};
    add_run_input(inputs, network_info);
    ScopedFd claim(-1);
    const RunStatus claimed = claim_output_file(output, inputs, claim);
    if (claimed != RunStatus::Ok) {
        return claimed;
    }
    if (write_package_file(output, buffer.get(), length, false) != 0) {
        return RunStatus::InternalError;
    }
    return append_register_trailer(network_info, output);
}
