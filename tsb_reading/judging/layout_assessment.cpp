/*
 * Decides whether Vendrak would produce exactly this file from its contents, and answers with the
 * first reason against it, or "" when there is none. Unreadable and unsound files are turned away
 * first, then come the weights blocks per package and the version texts. After that the model is
 * reduced to plain sizes, replay_set plans them again, and the refusal, package count and weights
 * split it yields are held against the file. Later steps lean on what earlier ones ruled out, so
 * the order matters.
 */
#include "layout_assessment.h"

#include <cstdint>

#include "package_format.h"
#include "parameter_text.h"
#include "set_replay.h"
#include "text_format.h"

namespace {

using ull = unsigned long long;

// The pointers refer to images inside the model, so the figures are valid only while that model
// lives and its vectors stay unchanged.
struct SetFigures {
    std::vector<const ImageRecord*> firmware;  // in package 1, in order
    std::vector<const ImageRecord*> chunks;    // weights chunks, in order
    uint64_t first_length = 0;                 // header, PackageInfo, firmware blocks
    uint64_t weights = 0;                      // weights bytes, pad bytes not counted
};

SetFigures figures_of(const TsbModel& model) {
    SetFigures set;
    set.first_length = kPackageHeaderSize + kPackageInfoSize;
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            // A chunk_index of 0 or more marks a weights chunk; a negative one marks a firmware
            // image.
            if (image.chunk_index >= 0) {
                set.chunks.push_back(&image);
                set.weights += image.data_length();
            } else {
                set.firmware.push_back(&image);
                // Counts the whole area of the block and its header, unlike the weights sum, which
                // takes data bytes only. The total is used just for the message about a full first
                // package.
                set.first_length += kImageHeaderSize + image.area_size;
            }
        }
    }
    return set;
}

// The sizes Vendrak plans the set with: each image's data bytes.
SetSizes sizes_of(const SetFigures& set) {
    SetSizes sizes;
    for (const ImageRecord* image : set.firmware) {
        sizes.firmware.push_back(image->data_length());
    }
    sizes.weights = set.weights;
    return sizes;
}

// Why Vendrak's size planning refuses the set, as the replay found it, or ""
// when it does not.
std::string plan_problem(const SetReplay& replay) {
    switch (replay.refusal) {
        case SetRefusal::ImageTooLarge:
            return format_text(
                "an image of %llu bytes is larger than the %llu bytes Vendrak "
                "takes for a set of %llu images",
                static_cast<ull>(replay.refused_image), static_cast<ull>(replay.largest_image),
                static_cast<ull>(replay.image_count));
        case SetRefusal::SetOver7MiB:
            return "the images fill more than 7 MiB, which Vendrak refuses";
        case SetRefusal::NoRoomToStart:
            return format_text(
                "an image of %llu bytes comes when only %llu bytes of a package are "
                "left, which Vendrak refuses",
                static_cast<ull>(replay.refused_image), static_cast<ull>(replay.room_left));
        case SetRefusal::TooManyPackages:
            return "the images need more than 7 packages in Vendrak's planning";
        // FirstPackageFull and WeightsOverPackages also end here and give "", because
        // vendrak_layout_problem answers those two itself.
        default:
            return "";
    }
}

// Meant for a text whose exact is false, since it appends the reason.
std::string version_problem(const char* what, const VersionText& text) {
    return std::string(what) +
           " cannot be given to Vendrak so that it reads back the same: " + text.reason;
}

}  // namespace

std::string vendrak_layout_problem(const TsbModel& model, const std::vector<Problem>& problems) {
    // Every later use of packages[0] relies on this test.
    if (model.packages.empty()) {
        return "the file cannot be read";
    }
    if (!problems.empty()) {
        return "the file is not sound: " + problems.front().message;
    }
    for (size_t i = 0; i < model.packages.size(); ++i) {
        size_t weights_blocks = 0;
        for (const ImageRecord& image : model.packages[i].images) {
            weights_blocks += image.chunk_index >= 0 ? 1 : 0;
        }
        // With at most one chunk in a package, the comparison at the end can pair chunk i with
        // package i + 1.
        if (weights_blocks > 1) {
            return format_text(
                "package %zu holds %zu weights blocks; Vendrak writes one weights "
                "chunk per package",
                i + 1, weights_blocks);
        }
    }
    // The packet version is taken from the first package alone.
    const VersionText packet = packet_version_word(model.packages[0].info_fields.packet_version);
    if (!packet.exact) {
        return version_problem("the packet version", packet);
    }
    const SetFigures set = figures_of(model);
    for (const ImageRecord* image : set.firmware) {
        const VersionText text = version_str_value(image->fields.version_str);
        if (!text.exact) {
            return version_problem(
                format_text("the version of target 0x%02X", image->fields.target_id).c_str(), text);
        }
    }
    // Only the first chunk's version text is examined, and the test for an empty list guards
    // front().
    if (!set.chunks.empty()) {
        const VersionText text = version_str_value(set.chunks.front()->fields.version_str);
        if (!text.exact) {
            return version_problem("the version of the weights", text);
        }
    }
    // Vendrak's planning replayed on the sizes the file holds. The packager
    // refuses a first package whose firmware leaves no room for a chunk and
    // the end record, with or without weights.
    const SetReplay replay = replay_set(sizes_of(set));
    // Has to be asked before plan_problem, which would return "" for this refusal and let the
    // checks go on.
    if (replay.refusal == SetRefusal::FirstPackageFull) {
        return format_text(
            "the firmware blocks fill the first package (%llu bytes); Vendrak "
            "stops with \"first download image gets too large\"",
            static_cast<ull>(set.first_length));
    }
    const std::string plan = plan_problem(replay);
    if (!plan.empty()) {
        return plan;
    }
    // Covers sets that Vendrak accepts but packs differently: if the replay plans 2 packages and
    // the file has 3, the file is not what Vendrak would write.
    if (replay.planned_packages != model.packages.size()) {
        return format_text("Vendrak plans %u packages for these images; the file has %zu",
                           replay.planned_packages, model.packages.size());
    }
    // Without weights bytes there is no split to compare, so the matching package count settles
    // the answer.
    if (set.weights == 0) {
        return "";
    }
    // The packager's split: the first chunk fills what the firmware leaves
    // of package 1, every later one a whole package.
    if (replay.refusal == SetRefusal::WeightsOverPackages) {
        return "the images need more than 7 packages in Vendrak's planning";
    }
    const WeightChunkPlan& split = replay.chunks;
    for (size_t i = 0; i < split.count; ++i) {
        const uint64_t size = split.sizes[i];
        // Keeps the index below inside set.chunks when the split has more chunks than the file.
        if (i >= set.chunks.size()) {
            return format_text("Vendrak puts the weights into %zu or more chunks; the file has %zu",
                               i + 1, set.chunks.size());
        }
        const ImageRecord& chunk = *set.chunks[i];
        const size_t package = i + 1;
        // Guards back() in the next test, which needs at least one image.
        if (i == 0 && model.packages[0].images.empty()) {
            return "no image in the first package";
        }
        // The first chunk must be the last block of package 1. If that package ends with a
        // firmware image, its chunk_index is negative and the weights start too late.
        if (i == 0 && model.packages[0].images.back().chunk_index != 0) {
            return format_text(
                "the weights begin only in a later package; Vendrak puts their "
                "first %llu bytes into the first package",
                static_cast<ull>(size));
        }
        // Equal totals are not enough. For a split of 500 and 300 bytes, a file with chunks of 400
        // and 400 holds the same 800 bytes, yet fails at chunk 1 because 400 is not 500.
        if (chunk.data_length() != size) {
            return format_text(
                "weights chunk %zu holds %u bytes; Vendrak puts %llu bytes into "
                "package %zu",
                i + 1, chunk.data_length(), static_cast<ull>(size), package);
        }
    }
    return "";
}
