#pragma once

// libcurl, which only network requests and address parsing use, is loaded on
// first use: the player does not map it (and the TLS, Kerberos, LDAP and SSH
// libraries under it) at start-up. Code calls it through curlapi() after
// curlapi_load succeeded.

#include <string>

#include <curl/curl.h>

// Each function, without its "curl_" prefix (curl's headers define some
// of the prefixed names as macros).
#define VELMORA_CURL_FUNCTIONS(X)                                                                                      \
    X(easy_cleanup)                                                                                                    \
    X(easy_getinfo)                                                                                                    \
    X(easy_init)                                                                                                       \
    X(easy_pause)                                                                                                      \
    X(easy_setopt)                                                                                                     \
    X(easy_strerror)                                                                                                   \
    X(free)                                                                                                            \
    X(global_init)                                                                                                     \
    X(multi_add_handle)                                                                                                \
    X(multi_cleanup)                                                                                                   \
    X(multi_info_read)                                                                                                 \
    X(multi_init)                                                                                                      \
    X(multi_perform)                                                                                                   \
    X(multi_poll)                                                                                                      \
    X(multi_remove_handle)                                                                                             \
    X(multi_wakeup)                                                                                                    \
    X(share_cleanup)                                                                                                   \
    X(share_init)                                                                                                      \
    X(share_setopt)                                                                                                    \
    X(slist_append)                                                                                                    \
    X(slist_free_all)                                                                                                  \
    X(url)                                                                                                             \
    X(url_cleanup)                                                                                                     \
    X(url_get)                                                                                                         \
    X(url_set)

struct CurlApi
{
#define VELMORA_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
    VELMORA_CURL_FUNCTIONS(VELMORA_CURL_POINTER)
#undef VELMORA_CURL_POINTER
};

// Loads the library and its functions once (any thread; the first call does
// the work, with curl's global initialisation); false, with a message naming
// the missing library or function, when it cannot be used.
bool curlapi_load(std::string* error);
// The functions; only after curlapi_load succeeded.
const CurlApi& curlapi();
