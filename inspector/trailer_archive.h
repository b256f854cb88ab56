#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "tsb_model.h"

// The trailer as libarchive's cpio reader sees it. The archive is fed from the
// source in blocks of 64 KiB, so memory stays bounded whatever the members
// declare.

// Lists the members into trailer.entries and keeps the contents of
// "vsr820_regs" (up to kRegisterCaptureLimit bytes). Sets archive_ok when the
// reader reaches the end of the archive without an error; a warning of the
// reader becomes a problem.
void read_trailer_archive(const ByteSource& source, TrailerRecord& trailer,
                          std::vector<Problem>& problems);

// Register member bytes kept for the report and the check; a sound member is 392.
inline constexpr size_t kRegisterCaptureLimit = 102400;

// Writes the data of the first member called name to the open descriptor fd.
// Returns 0, or -1 with a message in error.
int copy_trailer_member(const ByteSource& source, uint64_t trailer_offset, const char* name, int fd,
                        std::string& error);
