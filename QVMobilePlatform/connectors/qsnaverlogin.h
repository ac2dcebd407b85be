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

// What the Naver login connection reports to its one receiver.
class QSNaverLoginReceiver
{
public:
    virtual ~QSNaverLoginReceiver() = default;
    virtual void didFailWithError(int32_t code, const std::string& description) = 0;
    virtual void didFinishTokenWithAuthCode() {}
    virtual void didFinishTokenWithRefreshToken() {}
    virtual void didFinishDeleteToken() {}
};

// The Naver login kit's shared connection: OAuth 2.0 against
// QSA_NAVER_AUTH_URL and QSA_NAVER_TOKEN_URL. The sign-in page opens in the
// system browser; its answer comes back to the application's URL entry as
// "<scheme>://thirdPartyLoginResult?..." and is read by receiveAccessToken.
// Token, refresh token and expiry are a keychain item. Main thread only.
class QSNaverLoginConnection
{
public:
    static QSNaverLoginConnection& shared();

    // Receive results of receiveAccessToken.
    enum : int
    {
        ReceiveSuccess = 0,
        ReceiveFailed = 1,
        ReceiveCancelled = 2,
    };
    static constexpr const char* kKeychainItem = "naver";
    static constexpr const char* kResultPath = "://thirdPartyLoginResult";

    void setIsNaverAppOauthEnable(bool enable) { appOauth_ = enable; }
    void setIsInAppOauthEnable(bool enable) { inAppOauth_ = enable; }
    void setConsumerKey(std::string key) { consumerKey_ = std::move(key); }
    void setConsumerSecret(std::string secret) { consumerSecret_ = std::move(secret); }
    void setAppName(std::string name) { appName_ = std::move(name); }
    void setServiceUrlScheme(std::string scheme) { urlScheme_ = std::move(scheme); }

    // Where a returned sign-in address goes when the application has no
    // URL entry (the account, which routes it to its connector).
    using URLOwner = std::function<bool(const std::string& url, const std::string& sourceApplication)>;
    void setURLOwner(URLOwner owner) { urlOwner_ = std::move(owner); }

    // The receiver of every later report; it is not owned.
    void setDelegate(const std::shared_ptr<QSNaverLoginReceiver>& receiver) { receiver_ = receiver; }

    std::optional<std::string> accessToken() const;
    bool isValidAccessTokenExpireTimeNow() const;
    void resetToken();

    void requestThirdPartyLogin();
    void requestAccessTokenWithRefreshToken();
    void requestDeleteToken();
    // Reads a returned sign-in address: ReceiveSuccess starts the code
    // exchange, whose end goes to the receiver.
    int receiveAccessToken(const std::string& url);

private:
    QSNaverLoginConnection() = default;
    struct Stored
    {
        std::string accessToken;
        std::string refreshToken;
        int64_t expiresAt = 0; // seconds since the epoch; 0: not given
    };
    Stored stored() const;
    void store(const Stored& tokens);
    void fail(const std::string& description);
    // A form POST to the token address with the client's id and secret after
    // its first field; nothing is sent without the held value. done gets
    // the failure's text (empty on success) and the answer.
    void postToToken(const std::string& held, const char* missing,
                     std::vector<std::pair<std::string, std::string>> form,
                     std::function<void(std::string error, std::optional<nlohmann::json>)> done);
    // The browser's answer as the address the application gets back.
    void returnToApplication(const BrowserSignInOutcome& outcome);

    bool appOauth_ = false;
    bool inAppOauth_ = false;
    std::string consumerKey_;
    std::string consumerSecret_;
    std::string appName_;
    std::string urlScheme_;
    URLOwner urlOwner_;
    std::weak_ptr<QSNaverLoginReceiver> receiver_;
    std::unique_ptr<BrowserSignIn> signIn_;
    // The running sign-in: its state, and once the browser answered, the
    // redirect address and verifier the code is exchanged with.
    std::string pendingState_;
    std::string pendingRedirectUri_;
    std::string pendingVerifier_;
};
