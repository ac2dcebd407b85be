/*
 * Builds the sign-in family of requests and the shared qs_signin helpers they call. Each request
 * checks its credentials in onPreExec. When they are missing, it refuses through reportRefusal
 * with an argument error; otherwise it writes the body through addBody or its own keys. A
 * maker-account ID containing '@' sends an HMAC digest instead of the typed password. On a
 * successful answer, the session-bearing requests pass the result to storeTempSignIn, which saves
 * the session as either a committed or a temporary sign-in and answers the completion only once
 * storing is done; other outcomes fall through to the base completion. Credentials can also be
 * sealed with AES under the device UDID and read back through decipherLoginInfo.
 */
#include "qsrequestlogin.h"

#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qsdeviceutil.h"
#include "qslogintype.h"
#include "qsresource.h"
#include "qvmpcrypto.h"
#include "qvudid.h"

namespace {

// Login-type constants compared against loginType_ below; guest sign-ins send no userID.
constexpr int32_t kGuest = QSLoginType::LoginGuest;
constexpr int32_t kMakerAccount = QSLoginType::LoginQuarnCom;
constexpr int32_t kEmailAccount = QSLoginType::LoginEmail;

// The password a maker-account sign-in sends and, for some classes, keeps.
std::optional<std::string> makerPasswordIf(bool maker, const std::optional<std::string>& userID,
                                           const std::optional<std::string>& password)
{
    // Missing pieces pass through unchanged, so a null password stays null and onPreExec refuses
    // it.
    if (!maker || !userID || !password)
        return password;
    return qs_signin::makerPassword(*userID, *password);
}

std::shared_ptr<QSResult> refusal(QSRequest& request, const std::optional<std::string>& userID,
                                  const std::optional<std::string>& password, const int32_t* loginType)
{
    // The refusal carries the ID-or-password error text, and its detail masks the password.
    return request.makeResultWithCode(QSCode::ArgumentError, QSResource::textWithID(QSText::IDOrPasswordError),
                                      qs_signin::refusedDetail(userID, password, loginType));
}

} // namespace

std::string qs_signin::makerPassword(const std::string& userID, const std::string& password)
{
    // An ID without '@' keeps the password as typed. With '@', the password becomes a hex
    // HMAC-SHA256 under the configured key, and a failed digest yields an empty string.
    if (userID.find('@') == std::string::npos)
        return password;
    return QVMPCrypto::encHmacSha256ToHexStringWithKey(QSConfig::get().hmacKey, password).value_or(std::string());
}

void qs_signin::addBody(QSRequest& request, const std::string& userID, const std::string& sentPassword,
                        int32_t loginType, bool withUUID2)
{
    // Guest sign-ins omit userID entirely; passwd, uuid and memType are always sent.
    if (loginType != kGuest)
        request.addParamWithKey("userID", userID);
    request.addParamWithKey("passwd", sentPassword);
    request.addParamWithKey("uuid", QVUDID::value());
    request.addParamWithKey("memType", loginType);
    // uuid2 carries the advertising identifier. Of the callers in this file, only recoverUser
    // leaves it out.
    if (withUUID2)
        request.addParamWithKey("uuid2", QSDeviceUtil::advertisingIdentifier());
}

QVOptBytes qs_signin::encipherLoginInfo(const std::string& userID, const std::string& password, int32_t loginType)
{
    // ordered_json keeps insertion order, so the sealed text lists userID, passwd and memType in
    // that order.
    nlohmann::ordered_json info;
    info["userID"] = userID;
    info["passwd"] = password;
    info["memType"] = loginType;
    // Compact output. The replace handler substitutes invalid UTF-8 in the strings instead of
    // throwing.
    const std::string text = info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The text of the device UDID is the AES key, so the sealed info opens only with the same UDID
    // value.
    return QVMPCrypto::encAES128EncryptToDataWithKey(qvdata_fromString(QVUDID::value()), qvdata_fromString(text));
}

qs_signin::LoginInfoStatus qs_signin::decipherLoginRecord(const QVOptBytes& sealed, nlohmann::json& record)
{
    if (!sealed)
        return LoginInfoStatus::Missing;
    const QVOptBytes plain =
        QVMPCrypto::decAES128DecryptToDataWithKey(qvdata_fromString(QVUDID::value()), *sealed);
    if (!plain)
        return LoginInfoStatus::DecryptFailed;
    // Parsing without exceptions gives a discarded value on bad text. Like a valid array or
    // number, that is not an object, so it reports ParseFailed.
    record = nlohmann::json::parse(qvdata_toString(*plain), nullptr, false);
    return record.is_object() ? LoginInfoStatus::Ok : LoginInfoStatus::ParseFailed;
}

qs_signin::LoginInfoStatus qs_signin::decipherLoginInfo(const QVOptBytes& sealed, LoginInfo& info)
{
    nlohmann::json record;
    const LoginInfoStatus status = decipherLoginRecord(sealed, record);
    if (status != LoginInfoStatus::Ok)
        return status;
    // Only string values count. A missing or non-string key gives null, overwriting whatever info
    // held.
    const auto text = [&record](const char* key) -> std::optional<std::string> {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>())
                                                      : std::nullopt;
    };
    info.userID = text("userID");
    info.passwd = text("passwd");
    const auto type = record.find("memType");
    // memType may be a number or numeric text, and text is read base 10, so "3" gives 3 and "x"
    // gives 0. If the key is absent or of another type, info.memType keeps its prior value.
    if (type != record.end() && type->is_number())
        info.memType = type->get<int32_t>();
    else if (type != record.end() && type->is_string())
        info.memType = static_cast<int32_t>(strtol(type->get<std::string>().c_str(), nullptr, 10));
    return LoginInfoStatus::Ok;
}

void qs_signin::storeTempSignIn(const std::shared_ptr<QSResult>& result, int32_t loginType, const std::string& userID,
                                bool storeLastID, bool storeEmailID, const std::optional<QSSessionSeen>& replaces,
                                const QSCompleteBlock& answer)
{
    // A result that is not a login result, or that has no result set, is answered at once with
    // nothing stored.
    auto* login = dynamic_cast<QSLoginResult*>(result.get());
    if (!login || !login->result) {
        if (answer)
            answer(result);
        return;
    }
    const QSLoginResultSet& set = *login->result;
    // The ID is stored as the last ID or the email ID only when the matching flag is set.
    const std::optional<std::string> lastID = storeLastID ? std::optional<std::string>(userID) : std::nullopt;
    const std::optional<std::string> emailID = storeEmailID ? std::optional<std::string>(userID) : std::nullopt;
    login->replaces = replaces;
    // A sign-in that carries a replaces value and has every term agreed is committed directly.
    // Otherwise, including when any term is still unagreed, it is kept as a temporary sign-in.
    if (replaces && termsAgreed(*result)) {
        QSAPrefCtl::commitSignIn(set.qsSN, set.qsToken, set.umKey, loginType, lastID, emailID, *replaces,
                                 [result, login, answer](const QSStoreOutcome& stored) {
                                     // sessionStored records whether the commit succeeded, before
                                     // the completion sees the result.
                                     login->sessionStored = static_cast<bool>(stored);
                                     qs_answerWhenStored(result, answer)(stored);
                                 });
        return;
    }
    QSAPrefCtl::setTempSignIn(set.qsSN, set.qsToken, set.umKey, loginType, lastID, emailID,
                              qs_answerWhenStored(result, answer));
}

bool qs_signin::termsAgreed(const QSResult& signInResult)
{
    const auto* login = dynamic_cast<const QSLoginResult*>(&signInResult);
    // No login result, no result set or no term list counts as agreed.
    if (!login || !login->result || !login->result->termsAgree)
        return true;
    for (const auto& item : login->result->termsAgree->array) {
        const auto* term = dynamic_cast<const QSTerm*>(item.get());
        // One term with isAgree 0 makes the whole set unagreed. Items that are not QSTerm are
        // skipped.
        if (term && term->isAgree == 0)
            return false;
    }
    return true;
}

bool qs_signin::holdsSession(const QSResult& result)
{
    const auto* login = dynamic_cast<const QSLoginResult*>(&result);
    // A session needs a positive serial number and a present, non-empty token, so qsSN 0 fails.
    return login && login->result && login->result->qsSN > 0 && login->result->qsToken &&
           !login->result->qsToken->empty();
}

std::string qs_signin::refusedDetail(const std::optional<std::string>& userID,
                                     const std::optional<std::string>& password, const int32_t* loginType)
{
    std::string detail = "userID = " + userID.value_or("(null)") + ", pw = " + (password ? "****" : "(null)");
    if (loginType)
        detail += ", logintype = " + std::to_string(*loginType);
    return detail;
}

// --- QSLoginRequest

QSLoginRequest::QSLoginRequest(std::optional<std::string> userID, std::optional<std::string> password,
                               int32_t loginType, int32_t requestType, QSCompleteBlock completeBlock)
    : QSSignInRequest(requestType, "signIn", std::move(userID), std::move(password), loginType,
                      std::move(completeBlock))
{
}

bool QSLoginRequest::onPreExec()
{
    // A negative loginType counts as missing, like an absent ID or password.
    if (!userID_ || !password_ || loginType_ < 0)
        return reportRefusal(refusal(*this, userID_, password_, &loginType_));
    // The digest is computed on each run from the kept password, unlike QSRecoverUserRequest,
    // which stores it once in its constructor.
    const auto sent = makerPasswordIf(loginType_ == kMakerAccount, userID_, password_);
    qs_signin::addBody(*this, *userID_, *sent, loginType_, true);
    // Each sign-in also sends an optional object holding the device model and an empty name.
    addParamWithKey("optional", nlohmann::json{{"device", QSDeviceUtil::deviceModel()}, {"name", ""}});
    return true;
}

bool QSLoginRequest::answerComplete(const QSResult& result)
{
    return qs_signin::holdsSession(result);
}

bool QSLoginRequest::onPostExec(const std::shared_ptr<QSResult>& result)
{
    if (result && userID_ && password_) {
        // On success the store helper delivers the completion after saving. Returning here skips
        // the base completion, so the answer is not sent twice.
        if (result->errorCode == 0) {
            qs_signin::storeTempSignIn(result, loginType_, *userID_, loginType_ == kMakerAccount,
                                       loginType_ == kEmailAccount, replaces_, requestCompleteBlock());
            return true;
        } else if (result->errorCode == QSCode::WithdrawnAccount || result->errorCode == QSCode::AlreadyLoginUser) {
            QSAPrefCtl::setWithDrawalUserInfo(qs_signin::encipherLoginInfo(*userID_, *password_, loginType_));
        }
    }
    return QSRequest::onPostExec(result);
}

// --- QSRecoverUserRequest

QSRecoverUserRequest::QSRecoverUserRequest(std::optional<std::string> userID, std::optional<std::string> password,
                                           int32_t loginType, int32_t requestType, QSCompleteBlock completeBlock)
    : QSSignInRequest(requestType, "recoverUser", std::move(userID), std::move(password), loginType,
                      std::move(completeBlock))
{
    // Kept as the digest; made once, as the request may be sent again.
    password_ = makerPasswordIf(loginType_ == kMakerAccount, userID_, password_);
}

bool QSRecoverUserRequest::onPreExec()
{
    if (!userID_ || !password_ || loginType_ < 0)
        return reportRefusal(refusal(*this, userID_, password_, &loginType_));
    // For maker accounts password_ already holds the digest, so it is sent unchanged, without
    // uuid2.
    qs_signin::addBody(*this, *userID_, *password_, loginType_, false);
    return true;
}

bool QSRecoverUserRequest::answerComplete(const QSResult& result)
{
    return qs_signin::holdsSession(result);
}

bool QSRecoverUserRequest::onPostExec(const std::shared_ptr<QSResult>& result)
{
    // Only the ID is required here, not the password. Success stores the last ID for maker
    // accounts and never an email ID.
    if (result && result->errorCode == 0 && userID_) {
        qs_signin::storeTempSignIn(result, loginType_, *userID_, loginType_ == kMakerAccount, false, replaces_,
                                   requestCompleteBlock());
        return true;
    }
    return QSRequest::onPostExec(result);
}

// --- QSGetQssnRequest

QSGetQssnRequest::QSGetQssnRequest(std::optional<std::string> userID, std::optional<std::string> password,
                                   int32_t loginType, int32_t requestType, QSCompleteBlock completeBlock)
    : QSSignInRequest(requestType, "getQSSN", std::move(userID), std::move(password), loginType,
                      std::move(completeBlock))
{
}

bool QSGetQssnRequest::onPreExec()
{
    if (!userID_ || !password_ || loginType_ < 0)
        return reportRefusal(refusal(*this, userID_, password_, &loginType_));
    const auto sent = makerPasswordIf(loginType_ == kMakerAccount, userID_, password_);
    qs_signin::addBody(*this, *userID_, *sent, loginType_, true);
    return true;
}

bool QSGetQssnRequest::answerComplete(const QSResult& result)
{
    const auto* set = resultSet(result);
    // A positive serial is all this answer needs; no token is checked.
    return set && set->qssn > 0;
}

bool QSGetQssnRequest::onPostExec(const std::shared_ptr<QSResult>& result)
{
    const auto* found = dynamic_cast<const QSGetQssnResult*>(result.get());
    if (found && found->errorCode == 0 && found->result && userID_ && password_) {
        const int64_t qssn = found->result->qssn;
        // The kept password is sealed as given and stored under the serial. If sealing fails,
        // nothing is stored.
        const QVOptBytes info = qs_signin::encipherLoginInfo(*userID_, *password_, loginType_);
        // No log of the serial: the per-user key is derived from it.
        if (info)
            QSAPrefCtl::setTempUserLoginInfo(qssn, *info);
    }
    // Unlike QSLoginRequest, the completion always runs through the base, success included.
    return QSRequest::onPostExec(result);
}

// --- QSEmailAccountSignUpRequest

QSEmailAccountSignUpRequest::QSEmailAccountSignUpRequest(std::optional<std::string> userID,
                                                         std::optional<std::string> password,
                                                         QSCompleteBlock completeBlock)
    : QSSignInRequest(kType, "signUpQSAA", std::move(userID), std::move(password), kEmailAccount,
                      std::move(completeBlock))
{
}

bool QSEmailAccountSignUpRequest::onPreExec()
{
    // There is no login-type check, since the type is fixed, so the refusal detail omits it.
    if (!userID_ || !password_)
        return reportRefusal(refusal(*this, userID_, password_, nullptr));
    qs_signin::addBody(*this, *userID_, *password_, kEmailAccount, true);
    return true;
}

bool QSEmailAccountSignUpRequest::answerComplete(const QSResult& result)
{
    return qs_signin::holdsSession(result);
}

bool QSEmailAccountSignUpRequest::onPostExec(const std::shared_ptr<QSResult>& result)
{
    if (result && userID_ && password_) {
        if (result->errorCode == 0) {
            qs_signin::storeTempSignIn(result, kEmailAccount, *userID_, false, true, replaces_,
                                       requestCompleteBlock());
            return true;
        }
        // Only the withdrawn code stashes the credentials here; the already-signed-in code does
        // not.
        if (result->errorCode == QSCode::WithdrawnAccount)
            QSAPrefCtl::setWithDrawalUserInfo(qs_signin::encipherLoginInfo(*userID_, *password_, kEmailAccount));
    }
    return QSRequest::onPostExec(result);
}

// --- QSGetQuarnSNRequest

QSGetQuarnSNRequest::QSGetQuarnSNRequest(std::optional<std::string> userID, std::optional<std::string> password,
                                         QSCompleteBlock completeBlock)
    : QSSignInRequest(kType, "getQuarnSNByQVKLogin", std::move(userID), std::move(password), kMakerAccount,
                      std::move(completeBlock))
{
    // The request is always treated as a maker account, so an ID with '@' has its password turned
    // into the digest once, here.
    password_ = makerPasswordIf(true, userID_, password_);
}

bool QSGetQuarnSNRequest::onPreExec()
{
    if (!userID_ || !password_) {
        // The two-argument form repeats the error text as the detail, so no masked credentials
        // appear.
        return reportRefusal(
            makeResultWithCode(QSCode::ArgumentError, QSResource::textWithID(QSText::IDOrPasswordError)));
    }
    // Only userID, passwd and uuid are sent, with no memType or uuid2.
    addParamWithKey("userID", *userID_);
    addParamWithKey("passwd", *password_);
    addParamWithKey("uuid", QVUDID::value());
    return true;
}

QSGetSvcInfoRequest::QSGetSvcInfoRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getSvcInfo", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

bool QSGetSvcInfoRequest::answerComplete(const QSResult& result)
{
    // Any result set will do; no field is checked.
    return resultSet(result) != nullptr;
}

QSAgreeTermsRequest::QSAgreeTermsRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "agreeTerms", QSKeyKind::TempPrivate, QSKeyKind::TempPrivate, std::move(completeBlock),
                       true)
{
}

void QSAgreeTermsRequest::setTerms(const std::vector<std::shared_ptr<QSTerm>>& terms)
{
    // An empty or all-null list still sends an empty terms array.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& term : terms) {
        if (term)
            list.push_back({{"isAgree", 1}, {"termID", term->termID}});
    }
    addParamWithKey("terms", list);
}

void QSAgreeTermsRequest::setTerms(const QSTermArray& terms)
{
    std::vector<std::shared_ptr<QSTerm>> list;
    // Copies the items so that both overloads build the body the same way.
    for (size_t i = 0; i < terms.count(); ++i)
        list.push_back(terms.itemAtIndex(i));
    setTerms(list);
}

bool QSAgreeTermsRequest::onPostExec(const std::shared_ptr<QSResult>& result)
{
    const auto* agreed = dynamic_cast<const QSAgreeTermResult*>(result.get());
    // Success with a token either commits the agreement against replaces_ or stores a temporary
    // token, depending on commits_. Both paths answer after storing, so the base completion is
    // skipped.
    if (agreed && agreed->errorCode == 0 && agreed->result && agreed->result->qsToken) {
        if (commits_)
            QSAPrefCtl::commitAgreement(*agreed->result->qsToken, replaces_,
                                        qs_answerWhenStored(result, requestCompleteBlock()));
        else
            QSAPrefCtl::setTempQSToken(*agreed->result->qsToken,
                                       qs_answerWhenStored(result, requestCompleteBlock()));
        return true;
    }
    return QSRequest::onPostExec(result);
}

bool QSAgreeTermsRequest::answerComplete(const QSResult& result)
{
    const auto* set = resultSet(result);
    return set && hasText(set->qsToken);
}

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
    // Each refusal carries a text ID for the user and a fixed detail naming the empty field.
    auto refuse = [this](int textID, const char* detail) {
        return reportRefusal(makeResultWithCode(QSCode::ArgumentError, QSResource::textWithID(textID), std::string(detail)));
    };
    // Email is checked before the name, so when both are empty the email refusal is reported.
    if (!email_ || email_->empty())
        return refuse(QSText::NeedEmail, "email is null");
    if (!quarnName_ || quarnName_->empty())
        return refuse(QSText::NeedNickname, "quarnname is null");
    addParamWithKey("email", *email_);
    addParamWithKey("quarnName", *quarnName_);
    if (birthDay_ && !birthDay_->empty()) {
        std::string birth;
        // Strips '=' and '/', so "1990/01/02" is sent as "19900102". An empty or absent birthday
        // sends no birth key.
        for (char c : *birthDay_) {
            if (c != '=' && c != '/')
                birth += c;
        }
        addParamWithKey("birth", birth);
    }
    return true;
}

bool QSEncryptForJoinQVKWithGPlusRequest::answerComplete(const QSResult& result)
{
    const auto* set = resultSet(result);
    return set && hasText(set->encrypt);
}

QSEncryptForQVKRealNameAuthenticationRequest::QSEncryptForQVKRealNameAuthenticationRequest(
    QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "encryptForQVKRealNameAuthentication", QSKeyKind::TempPrivate, QSKeyKind::TempPrivate,
                       std::move(completeBlock), true)
{
}

bool QSEncryptForQVKRealNameAuthenticationRequest::answerComplete(const QSResult& result)
{
    // Like the join request, success needs the encrypt text, but here both key-kind positions use
    // the temporary private key.
    const auto* set = resultSet(result);
    return set && hasText(set->encrypt);
}

QSCheckEmailAccountRegisteredRequest::QSCheckEmailAccountRegisteredRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "isRegisteredQSAA", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSCheckEmailAccountRegisteredRequest::setUserID(const std::string& userID)
{
    // The ID is sent as given; an empty string is still set.
    addParamWithKey("userID", userID);
}

QSEmailAccountResetPasswordRequest::QSEmailAccountResetPasswordRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "requestResetPasswordQSAA", QSKeyKind::Common, QSKeyKind::Common,
                       std::move(completeBlock))
{
}

void QSEmailAccountResetPasswordRequest::setUserID(const std::string& userID)
{
    // Same as the registration check: the ID is the only argument.
    addParamWithKey("userID", userID);
}
