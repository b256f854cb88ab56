/*
 * Converts between bytes and base64 text. The encoder writes the standard alphabet with padding,
 * while the decoder also reads the URL-safe alphabet and text without padding. Decoding builds its
 * result in a local string and moves it out at the end, so a refused text leaves the caller's
 * bytes as they were.
 */
#include "base64_text.h"

#include <cstdint>

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of c in the standard alphabet (urlsafe false) or the URL-safe one
// (true), or -1.
int digit_value(char c, bool urlsafe) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == (urlsafe ? '-' : '+')) {
        return 62;
    }
    if (c == (urlsafe ? '_' : '/')) {
        return 63;
    }
    return -1;
}

}  // namespace

std::string base64_text(const std::string& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t left = bytes.size() - at;
        // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the
        // group. Absent bytes stay zero: "M" alone gives 0x4D0000, whose first two digits are 19
        // and 16, hence "TQ==".
        uint32_t group = uint32_t{static_cast<uint8_t>(bytes[at])} << 16;
        if (left > 1) {
            group |= uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 8;
        }
        if (left > 2) {
            group |= static_cast<uint8_t>(bytes[at + 2]);
        }
        text += kStandard[(group >> 18) & 63];
        text += kStandard[(group >> 12) & 63];
        text += left > 1 ? kStandard[(group >> 6) & 63] : '=';
        text += left > 2 ? kStandard[group & 63] : '=';
    }
    return text;
}

bool bytes_of_base64(const std::string& text, std::string& bytes) {
    // A single '-' or '_' selects the URL-safe alphabet for the whole text, so a '+' or '/' beside
    // it is refused.
    const bool urlsafe = text.find_first_of("-_") != std::string::npos;
    // Padding, when given, fills the last group to four characters.
    size_t length = text.size();
    // A non-zero multiple of four is at least 4, so text[length - 2] exists.
    if (length % 4 == 0 && length > 0 && text[length - 1] == '=') {
        length -= text[length - 2] == '=' ? 2 : 1;
    }
    // One digit left over carries six bits, too few for a byte.
    if (length % 4 == 1) {
        return false;
    }
    std::string decoded;
    decoded.reserve(length / 4 * 3 + 2);
    uint32_t group = 0;
    size_t digits = 0;
    for (size_t at = 0; at < length; ++at) {
        const int value = digit_value(text[at], urlsafe);
        if (value < 0) {
            return false;  // another character, '=' inside, or both alphabets
        }
        group = group << 6 | static_cast<uint32_t>(value);
        if (++digits == 4) {
            decoded += static_cast<char>(group >> 16);
            decoded += static_cast<char>(group >> 8);
            decoded += static_cast<char>(group);
            group = 0;
            digits = 0;
        }
    }
    if (digits == 2) {
        // Two digits hold 12 bits, 8 for the byte and 4 that must be zero: "TQ" passes, while "TR"
        // ends in the bits 0001 and is refused.
        if ((group & 0x0f) != 0) {
            return false;
        }
        decoded += static_cast<char>(group >> 4);
    } else if (digits == 3) {
        // Three digits hold 18 bits, 16 for two bytes and 2 that must be zero.
        if ((group & 0x03) != 0) {
            return false;
        }
        decoded += static_cast<char>(group >> 10);
        decoded += static_cast<char>(group >> 2);
    }
    bytes = std::move(decoded);
    return true;
}
