#include "utf8_text.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The well-formed UTF-8 sequence at bytes[0] (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF): its length, and whether it is
// whole. When it is not, length is that of its maximal subpart: the lead
// byte and the continuation bytes that could still have begun a whole
// sequence, at least 1, each replaced by one U+FFFD as Unicode's practice
// (and Python's decoder) has it: e2 82 is one U+FFFD, e0 80 two.
size_t sequence_length(const uint8_t* bytes, size_t left, bool& whole) {
    whole = true;
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    uint8_t low = 0x80;  // range of the second byte
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        whole = false;
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        const bool fits = i < left && bytes[i] >= (i == 1 ? low : 0x80) &&
                          bytes[i] <= (i == 1 ? high : 0xBF);
        if (!fits) {
            whole = false;
            return i;
        }
    }
    return length;
}

}  // namespace

std::string utf8_text(const uint8_t* bytes, size_t length) {
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length;) {
        bool whole = true;
        const size_t n = sequence_length(bytes + i, length - i, whole);
        if (!whole) {
            text += kReplacement;
            i += n;
        } else {
            text.append(reinterpret_cast<const char*>(bytes + i), n);
            i += n;
        }
    }
    return text;
}

std::string hex_bytes(const uint8_t* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}
