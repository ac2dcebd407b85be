/*
 * Computes MD5 through libcrypto's EVP digest calls reached via cryptoapi(). The context keeps a
 * sticky failed flag, so any failing step makes MD5Final zero the digest and return false.
 * md5_fromfile streams a file through Init, Update and Final.
 */
#include "md5.h"

#include "cryptoapi.h"

#include <cstdio>
#include <cstring>

MD5_CTX::~MD5_CTX()
{
    if (evp)
        cryptoapi().EVP_MD_CTX_free(evp);
}

void MD5Init(MD5_CTX* context)
{
    const CryptoApi& crypto = cryptoapi();
    if (!context->evp)
        context->evp = crypto.EVP_MD_CTX_new();
    // failed also covers a context that could not be allocated, so Update returns early and Final
    // reports failure instead of using a null EVP context.
    context->failed = !context->evp || crypto.EVP_DigestInit_ex(context->evp, crypto.EVP_md5(), nullptr) != 1;
}

void MD5Update(MD5_CTX* context, const void* data, size_t size)
{
    if (context->failed || !context->evp || size == 0)
        return;
    if (cryptoapi().EVP_DigestUpdate(context->evp, data, size) != 1)
        context->failed = true;
}

bool MD5Final(unsigned char digest[16], MD5_CTX* context)
{
    unsigned int length = 0;
    bool ok = !context->failed && context->evp && cryptoapi().EVP_DigestFinal_ex(context->evp, digest, &length) == 1 &&
              length == 16;
    if (!ok)
        std::memset(digest, 0, 16);
    if (context->evp)
        cryptoapi().EVP_MD_CTX_reset(context->evp);
    context->failed = true; // until the next MD5Init
    return ok;
}

int md5_fromfile(const char* path, unsigned char digest[16])
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    MD5_CTX context;
    MD5Init(&context);
    unsigned char buffer[1000];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        MD5Update(&context, buffer, n);
    // A read error must not pass for the digest of a shorter file.
    const bool readAll = !std::ferror(file);
    std::fclose(file);
    // Final runs even after a read error, so the EVP context is still reset before the digest is
    // zeroed.
    const bool ok = MD5Final(digest, &context);
    if (!readAll || !ok) {
        std::memset(digest, 0, 16);
        return 0;
    }
    return 1;
}
