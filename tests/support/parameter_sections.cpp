/*
 * Builds the text of parameter files from plain values, leaving out a key line whose value is
 * empty.
 */
#include "parameter_sections.h"

#include <cstdio>

namespace {

std::string key_line(const char* key, const std::string& value) {
    return value.empty() ? "" : std::string(key) + ": " + value + "\n";
}

}  // namespace

std::string image_section(const std::string& target_id, const std::string& file_name,
                          const std::string& target_addr, const std::string& version) {
    return "[IMAGE_FILE]\n" + key_line("target_id", target_id) + key_line("file_name", file_name) +
           key_line("target_addr", target_addr) + key_line("version_str", version);
}

std::string hex_text(uint32_t value) {
    // At most "0x", eight digits and the closing NUL, 11 bytes, so 16 suffice for a 32-bit value.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}
