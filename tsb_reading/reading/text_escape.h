#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Shows a NUL-padded text field for a report: the bytes up to its last
// non-NUL byte, printable ASCII as it is, a backslash and a double quote
// escaped with a backslash, every other byte as \xNN. The result is plain
// ASCII, so it fits a terminal and a JSON string alike.
std::string escape_field(const uint8_t* bytes, size_t length);

// Same for a string of known length.
std::string escape_text(const std::string& text);

// A line of prose for a terminal: control characters and bytes above 0x7E as
// \xNN, everything else as it is.
std::string escape_controls(const std::string& text);
