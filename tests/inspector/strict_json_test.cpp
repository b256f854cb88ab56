#include <gtest/gtest.h>

#include <string>

#include "strict_json.h"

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

}  // namespace
