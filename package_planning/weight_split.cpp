/*
 * Cuts the weights into consecutive chunks, each starting where the one before it ends, both in
 * address and in file offset.
 */
#include "weight_split.h"

#include "first_package_room.h"

int split_weights(uint64_t size, uint32_t first_package_length, uint32_t target_addr,
                  WeightChunkPlan& chunks) {
    chunks = WeightChunkPlan{};
    chunks.count = 1;
    uint64_t remaining = size;
    const uint64_t first_capacity = first_package_capacity(first_package_length);
    chunks.addresses[0] = target_addr;
    chunks.offsets[0] = 0;
    chunks.sizes[0] =
        static_cast<uint32_t>(remaining <= first_capacity ? remaining : first_capacity);
    // Here remaining still includes chunk i - 1. With a first capacity of 100 and size 150, chunk
    // 0 takes 100 and chunk 1 the other 50 at offset 100.
    for (uint32_t i = 1; i < kMaxPackageCount && remaining > chunks.sizes[i - 1]; ++i) {
        remaining -= chunks.sizes[i - 1];
        chunks.addresses[i] = chunks.addresses[i - 1] + chunks.sizes[i - 1];
        chunks.offsets[i] = chunks.offsets[i - 1] + chunks.sizes[i - 1];
        chunks.sizes[i] = static_cast<uint32_t>(
            remaining <= kLaterChunkCapacity ? remaining : kLaterChunkCapacity);
        chunks.count = i + 1;
    }
    // The end of the last chunk is the total placed; it falls short of size when the loop ran out
    // of packages.
    return chunks.offsets[chunks.count - 1] + chunks.sizes[chunks.count - 1] == size ? 0 : -1;
}
