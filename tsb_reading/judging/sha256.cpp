/*
 * Wraps nettle's incremental SHA-256 and gives the digest as hexadecimal text; sha256_hex runs
 * start, add and finish in the order that piecewise callers must keep.
 */
#include "sha256.h"

void sha256_start(Sha256& digest) {
    sha256_init(&digest.state);
}

void sha256_add(Sha256& digest, const uint8_t* data, size_t length) {
    if (length > 0) {
        sha256_update(&digest.state, length, data);
    }
}

std::string sha256_finish(Sha256& digest) {
    uint8_t value[SHA256_DIGEST_SIZE];
    sha256_digest(&digest.state, SHA256_DIGEST_SIZE, value);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(2 * SHA256_DIGEST_SIZE, '0');
    for (size_t i = 0; i < SHA256_DIGEST_SIZE; ++i) {
        // The high half comes first: 0xA5 gives "a5".
        hex[2 * i] = kDigits[value[i] >> 4];
        hex[2 * i + 1] = kDigits[value[i] & 15];
    }
    return hex;
}

std::string sha256_hex(const uint8_t* data, size_t length) {
    Sha256 digest;
    sha256_start(digest);
    sha256_add(digest, data, length);
    return sha256_finish(digest);
}
