#include "qsrequestcontent.h"

#include "qsaprefctl.h"

QSGetSvcInfoRequest::QSGetSvcInfoRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getSvcInfo", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

// --- terms

QSGetTermsRequest::QSGetTermsRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getTerms", QSKeyKind::Common, QSKeyKind::None, std::move(completeBlock))
{
}

void QSGetTermsRequest::setTermID(int32_t termID)
{
    addParamWithKey("termID", termID);
}

QSAgreeTermsRequest::QSAgreeTermsRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "agreeTerms", QSKeyKind::TempPrivate, QSKeyKind::TempPrivate, std::move(completeBlock),
                       true)
{
}

void QSAgreeTermsRequest::setTerms(const std::vector<std::shared_ptr<QSTerm>>& terms)
{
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
    for (size_t i = 0; i < terms.count(); ++i)
        list.push_back(terms.itemAtIndex(i));
    setTerms(list);
}

bool QSAgreeTermsRequest::onPostExec(const std::shared_ptr<QSResult>& result)
{
    const auto* agreed = dynamic_cast<const QSAgreeTermResult*>(result.get());
    if (agreed && agreed->errorCode == 0 && agreed->result && agreed->result->qsToken)
        QSAPrefCtl::setTempQSToken(*agreed->result->qsToken);
    return QSRequest::onPostExec(result);
}

QSGetTermsListRequest::QSGetTermsListRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getTermsList", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSGetTermsListRequest::setTermsMethod(const std::string& method)
{
    addParamWithKey("method", method);
}

// --- banners

QSGetBannerListRequest::QSGetBannerListRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getBannerList", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSGetBannerListRequest::setGroupCode(int32_t groupCode)
{
    addParamWithKey("groupCode", groupCode);
}

QSIncrBannerClickCountRequest::QSIncrBannerClickCountRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "incrBannerClickCount", QSKeyKind::Common, QSKeyKind::None, std::move(completeBlock))
{
}

void QSIncrBannerClickCountRequest::setGroupCode(const nlohmann::json& groupCode, int32_t bannerSN, int32_t clickType)
{
    addParamWithKey("groupCode", groupCode.is_null() ? std::nullopt : std::optional<nlohmann::json>(groupCode));
    addParamWithKey("bannerSN", bannerSN);
    addParamWithKey("clickType", clickType);
}

// --- coupons, customer service, plates, game

QSPutCouponRequest::QSPutCouponRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "putCouponPin", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSPutCouponRequest::setCouponPin(const std::string& pin)
{
    addParamWithKey("cpPin", pin);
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

QSGetCountryRequest::QSGetCountryRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "getCountry", QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock))
{
}

void QSGetCountryRequest::setMcc(int32_t mcc, int32_t mnc)
{
    addParamWithKey("mcc", mcc);
    addParamWithKey("mnc", mnc);
}
