#pragma once

#include <cstdint>

#include "packager_options.h"
#include "parameter_file.h"
#include "run_status.h"
#include "scoped_resources.h"

inline constexpr uint32_t kTargetSlotCount = 17;  // target_id 0 to 16
inline constexpr int kEmptySlot = -1;

// What planning hands on to the output step: the first package, built up to
// its firmware blocks in the one package buffer, and the choices behind it.
struct PackagePlan {
    HeapBytes package;              // kPackageMaxSize bytes, reused for every package
    uint32_t first_package_length;  // header, info and firmware blocks
    uint16_t total_num;             // packages in the set
    int slots[kTargetSlotCount];    // chosen entry per target, or kEmptySlot
    bool weights_included;          // weights of non-zero size found
    uint64_t weights_size;          // their size when included, else 0
};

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
// the weights last), as planning does for each file it can examine. Prints
// nothing; the plan is left as it was when the image is refused.
SizeRefusal plan_image_size(SizePlan& plan, uint64_t size, uint64_t largest);

// The refusal, if any, of a plan after its last image.
SizeRefusal finish_size_plan(const SizePlan& plan);

// Selects the images from entries (kImageEntryCount of them), checks the size
// limits, reads the firmware images and builds the first package up to its
// firmware blocks in plan.package. Prints each diagnostic on standard error
// and returns the status of the first failure, or Ok.
RunStatus plan_packages(const ImageEntry* entries, const PackagerOptions& options,
                        PackagePlan& plan);
