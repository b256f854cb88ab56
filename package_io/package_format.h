#pragma once

#include <cstddef>
#include <cstdint>

// Byte layout of a download package. A package is a PackageHeader, in the first
// package a PackageInfo, then image blocks (ImageHeader, data, pad bytes) and a
// PackageEnd. All numbers are little-endian; every record is 16-byte aligned in
// length. This header is the one place for the sizes, offsets and magic numbers.

inline constexpr uint32_t kPackageMaxSize = 1048576;  // 1 MiB
inline constexpr uint32_t kPackageHeaderSize = 32;
inline constexpr uint32_t kPackageInfoSize = 32;
inline constexpr uint32_t kImageHeaderSize = 32;
inline constexpr uint32_t kPackageEndSize = 32;
inline constexpr uint32_t kMaxPackageCount = 7;
// Weights bytes that fill one later package exactly (1 MiB less header, chunk
// header and end record).
inline constexpr uint32_t kLaterChunkCapacity = 0xFFFA0;
inline constexpr uint32_t kVersionFieldSize = 16;
inline constexpr uint32_t kWeightsTargetId = 16;
// Targets that take a firmware image; the weights go to kWeightsTargetId.
inline constexpr uint32_t kFirmwareTargetIds[] = {4, 8, 9, 10, 11, 12};

inline constexpr bool is_firmware_target(uint32_t target_id) {
    for (uint32_t firmware : kFirmwareTargetIds) {
        if (target_id == firmware) {
            return true;
        }
    }
    return false;
}

// True for the target ids that may go into a package set.
inline constexpr bool is_supported_target(uint32_t target_id) {
    return is_firmware_target(target_id) || target_id == kWeightsTargetId;
}

inline constexpr uint8_t kPackageMagic[4] = {'4', '6', '4', '9'};
inline constexpr uint8_t kPackageEndMagic[4] = {'5', '9', '6', '3'};

// Field offsets within the PackageHeader (at offset 0 of every package).
inline constexpr size_t kHeaderMagicOffset = 0;
inline constexpr size_t kHeaderDownloadSizeOffset = 4;
inline constexpr size_t kHeaderCurrentNumOffset = 8;
inline constexpr size_t kHeaderTotalNumOffset = 10;
inline constexpr size_t kHeaderFlagOffset = 12;
inline constexpr size_t kHeaderReservedOffset = 13;  // 19 reserved bytes up to 32

// Field offsets within the PackageInfo (at offset 32 of the first package).
inline constexpr size_t kInfoOffsetInPackage = kPackageHeaderSize;
inline constexpr size_t kInfoImageCountOffset = 0;
inline constexpr size_t kInfoReservedOffset = 2;  // 14 reserved bytes
inline constexpr size_t kInfoPacketVersionOffset = 16;

// Field offsets within an ImageHeader.
inline constexpr size_t kImageTargetIdOffset = 0;
inline constexpr size_t kImageTargetAddrOffset = 4;
inline constexpr size_t kImageSizeOffset = 8;
inline constexpr size_t kImageReservedOffset = 12;  // 4 reserved bytes
inline constexpr size_t kImageVersionOffset = 16;

// The PackageEnd: 28 zero bytes, then the end magic.
inline constexpr size_t kEndMagicOffset = 28;

struct PackageHeader {
    uint32_t download_size;
    uint16_t current_num;
    uint16_t total_num;
    uint8_t hdr_flag;
};

struct PackageInfo {
    uint16_t image_count;
    uint8_t packet_version[kVersionFieldSize];
};

struct ImageHeader {
    uint32_t target_id;
    uint32_t target_addr;
    uint32_t image_size;
    uint8_t version_str[kVersionFieldSize];
};

// Writes all 32 bytes of the record: magic, fields, zero reserved bytes.
void store_package_header(uint8_t* dst, const PackageHeader& header);
void store_package_info(uint8_t* dst, const PackageInfo& info);
void store_image_header(uint8_t* dst, const ImageHeader& header);
void store_package_end(uint8_t* dst);

// Reads the fields of a record; the magic and reserved bytes are not checked.
PackageHeader load_package_header(const uint8_t* src);
PackageInfo load_package_info(const uint8_t* src);
ImageHeader load_image_header(const uint8_t* src);

// Sets download_size of a finished package of the given length.
void set_download_size(uint8_t* package, uint32_t package_length);

// Copies the first 16 characters of a NUL-terminated string into a version
// field, NUL-filling the rest; no terminating NUL when the string has 16.
void copy_version_field(uint8_t (&field)[kVersionFieldSize], const char* text);

// Pad bytes after data of the given length: (16 - length % 16) % 16.
inline uint32_t image_pad_length(uint64_t data_length) {
    return static_cast<uint32_t>((16 - data_length % 16) % 16);
}

// Length of a whole image block: header, data and pad bytes.
inline uint64_t image_block_length(uint64_t data_length) {
    return kImageHeaderSize + data_length + image_pad_length(data_length);
}

// Writes a whole image block at dst: the header (image_size is set from the
// data length), the data and the pad bytes, each holding the pad count.
// dst must hold image_block_length(data_length) bytes.
void store_image_block(uint8_t* dst, uint32_t target_id, uint32_t target_addr,
                       const uint8_t (&version)[kVersionFieldSize], const uint8_t* data,
                       uint32_t data_length);

// Writes the header and the pad bytes of an image block whose data already
// lies at dst + kImageHeaderSize (read there in place): the same block as
// store_image_block without copying the data.
void store_image_block_frame(uint8_t* dst, uint32_t target_id, uint32_t target_addr,
                             const uint8_t (&version)[kVersionFieldSize], uint32_t data_length);
