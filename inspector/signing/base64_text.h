#pragma once

#include <string>

// Base64 (RFC 4648) as a signed envelope carries its payload and signatures.

// bytes in the standard alphabet, padded with '=' to a multiple of four.
std::string base64_text(const std::string& bytes);

// The bytes text encodes, into bytes. Takes the standard alphabet or the
// URL-safe one (not both in one text), padded or not; false for anything
// else: another character (whitespace too), padding where it cannot be, a
// length no encoding has, or unused low bits that are not zero, so that each
// byte string has one text in each alphabet.
bool bytes_of_base64(const std::string& text, std::string& bytes);
