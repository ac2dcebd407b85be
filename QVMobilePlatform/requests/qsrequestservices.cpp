/*
 * Builds each account-service request by passing its command name and key kinds to the
 * QSCatalogRequest constructor, then adds parameters through setters or, for values read at run
 * time, in onPreExec. Most commands use the private keys. Push registration and the country query
 * use the common keys. "me" uses none and sends the stored token in a bearer header instead. Two
 * requests shape their answers: user information takes the session's serial number and token, and
 * the e-mail user info fills subId from "extend.id".
 */
#include "qsrequestservices.h"

#include "qsaprefctl.h"

QSGetUserInfoRequest::QSGetUserInfoRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getUserInfo", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSGetUserInfoRequest::setThirdPartyToken(const std::string& token)
{
    // The token goes out as "memToken". If this setter is never called, the request adds no such
    // parameter.
    addParamWithKey("memToken", token);
}

std::shared_ptr<QSResult> QSGetUserInfoRequest::makeResult(const nlohmann::json& dictionary)
{
    auto result = QSObject::qsobjectFromDictionary<QSUserInfoResult>(dictionary);
    // The session's own values, whatever the answer said.
    if (result->result) {
        // Both values are read from the stored preferences when the answer is parsed, not when the
        // request was sent. They apply only when the answer held a "result" object.
        result->result->qssn = QSAPrefCtl::qssn();
        result->result->qsToken = QSAPrefCtl::qsToken();
    }
    return result;
}

std::shared_ptr<QSResult> QSGetUserInfoRequest::makeResultWithCode(int32_t code,
                                                                   const std::optional<std::string>& errorText,
                                                                   const std::optional<std::string>& errorDetail)
{
    // A failed call gets the same result type as a successful one, so the caller handles a single
    // type.
    return qs_makeResult<QSUserInfoResult>(code, errorText, errorDetail);
}

QSLogoutRequest::QSLogoutRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "logoutSVC", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

QSUnregisterRequest::QSUnregisterRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "unregisterSVC", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

QSRegisterPushRequest::QSRegisterPushRequest(const std::optional<std::string>& pushKey, QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "registerPush", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
    // A missing push key is passed on as nullopt rather than being turned into an empty string.
    addParamWithKey("pushKey", pushKey ? std::optional<nlohmann::json>(*pushKey) : std::nullopt);
}

QSUnregisterPushRequest::QSUnregisterPushRequest(const std::optional<std::string>& pushKey,
                                                 QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "unregisterPush", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
    addParamWithKey("pushKey", pushKey ? std::optional<nlohmann::json>(*pushKey) : std::nullopt);
}

QSGetQSSNsRequest::QSGetQSSNsRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getQSSNs", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSGetQSSNsRequest::setMemType(int32_t memType, const std::vector<std::string>& memIDs)
{
    addParamWithKey("memType", memType);
    // The identifiers go out as one JSON array, in the given order; for example {"a", "b"} is sent
    // as ["a","b"].
    addParamWithKey("memIDs", nlohmann::json(memIDs));
}

bool QSGetQSSNsRequest::onPreExec()
{
    // serviceID() is read when the request runs, not when it is built, so a service ID set after
    // construction is still sent. When there is none, nullopt is passed.
    addParamWithKey("svcID", serviceID() ? std::optional<nlohmann::json>(*serviceID()) : std::nullopt);
    return true;
}

QSGetEmailUserInfoRequest::QSGetEmailUserInfoRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "me", QSKeyKind::None, QSKeyKind::None, std::move(completeBlock))
{
}

bool QSGetEmailUserInfoRequest::onPreExec()
{
    // The token is read at run time, so the one stored last before the request runs is the one
    // sent.
    addHeaderWithKey("Authorization", "Bearer " + QSAPrefCtl::qsToken());
    return true;
}

std::shared_ptr<QSResult> QSGetEmailUserInfoRequest::makeResult(const nlohmann::json& dictionary)
{
    auto result = QSObject::qsobjectFromDictionary<QSGetEmailUserInfoResult>(dictionary);
    // extend is always created, so callers can read subId without a null check even when the
    // answer has no "extend" object.
    result->extend = std::make_shared<QSGetEmailUserInfo>();
    const auto extend = dictionary.find("extend");
    if (extend != dictionary.end() && extend->is_object()) {
        const auto id = extend->find("id");
        if (id != extend->end()) {
            // A string id is copied as is and a numeric id is turned into text. Any other type,
            // such as null or an object, leaves subId unset.
            if (id->is_string())
                result->extend->subId = id->get<std::string>();
            else if (id->is_number())
                result->extend->subId = qsobject_numberToText(*id);
        }
    }
    return result;
}

QSGetCountryRequest::QSGetCountryRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getCountry", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSGetCountryRequest::setMcc(int32_t mcc, int32_t mnc)
{
    // The two codes go out as separate integer parameters.
    addParamWithKey("mcc", mcc);
    addParamWithKey("mnc", mnc);
}
