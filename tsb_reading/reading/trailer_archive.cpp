#include "trailer_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "scoped_archive.h"

namespace {

constexpr size_t kArchiveBlockSize = 65536;
constexpr size_t kEntryLimit = 256;

// Feeds libarchive from the source, from the trailer's offset to the end.
struct ArchiveFeed {
    const ByteSource* source = nullptr;
    uint64_t position = 0;
    std::vector<uint8_t> block;
};

la_ssize_t feed_block(struct archive* archive, void* client, const void** buffer) {
    ArchiveFeed& feed = *static_cast<ArchiveFeed*>(client);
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

// Member data is passed over by moving the position: nothing is read.
la_int64_t skip_bytes(struct archive*, void* client, la_int64_t request) {
    ArchiveFeed& feed = *static_cast<ArchiveFeed*>(client);
    const uint64_t left = feed.source->size - feed.position;
    const uint64_t skipped =
        std::min<uint64_t>(left, request > 0 ? static_cast<uint64_t>(request) : 0);
    feed.position += skipped;
    return static_cast<la_int64_t>(skipped);
}

// Opens a cpio reader on the feed into reader. Every setup step is checked:
// libarchive does not survive a later call on a reader whose setup ran out
// of memory. Opening only sets up the reader and reads the first block;
// formats are tried later. It fails for lack of memory or when the file
// cannot be read, never for what the bytes hold: then the outcome is a
// machine fault and archive_error says what libarchive said, if anything.
InspectOutcome open_reader(ArchiveFeed& feed, ScopedArchiveReader& reader,
                           std::string& archive_error) {
    reader.reset(archive_read_new());
    if (!reader || archive_read_support_format_cpio(reader.get()) != ARCHIVE_OK ||
        archive_read_set_read_callback(reader.get(), feed_block) != ARCHIVE_OK ||
        archive_read_set_skip_callback(reader.get(), skip_bytes) != ARCHIVE_OK ||
        archive_read_set_callback_data(reader.get(), &feed) != ARCHIVE_OK) {
        return out_of_memory_fault();
    }
    if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
        const char* text = archive_error_string(reader.get());
        archive_error = text != nullptr ? text : "libarchive cannot open the archive";
        return out_of_memory_fault();
    }
    return outcome_ok();
}

std::string reader_error(struct archive* archive) {
    const char* text = archive_error_string(archive);
    return text != nullptr ? text : "unknown error";
}

}  // namespace

InspectOutcome read_trailer_archive(const ByteSource& source, TrailerRecord& trailer,
                                    std::vector<Problem>& problems) {
    const size_t block =
        static_cast<size_t>(std::min<uint64_t>(kArchiveBlockSize, source.size - trailer.offset));
    ArchiveFeed feed{&source, trailer.offset, std::vector<uint8_t>(block)};
    ScopedArchiveReader reader;
    const InspectOutcome opened = open_reader(feed, reader, trailer.archive_error);
    if (!opened.ok()) {
        return source_fault(source, opened);
    }
    // The entry is ours, not the reader's: a reader whose own entry could
    // not be allocated would otherwise write through a null pointer.
    const ScopedArchiveEntry entry(archive_entry_new());
    if (!entry) {
        return source_fault(source, out_of_memory_fault());
    }
    for (;;) {
        if (trailer.entries.size() >= kEntryLimit) {
            trailer.archive_error = "too many members";
            return outcome_ok();
        }
        const int status = archive_read_next_header2(reader.get(), entry.get());
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN && archive_errno(reader.get()) == ENOMEM) {
            return source_fault(source, out_of_memory_fault());
        }
        if (status == ARCHIVE_WARN) {
            problems.push_back({trailer.offset,
                                "trailer: libarchive warns: " + reader_error(reader.get()),
                                "trailer.libarchive_warning"});
        } else if (status != ARCHIVE_OK) {
            trailer.archive_error = reader_error(reader.get());
            return outcome_ok();
        }
        ArchiveEntryView view;
        const char* name = archive_entry_pathname(entry.get());
        view.name = name != nullptr ? name : "";
        view.size = archive_entry_size(entry.get());
        view.mode = archive_entry_mode(entry.get());
        trailer.entries.push_back(view);
    }
    if (archive_format(reader.get()) != ARCHIVE_FORMAT_CPIO_SVR4_NOCRC) {
        const char* format_name = archive_format_name(reader.get());
        trailer.archive_error = std::string("the archive is not in the cpio \"newc\" format (") +
                                (format_name != nullptr ? format_name : "unknown") + ")";
        return outcome_ok();
    }
    trailer.archive_ok = true;
    return outcome_ok();
}
