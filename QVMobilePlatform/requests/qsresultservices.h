#pragma once

#include "qsresult.h"
#include "qsuserinfo.h"

// Results of the account's services: user information, friends and their
// serial numbers, the e-mail account's profile and the country.

class QSUserInfoResultSet : public QSObject
{
public:
    int64_t qssn = 0;
    std::optional<std::string> qsToken;
    std::optional<std::string> qsaCode;
    std::shared_ptr<QSUserInfo> qssnUserInfo;
    std::shared_ptr<QSQuarnUserInfo> qkUserInfo;
    int64_t doToast = 1;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(qssn);
        QS_FIELD(qsToken);
        QS_FIELD(qsaCode);
        QS_FIELD(qssnUserInfo);
        QS_FIELD(qkUserInfo);
        QS_FIELD(doToast);
        QSObject::describeFields(fields);
    }
};
class QSUserInfoResult : public QSResultOf<QSUserInfoResultSet>
{
};

class QSGetFriendsResultSet : public QSObject
{
public:
    std::shared_ptr<QSUserInfoArray> friends;
    std::shared_ptr<QSUserInfoArray> invites;
    int32_t hasNext = 0;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(friends);
        QS_FIELD(invites);
        QS_FIELD(hasNext);
        QSObject::describeFields(fields);
    }
};
class QSGetFriendsResult : public QSResultOf<QSGetFriendsResultSet>
{
public:
    // One page of a network's friends as records: qsSNs holds the serial
    // number of each friend, in page order (0 or missing: none). Friends
    // with a serial number go to friends, the others to invites.
    static std::shared_ptr<QSGetFriendsResult> withFriends(const QSArray& page, const nlohmann::json& qsSNs,
                                                           int32_t memType, bool hasNext);
};

class QSGetQSSNsResultSet : public QSObject
{
public:
    std::optional<nlohmann::json> linkWithSNS; // member id -> serial numbers
    std::optional<nlohmann::json> qsSNs;       // one per member id sent, 0 for none

    size_t qsSNCount() const;
    // 0 when missing or not a whole number.
    int64_t qsSNAt(size_t index) const;
    // The member's entry of linkWithSNS, null when it has none.
    const nlohmann::json* linkedQSSNs(const std::optional<std::string>& memID) const;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_DICTIONARY_FIELD(linkWithSNS);
        QS_LIST_FIELD(qsSNs);
        QSObject::describeFields(fields);
    }
};
class QSGetQSSNsResult : public QSResultOf<QSGetQSSNsResultSet>
{
};

// No model: rendering leaves it out.
struct QSGetEmailUserInfo
{
    std::optional<std::string> subId;
};

class QSGetEmailUserInfoResult : public QSResult
{
public:
    std::optional<std::string> qssn;
    std::optional<std::string> auth_type;
    std::optional<std::string> email;
    int64_t verified = 0;
    std::shared_ptr<QSGetEmailUserInfo> extend;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(qssn);
        QS_FIELD(auth_type);
        QS_FIELD(email);
        QS_FIELD(verified);
        QSResult::describeFields(fields);
    }
};

class QSGetCountryResultSet : public QSObject
{
public:
    std::optional<std::string> country;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(country);
        QSObject::describeFields(fields);
    }
};
class QSGetCountryResult : public QSResultOf<QSGetCountryResultSet>
{
};
