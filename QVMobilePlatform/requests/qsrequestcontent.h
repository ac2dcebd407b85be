/*
 * Declares one request class per content command. Each derives from QSCatalogRequest with the
 * result class its answer is parsed into, and takes an optional completion. Each class exposes its
 * tag as kType, which its constructor passes on as the request type. Setter methods fill the
 * command's arguments before sending. Classes that need particular fields from a successful answer
 * declare answerComplete, and the three data-transfer token classes also redeclare the
 * three-argument makeResultWithCode.
 */
#pragma once

#include "qscatalogrequest.h"
#include "qscodes.h"
#include "qsresultcontent.h"

// The commands of the account's content: terms, banners, coupons, customer
// service, plates, client id, game information and the data-transfer
// tokens of backup and restore.

// The answer comes as plain JSON.
class QSGetTermsRequest : public QSCatalogRequest<QSGetTermResult>
{
public:
    // Becomes requestType_, which reportRefusal copies into the result's requestTag.
    static constexpr int32_t kType = QSTag::GetTerms;
    // explicit keeps a bare completion from converting implicitly into a request.
    explicit QSGetTermsRequest(QSCompleteBlock completeBlock = nullptr);
    void setTermID(int32_t termID);
};

// Shares QSGetTermResult with QSGetTermsRequest, so both answers parse into the same class.
class QSGetTermsListRequest : public QSCatalogRequest<QSGetTermResult>
{
public:
    static constexpr int32_t kType = QSTag::GetTermsList;
    explicit QSGetTermsListRequest(QSCompleteBlock completeBlock = nullptr);
    void setTermsMethod(const std::string& method);
};

class QSGetBannerListRequest : public QSCatalogRequest<QSGetBannerListResult>
{
public:
    static constexpr int32_t kType = QSTag::GetBannerList;
    explicit QSGetBannerListRequest(QSCompleteBlock completeBlock = nullptr);
    void setGroupCode(int32_t groupCode);
};

// The answer comes as plain JSON.
class QSIncrBannerClickCountRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = QSTag::IncrBannerClickCount;
    explicit QSIncrBannerClickCountRequest(QSCompleteBlock completeBlock = nullptr);
    // The group code is sent as the caller gives it (the banner flow passes
    // the text "1").
    void setGroupCode(const nlohmann::json& groupCode, int32_t bannerSN, int32_t clickType);
};

class QSPutCouponRequest : public QSCatalogRequest<QSPutCouponResult>
{
public:
    static constexpr int32_t kType = QSTag::PutCoupon;
    explicit QSPutCouponRequest(QSCompleteBlock completeBlock = nullptr);
    void setCouponPin(const std::string& pin);
    // The coupon's token and information.
    bool answerComplete(const QSResult& result) override;
};

class QSGetSvcInfoForCSRequest : public QSCatalogRequest<QSGetSvcInfoForCSResult>
{
public:
    static constexpr int32_t kType = QSTag::GetSvcInfoForCS;
    explicit QSGetSvcInfoForCSRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSGetClientIDRequest : public QSCatalogRequest<QSGetClientIDResult>
{
public:
    static constexpr int32_t kType = QSTag::GetClientID;
    explicit QSGetClientIDRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSGetPlateInfoRequest : public QSCatalogRequest<QSGetPlateInfoResult>
{
public:
    static constexpr int32_t kType = QSTag::GetPlateInfo;
    explicit QSGetPlateInfoRequest(QSCompleteBlock completeBlock = nullptr);
    void setGroup(int32_t group);
};

class QSGetGameInfoRequest : public QSCatalogRequest<QSGetGameInfoResult>
{
public:
    static constexpr int32_t kType = QSTag::GetGameInfo;
    explicit QSGetGameInfoRequest(QSCompleteBlock completeBlock = nullptr);
};

class QSCreateMGTokenRequest : public QSCatalogRequest<QSCreateMGTokenResult>
{
public:
    static constexpr int32_t kType = QSTag::CreateMGToken;
    explicit QSCreateMGTokenRequest(QSCompleteBlock completeBlock = nullptr);
    // The backup code.
    bool answerComplete(const QSResult& result) override;
    using QSRequest::makeResultWithCode;
    // The using-declaration above keeps the two-argument overload visible, since an override would
    // otherwise hide it by name. That overload calls this one virtually, so both reach this
    // override.
    std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                 const std::optional<std::string>& errorDetail) override;
};

class QSValidateMGTokenRequest : public QSCatalogRequest<QSValidateMGTokenResult>
{
public:
    static constexpr int32_t kType = QSTag::ValidateMGToken;
    explicit QSValidateMGTokenRequest(QSCompleteBlock completeBlock = nullptr);
    void setMGToken(const std::string& token);
    using QSRequest::makeResultWithCode;
    // Same pattern: the using-declaration keeps the two-argument form callable on this class.
    std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                 const std::optional<std::string>& errorDetail) override;
};

class QSMigrationRequest : public QSCatalogRequest<QSMigrationResult>
{
public:
    static constexpr int32_t kType = QSTag::Migration;
    explicit QSMigrationRequest(QSCompleteBlock completeBlock = nullptr);
    void setMGToken(const std::string& token);
    // The session taken over: a serial number and a token.
    bool answerComplete(const QSResult& result) override;
    using QSRequest::makeResultWithCode;
    // Same pattern as the two classes above, for QSMigrationResult.
    std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                 const std::optional<std::string>& errorDetail) override;
};
