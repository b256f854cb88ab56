#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes from a file as text for a JSON document, and the same bytes in
// hexadecimal beside it, so that nothing is lost.

// The bytes as UTF-8 text: every well-formed UTF-8 sequence as it is (ASCII
// control characters and NUL included; the JSON writer escapes them), every
// byte that is not part of one as U+FFFD. The result is always valid UTF-8.
std::string utf8_text(const uint8_t* bytes, size_t length);

inline std::string utf8_text(const std::string& bytes) {
    return utf8_text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The bytes as lower-case hexadecimal, two digits a byte.
std::string hex_bytes(const uint8_t* bytes, size_t length);

inline std::string hex_bytes(const std::string& bytes) {
    return hex_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
