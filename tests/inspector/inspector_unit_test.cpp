// The inspector's small rules, in-process: the pad reading, what a version
// field becomes in a parameter file or on a command line, shell quoting, and
// where a field of a word-reversed package lies in the file.
#include <gtest/gtest.h>

#include <cstring>

#include "lane_placement.h"
#include "package_walker.h"
#include "parameter_text.h"
#include "report_figures.h"
#include "sha256.h"
#include "shell_quote.h"
#include "html_page.h"
#include "text_escape.h"
#include "tsb_model.h"

namespace {

struct PadCase {
    std::vector<uint8_t> tail;
    uint32_t pad;
};

TEST(PadReading, TakesAValidPadAndOtherwiseNone) {
    const PadCase cases[] = {
        {{}, 0},
        {{0xAA, 0x00}, 0},
        {{0xAA, 0x01}, 1},
        {{0xAA, 0x02, 0x02}, 2},
        {{0xAA, 0x03, 0x02}, 0},  // last byte 2, but the byte before is not 2
        {{0x02, 0x03, 0x03}, 0},  // claims 3 bytes, only 2 hold 3
        {std::vector<uint8_t>(15, 15), 15},
        {{0x10}, 0},              // 16 is never a pad
        {{0x05, 0x05, 0x05}, 0},  // claims more bytes than the area has
    };
    for (const PadCase& c : cases) {
        EXPECT_EQ(choose_pad_length(c.tail.data(), static_cast<uint32_t>(c.tail.size())), c.pad)
            << ::testing::PrintToString(c.tail);
    }
}

TEST(PadReading, OnlyTheLastWeightsChunkIsPadded) {
    TsbModel model;
    model.packages.resize(2);
    ImageRecord chunk;
    chunk.fields.target_id = kWeightsTargetId;
    chunk.fields.image_size = 32;
    chunk.area_size = 32;
    chunk.tail_length = 16;
    std::memset(chunk.tail, 1, 16);  // would read as a one-byte pad
    ImageRecord firmware = chunk;
    firmware.fields.target_id = 4;
    model.packages[0].images = {firmware, chunk};
    model.packages[1].images = {chunk};
    assign_image_readings(model);
    EXPECT_EQ(model.packages[0].images[0].pad, 1u);
    EXPECT_EQ(model.packages[0].images[1].pad, 0u);
    EXPECT_EQ(model.packages[0].images[1].chunk_index, 0);
    EXPECT_EQ(model.packages[1].images[0].pad, 1u);
    EXPECT_EQ(model.packages[1].images[0].chunk_index, 1);
    EXPECT_EQ(model.packages[1].images[0].weights_offset, 32u);
}

struct VersionCase {
    const char* field;  // 16 bytes
    const char* text;
    bool exact;
};

TEST(VersionText, ParameterFileValues) {
    const VersionCase cases[] = {
        {"v1.0\0\0\0\0\0\0\0\0\0\0\0\0", "v1.0", true},
        {"sixteen-chars-ok", "sixteen-chars-ok", true},
        {"trailing  \0\0\0\0\0\0", "trailing  ", true},
        {"#hash: colon\0\0\0\0", "#hash: colon", true},
        {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", "", true},
        {" lead\0\0\0\0\0\0\0\0\0\0\0", "lead", false},
        {"\tx\0\0\0\0\0\0\0\0\0\0\0\0\0\0", "x", false},
        {"   \0\0\0\0\0\0\0\0\0\0\0\0\0", "", false},
        {"a\nb\0\0\0\0\0\0\0\0\0\0\0\0\0", "a", false},
        {"a\0b\0\0\0\0\0\0\0\0\0\0\0\0\0", "a", false},
        {"xtarget_id\0\0\0\0\0\0", "", false},
        {"target_addr=1\0\0\0", "", false},
        {"version_str\0\0\0\0\0", "version_str", true},
    };
    for (const VersionCase& c : cases) {
        uint8_t field[kVersionFieldSize];
        std::memcpy(field, c.field, kVersionFieldSize);
        const VersionText text = version_str_value(field);
        EXPECT_EQ(text.text, c.text) << escape_field(field, kVersionFieldSize);
        EXPECT_EQ(text.exact, c.exact) << escape_field(field, kVersionFieldSize);
        EXPECT_EQ(text.reason.empty(), c.exact);
    }
}

TEST(VersionText, CommandLineWordLosesOnlyWhatFollowsANul) {
    uint8_t field[kVersionFieldSize] = {' ', 'a', '\n', 'b'};
    EXPECT_EQ(packet_version_word(field).text, " a\nb");
    EXPECT_TRUE(packet_version_word(field).exact);
    field[10] = 'z';
    EXPECT_EQ(packet_version_word(field).text, " a\nb");
    EXPECT_FALSE(packet_version_word(field).exact);
}

TEST(ShellQuote, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(shell_quote("params.txt"), "params.txt");
    EXPECT_EQ(shell_quote("EXAMPLE-1"), "EXAMPLE-1");
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("a b"), "'a b'");
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_quote("$HOME;*"), "'$HOME;*'");
    EXPECT_EQ(shell_command({"Vendrak", "-v", "a b", "x"}), "Vendrak -v 'a b' x");
}

TEST(FieldOffset, WordReversalMovesSubWordFields) {
    // current_num (bytes 8-9), total_num (10-11) and hdr_flag (12) of a
    // package at 1000; whole words stay where they are.
    EXPECT_EQ(field_file_offset(1000, 4, 4), 1004u);
    EXPECT_EQ(field_file_offset(1000, 8, 2), 1010u);
    EXPECT_EQ(field_file_offset(1000, 10, 2), 1008u);
    EXPECT_EQ(field_file_offset(1000, 12, 1), 1015u);
    EXPECT_EQ(field_file_offset(1000, 13, 1), 1014u);
}

TEST(Escape, ShowsFieldsAsPlainAscii) {
    const uint8_t field[kVersionFieldSize] = {'a', '"', '\\', 0x01, 0xFF, 0, 'b', 0};
    EXPECT_EQ(escape_field(field, kVersionFieldSize), "a\\\"\\\\\\x01\\xFF\\x00b");
    EXPECT_EQ(escape_text(std::string("x\0y", 3)), "x\\x00y");
}

}  // namespace

// Digests as sha256sum prints them, whole and in pieces.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(nullptr, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    Sha256 digest;
    sha256_start(digest);
    Sha256 prefix;
    for (size_t at = 0; at < text.size(); at += 5) {
        const size_t length = std::min<size_t>(5, text.size() - at);
        sha256_add(digest, reinterpret_cast<const uint8_t*>(text.data()) + at, length);
        if (at + length == 5) {
            prefix = digest;  // a copy goes on by itself
        }
    }
    EXPECT_EQ(sha256_finish(digest),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256_finish(prefix), sha256_hex(reinterpret_cast<const uint8_t*>("abcdb"), 5));
}

// While a placement is held the caller keeps to its processor and a thread
// started through it runs on another; afterwards the caller has its
// processors back. With one processor nothing is placed and the thread
// still starts.
TEST(LanePlacement, TwoLanesOnTwoProcessorsAndTheCallersSetComesBack) {
    cpu_set_t before;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) {
        GTEST_SKIP() << "this machine lets the test use one processor";
    }
    const auto where = [](void* cpu) -> void* {
        *static_cast<int*>(cpu) = sched_getcpu();
        return nullptr;
    };
    int caller_cpu = -1;
    int thread_cpu = -1;
    {
        LanePlacement placement;
        place_caller(placement);
        ASSERT_TRUE(placement.placed);
        caller_cpu = sched_getcpu();
        cpu_set_t during;
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof during, &during), 0);
        EXPECT_EQ(CPU_COUNT(&during), 1);
        EXPECT_TRUE(CPU_ISSET(caller_cpu, &during));
        pthread_t thread;
        ASSERT_TRUE(start_placed_thread(placement, thread, where, &thread_cpu));
        pthread_join(thread, nullptr);
    }
    EXPECT_NE(thread_cpu, caller_cpu);
    EXPECT_TRUE(CPU_ISSET(thread_cpu, &before));
    cpu_set_t after;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));

    // A library's caller keeps its processors throughout; only the thread is
    // placed, away from the processor the caller was on.
    {
        LanePlacement placement;
        place_caller(placement, CallerPinning::never);
        ASSERT_TRUE(placement.placed);
        cpu_set_t during;
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof during, &during), 0);
        EXPECT_TRUE(CPU_EQUAL(&before, &during));
        pthread_t thread;
        ASSERT_TRUE(start_placed_thread(placement, thread, where, &thread_cpu));
        pthread_join(thread, nullptr);
        EXPECT_TRUE(CPU_ISSET(thread_cpu, &placement.others));
    }

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(caller_cpu, &one);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    {
        LanePlacement placement;
        place_caller(placement);
        EXPECT_FALSE(placement.placed);
        pthread_t thread;
        ASSERT_TRUE(start_placed_thread(placement, thread, where, &thread_cpu));
        pthread_join(thread, nullptr);
    }
    EXPECT_EQ(thread_cpu, caller_cpu);  // a new thread inherits the one processor
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof before, &before), 0);
}

// The fill bar: to scale in 64 characters, every part that is not empty
// showing, the package's own records too small to count.
TEST(FillBar, PartsToScale) {
    struct Case {
        PackageFill fill;
        int firmware;
        int weights;
        int free;
    };
    const Case cases[] = {
        {{90080, 958400, 96, 0}, 5, 59, 0},    // a full first package
        {{0, 541664, 64, 506848}, 0, 33, 31},  // a later, half-full one
        {{144, 0, 96, 1048336}, 1, 0, 63},     // a tiny firmware image shows
        {{0, 1048512, 64, 0}, 0, 64, 0},       // a full later package
        {{1048400, 0, 96, 80}, 63, 0, 1},      // a sliver of free space shows
        // The two leftover cells go to two parts (free, then weights), and
        // the firmware's cell then comes from the largest.
        {{1000, 654391, 96, 393089}, 1, 39, 24},
    };
    for (const Case& c : cases) {
        const std::string expected = std::string(c.firmware, kFillFirmware) +
                                     std::string(c.weights, kFillWeights) +
                                     std::string(c.free, kFillFree);
        EXPECT_EQ(fill_bar(c.fill), expected);
    }
}

// Text from a file on an HTML page: markup characters as character
// references, controls as \xNN, bytes outside UTF-8 as U+FFFD; everything
// else as it is.
TEST(HtmlTextTest, EscapesEveryMarkupCharacter) {
    const struct {
        std::string in;
        const char* out;
    } kCases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"' onmouseover='x", "&#39; onmouseover=&#39;x"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"a&amp;b", "a&amp;amp;b"},
        {std::string("tab\tNUL\0end\x7F", 12), "tab\\x09NUL\\x00end\\x7F"},
        {"caf\xC3\xA9 \xFF!", "caf\xC3\xA9 \xEF\xBF\xBD!"},
        {"", ""},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(html_text(c.in), c.out) << c.in;
    }
}
