#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.h"
#include "scoped_resources.h"
#include "tsb_model.h"

// The data of the trailer's members, taken from the file at the offsets that
// the header walk (cpio_walker.h) found: the walk is the one reader of the
// trailer; libarchive only cross-checks it (trailer_archive.h).

// Register member bytes kept for the report and the check; a sound member is 392.
inline constexpr size_t kRegisterCaptureLimit = 102400;

// The first member called name, or null.
const CpioMember* find_trailer_member(const TrailerRecord& trailer, const char* name);

// Whether --extract writes the member at index of the walk: the first member
// of each of the two names the trailer holds, in an archive that libarchive
// reads too, and no larger than a trailer member may be (a larger one is
// never read).
bool member_is_extracted(const TrailerRecord& trailer, size_t index);

using MemberBytes = HeapBytes;

// Reads the whole data of a member into bytes (allocated here, without
// throwing). Returns 0; -1 when there is no memory for it, -2 when the file
// cannot be read (source.read_errno tells why).
int read_member_data(const ByteSource& source, const CpioMember& member, MemberBytes& bytes);
