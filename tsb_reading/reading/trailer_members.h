#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.h"
#include "inspect_outcome.h"
#include "scoped_resources.h"
#include "tsb_model.h"

// The data of the trailer's members, taken from the file at the offsets that
// the header walk (cpio_walker.h) found: the walk is the one reader of the
// trailer; libarchive only cross-checks it (trailer_archive.h).

// Register member bytes kept for the report and the check; a sound member is 392.
inline constexpr size_t kRegisterCaptureLimit = 102400;

// The first member called name, or null.
const CpioMember* find_trailer_member(const TrailerRecord& trailer, const char* name);

// Whether --extract writes the member of a name the trailer holds, and why
// not: it writes the first member of each of those names, in an archive that
// libarchive reads too, when it is no larger than a trailer member may be (a
// larger one is never read).
enum class MemberExtraction {
    Extracted,
    NoTrailer,          // the file has no trailer
    TrailerUnreadable,  // libarchive cannot read the archive
    Missing,            // no member of that name
    TooLarge,           // the first one declares more than a member may hold
};

// The verdict for the first member called name, which is set to that member
// (null when there is none).
MemberExtraction member_extraction(const TrailerRecord& trailer, const char* name,
                                   const CpioMember*& member);

// Whether --extract writes the member at index of the walk (see above).
bool member_is_extracted(const TrailerRecord& trailer, size_t index);

using MemberBytes = HeapBytes;

// Reads the whole data of a member into bytes (allocated here, without
// throwing). Returns a machine fault when there is no memory for it or the
// file cannot be read.
InspectOutcome read_member_data(const ByteSource& source, const CpioMember& member,
                                MemberBytes& bytes);
