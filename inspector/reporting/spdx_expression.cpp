/*
 * Checks license text against a small grammar by splitting it into words and running a recursive
 * descent parser over them. Each parenthesis becomes a word of its own, the parser moves forward
 * one word at a time and gives up at the first mismatch, and the text passes only when no word is
 * left over. Empty text has no words, so the first term already fails.
 */
#include "spdx_expression.h"

#include <cctype>
#include <vector>

namespace {

// Letters, digits, '-' and '.', at least one.
bool is_idstring(const std::string& word) {
    if (word.empty()) {
        return false;
    }
    for (const char c : word) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool is_operator(const std::string& word) {
    return word == "AND" || word == "OR" || word == "WITH";
}

bool starts_with(const std::string& word, const std::string& prefix) {
    return word.compare(0, prefix.size(), prefix) == 0;
}

// A license reference: [DocumentRef-ID:]LicenseRef-ID.
bool is_license_ref(const std::string& word) {
    std::string rest = word;
    if (starts_with(rest, "DocumentRef-")) {
        const size_t colon = rest.find(':');
        // 12 is the length of "DocumentRef-". In DocumentRef-a:LicenseRef-b the colon is at 13, so
        // the ID is the one character between them.
        if (colon == std::string::npos || !is_idstring(rest.substr(12, colon - 12))) {
            return false;
        }
        rest = rest.substr(colon + 1);
    }
    return starts_with(rest, "LicenseRef-") && is_idstring(rest.substr(11));
}

// A simple expression: an id, an id and "+", or a license reference.
bool is_simple(const std::string& word) {
    if (is_operator(word)) {
        return false;
    }
    if (is_license_ref(word)) {
        return true;
    }
    // A lone "+" leaves an empty id, which is_idstring refuses.
    const std::string id =
        !word.empty() && word.back() == '+' ? word.substr(0, word.size() - 1) : word;
    return is_idstring(id);
}

// The words of an expression: parentheses alone, the rest split at spaces.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '(' || c == ')') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
            if (c == '(' || c == ')') {
                words.emplace_back(1, c);
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// Holds the words by reference, so the vector must outlive the parser. A false result is final: at
// and depth stay where the mismatch was found.
struct Parser {
    const std::vector<std::string>& words;
    size_t at = 0;
    int depth = 0;

    bool next_is(const char* word) const { return at < words.size() && words[at] == word; }

    // term: "(" expression ")" | simple [WITH exception]
    bool term() {
        if (next_is("(")) {
            // Deep nesting is refused rather than followed without end.
            if (++depth > 64) {
                return false;
            }
            ++at;
            if (!expression() || !next_is(")")) {
                return false;
            }
            ++at;
            // depth counts the parentheses open at this point, not all groups seen: 64 open at
            // once pass, a 65th fails.
            --depth;
            return true;
        }
        if (at >= words.size() || !is_simple(words[at])) {
            return false;
        }
        ++at;
        // WITH is looked for only after a simple expression. After a closing parenthesis it is
        // left unread, and the whole text is refused.
        if (next_is("WITH")) {
            ++at;
            if (at >= words.size() || is_operator(words[at]) || !is_idstring(words[at])) {
                return false;
            }
            ++at;
        }
        return true;
    }

    // expression: term ((AND | OR) term)*
    bool expression() {
        if (!term()) {
            return false;
        }
        // AND and OR share one level because only validity is asked for and no tree is built, so
        // their precedence does not matter.
        while (next_is("AND") || next_is("OR")) {
            ++at;
            if (!term()) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

bool is_spdx_expression(const std::string& text) {
    const std::vector<std::string> words = words_of(text);
    Parser parser{words};
    return parser.expression() && parser.at == words.size();
}
