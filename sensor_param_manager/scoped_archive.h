#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <memory>

// Owners of libarchive objects that release them on every path out of a
// scope, beside the file and heap owners of scoped_resources.h.

struct ArchiveReadFree {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};

// A libarchive reader.
using ScopedArchiveReader = std::unique_ptr<struct archive, ArchiveReadFree>;

struct ArchiveEntryFree {
    void operator()(struct archive_entry* entry) const { archive_entry_free(entry); }
};

// An archive entry of our own, not one the reader or writer owns.
using ScopedArchiveEntry = std::unique_ptr<struct archive_entry, ArchiveEntryFree>;

// A libarchive writer. A writer that failed is still closed before it is
// freed, so that libarchive releases its output buffer; one that its owner
// closed (close_archive_writer) is not closed a second time.
struct ScopedArchiveWriter {
    struct archive* writer = nullptr;
    bool closed = false;

    explicit ScopedArchiveWriter(struct archive* archive) : writer(archive) {}
    ~ScopedArchiveWriter() {
        if (writer == nullptr) {
            return;
        }
        if (!closed) {
            archive_write_close(writer);
        }
        archive_write_free(writer);
    }
    ScopedArchiveWriter(const ScopedArchiveWriter&) = delete;
    ScopedArchiveWriter& operator=(const ScopedArchiveWriter&) = delete;
};

// Closes the writer once, whatever the result, and returns that result.
inline int close_archive_writer(ScopedArchiveWriter& archive) {
    archive.closed = true;
    return archive_write_close(archive.writer);
}
