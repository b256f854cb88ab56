// The output step driven package by package through the library, so that the
// weights file can change between the steps of one run.

#include "package_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input_snapshot.h"
#include "package_planner.h"
#include "parameter_sections.h"
#include "replacement_output.h"
#include "test_files.h"

namespace {

constexpr size_t kMiB = 1048576;

struct PlannedSet {
    InputSnapshotScope snapshot;  // the run's inputs, opened once
    TempDir dir;
    ImageEntryTable entries;
    PackagerOptions options{};
    PackagePlan plan{};
    Bytes firmware = pattern_bytes(100, 1);
    Bytes weights = pattern_bytes(kMiB, 2);  // two packages after the firmware

    PlannedSet() {
        write_file(dir.path("fw.bin"), firmware);
        write_file(dir.path("w.bin"), weights);
        write_text(dir.path("params.txt"), image_section("4", dir.path("fw.bin"), "", "") +
                                               image_section("10", dir.path("w.bin"), "100", ""));
    }

    // Reads the parameter file and plans the set; returns the captured stderr.
    std::string plan_set() {
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_parameter_file(dir.path("params.txt").c_str(), entries), RunStatus::Ok);
        EXPECT_EQ(plan_packages(entries.get(), options, plan), RunStatus::Ok);
        return testing::internal::GetCapturedStderr();
    }

    void resize_weights(size_t size) {
        ASSERT_EQ(truncate(dir.path("w.bin").c_str(), static_cast<off_t>(size)), 0);
    }
};

TEST(PackageOutput, ChunkPlanMatchesTheLayout) {
    PlannedSet set;
    ASSERT_EQ(set.plan_set(), "");
    EXPECT_EQ(set.plan.first_package_length, 64u + 144u);
    EXPECT_EQ(set.plan.total_num, 2u);
    WeightChunkPlan chunks{};
    ASSERT_EQ(plan_weight_chunks(set.plan, set.entries.get(), chunks), RunStatus::Ok);
    const uint32_t capacity = kMiB - (64 + 144) - 64;
    EXPECT_EQ(chunks.count, 2u);
    EXPECT_EQ(chunks.sizes[0], capacity);
    EXPECT_EQ(chunks.sizes[1], kMiB - capacity);
    EXPECT_EQ(chunks.offsets[1], capacity);
    EXPECT_EQ(chunks.addresses[0], 0x100u);
    EXPECT_EQ(chunks.addresses[1], 0x100u + capacity);
}

// The packages go through one replacement of the output: a run that fails
// after the first package leaves the earlier output as it was, and nothing
// else beside it.
TEST(PackageOutput, WeightsThatShrinkAfterTheFirstPackageLeaveTheEarlierOutput) {
    PlannedSet set;
    ASSERT_EQ(set.plan_set(), "");
    WeightChunkPlan chunks{};
    ASSERT_EQ(plan_weight_chunks(set.plan, set.entries.get(), chunks), RunStatus::Ok);
    ASSERT_EQ(mkdir(set.dir.path("out").c_str(), 0755), 0);
    const std::string out = set.dir.path("out/out.tsb");
    write_text(out, "an earlier output");
    const auto before = directory_snapshot(set.dir.path("out"));
    {
        RunOutput output;
        ASSERT_EQ(open_run_output(output, out.c_str(), RunInputs{}), RunStatus::Ok);
        ASSERT_EQ(build_and_write_package(1, set.plan, set.entries.get(), chunks, output),
                  RunStatus::Ok);
        EXPECT_EQ(read_file(out), text_bytes("an earlier output"));

        // Shorter than the second chunk's end, though longer than the chunk
        // itself: the chunk's one read comes up short.
        set.resize_weights(kMiB - 16);
        testing::internal::CaptureStderr();
        EXPECT_EQ(build_and_write_package(2, set.plan, set.entries.get(), chunks, output),
                  RunStatus::DataError);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: read 256/272 bytes\n");
    }
    EXPECT_EQ(read_file(out), text_bytes("an earlier output"));
    EXPECT_TRUE(directory_snapshot(set.dir.path("out")) == before);
}

// The run reads the weights as it opened them: a file changed in place after
// planning still splits by the size planning saw, and the change is found by
// the check of the inputs before anything takes the output's name.
TEST(PackageOutput, WeightsChangedSincePlanningAreFoundBeforeTheCommit) {
    for (const size_t size : {size_t{0}, size_t{1000}, kMiB + 1, size_t{8} * kMiB}) {
        SCOPED_TRACE(size);
        PlannedSet set;
        ASSERT_EQ(set.plan_set(), "");
        set.resize_weights(size);
        WeightChunkPlan chunks{};
        EXPECT_EQ(plan_weight_chunks(set.plan, set.entries.get(), chunks), RunStatus::Ok);
        EXPECT_EQ(chunks.count, 2u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(check_run_inputs(), RunStatus::DataError);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "error: input file " + set.dir.path("w.bin") + " changed during the run\n");
    }
}

// A weights file replaced by a rename after planning: the run goes on with
// the file it opened, whole, and nothing has changed for it.
TEST(PackageOutput, WeightsReplacedByARenameAreReadInTheirFirstVersion) {
    PlannedSet set;
    ASSERT_EQ(set.plan_set(), "");
    write_file(set.dir.path("other.bin"), pattern_bytes(3 * kMiB, 7));
    ASSERT_EQ(rename(set.dir.path("other.bin").c_str(), set.dir.path("w.bin").c_str()), 0);
    WeightChunkPlan chunks{};
    ASSERT_EQ(plan_weight_chunks(set.plan, set.entries.get(), chunks), RunStatus::Ok);
    uint64_t length = 0;
    ASSERT_EQ(build_package(2, set.plan, set.entries.get(), chunks, length), RunStatus::Ok);
    const uint8_t* chunk = set.plan.package.get() + 32 + 32;
    EXPECT_TRUE(std::equal(chunk, chunk + chunks.sizes[1], set.weights.begin() + chunks.sizes[0]));
    EXPECT_EQ(check_run_inputs(), RunStatus::Ok);
}

}  // namespace
