/*
 * Checks the byte layout of a package against literal bytes: header, info record, image block and
 * end record, then a whole package assembled from them. The store functions write into buffers the
 * tests own, several prefilled with nonzero bytes so that a byte left unwritten shows up. Header,
 * info and image header are also read back through the load functions. The literals pin byte order
 * and offsets, which a round trip alone would not.
 */
#include "package_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

Bytes zeros(size_t n) {
    return Bytes(n, 0);
}

void append(Bytes& to, std::initializer_list<uint8_t> bytes) {
    to.insert(to.end(), bytes);
}

}  // namespace

TEST(PackageFormat, HeaderOfSecondPackageOfTwo) {
    Bytes record = zeros(kPackageHeaderSize);
    record[20] = 0xEE;  // stale bytes in the buffer must be cleared
    store_package_header(record.data(), PackageHeader{0x100, 2, 2, 0});
    // Numbers are little-endian: 0x100 becomes 00 01 00 00 at offset 4, and the two 16-bit package
    // numbers follow at 8 and 10.
    const Bytes expected = {'4',  '6',  '4', '9', 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x02,
                            0x00, 0x00, 0,   0,   0,    0,    0,    0,    0,    0,    0,
                            0,    0,    0,   0,   0,    0,    0,    0,    0,    0};
    EXPECT_EQ(record, expected);

    const PackageHeader back = load_package_header(record.data());
    EXPECT_EQ(back.download_size, 0x100u);
    EXPECT_EQ(back.current_num, 2);
    EXPECT_EQ(back.total_num, 2);
    EXPECT_EQ(back.hdr_flag, 0);
}

TEST(PackageFormat, PackageEndIsZerosThenEndMagic) {
    Bytes record(kPackageEndSize, 0xAA);
    store_package_end(record.data());
    Bytes expected = zeros(28);
    append(expected, {'5', '9', '6', '3'});
    EXPECT_EQ(record, expected);
}

TEST(PackageFormat, VersionFieldsAreCutAndNulFilled) {
    uint8_t field[kVersionFieldSize];
    copy_version_field(field, "v1.2");
    EXPECT_EQ(0, std::memcmp(field, "v1.2\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    copy_version_field(field, "0123456789ABCDEFXYZ");  // longer than the field
    // A text of 16 or more characters fills the field and leaves no terminating NUL, so the field
    // has to be compared by length, not as a C string.
    EXPECT_EQ(0, std::memcmp(field, "0123456789ABCDEF", 16));
    copy_version_field(field, "");
    EXPECT_EQ(0, std::memcmp(field, Bytes(16, 0).data(), 16));
}

TEST(PackageFormat, PadLengthsAndBlockLengths) {
    struct Case {
        uint64_t data;
        uint32_t pad;
        uint64_t block;
    };
    // A block is a 32-byte header, the data and a pad up to a multiple of 16: 100 bytes give 32 +
    // 100 + 12 = 144. Data already on a multiple gets no pad. The last row, with a 32-byte package
    // header and end record, makes exactly 1048576 bytes.
    const Case cases[] = {{0, 0, 32},   {1, 15, 48},    {15, 1, 48},          {16, 0, 48},
                          {96, 0, 128}, {100, 12, 144}, {1048480, 0, 1048512}};
    for (const Case& c : cases) {
        EXPECT_EQ(image_pad_length(c.data), c.pad) << c.data;
        EXPECT_EQ(image_block_length(c.data), c.block) << c.data;
    }
}

TEST(PackageFormat, ImageBlockOfHundredBytesHasTwelvePadBytesOfTwelve) {
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i + 1);
    }
    uint8_t version[kVersionFieldSize];
    copy_version_field(version, "FW-1");
    Bytes block(image_block_length(100), 0xEE);
    store_image_block(block.data(), 8, 0x12345678, version, data.data(), 100);

    Bytes expected;
    // The size field holds 112, data plus pad, without the 32 header bytes.
    append(expected, {0x08, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 112, 0, 0, 0, 0, 0, 0, 0});
    append(expected, {'F', 'W', '-', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    expected.insert(expected.end(), data.begin(), data.end());
    // Count first, then value: each pad byte holds the pad length.
    expected.insert(expected.end(), 12, 12);
    EXPECT_EQ(block.size(), 144u);
    EXPECT_EQ(block, expected);

    const ImageHeader header = load_image_header(block.data());
    EXPECT_EQ(header.target_id, 8u);
    EXPECT_EQ(header.target_addr, 0x12345678u);
    EXPECT_EQ(header.image_size, 112u);
}

TEST(PackageFormat, FirstPackageWithOneSixteenByteImage) {
    // Header, PackageInfo, one block of 32 + 16 bytes, end record: 144 bytes,
    // download_size 80.
    Bytes package(144, 0xEE);
    const Bytes image(16, 0x5A);
    PackageInfo info{};
    info.image_count = 1;
    copy_version_field(info.packet_version, "0123456789ABCDEF");
    uint8_t version[kVersionFieldSize];
    copy_version_field(version, "");
    store_package_header(package.data(), PackageHeader{0, 1, 1, 1});
    store_package_info(package.data() + kInfoOffsetInPackage, info);
    store_image_block(package.data() + 64, 4, 0, version, image.data(), 16);
    store_package_end(package.data() + 112);
    // Has to follow store_package_header, which writes the size field as 0. The result is 144 less
    // the 64 bytes of header and info: 48 for the block plus 32 for the end record.
    set_download_size(package.data(), 144);

    Bytes expected;
    append(expected, {'4', '6', '4', '9', 80, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0});
    expected.insert(expected.end(), 16, 0);
    append(expected, {1, 0});
    expected.insert(expected.end(), 14, 0);
    append(expected,
           {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'});
    append(expected, {4, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0});
    expected.insert(expected.end(), 16, 0);
    expected.insert(expected.end(), 16, 0x5A);
    expected.insert(expected.end(), 28, 0);
    append(expected, {'5', '9', '6', '3'});
    EXPECT_EQ(package, expected);

    const PackageInfo back = load_package_info(package.data() + kInfoOffsetInPackage);
    EXPECT_EQ(back.image_count, 1);
    EXPECT_EQ(0, std::memcmp(back.packet_version, "0123456789ABCDEF", 16));
}
