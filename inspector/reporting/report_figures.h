#pragma once

#include <cstdint>
#include <string>

#include "register_view.h"
#include "tsb_model.h"

// Figures that the text and the JSON report both show, worked out in one place
// so that the two always agree.

// Bytes of the trailer archive up to its end-of-archive record, or to the end
// of the file when that record was not found.
inline uint64_t trailer_length(const TsbModel& model) {
    if (!model.trailer.present) {
        return 0;
    }
    const uint64_t end = model.trailer.end_found ? model.trailer.end : model.file_size;
    return end - model.trailer.offset;
}

// Bytes that follow the trailer's end-of-archive record.
inline uint64_t bytes_after_trailer(const TsbModel& model) {
    return model.trailer.end_found ? model.file_size - model.trailer.end : 0;
}

// The network weights as the chunks read give them.
struct WeightsFigures {
    uint32_t chunks = 0;
    uint64_t bytes = 0;                  // data of every chunk, pad bytes left out
    const ImageRecord* first = nullptr;  // the first chunk: address and version
};

WeightsFigures weights_figures(const TsbModel& model);

// How a package fills its 1 MiB: image blocks (headers included) of firmware
// and of weights, the package's own records (header, PackageInfo, end), and
// the room left.
struct PackageFill {
    uint64_t firmware = 0;
    uint64_t weights = 0;
    uint64_t records = 0;
    uint64_t free = 0;
};

PackageFill package_fill(const PackageRecord& package);

// Characters of a fill bar; each stands for 1/kFillBarWidth of 1 MiB.
inline constexpr int kFillBarWidth = 64;
inline constexpr char kFillFirmware = '#';
inline constexpr char kFillWeights = '=';
inline constexpr char kFillFree = '.';

// The fill bar of a package, kFillBarWidth characters: firmware, weights and
// free space to scale, each part that is not empty at least one character.
// The package's own records (under 100 bytes) are too small to show.
std::string fill_bar(const PackageFill& fill);

// "s" unless count is 1.
inline const char* plural(uint64_t count) {
    return count == 1 ? "" : "s";
}
