/*
 * Reads a cpio archive back through libarchive, so that tests can judge a trailer with a reader
 * other than the code that wrote it. read_trailer_file cuts the bytes from an offset on and hands
 * them to read_trailer, which collects members until the end-of-archive record or an error. Only
 * reaching that record in full sets ok; members read before an error stay in the result.
 */
#include "trailer_reader.h"

#include <archive.h>
#include <archive_entry.h>

namespace {

// A "newc" header is 110 bytes; header and name together, and the data, are
// padded to multiples of 4. The end-of-archive record is named "TRAILER!!!".
constexpr uint64_t kNewcHeaderSize = 110;
// sizeof counts the closing NUL too, as the name in a header does: 11 bytes.
constexpr char kEndName[] = "TRAILER!!!";

// Rounds up to a multiple of 4: 121 becomes 124, and 124 stays as it is.
uint64_t pad4(uint64_t n) {
    return (n + 3) & ~uint64_t{3};
}

TrailerMember member_of(struct archive_entry* entry) {
    TrailerMember member;
    const char* path = archive_entry_pathname(entry);
    // libarchive may return null for the name, which a std::string must not be built from.
    member.path = path != nullptr ? path : "";
    member.size_is_set = archive_entry_size_is_set(entry) != 0;
    member.size = archive_entry_size(entry);
    member.filetype = archive_entry_filetype(entry);
    member.permissions = archive_entry_perm(entry);
    member.mtime = archive_entry_mtime(entry);
    member.uid = archive_entry_uid(entry);
    member.gid = archive_entry_gid(entry);
    member.ino = archive_entry_ino64(entry);
    member.nlink = archive_entry_nlink(entry);
    member.has_uname = archive_entry_uname(entry) != nullptr;
    member.has_gname = archive_entry_gname(entry) != nullptr;
    return member;
}

}  // namespace

TrailerContents read_trailer(const Bytes& bytes) {
    TrailerContents contents;
    struct archive* reader = archive_read_new();
    // With no filter but "none" and no format but cpio enabled, compressed data or another archive
    // format is an error here.
    archive_read_support_filter_none(reader);
    archive_read_support_format_cpio(reader);
    if (archive_read_open_memory(reader, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        contents.error = archive_error_string(reader) ? archive_error_string(reader) : "open";
        archive_read_free(reader);
        return contents;
    }
    for (;;) {
        struct archive_entry* entry = nullptr;
        int r = archive_read_next_header(reader, &entry);
        if (r == ARCHIVE_EOF) {
            // The position of the last header read is that of the
            // end-of-archive record itself.
            uint64_t end_header = static_cast<uint64_t>(archive_read_header_position(reader));
            // The record takes pad4(110 + 11) = 124 bytes. With its header at 1000 the archive is
            // 1124 bytes long; a buffer of 1120 is then cut short, and one of 1200 has trailing
            // bytes.
            contents.archive_length = end_header + pad4(kNewcHeaderSize + sizeof kEndName);
            contents.trailing_bytes = bytes.size() > contents.archive_length;
            contents.ok = contents.archive_length <= bytes.size();
            if (!contents.ok) {
                contents.error = "end-of-archive record cut short";
            }
            break;
        }
        // libarchive's codes fall as they get worse, so a mere warning passes and the member is
        // still read.
        if (r < ARCHIVE_WARN) {
            const char* message = archive_error_string(reader);
            contents.error = message != nullptr ? message : "read error";
            break;
        }
        contents.format = archive_format(reader);
        TrailerMember member = member_of(entry);
        uint8_t piece[4096];
        la_ssize_t got;
        while ((got = archive_read_data(reader, piece, sizeof piece)) > 0) {
            member.data.insert(member.data.end(), piece, piece + got);
        }
        if (got < 0) {
            const char* message = archive_error_string(reader);
            contents.error = message != nullptr ? message : "data error";
            // The member is kept with the data read up to the error, so a test can see how far it
            // got.
            contents.members.push_back(std::move(member));
            break;
        }
        contents.members.push_back(std::move(member));
    }
    archive_read_free(reader);
    return contents;
}

TrailerContents read_trailer_file(const std::string& path, uint64_t offset) {
    Bytes bytes = read_file(path);
    // An offset equal to the size passes and gives read_trailer an empty buffer. A file that
    // cannot be opened reads as empty, so an offset above 0 ends here.
    if (offset > bytes.size()) {
        TrailerContents contents;
        contents.error = "offset beyond the end of the file";
        return contents;
    }
    return read_trailer(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end()));
}
