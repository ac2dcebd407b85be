#pragma once

// MD5 (RFC 1321) over libcrypto's digest interface: one core for every
// caller that hashes files or downloads. Never include <openssl/md5.h>
// beside this header: its context type has the same name.

#include <cstddef>

struct evp_md_ctx_st;

struct MD5_CTX
{
    MD5_CTX() = default;
    ~MD5_CTX();
    MD5_CTX(const MD5_CTX&) = delete;
    MD5_CTX& operator=(const MD5_CTX&) = delete;

    evp_md_ctx_st* evp = nullptr;
    bool failed = false;
};

// Starts a new digest (a context may be reused after MD5Final).
void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* data, size_t size);
// Writes the 16-byte digest and resets the context. Returns false when the
// digest could not be computed (digest zeroed then).
bool MD5Final(unsigned char digest[16], MD5_CTX* context);

// The digest of the file's bytes, read in chunks of 1000 bytes. Returns 1,
// or 0 when the file cannot be opened or read to its end.
int md5_fromfile(const char* path, unsigned char digest[16]);
