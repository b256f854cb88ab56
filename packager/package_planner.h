#pragma once

#include <cstdint>

#include "packager_options.h"
#include "parameter_file.h"
#include "run_status.h"
#include "scoped_resources.h"
#include "size_plan.h"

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

// Selects the images from entries (kImageEntryCount of them), checks the size
// limits, reads the firmware images and builds the first package up to its
// firmware blocks in plan.package. Prints each diagnostic on standard error
// and returns the status of the first failure, or Ok.
RunStatus plan_packages(const ImageEntry* entries, const PackagerOptions& options,
                        PackagePlan& plan);
