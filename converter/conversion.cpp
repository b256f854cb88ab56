#include "conversion.h"

#include <sys/stat.h>
#include <unistd.h>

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

// The input is read in blocks of this size into one small block that is used
// again for every piece: it stays in the processor's cache, and taking it from
// the kernel costs a few page faults rather than one per 4 KiB of the input.
constexpr size_t kInputBlockSize = 65536;

// The open input, its length and the block it is read through.
struct InputFile {
    int fd;
    size_t length;
    uint8_t* block;
    size_t block_size;
};

// Reads the whole input once, block by block, to check that it can be read
// whole before the output is created; its first bytes go to magic.
RunStatus read_through(const InputFile& input, uint8_t (&magic)[sizeof kPackageMagic]) {
    for (size_t offset = 0; offset < input.length; offset += input.block_size) {
        const size_t piece =
            input.length - offset < input.block_size ? input.length - offset : input.block_size;
        if (read_piece(input.fd, input.block, piece, offset, input.length) != 0) {
            return RunStatus::DataError;
        }
        if (offset == 0 && piece >= sizeof magic) {
            std::memcpy(magic, input.block, sizeof magic);
        }
    }
    return RunStatus::Ok;
}

// Goes back to the start of the input for its second reading, on the same
// open file: the path may name another file by now.
int rewind_input(const InputFile& input) {
    if (::lseek(input.fd, 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "error: lseek\n");
        return -1;
    }
    return 0;
}

// Reads the input a second time, block by block, and writes each block
// word-reversed to the output. The input may have changed since the first
// reading: one that now ends early fails the run, with part of the packages
// written.
RunStatus convert_by_blocks(const InputFile& input, const char* output) {
    if (rewind_input(input) != 0) {
        return RunStatus::DataError;
    }
    PackageOutput file;
    if (open_package_output(file, output, input.length, false) != 0) {
        return RunStatus::InternalError;
    }
    for (size_t offset = 0; offset < input.length; offset += input.block_size) {
        const size_t piece =
            input.length - offset < input.block_size ? input.length - offset : input.block_size;
        if (read_piece(input.fd, input.block, piece, offset, input.length) != 0) {
            return RunStatus::DataError;
        }
        if (write_package_piece(file, input.block, input.block, piece) != 0) {
            return RunStatus::InternalError;
        }
    }
    return close_package_output(file) == 0 ? RunStatus::Ok : RunStatus::InternalError;
}

// Converts the input in place (the output is the input file): it is read whole
// into memory before the output is emptied.
RunStatus convert_whole(const InputFile& input, const char* output) {
    // A block that the kernel can back with huge pages: the read fills it at
    // once.
    const HeapBytes buffer = allocate_large(input.length);
    if (!buffer) {
        std::fprintf(stderr, "error: malloc\n");
        return RunStatus::DataError;
    }
    if (rewind_input(input) != 0 ||
        read_piece(input.fd, buffer.get(), input.length, 0, input.length) != 0) {
        return RunStatus::DataError;
    }
    if (write_package_file(output, buffer.get(), input.length, false) != 0) {
        return RunStatus::InternalError;
    }
    return RunStatus::Ok;
}

}  // namespace

RunStatus convert_lvq_file(const char* input_path, const char* output, const char* network_info) {
    struct stat input_status {};
    const ScopedFd file(open_input_file(input_path, input_status));
    if (file.fd < 0) {
        return RunStatus::DataError;
    }
    if (input_status.st_size <= 0) {
        std::fprintf(stderr, "error: file_size=0 prohibited\n");
        return RunStatus::DataError;
    }
    const size_t length = static_cast<size_t>(input_status.st_size);
    const size_t block_size = length < kInputBlockSize ? length : kInputBlockSize;
    const HeapBytes block = allocate_bytes(block_size);
    if (!block) {
        std::fprintf(stderr, "error: malloc\n");
        return RunStatus::DataError;
    }
    const InputFile input{file.fd, length, block.get(), block_size};

    uint8_t magic[sizeof kPackageMagic] = {};
    const RunStatus read_status = read_through(input, magic);
    if (read_status != RunStatus::Ok) {
        return read_status;
    }
    if (length < sizeof kPackageMagic || std::memcmp(magic, kPackageMagic, sizeof magic) != 0) {
        std::fprintf(stderr, "data format error.\n");
        return RunStatus::DataError;
    }
    std::printf("format ok\n");
    std::fflush(stdout);

    if (length % 4 != 0) {
        return RunStatus::InternalError;
    }
    // The input itself may be the output (conversion in place). The network
    // information file, read only by the trailer step, must not be. The
    // output stays locked for this run until the trailer has been appended.
    RunInputs inputs{};
    add_run_input(inputs, network_info);
    ScopedFd claim(-1);
    const RunStatus claimed = claim_output_file(output, inputs, claim);
    if (claimed != RunStatus::Ok) {
        return claimed;
    }
    // Claiming empties nothing, so the input is still whole here even when it
    // is the output. Only then must it be held whole in memory before the
    // output is emptied; any other output is written while the input is read
    // again.
    struct stat output_status {};
    if (::fstat(claim.fd, &output_status) != 0) {
        std::fprintf(stderr, "error: fstat\n");
        return RunStatus::InternalError;
    }
    const bool in_place =
        output_status.st_dev == input_status.st_dev && output_status.st_ino == input_status.st_ino;
    const RunStatus written =
        in_place ? convert_whole(input, output) : convert_by_blocks(input, output);
    if (written != RunStatus::Ok) {
        return written;
    }
    return append_register_trailer(network_info, output);
}
