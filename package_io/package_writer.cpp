#include "package_writer.h"

#include <cstdio>

#include "word_reversal.h"

namespace {

// Words are reversed into a scratch block of this size, and the stream gets
// the package a block at a time: a large write passes straight through the
// stream's buffer to the file.
constexpr size_t kScratchBlockSize = 65536;

}  // namespace

std::string make_output_path(const char* output_prefix) {
    std::string path(output_prefix);
    path += ".tsb";
    return path;
}

int write_package_file(const char* path, const uint8_t* package, size_t length, bool append) {
    if (length % 4 != 0) {
        return -1;
    }
    FILE* stream = std::fopen(path, append ? "ab" : "wb");
    if (stream == nullptr) {
        std::fprintf(stderr, "error: fopen %s\n", path);
        return -1;
    }

    alignas(16) uint8_t scratch[kScratchBlockSize];
    size_t written = 0;
    for (size_t offset = 0; offset < length; offset += kScratchBlockSize) {
        const size_t piece =
            length - offset < kScratchBlockSize ? length - offset : kScratchBlockSize;
        reverse_words(scratch, package + offset, piece);
        // The count is what the stream took, so a short write reports it.
        const size_t n = std::fwrite(scratch, 1, piece, stream);
        written += n;
        if (n < piece) {
            break;
        }
    }

    if (written != length) {
        std::fprintf(stderr, "error: fwrite %ld/%ld bytes\n", static_cast<long>(written),
                     static_cast<long>(length));
        std::fclose(stream);
        return -1;
    }
    // The stream is buffered: the package is only on disk once the close has
    // flushed it, so a failing close (a full disk) fails the write.
    if (std::fclose(stream) != 0) {
        std::fprintf(stderr, "error: fclose %s\n", path);
        return -1;
    }
    return 0;
}
