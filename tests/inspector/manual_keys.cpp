/*
 * Compares the key paths and value types of parsed JSON with the entries of one manual page
 * section. One side is parsed from the page's macros into a map from path to type text; the other
 * is gathered by a recursive walk that can add several documents to the same map. The final
 * comparison runs in both directions, so the walks must be finished before it.
 */
#include "manual_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

using nlohmann::json;

std::string type_of(const json& value) {
    switch (value.type()) {
        case json::value_t::object:
            return "object";
        case json::value_t::array:
            return "array";
        case json::value_t::string:
            return "string";
        case json::value_t::boolean:
            return "boolean";
        // Non-negative integers parse as unsigned and negative ones as signed; floating-point
        // values fall through to "other".
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "number";
        default:
            return "other";
    }
}

}  // namespace

std::map<std::string, std::string> manual_keys(const std::string& section) {
    std::ifstream page(MANUAL_DIR "/tsbinfo.1");
    std::vector<std::string> lines;
    for (std::string line; std::getline(page, line);) {
        lines.push_back(line);
    }
    std::map<std::string, std::string> keys;
    bool in_section = false;
    // Adding to i, not subtracting from size(), keeps a page of under two lines from wrapping
    // around.
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].rfind(".SH ", 0) == 0) {
            in_section = lines[i] == ".SH " + section;
        }
        if (!in_section || lines[i] != ".TP" || lines[i + 1].rfind(".B ", 0) != 0) {
            continue;
        }
        std::string key = lines[i + 1].substr(3);
        for (size_t at = key.find("\\-"); at != std::string::npos; at = key.find("\\-", at)) {
            key.erase(at, 1);
        }
        const std::string& described = lines[i + 2];
        // "number or null: the size" gives "number or null"; with neither mark the whole line is
        // kept.
        const size_t end = described.find_first_of(":.");
        keys[key] = described.substr(0, end);
    }
    return keys;
}

void collect_keys(const json& value, const std::string& path,
                  std::map<std::string, std::set<std::string>>& found) {
    if (value.is_object()) {
        for (const auto& [key, child] : value.items()) {
            const std::string child_path = path.empty() ? key : path + "." + key;
            found[child_path].insert(child.is_null() ? "null" : type_of(child));
            collect_keys(child, child_path, found);
        }
    } else if (value.is_array()) {
        // Elements record no type of their own, so an array of plain numbers adds nothing beyond
        // its own "array".
        for (const json& element : value) {
            collect_keys(element, path + "[]", found);
        }
    }
}

void expect_manual_keys(const std::map<std::string, std::set<std::string>>& found,
                        const std::map<std::string, std::string>& manual) {
    for (const auto& [path, types] : found) {
        SCOPED_TRACE(path);
        const auto listed = manual.find(path);
        // The assertion returns at the first unlisted path, which also skips the reverse check
        // below.
        ASSERT_NE(listed, manual.end()) << "not in the manual";
        for (const std::string& type : types) {
            if (type == "null") {
                EXPECT_NE(listed->second.find(" or null"), std::string::npos) << listed->second;
            } else {
                EXPECT_EQ(listed->second.substr(0, listed->second.find(' ')), type);
            }
        }
    }
    for (const auto& [path, type] : manual) {
        EXPECT_EQ(found.count(path), 1u) << path << " is in the manual but in no document";
    }
}
