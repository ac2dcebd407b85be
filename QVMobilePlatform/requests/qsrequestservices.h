#pragma once

#include "qscatalogrequest.h"
#include "qsresultlogin.h"

#include <vector>

// The account's commands: user information, sign-out, push keys, member
// links, e-mail accounts, data-transfer tokens and the join pages' values.

class QSGetUserInfoRequest : public QSCatalogRequest<QSUserInfoResult>
{
public:
    static constexpr int32_t kType = 5;
    explicit QSGetUserInfoRequest(QSCompleteBlock completeBlock = nullptr);
    void setThirdPartyToken(const std::string& token);
    std::shared_ptr<QSResult> makeResult(const nlohmann::json& dictionary) override;
    using QSRequest::makeResultWithCode;
    std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                 const std::optional<std::string>& errorDetail) override;
};

class QSLogoutRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = 3;
    explicit QSLogoutRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSUnregisterRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = 4;
    explicit QSUnregisterRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSRegisterPushRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = 8;
    QSRegisterPushRequest(const std::optional<std::string>& pushKey, QSCompleteBlock completeBlock = nullptr);
};

class QSUnregisterPushRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = 9;
    QSUnregisterPushRequest(const std::optional<std::string>& pushKey, QSCompleteBlock completeBlock = nullptr);
};

class QSEncryptForJoinQVKWithGPlusRequest : public QSCatalogRequest<QSQVKEncryptResult>
{
public:
    static constexpr int32_t kType = 11;
    QSEncryptForJoinQVKWithGPlusRequest(std::optional<std::string> email, std::optional<std::string> quarnName,
                                        std::optional<std::string> birthDay, QSCompleteBlock completeBlock = nullptr);
    bool onPreExec() override;

private:
    std::optional<std::string> email_;
    std::optional<std::string> quarnName_;
    std::optional<std::string> birthDay_;
};

class QSEncryptForQVKRealNameAuthenticationRequest : public QSCatalogRequest<QSQVKEncryptResult>
{
public:
    static constexpr int32_t kType = 12;
    explicit QSEncryptForQVKRealNameAuthenticationRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSCheckEmailAccountRegisteredRequest : public QSCatalogRequest<QSCheckEmailAccountRegisteredResult>
{
public:
    static constexpr int32_t kType = 21;
    explicit QSCheckEmailAccountRegisteredRequest(QSCompleteBlock completeBlock = nullptr);
    void setUserID(const std::string& userID);
};

class QSEmailAccountResetPasswordRequest : public QSCatalogRequest<QSEmailAccountResetPasswordResult>
{
public:
    static constexpr int32_t kType = 23;
    explicit QSEmailAccountResetPasswordRequest(QSCompleteBlock completeBlock = nullptr);
    void setUserID(const std::string& userID);
};

class QSGetQSSNsRequest : public QSCatalogRequest<QSGetQSSNsResult>
{
public:
    static constexpr int32_t kType = 28;
    explicit QSGetQSSNsRequest(QSCompleteBlock completeBlock = nullptr);
    void setMemType(int32_t memType, const std::vector<std::string>& memIDs);
    bool onPreExec() override;
};

// "me": nothing enciphered; the stored token goes in "Authorization".
class QSGetEmailUserInfoRequest : public QSCatalogRequest<QSGetEmailUserInfoResult>
{
public:
    static constexpr int32_t kType = 33;
    explicit QSGetEmailUserInfoRequest(QSCompleteBlock completeBlock = nullptr);
    bool onPreExec() override;
    std::shared_ptr<QSResult> makeResult(const nlohmann::json& dictionary) override;
};

class QSCreateMGTokenRequest : public QSCatalogRequest<QSCreateMGTokenResult>
{
public:
    static constexpr int32_t kType = 34;
    explicit QSCreateMGTokenRequest(QSCompleteBlock completeBlock = nullptr);
    using QSRequest::makeResultWithCode;
    std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                 const std::optional<std::string>& errorDetail) override;
};

class QSValidateMGTokenRequest : public QSCatalogRequest<QSValidateMGTokenResult>
{
public:
    static constexpr int32_t kType = 35;
    explicit QSValidateMGTokenRequest(QSCompleteBlock completeBlock = nullptr);
    void setMGToken(const std::string& token);
    using QSRequest::makeResultWithCode;
    std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                 const std::optional<std::string>& errorDetail) override;
};

class QSMigrationRequest : public QSCatalogRequest<QSMigrationResult>
{
public:
    static constexpr int32_t kType = 37;
    explicit QSMigrationRequest(QSCompleteBlock completeBlock = nullptr);
    void setMGToken(const std::string& token);
    using QSRequest::makeResultWithCode;
    std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                 const std::optional<std::string>& errorDetail) override;
};

class QSLinkMemIDToQSSNRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = 7000;
    explicit QSLinkMemIDToQSSNRequest(QSCompleteBlock completeBlock = nullptr);
    void setMemID(const std::string& memID, int32_t memType);
};

class QSUnlinkMemIDToQSSNRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = 7050;
    explicit QSUnlinkMemIDToQSSNRequest(QSCompleteBlock completeBlock = nullptr);
    void setMemType(int32_t memType);
};
