#pragma once

#include <cstdint>

#include "package_format.h"
#include "run_status.h"

// What a first package, built up to its firmware blocks (header, info and
// the blocks: its first-package length), leaves for the weights.

// Room a first package must keep for the chunk's image header and end record.
inline constexpr uint32_t kFirstPackageReserve = kImageHeaderSize + kPackageEndSize;

// Ok, or the status with which the packager refuses a first package of this
// length: InternalError for a length of 0 or a whole 1 MiB, DataError when no
// room is left for a chunk header and the end record (the packager says
// "first download image gets too large" then).
RunStatus first_package_status(uint32_t first_package_length);

// Weights bytes that fit into the first package after its firmware blocks;
// the length must pass first_package_status.
uint32_t first_package_capacity(uint32_t first_package_length);
