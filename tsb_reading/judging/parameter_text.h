#pragma once

#include <cstdint>
#include <string>

#include "package_format.h"

// How a version field can be handed back to the packager: as a parameter file
// value (version_str) or as a command-line word (-v). The packager's reading
// rules decide what survives: strings end at a NUL byte, parameter file lines
// end at a carriage return or line feed, values lose their leading blanks, and
// the key of a line is found by searching the whole line for "target_id",
// "file_name", "target_addr" and "version_str" in that order.
struct VersionText {
    std::string text;    // what to write (empty: leave the key or option out)
    bool exact = true;   // reads back as the same 16 field bytes
    std::string reason;  // why not, when not exact
};

// The text of a packet version field for the -v option.
VersionText packet_version_word(const uint8_t (&field)[kVersionFieldSize]);

// The text of an image's version field for a version_str line.
VersionText version_str_value(const uint8_t (&field)[kVersionFieldSize]);
