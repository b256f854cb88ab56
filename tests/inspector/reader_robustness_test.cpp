// The reader and the check on damaged bytes, in-process: whatever the bytes
// say, they end with problems and offsets inside the file, never a crash.
#include <gtest/gtest.h>

#include <cstring>

#include "byte_source.h"
#include "package_format.h"
#include "package_writer.h"
#include "sensor_param_manager.h"
#include "test_files.h"
#include "tsb_check.h"
#include "tsb_reader.h"

namespace {

// A small sound .tsb made with the project's own package writer and trailer:
// one package with a 100-byte firmware image and 40 bytes of weights.
Bytes small_tsb(const TempDir& dir) {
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
    const std::string path = dir.path("small.tsb");
    const std::string info = dir.path("network_info.txt");
    write_text(info,
               "networkNum=1\nnetworkOrdinal=0\ninputTensorWidth=8\ninputTensorHeight=8\n"
               "inputTensorFormat=RGB\noutputTensorNum=1\noutputTensorDimSize0=10\n"
               "outputTensorPadding0=0\noutputTensorBytesPerElement0=1\n");
    EXPECT_EQ(write_package_file(path.c_str(), package.data(), length, false), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(append_register_trailer(info.c_str(), path.c_str()), RunStatus::Ok);
    testing::internal::GetCapturedStderr();
    return read_file(path);
}

CheckResult check_bytes(const Bytes& bytes, TsbModel& model) {
    const ByteSource source = byte_source_from_memory(bytes.data(), bytes.size());
    read_tsb(source, model);
    CheckResult result;
    check_tsb(source, model, result);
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
