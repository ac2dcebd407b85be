/*
 * Models the answers of the content commands as QSObject subclasses. In each one, describeFields
 * registers the members by name so they can be filled from the answer's JSON, and each override
 * ends by calling its base so inherited fields stay registered. Most results are a QSResultOf
 * wrapping a ResultSet, lists use QSArrayOf, and raw JSON values are registered as lists or
 * dictionaries. Two results stand apart: the plate action result is built locally from a plate
 * entry, and the MG-token validation result carries no parsed payload.
 */
#pragma once

#include "qscodes.h"
#include "qsresult.h"
#include "qsterm.h"

// Results of the account's content: terms, banners, coupons, customer
// service, client id, plates, game information and the data-transfer
// tokens of backup and restore.

class QSGetTermResultSet : public QSObject
{
public:
    std::shared_ptr<QSTermArray> terms;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(terms);
        // The base call comes last and keeps QSObject's own fields registered. Leaving it out
        // drops them from this model.
        QSObject::describeFields(fields);
    }
};
// The wrapper adds the error fields of QSResult around the term set.
class QSGetTermResult : public QSResultOf<QSGetTermResultSet>
{
};

class QSBanner : public QSObject
{
public:
    int32_t sn = 0;
    int32_t landType = 0;
    std::optional<std::string> buttonText;
    std::optional<std::string> landInfo;
    std::optional<std::string> landURL;
    std::optional<std::string> imgURL;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(sn);
        QS_FIELD(landType);
        QS_FIELD(buttonText);
        QS_FIELD(landInfo);
        QS_FIELD(landURL);
        QS_FIELD(imgURL);
        QSObject::describeFields(fields);
    }
};
using QSBannerArray = QSArrayOf<QSBanner>;

class QSGetBannerListResultSet : public QSObject
{
public:
    std::shared_ptr<QSBannerArray> bannerList;

protected:
    void describeFields(QSFieldList& fields) override
    {
        // The banner list is a QSArrayOf, so each element is parsed as a QSBanner through its own
        // describeFields.
        QS_FIELD(bannerList);
        QSObject::describeFields(fields);
    }
};
class QSGetBannerListResult : public QSResultOf<QSGetBannerListResultSet>
{
};

class QSCouponItemInfo : public QSObject
{
public:
    std::optional<std::string> itemID;
    std::optional<std::string> itemName;
    std::optional<std::string> serviceID;
    // The counts start at 0 and keep that value unless the answer sets them.
    int32_t quantity = 0;
    int32_t useableLevel = 0;
    int32_t useableDay = 0;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(itemID);
        QS_FIELD(itemName);
        QS_FIELD(serviceID);
        QS_FIELD(quantity);
        QS_FIELD(useableLevel);
        QS_FIELD(useableDay);
        QSObject::describeFields(fields);
    }
};
using QSCouponItemInfoArray = QSArrayOf<QSCouponItemInfo>;

class QSCouponInfo : public QSObject
{
public:
    std::optional<std::string> contractID;
    // The coupon answer nests three levels deep: the token, then the contract, then its list of
    // items.
    std::shared_ptr<QSCouponItemInfoArray> items;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(contractID);
        QS_FIELD(items);
        QSObject::describeFields(fields);
    }
};

class QSPutCouponResultSet : public QSObject
{
public:
    std::optional<std::string> cpToken;
    std::shared_ptr<QSCouponInfo> cpInfo;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(cpToken);
        QS_FIELD(cpInfo);
        QSObject::describeFields(fields);
    }
};
class QSPutCouponResult : public QSResultOf<QSPutCouponResultSet>
{
};

// One menu entry of the customer-service screen.
class QSCSMetaItem : public QSObject
{
public:
    std::optional<std::string> code;
    std::optional<std::string> title;
    std::optional<std::string> type;
    std::optional<std::string> meta;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(code);
        QS_FIELD(title);
        QS_FIELD(type);
        QS_FIELD(meta);
        QSObject::describeFields(fields);
    }
};
using QSCSMetaItemArray = QSArrayOf<QSCSMetaItem>;

class QSGetSvcInfoForCSResultSet : public QSObject
{
public:
    std::optional<std::string> company;
    std::optional<std::string> companyNo;
    int32_t grbRating = 0;
    // grbField stays raw JSON registered as a list, so its elements are not modelled or checked
    // here.
    std::optional<nlohmann::json> grbField;
    std::shared_ptr<QSCSMetaItemArray> items;
    std::optional<std::string> title;
    std::optional<std::string> tel;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(company);
        QS_FIELD(companyNo);
        QS_FIELD(grbRating);
        QS_LIST_FIELD(grbField);
        QS_FIELD(items);
        QS_FIELD(title);
        QS_FIELD(tel);
        QSObject::describeFields(fields);
    }
};
class QSGetSvcInfoForCSResult : public QSResultOf<QSGetSvcInfoForCSResultSet>
{
};

class QSGetClientIDResultSet : public QSObject
{
public:
    // The member keeps its snake-case spelling, which is the name QS_FIELD registers for it.
    std::optional<std::string> client_id;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(client_id);
        QSObject::describeFields(fields);
    }
};
class QSGetClientIDResult : public QSResultOf<QSGetClientIDResultSet>
{
};

// One entry of the plate menu.
class QSPlateInfo : public QSObject
{
public:
    std::optional<std::string> code;
    std::optional<std::string> title;
    std::optional<nlohmann::json> meta;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(code);
        QS_FIELD(title);
        // meta is registered as a dictionary and kept as raw JSON. withPlateInfo dumps it as text.
        QS_DICTIONARY_FIELD(meta);
        QSObject::describeFields(fields);
    }
};
using QSPlateInfoArray = QSArrayOf<QSPlateInfo>;

// Declared for the plate family; nothing fills or reads it.
class QSPlateInfoMeta : public QSObject
{
public:
    std::optional<std::string> url;
    std::optional<std::string> meta;
    std::optional<std::string> method;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(url);
        QS_FIELD(meta);
        QS_FIELD(method);
        QSObject::describeFields(fields);
    }
};

class QSGetPlateInfoResultSet : public QSObject
{
public:
    std::optional<std::string> title;
    std::shared_ptr<QSPlateInfoArray> items;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(title);
        QS_FIELD(items);
        QSObject::describeFields(fields);
    }
};
class QSGetPlateInfoResult : public QSResultOf<QSGetPlateInfoResultSet>
{
};

// The plate screen's answer to a "meta_js" entry: the entry's meta as JSON
// text.
class QSPlateActionPerformedResult : public QSResult
{
public:
    static constexpr int32_t kRequestTag = QSTag::PlateAction;

    std::optional<std::string> result;

    // Builds the result from a plate entry without any server call. errorCode stays 0, which means
    // success. The text and detail are empty strings rather than absent, and the tag is
    // PlateAction.
    static std::shared_ptr<QSPlateActionPerformedResult> withPlateInfo(const QSPlateInfo& info)
    {
        auto r = std::make_shared<QSPlateActionPerformedResult>();
        r->errorText = std::string();
        r->errorDetail = std::string();
        r->requestTag = kRequestTag;
        // dump with -1 gives compact JSON on one line, and the replace handler substitutes invalid
        // UTF-8 instead of throwing. For example, a meta of {"a":1} becomes the text {"a":1}, and
        // a missing meta becomes an empty string.
        r->result = info.meta ? info.meta->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                              : std::string();
        return r;
    }

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(result);
        // This calls QSResult's version so that the four error fields stay registered alongside
        // result.
        QSResult::describeFields(fields);
    }
};

class QSGetGameInfoResultSet : public QSObject
{
public:
    std::optional<std::string> company;
    std::optional<std::string> companyNo;
    std::optional<std::string> tel;
    std::optional<std::string> title;
    int32_t grbRating = 0;
    std::optional<nlohmann::json> grbField;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(company);
        QS_FIELD(companyNo);
        QS_FIELD(tel);
        QS_FIELD(title);
        QS_FIELD(grbRating);
        QS_LIST_FIELD(grbField);
        QSObject::describeFields(fields);
    }
};
class QSGetGameInfoResult : public QSResultOf<QSGetGameInfoResultSet>
{
};

class QSCreateMGTokenResultSet : public QSObject
{
public:
    std::optional<std::string> mgToken;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(mgToken);
        QSObject::describeFields(fields);
    }
};
class QSCreateMGTokenResult : public QSResultOf<QSCreateMGTokenResultSet>
{
};

// Holds nothing and is no model: the answer's "result" is never read into
// it, only the base fields carry the answer.
struct QSValidateMGTokenResultSet
{
};
class QSValidateMGTokenResult : public QSResult
{
public:
    // This class overrides no describeFields, so nothing registers result and parsing leaves it
    // empty.
    std::shared_ptr<QSValidateMGTokenResultSet> result;
};

class QSMigrationResultSet : public QSObject
{
public:
    // qssn is 64-bit, unlike the 32-bit counters elsewhere in this file.
    int64_t qssn = 0;
    std::optional<std::string> qsToken;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(qssn);
        QS_FIELD(qsToken);
        QSObject::describeFields(fields);
    }
};
class QSMigrationResult : public QSResultOf<QSMigrationResultSet>
{
};

class QSCloseResult : public QSResult
{
public:
    // screenName is registered before the base fields.
    std::optional<std::string> screenName;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(screenName);
        QSResult::describeFields(fields);
    }
};
