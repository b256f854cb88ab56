#pragma once

#include <string>
#include <vector>

// Quotes a word for a POSIX shell: unchanged when it holds only characters the
// shell takes literally, otherwise in single quotes (a single quote inside
// becomes '\''). An empty word becomes ''.
std::string shell_quote(const std::string& word);

// The words, each quoted, separated by single blanks.
std::string shell_command(const std::vector<std::string>& words);
