#include "size_plan.h"

#include "package_format.h"

namespace {

// Overhead of the first package before any image: header, info, end record.
constexpr uint64_t kFirstPackageOverhead = kPackageHeaderSize + kPackageInfoSize + kPackageEndSize;
// Largest fill planning accepts for the whole set.
constexpr uint64_t kMaxSetFill = 0x700000;  // 7 MiB
// The largest size of one image file is (kImageSizeBase - n) * 32 bytes.
constexpr uint64_t kImageSizeBase = 229355;

uint64_t round_up_16(uint64_t size) {
    return (size + 15) / 16 * 16;
}

}  // namespace

SizePlan start_size_plan() {
    return {kFirstPackageOverhead, 1};
}

uint64_t largest_image_size(uint32_t chosen) {
    return (kImageSizeBase - chosen) * 32;
}

SizeRefusal plan_image_size(SizePlan& plan, uint64_t size, uint64_t largest) {
    if (size > largest) {
        return SizeRefusal::ImageTooLarge;
    }
    const uint64_t new_fill = plan.fill + kImageHeaderSize + round_up_16(size);
    if (new_fill <= kPackageMaxSize) {
        plan.fill = new_fill;
        return SizeRefusal::None;
    }
    if (new_fill > kMaxSetFill) {
        return SizeRefusal::SetOver7MiB;
    }
    if (plan.fill + 32 > kPackageMaxSize - 1) {
        return SizeRefusal::NoRoomToStart;
    }
    plan.fill = new_fill;
    while (plan.fill > kPackageMaxSize) {
        plan.fill -= kLaterChunkCapacity;
        ++plan.package_count;
    }
    return SizeRefusal::None;
}

SizeRefusal finish_size_plan(const SizePlan& plan) {
    return plan.package_count > kMaxPackageCount ? SizeRefusal::TooManyPackages : SizeRefusal::None;
}
