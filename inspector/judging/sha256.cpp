#include "sha256.h"

#include <openssl/evp.h>

Sha256::~Sha256() {
    EVP_MD_CTX_free(context);
}

int sha256_start(Sha256& digest) {
    if (digest.context == nullptr) {
        digest.context = EVP_MD_CTX_new();
        if (digest.context == nullptr) {
            return -1;
        }
    }
    return EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) == 1 ? 0 : -1;
}

int sha256_add(Sha256& digest, const uint8_t* data, size_t length) {
    if (digest.context == nullptr) {
        return -1;
    }
    return length == 0 || EVP_DigestUpdate(digest.context, data, length) == 1 ? 0 : -1;
}

int sha256_finish(Sha256& digest, std::string& hex) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (digest.context == nullptr || EVP_DigestFinal_ex(digest.context, value, &length) != 1) {
        return -1;
    }
    static const char kDigits[] = "0123456789abcdef";
    hex.assign(2 * length, '0');
    for (unsigned int i = 0; i < length; ++i) {
        hex[2 * i] = kDigits[value[i] >> 4];
        hex[2 * i + 1] = kDigits[value[i] & 15];
    }
    return 0;
}

std::string sha256_hex(const uint8_t* data, size_t length) {
    Sha256 digest;
    std::string hex;
    if (sha256_start(digest) != 0 || sha256_add(digest, data, length) != 0 ||
        sha256_finish(digest, hex) != 0) {
        return "";
    }
    return hex;
}
