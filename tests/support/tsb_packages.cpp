#include "tsb_packages.h"

#include <algorithm>

namespace {

// Package header and end record around the download_size bytes.
constexpr size_t kPackageFrame = 64;

}  // namespace

Bytes word_reversed(const Bytes& bytes) {
    Bytes out(bytes);
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        std::reverse(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(i) + 4);
    }
    return out;
}

size_t tsb_packages_end(const Bytes& tsb) {
    size_t offset = 0;
    while (offset + kPackageFrame <= tsb.size() && tsb[offset] == '9' && tsb[offset + 1] == '4' &&
           tsb[offset + 2] == '6' && tsb[offset + 3] == '4') {
        // download_size is the second word, its bytes reversed: most significant first.
        const size_t download_size = (size_t{tsb[offset + 4]} << 24) |
                                     (size_t{tsb[offset + 5]} << 16) |
                                     (size_t{tsb[offset + 6]} << 8) | tsb[offset + 7];
        offset += download_size + kPackageFrame;
    }
    return offset;
}
