#pragma once

#include "qscodes.h"
#include "qssnsuser.h"
#include "qsterm.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "uiviewcontroller.h"

// (code, message, data): code 0 is success; data is none on failure.
using QSSnsCompleteBlock =
    std::function<void(int32_t code, const std::string& message, const std::optional<nlohmann::json>& data)>;
// (code, message, hasNext, one page of friends or none).
using QSSnsFriendsBlock = std::function<void(int32_t code, const std::string& message, bool hasNext,
                                             std::shared_ptr<QSSnsUserArray> friends)>;

// The common face of the social-network connectors. Operations a connector
// does not offer answer QSSnsCode::NotProvided, so a caller asking the
// wrong connector gets a failure rather than silence.
class QSSns : public std::enable_shared_from_this<QSSns>
{
public:
    virtual ~QSSns() = default;

    virtual void loginWithParentViewController(kitui::ViewController* parent, QSSnsCompleteBlock completeBlock);
    virtual void logoutWithCompleteBlock(QSSnsCompleteBlock completeBlock);
    virtual void getUserinfoWithCompleteBlock(QSSnsCompleteBlock completeBlock);
    virtual void getFriendsWithNextPage(bool nextPage, QSSnsFriendsBlock completeBlock);
    // Every page, gathered through getFriendsWithNextPage; a failed page
    // drops the pages before it. More than kMaxFriendsPages pages end as
    // (-1, "too many friends pages").
    virtual void getFriendsAllWithCompleteBlock(QSSnsFriendsBlock completeBlock);
    virtual void getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock);
    virtual void isConnectWithCompleteBlock(QSSnsCompleteBlock completeBlock);
    virtual std::string serviceName() const { return std::string(); }
    static constexpr int kMaxFriendsPages = 100;
    // True when the URL was the connector's own and it handled it.
    virtual bool handleURL(const std::string&, const std::string&, const nlohmann::json&) { return false; }
    // Naver's own: deletes the sign-in at the service.
    virtual void unRegisterWithCompleteBlock(QSSnsCompleteBlock completeBlock);

    const QSSnsFriendsBlock& friendsBlockForGetAll() const { return friendsBlockForGetAll_; }
    void setFriendsBlockForGetAll(QSSnsFriendsBlock block) { friendsBlockForGetAll_ = std::move(block); }

    static int32_t loginTypeForServiceName(const std::string& name) { return qssns_loginTypeForServiceName(name); }

private:
    QSSnsFriendsBlock friendsBlockForGetAll_;
};
