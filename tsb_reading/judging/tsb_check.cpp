/*
 * Judges a file already walked into a TsbModel and collects what breaks the format's rules as
 * problems, and what is odd but accepted as warnings. check_tsb starts from the model's own
 * findings, adds those on package records, image blocks and trailer members, then builds the
 * expected trailer from the embedded network_info.txt and compares registers and bytes with it.
 * The checks share one growing list, which the byte comparison reads to avoid telling a difference
 * twice, so it must come after the others. The returned outcome is kept for failures to read or to
 * get memory.
 */
#include "tsb_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpio_walker.h"
#include "layout_assessment.h"
#include "network_info_text.h"
#include "register_expectation.h"
#include "register_record.h"
#include "register_sequence.h"
#include "register_trailer_format.h"
#include "text_escape.h"
#include "text_format.h"
#include "trailer_members.h"

namespace {

// The header's mode field holds file type and permissions in one number, so both are compared at
// once: permissions 0644 would give 0100644.
constexpr uint32_t kRegularFileMode = S_IFREG | kTrailerMemberPermissions;

using Problems = std::vector<Problem>;

// The first byte of record[from, to) that is not zero, or -1.
int first_nonzero(const uint8_t* record, size_t from, size_t to) {
    // The index counts from record, not from the start of the range, so callers can add it to the
    // record's own base. An empty range gives -1.
    for (size_t i = from; i < to; ++i) {
        if (record[i] != 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A version field holds a string and NUL bytes after it, nothing after a NUL.
int byte_after_nul(const uint8_t* field) {
    // Set at the first NUL; from then on a byte other than 0 is the answer. A, B, 0, 0, C gives 4.
    // A field filled to its last byte without a NUL gives -1: the terminator is not required.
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

// The firmware targets as a message lists them: "0x04, 0x08, ...".
std::string firmware_target_list() {
    std::string list;
    for (const uint32_t target : kFirmwareTargetIds) {
        list += (list.empty() ? "" : ", ") + format_text("0x%02X", target);
    }
    return list;
}

// Reserved bytes [from, to) of a record that starts at byte `base` of a package.
void check_reserved(const PackageRecord& package, const uint8_t* record, size_t base, size_t from,
                    size_t to, const char* what, Problems& problems) {
    // A range yields one finding at most, for its first byte that is not zero. The message counts
    // that byte within the record, while the file offset also needs the record's base in the
    // package.
    const int at = first_nonzero(record, from, to);
    if (at >= 0) {
        problems.push_back(
            {field_file_offset(package, base + at),
             format_text("%s: reserved byte %d holds 0x%02X instead of 0", what, at, record[at]),
             "field.reserved"});
    }
}

void check_version_field(const PackageRecord& package, const uint8_t* field, size_t base,
                         const char* what, Problems& problems) {
    const int at = byte_after_nul(field);
    if (at >= 0) {
        problems.push_back(
            {field_file_offset(package, base + at),
             format_text("%s: byte %d (0x%02X) follows a NUL byte; the field holds a "
                         "string padded with NUL bytes",
                         what, at, field[at]),
             "field.after_nul"});
    }
}

void check_package_records(const TsbModel& model, Problems& problems) {
    if (model.packages.empty()) {
        return;
    }
    const PackageRecord& first = model.packages.front();
    const size_t count = model.packages.size();
    const uint16_t total = first.fields.total_num;
    const uint64_t first_total_at = field_file_offset(first, kHeaderTotalNumOffset, 2);
    // A number out of range is reported for that alone and is not also compared with the count.
    // That comparison needs packages_complete: with packages left out, a smaller count says
    // nothing about total_num.
    if (total < 1 || total > kMaxPackageCount) {
        problems.push_back(
            {first_total_at,
             format_text("package 1: total_num %u is outside 1 to %u", total, kMaxPackageCount),
             "package.total_num_range"});
    } else if (model.packages_complete && total != count) {
        problems.push_back({first_total_at,
                            format_text("package 1: total_num %u, but the file holds "
                                        "%zu packages",
                                        total, count),
                            "package.total_num"});
    }
    for (size_t i = 0; i < count; ++i) {
        const PackageRecord& package = model.packages[i];
        const uint64_t p = package.offset;
        const unsigned number = static_cast<unsigned>(i + 1);
        char what[64];
        std::snprintf(what, sizeof what, "package %u header", number);
        if (std::memcmp(package.header, kPackageMagic, sizeof kPackageMagic) != 0) {
            problems.push_back(
                {p, format_text("package %u: the magic is not \"4649\"", number), "package.magic"});
        }
        // One finding covers both limits. A length of 40 fails on the multiple (40 % 16 is 8); a
        // length above kPackageMaxSize fails even when it is a multiple.
        if (package.length % 16 != 0 || package.length > kPackageMaxSize) {
            problems.push_back({p,
                                format_text("package %u: its length %u is not a multiple of 16 of "
                                            "at most %u bytes",
                                            number, package.length, kPackageMaxSize),
                                "package.length"});
        }
        if (package.fields.current_num != number) {
            problems.push_back(
                {field_file_offset(package, kHeaderCurrentNumOffset, 2),
                 format_text("package %u: current_num is %u", number, package.fields.current_num),
                 "package.current_num"});
        }
        if (i > 0 && package.fields.total_num != total) {
            problems.push_back({field_file_offset(package, kHeaderTotalNumOffset, 2),
                                format_text("package %u: total_num %u differs from the first "
                                            "package's %u",
                                            number, package.fields.total_num, total),
                                "package.total_num_differs"});
        }
        const uint8_t expected_flag = i == 0 ? 1 : 0;
        if (package.fields.hdr_flag != expected_flag) {
            problems.push_back({field_file_offset(package, kHeaderFlagOffset),
                                format_text("package %u: hdr_flag is %u, expected %u", number,
                                            package.fields.hdr_flag, expected_flag),
                                "package.hdr_flag"});
        }
        check_reserved(package, package.header, 0, kHeaderReservedOffset, kPackageHeaderSize, what,
                       problems);
        // The last package may be short. In a set of three, the lengths full, short, short give
        // one finding, for the second.
        if (i + 1 < count && package.length != kPackageMaxSize) {
            problems.push_back({p,
                                format_text("package %u is %u bytes long, but the set continues: "
                                            "only a full package of %u bytes is followed by "
                                            "another",
                                            number, package.length, kPackageMaxSize),
                                "package.short_continued"});
        }
        // The reserved range ends where the packet version begins, which has a rule of its own.
        if (package.has_info) {
            check_reserved(package, package.info, kInfoOffsetInPackage, kInfoReservedOffset,
                           kInfoPacketVersionOffset, "PackageInfo", problems);
            check_version_field(package, package.info + kInfoPacketVersionOffset,
                                kInfoOffsetInPackage + kInfoPacketVersionOffset, "packet version",
                                problems);
        }
        // The PackageEnd: 28 zero bytes and the end magic.
        const uint64_t end_base = package.length - kPackageEndSize;
        // end_base is counted back from the package's length, so these positions hold for a short
        // last package too. The search stops before the magic, which is compared separately below;
        // one package can give both findings.
        const int nonzero = first_nonzero(package.end, 0, kEndMagicOffset);
        if (nonzero >= 0) {
            problems.push_back(
                {field_file_offset(package, end_base + nonzero),
                 format_text("package %u: byte %d of its PackageEnd is 0x%02X instead "
                             "of 0",
                             number, nonzero, package.end[nonzero]),
                 "package.end_reserved"});
        }
        if (std::memcmp(package.end + kEndMagicOffset, kPackageEndMagic, 4) != 0) {
            problems.push_back(
                {p + end_base + kEndMagicOffset,
                 format_text("package %u: its PackageEnd does not end with \"5963\"", number),
                 "package.end_magic"});
        }
    }
}

void check_images(const TsbModel& model, Problems& problems) {
    // These three carry over from package to package and must stay outside the loop: the highest
    // firmware target so far, whether a weights block has been met, and the first weights block,
    // against which later ones are measured.
    uint32_t previous_firmware = 0;
    bool weights_seen = false;
    const ImageRecord* first_chunk = nullptr;
    for (size_t i = 0; i < model.packages.size(); ++i) {
        const PackageRecord& package = model.packages[i];
        const uint64_t p = package.offset;
        const unsigned number = static_cast<unsigned>(i + 1);
        if (i == 0) {
            const uint16_t image_count = package.info_fields.image_count;
            // Zero is tested apart, since a count of 0 with no image blocks would agree with
            // itself.
            if (image_count != package.images.size() || image_count == 0) {
                problems.push_back(
                    {field_file_offset(package, kInfoOffsetInPackage + kInfoImageCountOffset, 2),
                     format_text("image_count is %u, but the first package holds %zu image blocks",
                                 image_count, package.images.size()),
                     "info.image_count"});
            }
        } else if (package.images.size() != 1) {
            problems.push_back(
                {p + kPackageHeaderSize,
                 format_text("package %u holds %zu image blocks; a later package holds "
                             "exactly one weights chunk",
                             number, package.images.size()),
                 "package.image_count"});
        }
        for (const ImageRecord& image : package.images) {
            const uint64_t block = p + image.position;
            const uint32_t target = image.fields.target_id;
            char what[96];
            std::snprintf(what, sizeof what, "image block at offset %llu",
                          static_cast<unsigned long long>(block));
            const uint64_t target_at =
                field_file_offset(package, image.position + kImageTargetIdOffset, 4);
            const uint64_t size_at =
                field_file_offset(package, image.position + kImageSizeOffset, 4);
            const uint64_t addr_at =
                field_file_offset(package, image.position + kImageTargetAddrOffset, 4);
            // 0 % 16 is 0, so an empty image would pass the multiple test and needs its own. 24
            // fails, 32 passes.
            if (image.fields.image_size == 0 || image.fields.image_size % 16 != 0) {
                problems.push_back({size_at,
                                    format_text("%s: image_size %u is not a positive multiple "
                                                "of 16",
                                                what, image.fields.image_size),
                                    "image.size"});
            }
            check_reserved(package, image.header, image.position, kImageReservedOffset,
                           kImageVersionOffset, what, problems);
            check_version_field(package, image.header + kImageVersionOffset,
                                image.position + kImageVersionOffset, what, problems);
            // Weights blocks take their own tests and leave by the continue, so the firmware rules
            // below do not apply to them. The first block is the reference and is not compared.
            if (target == kWeightsTargetId) {
                if (first_chunk == nullptr) {
                    first_chunk = &image;
                } else {
                    // Reckoned from the first chunk, not from the one before, so a single wrong
                    // target_addr does not move the expectation for the rest. With the first at
                    // 0x1000 and a weights_offset of 0x200, the chunk must stand at 0x1200.
                    const uint32_t expected_addr = first_chunk->fields.target_addr +
                                                   static_cast<uint32_t>(image.weights_offset);
                    if (image.fields.target_addr != expected_addr) {
                        problems.push_back(
                            {addr_at,
                             format_text("weights chunk %d: target_addr 0x%08X, but the "
                                         "chunks before it end at 0x%08X",
                                         image.chunk_index + 1, image.fields.target_addr,
                                         expected_addr),
                             "weights.target_addr"});
                    }
                    // All bytes of the field count, those after a NUL too, so two chunks that read
                    // as the same string can still differ.
                    if (std::memcmp(image.fields.version_str, first_chunk->fields.version_str,
                                    kVersionFieldSize) != 0) {
                        problems.push_back(
                            {p + image.position + kImageVersionOffset,
                             format_text(
                                 "weights chunk %d: its version string differs from the first "
                                 "chunk's",
                                 image.chunk_index + 1),
                             "weights.version"});
                    }
                }
                weights_seen = true;
                continue;
            }
            // The chain gives a block one finding at most. A target in a later package is wrong
            // whatever its number, an unsupported target has no place in the order, and a firmware
            // block after the weights is not also tested for order.
            if (i > 0) {
                problems.push_back({target_at,
                                    format_text("package %u: target 0x%02X in a later package, "
                                                "which holds only weights (target 0x%02X)",
                                                number, target, kWeightsTargetId),
                                    "weights.later_target"});
            } else if (!is_firmware_target(target)) {
                problems.push_back({target_at,
                                    format_text("%s: target 0x%02X is not a supported firmware "
                                                "target (%s)",
                                                what, target, firmware_target_list().c_str()),
                                    "firmware.target"});
            } else if (weights_seen) {
                problems.push_back({target_at,
                                    format_text("%s: firmware target 0x%02X follows the "
                                                "weights, which come last",
                                                what, target),
                                    "firmware.after_weights"});
            } else if (target <= previous_firmware) {
                problems.push_back({target_at,
                                    format_text("%s: target 0x%02X follows target 0x%02X; firmware "
                                                "targets are distinct and ascending",
                                                what, target, previous_firmware),
                                    "firmware.order"});
            }
            // Kept outside the chain so that a reported block still counts. The maximum matters
            // after a step back: for 0x08, 0x04, 0x08 it stays 0x08, so the third block is
            // reported as well; compared with 0x04 alone it would pass.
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
    // Members are matched by position, not looked up by name: the two expected members in swapped
    // order give two findings, although both names are present.
    for (size_t i = 0; i < trailer.members.size(); ++i) {
        const CpioMember& member = trailer.members[i];
        const unsigned long long at = member.header_offset;
        if (i >= kTrailerMemberCount) {
            problems.push_back({member.header_offset,
                                format_text("trailer: unexpected member \"%s\" at offset %llu; the "
                                            "archive holds only %s and %s",
                                            escape_text(member.name).c_str(), at,
                                            kRegistersMemberName, kNetworkInfoMemberName),
                                "trailer.unexpected_member"});
            continue;
        }
        if (member.name != kTrailerMemberNames[i]) {
            problems.push_back(
                {member.header_offset + kNewcHeaderSize,
                 format_text("trailer: member %zu at offset %llu is \"%s\", expected "
                             "\"%s\"",
                             i + 1, at, escape_text(member.name).c_str(), kTrailerMemberNames[i]),
                 "trailer.member_order"});
        }
        if (member.fields[kNewcMode] != kRegularFileMode) {
            problems.push_back(
                {cpio_field_offset(member.header_offset, kNewcMode),
                 format_text("trailer: member \"%s\" has mode 0%o, expected 0%o (a "
                             "regular file, permissions %o)",
                             escape_text(member.name).c_str(), member.fields[kNewcMode],
                             kRegularFileMode, static_cast<unsigned>(kTrailerMemberPermissions)),
                 "trailer.member_mode"});
        }
    }
    // Without the end record, a missing member cannot be told from one the walk did not reach. It
    // has no header to point at, so the finding stands at the end record.
    if (trailer.end_found && trailer.members.size() < kTrailerMemberCount) {
        for (size_t i = trailer.members.size(); i < kTrailerMemberCount; ++i) {
            problems.push_back(
                {trailer.end_record_offset,
                 format_text("trailer: member \"%s\" is missing; the archive ends at "
                             "offset %llu",
                             kTrailerMemberNames[i],
                             static_cast<unsigned long long>(trailer.end_record_offset)),
                 "trailer.member_missing"});
        }
    }
    // libarchive must see the same members as our own walk.
    if (trailer.archive_ok && trailer.end_found) {
        // The counts are compared first, and the loop runs only while same holds, so one index is
        // good for both lists.
        bool same = trailer.entries.size() == trailer.members.size();
        for (size_t i = 0; same && i < trailer.entries.size(); ++i) {
            same = trailer.entries[i].name == trailer.members[i].name &&
                   static_cast<uint64_t>(trailer.entries[i].size) ==
                       trailer.members[i].fields[kNewcFilesize] &&
                   trailer.entries[i].mode == trailer.members[i].fields[kNewcMode];
        }
        if (!same) {
            problems.push_back({trailer.offset,
                                "trailer: libarchive reads other members than "
                                "the headers declare",
                                "trailer.libarchive_members"});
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
        // A last line without a newline ends with the text; start then becomes size() + 1, which
        // ends the loop.
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(start, end - start);
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        // The lines "start", "[ERROR] a" and "[ERROR] b" give "[ERROR] a; [ERROR] b"; without the
        // two error lines the result would be "start".
        std::string& into = line.find("[ERROR]") != std::string::npos ? errors : all;
        into += (into.empty() ? "" : "; ") + line;
    }
    return errors.empty() ? all : errors;
}

std::string register_text(const RegisterRecord& record) {
    return format_text("0x%04X width %u value 0x%08X", record.addr, record.size, record.val);
}

// The index can come from the file's own records, which may outnumber the entries of
// kDnnRegisterList; those get "?" instead of a read past the list.
const char* register_group(size_t index) {
    return index < kDnnRegisterCount ? kDnnRegisterList[index].group : "?";
}

// Every record of the member against the one our register sequence makes.
void compare_registers(const TrailerRecord& trailer, const CpioMember& regs,
                       const std::vector<uint8_t>& expected, Problems& problems) {
    const std::vector<uint8_t>& actual = trailer.registers;
    // Only whole records that both sides hold are compared. Sides of 5 and 7 records give 5
    // rounds; the surplus is left to the size test after the loop.
    const size_t records = std::min(actual.size(), expected.size()) / kRegisterRecordSize;
    for (size_t i = 0; i < records; ++i) {
        const uint8_t* a = actual.data() + i * kRegisterRecordSize;
        const uint8_t* e = expected.data() + i * kRegisterRecordSize;
        if (std::memcmp(a, e, kRegisterRecordSize) == 0) {
            continue;
        }
        size_t at = 0;
        // Needs no bound: memcmp has just found the records different, so the loop stops within
        // them. The finding then points at the exact byte, which lets compare_trailer_bytes
        // recognise it as the same difference.
        while (a[at] == e[at]) {
            ++at;
        }
        problems.push_back(
            {trailer.registers_offset + i * kRegisterRecordSize + at,
             format_text("trailer: register record %zu (%s) is ", i + 1, register_group(i)) +
                 register_text(load_register_record(a)) + "; " + kNetworkInfoMemberName +
                 " gives " + register_text(load_register_record(e)),
             "trailer.register_record"});
    }
    if (regs.fields[kNewcFilesize] != expected.size()) {
        problems.push_back(
            {cpio_field_offset(regs.header_offset, kNewcFilesize),
             format_text("trailer: %s holds %zu bytes; %s gives %zu", kRegistersMemberName,
                         static_cast<size_t>(regs.fields[kNewcFilesize]), kNetworkInfoMemberName,
                         expected.size()),
             "trailer.registers_size"});
    }
}

// A value wider than its register: the packager writes it so (the sensor
// keeps only the low bytes), so it is a warning, not a fault.
void warn_wide_registers(const TrailerRecord& trailer, Problems& warnings) {
    const std::vector<uint8_t>& bytes = trailer.registers;
    // Written as a sum so that a partial record at the end is left alone and an empty list gives
    // no round; size() - kRegisterRecordSize would wrap around there.
    for (size_t i = 0; (i + 1) * kRegisterRecordSize <= bytes.size(); ++i) {
        const RegisterRecord record = load_register_record(bytes.data() + i * kRegisterRecordSize);
        // The width must be ruled out before the shift: 4 would shift a 32-bit value by 32, which
        // is undefined, and 0 would make any value but 0 look too wide. With width 1, 0x1FF >> 8
        // is 1 and is warned about; with width 2, 0x1FF >> 16 is 0 and passes.
        if (record.size >= 4 || record.size == 0 || (record.val >> (8 * record.size)) == 0) {
            continue;
        }
        warnings.push_back(
            {trailer.registers_offset + i * kRegisterRecordSize + kRegisterRecordValOffset,
             format_text("register record %zu (%s): value 0x%08X is wider than its %u-byte "
                         "register; the sensor keeps only the low bytes",
                         i + 1, register_group(i), record.val, record.size),
             "registers.value_width"});
    }
}

// A set without weights is what a parameter file that gives the weights'
// target as 16 (hexadecimal, so 0x16) makes: the packager takes it, the
// sensor runs no network. Said at the first package's PackageEnd, where the
// weights would have begun.
void warn_missing_weights(const TsbModel& model, Problems& warnings) {
    // In an incomplete set the weights may stand in what was not read, so nothing is said.
    if (!model.packages_complete || model.packages.empty()) {
        return;
    }
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            // A negative chunk_index marks a block that is not a weights chunk; a single chunk in
            // the set is enough to stay silent.
            if (image.chunk_index >= 0) {
                return;
            }
        }
    }
    const PackageRecord& first = model.packages.front();
    warnings.push_back({field_file_offset(first, first.length - kPackageEndSize, 4),
                        kNoWeightsWarning, kNoWeightsWarningId});
}

// Names what differs at byte `at` of the trailer: which member (or the
// end-of-archive record) and which part of it. A header field is reported
// as a whole: at moves to the field's first byte.
std::string describe_trailer_byte(const ByteSource& source, uint64_t trailer_offset,
                                  const RegisterExpectation& expectation, size_t network_info_size,
                                  uint64_t& at) {
    struct Member {
        std::string label;
        const char* name;
        uint64_t size;
    };
    // The layout our writer gives, with the sizes it uses, not those of the file's headers. This
    // works because at is the first difference: all before it is equal in both, so the positions
    // reckoned here hold for the file up to at.
    const Member members[] = {
        {std::string("member \"") + kRegistersMemberName + "\"", kRegistersMemberName,
         expectation.records.size()},
        {std::string("member \"") + kNetworkInfoMemberName + "\"", kNetworkInfoMemberName,
         network_info_size},
        {"the end-of-archive record", kNewcEndOfArchiveName, 0},
    };
    // Rounds up to the next multiple, which works for a power of two. newc aligns to 4: after a
    // 110-byte header and a 12-byte name, 122 becomes 124, leaving two pad bytes.
    const auto align = [](uint64_t x) { return (x + kNewcAlignment - 1) & ~(kNewcAlignment - 1); };
    // A byte that cannot be read shows as 0 in the message; check_tsb asks the source for faults
    // afterwards.
    const auto byte_at = [&](uint64_t x) {
        uint8_t byte = 0;
        return source_read(source, trailer_offset + x, &byte, 1) == 0 ? byte : uint8_t{0};
    };
    uint64_t header = 0;
    for (const Member& member : members) {
        const uint64_t name_end = header + kNewcHeaderSize + std::strlen(member.name) + 1;
        const uint64_t data = align(name_end);
        const uint64_t data_end = data + member.size;
        const uint64_t next = align(data_end);
        // The ranges are tried in rising order, so each test may rely on at not lying before its
        // own range, and the subtractions below cannot wrap.
        if (at < header + kNewcHeaderSize) {
            if (at < header + kNewcMagicSize) {
                return "trailer: the cpio magic of " + member.label + " differs";
            }
            // The division drops the position inside the field. In newc the magic takes 6 bytes
            // and a field 8: byte 33 of a header gives (33 - 6) / 8 = 3, and field 3 begins at
            // byte 30.
            const int field = static_cast<int>((at - header - kNewcMagicSize) / kNewcFieldSize);
            const uint64_t field_at = header + newc_field_offset(field);
            // at refers to the caller's diff, so this also moves the finding. There it can meet
            // one already made for the same field, such as the mode, and is then dropped.
            at = field_at;
            const std::string ours(
                reinterpret_cast<const char*>(expectation.trailer.data() + field_at),
                kNewcFieldSize);
            std::string theirs;
            for (size_t k = 0; k < kNewcFieldSize; ++k) {
                theirs += static_cast<char>(byte_at(field_at + k));
            }
            return format_text(
                "trailer: field %s of the header of %s is \"%s\"; our writer "
                "writes \"%s\"",
                cpio_field_name(field), member.label.c_str(), escape_text(theirs).c_str(),
                ours.c_str());
        }
        if (at < name_end) {
            return format_text("trailer: the name of %s differs at byte %llu", member.label.c_str(),
                               static_cast<unsigned long long>(at - header - kNewcHeaderSize));
        }
        if (at < data) {
            return format_text("trailer: the pad byte after the name of %s is 0x%02X instead of 0",
                               member.label.c_str(), byte_at(at));
        }
        if (at < data_end) {
            return format_text(
                "trailer: byte %llu of the data of %s is 0x%02X; our writer "
                "writes 0x%02X",
                static_cast<unsigned long long>(at - data), member.label.c_str(), byte_at(at),
                expectation.trailer[at]);
        }
        if (at < next) {
            return format_text("trailer: the pad byte after the data of %s is 0x%02X instead of 0",
                               member.label.c_str(), byte_at(at));
        }
        header = next;
    }
    return "trailer: bytes follow the end-of-archive record";
}

// Compares the trailer with the archive our writer makes for its
// network_info.txt, in pieces; adds the first difference unless an earlier
// finding in the trailer already stands at or before it.
void compare_trailer_bytes(const ByteSource& source, const TsbModel& model,
                           const RegisterExpectation& expectation, size_t network_info_size,
                           CheckResult& result) {
    const TrailerRecord& trailer = model.trailer;
    const std::vector<uint8_t>& expected = expectation.trailer;
    // The trailer is taken to run to the end of the file, so bytes after the archive count as a
    // difference.
    const uint64_t actual_length = source.size - trailer.offset;
    const uint64_t common = std::min<uint64_t>(actual_length, expected.size());
    uint8_t piece[4096];
    // common stands for no difference found yet, as a real one lies below it; the loop's second
    // condition then stops after the piece that holds the first.
    uint64_t diff = common;
    for (uint64_t done = 0; done < common && diff == common;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof piece, common - done));
        if (source_read(source, trailer.offset + done, piece, n) != 0) {
            return;
        }
        for (size_t k = 0; k < n; ++k) {
            if (piece[k] != expected[done + k]) {
                diff = done + k;
                break;
            }
        }
        done += n;
    }
    if (diff == common && actual_length == expected.size()) {
        return;
    }
    std::string message;
    // diff cannot exceed the actual length, so equality means that the file is a beginning of the
    // expected archive; equal lengths have returned above. With 1000 bytes of 1024 the message
    // says 24, and there is no byte to describe.
    if (diff == actual_length) {
        message = format_text(
            "trailer: the file ends %llu bytes before the end of the archive "
            "our writer makes for its %s",
            static_cast<unsigned long long>(expected.size() - actual_length),
            kNetworkInfoMemberName);
    } else {
        message =
            describe_trailer_byte(source, trailer.offset, expectation, network_info_size, diff);
    }
    // Must follow describe_trailer_byte, which may have moved diff back to the start of a header
    // field.
    const uint64_t at = trailer.offset + diff;
    // The specific findings say more than this one, so one at or before the same place is enough.
    // Findings on packages stand before the trailer and do not count.
    for (const Problem& problem : result.problems) {
        if (problem.offset >= trailer.offset && problem.offset <= at) {
            return;
        }
    }
    result.problems.push_back({at, message, "trailer.bytes"});
}

// A bad file leaves by outcome_ok with its findings in result; other outcomes are for a member
// that could not be read or memory that ran out. check_trailer_members must have run before, since
// its findings decide whether the byte comparison adds one.
InspectOutcome check_trailer_contents(const ByteSource& source, const TsbModel& model,
                                      CheckResult& result) {
    const TrailerRecord& trailer = model.trailer;
    if (!trailer.present) {
        return outcome_ok();
    }
    const CpioMember* info = find_trailer_member(trailer, kNetworkInfoMemberName);
    // The declared size comes from the file, so it is limited before the member is read into
    // memory.
    if (info == nullptr || info->fields[kNewcFilesize] > kNetworkInfoMaxSize) {
        return outcome_ok();  // the walk or the member check has said why
    }
    MemberBytes text;
    if (InspectOutcome read = read_member_data(source, *info, text); !read.ok()) {
        return read;
    }
    const size_t length = info->fields[kNewcFilesize];
    RegisterExpectation& expectation = result.registers;
    const ExpectationStatus status = expect_trailer(text.get(), length, expectation);
    if (status == ExpectationStatus::Failed) {
        return machine_fault("out of memory while building the expected trailer", ENOMEM);
    }
    // A refused text gives no records and no archive to compare with, so the remaining checks are
    // left out, the width warnings too.
    if (status == ExpectationStatus::Refused) {
        const std::string reason = loader_errors(expectation.loader_output);
        result.problems.push_back({info->data_offset,
                                   std::string("trailer: ") + kNetworkInfoMemberName +
                                       " cannot be loaded by the project's loader" +
                                       (reason.empty() ? std::string() : ": " + reason),
                                   "trailer.network_info_load"});
        return outcome_ok();
    }
    if (const CpioMember* regs = find_trailer_member(trailer, kRegistersMemberName)) {
        if (trailer.registers_found) {
            compare_registers(trailer, *regs, expectation.records, result.problems);
        }
    }
    warn_wide_registers(trailer, result.warnings);
    // Comes last so that the findings of compare_registers are already in the list; a wrong
    // register is then told once, by its record, and not again as a bare byte.
    compare_trailer_bytes(source, model, expectation, length, result);
    return outcome_ok();
}

}  // namespace

// The findings stay in result even when the returned outcome is a fault. problems is replaced at
// the start, but warnings are only added to, so result should come in fresh.
InspectOutcome check_tsb(const ByteSource& source, const TsbModel& model, CheckResult& result) {
    // Only the offset is compared, and the sorts are stable, so findings at one place keep the
    // order of the checks.
    const auto by_offset = [](const Problem& a, const Problem& b) { return a.offset < b.offset; };
    result.problems = model.problems;
    check_package_records(model, result.problems);
    check_images(model, result.problems);
    check_trailer_members(model, result.problems);
    std::stable_sort(result.problems.begin(), result.problems.end(), by_offset);
    InspectOutcome fault = check_trailer_contents(source, model, result);
    // An outcome that is already a fault is kept; otherwise the source is asked about a read that
    // failed where the code went on, as byte_at does.
    if (fault.ok()) {
        fault = source_fault(source, outcome_ok());
    }
    std::stable_sort(result.problems.begin(), result.problems.end(), by_offset);
    warn_missing_weights(model, result.warnings);
    std::stable_sort(result.warnings.begin(), result.warnings.end(), by_offset);
    // Needs the complete list of problems, so it stands after the last check that can add one.
    result.layout_problem = vendrak_layout_problem(model, result.problems);
    return fault;
}
