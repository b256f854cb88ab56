// The reader and the check on damaged bytes, in-process: whatever the bytes
// say, they end with problems and offsets inside the file, never a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "byte_source.h"
#include "extract.h"
#include "memory_output.h"
#include "package_format.h"
#include "package_writer.h"
#include "sensor_param_manager.h"
#include "test_files.h"
#include "tsb_check.h"
#include "tsb_reader.h"

namespace {

// One package with a 100-byte firmware image (target 4) and 40 bytes of
// weights, in plain byte order: a plain package file.
Bytes small_package() {
    Bytes package(1024, 0);
    uint32_t position = kPackageHeaderSize + kPackageInfoSize;
    uint8_t version[kVersionFieldSize] = {'V', '1'};
    const Bytes firmware = pattern_bytes(100, 1);
    const Bytes weights = pattern_bytes(40, 2);
    store_image_block(package.data() + position, 4, 0x100, version, firmware.data(), 100);
    position += static_cast<uint32_t>(image_block_length(100));
    store_image_block(package.data() + position, 16, 0x8000, version, weights.data(), 40);
    position += static_cast<uint32_t>(image_block_length(40));
    store_package_end(package.data() + position);
    const uint32_t length = position + kPackageEndSize;
    store_package_header(package.data(), {length - 64, 1, 1, 1});
    store_package_info(package.data() + kPackageHeaderSize, {2, {'P'}});
    package.resize(length);
    return package;
}

// A small sound .tsb made with the project's own package writer and trailer
// from small_package, into a memory file adopted as the output; also saved as
// small.tsb in dir.
Bytes small_tsb(const TempDir& dir) {
    const Bytes package = small_package();
    const uint32_t length = static_cast<uint32_t>(package.size());
    const std::string info = dir.path("network_info.txt");
    write_text(info,
               "networkNum=1\nnetworkOrdinal=0\ninputTensorWidth=8\ninputTensorHeight=8\n"
               "inputTensorFormat=RGB\noutputTensorNum=1\noutputTensorDimSize0=10\n"
               "outputTensorPadding0=0\noutputTensorBytesPerElement0=1\n");
    MemoryOutput memory;
    const CollectedMessages messages;
    EXPECT_EQ(write_package(memory.output, package.data(), length), 0);
    EXPECT_EQ(append_register_trailer(info.c_str(), memory.output), RunStatus::Ok);
    const Bytes bytes = memory.bytes();
    write_file(dir.path("small.tsb"), bytes);
    return bytes;
}

CheckResult check_bytes(const Bytes& bytes, TsbModel& model) {
    const ByteSource source = byte_source_from_memory(bytes.data(), bytes.size());
    EXPECT_TRUE(read_tsb(source, model).ok());
    CheckResult result;
    EXPECT_TRUE(check_tsb(source, model, result).ok());
    return result;
}

void expect_offsets_inside(const CheckResult& result, const Bytes& bytes) {
    for (const Problem& problem : result.problems) {
        EXPECT_LE(problem.offset, bytes.size()) << problem.message;
        EXPECT_FALSE(problem.message.empty());
    }
}

TEST(ReaderRobustness, SoundFileHasNoProblems) {
    TempDir dir;
    const Bytes bytes = small_tsb(dir);
    TsbModel model;
    const CheckResult result = check_bytes(bytes, model);
    for (const Problem& problem : result.problems) {
        ADD_FAILURE() << problem.offset << ": " << problem.message;
    }
    ASSERT_EQ(model.packages.size(), 1u);
    EXPECT_EQ(model.packages[0].images.size(), 2u);
    EXPECT_EQ(model.packages[0].images[0].pad, 12u);
    EXPECT_EQ(model.packages[0].images[1].pad, 8u);
    EXPECT_EQ(model.trailer.registers.size(), 392u);
}

TEST(ReaderRobustness, EveryTruncationIsAProblemWithAnOffset) {
    TempDir dir;
    const Bytes bytes = small_tsb(dir);
    for (size_t length = 0; length < bytes.size(); ++length) {
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        TsbModel model;
        const CheckResult result = check_bytes(cut, model);
        EXPECT_FALSE(result.sound()) << "cut at " << length;
        expect_offsets_inside(result, cut);
    }
}

TEST(ReaderRobustness, EverySingleByteChangeIsReadWithoutHarm) {
    TempDir dir;
    const Bytes bytes = small_tsb(dir);
    // Each byte XORed with a few masks; some changes are harmless (data
    // bytes), the rest must be found; none may upset the reader.
    size_t found = 0;
    size_t changes = 0;
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (const uint8_t mask : {0x01, 0x80, 0xFF}) {
            Bytes changed = bytes;
            changed[at] ^= mask;
            TsbModel model;
            const CheckResult result = check_bytes(changed, model);
            expect_offsets_inside(result, changed);
            ++changes;
            found += result.sound() ? 0 : 1;
        }
    }
    // Data bytes, the versions' text and the network text's harmless parts
    // aside, changes are found.
    EXPECT_GT(found, changes / 4);
}

// The plain package file is read like the .tsb: sound as it is; every cut
// and every single-byte change ends with problems at offsets inside it; and
// every cut past the firmware block still gives that image whole.
TEST(ReaderRobustness, PlainPackageFileCutsAndChanges) {
    const Bytes lvq = small_package();
    TsbModel sound_model;
    EXPECT_TRUE(check_bytes(lvq, sound_model).sound());
    EXPECT_TRUE(sound_model.plain);
    ASSERT_EQ(sound_model.packages.size(), 1u);
    EXPECT_EQ(sound_model.packages[0].images.size(), 2u);

    TempDir dir;
    const std::string out = dir.path("x");
    const Bytes firmware = pattern_bytes(100, 1);
    const size_t firmware_end = kPackageHeaderSize + kPackageInfoSize + image_block_length(100);
    for (size_t length = 0; length < lvq.size(); ++length) {
        const Bytes cut(lvq.begin(), lvq.begin() + static_cast<long>(length));
        TsbModel model;
        const CheckResult result = check_bytes(cut, model);
        EXPECT_FALSE(result.sound()) << "cut at " << length;
        expect_offsets_inside(result, cut);

        std::filesystem::remove_all(out);
        const ByteSource source = byte_source_from_memory(cut.data(), cut.size());
        ExtractReport report;
        const InspectOutcome extracted = extract_tsb_into(source, model, false, "", out, report);
        if (length >= firmware_end) {
            ASSERT_TRUE(extracted.ok()) << "cut at " << length << ": " << extracted.message;
            EXPECT_TRUE(read_file(out + "/target_0x04.bin") == firmware) << "cut at " << length;
            // The weights block is named once its header is in the file,
            // before that as an image that image_count names.
            const std::string lost = length >= firmware_end + kImageHeaderSize
                                         ? "not recovered: the weights (target 0x10), "
                                         : "not recovered: 1 of the 2 images that its "
                                           "image_count names, ";
            EXPECT_EQ(report.damage,
                      "package 1 cannot be read whole; " + lost + "packages.lvq, params.txt")
                << "cut at " << length;
        } else if (extracted.ok()) {
            EXPECT_FALSE(file_exists(out + "/target_0x04.bin")) << "cut at " << length;
        }
    }
    for (size_t at = 0; at < lvq.size(); ++at) {
        Bytes changed = lvq;
        changed[at] ^= 0x80;
        TsbModel model;
        expect_offsets_inside(check_bytes(changed, model), changed);
    }
}

// The process's open descriptors, by number.
size_t open_descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Extraction owns each descriptor once: a thousand runs in one process, read
// from a file and from memory, committed, failed and discarded, leave the
// process with the descriptors it had.
TEST(ReaderRobustness, ExtractionsLeaveNoDescriptorOpen) {
    TempDir dir;
    const Bytes bytes = small_tsb(dir);
    TsbModel model;
    ASSERT_TRUE(check_bytes(bytes, model).sound());
    const int fd = open(dir.path("small.tsb").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ByteSource file_source;
    file_source.fd = fd;
    file_source.size = bytes.size();
    const ByteSource memory_source = byte_source_from_memory(bytes.data(), bytes.size());
    write_text(dir.path("not_a_directory"), "x");
    const std::string out = dir.path("out");

    const size_t before = open_descriptors();
    for (int run = 0; run < 1000; ++run) {
        const ByteSource& source = run % 2 == 0 ? file_source : memory_source;
        ExtractReport report;
        switch (run % 4) {
            case 0:
            case 1: {
                const InspectOutcome extracted =
                    extract_tsb_into(source, model, true, "", out, report);
                ASSERT_TRUE(extracted.ok()) << extracted.message;
                break;
            }
            case 2: {
                // Staged, then given up, as tsbinfo does when its report
                // cannot be written.
                OutputDirectory staged;
                staged.path = out;
                staged.force = true;
                const InspectOutcome extracted =
                    extract_tsb(source, model, true, "", staged, report);
                ASSERT_TRUE(extracted.ok()) << extracted.message;
                discard_staged_files(staged);
                break;
            }
            default:
                EXPECT_EQ(
                    extract_tsb_into(source, model, true, "", dir.path("not_a_directory"), report)
                        .kind,
                    FaultKind::Output);
                break;
        }
    }
    EXPECT_EQ(open_descriptors(), before);
    close(fd);
    // The six files of the last run, and no hidden file left by any run.
    EXPECT_EQ(directory_snapshot(out).size(), 6u);
}

// More images than an extraction keeps unnamed files open for: the rest go
// under hidden names, and every one ends under its own name.
TEST(ReaderRobustness, ManyImagesAreExtractedWithinTheDescriptorLimit) {
    constexpr uint32_t kImages = kMaxOpenGroupFiles + 8;
    Bytes package(
        kPackageHeaderSize + kPackageInfoSize + kImages * image_block_length(16) + kPackageEndSize,
        0);
    uint32_t position = kPackageHeaderSize + kPackageInfoSize;
    const uint8_t version[kVersionFieldSize] = {};
    for (uint32_t i = 0; i < kImages; ++i) {
        const Bytes data = pattern_bytes(16, i);
        store_image_block(package.data() + position, 4, 0x100, version, data.data(), 16);
        position += static_cast<uint32_t>(image_block_length(16));
    }
    store_package_end(package.data() + position);
    const uint32_t length = static_cast<uint32_t>(package.size());
    store_package_header(package.data(), {length - 64, 1, 1, 1});
    store_package_info(package.data() + kPackageHeaderSize, {static_cast<uint16_t>(kImages), {}});

    TsbModel model;
    check_bytes(package, model);
    ASSERT_EQ(model.packages.size(), 1u);
    TempDir dir;
    const size_t before = open_descriptors();
    const ByteSource source = byte_source_from_memory(package.data(), package.size());
    ExtractReport report;
    const InspectOutcome extracted =
        extract_tsb_into(source, model, false, "", dir.path("out"), report);
    ASSERT_TRUE(extracted.ok()) << extracted.message;
    EXPECT_EQ(open_descriptors(), before);
    const std::map<std::string, std::string> files = directory_snapshot(dir.path("out"));
    size_t images = 0;
    for (const auto& [name, contents] : files) {
        EXPECT_NE(name[0], '.') << name;
        images += name.rfind("target_0x04", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(images, kImages);
}

TEST(ReaderRobustness, HugeDeclaredSizesStayBounded) {
    TempDir dir;
    Bytes bytes = small_tsb(dir);
    // download_size and image_size of 0xFFFFFFF0 (stored word-reversed).
    for (const size_t field : {size_t{4}, size_t{64 + 8}}) {
        Bytes changed = bytes;
        changed[field] = 0xFF;
        changed[field + 1] = 0xFF;
        changed[field + 2] = 0xFF;
        changed[field + 3] = 0xF0;
        TsbModel model;
        const CheckResult result = check_bytes(changed, model);
        EXPECT_FALSE(result.sound());
        expect_offsets_inside(result, changed);
    }
}

}  // namespace
