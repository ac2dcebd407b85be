/*
 * Loads libcurl through one shared function table. The loader opens the library, resolves each
 * listed function, then runs curl's global initialisation, stopping at the first failure; curlapi
 * returns that table.
 */
#include "curlapi.h"

#include "lazylibrary.h"

namespace {

LazyApi<CurlApi> s_api;

} // namespace

bool curlapi_load(std::string* error)
{
    return s_api.load(
        [](CurlApi& api, std::string* why) {
            static LazyLibrary library(VELMORA_SONAME_CURL);
            bool ok = true;
// ok && short-circuits, so after the first missing function nothing more resolves and why keeps
// that first message.
#define VELMORA_CURL_RESOLVE(name) ok = ok && library.resolve(api.name, "curl_" #name, why);
            VELMORA_CURL_FUNCTIONS(VELMORA_CURL_RESOLVE)
#undef VELMORA_CURL_RESOLVE
            if (ok && api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
                *why = "libcurl cannot start";
                ok = false;
            }
            return ok;
        },
        error);
}

const CurlApi& curlapi()
{
    return s_api.api();
}
