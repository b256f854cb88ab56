#include <gtest/gtest.h>

#include <string>

#include "strict_json.h"
#include "utf8_text.h"

namespace {

struct StrictCase {
    const char* name;
    std::string text;
    const char* reason;  // nullptr: read
};

TEST(StrictJson, EachRefusalHasItsOwnReason) {
    const StrictCase cases[] = {
        {"object", R"({"a": [1, -2, 3.5, "x\u00e9\ud83d\ude00", null, true]})", nullptr},
        {"escaped key twice is one key twice", R"({"a": 1, "\u0061": 2})",
         "the key \"a\" appears twice in one object"},
        {"same key in two objects", R"({"a": {"b": 1}, "c": {"b": 2}})", nullptr},
        {"duplicate nested", R"({"s": [{"x": 1, "x": 1}]})",
         "the key \"x\" appears twice in one object"},
        {"trailing text", R"({"a": 1} {"a": 2})", "text follows the JSON value (at byte 9)"},
        {"trailing space is fine", "{\"a\": 1}\n \t\r\n", nullptr},
        {"invalid UTF-8 in a string", "{\"a\": \"\xff\"}", "not UTF-8 text"},
        {"overlong encoding", "{\"a\": \"\xc0\xaf\"}", "not UTF-8 text"},
        {"encoded surrogate", "{\"a\": \"\xed\xa0\x80\"}", "not UTF-8 text"},
        {"lone high surrogate", R"({"a": "\ud800"})",
         "a \\u escape is a lone UTF-16 surrogate (at byte 13)"},
        {"lone low surrogate", R"({"a": "\udc00x"})",
         "a \\u escape is a lone UTF-16 surrogate (at byte 12)"},
        {"integer above 64 bits", R"({"a": 18446744073709551616})",
         "the number 18446744073709551616 is out of range for a 64-bit integer"},
        {"integer below 64 bits", R"({"a": -9223372036854775809})",
         "the number -9223372036854775809 is out of range for a 64-bit integer"},
        {"largest unsigned", R"({"a": 18446744073709551615})", nullptr},
        {"double overflow", R"({"a": 1e400})",
         "a number is out of range for a double (at byte 10)"},
        {"array", "[1]", "not a JSON object"},
        {"text", R"("x")", "not a JSON object"},
        {"empty", "", "not JSON: syntax error (at byte 0)"},
        {"comment", "{} // x", "text follows the JSON value (at byte 3)"},
        {"single quotes", "{'a': 1}", "not JSON: syntax error (at byte 1)"},
        {"deep", std::string(64, '[') + std::string(64, ']'), "not a JSON object"},
        {"too deep", "{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}",
         "nested more than 64 levels deep"},
        // nlohmann's lexer alone would end the document at a NUL and skip a
        // byte order mark.
        {"NUL then a document", std::string("{\"a\": 1}\0{\"b\": 2}", 17), "a NUL byte (at byte 8)"},
        {"NUL alone at the end", std::string("{\"a\": 1}\0", 9), "a NUL byte (at byte 8)"},
        {"NUL inside a string", std::string("{\"a\": \"x\0y\"}", 12), "a NUL byte (at byte 8)"},
        {"NUL first", std::string("\0{}", 3), "a NUL byte (at byte 0)"},
        {"NUL as an escape", R"({"a": "x\u0000y"})", nullptr},
        {"byte order mark", "\xEF\xBB\xBF{\"a\": 1}",
         "a byte order mark (EF BB BF) before the JSON value"},
        {"byte order mark after white space", " \xEF\xBB\xBF{}", "not JSON: syntax error (at byte 1)"},
        {"control character in a duplicate key", R"({"a\nb\u001b": 1, "a\nb\u001b": 2})",
         "the key \"a\\x0Ab\\x1B\" appears twice in one object"},
    };
    for (const StrictCase& c : cases) {
        nlohmann::json document;
        const InspectOutcome outcome = read_strict_json(c.text, document);
        if (c.reason == nullptr) {
            EXPECT_TRUE(outcome.ok()) << c.name << ": " << outcome.message;
        } else {
            EXPECT_EQ(outcome.kind, FaultKind::Content) << c.name;
            EXPECT_EQ(outcome.message, c.reason) << c.name;
        }
    }
}

// Bytes that are not UTF-8 as text: one U+FFFD for each maximal part of a
// sequence that could have been whole, as Unicode's practice and Python's
// bytes.decode("utf-8", "replace") have it, so that an outside check of a
// text against its "_hex" bytes agrees with tsbinfo's.
TEST(Utf8Text, OneReplacementPerMaximalSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string bytes;
        std::string text;
    } rows[] = {
        {"a\xE2\x82", "a" + r},                 // a three-byte sequence cut short
        {"\xE2\x82" "b", r + "b"},
        {"\xF0\x9F\x98", r},                     // four bytes, three there
        {"\xE0\x80", r + r},                     // E0 takes A0..BF next
        {"\xED\xA0\x80", r + r + r},             // a surrogate: ED takes 80..9F next
        {"\xC0\xAF", r + r},                     // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},     // above U+10FFFF
        {"\xFF", r},
        {"\x80\x80", r + r},                     // continuation bytes alone
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},        // whole: U+20AC
        {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(utf8_text(row.bytes), row.text) << hex_bytes(row.bytes);
    }
}

}  // namespace
