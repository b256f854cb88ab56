#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "inspect_outcome.h"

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

// Each step returns a machine fault when libcrypto cannot take it.

// Starts (or restarts) a digest.
InspectOutcome sha256_start(Sha256& digest);

// Adds length bytes.
InspectOutcome sha256_add(Sha256& digest, const uint8_t* data, size_t length);

// Ends the digest and sets hex to it.
InspectOutcome sha256_finish(Sha256& digest, std::string& hex);

// Makes copy a digest in the state of from, which goes on unchanged: the
// digest of what from has taken so far is then copy's, finished, and copy can
// also go on with more data. A digest of a prefix of a range therefore costs
// no pass of its own.
InspectOutcome sha256_copy(Sha256& copy, const Sha256& from);

// Sets hex to the digest of one block of data.
InspectOutcome sha256_of(const uint8_t* data, size_t length, std::string& hex);

// The digest of one block of data; empty when libcrypto fails.
std::string sha256_hex(const uint8_t* data, size_t length);
