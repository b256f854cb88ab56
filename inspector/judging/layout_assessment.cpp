/*
 * Decides whether Vendrak, given the images of this file, would lay them out in the same packages,
 * and gives the first reason why not, or an empty string. The model is first reduced to its
 * firmware images, weights chunks and byte totals. The versions must survive a round trip, the
 * firmware must leave room in package 1, and the planned package count must match the file's.
 * Last, the weights are split again as the packager would do it and compared chunk by chunk. The
 * order matters, since later steps rely on what earlier ones have ruled out.
 */
#include "layout_assessment.h"

#include <cstdint>

#include "package_format.h"
#include "parameter_text.h"
#include "text_format.h"

namespace {

using ull = unsigned long long;

// The packager's planning limits, in the terms of its size planning: the
// first package's fixed records, the largest fill of a set and the largest
// single image for n images.
constexpr uint64_t kFirstPackageFixed = 96;  // header, PackageInfo and end record
// 7 MiB, or 7340032 bytes.
constexpr uint64_t kSetFillLimit = 0x700000;
// Each further image lowers the limit by 32 bytes: one image may have 229354 * 32 = 7339328 bytes,
// each of two 7339296. The count must stay below 229355, or the unsigned subtraction wraps.
constexpr uint64_t largest_image(uint64_t images) {
    return (229355 - images) * 32;
}

uint64_t padded(uint64_t length) {
    return length + image_pad_length(length);
}

// The pointers lead into the model's own image records, so the model must outlive this and its
// vectors must not change meanwhile.
struct SetFigures {
    std::vector<const ImageRecord*> firmware;  // in package 1, in order
    std::vector<const ImageRecord*> chunks;    // weights chunks, in order
    uint64_t first_length = 0;                 // header, PackageInfo, firmware blocks
    uint64_t weights = 0;                      // weights bytes, pad bytes not counted
};

// Images are taken in file order, which the chunk comparison in vendrak_layout_problem depends on.
// The first length counts each firmware image with its header and its whole area, whereas weights
// sums only data bytes.
SetFigures figures_of(const TsbModel& model) {
    SetFigures set;
    set.first_length = kPackageHeaderSize + kPackageInfoSize;
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            if (image.chunk_index >= 0) {
                set.chunks.push_back(&image);
                set.weights += image.data_length();
            } else {
                set.firmware.push_back(&image);
                set.first_length += kImageHeaderSize + image.area_size;
            }
        }
    }
    return set;
}

// The package count of the packager's size planning, or a reason it refuses
// the set.
std::string plan_problem(const SetFigures& set, uint32_t& count) {
    // However many chunks the file has, the weights count as one image here, because the planning
    // sees them before they are split.
    const uint64_t images = set.firmware.size() + (set.weights > 0 ? 1 : 0);
    std::vector<uint64_t> sizes;
    for (const ImageRecord* image : set.firmware) {
        sizes.push_back(image->data_length());
    }
    if (set.weights > 0) {
        sizes.push_back(set.weights);
    }
    uint64_t fill = kFirstPackageFixed;
    // The caller may use count only when the returned text is empty; a refusal can leave it partly
    // worked out.
    count = 1;
    for (const uint64_t size : sizes) {
        if (size > largest_image(images)) {
            return format_text(
                "an image of %llu bytes is larger than the %llu bytes Vendrak "
                "takes for a set of %llu images",
                static_cast<ull>(size), static_cast<ull>(largest_image(images)),
                static_cast<ull>(images));
        }
        const uint64_t next = fill + kImageHeaderSize + padded(size);
        // As long as everything fits the first package, count stays 1.
        if (next <= kPackageMaxSize) {
            fill = next;
            continue;
        }
        if (next > kSetFillLimit) {
            return "the images fill more than 7 MiB, which Vendrak refuses";
        }
        fill = next;
        // Each later package takes kLaterChunkCapacity bytes off the fill until the rest fits one
        // package. A fill one byte over kPackageMaxSize takes one pass and makes a count of 1 into
        // 2.
        while (fill > kPackageMaxSize) {
            fill -= kLaterChunkCapacity;
            ++count;
        }
    }
    if (count > kMaxPackageCount) {
        return "the images need more than 7 packages in Vendrak's planning";
    }
    return "";
}

std::string version_problem(const char* what, const VersionText& text) {
    return std::string(what) +
           " cannot be given to Vendrak so that it reads back the same: " + text.reason;
}

}  // namespace

// The first two checks let the rest index packages[0] and work on a file that the caller's check
// found no problem in.
std::string vendrak_layout_problem(const TsbModel& model, const std::vector<Problem>& problems) {
    if (!model.fault.ok() || model.packages.empty()) {
        return "the file cannot be read";
    }
    if (!problems.empty()) {
        return "the file is not sound: " + problems.front().message;
    }
    // The split at the end pairs chunk i with package i + 1, which makes sense only with at most
    // one weights block in a package.
    for (size_t i = 0; i < model.packages.size(); ++i) {
        size_t weights_blocks = 0;
        for (const ImageRecord& image : model.packages[i].images) {
            weights_blocks += image.chunk_index >= 0 ? 1 : 0;
        }
        if (weights_blocks > 1) {
            return format_text(
                "package %zu holds %zu weights blocks; Vendrak writes one weights "
                "chunk per package",
                i + 1, weights_blocks);
        }
    }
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
    // Only the first chunk's version is tested, standing for the weights as a whole.
    if (!set.chunks.empty()) {
        const VersionText text = version_str_value(set.chunks.front()->fields.version_str);
        if (!text.exact) {
            return version_problem("the version of the weights", text);
        }
    }
    // The packager refuses a first package whose firmware leaves no room
    // for a chunk and the end record, with or without weights.
    if (set.first_length + 64 > kPackageMaxSize - 1) {
        return format_text(
            "the firmware blocks fill the first package (%llu bytes); Vendrak "
            "stops with \"first download image gets too large\"",
            static_cast<ull>(set.first_length));
    }
    uint32_t planned = 0;
    const std::string plan = plan_problem(set, planned);
    if (!plan.empty()) {
        return plan;
    }
    if (planned != model.packages.size()) {
        return format_text("Vendrak plans %u packages for these images; the file has %zu", planned,
                           model.packages.size());
    }
    // The packager's split: the first chunk fills what the firmware leaves
    // of package 1, every later one a whole package.
    uint64_t left = set.weights;
    // Cannot wrap: the room check above returned unless first_length + 64 is at most
    // kPackageMaxSize - 1, so at least one byte is left.
    uint64_t capacity = kPackageMaxSize - (set.first_length + 64);
    for (size_t i = 0; left > 0; ++i) {
        // With 1000 bytes of weights and 300 bytes free in package 1, the first chunk must hold
        // 300 bytes and the second the smaller of 700 and kLaterChunkCapacity.
        const uint64_t size = left < capacity ? left : capacity;
        if (i >= set.chunks.size()) {
            return format_text("Vendrak puts the weights into %zu or more chunks; the file has %zu",
                               i + 1, set.chunks.size());
        }
        const ImageRecord& chunk = *set.chunks[i];
        const size_t package = i + 1;
        // Must come before the next test, which calls back() on the same vector.
        if (i == 0 && model.packages[0].images.empty()) {
            return "no image in the first package";
        }
        // Chunk 0 has to be the last image of package 1, behind the firmware.
        if (i == 0 && model.packages[0].images.back().chunk_index != 0) {
            return format_text(
                "the weights begin only in a later package; Vendrak puts their "
                "first %llu bytes into the first package",
                static_cast<ull>(size));
        }
        if (chunk.data_length() != size) {
            return format_text(
                "weights chunk %zu holds %u bytes; Vendrak puts %llu bytes into "
                "package %zu",
                i + 1, chunk.data_length(), static_cast<ull>(size), package);
        }
        left -= size;
        capacity = kLaterChunkCapacity;
    }
    return "";
}
