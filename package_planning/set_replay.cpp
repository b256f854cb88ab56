/*
 * Fills one SetReplay step by step from image sizes alone: the first package's length, then a
 * SizePlan fed one image at a time, then the weight split. A refusal returns at once, so fields of
 * steps not reached keep their defaults.
 */
#include "set_replay.h"

#include "first_package_room.h"
#include "package_format.h"

namespace {

SetRefusal set_refusal_of(SizeRefusal refusal) {
    switch (refusal) {
        case SizeRefusal::ImageTooLarge:
            return SetRefusal::ImageTooLarge;
        case SizeRefusal::SetOver7MiB:
            return SetRefusal::SetOver7MiB;
        case SizeRefusal::NoRoomToStart:
            return SetRefusal::NoRoomToStart;
        case SizeRefusal::TooManyPackages:
            return SetRefusal::TooManyPackages;
        case SizeRefusal::None:
            break;
    }
    return SetRefusal::None;
}

}  // namespace

SetReplay replay_set(const SetSizes& set) {
    SetReplay replay;
    replay.first_package_length = kPackageHeaderSize + kPackageInfoSize;
    for (const uint64_t size : set.firmware) {
        replay.first_package_length += image_block_length(size);
    }
    // The 64-bit length is compared first, since the cast could cut an oversized sum down to one
    // that passes.
    if (replay.first_package_length > kPackageMaxSize ||
        first_package_status(static_cast<uint32_t>(replay.first_package_length)) != RunStatus::Ok) {
        replay.refusal = SetRefusal::FirstPackageFull;
        return replay;
    }

    std::vector<uint64_t> sizes = set.firmware;
    // Weights of size 0 must not count as an image, because each image lowers largest_image by 32:
    // two images give (229355 - 2) * 32 = 7339296.
    if (set.weights > 0) {
        sizes.push_back(set.weights);
    }
    replay.image_count = static_cast<uint32_t>(sizes.size());
    replay.largest_image = largest_image_size(replay.image_count);
    SizePlan plan = start_size_plan();
    for (const uint64_t size : sizes) {
        const SizeRefusal refusal = plan_image_size(plan, size, replay.largest_image);
        if (refusal != SizeRefusal::None) {
            replay.refusal = set_refusal_of(refusal);
            replay.refused_image = size;
            // A refused image leaves the plan unchanged, so fill is still the value before that
            // image.
            replay.room_left = kPackageMaxSize - plan.fill;
            return replay;
        }
    }
    replay.planned_packages = plan.package_count;
    const SizeRefusal finish = finish_size_plan(plan);
    if (finish != SizeRefusal::None) {
        replay.refusal = set_refusal_of(finish);
        return replay;
    }

    if (split_weights(set.weights, static_cast<uint32_t>(replay.first_package_length), 0,
                      replay.chunks) != 0) {
        replay.refusal = SetRefusal::WeightsOverPackages;
    }
    return replay;
}

uint32_t replayed_packages(const SetReplay& replay) {
    // The refusal decides, because chunks.count is also set after WeightsOverPackages.
    return replay.refusal == SetRefusal::None ? replay.chunks.count : 0;
}
