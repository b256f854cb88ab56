#pragma once

#include <string>
#include <vector>

// Quotes a word for a POSIX shell so that the printed line stays plain
// printable ASCII: a word of only characters the shell takes literally stays
// as it is; a word of other printable characters goes into single quotes (a
// single quote inside becomes '\''); a word with control characters or bytes
// above 0x7E becomes "$(printf '...')" with those bytes as octal escapes. An
// empty word becomes ''. Command substitution drops trailing line feeds, so a
// word that ends with one cannot be given: check shell_word_fits first.
std::string shell_quote(const std::string& word);

// Whether shell_quote gives back exactly this word: false for a word that
// ends with a line feed.
bool shell_word_fits(const std::string& word);

// The words, each quoted, separated by single blanks.
std::string shell_command(const std::vector<std::string>& words);
