#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

// libcrypto, loaded when a key is first needed rather than linked: loading it
// at every start would slow every other run of tsbinfo, and only signing and
// checking signatures use it. The functions are those of the headers built
// against, resolved by name from the library of the same major version.
struct CryptoLibrary {
    decltype(&::BIO_new_mem_buf) BIO_new_mem_buf;
    decltype(&::BIO_free) BIO_free;
    decltype(&::PEM_read_bio_PrivateKey) PEM_read_bio_PrivateKey;
    decltype(&::PEM_read_bio_PUBKEY) PEM_read_bio_PUBKEY;
    decltype(&::i2d_PUBKEY) i2d_PUBKEY;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free;
    decltype(&::EVP_PKEY_is_a) EVP_PKEY_is_a;
    decltype(&::EVP_PKEY_get0_type_name) EVP_PKEY_get0_type_name;
    decltype(&::EVP_PKEY_get_group_name) EVP_PKEY_get_group_name;
    decltype(&::EVP_PKEY_get_size) EVP_PKEY_get_size;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
    decltype(&::EVP_sha256) EVP_sha256;
    decltype(&::EVP_DigestSignInit) EVP_DigestSignInit;
    decltype(&::EVP_DigestSign) EVP_DigestSign;
    decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit;
    decltype(&::EVP_DigestVerify) EVP_DigestVerify;
    decltype(&::ERR_clear_error) ERR_clear_error;
};

// The library, loaded on the first call and kept for the life of the process;
// null, with why in reason, when it cannot be loaded or lacks a function.
const CryptoLibrary* crypto_library(std::string& reason);
