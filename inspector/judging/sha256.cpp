/*
 * Computes SHA-256 through libcrypto's EVP interface, in steps or in one call. Each Sha256 owns
 * one context, created by the first start or copy, reused by later ones and freed by the
 * destructor. A digest must be started, or copied into, before data is added or it is finished;
 * without a context these steps return the same machine fault as a failure in libcrypto.
 */
#include "sha256.h"

#include <openssl/evp.h>

namespace {

InspectOutcome libcrypto_fault() {
    return machine_fault("libcrypto cannot compute SHA-256");
}

}  // namespace

// EVP_MD_CTX_free accepts null, so a digest that was never started can be destroyed too.
Sha256::~Sha256() {
    EVP_MD_CTX_free(context);
}

InspectOutcome sha256_start(Sha256& digest) {
    if (digest.context == nullptr) {
        digest.context = EVP_MD_CTX_new();
        if (digest.context == nullptr) {
            return libcrypto_fault();
        }
    }
    return EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) == 1 ? outcome_ok()
                                                                         : libcrypto_fault();
}

InspectOutcome sha256_add(Sha256& digest, const uint8_t* data, size_t length) {
    if (digest.context == nullptr) {
        return libcrypto_fault();
    }
    // An empty piece never reaches libcrypto, so data may be null when length is 0.
    return length == 0 || EVP_DigestUpdate(digest.context, data, length) == 1 ? outcome_ok()
                                                                              : libcrypto_fault();
}

InspectOutcome sha256_finish(Sha256& digest, std::string& hex) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // On failure hex keeps its old value.
    if (digest.context == nullptr || EVP_DigestFinal_ex(digest.context, value, &length) != 1) {
        return libcrypto_fault();
    }
    static const char kDigits[] = "0123456789abcdef";
    // Two digits for each byte, high half first: 32 bytes give 64 digits, and 0xa7 becomes "a7".
    hex.assign(2 * length, '0');
    for (unsigned int i = 0; i < length; ++i) {
        hex[2 * i] = kDigits[value[i] >> 4];
        hex[2 * i + 1] = kDigits[value[i] & 15];
    }
    return outcome_ok();
}

InspectOutcome sha256_copy(Sha256& copy, const Sha256& from) {
    if (from.context == nullptr) {
        return libcrypto_fault();
    }
    if (copy.context == nullptr) {
        copy.context = EVP_MD_CTX_new();
        if (copy.context == nullptr) {
            return libcrypto_fault();
        }
    }
    // Overwrites whatever copy had taken before.
    return EVP_MD_CTX_copy_ex(copy.context, from.context) == 1 ? outcome_ok() : libcrypto_fault();
}

InspectOutcome sha256_of(const uint8_t* data, size_t length, std::string& hex) {
    Sha256 digest;
    InspectOutcome outcome = sha256_start(digest);
    if (outcome.ok()) {
        outcome = sha256_add(digest, data, length);
    }
    if (outcome.ok()) {
        outcome = sha256_finish(digest, hex);
    }
    return outcome;
}

// A real digest has 64 digits, so an empty result can only mean failure.
std::string sha256_hex(const uint8_t* data, size_t length) {
    std::string hex;
    return sha256_of(data, length, hex).ok() ? hex : std::string();
}
