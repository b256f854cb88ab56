#include "network_info_pair_reader.h"

namespace {

// White space as the C locale knows it: blank, \t, \n, \v, \f, \r.
bool is_white_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int skip_white_space(FILE* stream) {
    int c = getc(stream);
    while (c != EOF && is_white_space(c)) {
        c = getc(stream);
    }
    return c;
}

}  // namespace

int read_network_info_pair(FILE* stream, NetworkInfoPair* pair) {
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
            fprintf(stderr,
                    "[DNN_LOADER][ERROR] key longer than %zu characters in network_info.txt\n",
                    kNetworkInfoTokenMax);
            return -1;
        }
        pair->key[length++] = static_cast<char>(c);
        c = getc(stream);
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
            fprintf(stderr,
                    "[DNN_LOADER][ERROR] value longer than %zu characters in network_info.txt\n",
                    kNetworkInfoTokenMax);
            return -1;
        }
        pair->value[length++] = static_cast<char>(c);
        c = getc(stream);
    }
    pair->value[length] = '\0';
    if (c != EOF) {
        ungetc(c, stream);
    }
    return 1;
}
