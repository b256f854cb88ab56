#pragma once

#include <nettle/sha2.h>

#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256 digests, computed by nettle (which uses the processor's SHA
// instructions where it has them, and which the shared libarchive loads into
// tsbinfo anyway), printed as 64 lower-case hexadecimal digits as sha256sum
// prints them. No step can fail: a digest is a plain value that needs no
// memory of its own.

// A digest being computed over pieces of data. A copy is a digest in the same
// state, which goes on by itself: the digest of a prefix of a range is a copy
// of the range's digest taken when the prefix is in, finished.
struct Sha256 {
    sha256_ctx state;
};

// Starts (or restarts) a digest.
void sha256_start(Sha256& digest);

// Adds length bytes (none when length is 0; data may then be null).
void sha256_add(Sha256& digest, const uint8_t* data, size_t length);

// The digest of what digest has taken, which then starts over.
std::string sha256_finish(Sha256& digest);

// The digest of length bytes at data.
std::string sha256_hex(const uint8_t* data, size_t length);
