#include "strict_json.h"

#include <cstdint>
#include <set>
#include <vector>

#include "text_escape.h"
#include "utf8_text.h"

namespace {

using nlohmann::json;

// Deeper than any statement or envelope, shallow enough for any stack.
constexpr size_t kDepthLimit = 64;

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Builds the document as nlohmann's own DOM reader does, and refuses what it
// lets pass: a repeated key (it keeps the last) and an integer too large for
// 64 bits (it turns it into a double).
struct StrictSax {
    nlohmann::detail::json_sax_dom_parser<json> dom;
    // The keys seen in each open object; an array's entry stays empty and
    // unused.
    std::vector<std::set<std::string>> keys;
    std::vector<bool> is_object;
    std::string reason;  // why the document is refused; set once

    explicit StrictSax(json& document) : dom(document, false) {}

    bool refuse(std::string why) {
        if (reason.empty()) {
            reason = std::move(why);
        }
        return false;
    }
    bool enter_container(bool object) {
        if (keys.size() >= kDepthLimit) {
            return refuse("nested more than " + std::to_string(kDepthLimit) + " levels deep");
        }
        keys.emplace_back();
        is_object.push_back(object);
        return true;
    }
    void leave_container() {
        keys.pop_back();
        is_object.pop_back();
    }

    bool null() { return dom.null(); }
    bool boolean(bool value) { return dom.boolean(value); }
    bool number_integer(json::number_integer_t value) { return dom.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return dom.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        if (text.find_first_of(".eE") == std::string::npos) {
            return refuse("the number " + text + " is out of range for a 64-bit integer");
        }
        return dom.number_float(value, text);
    }
    bool string(json::string_t& value) { return dom.string(value); }
    bool binary(json::binary_t& value) { return dom.binary(value); }
    bool start_object(std::size_t size) { return enter_container(true) && dom.start_object(size); }
    bool key(json::string_t& name) {
        if (!keys.back().insert(name).second) {
            return refuse("the key \"" + escape_text(name) + "\" appears twice in one object");
        }
        return dom.key(name);
    }
    bool end_object() {
        leave_container();
        return dom.end_object();
    }
    bool start_array(std::size_t size) { return enter_container(false) && dom.start_array(size); }
    bool end_array() {
        leave_container();
        return dom.end_array();
    }
    bool parse_error(std::size_t position, const std::string& /*token*/,
                     const nlohmann::detail::exception& error) {
        const std::string what = error.what();
        const std::string at =
            " (at byte " + std::to_string(position == 0 ? 0 : position - 1) + ")";
        if (what.find("surrogate") != std::string::npos) {
            return refuse("a \\u escape is a lone UTF-16 surrogate" + at);
        }
        if (what.find("number overflow") != std::string::npos) {
            return refuse("a number is out of range for a double" + at);
        }
        if (what.find("; expected end of input") != std::string::npos) {
            return refuse("text follows the JSON value" + at);
        }
        return refuse("not JSON: syntax error" + at);
    }
};

}  // namespace

InspectOutcome read_strict_json(const std::string& text, json& document) {
    // nlohmann's lexer skips a leading byte order mark and takes a NUL byte
    // for the end of the input, so that whatever follows one is never read:
    // both are refused here, before it sees the text. A NUL inside a string
    // is only ever an escape (\u0000), which is not a NUL byte.
    if (text.rfind(kByteOrderMark, 0) == 0) {
        return content_fault("a byte order mark (EF BB BF) before the JSON value");
    }
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        return content_fault("a NUL byte (at byte " + std::to_string(nul) + ")");
    }
    // The lexer lets some ill-formed sequences through in places; checking
    // the whole text first gives one answer for all of them.
    if (utf8_text(text) != text) {
        return content_fault("not UTF-8 text");
    }
    json parsed;
    StrictSax sax(parsed);
    const bool read = json::sax_parse(text, &sax, json::input_format_t::json, true, false);
    if (!read || !sax.reason.empty()) {
        return content_fault(sax.reason.empty() ? "not JSON" : sax.reason);
    }
    if (!parsed.is_object()) {
        return content_fault("not a JSON object");
    }
    document = std::move(parsed);
    return outcome_ok();
}
