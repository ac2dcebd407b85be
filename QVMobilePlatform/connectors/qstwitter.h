#pragma once

#include "qsoauth1.h"
#include "qssns.h"

#include <memory>
#include <optional>
#include <string>

class BrowserSignIn;

// What an authorisation page hands the token and verifier to.
class QSTwitterOAuthReceiver
{
public:
    virtual ~QSTwitterOAuthReceiver() = default;
    virtual void setOAuthToken(const std::optional<std::string>& token,
                               const std::optional<std::string>& verifier) = 0;
};

// The Twitter connector: three-legged OAuth 1.0a against the interface at
// QSA_TWITTER_API_URL. The authorisation page opens in the player's
// browser, its callback caught on a loopback listener; the access token,
// its secret and the user id are kept in the user defaults
// ("twitterToken", "twitterTokenSecret", "twitterID").
class QSTwitter : public QSSns, public QSTwitterOAuthReceiver
{
public:
    QSTwitter(std::optional<std::string> consumerKey, std::optional<std::string> consumerSecret,
              std::optional<std::string> callbackURL);
    ~QSTwitter() override;

    void loginWithParentViewController(kitui::ViewController* parent, QSSnsCompleteBlock completeBlock) override;
    void logoutWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void getUserinfoWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void getFriendsWithNextPage(bool nextPage, QSSnsFriendsBlock completeBlock) override;
    void getFriendsAllWithCompleteBlock(QSSnsFriendsBlock completeBlock) override;
    void getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void isConnectWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    std::string serviceName() const override { return QSSnsService::Twitter; }

    // The authorisation's callback: exchanges the verifier under the
    // request token fetched at sign-in (the token argument is not sent).
    void setOAuthToken(const std::optional<std::string>& token, const std::optional<std::string>& verifier) override;

    const std::optional<std::string>& nextPageOffest() const { return nextPageOffest_; }
    const std::optional<std::string>& token() const { return token_; }

    // One answer of the interface: status 2xx and its body, or the failure's
    // description (Twitter's own error message where it gives one).
    struct Answer
    {
        bool ok = false;
        std::string body;
        std::string description;
    };

private:
    // A signed request with the client's credentials; GET parameters go in
    // the query, POST ones in the form body.
    void call(const QSOAuth1::Credentials& client, const std::string& method, const std::string& path,
              const QSOAuth1::Params& params, const QSOAuth1::Params& extraOAuth,
              std::function<void(Answer&&)> done);
    QSOAuth1::Credentials signedInClient() const;

    std::optional<std::string> consumerKey_;
    std::optional<std::string> consumerSecret_;
    std::optional<std::string> callbackURL_;
    std::optional<std::string> token_;
    std::optional<std::string> tokenSecret_;
    std::optional<std::string> twitterID_;
    std::optional<std::string> nextPageOffest_;
    // The sign-in's client: consumer key and secret, then the request token
    // until the verifier's exchange has been answered.
    QSOAuth1::Credentials twitter_;
    QSSnsCompleteBlock loginCompleteBlock_;
    std::unique_ptr<BrowserSignIn> signIn_;
};
