#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "browsersignin.h"

// Addresses of the social networks' web sign-in and interfaces. None is
// built in: each comes from the environment (the variable beside it) or
// from the host and tests through set(). Only https addresses are used.
struct QSSnsWebValues
{
    std::string facebookAuthorizeUrl; // QSA_FACEBOOK_AUTH_URL
    std::string facebookTokenUrl;      // QSA_FACEBOOK_TOKEN_URL
    std::string facebookGraphUrl;      // QSA_FACEBOOK_GRAPH_URL: graph paths follow it
    std::string googleAuthorizeUrl;    // QSA_GOOGLE_AUTH_URL
    std::string googleTokenUrl;        // QSA_GOOGLE_TOKEN_URL
    std::string googleRevokeUrl;       // QSA_GOOGLE_REVOKE_URL
    std::string googleApiUrl;          // QSA_GOOGLE_API_URL: "/plus/v1/..." follows it
    std::string googleScopePrefix;     // QSA_GOOGLE_SCOPE_PREFIX: "/auth/..." scopes follow it
    std::string twitterApiUrl;         // QSA_TWITTER_API_URL: "/oauth/..." and "/1.1/..." follow it
    std::string naverAuthorizeUrl;     // QSA_NAVER_AUTH_URL
    std::string naverTokenUrl;         // QSA_NAVER_TOKEN_URL: sign-in, refresh and deletion
    long signInTimeoutSeconds = 300;   // QSA_SIGNIN_TIMEOUT, on the engine clock
};

class QSSnsWeb
{
public:
    static QSSnsWebValues get();
    static void set(const QSSnsWebValues& values);
    static QSSnsWebValues fromEnvironment();

    // True for an address the connectors may use: https and non-empty.
    static bool usable(const std::string& url);
    static constexpr const char* kNotConfigured = "not configured on this platform";

    // A server's text as a message: well-formed UTF-8 cut to 1 KB at a
    // character boundary; the fallback when it is not UTF-8.
    static std::string messageText(const std::string& text, const std::string& fallback);
    static constexpr size_t kMaxMessageBytes = 1024;

    // The JSON of an answer: nothing when it is not JSON or nests deeper
    // than kMaxDepth; error says why.
    static std::optional<nlohmann::json> parse(const std::string& body, std::string* error);
    static constexpr int kMaxDepth = 256;

    struct Answer
    {
        int status = -1;          // -1: no answer (transport failure)
        std::string body;
        std::string description; // of the transport or HTTP failure; empty on a 2xx
    };
    // One exchange over the engine's network layer, https only, verified
    // with the kit's CA setting, within its time-outs and answer cap.
    // done runs on the main thread.
    static void fetch(const std::string& method, const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& headers, const std::string& formBody,
                      std::function<void(Answer&&)> done);

    // Starts a browser sign-in whose address opens through the URL opener,
    // timed on the engine clock; done runs on the main thread.
    static std::unique_ptr<BrowserSignIn> browserSignIn(BrowserSignInRequest request,
                                                        std::function<void(BrowserSignInOutcome&&)> done);

    struct Tokens
    {
        std::string accessToken;
        std::string refreshToken;
        int64_t expiresAt = 0; // seconds since the epoch; 0: not given
    };
    // Exchanges a sign-in code at the token address: tokens, or the error
    // message (the server's text where it gives one).
    static void exchangeCode(const std::string& tokenUrl, const std::string& clientId,
                             const std::optional<std::string>& clientSecret, const BrowserSignInOutcome& outcome,
                             std::function<void(std::optional<Tokens>, const std::string& error)> done);
    // Reads the tokens of a token answer; nothing without "access_token".
    static std::optional<Tokens> readTokens(const nlohmann::json& answer);
    // The token's lifetime in seconds from "expires_in", a number or a
    // number's text as some servers write it, kept within a second and
    // kMaxLifetimeSeconds (a longer one is taken as that long); nothing when
    // the answer gives none, or none above 0 (a token "for 0 seconds" is
    // some servers' way of saying it does not expire).
    static std::optional<int64_t> readLifetime(const nlohmann::json& answer);
    static constexpr int64_t kMaxLifetimeSeconds = int64_t{10} * 366 * 24 * 3600;

private:
    static std::mutex& mutex();
    static QSSnsWebValues& values();
};
