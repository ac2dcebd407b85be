#pragma once

#include "qsnaverlogin.h"
#include "qssns.h"

#include <memory>
#include <optional>
#include <string>

// Receivers of the Naver connection's reports, one per operation; each
// answers its completion with the connection's raw (code, description).
class QSNaverChannelLoginDelegate : public QSNaverLoginReceiver
{
public:
    QSNaverChannelLoginDelegate(kitui::ViewController* parent, QSSnsCompleteBlock completeBlock)
        : parentController(parent), completeBlock(std::move(completeBlock))
    {
    }
    void didFailWithError(int32_t code, const std::string& description) override;
    void didFinishTokenWithAuthCode() override;

    // The sign-in page opens in the system browser: nothing is shown over it.
    kitui::ViewController* parentController;
    QSSnsCompleteBlock completeBlock;
};

class QSNaverChannelRefreshTokenDelegate : public QSNaverLoginReceiver
{
public:
    explicit QSNaverChannelRefreshTokenDelegate(QSSnsCompleteBlock block) : completeBlock(std::move(block)) {}
    void didFailWithError(int32_t code, const std::string& description) override;
    void didFinishTokenWithRefreshToken() override;
    QSSnsCompleteBlock completeBlock;
};

class QSNaverChannelDeleteTokenDelegate : public QSNaverLoginReceiver
{
public:
    explicit QSNaverChannelDeleteTokenDelegate(QSSnsCompleteBlock block) : completeBlock(std::move(block)) {}
    void didFailWithError(int32_t code, const std::string& description) override;
    void didFinishDeleteToken() override;
    QSSnsCompleteBlock completeBlock;
};

// The Naver connector of login types 3 and 104: it signs in, refreshes and
// deletes the token and hands it out. Profiles, friends and the connection
// state are not offered (they answer QSSnsCode::NotProvided).
class QSNaverChannel : public QSSns
{
public:
    QSNaverChannel(const std::string& consumerKey, const std::string& consumerSecret, const std::string& callbackURL,
                   const std::string& appName);

    void loginWithParentViewController(kitui::ViewController* parent, QSSnsCompleteBlock completeBlock) override;
    // Resets the token; the completion is never called.
    void logoutWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    void getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    std::string serviceName() const override { return QSSnsService::Naver; }
    // Always false; a cancelled or failed sign-in is reported here.
    bool handleURL(const std::string& url, const std::string& sourceApplication,
                   const nlohmann::json& annotation) override;

    void unRegisterWithCompleteBlock(QSSnsCompleteBlock completeBlock) override;
    std::optional<std::string> getAccessToken() const;

private:
    QSNaverLoginConnection& naverConn_;
    QSSnsCompleteBlock completeBlock_;
    std::shared_ptr<QSNaverChannelLoginDelegate> loginDelegate_;
    std::shared_ptr<QSNaverChannelRefreshTokenDelegate> refreshDelegate_;
    std::shared_ptr<QSNaverChannelDeleteTokenDelegate> deleteDelegate_;
};
