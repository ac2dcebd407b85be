#pragma once

#include "qsterm.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "uiviewcontroller.h"

// One friend at a social network.
class QSSnsUser : public QSObject
{
public:
    std::optional<std::string> memID;
    int64_t gender = 0;
    std::optional<std::string> pictureURL;
    std::optional<std::string> name;
    int64_t agerangeMax = 0;
    int64_t agerangeMin = 0;
    std::optional<std::string> accountName;
    std::optional<std::string> birthDay;
    std::optional<std::string> email;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(memID);
        QS_FIELD(gender);
        QS_FIELD(pictureURL);
        QS_FIELD(name);
        QS_FIELD(agerangeMax);
        QS_FIELD(agerangeMin);
        QS_FIELD(accountName);
        QS_FIELD(birthDay);
        QS_FIELD(email);
        QSObject::describeFields(fields);
    }
};

using QSSnsUserArray = QSArrayOf<QSSnsUser>;

// Keys of the dictionaries that connectors answer with.
namespace QSSnsKey {
inline constexpr const char* ID = "KEY_ID";
inline constexpr const char* PersonName = "KEY_PERSON_NAME";
inline constexpr const char* Gender = "KEY_GENDER";
inline constexpr const char* AgeRangeMin = "KEY_AGERANGE_MIN";
inline constexpr const char* AgeRangeMax = "KEY_AGERANGE_MAX";
inline constexpr const char* Email = "KEY_EMAIL";
inline constexpr const char* PictureURL = "KEY_PICTURE_URL";
inline constexpr const char* Birthday = "KEY_BIRTHDAY";
inline constexpr const char* FirstName = "KEY_FIRSTNAME";
inline constexpr const char* MiddleName = "KEY_MIDDLENAME";
inline constexpr const char* LastName = "KEY_LASTNAME";
inline constexpr const char* AccessToken = "KEY_ACCESSTOKEN";
inline constexpr const char* SecretToken = "KEY_SECRETTOKEN";
inline constexpr const char* SnsName = "KEY_SNS_NAME";
} // namespace QSSnsKey

// The connectors' serviceName values, and the names their tokens carry
// under "KEY_SNS_NAME" (Naver and Game Center tokens carry none).
namespace QSSnsService {
inline constexpr const char* Facebook = "facebook";
inline constexpr const char* GooglePlus = "googleplus";
inline constexpr const char* Twitter = "twitter";
inline constexpr const char* Naver = "naver";
inline constexpr const char* Apple = "apple";
inline constexpr const char* FacebookToken = "facebook";
inline constexpr const char* GoogleToken = "google";
inline constexpr const char* TwitterToken = "twitter";
} // namespace QSSnsService

// Gender codes of profiles and friends.
enum QSSnsGender : int32_t
{
    QSSnsGenderMale = 0,
    QSSnsGenderFemale = 1,
    QSSnsGenderOther = 2,
    QSSnsGenderNotGiven = 3,
};

// Result codes that connectors report; the outside kits' own codes pass
// through beside them.
namespace QSSnsCode {
inline constexpr int32_t UserCancel = 10006;
inline constexpr int32_t NaverRefreshFailed = 5003;
inline constexpr int32_t NaverLoginFailed = 32003;
inline constexpr int32_t FacebookLoginFailed = 90501;
inline constexpr int32_t FacebookSessionInvalid = 90502;
inline constexpr int32_t FacebookFriendsFailed = 90504;
inline constexpr int32_t FacebookNotConnected = 90509;
inline constexpr int32_t FacebookNoToken = 90510;
inline constexpr int32_t FacebookOtherError = 90511;
inline constexpr int32_t GPlusNoToken = 90602;
inline constexpr int32_t GPlusProfileNotSignedIn = 90603;
inline constexpr int32_t GPlusFriendsFailed = 90606;
inline constexpr int32_t GPlusWebProfileFailed = 90608;
inline constexpr int32_t GPlusProfileFailed = 90609;
inline constexpr int32_t GPlusLoginFailed = 90610;
inline constexpr int32_t GPlusNotConnected = 90611;
inline constexpr int32_t TwitterLoginFailed = 90801;
inline constexpr int32_t TwitterCredentialsRejected = 90803;
inline constexpr int32_t TwitterProfileFailed = 90805;
inline constexpr int32_t TwitterKeysMissing = 90806;
inline constexpr int32_t TwitterNoToken = 90808;
inline constexpr int32_t TwitterFriendsFailed = 90809;
inline constexpr int32_t NaverTokenDeleteFailed = 90900;
// Our own: an operation that the connector does not offer.
inline constexpr int32_t NotProvided = -1;
} // namespace QSSnsCode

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

    // The login type of a connector's serviceName: "facebook" 101,
    // "googleplus" 103, "twitter" 102, 0 for any other.
    static int32_t loginTypeForServiceName(const std::string& name);

private:
    QSSnsFriendsBlock friendsBlockForGetAll_;
};
