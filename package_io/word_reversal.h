#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__x86_64__)
// Reverses the words of the whole 32-byte steps of length with one byte
// shuffle per step, on processors that have it; returns the bytes done.
__attribute__((target("avx2"))) inline size_t reverse_words_avx2(uint8_t* dst, const uint8_t* src,
                                                                 size_t length) {
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                           2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t offset = 0;
    for (; offset + 32 <= length; offset += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + offset));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + offset),
                            _mm256_shuffle_epi8(v, order));
    }
    return offset;
}
#endif

// Copies length bytes from src to dst with the four bytes of every 32-bit word
// in reverse order (b0 b1 b2 b3 becomes b3 b2 b1 b0); the words keep their
// order. length must be a multiple of 4. dst and src may be the same block
// (reversal in place) but must not otherwise overlap.
inline void reverse_words(uint8_t* dst, const uint8_t* src, size_t length) {
    size_t offset = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        offset = reverse_words_avx2(dst, src, length);
    }
#endif
#if defined(__SSE2__)
    // Sixteen bytes at a time: the compiler does not vectorise the word loop
    // by itself (dst may be src), and word by word it is slower than the
    // kernel's copy of the same bytes. Bytes are swapped within each 16-bit
    // half, then the two halves of each word.
    for (; offset + 16 <= length; offset += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + offset));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + offset), v);
    }
#endif
    for (; offset < length; offset += 4) {
        uint32_t word;
        std::memcpy(&word, src + offset, sizeof word);
        word = __builtin_bswap32(word);
        std::memcpy(dst + offset, &word, sizeof word);
    }
}
