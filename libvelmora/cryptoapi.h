#pragma once

// libcrypto (digests, HMAC, AES, random bytes) is loaded on first use. Every
// game run needs it from its start (the store's folder name), so the shell
// opens it once the command line asks for a run, refusing to start without
// it as the dynamic loader did; --help, --version and refused options never
// map it. Code calls it through cryptoapi(), which opens it if nobody has.

#include <string>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

// Each function by its own name.
#define VELMORA_CRYPTO_FUNCTIONS(X)                                                                                    \
    X(EVP_CIPHER_CTX_free)                                                                                             \
    X(EVP_CIPHER_CTX_new)                                                                                              \
    X(EVP_CipherFinal_ex)                                                                                              \
    X(EVP_CipherInit_ex)                                                                                               \
    X(EVP_CipherUpdate)                                                                                                \
    X(EVP_Digest)                                                                                                      \
    X(EVP_DigestFinal_ex)                                                                                              \
    X(EVP_DigestInit_ex)                                                                                               \
    X(EVP_DigestUpdate)                                                                                                \
    X(EVP_EncodeBlock)                                                                                                 \
    X(EVP_MD_CTX_free)                                                                                                 \
    X(EVP_MD_CTX_new)                                                                                                  \
    X(EVP_MD_CTX_reset)                                                                                                \
    X(EVP_aes_128_ecb)                                                                                                 \
    X(EVP_md5)                                                                                                         \
    X(EVP_sha1)                                                                                                        \
    X(EVP_sha256)                                                                                                      \
    X(HMAC)                                                                                                            \
    X(RAND_bytes)                                                                                                      \
    X(SHA256)

struct CryptoApi
{
#define VELMORA_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_CRYPTO_FUNCTIONS(VELMORA_CRYPTO_POINTER)
#undef VELMORA_CRYPTO_POINTER
};

// Loads the library and its functions once (any thread; the first call does
// the work); false, with a message naming the missing library or function,
// when it cannot be used.
bool cryptoapi_load(std::string* error);
// The functions, loading them first if needed. A program that may run
// without the library checks cryptoapi_load first: here its absence ends
// the process with that message.
const CryptoApi& cryptoapi();
