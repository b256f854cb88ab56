#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies length bytes from src to dst with the four bytes of every 32-bit word
// in reverse order (b0 b1 b2 b3 becomes b3 b2 b1 b0); the words keep their
// order. length must be a multiple of 4. dst and src may be the same block
// (reversal in place) but must not otherwise overlap.
inline void reverse_words(uint8_t* dst, const uint8_t* src, size_t length) {
    for (size_t offset = 0; offset < length; offset += 4) {
        uint32_t word;
        std::memcpy(&word, src + offset, sizeof word);
        word = __builtin_bswap32(word);
        std::memcpy(dst + offset, &word, sizeof word);
    }
}
