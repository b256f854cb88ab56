#pragma once

#include <cstdint>
#include <string>

// Text of parameter files for the tests that run or read them.

// One "[IMAGE_FILE]" section with its key lines in the order target_id,
// file_name, target_addr, version_str; a key whose value is empty gets no line
// (the reader ignores a key line without a value, so both read alike).
std::string image_section(const std::string& target_id, const std::string& file_name,
                          const std::string& target_addr, const std::string& version);

// A number as the parameter file takes it: hexadecimal with 0x ("0x1A").
std::string hex_text(uint32_t value);
