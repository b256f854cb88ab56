/*
 * Builds command text for a POSIX shell: each word is quoted only if it needs it, and the quoted
 * words are joined into one line.
 */
#include "shell_quote.h"

#include <cstring>

std::string shell_quote(const std::string& word) {
    static const char kLiteral[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+./:,@%";
    bool plain = !word.empty();
    for (const char c : word) {
        // strchr also finds the NUL that ends kLiteral, so without the first test a NUL in the
        // word would count as a literal character.
        if (c == '\0' || std::strchr(kLiteral, c) == nullptr) {
            plain = false;
            break;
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

std::string shell_command(const std::vector<std::string>& words) {
    std::string command;
    for (const std::string& word : words) {
        // Even an empty first word adds two quotes, so command is empty only before the first
        // word.
        if (!command.empty()) {
            command += ' ';
        }
        command += shell_quote(word);
    }
    return command;
}
