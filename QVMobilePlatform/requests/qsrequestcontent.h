#pragma once

#include "qscatalogrequest.h"
#include "qsresultcontent.h"
#include "qsresultlogin.h"

#include <vector>

// The commands of service information and content: settings, terms,
// banners, plates, coupons, client id and country.

class QSGetSvcInfoRequest : public QSCatalogRequest<QSServiceInfoResult>
{
public:
    static constexpr int32_t kType = 10;
    explicit QSGetSvcInfoRequest(QSCompleteBlock completeBlock = nullptr);
};

// The answer comes as plain JSON.
class QSGetTermsRequest : public QSCatalogRequest<QSGetTermResult>
{
public:
    static constexpr int32_t kType = 1;
    explicit QSGetTermsRequest(QSCompleteBlock completeBlock = nullptr);
    void setTermID(int32_t termID);
};

// Sent before the sign-in is confirmed: temporary keys and header values.
class QSAgreeTermsRequest : public QSCatalogRequest<QSAgreeTermResult>
{
public:
    static constexpr int32_t kType = 2;
    explicit QSAgreeTermsRequest(QSCompleteBlock completeBlock = nullptr);
    // Every listed term is sent as agreed, in order.
    void setTerms(const std::vector<std::shared_ptr<QSTerm>>& terms);
    void setTerms(const QSTermArray& terms);
    bool onPostExec(const std::shared_ptr<QSResult>& result) override;
};

class QSGetTermsListRequest : public QSCatalogRequest<QSGetTermResult>
{
public:
    static constexpr int32_t kType = 26;
    explicit QSGetTermsListRequest(QSCompleteBlock completeBlock = nullptr);
    void setTermsMethod(const std::string& method);
};

class QSGetBannerListRequest : public QSCatalogRequest<QSGetBannerListResult>
{
public:
    static constexpr int32_t kType = 14;
    explicit QSGetBannerListRequest(QSCompleteBlock completeBlock = nullptr);
    void setGroupCode(int32_t groupCode);
};

// The answer comes as plain JSON.
class QSIncrBannerClickCountRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = 18;
    explicit QSIncrBannerClickCountRequest(QSCompleteBlock completeBlock = nullptr);
    // The group code is sent as the caller gives it (the banner flow passes
    // the text "1").
    void setGroupCode(const nlohmann::json& groupCode, int32_t bannerSN, int32_t clickType);
};

class QSPutCouponRequest : public QSCatalogRequest<QSPutCouponResult>
{
public:
    static constexpr int32_t kType = 17;
    explicit QSPutCouponRequest(QSCompleteBlock completeBlock = nullptr);
    void setCouponPin(const std::string& pin);
};

class QSGetSvcInfoForCSRequest : public QSCatalogRequest<QSGetSvcInfoForCSResult>
{
public:
    static constexpr int32_t kType = 19;
    explicit QSGetSvcInfoForCSRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSGetClientIDRequest : public QSCatalogRequest<QSGetClientIDResult>
{
public:
    static constexpr int32_t kType = 24;
    explicit QSGetClientIDRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSGetPlateInfoRequest : public QSCatalogRequest<QSGetPlateInfoResult>
{
public:
    static constexpr int32_t kType = 25;
    explicit QSGetPlateInfoRequest(QSCompleteBlock completeBlock = nullptr);
    void setGroup(int32_t group);
};

class QSGetGameInfoRequest : public QSCatalogRequest<QSGetGameInfoResult>
{
public:
    static constexpr int32_t kType = 27;
    explicit QSGetGameInfoRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSGetCountryRequest : public QSCatalogRequest<QSGetCountryResult>
{
public:
    static constexpr int32_t kType = 32;
    explicit QSGetCountryRequest(QSCompleteBlock completeBlock = nullptr);
    void setMcc(int32_t mcc, int32_t mnc);
};
