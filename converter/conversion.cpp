#include "conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "input_file.h"
#include "input_snapshot.h"
#include "package_format.h"
#include "package_writer.h"
#include "run_context.h"
#include "run_messages.h"
#include "scoped_resources.h"
#include "sensor_param_manager.h"

namespace {

// The input is read in blocks of this size into one small block that is used
// again for every piece: it stays in the processor's cache, and memory stays
// the same whatever the input's size.
constexpr size_t kInputBlockSize = 65536;

// A whole package set, seven packages of 1 MiB, is the most a .lvq file
// holds: a longer input is refused, and one that comes as a stream (a pipe,
// a FIFO, /dev/stdin), held in memory whole, is read no further.
constexpr uint64_t kStreamInputLimit = uint64_t{kMaxPackageCount} * kPackageMaxSize;

// The open input, its length (from its status when it was opened) and the
// block it is read through.
struct InputFile {
    int fd;
    size_t length;
    uint8_t* block;
    size_t block_size;
};

size_t piece_at(const InputFile& input, size_t offset) {
    return input.length - offset < input.block_size ? input.length - offset : input.block_size;
}

// "format ok" goes out once, before anything that follows the check; to
// standard error when standard output is the output itself (-o /dev/stdout),
// so that it never enters the file.
struct FormatNotice {
    const RunOutput& output;
    bool printed = false;
    void print() {
        if (!printed) {
            printed = true;
            if (run_output_is_open_as(output, STDOUT_FILENO)) {
                run_say_on(MessageKind::FormatOk, MessageStream::Error, "format ok\n");
                return;
            }
            run_say(MessageKind::FormatOk, "format ok\n");
            flush_run_output();
        }
    }
};

// Reads the rest of an input that will not be converted, so that it fails as
// a conversion would when it cannot be read whole.
RunStatus read_rest(const InputFile& input, size_t offset) {
    for (; offset < input.length; offset += input.block_size) {
        if (read_piece(input.fd, input.block, piece_at(input, offset), offset, input.length) != 0) {
            return RunStatus::DataError;
        }
    }
    return RunStatus::Ok;
}

// Writes the first block, already read, then reads and writes each later
// block in turn. An input that ends early or fails to read ends the run.
RunStatus convert_blocks(const InputFile& input, RunOutput& output, FormatNotice& notice) {
    PackageOutput package;
    start_package_output(package, output, input.length);
    for (size_t offset = 0; offset < input.length; offset += input.block_size) {
        const size_t piece = piece_at(input, offset);
        if (offset > 0 && read_piece(input.fd, input.block, piece, offset, input.length) != 0) {
            return RunStatus::DataError;
        }
        if (write_package_piece(package, input.block, input.block, piece) != 0) {
            notice.print();
            return RunStatus::InternalError;
        }
    }
    return RunStatus::Ok;
}

}  // namespace

RunStatus convert_lvq(const char* input_path, const char* network_info, const char* output_path,
                      RunOutput& output) {
    // Every input is opened once, in the run's snapshot, and read through
    // that descriptor.
    // A FIFO or device that is both the input (or the network information
    // file) and the output is refused before it is read.
    const char* const named[] = {input_path, network_info};
    if (const RunStatus refused = refuse_special_output_input(
            output.unnamed ? nullptr : output_path, named, 2);
        refused != RunStatus::Ok) {
        return refused;
    }
    struct stat input_status {};
    const int fd = open_input_file(input_path, kStreamInputLimit, input_status);
    if (fd < 0) {
        return RunStatus::DataError;
    }
    // From a file as from a stream: no package set is longer.
    if (static_cast<uint64_t>(input_status.st_size) > kStreamInputLimit) {
        run_error("error: input %s is larger than 7 MiB\n", input_path);
        return RunStatus::DataError;
    }
    if (input_status.st_size <= 0) {
        run_error("error: file_size=0 prohibited\n");
        return RunStatus::DataError;
    }
    const size_t length = static_cast<size_t>(input_status.st_size);
    const size_t block_size = length < kInputBlockSize ? length : kInputBlockSize;
    const HeapBytes block = allocate_bytes(block_size);
    if (!block) {
        run_error("error: malloc\n");
        return RunStatus::DataError;
    }
    const InputFile input{fd, length, block.get(), block_size};

    // The magic is checked on the bytes that are converted.
    if (read_piece(input.fd, input.block, piece_at(input, 0), 0, input.length) != 0) {
        return RunStatus::DataError;
    }
    if (length < sizeof kPackageMagic ||
        std::memcmp(input.block, kPackageMagic, sizeof kPackageMagic) != 0) {
        run_error("data format error.\n");
        return RunStatus::DataError;
    }
    FormatNotice notice{output};
    if (length % 4 != 0) {
        const RunStatus rest = read_rest(input, input.block_size);
        if (rest != RunStatus::Ok) {
            return rest;
        }
        notice.print();
        return RunStatus::InternalError;
    }
    // The input may be the output; the network information file, read only
    // by the trailer step, must not be.
    RunInputs inputs{};
    add_run_input(inputs, network_info);
    const RunStatus opened = open_run_output(output, output_path, inputs);
    if (opened != RunStatus::Ok) {
        notice.print();
        return opened;
    }
    const RunStatus written = convert_blocks(input, output, notice);
    if (written != RunStatus::Ok) {
        return written;
    }
    notice.print();
    const RunStatus trailer = append_register_trailer(network_info, output);
    // An input rewritten while it was read would make a file of two versions.
    return trailer != RunStatus::Ok ? trailer : check_run_inputs();
}

RunStatus convert_lvq_file(const char* input_path, const char* output, const char* network_info) {
    RunContext context;
    context.messages = current_message_sink();
    const RunContextScope scope(context);
    RunOutput run_output;
    const RunStatus status = convert_lvq(input_path, network_info, output, run_output);
    if (status != RunStatus::Ok) {
        return status;  // the output is discarded with it
    }
    return commit_run_output(run_output);
}
