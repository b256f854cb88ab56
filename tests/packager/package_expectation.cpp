/*
 * Builds reference package bytes by appending fixed-width fields to a vector, so the order of the
 * calls is the layout itself. Blocks are made first, then wrapped into a first or later package
 * between a 32-byte header and a 32-byte end record. Word reversal comes last, when finished
 * packages are joined.
 */
#include "package_expectation.h"

#include "tsb_packages.h"

namespace {

void put_le(Bytes& out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Longer text is cut at width and shorter text is zero-filled, so a text of exactly width
// characters has no terminating zero.
void put_text(Bytes& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
}

void put_zeros(Bytes& out, size_t count) {
    out.insert(out.end(), count, 0);
}

void put_header(Bytes& out, uint32_t download_size, uint16_t current, uint16_t total,
                uint8_t flag) {
    put_text(out, "4649", 4);
    put_le(out, download_size, 4);
    put_le(out, current, 2);
    put_le(out, total, 2);
    out.push_back(flag);
    put_zeros(out, 19);
}

void put_end(Bytes& out) {
    put_zeros(out, 28);
    put_text(out, "5963", 4);
}

}  // namespace

Bytes expected_block(uint32_t target_id, uint32_t target_addr, const std::string& version,
                     const Bytes& data) {
    // 100 bytes leave a remainder of 4 and need 12 pad bytes; for 96 bytes the outer modulo turns
    // 16 into 0, so no pad is added.
    const size_t pad = (16 - data.size() % 16) % 16;
    Bytes out;
    put_le(out, target_id, 4);
    put_le(out, target_addr, 4);
    put_le(out, data.size() + pad, 4);
    put_zeros(out, 4);
    put_text(out, version, 16);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), pad, static_cast<uint8_t>(pad));
    return out;
}

Bytes expected_first_package(uint16_t total_num, uint16_t image_count,
                             const std::string& packet_version, const std::vector<Bytes>& blocks) {
    // The download size leaves out the header and end record: one 144-byte block gives 32 + 144 =
    // 176.
    size_t body = 32;  // the info record
    for (const Bytes& block : blocks) {
        body += block.size();
    }
    Bytes out;
    put_header(out, static_cast<uint32_t>(body), 1, total_num, 1);
    put_le(out, image_count, 2);
    put_zeros(out, 14);
    put_text(out, packet_version, 16);
    for (const Bytes& block : blocks) {
        out.insert(out.end(), block.begin(), block.end());
    }
    put_end(out);
    return out;
}

Bytes expected_later_package(uint16_t current_num, uint16_t total_num, const Bytes& block) {
    Bytes out;
    put_header(out, static_cast<uint32_t>(block.size()), current_num, total_num, 0);
    out.insert(out.end(), block.begin(), block.end());
    put_end(out);
    return out;
}

Bytes expected_tsb_packages(const std::vector<Bytes>& packages) {
    Bytes out;
    for (const Bytes& package : packages) {
        // Each package is reversed on its own, which keeps the packages in their order.
        const Bytes reversed = word_reversed(package);
        out.insert(out.end(), reversed.begin(), reversed.end());
    }
    return out;
}

Bytes slice(const Bytes& bytes, size_t offset, size_t length) {
    return Bytes(bytes.begin() + static_cast<long>(offset),
                 bytes.begin() + static_cast<long>(offset + length));
}
