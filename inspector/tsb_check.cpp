/*
 * Checks a parsed model against the rules of the format and collects each violation with the file
 * offset it concerns. check_tsb starts from the problems already in the model, then runs the
 * package, image, trailer and register checks, and finally sorts everything by offset. The checks
 * append to one shared list and do not stop at the first finding, so a single file can yield many
 * problems. The register check goes furthest: it compares the stored records with those that
 * expect_registers derives from network_info.txt.
 */
#include "tsb_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "byte_order.h"
#include "cpio_walker.h"
#include "sensor_param_manager.h"
#include "text_escape.h"
#include "text_format.h"

namespace {

// In octal, 0100000 is the file type bit for a regular file and 0644 the permissions; the mode
// field holds both together.
constexpr uint32_t kRegularFileMode0644 = 0100644;
// A record is a 2-byte little-endian address, a 1-byte width and a 4-byte little-endian value; 392
// bytes make 56 records.
constexpr size_t kRegisterRecordSize = 7;

using Problems = std::vector<Problem>;

// The first byte of record[from, to) that is not zero, or -1.
int first_nonzero(const uint8_t* record, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (record[i] != 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A version field holds a string and NUL bytes after it, nothing after a NUL.
int byte_after_nul(const uint8_t* field) {
    // For the bytes '1', '.', '0', NUL, NUL, 'x' the result is 5. A field filled to the end
    // without any NUL passes.
    bool nul = false;
    for (size_t i = 0; i < kVersionFieldSize; ++i) {
        if (field[i] == 0) {
            nul = true;
        } else if (nul) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Reserved bytes [from, to) of a record that starts at byte `base` of a package.
void check_reserved(const PackageRecord& package, const uint8_t* record, size_t base, size_t from,
                    size_t to, const char* what, Problems& problems) {
    // The index found is relative to the record; adding base makes it relative to the package, so
    // the problem points at the exact byte. Only the first wrong byte of the range is reported.
    const int at = first_nonzero(record, from, to);
    if (at >= 0) {
        problems.push_back(
            {field_file_offset(package.offset, base + at),
             format_text("%s: reserved byte %d holds 0x%02X instead of 0", what, at, record[at])});
    }
}

// Here field points at the version itself, so base must be the position of that field in the
// package, not of the record around it.
void check_version_field(const PackageRecord& package, const uint8_t* field, size_t base,
                         const char* what, Problems& problems) {
    const int at = byte_after_nul(field);
    if (at >= 0) {
        problems.push_back(
            {field_file_offset(package.offset, base + at),
             format_text("%s: byte %d (0x%02X) follows a NUL byte; the field holds a "
                         "string padded with NUL bytes",
                         what, at, field[at])});
    }
}

void check_package_records(const TsbModel& model, Problems& problems) {
    // front() below needs at least one package.
    if (model.packages.empty()) {
        return;
    }
    const PackageRecord& first = model.packages.front();
    const size_t count = model.packages.size();
    // The first package's total_num is the reference that the later packages are compared with.
    const uint16_t total = first.fields.total_num;
    const uint64_t first_total_at = field_file_offset(first.offset, kHeaderTotalNumOffset, 2);
    if (total < 1 || total > kMaxPackageCount) {
        // The count is compared only when the package list is complete; otherwise it would show
        // merely how far reading got. A total outside the range is reported once, without a second
        // complaint about the count.
        problems.push_back(
            {first_total_at, format_text("package 1: total_num %u is outside 1 to 7", total)});
    } else if (model.packages_complete && total != count) {
        problems.push_back(
            {first_total_at, format_text("package 1: total_num %u, but the file holds "
                                         "%zu packages",
                                         total, count)});
    }
    for (size_t i = 0; i < count; ++i) {
        const PackageRecord& package = model.packages[i];
        const uint64_t p = package.offset;
        const unsigned number = static_cast<unsigned>(i + 1);
        char what[64];
        std::snprintf(what, sizeof what, "package %u header", number);
        if (std::memcmp(package.header, kPackageMagic, sizeof kPackageMagic) != 0) {
            problems.push_back({p, format_text("package %u: the magic is not \"4649\"", number)});
        }
        // 1048576 is itself a multiple of 16, so a full package meets both conditions.
        if (package.length % 16 != 0 || package.length > kPackageMaxSize) {
            problems.push_back(
                {p, format_text("package %u: its length %u is not a multiple of 16 of "
                                "at most 1048576 bytes",
                                number, package.length)});
        }
        // Packages are numbered from 1, so the package at index 0 must carry current_num 1.
        if (package.fields.current_num != number) {
            problems.push_back(
                {field_file_offset(p, kHeaderCurrentNumOffset, 2),
                 format_text("package %u: current_num is %u", number, package.fields.current_num)});
        }
        // The first package is left out because its value is the reference and has been judged
        // above.
        if (i > 0 && package.fields.total_num != total) {
            problems.push_back({field_file_offset(p, kHeaderTotalNumOffset, 2),
                                format_text("package %u: total_num %u differs from the first "
                                            "package's %u",
                                            number, package.fields.total_num, total)});
        }
        // Only the first package carries the flag; in a set of three the expected values are 1, 0,
        // 0.
        const uint8_t expected_flag = i == 0 ? 1 : 0;
        if (package.fields.hdr_flag != expected_flag) {
            problems.push_back({field_file_offset(p, kHeaderFlagOffset),
                                format_text("package %u: hdr_flag is %u, expected %u", number,
                                            package.fields.hdr_flag, expected_flag)});
        }
        check_reserved(package, package.header, 0, kHeaderReservedOffset, kPackageHeaderSize, what,
                       problems);
        // Applies to every package but the last, which may be shorter. In a set of three, the
        // first two must be full.
        if (i + 1 < count && package.length != kPackageMaxSize) {
            problems.push_back(
                {p, format_text("package %u is %u bytes long, but the set continues: "
                                "only a full package of 1048576 bytes is followed by "
                                "another",
                                number, package.length)});
        }
        if (package.has_info) {
            check_reserved(package, package.info, kInfoOffsetInPackage, kInfoReservedOffset,
                           kInfoPacketVersionOffset, "PackageInfo", problems);
            check_version_field(package, package.info + kInfoPacketVersionOffset,
                                kInfoOffsetInPackage + kInfoPacketVersionOffset, "packet version",
                                problems);
        }
        // The PackageEnd: 28 zero bytes and the end magic.
        const uint64_t end_base = package.length - kPackageEndSize;
        // end_base is where the PackageEnd starts within the package. For a length of 1048576 it
        // is 1048544, so a stray value in byte 3 is reported at package byte 1048547. The
        // subtraction needs a length of at least the size of the PackageEnd.
        const int nonzero = first_nonzero(package.end, 0, kEndMagicOffset);
        if (nonzero >= 0) {
            problems.push_back(
                {field_file_offset(p, end_base + nonzero),
                 format_text("package %u: byte %d of its PackageEnd is 0x%02X instead "
                             "of 0",
                             number, nonzero, package.end[nonzero])});
        }
        // Tested apart from the zero bytes, so one damaged PackageEnd can give two problems.
        if (std::memcmp(package.end + kEndMagicOffset, kPackageEndMagic, 4) != 0) {
            problems.push_back(
                {p + end_base + kEndMagicOffset,
                 format_text("package %u: its PackageEnd does not end with \"5963\"", number)});
        }
    }
}

void check_images(const TsbModel& model, Problems& problems) {
    // These three variables carry over from package to package, since the order of targets and the
    // run of weights chunks span the whole set. Starting from 0 lets the first supported firmware
    // target pass the ascending test.
    uint32_t previous_firmware = 0;
    bool weights_seen = false;
    // Points into the model, which is const here, so the pointer stays valid throughout the walk.
    const ImageRecord* first_chunk = nullptr;
    for (size_t i = 0; i < model.packages.size(); ++i) {
        const PackageRecord& package = model.packages[i];
        const uint64_t p = package.offset;
        const unsigned number = static_cast<unsigned>(i + 1);
        if (i == 0) {
            const uint16_t image_count = package.info_fields.image_count;
            // A count of 0 is reported even when it matches, because the first package must hold
            // at least one image.
            if (image_count != package.images.size() || image_count == 0) {
                problems.push_back(
                    {field_file_offset(p, kInfoOffsetInPackage + kInfoImageCountOffset, 2),
                     format_text("image_count is %u, but the first package holds %zu image blocks",
                                 image_count, package.images.size())});
            }
        } else if (package.images.size() != 1) {
            problems.push_back(
                {p + kPackageHeaderSize,
                 format_text("package %u holds %zu image blocks; a later package holds "
                             "exactly one weights chunk",
                             number, package.images.size())});
        }
        for (const ImageRecord& image : package.images) {
            const uint64_t block = p + image.position;
            const uint32_t target = image.fields.target_id;
            char what[96];
            std::snprintf(what, sizeof what, "image block at offset %llu",
                          static_cast<unsigned long long>(block));
            const uint64_t target_at =
                field_file_offset(p, image.position + kImageTargetIdOffset, 4);
            const uint64_t size_at = field_file_offset(p, image.position + kImageSizeOffset, 4);
            const uint64_t addr_at =
                field_file_offset(p, image.position + kImageTargetAddrOffset, 4);
            // Zero needs its own test, since 0 % 16 is 0 and would pass as a multiple.
            if (image.fields.image_size == 0 || image.fields.image_size % 16 != 0) {
                problems.push_back(
                    {size_at, format_text("%s: image_size %u is not a positive multiple "
                                          "of 16",
                                          what, image.fields.image_size)});
            }
            check_reserved(package, image.header, image.position, kImageReservedOffset,
                           kImageVersionOffset, what, problems);
            check_version_field(package, image.header + kImageVersionOffset,
                                image.position + kImageVersionOffset, what, problems);
            if (target == kWeightsTargetId) {
                // The first chunk sets the base address and version for the rest, so neither is
                // compared with anything here.
                if (first_chunk == nullptr) {
                    first_chunk = &image;
                } else {
                    // Chunks must lie one after another in target memory. If the first is at
                    // 0x10000000 and this one's weights_offset is 0xFFF00, its address must be
                    // 0x100FFF00. The sum is taken modulo 2^32, like the address field itself.
                    const uint32_t expected_addr = first_chunk->fields.target_addr +
                                                   static_cast<uint32_t>(image.weights_offset);
                    if (image.fields.target_addr != expected_addr) {
                        problems.push_back(
                            {addr_at, format_text("weights chunk %d: target_addr 0x%08X, but the "
                                                  "chunks before it end at 0x%08X",
                                                  image.chunk_index + 1, image.fields.target_addr,
                                                  expected_addr)});
                    }
                    // The whole field is compared, so differing bytes after a NUL count as a
                    // difference too.
                    if (std::memcmp(image.fields.version_str, first_chunk->fields.version_str,
                                    kVersionFieldSize) != 0) {
                        problems.push_back(
                            {p + image.position + kImageVersionOffset,
                             format_text(
                                 "weights chunk %d: its version string differs from the first "
                                 "chunk's",
                                 image.chunk_index + 1)});
                    }
                }
                weights_seen = true;
                // The tests below concern firmware targets only; a weights chunk is allowed in any
                // package.
                continue;
            }
            // One chain, so an image gets at most one problem about its target, the first that
            // applies.
            if (i > 0) {
                problems.push_back(
                    {target_at, format_text("package %u: target %u in a later package, "
                                            "which holds only weights (target 16)",
                                            number, target)});
            } else if (!is_firmware_target(target)) {
                problems.push_back(
                    {target_at, format_text("%s: target %u is not a supported firmware "
                                            "target (4, 8, 9, 10, 11, 12)",
                                            what, target)});
            } else if (weights_seen) {
                problems.push_back({target_at, format_text("%s: firmware target %u follows the "
                                                           "weights, which come last",
                                                           what, target)});
            } else if (target <= previous_firmware) {
                // Equality is included to catch a repeated target as well as a descending one.
                problems.push_back(
                    {target_at, format_text("%s: target %u follows target %u; firmware "
                                            "targets are distinct and ascending",
                                            what, target, previous_firmware)});
            }
            // Keeps the highest supported target seen, even if that image was out of order. With
            // 4, 10, 8, 9 both 8 and 9 are reported, as each is below 10. Unsupported targets do
            // not count, so a stray large number does not make the valid ones after it fail.
            if (i == 0 && is_firmware_target(target)) {
                previous_firmware = std::max(previous_firmware, target);
            }
        }
    }
}

void check_trailer_members(const TsbModel& model, Problems& problems) {
    const TrailerRecord& trailer = model.trailer;
    if (!trailer.present) {
        return;
    }
    // The order matters: each member is compared with the name at its own position, so two swapped
    // members give two problems.
    static const char* const kExpected[] = {"vsr820_regs", "network_info.txt"};
    const size_t expected_count = sizeof kExpected / sizeof kExpected[0];
    for (size_t i = 0; i < trailer.members.size(); ++i) {
        const CpioMember& member = trailer.members[i];
        const unsigned long long at = member.header_offset;
        if (i >= expected_count) {
            problems.push_back({member.header_offset,
                                format_text("trailer: unexpected member \"%s\" at offset %llu; the "
                                            "archive holds only vsr820_regs and network_info.txt",
                                            escape_text(member.name).c_str(), at)});
            // A surplus member has no expected name to index, and its mode is not checked.
            continue;
        }
        if (member.name != kExpected[i]) {
            problems.push_back(
                {member.header_offset + 110,
                 format_text("trailer: member %zu at offset %llu is \"%s\", expected "
                             "\"%s\"",
                             i + 1, at, escape_text(member.name).c_str(), kExpected[i])});
        }
        if (member.fields[kCpioMode] != kRegularFileMode0644) {
            problems.push_back(
                {cpio_field_offset(member.header_offset, kCpioMode),
                 format_text("trailer: member \"%s\" has mode 0%o, expected 0100644 (a "
                             "regular file, permissions 644)",
                             escape_text(member.name).c_str(), member.fields[kCpioMode])});
        }
    }
    // Members are called missing only if the walk found the end record; a walk that broke off
    // earlier proves nothing about what would have followed.
    if (trailer.end_found && trailer.members.size() < expected_count) {
        for (size_t i = trailer.members.size(); i < expected_count; ++i) {
            problems.push_back(
                {trailer.end_record_offset,
                 format_text("trailer: member \"%s\" is missing; the archive ends at "
                             "offset %llu",
                             kExpected[i],
                             static_cast<unsigned long long>(trailer.end_record_offset))});
        }
    }
    // libarchive must see the same members as our own walk.
    if (trailer.archive_ok && trailer.end_found) {
        // The sizes are compared first, which keeps members[i] in range; the loop then stops at
        // the first difference in name or size.
        bool same = trailer.entries.size() == trailer.members.size();
        for (size_t i = 0; same && i < trailer.entries.size(); ++i) {
            same = trailer.entries[i].name == trailer.members[i].name &&
                   static_cast<uint64_t>(trailer.entries[i].size) ==
                       trailer.members[i].fields[kCpioFileSize];
        }
        if (!same) {
            problems.push_back({trailer.offset,
                                "trailer: libarchive reads other members than "
                                "the headers declare"});
        }
    }
}

// The loader's error lines, joined into one; all its lines when none is an error.
std::string loader_errors(const std::string& output) {
    std::string all;
    std::string errors;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // A last line without a newline still counts; start then moves past the end and the loop
        // stops.
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(start, end - start);
        // Trimming comes before the empty test, so a line of spaces alone is dropped.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        // For the lines "start", "[ERROR] a" and "[ERROR] b" the result is "[ERROR] a; [ERROR] b";
        // "start" is returned only when no error line exists.
        std::string& into = line.find("[ERROR]") != std::string::npos ? errors : all;
        into += (into.empty() ? "" : "; ") + line;
    }
    return errors.empty() ? all : errors;
}

void check_registers(const ByteSource& source, const TsbModel& model, CheckResult& result) {
    const TrailerRecord& trailer = model.trailer;
    // Without a cleanly read archive and captured register bytes there is nothing to compare.
    if (!trailer.present || !trailer.archive_ok || !trailer.registers_found) {
        return;
    }
    const CpioMember* regs = nullptr;
    const CpioMember* info = nullptr;
    for (const CpioMember& member : trailer.members) {
        // Takes the first member of each name, matching read_trailer_archive, which captures the
        // first one's bytes.
        if (member.name == "vsr820_regs" && regs == nullptr) {
            regs = &member;
        } else if (member.name == "network_info.txt" && info == nullptr) {
            info = &member;
        }
    }
    if (regs == nullptr || info == nullptr) {
        return;
    }
    // A reference into the result, so the caller still has the expected records and the loader's
    // output after the check.
    RegisterExpectation& expectation = result.registers;
    if (expect_registers(source, model, expectation) != 0) {
        // The reason depends on how far the attempt got: once the member was copied, the loader's
        // output explains the failure; before that, the copy error does.
        const std::string reason = expectation.member_copied
                                       ? loader_errors(expectation.loader_output)
                                       : expectation.copy_error;
        result.problems.push_back(
            {info->data_offset,
             "trailer: network_info.txt cannot be loaded by the project's loader" +
                 (reason.empty() ? std::string() : ": " + reason)});
        return;
    }
    const std::vector<uint8_t>& actual = trailer.registers;
    const std::vector<uint8_t>& expected = expectation.records;
    // Integer division leaves whole records present on both sides: 385 bytes against 392 gives 55.
    // The difference in length is reported separately below.
    const size_t records = std::min(actual.size(), expected.size()) / kRegisterRecordSize;
    for (size_t i = 0; i < records; ++i) {
        const uint8_t* a = actual.data() + i * kRegisterRecordSize;
        const uint8_t* e = expected.data() + i * kRegisterRecordSize;
        if (std::memcmp(a, e, kRegisterRecordSize) == 0) {
            continue;
        }
        size_t at = 0;
        // Needs no bound, because memcmp has just found a difference within these 7 bytes.
        while (a[at] == e[at]) {
            ++at;
        }
        // Records beyond the register list have no group name.
        const char* group = i < kDnnRegisterCount ? kDnnRegisterList[i].group : "?";
        // The offset names the first differing byte: for the third record (i = 2) and at = 3, it
        // is 2 * 7 + 3 = 17 bytes into the member.
        result.problems.push_back(
            {trailer.registers_offset + i * kRegisterRecordSize + at,
             format_text("trailer: register record %zu (%s) is 0x%04X width %u value 0x%08X; "
                         "network_info.txt gives 0x%04X width %u value 0x%08X",
                         i + 1, group, load_le16(a), a[2], load_le32(a + 3), load_le16(e), e[2],
                         load_le32(e + 3))});
    }
    // The message takes the size from the member's header, since the captured bytes stop at
    // kRegisterCaptureLimit and may be fewer.
    if (actual.size() != expected.size()) {
        result.problems.push_back(
            {cpio_field_offset(regs->header_offset, kCpioFileSize),
             format_text("trailer: vsr820_regs holds %zu bytes; network_info.txt gives %zu",
                         static_cast<size_t>(regs->fields[kCpioFileSize]), expected.size())});
    }
}

}  // namespace

void check_tsb(const ByteSource& source, const TsbModel& model, CheckResult& result) {
    // Replaces whatever the result held, so the problems found while the model was built come
    // first.
    result.problems = model.problems;
    check_package_records(model, result.problems);
    check_images(model, result.problems);
    check_trailer_members(model, result.problems);
    check_registers(source, model, result);
    // The sort is stable, so problems at the same offset keep the order in which the checks found
    // them.
    std::stable_sort(result.problems.begin(), result.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.offset < b.offset; });
}
