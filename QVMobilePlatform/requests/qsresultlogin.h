/*
 * Declares the result types of the sign-in requests. Each is a QSResultOf wrapper, whose "result"
 * member holds a QSObject set, and each set lists its members through describeFields under their
 * own names. Every describeFields adds its own members first and then calls the base's, so the
 * base's fields come after them. QSLoginResult adds two members that are left out of its field
 * table. QSLoginTypeResult can also be built locally from a login type, with no answer behind it.
 */
#pragma once

#include "qsresult.h"
#include "qsterm.h"

// Results of the sign-in: sign-ins, QSSN queries, terms agreement, the
// service's login settings, e-mail account checks, the join pages' values
// and the login type.

class QSLoginResultSet : public QSObject
{
public:
    // Kept as a number, not a bool, and 0 until the answer sets it.
    int32_t isNewUser = 0;
    // Null until filled; readers must check it before walking the terms.
    std::shared_ptr<QSTermArray> termsAgree;
    int64_t qsSN = 0;
    // Optional, so an absent token stays distinct from an empty one.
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
        // The base's fields are added after this set's own, as in every set here.
        QSObject::describeFields(fields);
    }
};
class QSLoginResult : public QSResultOf<QSLoginResultSet>
{
public:
    // The kit's own, never rendered: the account the sign-in replaces
    // (QSSignInRequest::commitOver), and whether the answer is stored
    // already, promoted with it (nothing is left to write).
    std::optional<QSSessionSeen> replaces;
    // False by default, so a result is taken as still needing to be written unless this is set.
    bool sessionStored = false;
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

class QSServiceInfoResultSet : public QSObject
{
public:
    std::optional<std::string> title;
    std::optional<std::string> devInfo;
    std::optional<std::string> facebookAppID;
    // Each of these numeric flags starts at 0 and keeps that value unless the answer fills it
    // through the field table.
    int32_t grbRating = 0;
    int32_t useQuarnCom = 0;
    int32_t useFacebook = 0;
    int32_t useGPlus = 0;
    int32_t useTwitter = 0;
    int32_t useQSAA = 0;
    int32_t useNaverCh = 0;
    int32_t useNaver = 0;
    int32_t useGuest = 0;
    int32_t qvkATL = 0;
    // The last field of this set.
    int32_t loginUIType = 0;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(title);
        QS_FIELD(devInfo);
        QS_FIELD(facebookAppID);
        QS_FIELD(grbRating);
        QS_FIELD(useQuarnCom);
        QS_FIELD(useFacebook);
        QS_FIELD(useGPlus);
        QS_FIELD(useTwitter);
        QS_FIELD(useQSAA);
        QS_FIELD(useNaverCh);
        QS_FIELD(useNaver);
        QS_FIELD(useGuest);
        QS_FIELD(qvkATL);
        QS_FIELD(loginUIType);
        QSObject::describeFields(fields);
    }
};
class QSServiceInfoResult : public QSResultOf<QSServiceInfoResultSet>
{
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

class QSEmailAccountResetPasswordResult : public QSResult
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
        // Set to empty strings rather than left unset, so the result carries texts that are
        // present but empty.
        r->errorText = std::string();
        r->errorDetail = std::string();
        // QSResultOf leaves result null, so the set is made here before the login type is stored
        // in it.
        r->result = std::make_shared<QSLoginTypeResultSet>();
        r->result->loginType = loginType;
        return r;
    }
};
