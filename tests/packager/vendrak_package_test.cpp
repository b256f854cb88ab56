// Whole package sets made by the real Vendrak program, checked byte for byte
// against packages written out from the documented layout, with the trailer
// read back by libarchive.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "package_expectation.h"
#include "trailer_reader.h"
#include "tsb_packages.h"
#include "vendrak_run.h"

namespace {

// Writes images and a parameter file into a scratch directory, runs Vendrak there and compares the
// .tsb file with packages computed independently by expected_set. That function redoes the split
// of the weights across packages, and expect_tsb checks the packages one by one and then the
// trailer behind them. Successful sets come from set_cases and a few special tests; failure_cases
// and the tests after it check messages, exit status and that earlier output survives. Sizes sit
// close to the limits, so the padding to 16 bytes and the fixed overheads matter in nearly all the
// arithmetic.
constexpr size_t kMiB = 1048576;
// Weights bytes that fit into a package after the first: 1,048,576 less 96 bytes of overhead.
constexpr size_t kLaterCapacity = 1048480;

// A firmware image as it must appear in the first package.
struct Firmware {
    // Kept as a number and written to the parameter file in hexadecimal; expected_block receives
    // the same number.
    uint32_t target;
    std::string file;
    uint32_t addr;
    std::string version;
    Bytes data;
};

// There is no target field because weights have a fixed target: "10" in the parameter file, read
// as hexadecimal, is the 16 passed to expected_block.
struct Weights {
    std::string file;
    uint32_t addr;
    std::string version;
    Bytes data;
};

// Target and address go through hex_text because the parameter file is read as hexadecimal: target
// 12 written as "12" would mean 18.
std::string section_of(const Firmware& f) {
    return image_section(hex_text(f.target), f.file, hex_text(f.addr), f.version);
}

std::string section_of(const Weights& w) {
    return image_section("10", w.file, hex_text(w.addr), w.version);
}

// The packages of a set, built from the layout: firmware blocks in the given
// order, then the weights cut into a first chunk that fills the first package
// and later chunks of at most 1,048,480 bytes.
std::vector<Bytes> expected_set(const std::vector<Firmware>& firmware,
                                const std::optional<Weights>& weights,
                                const std::string& packet_version) {
    std::vector<Bytes> blocks;
    // The first package starts with 64 bytes of its own; each firmware block then adds its full
    // padded size, such as 32 + 112 = 144 for 100 bytes of data.
    size_t first_length = 64;
    for (const Firmware& f : firmware) {
        blocks.push_back(expected_block(f.target, f.addr, f.version, f.data));
        first_length += blocks.back().size();
    }
    const uint16_t firmware_count = static_cast<uint16_t>(firmware.size());
    // An empty weights file must be passed as nullopt, as the test for missing or empty weights
    // does. An empty Weights value would instead add a block without data.
    if (!weights) {
        return {expected_first_package(1, firmware_count, packet_version, blocks)};
    }
    const Bytes& data = weights->data;
    // The 64 bytes held back are 32 for the weights block's own overhead and 32 that the first
    // package needs besides its blocks. With 336 bytes already used, 1,048,576 - 336 - 64 leaves
    // 1,048,176. The subtraction is unsigned, so first_length must not exceed kMiB - 64.
    std::vector<size_t> sizes{std::min(data.size(), kMiB - first_length - 64)};
    size_t placed = sizes[0];
    while (placed < data.size()) {
        sizes.push_back(std::min(data.size() - placed, kLaterCapacity));
        placed += sizes.back();
    }
    // The split has to be finished before a package is built, because each one is given the total
    // number of packages.
    const uint16_t total = static_cast<uint16_t>(sizes.size());
    std::vector<Bytes> packages;
    size_t offset = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Each chunk is loaded where the previous one ended, so its address is the base plus the
        // bytes already placed. The sum is 32 bits wide and wraps, which ChunkAddressesWrapAround
        // relies on.
        const Bytes block = expected_block(16, weights->addr + static_cast<uint32_t>(offset),
                                           weights->version, slice(data, offset, sizes[i]));
        offset += sizes[i];
        if (i == 0) {
            blocks.push_back(block);
            // The weights count as one more image in the first package, however many packages
            // their chunks later fill.
            packages.push_back(
                expected_first_package(total, firmware_count + 1, packet_version, blocks));
        } else {
            // Package numbers start at 1, so index 1 becomes package 2.
            packages.push_back(expected_later_package(static_cast<uint16_t>(i + 1), total, block));
        }
    }
    return packages;
}

// Checks that the file is the packages followed by the trailer, whose members
// libarchive reads back.
void expect_tsb(const std::string& path, const std::vector<Bytes>& packages,
                const Bytes& network_info) {
    const Bytes tsb = read_file(path);
    const Bytes expected = expected_tsb_packages(packages);
    // The slices below need this many bytes. An ASSERT here leaves just this helper; the calling
    // test goes on.
    ASSERT_GE(tsb.size(), expected.size());
    // Compare in pieces so that a mismatch names the package.
    size_t offset = 0;
    for (size_t i = 0; i < packages.size(); ++i) {
        SCOPED_TRACE("package " + std::to_string(i + 1));
        // The comparison is made inside ASSERT_TRUE so that a mismatch does not print up to a
        // megabyte of bytes. Cutting both sides by packages[i].size() assumes that
        // expected_tsb_packages keeps the length of each package.
        ASSERT_TRUE(slice(tsb, offset, packages[i].size()) ==
                    slice(expected, offset, packages[i].size()));
        offset += packages[i].size();
    }
    // Walked by their own sizes, the packages end where the trailer begins.
    EXPECT_EQ(tsb_packages_end(tsb), offset);
    const TrailerContents trailer = read_trailer(slice(tsb, offset, tsb.size() - offset));
    ASSERT_TRUE(trailer.ok) << trailer.error;
    // The archive must account for the rest of the file exactly, with nothing behind it.
    EXPECT_FALSE(trailer.trailing_bytes);
    EXPECT_EQ(trailer.archive_length, tsb.size() - offset);
    // The order of the two members is fixed as well. The first is checked by name and length, the
    // second also by content.
    ASSERT_EQ(trailer.members.size(), 2u);
    EXPECT_EQ(trailer.members[0].path, "vsr820_regs");
    EXPECT_EQ(trailer.members[0].data.size(), 392u);
    EXPECT_EQ(trailer.members[1].path, "network_info.txt");
    EXPECT_EQ(trailer.members[1].data, network_info);
}

// A scratch directory with the example network information file.
struct SetDir {
    TempDir dir;
    SetDir() { put_network_info(dir); }
    void add(const Firmware& f) const { write_file(dir.path(f.file), f.data); }
    void add(const Weights& w) const { write_file(dir.path(w.file), w.data); }
    // Extra words go in front of the usual ones, because options must precede the parameter file.
    // The vector is taken by value so that it can be extended here.
    ProcessResult run(std::vector<std::string> words = {}) const {
        words.insert(words.end(), {"-r", "network_info.txt", "params.txt"});
        return run_vendrak(dir, words);
    }
};

// Name, address and version all follow from the target: target 4 gives fw4.bin, 0x00400000 and
// FW-4-REV. Two images with the same target in one directory would therefore share a file.
Firmware firmware(uint32_t target, size_t size, uint32_t seed) {
    return {target, "fw" + std::to_string(target) + ".bin", 0x00100000u * target,
            "FW-" + std::to_string(target) + "-REV", pattern_bytes(size, seed)};
}

Weights weights(size_t size) {
    return {"weights.bin", 0x80000000u, "NET-2026.12-full", pattern_bytes(size, 99)};
}

// Two firmware images, targets 4 (100 bytes, 12 pad bytes) and 8 (96 bytes),
// leave this much of the first package for weights.
const std::vector<Firmware> kTwoFirmware = {firmware(4, 100, 1), firmware(8, 96, 2)};
// This comes to 1,048,176, a multiple of 16, so weights of exactly this size fill the first
// package without padding. It must agree with the capacity worked out in expected_set.
constexpr size_t kTwoFirmwareCapacity = kMiB - (64 + 144 + 128) - 64;

// The lengths are written out by hand as a check on expected_set itself. The err field leaves out
// the loader notice, which the test appends.
struct SetCase {
    const char* name;
    std::vector<Firmware> firmware;  // in package order
    std::optional<Weights> weights;
    std::vector<size_t> package_lengths;
    std::string err;
};

// The largest weights beside six images of 16 bytes follow from the overheads: 64 + 6 * 48 = 352
// bytes are used, the first package takes 1,048,576 - 352 - 64 = 1,048,160, and six later ones
// take 1,048,480 each, 7,339,040 in all. In the 48-byte case, 64 + 32 + 1,048,400 bytes are used,
// so the first chunk gets 16 of the 32 bytes and the other 16 make a package of 16 + 96 = 112.
std::vector<SetCase> set_cases() {
    return {
        {"firmware only", kTwoFirmware, std::nullopt, {368}, kNotIncluded},
        {"weights that fit into the first package",
         kTwoFirmware,
         weights(1000),
         {368 + 32 + 1008},
         ""},
        {"weights of exactly the first-package capacity",
         kTwoFirmware,
         weights(kTwoFirmwareCapacity),
         {kMiB},
         ""},
        {"capacity + 1: a second package of 112 bytes",
         kTwoFirmware,
         weights(kTwoFirmwareCapacity + 1),
         {kMiB, 112},
         ""},
        {"seven packages",
         kTwoFirmware,
         weights(kTwoFirmwareCapacity + 5 * kLaterCapacity + 1000),
         {kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, 64 + 32 + 1008},
         ""},
        {"weights only", {}, weights(5000), {64 + 32 + 5008 + 32}, ""},
        {"seven images and the largest weights they leave room for",
         {firmware(4, 16, 1), firmware(8, 16, 2), firmware(9, 16, 3), firmware(10, 16, 4),
          firmware(11, 16, 5), firmware(12, 16, 6)},
         weights(7339040),
         {kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB},
         ""},
        {"largest first package without weights",
         {firmware(4, 1048400, 7)},
         std::nullopt,
         {1048496 + 32},
         kNotIncluded},
        // 48 bytes are left when the weights run over: one more than the
        // planning's 32 and enough for a first chunk of 16.
        {"weights that run over with 48 bytes left",
         {firmware(4, 1048400, 7)},
         weights(32),
         {kMiB, 112},
         ""},
    };
}

TEST(VendrakPackageSet, PackagesAndTrailerByteForByte) {
    for (const SetCase& c : set_cases()) {
        SCOPED_TRACE(c.name);
        SetDir set;
        std::string params = "# test set\n";
        for (const Firmware& f : c.firmware) {
            set.add(f);
            params += section_of(f);
        }
        if (c.weights) {
            set.add(*c.weights);
            params += section_of(*c.weights);
        }
        write_text(set.dir.path("params.txt"), params);

        const ProcessResult result = set.run({"-v", "PKT-1"});
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err + kLoaderNotice);

        const std::vector<Bytes> packages = expected_set(c.firmware, c.weights, "PKT-1");
        std::vector<size_t> lengths;
        for (const Bytes& p : packages) {
            lengths.push_back(p.size());
        }
        // Checked before the file is compared, so a wrong split in expected_set shows up as its
        // own failure.
        EXPECT_EQ(lengths, c.package_lengths);
        expect_tsb(set.dir.path("network.tsb"), packages,
                   read_file(set.dir.path("network_info.txt")));
    }
}

TEST(VendrakPackageSet, SelectionBySlotAndOrderByTarget) {
    SetDir set;
    const Firmware fw4 = firmware(4, 33, 1);
    const Firmware fw12 = firmware(12, 48, 2);
    // Both firmware blocks take 80 bytes, so the first package has room for 1,048,576 - 224 - 64 =
    // 1,048,288 bytes and 288 go into the second.
    const Weights w = weights(kMiB);  // runs into a second package
    // Its file exists and differs from that of fw4 in size, address and version, so choosing the
    // second section for target 4 would change the package.
    const Firmware other4{4, "other4.bin", 0x1234, "OTHER", pattern_bytes(64, 3)};
    for (const Firmware& f : {fw4, fw12, other4}) {
        set.add(f);
    }
    set.add(w);
    // The file is really there, so the sections naming it must be passed over for their target and
    // not for a missing file.
    write_file(set.dir.path("odd.bin"), pattern_bytes(16, 4));
    // Sections in the order 16, 12, 4, a second target 4, and sections that
    // are ignored: unsupported targets, an empty file name, target 16 written
    // as "16" (which is 0x16).
    const std::string params =
        section_of(w) + section_of(fw12) + section_of(fw4) + section_of(other4) +
        image_section("0", "odd.bin", "0", "X") + image_section("5", "odd.bin", "0", "X") +
        image_section("0xD", "odd.bin", "0", "X") + image_section("16", "odd.bin", "0", "X") +
        image_section("9", "", "", "no file");
    write_text(set.dir.path("params.txt"), params);

    const ProcessResult result = set.run();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    // No message is expected for the ignored sections.
    EXPECT_EQ(result.err, kLoaderNotice);
    // Targets come out in the order 4, 12, 16, although the parameter file lists them the other
    // way round.
    expect_tsb(set.dir.path("network.tsb"), expected_set({fw4, fw12}, w, ""),
               read_file(set.dir.path("network_info.txt")));
}

TEST(VendrakPackageSet, ChunkAddressesWrapAround) {
    SetDir set;
    // The size is 1,048,500 bytes; without firmware the first package takes 1,048,448, which
    // leaves 52 for the second.
    Weights w = weights(kMiB - 96 + 20);
    w.addr = 0xFFFFFF00u;
    set.add(w);
    write_text(set.dir.path("params.txt"), section_of(w));
    const ProcessResult result = set.run();
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::vector<Bytes> packages = expected_set({}, w, "");
    // The address is first checked in the expected package against bytes written by hand:
    // 0xFFFFFF00 + 0xFFF80 wraps to 0x000FFE80, stored low byte first. The program's file is
    // compared after that.
    ASSERT_EQ(packages.size(), 2u);
    // The second chunk starts after the first chunk's 1,048,448 bytes, modulo 2^32.
    EXPECT_EQ(slice(packages[1], 36, 4), (Bytes{0x80, 0xFE, 0x0F, 0x00}));
    expect_tsb(set.dir.path("network.tsb"), packages, read_file(set.dir.path("network_info.txt")));
}

TEST(VendrakPackageSet, MissingOrEmptyWeightsGiveAFirmwareOnlySet) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty weights file" : "missing weights file");
        SetDir set;
        const Firmware fw = firmware(8, 200, 5);
        set.add(fw);
        const Weights w = weights(0);
        // The section names weights.bin in both rounds, but the file is created in just one of
        // them.
        if (empty) {
            set.add(w);
        }
        write_text(set.dir.path("params.txt"), section_of(w) + section_of(fw));
        const ProcessResult result = set.run();
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, "");
        // With the file missing, the message is expected three times: twice before the warning
        // that no weights are included and once after it.
        const std::string open_failed = "error: open weights.bin\n";
        EXPECT_EQ(result.err,
                  empty ? kWeightsZero + kNotIncluded + kLoaderNotice
                        : open_failed + open_failed + kNotIncluded + open_failed + kLoaderNotice);
        expect_tsb(set.dir.path("network.tsb"), expected_set({fw}, std::nullopt, ""),
                   read_file(set.dir.path("network_info.txt")));
    }
}

// Size of a directory as fstat reports it, which a read then fails on.
long directory_size(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    // The size of a directory depends on the file system, so the expected message takes it from
    // here at run time.
    return static_cast<long>(status.st_size);
}

// The verdict is the single line expected on stdout, held without its line break; err is the whole
// of stderr.
struct FailureCase {
    const char* name;
    std::vector<Firmware> firmware;  // files created for these
    std::optional<Weights> weights;
    std::string extra_params;  // sections beyond those of the images above
    std::string err;
    std::string verdict;
};

// For six images of 16 bytes the seven packages hold 7,339,040 bytes of weights. So 7,339,041 is
// refused by the package count, as is 7,339,136, while 7,339,137 already fails the check on the
// single image. In the case with two sections for target 4, fw8.bin is not created either, yet the
// messages name absent.bin alone, so a later section does not stand in for the first.
std::vector<FailureCase> failure_cases() {
    // Sizes of a lone firmware image add 96 bytes: exactly 1 MiB gives 1,048,576 + 96 = 1,048,672,
    // the number in the message. An image of 1,048,416 bytes is refused, 16 more than the
    // 1,048,400 that set_cases accepts. With weights it leaves 64 bytes, all taken by overhead, so
    // there is no room for a first chunk.
    const std::string not_included = kNotIncluded;
    return {
        {"no usable section",
         {},
         std::nullopt,
         image_section("3", "x.bin", "0", "v"),
         not_included,
         "Data Error"},
        {"missing firmware file, reported in planning and in reading",
         {},
         std::nullopt,
         image_section("4", "absent.bin", "0", "v") + image_section("4", "fw8.bin", "0", "v"),
         "error: open absent.bin\nerror: open absent.bin\n",
         "Data Error"},
        {"an image above the largest size at n = 7",
         {firmware(4, 16, 1), firmware(8, 16, 2), firmware(9, 16, 3), firmware(10, 16, 4),
          firmware(11, 16, 5), firmware(12, 16, 6)},
         weights(7339137),
         "",
         "error: max image size over. (7339137) \n",
         "Data Error"},
        {"the largest size at n = 7 passes that check but needs eight packages",
         {firmware(4, 16, 1), firmware(8, 16, 2), firmware(9, 16, 3), firmware(10, 16, 4),
          firmware(11, 16, 5), firmware(12, 16, 6)},
         weights(7339136),
         "",
         "error: max total image size over. \n",
         "Data Error"},
        {"the set would exceed 7 MiB",
         {firmware(4, 1000000, 1)},
         weights(7339296),
         "",
         "error: file size is too large > 7MB. \n",
         "Data Error"},
        // The planned fill against 7 MiB (0x700000): 96 + 32 + 576 + 32 +
        // 7,339,296 is exactly 7 MiB, which the 7 MiB check lets through and
        // the package count refuses; a firmware image one byte larger adds
        // 16 bytes to the fill.
        {"a fill of exactly 7 MiB is refused by the package count",
         {firmware(4, 576, 1)},
         weights(7339296),
         "",
         "error: max total image size over. \n",
         "Data Error"},
        {"a fill 16 bytes over 7 MiB",
         {firmware(4, 577, 1)},
         weights(7339296),
         "",
         "error: file size is too large > 7MB. \n",
         "Data Error"},
        // One byte more than the seven packages of "seven images and the
        // largest weights they leave room for".
        {"seven images, one weights byte beyond seven packages",
         {firmware(4, 16, 1), firmware(8, 16, 2), firmware(9, 16, 3), firmware(10, 16, 4),
          firmware(11, 16, 5), firmware(12, 16, 6)},
         weights(7339041),
         "",
         "error: max total image size over. \n",
         "Data Error"},
        {"an image runs over with 32 bytes left",
         {firmware(4, 1048416, 1)},
         weights(16),
         "",
         "",
         "Data Error"},
        {"firmware above 1 MiB",
         {firmware(4, kMiB + 1, 1)},
         std::nullopt,
         "",
         "error: too large file\n",
         "Data Error"},
        {"empty firmware",
         {firmware(4, 0, 1)},
         std::nullopt,
         "",
         "error: file_size=0 prohibited\n",
         "Data Error"},
        {"firmware of exactly 1 MiB makes the first package too large",
         {firmware(4, kMiB, 1)},
         std::nullopt,
         "",
         not_included + "error: too large package (1048672)\n",
         "Data Error"},
        {"first package of exactly 1 MiB",
         {firmware(4, 1048480, 1)},
         std::nullopt,
         "",
         not_included,
         "Internal Error"},
        {"first package too large for its end record",
         {firmware(4, 1048416, 1)},
         std::nullopt,
         "",
         not_included + "error: first download image gets too large\n",
         "Data Error"},
    };
}

TEST(VendrakPackageFailures, NothingIsWrittenWhenPlanningFails) {
    for (const FailureCase& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        SetDir set;
        std::string params;
        for (const Firmware& f : c.firmware) {
            set.add(f);
            params += section_of(f);
        }
        if (c.weights) {
            set.add(*c.weights);
            params += section_of(*c.weights);
        }
        write_text(set.dir.path("params.txt"), params + c.extra_params);
        // Planted so that a failing run which truncates, replaces or deletes the output is noticed
        // below.
        write_text(set.dir.path("network.tsb"), "an older file");

        const ProcessResult result = set.run();
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, c.verdict + "\n");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(read_file(set.dir.path("network.tsb")), text_bytes("an older file"));
    }
}

TEST(VendrakPackageFailures, ReadsThatFail) {
    // A directory opens and has a size, but cannot be read.
    for (const bool as_weights : {false, true}) {
        SCOPED_TRACE(as_weights ? "weights" : "firmware");
        SetDir set;
        // On Linux a directory can be opened for reading, but read returns -1, which gives the -1
        // in the expected message.
        std::filesystem::create_directory(set.dir.path("images"));
        const std::string size = std::to_string(directory_size(set.dir.path("images")));
        // A valid image for target 4 stands beside the directory, so the failed read is the one
        // thing that stops the set.
        const Firmware fw = firmware(4, 64, 1);
        set.add(fw);
        write_text(set.dir.path("params.txt"),
                   section_of(fw) + image_section(as_weights ? "10" : "8", "images", "0", "v"));
        const ProcessResult result = set.run();
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "Data Error\n");
        EXPECT_EQ(result.err, "error: read -1/" + size + " bytes\n");
        EXPECT_FALSE(file_exists(set.dir.path("network.tsb")));
    }
}

TEST(VendrakPackageFailures, OutputFileThatCannotBeCreated) {
    SetDir set;
    const Firmware fw = firmware(4, 64, 1);
    set.add(fw);
    write_text(set.dir.path("params.txt"), section_of(fw));
    // The prefix points into a directory that does not exist, so planning succeeds and opening the
    // output file fails. The last check shows that the directory is not created on the way.
    const ProcessResult result = set.run({"-o", "missing/out"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "Internal Error\n");
    EXPECT_EQ(result.err, kNotIncluded + "error: fopen missing/out.tsb\n");
    EXPECT_FALSE(std::filesystem::exists(set.dir.path("missing")));
}

TEST(VendrakPackageFailures, AFailedTrailerLeavesTheEarlierOutput) {
    SetDir set;
    const Firmware fw = firmware(4, 64, 1);
    const Weights w = weights(kMiB);
    set.add(fw);
    set.add(w);
    write_text(set.dir.path("params.txt"), section_of(fw) + section_of(w));
    write_text(set.dir.path("broken_info.txt"), "this is not a network description\n");
    ASSERT_EQ(set.run({"-o", "sub_out"}).exit_status, 0);
    // Kept in memory, since the second round below deletes the file.
    const Bytes good = read_file(set.dir.path("sub_out.tsb"));
    // The order matters: the first round needs the output of the good build, and the second one
    // removes it.
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "after a good build" : "no earlier output");
        if (!earlier) {
            std::remove(set.dir.path("sub_out.tsb").c_str());
        }
        // Taken after the removal, so in both rounds it shows the state just before the failing
        // run.
        const auto before = directory_snapshot(set.dir.root);
        // Called directly because SetDir::run would add the valid network information file.
        const ProcessResult result =
            run_vendrak(set.dir, {"-o", "sub_out", "-r", "broken_info.txt", "params.txt"});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "Parameter File Error\n");
        const std::string last_line = "Failed to read network info from file: broken_info.txt\n";
        // Guards the subtraction below, which would wrap for a shorter text. Lines before the last
        // one are left unchecked.
        ASSERT_GE(result.err.size(), last_line.size());
        EXPECT_EQ(result.err.substr(result.err.size() - last_line.size()), last_line);
        // The good build stays byte for byte; nothing else is left.
        EXPECT_TRUE(directory_snapshot(set.dir.root) == before);
        EXPECT_EQ(file_exists(set.dir.path("sub_out.tsb")), earlier);
    }
    // Confirms that the output protected above was a correct build, by comparing its part in front
    // of the trailer with the expected packages.
    EXPECT_EQ(
        Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(tsb_packages_end(good))),
        expected_tsb_packages(expected_set({fw}, w, "")));
}

}  // namespace
