#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpio_newc_format.h"
#include "package_format.h"

// What the reader learns from a .tsb file: its packages (in plain byte order),
// the trailer archive as seen by our own walk and by libarchive, and every
// problem met on the way. The check, the reports and the extraction all work
// from this record.

// One finding, tied to the byte offset in the file where it was found.
struct Problem {
    uint64_t offset = 0;
    std::string message;
    // A stable name of the kind of problem ("package.total_num"), which the
    // JSON document carries beside the message and the tsbinfo manual lists;
    // scripts and tests key on it rather than on the wording.
    const char* id = "";
};

// One image block: a firmware image or a weights chunk.
struct ImageRecord {
    uint32_t position = 0;                  // of its ImageHeader within the package
    uint8_t header[kImageHeaderSize] = {};  // plain byte order
    ImageHeader fields{};
    // Bytes between this header and the next record: image_size, unless the
    // reader had to locate the next record otherwise.
    uint32_t area_size = 0;
    // The last bytes of that area (up to 16), where pad bytes sit.
    uint8_t tail[16] = {};
    uint32_t tail_length = 0;
    // Pad bytes under the reading the reader chose (see choose_pad_length).
    uint32_t pad = 0;
    // Weights chunks only: their number from 0 and where they start in the weights.
    int chunk_index = -1;
    uint64_t weights_offset = 0;

    uint32_t data_length() const { return area_size - pad; }
};

struct PackageRecord {
    uint64_t offset = 0;  // in the file
    // False in a plain package file (.lvq), which stores the words as they are.
    bool words_reversed = true;
    uint32_t length = 0;           // as the reader resolved it
    uint64_t declared_length = 0;  // download_size + 64
    uint8_t header[kPackageHeaderSize] = {};
    PackageHeader fields{};
    bool has_info = false;
    uint8_t info[kPackageInfoSize] = {};
    PackageInfo info_fields{};
    std::vector<ImageRecord> images;
    // False when the blocks do not chain up by their own image_size values
    // (the reader located them otherwise, or only in part).
    bool layout_sound = true;
    uint8_t end[kPackageEndSize] = {};
};

// A member as our own walk over the newc headers finds it.
struct CpioMember {
    uint64_t header_offset = 0;  // in the file
    uint32_t fields[kNewcFieldCount] = {};
    std::string name;
    uint64_t data_offset = 0;  // in the file
};

// A member as libarchive's reader reports it.
struct ArchiveEntryView {
    std::string name;
    int64_t size = 0;
    uint32_t mode = 0;  // file type and permission bits
};

struct TrailerRecord {
    bool present = false;
    uint64_t offset = 0;  // where the packages end and the archive begins
    // Our own walk: the members before the end-of-archive record, and the
    // offset just after that record (with its alignment) when it was reached.
    std::vector<CpioMember> members;
    bool end_found = false;
    uint64_t end_record_offset = 0;  // header of the end-of-archive record
    uint64_t end = 0;
    // libarchive's reading, the independent cross-check of the walk.
    bool archive_ok = false;
    std::string archive_error;
    std::vector<ArchiveEntryView> entries;
    // Contents of the "vsr820_regs" member, read at the offset the walk found
    // (up to kRegisterCaptureLimit bytes).
    bool registers_found = false;
    std::vector<uint8_t> registers;
    uint64_t registers_offset = 0;  // file offset of the member's data
};

struct TsbModel {
    uint64_t file_size = 0;
    // A plain package file (.lvq, beginning with "4649"): packages in plain
    // byte order and no trailer.
    bool plain = false;
    std::vector<PackageRecord> packages;
    uint64_t packages_end = 0;
    // False when the reader had to stop before the end of the packages.
    bool packages_complete = false;
    TrailerRecord trailer;
    std::vector<Problem> problems;
};

// An image is intact when its own image_size leads to the record that
// follows it, whatever else in its package is damaged: its data can be given.
inline bool image_intact(const ImageRecord& image) {
    return image.area_size == image.fields.image_size;
}

// The weights come only whole: every package read and every chunk intact.
inline bool weights_whole(const TsbModel& model) {
    bool any_chunk = false;
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            if (image.chunk_index >= 0) {
                if (!image_intact(image)) {
                    return false;
                }
                any_chunk = true;
            }
        }
    }
    return any_chunk && model.packages_complete;
}

// File offset of a field that starts at byte q of a package at package_offset
// and is length bytes long (length <= 4, within one 32-bit word): words are
// stored byte-reversed, so this is the lowest file offset among its bytes.
inline uint64_t field_file_offset(uint64_t package_offset, uint64_t q, uint64_t length = 1) {
    return package_offset + (q & ~uint64_t{3}) + 3 - ((q + length - 1) & 3);
}

// The same for a field of a package as the reader found it: in a plain
// package file the bytes stand where the package puts them.
inline uint64_t field_file_offset(const PackageRecord& package, uint64_t q, uint64_t length = 1) {
    return package.words_reversed ? field_file_offset(package.offset, q, length)
                                  : package.offset + q;
}
