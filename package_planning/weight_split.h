#pragma once

#include <cstdint>

#include "package_format.h"

// How the weights are split over the packages: chunk i goes into package i + 1.
struct WeightChunkPlan {
    uint32_t count;                        // packages to build and write, 1 to 7
    uint32_t addresses[kMaxPackageCount];  // target_addr of each chunk
    uint32_t sizes[kMaxPackageCount];      // data bytes of each chunk, before pad bytes
    uint64_t offsets[kMaxPackageCount];    // where each chunk begins in the weights file
};

// Splits weights of size bytes, the first at target_addr, into chunks: the
// first fills what a first package of first_package_length bytes leaves (it
// must pass first_package_status), every later one a whole package. Returns
// 0, or -1 when they do not fit into kMaxPackageCount packages.
int split_weights(uint64_t size, uint32_t first_package_length, uint32_t target_addr,
                  WeightChunkPlan& chunks);
