/*
 * Turns bytes into printable ASCII, writing the rest as \x and two hex digits. escape_text passes
 * its text through escape_field one byte at a time. escape_controls leaves quotes and backslashes
 * as they are.
 */
#include "text_escape.h"

#include <cstdio>

std::string escape_field(const uint8_t* bytes, size_t length) {
    // Trailing zeros are dropped as padding; a zero before other data stays and shows as \x00.
    while (length > 0 && bytes[length - 1] == 0) {
        --length;
    }
    std::string shown;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        if (c == '\\' || c == '"') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            // Room for four characters and the terminating null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}

std::string escape_text(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const uint8_t byte = static_cast<uint8_t>(c);
        // escape_field would strip a lone zero as padding, so it is written here.
        if (byte == 0) {
            shown += "\\x00";
        } else {
            shown += escape_field(&byte, 1);
        }
    }
    return shown;
}

std::string escape_controls(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const uint8_t byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}
