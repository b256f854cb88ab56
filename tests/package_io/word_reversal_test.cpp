// The block reversal against the rule itself, for every length up to a few
// vector steps and at unaligned addresses, into another block and in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "word_reversal.h"

namespace {

TEST(WordReversal, EveryLengthAndAlignmentMatchesTheRule) {
    std::vector<uint8_t> source(200);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    for (size_t start = 0; start < 4; ++start) {
        for (size_t length = 0; length + start <= 160; length += 4) {
            SCOPED_TRACE(testing::Message() << "start " << start << ", length " << length);
            std::vector<uint8_t> expected(source.begin() + start, source.begin() + start + length);
            for (size_t w = 0; w < length; w += 4) {
                std::swap(expected[w], expected[w + 3]);
                std::swap(expected[w + 1], expected[w + 2]);
            }
            std::vector<uint8_t> copy(length + 8, 0xEE);
            reverse_words(copy.data() + 1, source.data() + start, length);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), copy.begin() + 1));
            EXPECT_EQ(copy[0], 0xEE);
            EXPECT_EQ(copy[length + 1], 0xEE);  // nothing written past the end

            std::vector<uint8_t> in_place = source;
            reverse_words(in_place.data() + start, in_place.data() + start, length);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), in_place.begin() + start));
        }
    }
}

}  // namespace
