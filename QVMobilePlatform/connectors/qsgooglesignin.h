#pragma once

#include "qssns.h"

#include <memory>
#include <optional>
#include <string>

class BrowserSignIn;
struct QSConfigValues;

// The Google+ connector. There is no Google+ app on this platform, so the
// player always signs in through the system browser; the authorisation is
// kept in the keychain stand-in under "qsa" (a 0600 file).
class QSGoogleSignIn : public QSSns
{
public:
    // The application's "GPlusClientID" and "GPlusClientSecret".
    QSGoogleSignIn(std::string clientID, std::optional<std::string> clientSecret);
    ~QSGoogleSignIn() override;
    // The connector the information keys ask for: none without "GPlusClientID".
    static std::shared_ptr<QSGoogleSignIn> fromConfig(const QSConfigValues& config);

    void loginWithParentViewController(kitui::ViewController* parent, QSSnsCompleteBlock completeBlock) override;
    void logoutWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void getUserinfoWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void getFriendsWithNextPage(bool nextPage, QSSnsFriendsBlock completeBlock) override;
    void getFriendsAllWithCompleteBlock(QSSnsFriendsBlock completeBlock) override;
    void getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void isConnectWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    std::string serviceName() const override { return QSSnsService::GooglePlus; }
    bool handleURL(const std::string&, const std::string&, const nlohmann::json&) override { return false; }

    // Reads the kept authorisation unless the held one can authorise.
    void setup();

    const std::optional<std::string>& nextPageOffest() const { return nextPageOffest_; }

    static constexpr const char* kKeychainItem = "qsa";

private:
    struct Auth
    {
        std::string accessToken;
        std::string refreshToken;
        int64_t expiresAt = 0; // seconds since the epoch; 0: not given
    };
    // Unexpired, or renewable with its refresh token.
    bool canAuthorize() const;
    void keep(const Auth& auth);
    // A GET at the API with the held authorisation, renewed first when it
    // has expired: (status or -1, body, failure description or empty).
    void fetchApi(const std::string& pathAndQuery,
                  std::function<void(const std::string& body, const std::string& error)> done);

    std::string clientID_;
    std::optional<std::string> clientSecret_;
    std::optional<Auth> auth_;
    std::optional<std::string> nextPageOffest_;
    std::unique_ptr<BrowserSignIn> signIn_;
};
