// Walks the packages of a .tsb or .lvq file. Each package is read in plain byte order
// and its image blocks are stepped over with step_block, the one rule for
// where a block ends. When the blocks do not lead to a PackageEnd, the reader
// recovers in this order:
//   1. trust download_size: when a PackageEnd stands where it says, look for
//      the one image_size that breaks the chain (find_size_fault: a single
//      changed byte that makes the blocks lead exactly to that end);
//   2. otherwise follow the blocks to that end asking only that each ends
//      before it (walk_to), to show what lies there;
//   3. when download_size is no valid length either, stop at this package.
#include "package_walker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "byte_order.h"
#include "cpio_newc_format.h"
#include "scoped_resources.h"
#include "text_format.h"
#include "word_reversal.h"

namespace {

constexpr uint8_t kReversedPackageMagic[4] = {kPackageMagic[3], kPackageMagic[2], kPackageMagic[1],
                                              kPackageMagic[0]};

// A set holds at most 7 packages; reading stops at an 8th so that memory
// stays bounded whatever the file holds.
constexpr size_t kPackageReadLimit = kMaxPackageCount;

bool is_end_record(const uint8_t* record) {
    for (size_t i = 0; i < kEndMagicOffset; ++i) {
        if (record[i] != 0) {
            return false;
        }
    }
    return std::memcmp(record + kEndMagicOffset, kPackageEndMagic, sizeof kPackageEndMagic) == 0;
}

// The image blocks of one package, found by following image_size from block
// to block.
struct LayoutWalk {
    bool ok = false;
    uint32_t end_position = 0;  // where the PackageEnd stands
    std::vector<ImageRecord> images;
    Problem failure;
};

// Longest run of blocks followed when testing whether positions chain up; a
// set holds at most 7 images, a package built elsewhere perhaps a few more.
constexpr int kChainLimit = 64;

// What step_block asks of a block besides ending within its limit.
enum class BlockRule {
    Fits,     // nothing more
    Aligned,  // image_size a multiple of 16
    Strict,   // a target, and a positive image_size that is a multiple of 16
};

enum class BlockStep { Ok, Empty, Unaligned, Outside };

// Steps over the image block whose header stands at position (the caller
// makes sure the header lies in the package): sets next to where the next
// record begins and tells whether the block meets rule and ends at or before
// end.
BlockStep step_block(const uint8_t* package, uint64_t position, uint64_t end, BlockRule rule,
                     uint64_t& next) {
    const uint32_t image_size = load_le32(package + position + kImageSizeOffset);
    next = position + kImageHeaderSize + image_size;
    if (rule == BlockRule::Strict &&
        (load_le32(package + position + kImageTargetIdOffset) == 0 || image_size == 0)) {
        return BlockStep::Empty;
    }
    if (rule != BlockRule::Fits && image_size % 16 != 0) {
        return BlockStep::Unaligned;
    }
    return next > end ? BlockStep::Outside : BlockStep::Ok;
}

ImageRecord make_image(const uint8_t* package, uint64_t position, uint64_t data_end) {
    ImageRecord image;
    image.position = static_cast<uint32_t>(position);
    std::memcpy(image.header, package + position, kImageHeaderSize);
    image.fields = load_image_header(image.header);
    image.area_size = static_cast<uint32_t>(data_end - position - kImageHeaderSize);
    image.tail_length = std::min<uint32_t>(16, image.area_size);
    std::memcpy(image.tail, package + data_end - image.tail_length, image.tail_length);
    return image;
}

Problem size_problem(const char* id, const PackageRecord& place, uint64_t position,
                     uint32_t image_size, const std::string& what) {
    return {field_file_offset(place, position + kImageSizeOffset, 4),
            format_text("image_size %u of the image block at offset %llu ", image_size,
                        static_cast<unsigned long long>(place.offset + position)) +
                what,
            id};
}

// Follows the blocks from start to the first valid PackageEnd. Each image_size
// must be a multiple of 16 and leave room for a PackageEnd within available.
LayoutWalk walk_open(const uint8_t* package, uint32_t available, uint32_t start,
                     const PackageRecord& place) {
    const uint64_t package_offset = place.offset;
    LayoutWalk walk;
    uint64_t position = start;
    for (;;) {
        if (position + kPackageEndSize > available) {
            walk.failure = {package_offset + position,
                            format_text("the package ends inside the record at offset %llu",
                                        static_cast<unsigned long long>(package_offset + position)),
                            "package.record_truncated"};
            break;
        }
        if (is_end_record(package + position)) {
            walk.ok = true;
            break;
        }
        uint64_t next = 0;
        const BlockStep step =
            step_block(package, position, available - kPackageEndSize, BlockRule::Aligned, next);
        const uint32_t image_size = load_le32(package + position + kImageSizeOffset);
        if (step == BlockStep::Unaligned) {
            walk.failure = size_problem("image.size_multiple", place, position, image_size,
                                        "is not a multiple of 16");
            break;
        }
        if (step != BlockStep::Ok) {
            walk.failure = size_problem("image.size_past_package", place, position, image_size,
                                        "runs past the end of the package");
            break;
        }
        walk.images.push_back(make_image(package, position, next));
        position = next;
    }
    walk.end_position = static_cast<uint32_t>(position);
    return walk;
}

// Whether the blocks from position x lead exactly to end: each with a target,
// a positive image_size that is a multiple of 16, and within end. Appends the
// blocks to images when given.
bool chain_reaches(const uint8_t* package, uint64_t x, uint64_t end,
                   std::vector<ImageRecord>* images) {
    std::vector<ImageRecord> found;
    for (int count = 0; count <= kChainLimit; ++count) {
        if (x == end) {
            if (images != nullptr) {
                images->insert(images->end(), found.begin(), found.end());
            }
            return true;
        }
        if (x + kImageHeaderSize > end) {
            return false;
        }
        uint64_t next = 0;
        if (step_block(package, x, end, BlockRule::Strict, next) != BlockStep::Ok) {
            return false;
        }
        if (images != nullptr) {
            found.push_back(make_image(package, x, next));
        }
        x = next;
    }
    return false;
}

// With the PackageEnd known to stand at end, looks for the one image_size
// that breaks the chain of blocks: the first block whose image_size, with
// one of its bytes changed, leads to a position from which the blocks chain
// up to the end. On success the walk holds the blocks as they really lie and
// the fault.
bool find_size_fault(const uint8_t* package, uint32_t start, uint32_t end,
                     const PackageRecord& place, LayoutWalk& walk) {
    const uint64_t package_offset = place.offset;
    uint64_t position = start;
    std::vector<ImageRecord> prefix;
    for (int count = 0; count < kChainLimit && position + kImageHeaderSize <= end; ++count) {
        const uint32_t image_size = load_le32(package + position + kImageSizeOffset);
        for (int byte = 0; byte < 4; ++byte) {
            for (uint32_t value = 0; value < 256; ++value) {
                const uint32_t shift = 8 * static_cast<uint32_t>(byte);
                const uint32_t candidate = (image_size & ~(0xFFu << shift)) | (value << shift);
                if (candidate == image_size || candidate == 0 || candidate % 16 != 0) {
                    continue;
                }
                const uint64_t x = position + kImageHeaderSize + candidate;
                if (x > end || !chain_reaches(package, x, end, nullptr)) {
                    continue;
                }
                walk.images = prefix;
                walk.images.push_back(make_image(package, position, x));
                chain_reaches(package, x, end, &walk.images);
                walk.failure = size_problem(
                    "image.size_next_record", place, position, image_size,
                    format_text("does not lead to the next record, which stands at offset %llu "
                                "(image_size would be %u)",
                                static_cast<unsigned long long>(package_offset + x), candidate));
                walk.end_position = end;
                return true;
            }
        }
        uint64_t next = 0;
        if (step_block(package, position, end, BlockRule::Aligned, next) != BlockStep::Ok) {
            break;
        }
        prefix.push_back(make_image(package, position, next));
        position = next;
    }
    return false;
}

// Follows the blocks from start to exactly end, asking only that each block
// ends before it.
LayoutWalk walk_to(const uint8_t* package, uint32_t start, uint32_t end,
                   const PackageRecord& place) {
    const uint64_t package_offset = place.offset;
    LayoutWalk walk;
    uint64_t position = start;
    while (position < end) {
        if (position + kImageHeaderSize > end) {
            walk.failure = {package_offset + position,
                            format_text("the image header at offset %llu overlaps the PackageEnd",
                                        static_cast<unsigned long long>(package_offset + position)),
                            "package.image_header_overlaps_end"};
            break;
        }
        uint64_t next = 0;
        if (step_block(package, position, end, BlockRule::Fits, next) != BlockStep::Ok) {
            const uint32_t image_size = load_le32(package + position + kImageSizeOffset);
            walk.failure =
                size_problem("image.size_past_end", place, position, image_size,
                             format_text("runs past the PackageEnd at offset %llu",
                                         static_cast<unsigned long long>(package_offset + end)));
            break;
        }
        walk.images.push_back(make_image(package, position, next));
        position = next;
    }
    walk.ok = position == end;
    walk.end_position = end;
    return walk;
}

// Reads into bytes only what walk_open looks at when the blocks chain up from
// start to a PackageEnd within available: the header (and the info), each
// block's header and last 16 bytes, and the end record; a sound package is
// then taken without a copy of its image data. Returns false, having read
// perhaps part of it, when the blocks do not chain up so within kChainLimit
// blocks or a read fails: the package is then read whole.
bool read_chained_records(const ByteSource& source, uint64_t offset, uint32_t available,
                          uint32_t start, bool words_reversed, uint8_t* bytes) {
    const auto fetch = [&](uint64_t from, uint64_t length) {
        if (length > 0 && source_read(source, offset + from, bytes + from, length) != 0) {
            return false;
        }
        if (words_reversed) {
            reverse_words(bytes + from, bytes + from, length);
        }
        return true;
    };
    if (!fetch(0, start)) {
        return false;
    }
    uint64_t position = start;
    for (int blocks = 0; blocks <= kChainLimit; ++blocks) {
        if (position + kPackageEndSize > available || !fetch(position, kImageHeaderSize)) {
            return false;
        }
        if (is_end_record(bytes + position)) {
            return true;
        }
        uint64_t next = 0;
        if (step_block(bytes, position, available - kPackageEndSize, BlockRule::Aligned, next) !=
            BlockStep::Ok) {
            return false;
        }
        // A whole number of 16-byte units: the tail never reaches the header.
        const uint64_t tail = std::min<uint64_t>(16, next - position - kImageHeaderSize);
        if (!fetch(next - tail, tail)) {
            return false;
        }
        position = next;
    }
    return false;
}

// Reads the package at offset into buffer, which holds a package as large as
// the file can hold. Returns true with the package filled in when its end
// could be determined, false when reading has to stop here.
bool read_package(const ByteSource& source, uint64_t offset, size_t index, bool words_reversed,
                  uint8_t* buffer, PackageRecord& package, std::vector<Problem>& problems) {
    const unsigned long long at = offset;
    const uint64_t remaining = source.size - offset;
    const uint32_t available =
        static_cast<uint32_t>(std::min<uint64_t>(kPackageMaxSize, remaining) & ~uint64_t{3});
    const bool first = index == 0;
    const uint32_t start = first ? kPackageHeaderSize + kPackageInfoSize : kPackageHeaderSize;
    if (available < start + kPackageEndSize) {
        problems.push_back({offset,
                            format_text("package %zu at offset %llu is truncated: only %llu "
                                        "bytes are left in the file",
                                        index + 1, at, static_cast<unsigned long long>(remaining)),
                            "package.header_truncated"});
        return false;
    }
    uint8_t* const data = buffer;
    const int read_errno = source.read_errno;
    const bool ended_early = source.ended_early;
    if (!read_chained_records(source, offset, available, start, words_reversed, data)) {
        source.read_errno = read_errno;  // the whole read tells
        source.ended_early = ended_early;
        if (source_read(source, offset, data, available) != 0) {
            problems.push_back(
                {offset, format_text("cannot read package %zu at offset %llu", index + 1, at),
                 "package.read_failed"});
            return false;
        }
        if (words_reversed) {
            reverse_words(data, data, available);
        }
    }
    const uint8_t* bytes = data;

    package.offset = offset;
    package.words_reversed = words_reversed;
    std::memcpy(package.header, bytes, kPackageHeaderSize);
    package.fields = load_package_header(package.header);
    package.declared_length = uint64_t{package.fields.download_size} + 64;
    if (first) {
        package.has_info = true;
        std::memcpy(package.info, bytes + kInfoOffsetInPackage, kPackageInfoSize);
        package.info_fields = load_package_info(package.info);
    }

    const uint64_t declared = package.declared_length;
    const bool declared_sane =
        declared <= kPackageMaxSize && declared % 16 == 0 && declared >= start + kPackageEndSize;
    const bool declared_fits = declared <= remaining;
    const uint64_t download_size_at = offset + kHeaderDownloadSizeOffset;

    LayoutWalk walk = walk_open(bytes, available, start, package);
    if (walk.ok) {
        // The blocks lead to a PackageEnd: that is where the package ends.
        package.length = walk.end_position + kPackageEndSize;
        if (declared != package.length) {
            problems.push_back(
                {download_size_at,
                 format_text("package %zu: download_size %u does not match the package: its "
                             "PackageEnd stands at offset %llu, so download_size should be %u",
                             index + 1, package.fields.download_size,
                             static_cast<unsigned long long>(offset + walk.end_position),
                             package.length - 64),
                 "package.download_size"});
        }
    } else if (declared_sane && declared_fits) {
        // The blocks do not lead to a PackageEnd; trust download_size and find
        // out what is wrong in between.
        const uint32_t end = static_cast<uint32_t>(declared - kPackageEndSize);
        const bool end_record = is_end_record(bytes + end);
        LayoutWalk located;
        if (end_record && find_size_fault(bytes, start, end, package, located)) {
            problems.push_back(located.failure);
            package.layout_sound = false;
        } else {
            located = walk_to(bytes, start, end, package);
            if (!located.ok) {
                problems.push_back(located.failure);
                package.layout_sound = false;
                if (!end_record) {
                    problems.push_back({offset,
                                        format_text("package %zu at offset %llu: cannot find "
                                                    "where it ends",
                                                    index + 1, at),
                                        "package.end_not_found"});
                    return false;
                }
            }
        }
        walk = std::move(located);
        package.length = static_cast<uint32_t>(declared);
    } else if (declared_sane) {
        problems.push_back({offset,
                            format_text("package %zu at offset %llu is truncated: download_size "
                                        "%u declares %llu bytes, only %llu are left in the file",
                                        index + 1, at, package.fields.download_size,
                                        static_cast<unsigned long long>(declared),
                                        static_cast<unsigned long long>(remaining)),
                            "package.truncated"});
        return false;
    } else {
        problems.push_back(walk.failure);
        problems.push_back(
            {download_size_at,
             format_text("package %zu: download_size %u is not a valid package "
                         "length (a multiple of 16, at most %u MiB)",
                         index + 1, package.fields.download_size, kPackageMaxSize >> 20),
             "package.download_size_invalid"});
        return false;
    }
    package.images = std::move(walk.images);
    std::memcpy(package.end, bytes + walk.end_position, kPackageEndSize);
    return true;
}

}  // namespace

InspectOutcome read_plain_package(const ByteSource& source, const PackageRecord& package,
                                  std::vector<uint8_t>& buffer) {
    buffer.resize(package.length);
    if (source_read(source, package.offset, buffer.data(), package.length) != 0) {
        return source_fault(source, machine_fault("cannot read a package"));
    }
    package_to_plain_order(package, buffer);
    return outcome_ok();
}

void package_to_plain_order(const PackageRecord& package, std::vector<uint8_t>& buffer) {
    if (package.words_reversed) {
        reverse_words(buffer.data(), buffer.data(),
                      std::min<size_t>(package.length, buffer.size()));
    }
}

InspectOutcome walk_packages(const ByteSource& source, TsbModel& model) {
    model.file_size = source.size;
    // The block packages are read into, as large as the largest package the
    // file can hold. calloc takes it from the kernel without writing it, so
    // a well-chained package, whose headers and tails alone are read, costs
    // only the pages they lie in.
    const HeapBytes buffer =
        allocate_zeroed(static_cast<size_t>(std::min<uint64_t>(kPackageMaxSize, source.size)));
    if (!buffer) {
        return out_of_memory_fault();
    }
    uint64_t offset = 0;
    uint32_t expected_total = 0;
    // A file that begins with the magic as it stands is a plain package file.
    uint8_t first[sizeof kPackageMagic] = {};
    model.plain = source.size >= sizeof first && source_read(source, 0, first, sizeof first) == 0 &&
                  std::memcmp(first, kPackageMagic, sizeof first) == 0;
    const uint8_t* const magic = model.plain ? kPackageMagic : kReversedPackageMagic;
    for (;;) {
        model.packages_end = offset;
        if (offset >= source.size) {
            if (model.packages.empty()) {
                model.problems.push_back({0, "the file is empty", "file.empty"});
                return outcome_ok();
            }
            break;
        }
        uint8_t peek[kNewcMagicSize] = {};
        const size_t peek_length =
            static_cast<size_t>(std::min<uint64_t>(kNewcMagicSize, source.size - offset));
        if (source_read(source, offset, peek, peek_length) != 0) {
            model.problems.push_back({offset, "cannot read the file", "file.read_failed"});
            return outcome_ok();
        }
        const bool package_magic = peek_length >= 4 && std::memcmp(peek, magic, 4) == 0;
        const bool archive_magic =
            peek_length >= kNewcMagicSize && std::memcmp(peek, kNewcMagic, kNewcMagicSize) == 0;
        if (!package_magic) {
            // The trailer, or a package whose magic is damaged: a package is
            // still expected while the set is short of its total_num.
            if (!model.packages.empty() &&
                (archive_magic || model.packages.size() >= expected_total)) {
                break;
            }
        }
        if (model.packages.size() >= kPackageReadLimit) {
            model.problems.push_back(
                {offset,
                 format_text("a package follows the %uth one at offset %llu; a set holds at "
                             "most %u packages",
                             kMaxPackageCount, static_cast<unsigned long long>(offset),
                             kMaxPackageCount),
                 "package.count"});
            return outcome_ok();
        }
        PackageRecord package;
        std::vector<Problem> found;
        const size_t index = model.packages.size();
        if (!read_package(source, offset, index, !model.plain, buffer.get(), package, found)) {
            if (!package_magic && index == 0) {
                model.problems.push_back(
                    {0,
                     "not a .tsb file: it begins neither with a word-reversed package header "
                     "nor, as a plain package file (.lvq) does, with \"4649\"",
                     "file.not_tsb"});
            } else {
                model.problems.insert(model.problems.end(), found.begin(), found.end());
            }
            return outcome_ok();
        }
        model.problems.insert(model.problems.end(), found.begin(), found.end());
        if (index == 0) {
            expected_total = package.fields.total_num;
        }
        offset += package.length;
        model.packages.push_back(std::move(package));
    }
    model.packages_complete = true;
    return outcome_ok();
}

PackageRecord salvage_package(const ByteSource& source, uint64_t offset, size_t index,
                              bool words_reversed) {
    PackageRecord package;
    package.offset = offset;
    package.words_reversed = words_reversed;
    package.layout_sound = false;
    if (offset >= source.size || index >= kPackageReadLimit) {
        return package;
    }
    const uint32_t available = static_cast<uint32_t>(
        std::min<uint64_t>(kPackageMaxSize, source.size - offset) & ~uint64_t{3});
    const uint32_t start = index == 0 ? kPackageHeaderSize + kPackageInfoSize : kPackageHeaderSize;
    std::vector<uint8_t> buffer(available);
    if (available < start || source_read(source, offset, buffer.data(), available) != 0) {
        return package;
    }
    if (words_reversed) {
        reverse_words(buffer.data(), buffer.data(), available);
    }
    const uint8_t* bytes = buffer.data();
    if (std::memcmp(bytes, kPackageMagic, sizeof kPackageMagic) != 0) {
        return package;  // no package begins here
    }
    package.length = available;
    std::memcpy(package.header, bytes, kPackageHeaderSize);
    package.fields = load_package_header(package.header);
    if (index == 0) {
        package.has_info = true;
        std::memcpy(package.info, bytes + kInfoOffsetInPackage, kPackageInfoSize);
        package.info_fields = load_package_info(package.info);
    }
    // Each block must have a target and a positive image_size that is a
    // multiple of 16 and keeps it within what the file holds.
    uint64_t position = start;
    while (position + kImageHeaderSize <= available && !is_end_record(bytes + position)) {
        uint64_t next = 0;
        const BlockStep step = step_block(bytes, position, available, BlockRule::Strict, next);
        if (step == BlockStep::Outside) {
            // A block the file ends inside: named, but not intact.
            package.images.push_back(make_image(bytes, position, available));
        }
        if (step != BlockStep::Ok) {
            break;
        }
        package.images.push_back(make_image(bytes, position, next));
        position = next;
    }
    for (ImageRecord& image : package.images) {
        if (image.fields.target_id == kWeightsTargetId) {
            // A chunk of weights that cannot be put together whole.
            image.chunk_index = 0;
        } else {
            image.pad = choose_pad_length(image.tail, image.tail_length);
        }
    }
    return package;
}

uint32_t choose_pad_length(const uint8_t* tail, uint32_t tail_length) {
    if (tail_length == 0) {
        return 0;
    }
    const uint8_t last = tail[tail_length - 1];
    if (last == 0 || last > 15 || last > tail_length) {
        return 0;
    }
    for (uint32_t i = tail_length - last; i < tail_length; ++i) {
        if (tail[i] != last) {
            return 0;
        }
    }
    return last;
}

void assign_image_readings(TsbModel& model) {
    std::vector<ImageRecord*> chunks;
    for (PackageRecord& package : model.packages) {
        for (ImageRecord& image : package.images) {
            if (image.fields.target_id == kWeightsTargetId) {
                chunks.push_back(&image);
            } else {
                image.pad = choose_pad_length(image.tail, image.tail_length);
            }
        }
    }
    uint64_t weights_offset = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        ImageRecord& chunk = *chunks[i];
        chunk.pad = i + 1 == chunks.size() ? choose_pad_length(chunk.tail, chunk.tail_length) : 0;
        chunk.chunk_index = static_cast<int>(i);
        chunk.weights_offset = weights_offset;
        weights_offset += chunk.data_length();
    }
}
