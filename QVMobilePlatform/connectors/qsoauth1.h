#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// OAuth 1.0a request signing with HMAC-SHA1, as the Twitter interface
// expects it. The timestamp comes from an injectable clock.
namespace QSOAuth1 {

using Params = std::vector<std::pair<std::string, std::string>>;

struct Credentials
{
    std::string consumerKey;
    std::string consumerSecret;
    std::string token;       // empty: none (the request-token step)
    std::string tokenSecret;
};

// RFC 3986 percent-encoding: everything but letters, digits and "-._~".
std::string percentEncode(const std::string& text);

// The signature base string of a request: method, the address without
// query, and every parameter (oauth_*, query and form) sorted.
std::string baseString(const std::string& method, const std::string& url, const Params& params);

// base64 of HMAC-SHA1 over the base string, keyed with both secrets.
std::string signature(const std::string& method, const std::string& url, const Params& params,
                      const std::string& consumerSecret, const std::string& tokenSecret);

// The oauth_* parameters of a request (without the signature): consumer
// key, nonce, method, timestamp, token when there is one, version, and the
// extra ones (oauth_callback, oauth_verifier).
Params oauthParams(const Credentials& credentials, const std::string& nonce, int64_t timestamp,
                   const Params& extra);

// The "Authorization" header value of a request whose query and form
// parameters are requestParams.
std::string authorizationHeader(const std::string& method, const std::string& url, const Params& requestParams,
                                const Credentials& credentials, const Params& extraOAuth, const std::string& nonce,
                                int64_t timestamp);

// 32 random bytes as hexadecimal digits; empty when no random bytes came.
std::string makeNonce();

// Seconds since the epoch; tests set a fixed clock (null: the system's).
int64_t now();
void setClock(std::function<int64_t()> clock);

} // namespace QSOAuth1
