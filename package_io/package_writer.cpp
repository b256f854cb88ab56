#include "package_writer.h"

#include <cstdio>

#include "word_reversal.h"

namespace {

// Words are reversed into a scratch block of this size, and the stream gets
// the package a block at a time.
constexpr size_t kScratchBlockSize = 65536;

}  // namespace

std::string make_output_path(const char* output_prefix) {
    std::string path(output_prefix);
    path += ".tsb";
    return path;
}

int open_package_output(PackageOutput& output, const char* path, size_t length, bool append) {
    output.stream.reset(std::fopen(path, append ? "ab" : "wb"));
    output.path = path;
    output.length = length;
    output.written = 0;
    if (!output.stream) {
        std::fprintf(stderr, "error: fopen %s\n", path);
        return -1;
    }
    // A package of a scratch block or more goes to the file a block per
    // write request. Through the stream's buffer every block would take two:
    // the part that fits the buffer's free space, then the rest, and on a
    // virtual machine a request costs more than the copy it makes. A smaller
    // package keeps the buffer and reaches the file at the close.
    if (length >= kScratchBlockSize) {
        std::setvbuf(output.stream.get(), nullptr, _IONBF, 0);
    }
    return 0;
}

int write_package_piece(PackageOutput& output, uint8_t* scratch, const uint8_t* piece, size_t n) {
    reverse_words(scratch, piece, n);
    // The count is what the stream took, so a short write reports it.
    const size_t taken = std::fwrite(scratch, 1, n, output.stream.get());
    output.written += taken;
    if (taken < n) {
        std::fprintf(stderr, "error: fwrite %ld/%ld bytes\n", static_cast<long>(output.written),
                     static_cast<long>(output.length));
        return -1;
    }
    return 0;
}

int close_package_output(PackageOutput& output) {
    // A buffered stream has the package on disk only once the close has
    // flushed it, so a failing close (a full disk) fails the write.
    if (std::fclose(output.stream.release()) != 0) {
        std::fprintf(stderr, "error: fclose %s\n", output.path);
        return -1;
    }
    return 0;
}

int write_package_file(const char* path, const uint8_t* package, size_t length, bool append) {
    if (length % 4 != 0) {
        return -1;
    }
    PackageOutput output;
    if (open_package_output(output, path, length, append) != 0) {
        return -1;
    }
    alignas(16) uint8_t scratch[kScratchBlockSize];
    for (size_t offset = 0; offset < length; offset += kScratchBlockSize) {
        const size_t piece =
            length - offset < kScratchBlockSize ? length - offset : kScratchBlockSize;
        if (write_package_piece(output, scratch, package + offset, piece) != 0) {
            return -1;
        }
    }
    return close_package_output(output);
}
