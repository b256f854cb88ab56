#include "headroom.h"

#include <vector>

#include "package_format.h"
#include "set_replay.h"

namespace {

// The packages Vendrak builds for a set of these sizes (each firmware
// image's data bytes, in the order of the first package, and the weights
// bytes), or 0 when it refuses the set: its size planning, the check on the
// first package and the split of the weights, replayed with the packager's
// own rules. (Its other checks, such as the 1 MiB limit of one firmware
// file, are met whenever these are.)
uint32_t vendrak_packages(const SetSizes& set) {
    return replayed_packages(replay_set(set));
}

// The largest x in [low, high) for which holds(x), where holds(low) is true,
// holds(high) false, and holds is true up to some x and false after it.
template <typename Holds>
uint64_t last_holding(uint64_t low, uint64_t high, Holds holds) {
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        (holds(middle) ? low : high) = middle;
    }
    return low;
}

// More than any set holds: every size at or above it is refused.
constexpr uint64_t kBeyondAnySet = uint64_t{kMaxPackageCount} * kPackageMaxSize;

// Why the file cannot have the figures, or "" when it can.
std::string reason_without_figures(const TsbModel& model, const CheckResult& check) {
    if (model.plain) {
        return "a plain package file (.lvq) is not planned by Vendrak";
    }
    if (!model.packages_complete || model.packages.empty()) {
        return "the file cannot be read whole";
    }
    if (!check.sound()) {
        return "the file is not sound";
    }
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            if (image.chunk_index >= 0) {
                if (!check.layout_problem.empty()) {
                    return "Vendrak would not build this file as it is: " + check.layout_problem;
                }
                return "";
            }
        }
    }
    return "the set holds no weights";
}

}  // namespace

Headroom headroom_of(const TsbModel& model, const CheckResult& check) {
    Headroom headroom;
    headroom.note = reason_without_figures(model, check);
    if (!headroom.note.empty()) {
        return headroom;
    }
    SetSizes set;
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            if (image.chunk_index >= 0) {
                set.weights += image.data_length();
            } else {
                set.firmware.push_back(image.data_length());
            }
        }
    }
    const uint32_t packages = vendrak_packages(set);
    if (packages != model.packages.size()) {
        // The layout assessment has found the set to be Vendrak's own, so
        // this does not happen; the figures would mean nothing if it did.
        headroom.note = "Vendrak would not build this file as it is";
        return headroom;
    }
    headroom.given = true;
    headroom.packages = packages;

    const auto packages_with_weights = [&set](uint64_t weights) {
        SetSizes grown = set;
        grown.weights = weights;
        return vendrak_packages(grown);
    };
    const uint64_t same = last_holding(set.weights, kBeyondAnySet, [&](uint64_t weights) {
        return packages_with_weights(weights) == packages;
    });
    headroom.weights = same - set.weights;
    headroom.weights_edge =
        packages_with_weights(same + 1) == 0 ? HeadroomEdge::Refused : HeadroomEdge::NextPackage;
    const uint64_t most = last_holding(set.weights, kBeyondAnySet, [&](uint64_t weights) {
        return packages_with_weights(weights) != 0;
    });
    headroom.weights_to_limit = most - set.weights;

    if (set.firmware.empty()) {
        headroom.firmware_note = "the first package holds no firmware image";
        return headroom;
    }
    // Firmware grows in whole 16-byte units of its blocks: the last image is
    // first filled up to its pad bytes, then grown by the units.
    const uint64_t last = set.firmware.back();
    const auto packages_with_units = [&set, last](uint64_t units) {
        SetSizes grown = set;
        grown.firmware.back() = last + image_pad_length(last) + units * 16;
        return vendrak_packages(grown);
    };
    const uint64_t units = last_holding(0, kBeyondAnySet / 16, [&](uint64_t units) {
        return packages_with_units(units) == packages;
    });
    headroom.firmware_given = true;
    headroom.firmware = units * 16;
    headroom.firmware_edge =
        packages_with_units(units + 1) == 0 ? HeadroomEdge::Refused : HeadroomEdge::NextPackage;
    return headroom;
}
