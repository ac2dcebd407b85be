/*
 * Builds QSUserInfo, QSSnsToken and QSSnsConnectionStatus records from connectors' dictionaries
 * and from friend objects. The helpers read dictionary members leniently: textOf accepts strings
 * and turns numbers into text, and int32Of takes numbers that fit in 32 bits. Anything missing or
 * of another type becomes unset or 0. copyFrom merges one record into another, keeping the texts
 * the source lacks. Each factory returns a record even when the input is not a JSON object, with
 * only the values passed in set.
 */
#include "qsuserinfo.h"

#include "qssnsuser.h"

namespace {

void copyText(std::optional<std::string>& to, const std::optional<std::string>& from)
{
    // An unset source keeps the destination's text, while an empty string in the source still
    // overwrites it.
    if (from)
        to = *from;
}

std::optional<std::string> textOf(const nlohmann::json& dictionary, const char* key)
{
    const auto it = dictionary.find(key);
    if (it == dictionary.end())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    // A numeric value, such as an id sent as a number, is kept as text rather than dropped.
    if (it->is_number())
        return qsobject_numberToText(*it);
    // Booleans, arrays, objects and null give no text.
    return std::nullopt;
}

int32_t int32Of(const nlohmann::json& dictionary, const char* key)
{
    const auto it = dictionary.find(key);
    // A missing member or a non-number, such as the string "25", gives 0.
    if (it == dictionary.end() || !it->is_number())
        return 0;
    // Saturating first: casting 1e20 or 2^64-5 would be undefined or wrap.
    const int64_t v = qsobject_numberToInt64(*it);
    // Out-of-range values give 0; for example, 3000000000 becomes 0, not a wrapped negative.
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

} // namespace

void QSUserInfo::copyFrom(const QSUserInfo& other)
{
    // Numbers are copied even when they are 0, so a zero in other clears the value here.
    memType = other.memType;
    qssn = other.qssn;
    copyText(subID, other.subID);
    copyText(pictureUrl, other.pictureUrl);
    copyText(name, other.name);
    copyText(memID, other.memID);
    age_range_max = other.age_range_max;
    age_range_min = other.age_range_min;
    copyText(email, other.email);
    gender = other.gender;
    copyText(birthDay, other.birthDay);
    copyText(firstName, other.firstName);
    copyText(middleName, other.middleName);
    copyText(lastName, other.lastName);
}

std::shared_ptr<QSUserInfo> QSUserInfo::fromSnsDictionary(const nlohmann::json& dictionary, int32_t memType,
                                                          int64_t qssn)
{
    auto info = std::make_shared<QSUserInfo>();
    info->memType = memType;
    info->qssn = qssn;
    // A non-object gives a record with only memType and qssn set.
    if (!dictionary.is_object())
        return info;
    // Only subID takes the network id here; memID stays unset, unlike in fromSnsUser.
    info->subID = textOf(dictionary, QSSnsKey::ID);
    info->name = textOf(dictionary, QSSnsKey::PersonName);
    info->gender = int32Of(dictionary, QSSnsKey::Gender);
    info->age_range_min = int32Of(dictionary, QSSnsKey::AgeRangeMin);
    info->age_range_max = int32Of(dictionary, QSSnsKey::AgeRangeMax);
    info->email = textOf(dictionary, QSSnsKey::Email);
    info->pictureUrl = textOf(dictionary, QSSnsKey::PictureURL);
    info->birthDay = textOf(dictionary, QSSnsKey::Birthday);
    info->firstName = textOf(dictionary, QSSnsKey::FirstName);
    info->middleName = textOf(dictionary, QSSnsKey::MiddleName);
    info->lastName = textOf(dictionary, QSSnsKey::LastName);
    return info;
}

std::shared_ptr<QSUserInfo> QSUserInfo::fromSnsUser(const QSSnsUser& user, int32_t memType, int64_t qssn)
{
    // The network's 64-bit numbers outside the record's range count as none.
    const auto clamp32 = [](int64_t v) { return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int32_t>(v); };
    auto info = std::make_shared<QSUserInfo>();
    info->memID = user.memID;
    // Both ids hold the member id, so either can be used to match the friend.
    info->subID = user.memID;
    info->name = user.name;
    // For example, a gender of 5000000000 becomes 0, the same as male.
    info->gender = clamp32(user.gender);
    info->pictureUrl = user.pictureURL;
    info->age_range_max = clamp32(user.agerangeMax);
    info->age_range_min = clamp32(user.agerangeMin);
    info->birthDay = user.birthDay;
    info->memType = memType;
    info->qssn = qssn;
    return info;
}

std::shared_ptr<QSSnsToken> QSSnsToken::fromSnsDictionary(const nlohmann::json& dictionary)
{
    auto token = std::make_shared<QSSnsToken>();
    // A non-object gives a token with all three texts unset.
    if (!dictionary.is_object())
        return token;
    // Stays unset for connectors whose tokens carry no name.
    token->sns = textOf(dictionary, QSSnsKey::SnsName);
    token->accessToken = textOf(dictionary, QSSnsKey::AccessToken);
    token->secretToken = textOf(dictionary, QSSnsKey::SecretToken);
    return token;
}

std::shared_ptr<QSSnsConnectionStatus> QSSnsConnectionStatus::withServiceName(const std::string& name,
                                                                               int32_t checkCode)
{
    auto status = std::make_shared<QSSnsConnectionStatus>();
    status->name = name;
    // Names with no login type get type 0.
    status->type = qssns_loginTypeForServiceName(name);
    // Only a check code of 0 counts as connected; any other code, negatives included, gives 0.
    status->isConnect = checkCode == 0 ? 1 : 0;
    return status;
}
