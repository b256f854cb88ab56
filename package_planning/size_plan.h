#pragma once

#include <cstdint>

// The size planning of a package set: from the sizes of the chosen image
// files, in ascending target order with the weights last, how many packages
// the set needs, or why it is refused.

// Why the size planning refuses a set; None when it does not.
enum class SizeRefusal {
    None,
    ImageTooLarge,    // one image is larger than largest_image_size allows
    SetOver7MiB,      // the fill would exceed 7 MiB
    NoRoomToStart,    // an image runs over while 32 bytes or fewer are left
    TooManyPackages,  // more than kMaxPackageCount packages
};

// The size planning's running state: the fill of the package being filled
// and the packages counted so far.
struct SizePlan {
    uint64_t fill;
    uint32_t package_count;
};

// The state before the first image: the first package's header, info and end
// record, in one package.
SizePlan start_size_plan();

// The largest size of one image file in a set of `chosen` images.
uint64_t largest_image_size(uint32_t chosen);

// Adds an image of size bytes to the plan (images in ascending target order,
// the weights last). The plan is left as it was when the image is refused.
SizeRefusal plan_image_size(SizePlan& plan, uint64_t size, uint64_t largest);

// The refusal, if any, of a plan after its last image.
SizeRefusal finish_size_plan(const SizePlan& plan);
