/*
 * Declares the account-service requests. Each is a QSCatalogRequest bound to its result type and
 * tagged with a kType from QSTag, and its completion block defaults to null. A caller builds one,
 * calls its setter if it has one, and hands it on to run. Only the user-info and "me" requests
 * override how answers are parsed, and only the serial-number list and "me" requests add values in
 * onPreExec.
 */
#pragma once

#include "qscatalogrequest.h"
#include "qscodes.h"
#include "qsresultservices.h"

#include <vector>

// The account's services: user information, sign-out and unregistering,
// push keys, the friends' serial numbers and the country.

class QSGetUserInfoRequest : public QSCatalogRequest<QSUserInfoResult>
{
public:
    static constexpr int32_t kType = QSTag::GetUserInfo;
    explicit QSGetUserInfoRequest(QSCompleteBlock completeBlock = nullptr);
    void setThirdPartyToken(const std::string& token);
    std::shared_ptr<QSResult> makeResult(const nlohmann::json& dictionary) override;
    using QSRequest::makeResultWithCode;
    std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                 const std::optional<std::string>& errorDetail) override;
};

// Logout and unregister add no parameters of their own, and their answer is the bare QSResult.
class QSLogoutRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = QSTag::Logout;
    explicit QSLogoutRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSUnregisterRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = QSTag::Unregister;
    explicit QSUnregisterRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSRegisterPushRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = QSTag::RegisterPush;
    QSRegisterPushRequest(const std::optional<std::string>& pushKey, QSCompleteBlock completeBlock = nullptr);
};

class QSUnregisterPushRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = QSTag::UnregisterPush;
    QSUnregisterPushRequest(const std::optional<std::string>& pushKey, QSCompleteBlock completeBlock = nullptr);
};

class QSGetQSSNsRequest : public QSCatalogRequest<QSGetQSSNsResult>
{
public:
    static constexpr int32_t kType = QSTag::GetQSSNs;
    explicit QSGetQSSNsRequest(QSCompleteBlock completeBlock = nullptr);
    // This sends the member type and the identifier list. svcID is added later, by onPreExec.
    void setMemType(int32_t memType, const std::vector<std::string>& memIDs);
    bool onPreExec() override;
};

// "me": nothing enciphered; the stored token goes in "Authorization".
class QSGetEmailUserInfoRequest : public QSCatalogRequest<QSGetEmailUserInfoResult>
{
public:
    static constexpr int32_t kType = QSTag::GetEmailUserInfo;
    explicit QSGetEmailUserInfoRequest(QSCompleteBlock completeBlock = nullptr);
    bool onPreExec() override;
    std::shared_ptr<QSResult> makeResult(const nlohmann::json& dictionary) override;
};

class QSGetCountryRequest : public QSCatalogRequest<QSGetCountryResult>
{
public:
    static constexpr int32_t kType = QSTag::GetCountry;
    explicit QSGetCountryRequest(QSCompleteBlock completeBlock = nullptr);
    void setMcc(int32_t mcc, int32_t mnc);
};
