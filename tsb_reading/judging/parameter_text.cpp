/*
 * Turns a 16-byte version field into text the packager can take back, and notes when that text no
 * longer gives the same bytes. Both public functions cut the field at its first NUL; the one for a
 * parameter file line then applies the line rules in turn, each to what the step before left, so
 * the last rule that fires sets the reason.
 */
#include "parameter_text.h"

namespace {

// The field's string up to its first NUL; exact stays true only when nothing
// but NUL bytes follows it.
VersionText field_string(const uint8_t (&field)[kVersionFieldSize]) {
    VersionText result;
    size_t length = 0;
    while (length < kVersionFieldSize && field[length] != 0) {
        ++length;
    }
    result.text.assign(reinterpret_cast<const char*>(field), length);
    for (size_t i = length; i < kVersionFieldSize; ++i) {
        if (field[i] != 0) {
            result.exact = false;
            result.reason = "it holds bytes after a NUL byte, which ends the string";
            break;
        }
    }
    return result;
}

}  // namespace

VersionText packet_version_word(const uint8_t (&field)[kVersionFieldSize]) {
    return field_string(field);
}

VersionText version_str_value(const uint8_t (&field)[kVersionFieldSize]) {
    VersionText result = field_string(field);
    const size_t line_end = result.text.find_first_of("\r\n");
    if (line_end != std::string::npos) {
        result.text.resize(line_end);
        result.exact = false;
        result.reason = "it holds a line break, which ends a parameter file line";
    }
    const size_t first = result.text.find_first_not_of(" \t");
    // An empty text also gives npos, so it is tested apart; otherwise an all-zero field would be
    // marked inexact. A text of blanks gives npos too and is erased whole.
    if (!result.text.empty() && first != 0) {
        result.text.erase(0, first == std::string::npos ? result.text.size() : first);
        result.exact = false;
        result.reason = "it begins with a blank, which the parameter file drops from values";
    }
    for (const char* word : {"target_id", "file_name", "target_addr"}) {
        if (result.text.find(word) != std::string::npos) {
            // The line would be read as that key: leave the version out.
            result.text.clear();
            result.exact = false;
            result.reason = std::string("it contains \"") + word +
                            "\", which makes the parameter file read the line as that key";
            break;
        }
    }
    return result;
}
