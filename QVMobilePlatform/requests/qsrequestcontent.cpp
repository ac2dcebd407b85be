/*
 * Defines the constructors and argument setters of the content commands. Each constructor passes
 * its tag constant, its command name and two key kinds to QSCatalogRequest. The setters only write
 * argument entries through addParamWithKey, so they must run before the request is sent, and a
 * second call replaces the earlier value. A few classes override answerComplete to demand the
 * fields their callers read from a successful answer. The data-transfer token classes override
 * makeResultWithCode so that their error results are built as their own result class.
 */
#include "qsrequestcontent.h"

// The second key kind is None here, which matches the header's note that this answer comes as
// plain JSON.
QSGetTermsRequest::QSGetTermsRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getTerms", QSKeyKind::Common, QSKeyKind::None, std::move(completeBlock))
{
}

void QSGetTermsRequest::setTermID(int32_t termID)
{
    // The int converts to a present optional, so the key is always set and never removed.
    addParamWithKey("termID", termID);
}

QSGetTermsListRequest::QSGetTermsListRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getTermsList", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSGetTermsListRequest::setTermsMethod(const std::string& method)
{
    addParamWithKey("method", method);
}

QSGetBannerListRequest::QSGetBannerListRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getBannerList", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSGetBannerListRequest::setGroupCode(int32_t groupCode)
{
    addParamWithKey("groupCode", groupCode);
}

// Like getTerms, None in the second key-kind position, matching the header's plain-JSON note.
QSIncrBannerClickCountRequest::QSIncrBannerClickCountRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "incrBannerClickCount", QSKeyKind::Common, QSKeyKind::None, std::move(completeBlock))
{
}

void QSIncrBannerClickCountRequest::setGroupCode(const nlohmann::json& groupCode, int32_t bannerSN, int32_t clickType)
{
    // A JSON null becomes an absent value, which removes any earlier groupCode instead of sending
    // null. Any other JSON, text or number, is sent as it is.
    addParamWithKey("groupCode", groupCode.is_null() ? std::nullopt : std::optional<nlohmann::json>(groupCode));
    addParamWithKey("bannerSN", bannerSN);
    addParamWithKey("clickType", clickType);
}

// Private key kind in both positions, unlike the Common of most content commands.
QSPutCouponRequest::QSPutCouponRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "putCouponPin", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSPutCouponRequest::setCouponPin(const std::string& pin)
{
    addParamWithKey("cpPin", pin);
}

bool QSPutCouponRequest::answerComplete(const QSResult& result)
{
    // Needs the result set, a coupon token that hasText accepts and a present cpInfo. Missing any
    // of these makes the exchange treat the success as malformed.
    const auto* set = resultSet(result);
    return set && hasText(set->cpToken) && set->cpInfo;
}

QSGetSvcInfoForCSRequest::QSGetSvcInfoForCSRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getSvcInfoForCS", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

QSGetClientIDRequest::QSGetClientIDRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getID", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

QSGetPlateInfoRequest::QSGetPlateInfoRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getPlate", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSGetPlateInfoRequest::setGroup(int32_t group)
{
    addParamWithKey("group", group);
}

QSGetGameInfoRequest::QSGetGameInfoRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getGameInfo", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

// Private key kind in both positions, while its counterpart validateMGToken below uses Common.
QSCreateMGTokenRequest::QSCreateMGTokenRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "createMGToken", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

bool QSCreateMGTokenRequest::answerComplete(const QSResult& result)
{
    const auto* set = resultSet(result);
    return set && hasText(set->mgToken);
}

std::shared_ptr<QSResult> QSCreateMGTokenRequest::makeResultWithCode(int32_t code,
                                                                     const std::optional<std::string>& errorText,
                                                                     const std::optional<std::string>& errorDetail)
{
    // Builds error results as QSCreateMGTokenResult rather than the base class, so the errors and
    // answers of this request share one class.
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
    // Error results take the class of this command's answers, QSValidateMGTokenResult.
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

bool QSMigrationRequest::answerComplete(const QSResult& result)
{
    const auto* set = resultSet(result);
    // Requires a positive serial number and a token. A serial of 0 fails even when the token is
    // present.
    return set && set->qssn > 0 && hasText(set->qsToken);
}

std::shared_ptr<QSResult> QSMigrationRequest::makeResultWithCode(int32_t code,
                                                                 const std::optional<std::string>& errorText,
                                                                 const std::optional<std::string>& errorDetail)
{
    // Error results take the class of this command's answers, QSMigrationResult.
    return qs_makeResult<QSMigrationResult>(code, errorText, errorDetail);
}
