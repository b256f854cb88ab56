#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

// Expected package bytes, written out field by field from the documented
// layout, independent of the packager's own record code.

// An image block: 32-byte header (target, address, size with pad, reserved,
// 16-byte version), the data, then pad bytes that each hold the pad count.
Bytes expected_block(uint32_t target_id, uint32_t target_addr, const std::string& version,
                     const Bytes& data);

// A first package: header (current 1, flag 1), info (image count, packet
// version), the blocks, end record.
Bytes expected_first_package(uint16_t total_num, uint16_t image_count,
                             const std::string& packet_version, const std::vector<Bytes>& blocks);

// A later package: header (flag 0), one block, end record.
Bytes expected_later_package(uint16_t current_num, uint16_t total_num, const Bytes& block);

// The concatenation of the word-reversed packages, as the .tsb file stores them.
Bytes expected_tsb_packages(const std::vector<Bytes>& packages);

// A slice of bytes.
Bytes slice(const Bytes& bytes, size_t offset, size_t length);
