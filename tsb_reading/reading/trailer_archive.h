#pragma once

#include <vector>

#include "byte_source.h"
#include "inspect_outcome.h"
#include "tsb_model.h"

// The trailer as libarchive's cpio reader sees it: the one independent
// cross-check of our own header walk. The archive is fed from the source in
// blocks of 64 KiB and member data is skipped without being read, so memory
// and time stay bounded whatever the members declare.

// Lists the members into trailer.entries. Sets archive_ok when the reader
// reaches the end of the archive without an error; a warning of the reader
// becomes a problem. Returns a machine fault when libarchive ran out of memory
// or the file cannot be read (then nothing is said about the archive).
InspectOutcome read_trailer_archive(const ByteSource& source, TrailerRecord& trailer,
                                    std::vector<Problem>& problems);
