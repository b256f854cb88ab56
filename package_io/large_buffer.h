#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scoped_resources.h"

// Transparent huge page size on the machines the programs run on.
inline constexpr size_t kLargePageSize = 2 * 1024 * 1024;

// A heap block for a buffer of a megabyte or more that is filled right away
// (the package buffer, a whole input file). Taking such a block from the
// kernel one 4 KiB page fault at a time costs more than the copy that fills
// it, so the block is aligned to and rounded up to whole 2 MiB pages and
// marked for huge pages; where the kernel has none it falls back to small
// pages. The block is freed with free(), like any HeapBytes. Empty when the
// allocation fails.
inline HeapBytes allocate_large(size_t length) {
    if (length > SIZE_MAX - kLargePageSize) {
        return HeapBytes();
    }
    const size_t rounded = length == 0
                               ? kLargePageSize
                               : (length + kLargePageSize - 1) / kLargePageSize * kLargePageSize;
    void* block = std::aligned_alloc(kLargePageSize, rounded);
    if (block != nullptr) {
        // Only a hint: the block is usable whether or not the kernel takes it.
        ::madvise(block, rounded, MADV_HUGEPAGE);
    }
    return HeapBytes(static_cast<uint8_t*>(block));
}
