#pragma once

#include "qsobject.h"
#include "qsterm.h"

#include <cstdint>
#include <optional>
#include <string>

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

// The login type of a connector's serviceName: "facebook" 101,
// "googleplus" 103, "twitter" 102, 0 for any other.
int32_t qssns_loginTypeForServiceName(const std::string& name);
