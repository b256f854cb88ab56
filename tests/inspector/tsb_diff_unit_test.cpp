// The comparison of tsbinfo --diff in-process, on sides made by hand: what a
// set built by Vendrak cannot show (a target twice, a key once per network,
// records in one file only).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "register_record.h"
#include "tsb_diff.h"
#include "tsb_diff_report.h"

namespace {

std::vector<std::string> lines(const std::vector<Difference>& differences) {
    std::vector<std::string> text;
    for (const Difference& d : differences) {
        text.push_back(diff_line(d));
    }
    return text;
}

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> records(const std::vector<RegisterRecord>& list) {
    std::vector<uint8_t> out(list.size() * kRegisterRecordSize);
    uint32_t position = 0;
    for (const RegisterRecord& record : list) {
        position +=
            i2c_access_write_buffer(out.data(), position, record.addr, record.val, record.size);
    }
    return out;
}

TEST(DiffSidesTest, ASecondImageOfATargetIsComparedWithTheSecond) {
    DiffSide a;
    a.images = {{4, 0x100, "V", {1, 2, 3}}, {4, 0x200, "V", {4, 5}}};
    DiffSide b = a;
    b.images[1].address = 0x300;
    b.images.push_back({8, 0, "", {9}});
    EXPECT_EQ(lines(diff_sides(a, b)),
              (std::vector<std::string>{"image 0x04 #2: address 0x00000200 -> 0x00000300",
                                        "image 0x08: in B only (1 byte)"}));
}

TEST(DiffSidesTest, AKeyIsComparedOccurrenceByOccurrence) {
    DiffSide a;
    a.has_network_info = true;
    a.network_info = bytes("networkNum=2\nnetworkOrdinal=0\nw=1\nnetworkOrdinal=1\nw=2\n");
    DiffSide b = a;
    b.network_info = bytes("networkOrdinal=0\nw=1\nnetworkOrdinal=1\nw=3\nextra = 5\n");
    EXPECT_EQ(lines(diff_sides(a, b)),
              (std::vector<std::string>{"network_info.txt: networkNum: 2 -> (none)",
                                        "network_info.txt: w #2: 2 -> 3",
                                        "network_info.txt: extra : (none) -> 5"}));
}

// A value longer than the loader takes cannot be compared pair by pair; the
// texts' digests are named instead, and the loader's complaint stays unsaid.
TEST(DiffSidesTest, AnOverlongValueGivesTheDigests) {
    DiffSide a;
    a.has_network_info = true;
    a.network_info = bytes("w=" + std::string(1100, '7') + "\n");
    DiffSide b = a;
    b.network_info.back() = ' ';
    testing::internal::CaptureStderr();
    const std::vector<std::string> text = lines(diff_sides(a, b));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].rfind("network_info.txt: sha256 ", 0), 0u) << text[0];
    EXPECT_NE(text[0].find("(a key or value too long to compare pair by pair)"), std::string::npos);
}

TEST(DiffSidesTest, RecordsInOneFileOnlyAreNamed) {
    DiffSide a;
    a.has_registers = true;
    a.registers = records({{0xD750, 1, 2}, {0x305E, 2, 362}, {0x3060, 2, 3}});
    DiffSide b = a;
    b.registers = records({{0xD750, 1, 2}, {0x305E, 4, 0x10000}});
    EXPECT_EQ(lines(diff_sides(a, b)),
              (std::vector<std::string>{"registers: 3 records -> 2 records",
                                        "register 2 (0x305E): size 2 -> 4",
                                        "register 2 (0x305E): val 0x0000016A -> 0x00010000",
                                        "register 3 (0x3060): in A only"}));
}

// A firmware image that differs gets its first differing byte, as the
// weights do; one that is a prefix of the other differs where it ends.
TEST(DiffSidesTest, AnImageThatDiffersNamesItsFirstDifferingByte) {
    DiffSide a;
    a.images.push_back({4, 0x100, "V", {1, 2, 3, 4}});
    a.images.push_back({8, 0x200, "V", {1, 2, 3, 4}});
    DiffSide b = a;
    b.images[0].data[2] = 0xA5;
    b.images[1].data.pop_back();
    const std::vector<std::string> text = lines(diff_sides(a, b));
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[0].rfind("image 0x04: sha256 ", 0), 0u) << text[0];
    EXPECT_EQ(text[1], "image 0x04: first difference at byte 2 (0x2): 0x03 -> 0xA5");
    EXPECT_EQ(text[2], "image 0x08: size 4 -> 3");
    EXPECT_EQ(text[4], "image 0x08: first difference at byte 3 (0x3): 0x04 -> (end)");
}

// Records in the register list are named by their group; a network_info.txt
// whose text differs while the records are the same says so once.
TEST(DiffSidesTest, RegistersByGroupAndTheSameRecordsFromAnotherText) {
    DiffSide a;
    a.has_registers = true;
    a.registers = records({{0xD750, 1, 2}});
    a.has_network_info = true;
    a.network_info = bytes("networkNum=1\n");
    DiffSide b = a;
    b.network_info = bytes("networkNum=1\n\n");
    std::vector<std::string> text = lines(diff_sides(a, b));
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].rfind("network_info.txt: same pairs, other text: ", 0), 0u) << text[0];
    EXPECT_EQ(text[1],
              "network_info.txt: the texts differ, but the 1 register record is identical");
    // Records that differ: no such line, and the record is named by group.
    b.registers = records({{0xD750, 1, 1}});
    text = lines(diff_sides(a, b));
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0], "register 1 (0xD750, mode): val 0x00000002 -> 0x00000001");
}

TEST(DiffSidesTest, WeightsThatEndEarlierDifferWhereTheyEnd) {
    DiffSide a;
    a.has_weights = true;
    a.weights = {1, 2, 3, 4};
    a.chunk_sizes = {4};
    DiffSide b = a;
    b.weights.pop_back();
    b.chunk_sizes = {3};
    const std::vector<std::string> text = lines(diff_sides(a, b));
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(text[0], "weights: size 4 -> 3");
    EXPECT_EQ(text[1], "weights: chunks 4 -> 3");
    EXPECT_EQ(text[3], "weights: first difference at byte 3 (0x3): 0x04 -> (end)");
}

}  // namespace
