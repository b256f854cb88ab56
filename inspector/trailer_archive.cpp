/*
 * Reads the cpio trailer through libarchive, which pulls its input from the byte source by a
 * callback. Both public functions build an ArchiveFeed at the trailer's offset, open a reader on
 * it and step through the headers. One records the members and the register bytes in the
 * TrailerRecord; the other streams one member to a descriptor. The reader holds a pointer to the
 * feed, so the feed must outlive it; declaring the feed first ensures that.
 */
#include "trailer_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kArchiveBlockSize = 65536;
// Bounds how many headers either function handles, whatever the archive contains.
constexpr size_t kEntryLimit = 256;

// Feeds libarchive from the source, from the trailer's offset to the end.
struct ArchiveFeed {
    const ByteSource* source = nullptr;
    // File offset of the next byte to hand over; it must not exceed the source's size, or the
    // subtraction in feed_block would wrap.
    uint64_t position = 0;
    // libarchive reads straight from this buffer, so it must stay unchanged until the next
    // callback.
    std::vector<uint8_t> block;
};

la_ssize_t feed_block(struct archive* archive, void* client, const void** buffer) {
    ArchiveFeed& feed = *static_cast<ArchiveFeed*>(client);
    // With 70000 bytes left, the calls hand over 65536 bytes, then 4464, then 0, which tells
    // libarchive that the input has ended.
    const size_t length = static_cast<size_t>(
        std::min<uint64_t>(feed.block.size(), feed.source->size - feed.position));
    if (length == 0) {
        return 0;
    }
    if (source_read(*feed.source, feed.position, feed.block.data(), length) != 0) {
        archive_set_error(archive, EIO, "cannot read the file");
        return -1;
    }
    feed.position += length;
    *buffer = feed.block.data();
    return static_cast<la_ssize_t>(length);
}

struct ArchiveReadCloser {
    void operator()(struct archive* archive) const { archive_read_free(archive); }
};
using ArchiveReader = std::unique_ptr<struct archive, ArchiveReadCloser>;

// Opens a cpio reader on the feed; null when libarchive cannot even start.
ArchiveReader open_reader(ArchiveFeed& feed, std::string& error) {
    ArchiveReader reader(archive_read_new());
    if (!reader) {
        error = "libarchive: out of memory";
        return nullptr;
    }
    archive_read_support_format_cpio(reader.get());
    // The feed is passed as the client pointer that feed_block casts back. No open or close
    // callback is needed, since the source belongs to the caller.
    if (archive_read_open(reader.get(), &feed, nullptr, feed_block, nullptr) != ARCHIVE_OK) {
        const char* text = archive_error_string(reader.get());
        error = text != nullptr ? text : "libarchive cannot open the archive";
        return nullptr;
    }
    return reader;
}

std::string reader_error(struct archive* archive) {
    const char* text = archive_error_string(archive);
    return text != nullptr ? text : "unknown error";
}

}  // namespace

void read_trailer_archive(const ByteSource& source, TrailerRecord& trailer,
                          std::vector<Problem>& problems) {
    ArchiveFeed feed{&source, trailer.offset, std::vector<uint8_t>(kArchiveBlockSize)};
    std::string error;
    ArchiveReader reader = open_reader(feed, error);
    if (!reader) {
        trailer.archive_error = error;
        return;
    }
    for (;;) {
        // Tested before each header is read, so entries never grows beyond the limit.
        if (trailer.entries.size() >= kEntryLimit) {
            trailer.archive_error = "too many members";
            return;
        }
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // After a warning the entry is still usable, so it is noted as a problem and listed; other
        // failures end the listing.
        if (status == ARCHIVE_WARN) {
            problems.push_back(
                {trailer.offset, "trailer: libarchive warns: " + reader_error(reader.get())});
        } else if (status != ARCHIVE_OK) {
            trailer.archive_error = reader_error(reader.get());
            return;
        }
        ArchiveEntryView view;
        const char* name = archive_entry_pathname(entry);
        view.name = name != nullptr ? name : "";
        view.size = archive_entry_size(entry);
        view.mode = archive_entry_mode(entry);
        trailer.entries.push_back(view);
        // Only the first member of this name is captured; the data of other members is skipped by
        // the next header call.
        if (view.name == "vsr820_regs" && !trailer.registers_found) {
            trailer.registers_found = true;
            uint8_t piece[4096];
            for (;;) {
                const la_ssize_t n = archive_read_data(reader.get(), piece, sizeof piece);
                if (n < 0) {
                    trailer.archive_error = reader_error(reader.get());
                    return;
                }
                if (n == 0) {
                    break;
                }
                // Once the limit is reached, room is 0 and nothing more is stored, but reading
                // goes on so that an error later in the data is still noticed. With 100000 bytes
                // kept, 2400 more fit.
                const size_t room = kRegisterCaptureLimit - trailer.registers.size();
                trailer.registers.insert(trailer.registers.end(), piece,
                                         piece + std::min<size_t>(room, static_cast<size_t>(n)));
            }
        }
    }
    // The cpio reader also accepts other cpio variants, so the format it detected is checked once
    // the headers have been read.
    if (archive_format(reader.get()) != ARCHIVE_FORMAT_CPIO_SVR4_NOCRC) {
        const char* format_name = archive_format_name(reader.get());
        trailer.archive_error = std::string("the archive is not in the cpio \"newc\" format (") +
                                (format_name != nullptr ? format_name : "unknown") + ")";
        return;
    }
    // Reached only after a clean end of archive in the right format; the early returns leave the
    // flag untouched and set archive_error.
    trailer.archive_ok = true;
}

int copy_trailer_member(const ByteSource& source, uint64_t trailer_offset, const char* name, int fd,
                        std::string& error) {
    ArchiveFeed feed{&source, trailer_offset, std::vector<uint8_t>(kArchiveBlockSize)};
    ArchiveReader reader = open_reader(feed, error);
    if (!reader) {
        return -1;
    }
    for (size_t count = 0; count < kEntryLimit; ++count) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            error = reader_error(reader.get());
            return -1;
        }
        const char* entry_name = archive_entry_pathname(entry);
        // An entry without a name cannot match and is passed over.
        if (entry_name == nullptr || std::strcmp(entry_name, name) != 0) {
            continue;
        }
        uint8_t piece[8192];
        for (;;) {
            const la_ssize_t n = archive_read_data(reader.get(), piece, sizeof piece);
            if (n < 0) {
                error = reader_error(reader.get());
                return -1;
            }
            if (n == 0) {
                return 0;
            }
            // write may take only part of the piece, so the rest is offered again until it is all
            // out.
            for (la_ssize_t done = 0; done < n;) {
                const ssize_t w = write(fd, piece + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                // A result of 0 counts as a failure too; otherwise the loop could spin without
                // progress.
                if (w <= 0) {
                    error = std::string("write failed: ") + std::strerror(errno);
                    return -1;
                }
                done += w;
            }
        }
    }
    error = std::string("the archive has no member \"") + name + "\"";
    return -1;
}
