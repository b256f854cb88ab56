#include "package_writer.h"

#include <cstdio>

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

    size_t written = 0;
    for (size_t offset = 0; offset < length; offset += 4) {
        const uint8_t word[4] = {package[offset + 3], package[offset + 2], package[offset + 1],
                                 package[offset]};
        const size_t n = std::fwrite(word, 1, sizeof word, stream);
        written += n;
        if (n < sizeof word) {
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
