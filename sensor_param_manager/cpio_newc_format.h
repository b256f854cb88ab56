#pragma once

#include <cstddef>
#include <cstdint>

// The cpio "newc" header as the register trailer uses it: the six-character
// magic, then thirteen fields of eight hexadecimal digits each, then the
// member name with its terminating NUL. Header and name together, and the
// member data, are padded with zeros to a multiple of 4 bytes from the start
// of the archive. An archive ends with the member named kNewcEndOfArchiveName.
// Every reader of trailers takes these facts from here.

inline constexpr char kNewcMagic[] = "070701";
inline constexpr size_t kNewcMagicSize = 6;
inline constexpr size_t kNewcFieldSize = 8;  // hexadecimal digits per field
inline constexpr size_t kNewcHeaderSize = 110;
inline constexpr size_t kNewcAlignment = 4;
inline constexpr char kNewcEndOfArchiveName[] = "TRAILER!!!";

// The header fields in their order; field f starts at kNewcMagicSize + 8 f.
enum NewcField : int {
    kNewcIno,
    kNewcMode,
    kNewcUid,
    kNewcGid,
    kNewcNlink,
    kNewcMtime,
    kNewcFilesize,
    kNewcDevmajor,
    kNewcDevminor,
    kNewcRdevmajor,
    kNewcRdevminor,
    kNewcNamesize,
    kNewcCheck,
    kNewcFieldCount
};

inline constexpr size_t newc_field_offset(int field) {
    return kNewcMagicSize + kNewcFieldSize * static_cast<size_t>(field);
}

static_assert(newc_field_offset(kNewcFieldCount) == kNewcHeaderSize);
