#include "qsrequestservices.h"

#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsresource.h"
#include "qsexchange.h"

// --- QSGetUserInfoRequest

QSGetUserInfoRequest::QSGetUserInfoRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getUserInfo", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSGetUserInfoRequest::setThirdPartyToken(const std::string& token)
{
    addParamWithKey("memToken", token);
}

std::shared_ptr<QSResult> QSGetUserInfoRequest::makeResult(const nlohmann::json& dictionary)
{
    auto result = QSObject::qsobjectFromDictionary<QSUserInfoResult>(dictionary);
    // The session's own values, whatever the answer said.
    if (result->result) {
        result->result->qssn = QSAPrefCtl::qssn();
        result->result->qsToken = QSAPrefCtl::qsToken();
    }
    return result;
}

std::shared_ptr<QSResult> QSGetUserInfoRequest::makeResultWithCode(int32_t code,
                                                                   const std::optional<std::string>& errorText,
                                                                   const std::optional<std::string>& errorDetail)
{
    return qs_makeResult<QSUserInfoResult>(code, errorText, errorDetail);
}

// --- sign-out and unregistering

QSLogoutRequest::QSLogoutRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "logoutSVC", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

QSUnregisterRequest::QSUnregisterRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "unregisterSVC", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

// --- push keys

QSRegisterPushRequest::QSRegisterPushRequest(const std::optional<std::string>& pushKey, QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "registerPush", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
    addParamWithKey("pushKey", pushKey ? std::optional<nlohmann::json>(*pushKey) : std::nullopt);
}

QSUnregisterPushRequest::QSUnregisterPushRequest(const std::optional<std::string>& pushKey,
                                                 QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "unregisterPush", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
    addParamWithKey("pushKey", pushKey ? std::optional<nlohmann::json>(*pushKey) : std::nullopt);
}

// --- join pages

QSEncryptForJoinQVKWithGPlusRequest::QSEncryptForJoinQVKWithGPlusRequest(std::optional<std::string> email,
                                                                         std::optional<std::string> quarnName,
                                                                         std::optional<std::string> birthDay,
                                                                         QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "encryptForJoinQVKWithGPlus", QSKeyKind::Common, QSKeyKind::Common,
                       std::move(completeBlock)),
      email_(std::move(email)), quarnName_(std::move(quarnName)), birthDay_(std::move(birthDay))
{
}

bool QSEncryptForJoinQVKWithGPlusRequest::onPreExec()
{
    auto refuse = [this](int textID, const char* detail) {
        return reportRefusal(makeResultWithCode(QSCode::ArgumentError, QSResource::textWithID(textID), std::string(detail)));
    };
    if (!email_ || email_->empty())
        return refuse(103, "email is null");
    if (!quarnName_ || quarnName_->empty())
        return refuse(104, "quarnname is null");
    addParamWithKey("email", *email_);
    addParamWithKey("quarnName", *quarnName_);
    if (birthDay_ && !birthDay_->empty()) {
        std::string birth;
        for (char c : *birthDay_) {
            if (c != '=' && c != '/')
                birth += c;
        }
        addParamWithKey("birth", birth);
    }
    return true;
}

QSEncryptForQVKRealNameAuthenticationRequest::QSEncryptForQVKRealNameAuthenticationRequest(
    QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "encryptForQVKRealNameAuthentication", QSKeyKind::TempPrivate, QSKeyKind::TempPrivate,
                       std::move(completeBlock), true)
{
}

// --- e-mail accounts

QSCheckEmailAccountRegisteredRequest::QSCheckEmailAccountRegisteredRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "isRegisteredQSAA", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSCheckEmailAccountRegisteredRequest::setUserID(const std::string& userID)
{
    addParamWithKey("userID", userID);
}

QSEmailAccountResetPasswordRequest::QSEmailAccountResetPasswordRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "requestResetPasswordQSAA", QSKeyKind::Common, QSKeyKind::Common,
                       std::move(completeBlock))
{
}

void QSEmailAccountResetPasswordRequest::setUserID(const std::string& userID)
{
    addParamWithKey("userID", userID);
}

QSGetEmailUserInfoRequest::QSGetEmailUserInfoRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "me", QSKeyKind::None, QSKeyKind::None, std::move(completeBlock))
{
}

bool QSGetEmailUserInfoRequest::onPreExec()
{
    addHeaderWithKey("Authorization", "Bearer " + QSAPrefCtl::qsToken());
    return true;
}

std::shared_ptr<QSResult> QSGetEmailUserInfoRequest::makeResult(const nlohmann::json& dictionary)
{
    auto result = QSObject::qsobjectFromDictionary<QSGetEmailUserInfoResult>(dictionary);
    result->extend = std::make_shared<QSGetEmailUserInfo>();
    const auto extend = dictionary.find("extend");
    if (extend != dictionary.end() && extend->is_object()) {
        const auto id = extend->find("id");
        if (id != extend->end()) {
            if (id->is_string())
                result->extend->subId = id->get<std::string>();
            else if (id->is_number())
                result->extend->subId = qsobject_numberToText(*id);
        }
    }
    return result;
}

// --- member links

QSGetQSSNsRequest::QSGetQSSNsRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getQSSNs", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSGetQSSNsRequest::setMemType(int32_t memType, const std::vector<std::string>& memIDs)
{
    addParamWithKey("memType", memType);
    addParamWithKey("memIDs", nlohmann::json(memIDs));
}

bool QSGetQSSNsRequest::onPreExec()
{
    const std::optional<std::string> serviceID =
        exchange() && exchange()->session() ? exchange()->session()->serviceID() : std::nullopt;
    addParamWithKey("svcID", serviceID ? std::optional<nlohmann::json>(*serviceID) : std::nullopt);
    return true;
}

QSLinkMemIDToQSSNRequest::QSLinkMemIDToQSSNRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "linkMemIDtoQSSN", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSLinkMemIDToQSSNRequest::setMemID(const std::string& memID, int32_t memType)
{
    addParamWithKey("memID", memID);
    addParamWithKey("memType", memType);
}

QSUnlinkMemIDToQSSNRequest::QSUnlinkMemIDToQSSNRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "unlinkMemIDtoQSSN", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSUnlinkMemIDToQSSNRequest::setMemType(int32_t memType)
{
    addParamWithKey("memType", memType);
}

// --- data-transfer tokens

QSCreateMGTokenRequest::QSCreateMGTokenRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "createMGToken", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

std::shared_ptr<QSResult> QSCreateMGTokenRequest::makeResultWithCode(int32_t code,
                                                                     const std::optional<std::string>& errorText,
                                                                     const std::optional<std::string>& errorDetail)
{
    return qs_makeResult<QSCreateMGTokenResult>(code, errorText, errorDetail);
}

QSValidateMGTokenRequest::QSValidateMGTokenRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "validateMGToken", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSValidateMGTokenRequest::setMGToken(const std::string& token)
{
    addParamWithKey("mgToken", token);
}

std::shared_ptr<QSResult> QSValidateMGTokenRequest::makeResultWithCode(int32_t code,
                                                                       const std::optional<std::string>& errorText,
                                                                       const std::optional<std::string>& errorDetail)
{
    return qs_makeResult<QSValidateMGTokenResult>(code, errorText, errorDetail);
}

QSMigrationRequest::QSMigrationRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "migration", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSMigrationRequest::setMGToken(const std::string& token)
{
    addParamWithKey("mgToken", token);
}

std::shared_ptr<QSResult> QSMigrationRequest::makeResultWithCode(int32_t code,
                                                                 const std::optional<std::string>& errorText,
                                                                 const std::optional<std::string>& errorDetail)
{
    return qs_makeResult<QSMigrationResult>(code, errorText, errorDetail);
}
