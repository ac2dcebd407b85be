#include "curlapi.h"

#include <mutex>

#include "lazylibrary.h"

namespace {

CurlApi s_api;
bool s_loaded = false;
std::string s_error;

} // namespace

bool curlapi_load(std::string* error)
{
    static std::once_flag once;
    std::call_once(once, [] {
        static LazyLibrary library(VELMORA_SONAME_CURL);
        CurlApi api;
        bool ok = true;
#define VELMORA_CURL_RESOLVE(name) ok = ok && library.resolve(api.name, "curl_" #name, &s_error);
        VELMORA_CURL_FUNCTIONS(VELMORA_CURL_RESOLVE)
#undef VELMORA_CURL_RESOLVE
        if (ok && api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            s_error = "libcurl cannot start";
            ok = false;
        }
        if (ok) {
            s_api = api;
            s_loaded = true;
        }
    });
    if (!s_loaded && error)
        *error = s_error;
    return s_loaded;
}

const CurlApi& curlapi()
{
    return s_api;
}
