#pragma once

#include <cstddef>

// Longest key and longest value of a network_info.txt pair.
inline constexpr size_t kNetworkInfoTokenMax = 1023;

// One "key=value" pair, both NUL-terminated.
struct NetworkInfoPair {
    char key[kNetworkInfoTokenMax + 1];
    char value[kNetworkInfoTokenMax + 1];
};

// A read position in the text of a network information file.
struct NetworkInfoCursor {
    const char* text;
    size_t length;
    size_t position = 0;
};

// Reads the next pair from the text by the file's pair rule: skip white
// space; the key is everything up to the next "=" (blanks and line breaks
// included, at least one character); skip the "="; skip white space; the value
// is the following run of non-white-space characters.
// An "=" where a key should begin is skipped. A key without a value at the end
// of the input is ignored.
// Returns 1 for a pair, 0 at the end of the input, and -1 after printing one
// "[DNN_LOADER][ERROR] " line when a key or value exceeds 1023 characters.
int read_network_info_pair(NetworkInfoCursor* cursor, NetworkInfoPair* pair);
