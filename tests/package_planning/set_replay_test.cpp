// The planning replayed on sets given by their sizes: the package counts,
// refusals and chunk splits the packager reaches at the edges of its limits.

#include "set_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint64_t kMiB = 1048576;
// What a later package takes of the weights.
constexpr uint64_t kLater = 1048480;
// The first package's room for weights beside n firmware blocks of 16 bytes.
constexpr uint64_t first_room(uint64_t firmware_blocks) {
    return kMiB - 128 - firmware_blocks * 48;
}

struct ReplayCase {
    const char* name;
    std::vector<uint64_t> firmware;
    uint64_t weights;
    SetRefusal refusal;
    uint32_t packages;  // replayed_packages
};

TEST(SetReplay, PackageCountsAndRefusalsAtTheLimits) {
    const std::vector<uint64_t> six_small(6, 16);
    const ReplayCase cases[] = {
        {"firmware alone", {100}, 0, SetRefusal::None, 1},
        {"weights fill the first package", {16}, first_room(1), SetRefusal::None, 1},
        {"one weights byte more", {16}, first_room(1) + 1, SetRefusal::None, 2},
        {"weights alone in seven full packages",
         {},
         first_room(0) + 6 * kLater,
         SetRefusal::None,
         7},
        {"one byte above the largest image for one image",
         {},
         first_room(0) + 6 * kLater + 1,
         SetRefusal::ImageTooLarge,
         0},
        {"seven images, the largest weights", six_small, 7339136, SetRefusal::TooManyPackages, 0},
        {"seven images, one byte above the largest", six_small, 7339137, SetRefusal::ImageTooLarge,
         0},
        // The fill against 7 MiB: 96 + 32 + 576 + 32 + 7,339,296 is exactly
        // 0x700000, not over it, and needs eight packages; 16 bytes more are over.
        {"fill of exactly 7 MiB", {576}, 7339296, SetRefusal::TooManyPackages, 0},
        {"fill 16 bytes over 7 MiB", {577}, 7339296, SetRefusal::SetOver7MiB, 0},
        // The largest fill of seven packages, 1 MiB + 6 x 1,048,480, and one
        // block of 16 more.
        {"fill of exactly seven packages", {16}, 7339280, SetRefusal::None, 7},
        {"fill 16 bytes beyond seven packages", {16}, 7339281, SetRefusal::TooManyPackages, 0},
        {"first package 1,048,496 bytes", {kMiB - 96 - 80}, 0, SetRefusal::None, 1},
        {"first package 1,048,512 bytes", {kMiB - 96 - 64}, 0, SetRefusal::FirstPackageFull, 0},
        {"first package a whole MiB", {kMiB - 96}, 0, SetRefusal::FirstPackageFull, 0},
        {"firmware beyond one package", {kMiB}, 16, SetRefusal::FirstPackageFull, 0},
    };
    for (const ReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SetReplay replay = replay_set({c.firmware, c.weights});
        EXPECT_EQ(replay.refusal, c.refusal);
        EXPECT_EQ(replayed_packages(replay), c.packages);
    }
}

TEST(SetReplay, TooLargeImageIsNamedWithTheLimitForTheSet) {
    const SetReplay replay = replay_set({std::vector<uint64_t>(6, 16), 7339137});
    EXPECT_EQ(replay.refusal, SetRefusal::ImageTooLarge);
    EXPECT_EQ(replay.refused_image, 7339137u);
    EXPECT_EQ(replay.largest_image, 7339136u);
    EXPECT_EQ(replay.image_count, 7u);
}

TEST(SetReplay, SplitFillsTheFirstPackageThenWholePackages) {
    // One byte beyond the first package's room: a second chunk of one byte,
    // addressed right after the first.
    const SetReplay two = replay_set({{16}, first_room(1) + 1});
    ASSERT_EQ(two.refusal, SetRefusal::None);
    EXPECT_EQ(two.first_package_length, 64u + 48u);
    EXPECT_EQ(two.planned_packages, 2u);
    ASSERT_EQ(two.chunks.count, 2u);
    EXPECT_EQ(two.chunks.sizes[0], first_room(1));
    EXPECT_EQ(two.chunks.sizes[1], 1u);
    EXPECT_EQ(two.chunks.addresses[1], first_room(1));
    EXPECT_EQ(two.chunks.offsets[1], first_room(1));

    const SetReplay seven = replay_set({{}, first_room(0) + 6 * kLater});
    ASSERT_EQ(seven.chunks.count, 7u);
    for (uint32_t i = 1; i < 7; ++i) {
        EXPECT_EQ(seven.chunks.sizes[i], kLater) << i;
        EXPECT_EQ(seven.chunks.addresses[i] - seven.chunks.addresses[i - 1],
                  i == 1 ? first_room(0) : kLater)
            << i;
    }
}

TEST(SetReplay, SetWithoutWeightsHasOnePackageAndNoChunk) {
    const SetReplay replay = replay_set({{100, 200}, 0});
    ASSERT_EQ(replay.refusal, SetRefusal::None);
    EXPECT_EQ(replay.image_count, 2u);
    EXPECT_EQ(replay.chunks.count, 1u);
    EXPECT_EQ(replay.chunks.sizes[0], 0u);
}

}  // namespace
