#pragma once

#include "qssns.h"

#include <memory>
#include <optional>
#include <string>

class BrowserSignIn;

// The Facebook connector. Its "active login" is a token kept in the
// keychain stand-in (a 0600 file) between runs; signing in goes through the
// system browser.
class QSFacebook : public QSSns
{
public:
    // appID: the application's "FacebookAppID".
    explicit QSFacebook(std::string appID);
    ~QSFacebook() override;

    void loginWithParentViewController(kitui::ViewController* parent, QSSnsCompleteBlock completeBlock) override;
    void logoutWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void getUserinfoWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void getFriendsWithNextPage(bool nextPage, QSSnsFriendsBlock completeBlock) override;
    void getFriendsAllWithCompleteBlock(QSSnsFriendsBlock completeBlock) override;
    void getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void isConnectWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    std::string serviceName() const override { return QSSnsService::Facebook; }
    // No Facebook app answers on this platform: app calls and "/share" are
    // never ours.
    bool handleURL(const std::string&, const std::string&, const nlohmann::json&) override { return false; }

    const std::optional<std::string>& nextPageOffest() const { return nextPageOffest_; }

    // The keychain item that holds the login.
    static constexpr const char* kKeychainItem = "facebook";
    // The kit's error codes: the player cancelled, or anything else.
    static constexpr int kKitCancelled = 2;

    enum class LoginState
    {
        None,            // no active login
        CreatedTokenLoaded,
        Open,
        ClosedLoginFailed,
        Closed,
    };
    LoginState loginState() const { return state_; }

    // The friends cursor of a "paging"."next" link: the text after the
    // first "offset=" up to the next "&" (or the end); none without one.
    static std::optional<std::string> offsetOfNextLink(const std::string& link);

private:
    void closeAndClearToken();
    void openWithToken(const std::string& token, int64_t expiresAt);
    // A graph GET with the active login: (0, answer) or the failure's
    // (code, message).
    void graph(const std::string& path, const std::vector<std::pair<std::string, std::string>>& params,
               std::function<void(int32_t code, const std::string& message, const nlohmann::json& answer)> done);

    std::string appID_;
    LoginState state_ = LoginState::None;
    std::string token_;
    int64_t expiresAt_ = 0; // seconds since the epoch; 0: none given
    std::optional<std::string> nextPageOffest_;
    std::unique_ptr<BrowserSignIn> signIn_;
};
