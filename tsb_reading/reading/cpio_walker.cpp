/*
 * Follows a chain of cpio records in which the namesize and filesize of each give the place of the
 * next. A record passes the magic check, the parsing of its hexadecimal fields, the name check and
 * the bounds check before it joins trailer.members. A fault in the structure adds a Problem and
 * ends the walk, leaving the members found so far in the model. The end fields of the trailer are
 * filled in once the end-of-archive record is reached. model.trailer.offset must be set
 * beforehand, since both the walk and the alignment start from it.
 */
#include "cpio_walker.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "network_info_text.h"
#include "text_escape.h"
#include "text_format.h"

namespace {

// Names in this archive are short; a longer one means a damaged header, and
// the bound keeps memory small.
constexpr uint32_t kNameSizeLimit = 4096;
// Enough for any sound trailer (two members) and for a damaged one to be shown.
constexpr size_t kMemberLimit = 256;

// Offsets inside the archive are aligned to 4 bytes from the archive's start.
uint64_t align4(uint64_t archive_start, uint64_t offset) {
    // Rounds the distance from the archive's start, not the file offset: with start 10 and offset
    // 17, the distance 7 becomes 8 and the result is 18, where rounding the offset itself would
    // give 20.
    return archive_start + ((offset - archive_start + kNewcAlignment - 1) & ~(kNewcAlignment - 1));
}

// Takes exactly kNewcFieldSize digits with no terminator, so text may point straight into the
// header. "0000001F" gives 31. On -1, value holds only the digits before the bad character.
int parse_hex8(const char* text, uint32_t& value) {
    value = 0;
    for (size_t i = 0; i < kNewcFieldSize; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return -1;
        }
        value = (value << 4) | digit;
    }
    return 0;
}

}  // namespace

const char* cpio_field_name(int field) {
    // The order is that of the fields in the header, so an index such as kNewcFilesize picks both
    // the value and its name.
    static const char* const names[kNewcFieldCount] = {
        "ino",      "mode",     "uid",       "gid",       "nlink",    "mtime", "filesize",
        "devmajor", "devminor", "rdevmajor", "rdevminor", "namesize", "check"};
    return field >= 0 && field < kNewcFieldCount ? names[field] : "?";
}

uint64_t cpio_field_offset(uint64_t header_offset, int field) {
    return header_offset + newc_field_offset(field);
}

void walk_cpio_headers(const ByteSource& source, TsbModel& model) {
    TrailerRecord& trailer = model.trailer;
    const uint64_t start = trailer.offset;
    uint64_t offset = start;
    for (;;) {
        const unsigned long long at = offset;
        // Tested before the next header is read, so a long chain of tiny members cannot make the
        // model grow without bound.
        if (trailer.members.size() >= kMemberLimit) {
            model.problems.push_back({offset,
                                      format_text("trailer: more than %zu members; stopped "
                                                  "reading at offset %llu",
                                                  kMemberLimit, at),
                                      "trailer.member_limit"});
            return;
        }
        if (offset + kNewcHeaderSize > source.size) {
            model.problems.push_back(
                {offset,
                 format_text("trailer: the file ends inside the member header at offset %llu "
                             "(%llu of %zu bytes)",
                             at, static_cast<unsigned long long>(source.size - offset),
                             kNewcHeaderSize),
                 "trailer.header_truncated"});
            return;
        }
        char header[kNewcHeaderSize];
        if (source_read(source, offset, reinterpret_cast<uint8_t*>(header), kNewcHeaderSize) != 0) {
            model.problems.push_back(
                {offset, "trailer: cannot read the file", "trailer.read_failed"});
            return;
        }
        if (std::memcmp(header, kNewcMagic, kNewcMagicSize) != 0) {
            model.problems.push_back(
                {offset,
                 format_text("trailer: no cpio \"newc\" header (%s) at offset %llu", kNewcMagic,
                             at),
                 "trailer.newc_magic"});
            return;
        }
        CpioMember member;
        member.header_offset = offset;
        for (int field = 0; field < kNewcFieldCount; ++field) {
            if (parse_hex8(header + newc_field_offset(field), member.fields[field]) != 0) {
                model.problems.push_back(
                    {cpio_field_offset(offset, field),
                     format_text("trailer: field %s of the member header at offset %llu is not "
                                 "hexadecimal",
                                 cpio_field_name(field), at),
                     "trailer.header_field"});
                return;
            }
        }
        const uint32_t name_size = member.fields[kNewcNamesize];
        // namesize counts the closing NUL, so even an empty name needs 1. Turning away 0 also
        // keeps name.back() below from being called on an empty string.
        if (name_size == 0 || name_size > kNameSizeLimit) {
            model.problems.push_back(
                {cpio_field_offset(offset, kNewcNamesize),
                 format_text(
                     "trailer: namesize %u of the member header at offset %llu is out of range",
                     name_size, at),
                 "trailer.namesize"});
            return;
        }
        const uint64_t name_offset = offset + kNewcHeaderSize;
        if (name_offset + name_size > source.size) {
            model.problems.push_back(
                {name_offset,
                 format_text("trailer: the file ends inside the member name at offset %llu",
                             static_cast<unsigned long long>(name_offset)),
                 "trailer.name_truncated"});
            return;
        }
        std::string name(name_size, '\0');
        if (source_read(source, name_offset, reinterpret_cast<uint8_t*>(name.data()), name_size) !=
            0) {
            model.problems.push_back(
                {name_offset, "trailer: cannot read the file", "trailer.read_failed"});
            return;
        }
        // The first NUL must also be the last byte. A name of 5 bytes "ab", NUL, "c", NUL fails,
        // as its first NUL is at 2 and not at 4; otherwise the text after it would be lost
        // wherever the name is used as a C string.
        if (name.back() != '\0' || name.find('\0') != name_size - 1) {
            model.problems.push_back(
                {name_offset,
                 format_text("trailer: the member name at offset %llu is not a "
                             "NUL-terminated string of namesize %u bytes",
                             static_cast<unsigned long long>(name_offset), name_size),
                 "trailer.name_unterminated"});
            return;
        }
        name.pop_back();
        member.name = name;
        // The header and name are padded together: a header of 110 bytes and a name of 5 end at
        // 115 from the header, so the data begins at 116.
        member.data_offset = align4(start, name_offset + name_size);
        // The sum is made in 64 bits, so a filesize near the 32-bit maximum does not wrap round to
        // a small offset.
        const uint64_t data_end = member.data_offset + member.fields[kNewcFilesize];
        const uint64_t next = align4(start, data_end);
        // next includes the padding after the data, so a file that stops within those pad bytes is
        // reported here too. Past this check, the next offset is never beyond the end of the file.
        if (next > source.size) {
            model.problems.push_back(
                {cpio_field_offset(offset, kNewcFilesize),
                 format_text(
                     "trailer: member \"%s\" at offset %llu declares %u bytes, but the file "
                     "ends %llu bytes after its data begins",
                     member.name.c_str(), at, member.fields[kNewcFilesize],
                     static_cast<unsigned long long>(
                         source.size > member.data_offset ? source.size - member.data_offset : 0)),
                 "trailer.member_truncated"});
            return;
        }
        // The walk goes on after this problem, because the member lies within the file and next is
        // still a sound place to continue.
        if (member.fields[kNewcFilesize] > kNetworkInfoMaxSize) {
            // Larger than anything the trailer may hold: reported without
            // being read, so a huge declared member costs nothing.
            model.problems.push_back(
                {cpio_field_offset(offset, kNewcFilesize),
                 format_text("trailer: member \"%s\" at offset %llu declares %u bytes, more than "
                             "the %zu bytes a trailer member may hold",
                             escape_text(member.name).c_str(), at, member.fields[kNewcFilesize],
                             kNetworkInfoMaxSize),
                 "trailer.member_too_large"});
        }
        // The end record passes the same checks as a member but is not added to members. Its own
        // name, data and padding count towards trailer.end.
        if (member.name == kNewcEndOfArchiveName) {
            trailer.end_found = true;
            trailer.end_record_offset = offset;
            trailer.end = next;
            break;
        }
        trailer.members.push_back(member);
        offset = next;
    }
    // Reached only through the break above, when trailer.end has been set and is at most
    // source.size, so the subtraction below cannot wrap.
    if (trailer.end < source.size) {
        model.problems.push_back(
            {trailer.end,
             format_text("%llu bytes follow the end of the trailer archive at offset %llu",
                         static_cast<unsigned long long>(source.size - trailer.end),
                         static_cast<unsigned long long>(trailer.end)),
             "trailer.following_bytes"});
    }
}
