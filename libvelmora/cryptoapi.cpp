/*
 * Resolves the listed libcrypto functions into one shared CryptoApi through LazyApi; cryptoapi()
 * aborts with the loader's message when that fails.
 */
#include "cryptoapi.h"

#include <cstdio>
#include <cstdlib>

#include "lazylibrary.h"

namespace {

LazyApi<CryptoApi> s_api;

} // namespace

bool cryptoapi_load(std::string* error)
{
    return s_api.load(
        [](CryptoApi& api, std::string* why) {
            static LazyLibrary library(VELMORA_SONAME_CRYPTO);
            bool ok = true;
// The && stops resolving at the first failure, so why names that function.
#define VELMORA_CRYPTO_RESOLVE(name) ok = ok && library.resolve(api.name, #name, why);
            VELMORA_CRYPTO_FUNCTIONS(VELMORA_CRYPTO_RESOLVE)
#undef VELMORA_CRYPTO_RESOLVE
            return ok;
        },
        error);
}

const CryptoApi& cryptoapi()
{
    std::string error;
    if (!s_api.loaded() && !cryptoapi_load(&error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        std::abort();
    }
    return s_api.api();
}
