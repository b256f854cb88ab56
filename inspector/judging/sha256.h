#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256 digests, computed by OpenSSL's libcrypto (which uses the
// processor's SHA instructions where it has them), printed as 64 lower-case
// hexadecimal digits as sha256sum prints them.

struct evp_md_ctx_st;

// A digest being computed over pieces of data.
struct Sha256 {
    evp_md_ctx_st* context = nullptr;

    Sha256() = default;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();
};

// Starts (or restarts) a digest. Returns 0, or -1 when libcrypto cannot.
int sha256_start(Sha256& digest);

// Adds length bytes. Returns 0 or -1.
int sha256_add(Sha256& digest, const uint8_t* data, size_t length);

// Ends the digest and sets hex to it. Returns 0 or -1.
int sha256_finish(Sha256& digest, std::string& hex);

// The digest of one block of data; empty when libcrypto fails.
std::string sha256_hex(const uint8_t* data, size_t length);
