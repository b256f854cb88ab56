#pragma once

#include <memory>
#include <string>

#include "inspect_outcome.h"

// The keys that sign a statement and check a signature: Ed25519 (pure
// Ed25519 over the message) and ECDSA on P-256 (over the message's SHA-256,
// the signature DER-encoded), read from PEM files as openssl genpkey and
// openssl pkey write them. Every other kind of key is refused.

struct evp_pkey_st;

struct KeyRelease {
    void operator()(evp_pkey_st* key) const;
};

enum class KeyAlgorithm { Ed25519, EcdsaP256 };

struct SigningKey {
    std::unique_ptr<evp_pkey_st, KeyRelease> key;  // null: no key
    KeyAlgorithm algorithm = KeyAlgorithm::Ed25519;
    // The key's id: the SHA-256 of its public key as a DER
    // SubjectPublicKeyInfo, in lower-case hexadecimal; the same for the
    // private key and its public key.
    std::string keyid;
};

// The largest key file read: a PEM key is a few hundred bytes.
inline constexpr size_t kKeyFileLimit = size_t{64} << 10;

// Reads the private key in the PEM file at path (PKCS#8 "PRIVATE KEY", or
// "EC PRIVATE KEY"). Never asks for a passphrase: an encrypted key is
// refused. Faults, each naming path: it cannot be read (Input); more than
// one key (PEM block of a key) in the file, encrypted, not a PEM private key, or a kind of key tsbinfo does not take (Usage);
// libcrypto cannot be loaded (Machine).
InspectOutcome read_private_key(const std::string& path, SigningKey& key);

// Reads the public key in the PEM file at path ("PUBLIC KEY"); faults as for
// read_private_key.
InspectOutcome read_public_key(const std::string& path, SigningKey& key);

// The signature of message by key (which holds a private key). A Machine
// fault when libcrypto fails.
InspectOutcome sign_message(const SigningKey& key, const std::string& message,
                            std::string& signature);

// Whether signature is key's signature of message; a signature of another
// form or algorithm does not hold. A Machine fault when libcrypto fails.
InspectOutcome check_signature(const SigningKey& key, const std::string& message,
                               const std::string& signature, bool& holds);
