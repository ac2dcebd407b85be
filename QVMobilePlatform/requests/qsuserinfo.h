#pragma once

#include "qsterm.h"

class QSSnsUser;

// A player or a friend.
class QSUserInfo : public QSObject
{
public:
    int32_t memType = 0;
    int64_t qssn = 0;
    std::optional<std::string> subID;
    std::optional<std::string> pictureUrl;
    std::optional<std::string> name;
    std::optional<std::string> memID;
    std::optional<std::string> email;
    std::optional<std::string> birthDay;
    int32_t age_range_min = 0;
    int32_t age_range_max = 0;
    int32_t gender = 0;
    std::optional<std::string> firstName;
    std::optional<std::string> middleName;
    std::optional<std::string> lastName;

    // Numbers always; a text only when the source holds one.
    void copyFrom(const QSUserInfo& other);

    // A network's profile dictionary ("KEY_..." members) as a record.
    static std::shared_ptr<QSUserInfo> fromSnsDictionary(const nlohmann::json& dictionary, int32_t memType,
                                                         int64_t qssn);
    // A network's friend as a record: subID and memID are its member id.
    static std::shared_ptr<QSUserInfo> fromSnsUser(const QSSnsUser& user, int32_t memType, int64_t qssn);

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(memType);
        QS_FIELD(qssn);
        QS_FIELD(subID);
        QS_FIELD(pictureUrl);
        QS_FIELD(name);
        QS_FIELD(memID);
        QS_FIELD(email);
        QS_FIELD(birthDay);
        QS_FIELD(age_range_min);
        QS_FIELD(age_range_max);
        QS_FIELD(gender);
        QS_FIELD(firstName);
        QS_FIELD(middleName);
        QS_FIELD(lastName);
        QSObject::describeFields(fields);
    }
};

using QSUserInfoArray = QSArrayOf<QSUserInfo>;

// The maker-account profile; the field names are the answer's keys.
class QSQuarnUserInfo : public QSObject
{
public:
    std::optional<std::string> QuarnID;
    std::optional<std::string> NickName;
    int32_t Age = 0;
    int32_t Sex = 0;
    int8_t Membership = 0;
    int32_t MainAuthLevel = 0;
    int32_t SubAuthLevel = 0;
    int32_t WriteStatus = 0;
    int64_t QuarnSN = 0;
    std::optional<std::string> QuarnProfileThumbnailImageUrl_130;
    std::optional<std::string> QuarnProfileDetailImageUrl;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(QuarnID);
        QS_FIELD(NickName);
        QS_FIELD(Age);
        QS_FIELD(Sex);
        QS_FIELD(Membership);
        QS_FIELD(MainAuthLevel);
        QS_FIELD(SubAuthLevel);
        QS_FIELD(WriteStatus);
        QS_FIELD(QuarnSN);
        QS_FIELD(QuarnProfileThumbnailImageUrl_130);
        QS_FIELD(QuarnProfileDetailImageUrl);
        QSObject::describeFields(fields);
    }
};

// A network's token: "facebook", "google" or "twitter".
class QSSnsToken : public QSObject
{
public:
    std::optional<std::string> sns;
    std::optional<std::string> accessToken;
    std::optional<std::string> secretToken;

    // From a connector's token dictionary.
    static std::shared_ptr<QSSnsToken> fromSnsDictionary(const nlohmann::json& dictionary);

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(sns);
        QS_FIELD(accessToken);
        QS_FIELD(secretToken);
        QSObject::describeFields(fields);
    }
};

using QSSnsTokenArray = QSArrayOf<QSSnsToken>;

class QSSnsConnectionStatus : public QSObject
{
public:
    std::optional<std::string> name;
    int32_t type = 0;
    int32_t isConnect = 0;

    // A connector's serviceName and the code of its connection check.
    static std::shared_ptr<QSSnsConnectionStatus> withServiceName(const std::string& name, int32_t checkCode);

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(name);
        QS_FIELD(type);
        QS_FIELD(isConnect);
        QSObject::describeFields(fields);
    }
};

using QSSnsConnectionStatusArray = QSArrayOf<QSSnsConnectionStatus>;
