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
    EXPECT_EQ(
        lines(diff_sides(a, b)),
        (std::vector<std::string>{"registers: 3 records -> 2 records", "register 2: size 2 -> 4",
                                  "register 2: val 0x0000016A -> 0x00010000",
                                  "register 3: in A only (addr 0x3060)"}));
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
