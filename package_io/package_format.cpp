/*
 * Converts the records of a download package between plain structs and their fixed little-endian
 * byte layout, and builds padded image blocks. The functions share no state and take no buffer
 * length, so the caller must supply enough bytes for the record or block. Each store function for
 * a record clears it before filling in fields, while the load functions read the same offsets
 * back. The download size depends on the finished length, so it can be patched into a header that
 * is already stored.
 */
#include "package_format.h"

#include <cstring>

#include "byte_order.h"

void store_package_header(uint8_t* dst, const PackageHeader& header) {
    // Clearing first gives the reserved bytes 13 to 31 a defined value, whatever dst held before.
    std::memset(dst, 0, kPackageHeaderSize);
    std::memcpy(dst + kHeaderMagicOffset, kPackageMagic, sizeof kPackageMagic);
    store_le32(dst + kHeaderDownloadSizeOffset, header.download_size);
    store_le16(dst + kHeaderCurrentNumOffset, header.current_num);
    store_le16(dst + kHeaderTotalNumOffset, header.total_num);
    dst[kHeaderFlagOffset] = header.hdr_flag;
}

void store_package_info(uint8_t* dst, const PackageInfo& info) {
    std::memset(dst, 0, kPackageInfoSize);
    store_le16(dst + kInfoImageCountOffset, info.image_count);
    std::memcpy(dst + kInfoPacketVersionOffset, info.packet_version, kVersionFieldSize);
}

void store_image_header(uint8_t* dst, const ImageHeader& header) {
    std::memset(dst, 0, kImageHeaderSize);
    store_le32(dst + kImageTargetIdOffset, header.target_id);
    store_le32(dst + kImageTargetAddrOffset, header.target_addr);
    store_le32(dst + kImageSizeOffset, header.image_size);
    std::memcpy(dst + kImageVersionOffset, header.version_str, kVersionFieldSize);
}

void store_package_end(uint8_t* dst) {
    std::memset(dst, 0, kPackageEndSize);
    std::memcpy(dst + kEndMagicOffset, kPackageEndMagic, sizeof kPackageEndMagic);
}

PackageHeader load_package_header(const uint8_t* src) {
    PackageHeader header{};
    header.download_size = load_le32(src + kHeaderDownloadSizeOffset);
    header.current_num = load_le16(src + kHeaderCurrentNumOffset);
    header.total_num = load_le16(src + kHeaderTotalNumOffset);
    header.hdr_flag = src[kHeaderFlagOffset];
    return header;
}

PackageInfo load_package_info(const uint8_t* src) {
    PackageInfo info{};
    info.image_count = load_le16(src + kInfoImageCountOffset);
    // All 16 bytes may be text, so the copied field must not be read as a NUL-terminated string.
    std::memcpy(info.packet_version, src + kInfoPacketVersionOffset, kVersionFieldSize);
    return info;
}

ImageHeader load_image_header(const uint8_t* src) {
    ImageHeader header{};
    header.target_id = load_le32(src + kImageTargetIdOffset);
    header.target_addr = load_le32(src + kImageTargetAddrOffset);
    header.image_size = load_le32(src + kImageSizeOffset);
    std::memcpy(header.version_str, src + kImageVersionOffset, kVersionFieldSize);
    return header;
}

// The size leaves out the header and end record: a package of 1048576 bytes gets 1048512. A length
// below 64 would wrap around, as the subtraction is unsigned.
void set_download_size(uint8_t* package, uint32_t package_length) {
    store_le32(package + kHeaderDownloadSizeOffset,
               package_length - kPackageHeaderSize - kPackageEndSize);
}

void copy_version_field(uint8_t (&field)[kVersionFieldSize], const char* text) {
    std::memset(field, 0, kVersionFieldSize);
    // The length test comes before the read, so text is never read past its sixteenth character.
    for (size_t i = 0; i < kVersionFieldSize && text[i] != '\0'; ++i) {
        field[i] = static_cast<uint8_t>(text[i]);
    }
}

void store_image_block_frame(uint8_t* dst, uint32_t target_id, uint32_t target_addr,
                             const uint8_t (&version)[kVersionFieldSize], uint32_t data_length) {
    // For 100 data bytes pad is 12, image_size becomes 112, and bytes 132 to 143 of the block each
    // hold 12. A length divisible by 16, zero included, gets no pad bytes.
    const uint32_t pad = image_pad_length(data_length);
    ImageHeader header{};
    header.target_id = target_id;
    header.target_addr = target_addr;
    header.image_size = data_length + pad;
    std::memcpy(header.version_str, version, kVersionFieldSize);
    store_image_header(dst, header);
    std::memset(dst + kImageHeaderSize + data_length, static_cast<int>(pad), pad);
}

void store_image_block(uint8_t* dst, uint32_t target_id, uint32_t target_addr,
                       const uint8_t (&version)[kVersionFieldSize], const uint8_t* data,
                       uint32_t data_length) {
    // memcpy must not be given a null pointer even for zero bytes, so this test lets an empty
    // image pass null data.
    if (data_length > 0) {
        std::memcpy(dst + kImageHeaderSize, data, data_length);
    }
    store_image_block_frame(dst, target_id, target_addr, version, data_length);
}
