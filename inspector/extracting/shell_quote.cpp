/*
 * Turns words into shell text by the mildest quoting that keeps them whole. One pass over the word
 * picks the form: a single unprintable byte sends the whole word to the printf form, and otherwise
 * one character outside the literal set brings single quotes. Command lines are built by quoting
 * word after word.
 */
#include "shell_quote.h"

#include <cstdint>
#include <cstring>

#include "text_format.h"

namespace {

bool printable(char c) {
    const uint8_t byte = static_cast<uint8_t>(c);
    return byte >= 0x20 && byte < 0x7F;
}

// A printf format that prints the word: octal escapes for what is not
// printable, and the characters that printf or the single quotes give a
// meaning escaped.
std::string printf_word(const std::string& word) {
    std::string quoted = "\"$(printf '";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else if (printable(c)) {
            quoted += c;
        } else {
            // Always three digits, so a digit that follows is not read into the escape: a tab
            // before "1" gives \0111, read as \011 and "1". The cast to uint8_t stops a negative
            // char from widening to a huge number.
            quoted += format_text("\\%03o", static_cast<unsigned>(static_cast<uint8_t>(c)));
        }
    }
    quoted += "')\"";
    return quoted;
}

}  // namespace

std::string shell_quote(const std::string& word) {
    static const char kLiteral[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+./:,@%";
    bool plain = !word.empty();
    for (const char c : word) {
        // This test must come before strchr, which would find a NUL byte as the terminator of
        // kLiteral and count it as literal.
        if (!printable(c)) {
            return printf_word(word);
        }
        if (std::strchr(kLiteral, c) == nullptr) {
            plain = false;
        }
    }
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

bool shell_word_fits(const std::string& word) {
    return word.empty() || word.back() != '\n';
}

std::string shell_command(const std::vector<std::string>& words) {
    std::string command;
    for (const std::string& word : words) {
        if (!command.empty()) {
            command += ' ';
        }
        command += shell_quote(word);
    }
    return command;
}
