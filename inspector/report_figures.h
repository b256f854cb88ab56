#pragma once

#include <cstdint>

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
