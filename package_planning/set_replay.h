#pragma once

#include <cstdint>
#include <vector>

#include "size_plan.h"
#include "weight_split.h"

// The packager's planning replayed on a set given by its image sizes alone:
// the check on the first package, the size planning and the split of the
// weights, in one call, for judging what the packager makes of a set a file
// holds (or of that set grown).

// The sizes of a set: the data bytes of each image, pad bytes left out.
struct SetSizes {
    std::vector<uint64_t> firmware;  // each firmware image, in ascending target order
    uint64_t weights = 0;            // the weights; 0 for a set without weights
};

// Why the packager refuses the set; None when it builds it.
enum class SetRefusal {
    None,
    FirstPackageFull,     // the firmware blocks leave no room for a chunk and the end record
    ImageTooLarge,        // the size planning refuses an image as too large
    SetOver7MiB,          // the size planning's fill would exceed 7 MiB
    NoRoomToStart,        // an image comes when 32 bytes or fewer of a package are left
    TooManyPackages,      // the size planning needs more than kMaxPackageCount packages
    WeightsOverPackages,  // the split needs more than kMaxPackageCount packages
};

struct SetReplay {
    SetRefusal refusal = SetRefusal::None;
    uint64_t first_package_length = 0;  // header, info and firmware blocks
    uint32_t image_count = 0;           // firmware images, plus 1 with weights
    uint64_t largest_image = 0;         // the largest image size for this many images
    // The image the size planning refused, and for NoRoomToStart the bytes
    // then left of the package being filled.
    uint64_t refused_image = 0;
    uint64_t room_left = 0;
    // The size planning's package count, once it has planned every image.
    uint32_t planned_packages = 0;
    // The split of the weights (target_addr 0), with refusal None or
    // WeightsOverPackages; a count of 1 and no chunk for a set without weights.
    WeightChunkPlan chunks{};
};

// Replays the planning on set. The checks run in this order: first package,
// size planning, split; the first refusal ends the replay.
SetReplay replay_set(const SetSizes& set);

// The packages the packager builds for the set, or 0 when it refuses it.
uint32_t replayed_packages(const SetReplay& replay);
