/*
 * Opens libcrypto at run time and fills a table of function pointers from it, through which
 * callers reach the library. The first call of crypto_library runs load, which looks up the
 * functions one after another with resolve. The result, good or bad, stays in one static Loaded
 * that later calls only read. An empty reason is the sole mark of success, so a step of load that
 * fails has to set it.
 */
#include "crypto_library.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

namespace {

// The library's name for the major version of the headers.
constexpr char kLibraryName[] = "libcrypto.so." OPENSSL_MSTR(OPENSSL_VERSION_MAJOR);

struct Loaded {
    CryptoLibrary functions{};
    std::string reason;  // empty when every function is there
};

// Function is deduced from the table's member, so the address is cast to exactly the type the
// header declares for that function.
template <typename Function>
bool resolve(void* library, const char* name, Function& function, std::string& reason) {
    void* address = ::dlsym(library, name);
    if (address == nullptr) {
        reason = std::string(kLibraryName) + " lacks " + name;
        return false;
    }
    function = reinterpret_cast<Function>(address);
    return true;
}

Loaded load() {
    Loaded loaded;
    // RTLD_NOW makes a symbol that the library itself cannot resolve fail here, where it can be
    // reported, rather than at a later call.
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror describes the latest failure and then forgets it, so it is called once, before
        // any other dl function; it may return null.
        const char* why = ::dlerror();
        loaded.reason = std::string("cannot load ") + kLibraryName + ": " +
                        (why != nullptr ? why : "unknown reason");
        return loaded;
    }
    CryptoLibrary& f = loaded.functions;
    std::string& r = loaded.reason;
    // Stops at the first function missing; the library stays loaded (a
    // failed start is not retried).
    (void)(resolve(library, "BIO_new_mem_buf", f.BIO_new_mem_buf, r) &&
           resolve(library, "BIO_free", f.BIO_free, r) &&
           resolve(library, "PEM_read_bio_PrivateKey", f.PEM_read_bio_PrivateKey, r) &&
           resolve(library, "PEM_read_bio_PUBKEY", f.PEM_read_bio_PUBKEY, r) &&
           resolve(library, "i2d_PUBKEY", f.i2d_PUBKEY, r) &&
           resolve(library, "EVP_PKEY_free", f.EVP_PKEY_free, r) &&
           resolve(library, "EVP_PKEY_is_a", f.EVP_PKEY_is_a, r) &&
           resolve(library, "EVP_PKEY_get0_type_name", f.EVP_PKEY_get0_type_name, r) &&
           resolve(library, "EVP_PKEY_get_group_name", f.EVP_PKEY_get_group_name, r) &&
           resolve(library, "EVP_PKEY_get_size", f.EVP_PKEY_get_size, r) &&
           resolve(library, "EVP_MD_CTX_new", f.EVP_MD_CTX_new, r) &&
           resolve(library, "EVP_MD_CTX_free", f.EVP_MD_CTX_free, r) &&
           resolve(library, "EVP_sha256", f.EVP_sha256, r) &&
           resolve(library, "EVP_DigestSignInit", f.EVP_DigestSignInit, r) &&
           resolve(library, "EVP_DigestSign", f.EVP_DigestSign, r) &&
           resolve(library, "EVP_DigestVerifyInit", f.EVP_DigestVerifyInit, r) &&
           resolve(library, "EVP_DigestVerify", f.EVP_DigestVerify, r) &&
           resolve(library, "ERR_clear_error", f.ERR_clear_error, r));
    return loaded;
}

}  // namespace

const CryptoLibrary* crypto_library(std::string& reason) {
    // Initialised once, even when threads arrive together. A failure is kept as well: later calls
    // hand out the same reason.
    static const Loaded loaded = load();
    if (!loaded.reason.empty()) {
        reason = loaded.reason;
        return nullptr;
    }
    return &loaded.functions;
}
