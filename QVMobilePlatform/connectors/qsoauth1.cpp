/*
 * Signs requests with OAuth 1.0 HMAC-SHA1. authorizationHeader builds the oauth parameters with
 * oauthParams, signs them together with the request's own parameters through signature and
 * baseString, and renders the sorted result as an "OAuth ..." header. Nonces are hex text of
 * random bytes. Timestamps come from now(), which uses an injected clock when one is set through
 * setClock; a mutex guards that clock.
 */
#include "qsoauth1.h"

#include "browsersignin.h"
#include "cryptoapi.h"
#include "stringutil.h"

#include <algorithm>
#include <ctime>
#include <mutex>

namespace QSOAuth1 {

namespace {

std::mutex s_clockMutex;
// Never destroyed, made on first use: nothing of the kit is left for the exit
// handlers.
std::function<int64_t()>& injectedClock()
{
    static auto* value = new std::function<int64_t()>;
    return *value;
}

} // namespace

std::string percentEncode(const std::string& text)
{
    return BrowserSignIn::percentEncode(text);
}

std::string baseString(const std::string& method, const std::string& url, const Params& params)
{
    // Parameters are encoded before sorting, so the order follows the encoded names and, for equal
    // names, the encoded values.
    Params encoded;
    encoded.reserve(params.size());
    for (const auto& [name, value] : params)
        encoded.emplace_back(percentEncode(name), percentEncode(value));
    std::sort(encoded.begin(), encoded.end());
    std::string joined;
    for (const auto& [name, value] : encoded) {
        if (!joined.empty())
            joined += '&';
        joined += name + '=' + value;
    }
    const std::string address = url.substr(0, url.find_first_of("?#"));
    // The joined pairs are encoded once more, so each '=' becomes %3D and each '&' becomes %26.
    return method + '&' + percentEncode(address) + '&' + percentEncode(joined);
}

std::string signature(const std::string& method, const std::string& url, const Params& params,
                      const std::string& consumerSecret, const std::string& tokenSecret)
{
    // Without a token secret the key is "<encoded consumer secret>&".
    const std::string key = percentEncode(consumerSecret) + '&' + percentEncode(tokenSecret);
    const std::string base = baseString(method, url, params);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const CryptoApi& crypto = cryptoapi();
    // A failed HMAC gives an empty signature.
    if (!crypto.HMAC(crypto.EVP_sha1(), key.data(), static_cast<int>(key.size()),
                     reinterpret_cast<const unsigned char*>(base.data()), base.size(), digest, &length))
        return std::string();
    return base64Encode(digest, length);
}

Params oauthParams(const Credentials& credentials, const std::string& nonce, int64_t timestamp, const Params& extra)
{
    // This order does not affect the signature, because baseString sorts.
    Params params = {
        {"oauth_consumer_key", credentials.consumerKey},
        {"oauth_nonce", nonce},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", std::to_string(timestamp)},
    };
    if (!credentials.token.empty())
        params.emplace_back("oauth_token", credentials.token);
    params.emplace_back("oauth_version", "1.0");
    params.insert(params.end(), extra.begin(), extra.end());
    return params;
}

std::string authorizationHeader(const std::string& method, const std::string& url, const Params& requestParams,
                                const Credentials& credentials, const Params& extraOAuth, const std::string& nonce,
                                int64_t timestamp)
{
    Params oauth = oauthParams(credentials, nonce, timestamp, extraOAuth);
    Params all = oauth;
    all.insert(all.end(), requestParams.begin(), requestParams.end());
    // The signature is added after signing, so it is never part of its own base string.
    oauth.emplace_back("oauth_signature",
                       signature(method, url, all, credentials.consumerSecret, credentials.tokenSecret));
    std::sort(oauth.begin(), oauth.end());
    std::string header = "OAuth ";
    for (size_t i = 0; i < oauth.size(); ++i) {
        if (i)
            header += ", ";
        // Each pair is rendered as name="value", joined by ", ", for example oauth_nonce="n",
        // oauth_signature="...".
        header += percentEncode(oauth[i].first) + "=\"" + percentEncode(oauth[i].second) + '"';
    }
    return header;
}

std::string makeNonce()
{
    unsigned char random[32];
    // 32 bytes give 64 lowercase hex characters. A failed random source gives an empty nonce.
    if (cryptoapi().RAND_bytes(random, sizeof random) != 1)
        return std::string();
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : random) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

int64_t now()
{
    std::lock_guard<std::mutex> lock(s_clockMutex);
    const std::function<int64_t()>& clock = injectedClock();
    // Setting an empty function through setClock restores the system time.
    return clock ? clock() : static_cast<int64_t>(time(nullptr));
}

void setClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(s_clockMutex);
    injectedClock() = std::move(clock);
}

} // namespace QSOAuth1
