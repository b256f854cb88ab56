#include "signing_key.h"

#include <cstring>
#include <vector>

#include "byte_source.h"
#include "crypto_library.h"
#include "input_file.h"
#include "sha256.h"
#include "text_escape.h"

namespace {

constexpr char kKinds[] = "tsbinfo takes Ed25519 and ECDSA P-256 keys only";

// The library's functions, which have been loaded once a key exists.
const CryptoLibrary& loaded_library() {
    std::string reason;
    return *crypto_library(reason);
}

struct BioRelease {
    void operator()(BIO* bio) const { loaded_library().BIO_free(bio); }
};
struct DigestContextRelease {
    void operator()(EVP_MD_CTX* context) const { loaded_library().EVP_MD_CTX_free(context); }
};

InspectOutcome read_key_file(const std::string& path, std::string& text) {
    InputFile input;
    if (InspectOutcome opened = open_input_file(path, input); !opened.ok()) {
        return opened;
    }
    if (input.source.size > kKeyFileLimit) {
        return input_fault(escape_text(path) + ": too large for a PEM key");
    }
    text.resize(input.source.size);
    if (source_read(input.source, 0, reinterpret_cast<uint8_t*>(text.data()), text.size()) != 0) {
        return source_fault(input.source, machine_fault(escape_text(path) + ": cannot be read"));
    }
    return outcome_ok();
}

// The keys in text: its PEM blocks whose label ends in "KEY" ("PUBLIC KEY",
// "PRIVATE KEY", "EC PRIVATE KEY", ...), each at the start of a line; the
// "EC PARAMETERS" block that openssl ecparam writes before a key is none.
size_t pem_keys(const std::string& text) {
    constexpr char kBegin[] = "-----BEGIN ";
    constexpr char kKeyEnd[] = "KEY-----";
    size_t keys = 0;
    for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at + 1)) {
        if (at != 0 && text[at - 1] != '\n' && text[at - 1] != '\r') {
            continue;
        }
        const size_t end = text.find_first_of("\r\n", at);
        const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        keys += line.size() >= sizeof kKeyEnd - 1 &&
                line.compare(line.size() - (sizeof kKeyEnd - 1), sizeof kKeyEnd - 1, kKeyEnd) == 0;
    }
    return keys;
}

// Refuses every passphrase request, and notes that one was made: a key is
// never unlocked from the terminal.
int refuse_passphrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* asked) {
    *static_cast<bool*>(asked) = true;
    return -1;
}

// Which of the kinds tsbinfo takes key is, and its id; a Usage fault naming
// path and the kind otherwise.
InspectOutcome classify(const CryptoLibrary& crypto, const std::string& path, SigningKey& key) {
    EVP_PKEY* pkey = key.key.get();
    char group[64] = "";
    size_t group_length = 0;
    const bool ec = crypto.EVP_PKEY_is_a(pkey, "EC") == 1;
    const bool named =
        ec && crypto.EVP_PKEY_get_group_name(pkey, group, sizeof group, &group_length) == 1;
    if (crypto.EVP_PKEY_is_a(pkey, "ED25519") == 1) {
        key.algorithm = KeyAlgorithm::Ed25519;
    } else if (named && std::strcmp(group, "prime256v1") == 0) {
        key.algorithm = KeyAlgorithm::EcdsaP256;
    } else {
        const char* type = crypto.EVP_PKEY_get0_type_name(pkey);
        std::string kind = std::string("an ") + (type != nullptr ? type : "unknown") + " key";
        if (ec) {
            kind += named ? std::string(" on ") + group : " without a named curve";
        }
        crypto.ERR_clear_error();
        return usage_fault(escape_text(path) + ": " + kind + ": " + kKinds);
    }
    const int length = crypto.i2d_PUBKEY(pkey, nullptr);
    if (length <= 0) {
        crypto.ERR_clear_error();
        return machine_fault(escape_text(path) + ": libcrypto cannot encode the public key");
    }
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char* out = der.data();
    if (crypto.i2d_PUBKEY(pkey, &out) != length) {
        crypto.ERR_clear_error();
        return machine_fault(escape_text(path) + ": libcrypto cannot encode the public key");
    }
    key.keyid = sha256_hex(der.data(), der.size());
    return outcome_ok();
}

// Reads the key in the PEM file at path, private or public.
InspectOutcome read_key(const std::string& path, bool private_key, SigningKey& key) {
    std::string text;
    if (InspectOutcome read = read_key_file(path, text); !read.ok()) {
        return read;
    }
    // A file of several keys (a keyring) is refused by name rather than read
    // for its first key alone: a gate's keys are the files it names, one
    // each, so that nobody who can append to a file adds a trusted key, and
    // the bound on keys holds.
    if (const size_t keys = pem_keys(text); keys > 1) {
        return usage_fault(escape_text(path) + ": holds " + std::to_string(keys) +
                           " keys: tsbinfo takes one key per file");
    }
    std::string reason;
    const CryptoLibrary* crypto = crypto_library(reason);
    if (crypto == nullptr) {
        return machine_fault(reason);
    }
    std::unique_ptr<BIO, BioRelease> bio(
        crypto->BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) {
        return out_of_memory_fault();
    }
    bool asked = false;
    key.key.reset(
        private_key ? crypto->PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_passphrase, &asked)
                    : crypto->PEM_read_bio_PUBKEY(bio.get(), nullptr, refuse_passphrase, &asked));
    crypto->ERR_clear_error();
    if (!key.key) {
        if (asked) {
            return usage_fault(escape_text(path) +
                               ": an encrypted private key: tsbinfo asks for no passphrase; "
                               "give it the key unencrypted");
        }
        return usage_fault(escape_text(path) +
                           (private_key
                                ? ": not a PEM private key (\"PRIVATE KEY\" or \"EC PRIVATE KEY\")"
                                : ": not a PEM public key (\"PUBLIC KEY\")"));
    }
    return classify(*crypto, path, key);
}

const EVP_MD* digest_of(const CryptoLibrary& crypto, const SigningKey& key) {
    // Ed25519 signs the message itself.
    return key.algorithm == KeyAlgorithm::EcdsaP256 ? crypto.EVP_sha256() : nullptr;
}

}  // namespace

void KeyRelease::operator()(evp_pkey_st* key) const {
    loaded_library().EVP_PKEY_free(key);
}

InspectOutcome read_private_key(const std::string& path, SigningKey& key) {
    return read_key(path, true, key);
}

InspectOutcome read_public_key(const std::string& path, SigningKey& key) {
    return read_key(path, false, key);
}

InspectOutcome sign_message(const SigningKey& key, const std::string& message,
                            std::string& signature) {
    const CryptoLibrary& crypto = loaded_library();
    std::unique_ptr<EVP_MD_CTX, DigestContextRelease> context(crypto.EVP_MD_CTX_new());
    if (!context) {
        return out_of_memory_fault();
    }
    const int largest = crypto.EVP_PKEY_get_size(key.key.get());
    size_t length = largest > 0 ? static_cast<size_t>(largest) : 0;
    signature.assign(length, '\0');
    const bool made =
        length > 0 &&
        crypto.EVP_DigestSignInit(context.get(), nullptr, digest_of(crypto, key), nullptr,
                                  key.key.get()) == 1 &&
        crypto.EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()),
                              &length, reinterpret_cast<const unsigned char*>(message.data()),
                              message.size()) == 1;
    crypto.ERR_clear_error();
    if (!made) {
        signature.clear();
        return machine_fault("libcrypto cannot sign with the key");
    }
    signature.resize(length);
    return outcome_ok();
}

InspectOutcome check_signature(const SigningKey& key, const std::string& message,
                               const std::string& signature, bool& holds) {
    const CryptoLibrary& crypto = loaded_library();
    std::unique_ptr<EVP_MD_CTX, DigestContextRelease> context(crypto.EVP_MD_CTX_new());
    if (!context) {
        return out_of_memory_fault();
    }
    if (crypto.EVP_DigestVerifyInit(context.get(), nullptr, digest_of(crypto, key), nullptr,
                                    key.key.get()) != 1) {
        crypto.ERR_clear_error();
        return machine_fault("libcrypto cannot check a signature with the key");
    }
    // 1: it holds; 0: it does not; below 0: not a signature of this form,
    // which does not hold either.
    holds = crypto.EVP_DigestVerify(
                context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                message.size()) == 1;
    crypto.ERR_clear_error();
    return outcome_ok();
}
