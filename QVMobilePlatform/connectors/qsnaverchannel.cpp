/*
 * Wires the caller's sign-in, refresh and delete requests to the shared Naver connection. Each
 * request stores the caller's completion, makes a new receiver whose completion is wrapped by
 * wrap, installs it with setDelegate and then starts the connection's request. The connection
 * keeps only a weak reference to its receiver, so the loginDelegate_, refreshDelegate_ and
 * deleteDelegate_ members are what keep each receiver alive until the next request of that kind
 * replaces it. handleURL reports a cancelled or failed browser answer straight to the last stored
 * completion; a successful answer is reported later through the login receiver.
 */
#include "qsnaverchannel.h"

#include "qscodes.h"
#include "qsresource.h"

namespace {

// Calls the completion only when one was given, always with no payload.
void answer(const QSSnsCompleteBlock& completeBlock, int32_t code, const std::string& message)
{
    if (completeBlock)
        completeBlock(code, message, std::nullopt);
}

// The caller's completion behind a receiver: 0 stays success, any other
// code becomes failureCode with its text.
QSSnsCompleteBlock wrap(QSSnsCompleteBlock completeBlock, int32_t failureCode, std::string failureText)
{
    // The receiver's description is dropped. For example, a refresh that fails with -1 and "no
    // refresh token" reaches the caller as NaverRefreshFailed with the NaverLoggedOut text.
    return [completeBlock = std::move(completeBlock), failureCode, failureText = std::move(failureText)](
               int32_t code, const std::string&, const std::optional<nlohmann::json>&) {
        if (code != 0)
            answer(completeBlock, failureCode, failureText);
        else
            answer(completeBlock, 0, std::string());
    };
}

} // namespace

void QSNaverChannelLoginDelegate::didFailWithError(int32_t code, const std::string& description)
{
    answer(completeBlock, code, description);
}

void QSNaverChannelLoginDelegate::didFinishTokenWithAuthCode()
{
    answer(completeBlock, 0, std::string());
}

void QSNaverChannelRefreshTokenDelegate::didFailWithError(int32_t code, const std::string& description)
{
    answer(completeBlock, code, description);
}

void QSNaverChannelRefreshTokenDelegate::didFinishTokenWithRefreshToken()
{
    answer(completeBlock, 0, std::string());
}

void QSNaverChannelDeleteTokenDelegate::didFailWithError(int32_t code, const std::string& description)
{
    answer(completeBlock, code, description);
}

void QSNaverChannelDeleteTokenDelegate::didFinishDeleteToken()
{
    answer(completeBlock, 0, std::string());
}

QSNaverChannel::QSNaverChannel(const std::string& consumerKey, const std::string& consumerSecret,
                               const std::string& callbackURL, const std::string& appName)
    : naverConn_(QSNaverLoginConnection::shared())
{
    naverConn_.setIsNaverAppOauthEnable(true);
    naverConn_.setIsInAppOauthEnable(true);
    naverConn_.setConsumerKey(consumerKey);
    naverConn_.setConsumerSecret(consumerSecret);
    naverConn_.setAppName(appName);
    naverConn_.setServiceUrlScheme(callbackURL);
}

void QSNaverChannel::loginWithParentViewController(kitui::ViewController* parent, QSSnsCompleteBlock completeBlock)
{
    completeBlock_ = completeBlock;
    // The receiver gets the wrapped copy, while completeBlock_ keeps the unwrapped one for
    // handleURL.
    loginDelegate_ = std::make_shared<QSNaverChannelLoginDelegate>(
        parent,
        wrap(std::move(completeBlock), QSSnsCode::NaverLoginFailed, QSResource::textWithID(QSText::NaverLoginFailed)));
    naverConn_.setDelegate(loginDelegate_);
    // Any token left from an earlier sign-in is removed from the keychain item before the new
    // sign-in starts.
    if (naverConn_.accessToken())
        naverConn_.resetToken();
    naverConn_.requestThirdPartyLogin();
}

void QSNaverChannel::logoutWithCompleteBlock(QSSnsCompleteBlock)
{
    naverConn_.resetToken();
}

void QSNaverChannel::unRegisterWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    completeBlock_ = completeBlock;
    deleteDelegate_ = std::make_shared<QSNaverChannelDeleteTokenDelegate>(
        wrap(std::move(completeBlock), QSSnsCode::NaverTokenDeleteFailed, "Fail to delete naver token"));
    naverConn_.setDelegate(deleteDelegate_);
    naverConn_.requestDeleteToken();
}

std::optional<std::string> QSNaverChannel::getAccessToken() const
{
    return naverConn_.accessToken();
}

void QSNaverChannel::getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    completeBlock_ = completeBlock;
    // A held token that has not expired is answered at once. accessToken() then has a value,
    // because isValidAccessTokenExpireTimeNow requires a non-empty stored token.
    if (naverConn_.isValidAccessTokenExpireTimeNow()) {
        if (completeBlock)
            completeBlock(0, std::string(), nlohmann::json{{QSSnsKey::AccessToken, *naverConn_.accessToken()}});
        return;
    }
    refreshDelegate_ = std::make_shared<QSNaverChannelRefreshTokenDelegate>(
        wrap(std::move(completeBlock), QSSnsCode::NaverRefreshFailed, QSResource::textWithID(QSText::NaverLoggedOut)));
    naverConn_.setDelegate(refreshDelegate_);
    naverConn_.requestAccessTokenWithRefreshToken();
}

bool QSNaverChannel::handleURL(const std::string& url, const std::string&, const nlohmann::json&)
{
    const int received = naverConn_.receiveAccessToken(url);
    // On success nothing is reported here, because the code exchange reports to the login
    // receiver. Without a stored completion there is no one to tell.
    if (received == QSNaverLoginConnection::ReceiveSuccess || !completeBlock_)
        return false;
    if (received == QSNaverLoginConnection::ReceiveCancelled)
        completeBlock_(QSSnsCode::UserCancel, QSResource::textWithID(QSText::LoginCancel), std::nullopt);
    else
        completeBlock_(QSSnsCode::NaverLoginFailed, QSResource::textWithID(QSText::NaverLoginFailed), std::nullopt);
    return false;
}
