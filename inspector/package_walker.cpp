/*
 * Splits a word-reversed .tsb file into packages and image blocks, then works out pad lengths and
 * weights offsets. walk_packages starts at offset 0, hands each stretch to read_package and
 * advances by the length that this settles on. read_package restores the byte order and lets
 * walk_layout follow the blocks to the PackageEnd, falling back on download_size when that walk
 * finds none. Findings go into the model as Problems, and packages read before a stop stay there.
 * assign_image_readings works on the packages in the model, so it has to run after the walk.
 */
#include "package_walker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Compared with raw file bytes in walk_packages, before reverse_words has run, so the magic is
// held here in file order.
constexpr uint8_t kReversedPackageMagic[4] = {kPackageMagic[3], kPackageMagic[2], kPackageMagic[1],
                                              kPackageMagic[0]};
constexpr char kCpioNewcMagic[] = "070701";

// A set holds at most 7 packages; reading stops at an 8th so that memory
// stays bounded whatever the file holds.
constexpr size_t kPackageReadLimit = kMaxPackageCount;

// Text past 511 characters is cut off. The arguments go through C varargs, so their types must
// match the conversions; hence the casts to unsigned long long for %llu.
std::string format(const char* fmt, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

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

// Walks the blocks from start. Without a stop position the walk ends at the
// first record that is a valid PackageEnd; with one it ends exactly there.
LayoutWalk walk_layout(const uint8_t* package, uint32_t available, uint32_t start,
                       uint64_t package_offset, int64_t stop_at) {
    LayoutWalk walk;
    uint64_t position = start;
    for (;;) {
        if (stop_at >= 0 && position == static_cast<uint64_t>(stop_at)) {
            walk.ok = true;
            break;
        }
        if (stop_at >= 0 && position > static_cast<uint64_t>(stop_at)) {
            // images cannot be empty here: read_package never passes a stop before start, so only
            // a block already stored can carry position past it.
            const ImageRecord& last = walk.images.back();
            walk.failure = {field_file_offset(package_offset, last.position + kImageSizeOffset, 4),
                            format("image_size %u of the image block at offset %llu runs past "
                                   "the PackageEnd at offset %llu",
                                   last.fields.image_size,
                                   static_cast<unsigned long long>(package_offset + last.position),
                                   static_cast<unsigned long long>(package_offset + stop_at))};
            break;
        }
        if (position + kPackageEndSize > available) {
            walk.failure = {package_offset + position,
                            format("the package ends inside the record at offset %llu",
                                   static_cast<unsigned long long>(package_offset + position))};
            break;
        }
        if (stop_at < 0 && is_end_record(package + position)) {
            walk.ok = true;
            break;
        }
        ImageRecord image;
        image.position = static_cast<uint32_t>(position);
        std::memcpy(image.header, package + position, kImageHeaderSize);
        image.fields = load_image_header(image.header);
        // Summed in 64 bits, so an image_size near 2^32 cannot wrap to a small position. The block
        // must also leave room for a PackageEnd behind it.
        const uint64_t next = position + kImageHeaderSize + image.fields.image_size;
        if (next + kPackageEndSize > available) {
            walk.failure = {field_file_offset(package_offset, position + kImageSizeOffset, 4),
                            format("image_size %u of the image block at offset %llu runs past "
                                   "the end of the package",
                                   image.fields.image_size,
                                   static_cast<unsigned long long>(package_offset + position))};
            break;
        }
        // Kept for choose_pad_length: the last 16 bytes, or all the data when there is less, so an
        // image_size of 5 gives a tail of 5.
        image.tail_length = std::min<uint32_t>(16, image.fields.image_size);
        std::memcpy(image.tail, package + next - image.tail_length, image.tail_length);
        walk.images.push_back(image);
        position = next;
    }
    // After a failure this is only the position the walk had reached, not that of a PackageEnd,
    // and images holds the blocks before it.
    walk.end_position = static_cast<uint32_t>(position);
    return walk;
}

// Reads the package at offset. Returns true with the package filled in when
// its end could be determined, false when reading has to stop here.
bool read_package(const ByteSource& source, uint64_t offset, size_t index,
                  std::vector<uint8_t>& buffer, PackageRecord& package,
                  std::vector<Problem>& problems) {
    const unsigned long long at = offset;
    const uint64_t remaining = source.size - offset;
    // Cut to whole 4-byte words for reverse_words: with 1003 bytes left, 1000 are read. The
    // stretch may reach past this package, whose length is not known yet.
    const uint32_t available =
        static_cast<uint32_t>(std::min<uint64_t>(kPackageMaxSize, remaining) & ~uint64_t{3});
    const bool first = index == 0;
    const uint32_t start = first ? kPackageHeaderSize + kPackageInfoSize : kPackageHeaderSize;
    if (available < start + kPackageEndSize) {
        problems.push_back(
            {offset, format("package %zu at offset %llu is truncated: only %llu "
                            "bytes are left in the file",
                            index + 1, at, static_cast<unsigned long long>(remaining))});
        return false;
    }
    if (source_read(source, offset, buffer.data(), available) != 0) {
        problems.push_back(
            {offset, format("cannot read package %zu at offset %llu", index + 1, at)});
        return false;
    }
    reverse_words(buffer.data(), available);

    package.offset = offset;
    std::memcpy(package.header, buffer.data(), kPackageHeaderSize);
    package.fields = load_package_header(package.header);
    package.declared_length = uint64_t{package.fields.download_size} + 64;
    if (first) {
        package.has_info = true;
        std::memcpy(package.info, buffer.data() + kInfoOffsetInPackage, kPackageInfoSize);
        package.info_fields = load_package_info(package.info);
    }

    const uint64_t declared = package.declared_length;
    // The lower bound keeps the end position derived from declared at or after start, as
    // walk_layout needs. The sum was made in 64 bits, so a download_size of 4294967280 gives
    // 4294967344 and is rejected instead of wrapping to 48.
    const bool declared_sane =
        declared <= kPackageMaxSize && declared % 16 == 0 && declared >= start + kPackageEndSize;
    const bool declared_fits = declared <= remaining;
    const uint64_t download_size_at = offset + kHeaderDownloadSizeOffset;

    LayoutWalk walk = walk_layout(buffer.data(), available, start, offset, -1);
    if (walk.ok) {
        package.length = walk.end_position + kPackageEndSize;
        // The blocks outrank download_size: the PackageEnd that the walk found sets the length,
        // and a mismatch is only reported. A package of 4096 bytes should carry 4032.
        if (declared != package.length) {
            problems.push_back(
                {download_size_at,
                 format("package %zu: download_size %u does not match the package: its "
                        "PackageEnd stands at offset %llu, so download_size should be %u",
                        index + 1, package.fields.download_size,
                        static_cast<unsigned long long>(offset + walk.end_position),
                        package.length - 64)});
        }
    } else if (declared_sane && declared_fits) {
        // If this second walk succeeds, the blocks lead exactly to the declared end, but the
        // record there is not a valid PackageEnd, or the first walk would have stopped on it. If
        // it fails, a valid PackageEnd at that place still settles the length.
        const uint32_t end_position = static_cast<uint32_t>(declared - kPackageEndSize);
        LayoutWalk bounded = walk_layout(buffer.data(), available, start, offset, end_position);
        if (!bounded.ok) {
            problems.push_back(bounded.failure);
            if (!is_end_record(buffer.data() + end_position)) {
                problems.push_back({offset, format("package %zu at offset %llu: cannot find where "
                                                   "it ends",
                                                   index + 1, at)});
                return false;
            }
        }
        walk = std::move(bounded);
        // A failed walk leaves its own stopping point here, so the declared end replaces it; the
        // images found before the failure are kept.
        walk.end_position = end_position;
        package.length = static_cast<uint32_t>(declared);
    } else if (declared_sane) {
        problems.push_back({offset, format("package %zu at offset %llu is truncated: download_size "
                                           "%u declares %llu bytes, only %llu are left in the file",
                                           index + 1, at, package.fields.download_size,
                                           static_cast<unsigned long long>(declared),
                                           static_cast<unsigned long long>(remaining))});
        return false;
    } else {
        problems.push_back(walk.failure);
        problems.push_back(
            {download_size_at, format("package %zu: download_size %u is not a valid package "
                                      "length (a multiple of 16, at most 1 MiB)",
                                      index + 1, package.fields.download_size)});
        return false;
    }
    package.images = std::move(walk.images);
    std::memcpy(package.end, buffer.data() + walk.end_position, kPackageEndSize);
    return true;
}

}  // namespace

// Works in place, so 01 02 03 04 becomes 04 03 02 01, and a second call undoes the first. Up to 3
// bytes after the last whole word stay as they are.
void reverse_words(uint8_t* bytes, size_t length) {
    for (size_t i = 0; i + 4 <= length; i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
}

int read_plain_package(const ByteSource& source, uint64_t offset, uint32_t length,
                       std::vector<uint8_t>& buffer) {
    buffer.resize(length);
    if (source_read(source, offset, buffer.data(), length) != 0) {
        return -1;
    }
    reverse_words(buffer.data(), length);
    return 0;
}

// Expects a model without packages: the offset starts at 0, while the index counts what
// model.packages holds. packages_complete is set only when the loop is left by break; an early
// return leaves it as it was.
void walk_packages(const ByteSource& source, TsbModel& model) {
    model.file_size = source.size;
    std::vector<uint8_t> buffer(kPackageMaxSize);
    uint64_t offset = 0;
    uint32_t expected_total = 0;
    for (;;) {
        model.packages_end = offset;
        if (offset >= source.size) {
            if (model.packages.empty()) {
                model.problems.push_back({0, "the file is empty"});
                return;
            }
            break;
        }
        uint8_t peek[6] = {};
        const size_t peek_length = static_cast<size_t>(std::min<uint64_t>(6, source.size - offset));
        if (source_read(source, offset, peek, peek_length) != 0) {
            model.problems.push_back({offset, "cannot read the file"});
            return;
        }
        const bool package_magic =
            peek_length >= 4 && std::memcmp(peek, kReversedPackageMagic, 4) == 0;
        const bool archive_magic = peek_length >= 6 && std::memcmp(peek, kCpioNewcMagic, 6) == 0;
        // With a total_num of 3 and two packages read, a damaged magic still leads to
        // read_package; after the third package the same bytes end the walk.
        if (!package_magic) {
            // The trailer, or a package whose magic is damaged: a package is
            // still expected while the set is short of its total_num.
            if (!model.packages.empty() &&
                (archive_magic || model.packages.size() >= expected_total)) {
                break;
            }
        }
        // Comes after the trailer test, so a cpio trailer behind a seventh package ends the loop
        // normally.
        if (model.packages.size() >= kPackageReadLimit) {
            model.problems.push_back(
                {offset, format("a package follows the 7th one at offset %llu; a set holds at "
                                "most 7 packages",
                                static_cast<unsigned long long>(offset))});
            return;
        }
        PackageRecord package;
        std::vector<Problem> found;
        const size_t index = model.packages.size();
        if (!read_package(source, offset, index, buffer, package, found)) {
            if (!package_magic && index == 0) {
                model.problems.push_back({0,
                                          "not a .tsb file: it does not begin with a "
                                          "word-reversed package header"});
            } else {
                model.problems.insert(model.problems.end(), found.begin(), found.end());
            }
            return;
        }
        model.problems.insert(model.problems.end(), found.begin(), found.end());
        if (index == 0) {
            expected_total = package.fields.total_num;
        }
        // Uses the length that read_package settled on, so a wrong download_size does not shift
        // the next package when the blocks showed the real end.
        offset += package.length;
        model.packages.push_back(std::move(package));
    }
    model.packages_complete = true;
}

// Takes the last byte as a count n from 1 to 15 and accepts it only when the last n bytes all
// equal n. A tail ending in 03 03 03 gives 3, one ending in 05 03 03 gives 0, which means no pad.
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
    // These point into the image vectors of the model, so nothing may be added to those vectors
    // until the second loop is done.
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
        // The chunks form one run of data across the packages, so only the last is checked for a
        // pad; pad-like bytes ending an earlier one count as data. Data lengths of 1000, 1000 and
        // 500 give offsets 0, 1000 and 2000.
        chunk.pad = i + 1 == chunks.size() ? choose_pad_length(chunk.tail, chunk.tail_length) : 0;
        chunk.chunk_index = static_cast<int>(i);
        chunk.weights_offset = weights_offset;
        weights_offset += chunk.data_length();
    }
}
