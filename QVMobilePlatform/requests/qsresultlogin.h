#pragma once

#include "qsresult.h"
#include "qsuserinfo.h"

// Results of sign-in, account and social-network operations.

class QSLoginResultSet : public QSObject
{
public:
    int32_t isNewUser = 0;
    std::shared_ptr<QSTermArray> termsAgree;
    int64_t qsSN = 0;
    std::optional<std::string> qsToken;
    std::optional<std::string> umKey;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(isNewUser);
        QS_FIELD(termsAgree);
        QS_FIELD(qsSN);
        QS_FIELD(qsToken);
        QS_FIELD(umKey);
        QSObject::describeFields(fields);
    }
};
class QSLoginResult : public QSResultOf<QSLoginResultSet>
{
};

class QSGetQssnResultSet : public QSObject
{
public:
    int64_t qssn = 0;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(qssn);
        QSObject::describeFields(fields);
    }
};
class QSGetQssnResult : public QSResultOf<QSGetQssnResultSet>
{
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

class QSGetQuarnSNResultSet : public QSObject
{
public:
    int64_t quarnSN = 0;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(quarnSN);
        QSObject::describeFields(fields);
    }
};
class QSGetQuarnSNResult : public QSResultOf<QSGetQuarnSNResultSet>
{
};

class QSAgreeTermResultSet : public QSObject
{
public:
    std::optional<std::string> qsToken;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(qsToken);
        QSObject::describeFields(fields);
    }
};
class QSAgreeTermResult : public QSResultOf<QSAgreeTermResultSet>
{
};

class QSMigrationResultSet : public QSObject
{
public:
    int64_t qssn = 0;
    std::optional<std::string> qsToken;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(qssn);
        QS_FIELD(qsToken);
        QSObject::describeFields(fields);
    }
};
class QSMigrationResult : public QSResultOf<QSMigrationResultSet>
{
};

class QSCreateMGTokenResultSet : public QSObject
{
public:
    std::optional<std::string> mgToken;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(mgToken);
        QSObject::describeFields(fields);
    }
};
class QSCreateMGTokenResult : public QSResultOf<QSCreateMGTokenResultSet>
{
};

// Holds nothing and is no model: the answer's "result" is never read into
// it, only the base fields carry the answer.
struct QSValidateMGTokenResultSet
{
};
class QSValidateMGTokenResult : public QSResult
{
public:
    std::shared_ptr<QSValidateMGTokenResultSet> result;
};

class QSCheckEmailAccountRegisteredResultSet : public QSObject
{
public:
    int32_t isRegistered = 0;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(isRegistered);
        QSObject::describeFields(fields);
    }
};
class QSCheckEmailAccountRegisteredResult : public QSResultOf<QSCheckEmailAccountRegisteredResultSet>
{
};

class QSQVKEncryptResultSet : public QSObject
{
public:
    std::optional<std::string> encrypt;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(encrypt);
        QSObject::describeFields(fields);
    }
};
class QSQVKEncryptResult : public QSResultOf<QSQVKEncryptResultSet>
{
};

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

class QSSnsResultSet : public QSObject
{
public:
    int32_t type = 0;
    std::optional<std::string> name;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(type);
        QS_FIELD(name);
        QSObject::describeFields(fields);
    }
};
class QSSnsResult : public QSResultOf<QSSnsResultSet>
{
};

class QSSnsTokenResultSet : public QSObject
{
public:
    std::shared_ptr<QSSnsTokenArray> list;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(list);
        QSObject::describeFields(fields);
    }
};
class QSSnsTokenResult : public QSResultOf<QSSnsTokenResultSet>
{
};

class QSSnsConnectionStatusResultSet : public QSObject
{
public:
    std::shared_ptr<QSSnsConnectionStatusArray> list;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(list);
        QSObject::describeFields(fields);
    }
};
class QSSnsConnectionStatusResult : public QSResultOf<QSSnsConnectionStatusResultSet>
{
};

class QSLoginTypeResultSet : public QSObject
{
public:
    int32_t loginType = 0;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(loginType);
        QSObject::describeFields(fields);
    }
};
class QSLoginTypeResult : public QSResultOf<QSLoginTypeResultSet>
{
public:
    // Code 0, empty texts, the account's login type.
    static std::shared_ptr<QSLoginTypeResult> withLoginType(int32_t loginType)
    {
        auto r = std::make_shared<QSLoginTypeResult>();
        r->errorText = std::string();
        r->errorDetail = std::string();
        r->result = std::make_shared<QSLoginTypeResultSet>();
        r->result->loginType = loginType;
        return r;
    }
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

class QSEmailAccountResetPasswordResult : public QSResult
{
};
