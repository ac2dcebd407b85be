#include "cryptoapi.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "lazylibrary.h"

namespace {

CryptoApi s_api;
bool s_loaded = false;
std::string s_error;

} // namespace

bool cryptoapi_load(std::string* error)
{
    static std::once_flag once;
    std::call_once(once, [] {
        static LazyLibrary library(VELMORA_SONAME_CRYPTO);
        CryptoApi api;
        bool ok = true;
#define VELMORA_CRYPTO_RESOLVE(name) ok = ok && library.resolve(api.name, #name, &s_error);
        VELMORA_CRYPTO_FUNCTIONS(VELMORA_CRYPTO_RESOLVE)
#undef VELMORA_CRYPTO_RESOLVE
        if (ok) {
            s_api = api;
            s_loaded = true;
        }
    });
    if (!s_loaded && error)
        *error = s_error;
    return s_loaded;
}

const CryptoApi& cryptoapi()
{
    if (!cryptoapi_load(nullptr)) {
        std::fprintf(stderr, "velmora: %s\n", s_error.c_str());
        std::abort();
    }
    return s_api;
}
