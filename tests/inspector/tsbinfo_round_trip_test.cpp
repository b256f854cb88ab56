// Round trips through the real programs: Vendrak builds a set, tsbinfo checks
// and unpacks it, and both the printed Vendrak command line and Ostrel on the
// unpacked package file give back the identical .tsb file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "shell_quote.h"
#include "trailer_reader.h"
#include "tsb_sets.h"

namespace {

Bytes with_tail(Bytes data, const Bytes& tail) {
    std::copy(tail.begin(), tail.end(), data.end() - static_cast<long>(tail.size()));
    return data;
}

std::vector<SetRecipe> round_trip_sets() {
    std::vector<SetRecipe> sets;
    // Firmware only; one image with pad bytes, one whose own last byte (1)
    // reads as a one-byte pad.
    sets.push_back({"firmware_only",
                    {{4, pattern_bytes(100, 1), 0x00100000, "FW-A 1.0"},
                     {12, with_tail(pattern_bytes(96, 2), {0x07, 0x01}), 0x20000000, "", 1}},
                    "RGB",
                    "FW-ONLY"});
    sets.push_back({"weights_only", {{16, pattern_bytes(5000, 3), 0x80000000, "NET-1"}}, "Y", ""});
    // Seven packages: six full ones and the rest; the weights end in bytes
    // that look like a two-byte pad.
    sets.push_back(
        {"seven_packages",
         {{16, with_tail(pattern_bytes(6815744, 4), {0x02, 0x02}), 0x80000000, "NET-7", 2},
          {4, pattern_bytes(1000, 5), 0x1000, "MAIN"}},
         "BGR",
         "SEVEN-PACKAGES"});
    // Every firmware target, with 16-character versions and a version whose
    // value holds a remark and a trailing blank.
    sets.push_back({"bayer_all_targets",
                    {{8, pattern_bytes(20003, 6), 0x08000000, "ABCDEFGHIJKLMNOP"},
                     {9, pattern_bytes(33, 7), 0x09000000, "v9 #remark "},
                     {10, pattern_bytes(4096, 8), 0x0A000000, "v10"},
                     {11, pattern_bytes(1, 9), 0x0B000000, "v11"},
                     {4, pattern_bytes(70000, 10), 0x04000000, "v4"},
                     {12, pattern_bytes(17, 11), 0xFFFFFFF0, "v12"},
                     {16, pattern_bytes(1500000, 12), 0xFFFFF000, "wrap"}},
                    "BayerRGB",
                    "0123456789abcdef"});
    return sets;
}

class RoundTripTest : public ::testing::TestWithParam<SetRecipe> {};

TEST_P(RoundTripTest, ExtractThenRebuildGivesTheSameFile) {
    const SetRecipe& recipe = GetParam();
    TempDir dir;
    const std::string tsb = build_set(dir, recipe);
    ASSERT_FALSE(tsb.empty());
    const Bytes original = read_file(tsb);

    const ProcessResult check = run_tsbinfo({"--check", tsb});
    EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
    // A set without weights is sound, with the warning that says so.
    const bool weights =
        std::any_of(recipe.images.begin(), recipe.images.end(),
                    [](const ImageRecipe& image) { return image.target_id == 16; });
    EXPECT_EQ(check.out, (weights ? ""
                                  : "warning: offset 336 (0x150): a set without network "
                                    "weights is usually a mistake; target_id in a parameter "
                                    "file is hexadecimal: \"target_id: 16\" is 0x16, the "
                                    "weights take 0x10\n") +
                             tsb + ": sound\n");

    const ProcessResult extract = run_tsbinfo({"--extract", "x", "set.tsb"}, dir.root);
    ASSERT_EQ(extract.exit_status, 0) << extract.out << extract.err;
    EXPECT_EQ(extract.err, "");
    const std::string vendrak = line_after(extract.out, "rebuild with:");
    const std::string ostrel = line_after(extract.out, "or from the package file with:");
    ASSERT_FALSE(vendrak.empty()) << extract.out;
    ASSERT_FALSE(ostrel.empty()) << extract.out;

    const ProcessResult rebuilt = run_shell(vendrak, dir.root);
    EXPECT_EQ(rebuilt.exit_status, 0) << vendrak << "\n" << rebuilt.out << rebuilt.err;
    EXPECT_TRUE(read_file(dir.path("x/rebuilt.tsb")) == original) << vendrak;

    const ProcessResult converted = run_shell(ostrel, dir.root);
    EXPECT_EQ(converted.exit_status, 0) << ostrel << "\n" << converted.out << converted.err;
    EXPECT_TRUE(read_file(dir.path("x/rebuilt_from_lvq.tsb")) == original) << ostrel;

    // The images come back as they went in, less what only looks like padding.
    for (const ImageRecipe& image : recipe.images) {
        char name[32] = "x/weights.bin";
        if (image.target_id != 16) {
            std::snprintf(name, sizeof name, "x/target_0x%02X.bin", image.target_id);
        }
        const Bytes expected(image.data.begin(),
                             image.data.end() - static_cast<long>(image.looks_padded));
        EXPECT_TRUE(read_file(dir.path(name)) == expected) << name;
    }

    // The trailer members, as libarchive reads them from the original.
    const TrailerContents trailer = read_trailer_file(tsb, trailer_offset_of(original));
    ASSERT_TRUE(trailer.ok) << trailer.error;
    ASSERT_EQ(trailer.members.size(), 2u);
    EXPECT_TRUE(read_file(dir.path("x/vsr820_regs")) == trailer.members[0].data);
    EXPECT_TRUE(read_file(dir.path("x/network_info.txt")) == trailer.members[1].data);
    EXPECT_EQ(read_file(dir.path("x/packages.lvq")).size(), trailer_offset_of(original));
}

INSTANTIATE_TEST_SUITE_P(Sets, RoundTripTest, ::testing::ValuesIn(round_trip_sets()),
                         [](const auto& info) { return info.param.name; });

// A set converted by Ostrel from a package file built elsewhere passes the
// check and rebuilds from its unpacked package file.
TEST(OstrelRoundTrip, ConvertedPackageFileChecksAndRebuilds) {
    TempDir dir;
    const std::string tsb = build_set(
        dir, {"plain",
              {{4, pattern_bytes(300, 20), 0x100, "P"}, {16, pattern_bytes(64, 21), 0, "W"}},
              "RGB",
              ""});
    ASSERT_FALSE(tsb.empty());
    ASSERT_EQ(run_tsbinfo({"--extract", "x", "set.tsb"}, dir.root).exit_status, 0);
    const ProcessResult converted = run_process(
        OSTREL_BIN, {"Ostrel", "-r", "network_info.txt", "-o", "converted.tsb", "x/packages.lvq"},
        dir.root);
    ASSERT_EQ(converted.exit_status, 0) << converted.out << converted.err;
    const ProcessResult check = run_tsbinfo({"--check", "converted.tsb"}, dir.root);
    EXPECT_EQ(check.exit_status, 0) << check.out;
    EXPECT_TRUE(read_file(dir.path("converted.tsb")) == read_file(tsb));
}

// The printed commands name Vendrak and Ostrel by the folder of the running
// tsbinfo when they sit beside it (a build folder, one whose name needs
// quoting), so that they run as printed with a PATH that holds neither; a
// tsbinfo without them beside it names them bare, for PATH to find.
TEST(RebuildCommands, RunAsPrintedWithoutThemOnPath) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string tsb = build_set(dir, round_trip_sets()[0]);
    ASSERT_FALSE(tsb.empty());
    const Bytes original = read_file(tsb);
    const std::string build_bin = fs::path(TSBINFO_BIN).parent_path().string();
    // The same three programs in a folder whose name holds a blank and a
    // quote, and tsbinfo alone in another.
    const std::string quoted_bin = dir.path("it's bin");
    const std::string lone_bin = dir.path("lone");
    fs::create_directory(quoted_bin);
    fs::create_directory(lone_bin);
    for (const char* program : {TSBINFO_BIN, VENDRAK_BIN, OSTREL_BIN}) {
        fs::copy_file(program, quoted_bin + "/" + fs::path(program).filename().string());
    }
    fs::copy_file(TSBINFO_BIN, lone_bin + "/tsbinfo");

    struct Case {
        std::string name;
        std::string tsbinfo;
        std::string vendrak;  // the word that names each program
        std::string ostrel;
    };
    const Case cases[] = {
        {"build", TSBINFO_BIN, shell_quote(build_bin + "/Vendrak"),
         shell_quote(build_bin + "/Ostrel")},
        {"quoted", quoted_bin + "/tsbinfo", "'" + dir.path("it'\\''s bin") + "/Vendrak'",
         "'" + dir.path("it'\\''s bin") + "/Ostrel'"},
        {"lone", lone_bin + "/tsbinfo", "Vendrak", "Ostrel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = "x_" + c.name;
        const ProcessResult extract =
            run_process(c.tsbinfo, {"tsbinfo", "--extract", out, "set.tsb"}, dir.root);
        ASSERT_EQ(extract.exit_status, 0) << extract.out << extract.err;
        const std::string vendrak = line_after(extract.out, "rebuild with:");
        const std::string ostrel = line_after(extract.out, "or from the package file with:");
        EXPECT_EQ(vendrak.rfind("cd " + out + " && " + c.vendrak + " -r network_info.txt ", 0), 0u)
            << vendrak;
        EXPECT_EQ(ostrel, "cd " + out + " && " + c.ostrel +
                              " -r network_info.txt -o rebuilt_from_lvq.tsb packages.lvq");
        if (c.name == "lone") {
            continue;  // PATH has to find them: what the other cases show
        }
        for (const std::string& command : {vendrak, ostrel}) {
            const ProcessResult run =
                run_process_env("/bin/sh", {"sh", "-c", command}, dir.root, {"PATH=/usr/bin:/bin"});
            EXPECT_EQ(run.exit_status, 0) << command << "\n" << run.out << run.err;
        }
        EXPECT_TRUE(read_file(dir.path(out + "/rebuilt.tsb")) == original);
        EXPECT_TRUE(read_file(dir.path(out + "/rebuilt_from_lvq.tsb")) == original);
    }
}

}  // namespace
