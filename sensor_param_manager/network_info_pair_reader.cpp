#include "network_info_pair_reader.h"

#include <cstdio>

#include "loader_messages.h"

namespace {

// The next character of the text as an unsigned char, or EOF at its end.
int next_char(NetworkInfoCursor* cursor) {
    if (cursor->position >= cursor->length) {
        return EOF;
    }
    return static_cast<unsigned char>(cursor->text[cursor->position++]);
}

// White space as the C locale knows it: blank, \t, \n, \v, \f, \r.
bool is_white_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int skip_white_space(NetworkInfoCursor* stream) {
    int c = next_char(stream);
    while (c != EOF && is_white_space(c)) {
        c = next_char(stream);
    }
    return c;
}

}  // namespace

int read_network_info_pair(NetworkInfoCursor* stream, NetworkInfoPair* pair) {
    int c = skip_white_space(stream);
    // An empty key would make no progress: drop the "=" and look again.
    while (c == '=') {
        c = skip_white_space(stream);
    }
    if (c == EOF) {
        return 0;
    }

    size_t length = 0;
    while (c != EOF && c != '=') {
        if (length == kNetworkInfoTokenMax) {
            loader_message(
                "[DNN_LOADER][ERROR] key longer than %zu characters in network_info.txt\n",
                kNetworkInfoTokenMax);
            return -1;
        }
        pair->key[length++] = static_cast<char>(c);
        c = next_char(stream);
    }
    pair->key[length] = '\0';
    if (c == EOF) {
        return 0;  // a key with no "=" at the end of the input
    }

    c = skip_white_space(stream);
    if (c == EOF) {
        return 0;  // a key whose "=" is followed by nothing at the end of the input
    }
    length = 0;
    while (c != EOF && !is_white_space(c)) {
        if (length == kNetworkInfoTokenMax) {
            loader_message(
                "[DNN_LOADER][ERROR] value longer than %zu characters in network_info.txt\n",
                kNetworkInfoTokenMax);
            return -1;
        }
        pair->value[length++] = static_cast<char>(c);
        c = next_char(stream);
    }
    pair->value[length] = '\0';
    if (c != EOF) {
        --stream->position;  // the white space after the value is read again
    }
    return 1;
}
