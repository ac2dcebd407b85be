#pragma once

#include "qssns.h"

// The Game Center connector: it only starts the local player's
// authentication and shows Game Center's screen when asked; it reports
// nothing, and its other operations do nothing.
class QSApple : public QSSns
{
public:
    void loginWithParentViewController(kitui::ViewController* parent, QSSnsCompleteBlock completeBlock) override;
    void logoutWithCompleteBlock(QSSnsCompleteBlock) override {}
    void getUserinfoWithCompleteBlock(QSSnsCompleteBlock) override {}
    void getFriendsWithNextPage(bool, QSSnsFriendsBlock) override {}
    void getFriendsAllWithCompleteBlock(QSSnsFriendsBlock) override {}
    void getAccessTokenWithCompleteBlock(QSSnsCompleteBlock) override {}
    void isConnectWithCompleteBlock(QSSnsCompleteBlock) override {}
    std::string serviceName() const override { return QSSnsService::Apple; }
};
