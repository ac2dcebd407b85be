/*
 * Links, unlinks and queries the account's social-network connectors, turning each connector's
 * callback answer into a result object handed to the caller's complete block. Connect and
 * disconnect first run the connector's own sign-in or sign-out, and only on success send a link or
 * unlink request to the server. Early refusals (guest account, the current login type, no
 * connector for the type) fill the result and deliver it with no network call. Status and token
 * queries build a SnsWalk that asks each present connector in turn and delivers once, after the
 * last answer. A stored withdrawal record, when present, drives a sign-out of its connector before
 * the pending login resumes.
 */
#include "qsaccount.h"

#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsrequestlogin.h"
#include "qsrequestsns.h"
#include "qsresource.h"
#include "qsresultservices.h"
#include "qsresultsns.h"
#include "qvmpcrypto.h"
#include "qvudid.h"

#include <vector>

namespace {

// Serves as both the error text and the error detail whenever snsWithType finds no connector for
// the requested type.
const char* const kNotSupported = "not supported accountType";

// With an empty block the result is simply dropped, so every path can call this unconditionally.
template <class R>
void deliver(const QSCompleteBlock& completeBlock, const std::shared_ptr<R>& result)
{
    if (completeBlock)
        completeBlock(result);
}

// Overwrites all three error fields, so a nullopt text or detail clears any earlier value rather
// than keeping it.
void fail(QSResult& result, int32_t code, const std::optional<std::string>& text,
          const std::optional<std::string>& detail)
{
    result.errorCode = code;
    result.errorText = text;
    result.errorDetail = detail;
}

// The result refused before any network is asked.
template <class R>
void refuse(const QSCompleteBlock& completeBlock, const std::shared_ptr<R>& result, int32_t code,
            const std::optional<std::string>& text, const std::optional<std::string>& detail)
{
    fail(*result, code, text, detail);
    deliver(completeBlock, result);
}

// Every connect and disconnect path starts from this result, so even a refusal reports its type
// and tag; the name stays unset when there is no connector.
std::shared_ptr<QSSnsResult> snsResult(int32_t type, const std::shared_ptr<QSSns>& sns, int32_t tag)
{
    auto result = std::make_shared<QSSnsResult>();
    result->result = std::make_shared<QSSnsResultSet>();
    result->result->type = type;
    if (sns)
        result->result->name = sns->serviceName();
    result->requestTag = tag;
    return result;
}

// One walk over the connectors, one answer each, in order. Each walk keeps
// its own position and list, so overlapping walks each complete once.
struct SnsWalk : std::enable_shared_from_this<SnsWalk>
{
    using Ask = std::function<void(QSSns&, QSSnsCompleteBlock)>;
    using Add = std::function<void(QSSns&, int32_t code, const std::optional<nlohmann::json>& data)>;

    // Holds only non-null connectors, fixed before the first ask and cleared once the walk
    // finishes.
    std::vector<std::shared_ptr<QSSns>> connectors;
    // Index of the connector whose answer is awaited; only a matching block from blockFor moves it
    // on.
    size_t position = 0;
    Ask ask;
    Add add;
    std::function<void()> done;

    // The block that takes the answer of the connector at `at`; answers
    // for any other position (a connector answering twice) are dropped.
    QSSnsCompleteBlock blockFor(size_t at)
    {
        // The block owns the walk through shared_from_this, so the walk needs no other owner once
        // walkConnectors returns. After the walk finishes, connectors is empty, so any further
        // answer fails the size test. With three connectors, a repeated answer for position 0 that
        // arrives while position is 1 is ignored.
        return [walk = shared_from_this(), at](int32_t code, const std::string&,
                                               const std::optional<nlohmann::json>& data) {
            if (at != walk->position || at >= walk->connectors.size())
                return;
            walk->add(*walk->connectors[at], code, data);
            // Position advances before next() asks the following connector, so an answer given
            // synchronously inside that ask already matches.
            ++walk->position;
            walk->next();
        };
    }

    void next()
    {
        if (position >= connectors.size()) {
            // A connector may keep an answered block: let go of it, so the
            // two never hold each other.
            auto finish = std::move(done);
            connectors.clear();
            ask = nullptr;
            add = nullptr;
            finish();
            return;
        }
        // The connector receives the block that keeps this walk alive until it answers.
        ask(*connectors[position], blockFor(position));
    }
};

// A result whose list starts empty.
template <class R>
std::shared_ptr<R> listResult(int32_t tag)
{
    auto result = std::make_shared<R>();
    // Element types are taken from the member declarations, so any R whose result and list are
    // shared pointers fits here.
    result->result = std::make_shared<typename decltype(result->result)::element_type>();
    result->result->list = std::make_shared<typename decltype(result->result->list)::element_type>();
    result->requestTag = tag;
    return result;
}

// Walks the connectors that exist, answering the result when the last has
// answered (at once when there is none); the first step's block, or none.
template <class R>
QSSnsCompleteBlock walkConnectors(std::initializer_list<std::shared_ptr<QSSns>> all, std::shared_ptr<R> result,
                                  QSCompleteBlock completeBlock, SnsWalk::Ask ask, SnsWalk::Add add)
{
    auto walk = std::make_shared<SnsWalk>();
    for (const auto& sns : all)
        if (sns)
            walk->connectors.push_back(sns);
    // With no connector, the empty list is delivered at once and no block is returned.
    if (walk->connectors.empty()) {
        deliver(completeBlock, result);
        return nullptr;
    }
    walk->ask = std::move(ask);
    walk->add = std::move(add);
    // done captures the result and the complete block, keeping both alive until the last answer.
    walk->done = [result, completeBlock] { deliver(completeBlock, result); };
    // Taken before next() so it is the position-0 block even if the first connector answers
    // synchronously; the caller stores it, which also keeps the walk alive.
    QSSnsCompleteBlock first = walk->blockFor(0);
    walk->next();
    return first;
}

} // namespace

std::shared_ptr<QSSns> QSAccount::currentLoginedSNS() const
{
    return snsWithType(loginType());
}

void QSAccount::snsConnectWithParentViewController(kitui::ViewController* parent, int32_t type,
                                                   QSCompleteBlock completeBlock)
{
    disconnectAllTempSns();
    const std::shared_ptr<QSSns> sns = snsWithType(type);
    auto result = snsResult(type, sns, type + QSTag::SnsConnectBase);
    // The guest check comes first, so a guest asking for its own login type still gets the guest
    // code.
    if (loginType() == LoginGuest) {
        refuse(completeBlock, result, QSCode::SnsGuestCannotLink, QSResource::textWithID(QSText::GuestCannotConnectSns),
               "The guest account cannot use the SNS connection.");
        return;
    }
    if (type == loginType()) {
        refuse(completeBlock, result, QSCode::SnsAlreadyLoggedIn, QSResource::textWithID(QSText::AlreadyLoggedIn),
               "already login");
        return;
    }
    if (!sns) {
        refuse(completeBlock, result, kSnsNotSupported, kNotSupported, kNotSupported);
        return;
    }
    // Weak, so the pending server request does not keep the connector alive; if it is gone by the
    // time the server refuses, the sign-out is skipped.
    std::weak_ptr<QSSns> weakSns = sns;
    // The callback captures this as a raw pointer, so the account must outlive the connector's
    // answer.
    sns->loginWithParentViewController(parent, [this, type, result, completeBlock, weakSns](
                                                   int32_t code, const std::string& message,
                                                   const std::optional<nlohmann::json>& data) {
        // A failed connector sign-in reports the LoginFailed text with the connector's message as
        // detail, and no server request is sent.
        if (code != 0) {
            fail(*result, code, QSResource::textWithID(QSText::LoginFailed), message);
            deliver(completeBlock, result);
            return;
        }
        std::string memID;
        // The member ID is read only from an object whose ID is a string; otherwise an empty ID is
        // still sent.
        if (data && data->is_object() && data->contains(QSSnsKey::ID) && (*data)[QSSnsKey::ID].is_string())
            memID = (*data)[QSSnsKey::ID].get<std::string>();
        auto request = std::make_shared<QSLinkMemIDToQSSNRequest>([result, completeBlock, weakSns](
                                                                      std::shared_ptr<QSResult> answer) {
            if (answer->errorCode != 0) {
                // The server refused the link: the network is signed out again.
                if (auto linked = weakSns.lock())
                    linked->logoutWithCompleteBlock([](int32_t, const std::string&, const auto&) {});
                fail(*result, answer->errorCode, answer->errorText, answer->errorDetail);
            }
            deliver(completeBlock, result);
        });
        request->setMemID(memID, type);
        sendRequest(std::move(request));
    });
}

void QSAccount::snsDisconnectWithType(int32_t type, QSCompleteBlock completeBlock)
{
    disconnectAllTempSns();
    const std::shared_ptr<QSSns> sns = snsWithType(type);
    auto result = snsResult(type, sns, type + QSTag::SnsDisconnectBase);
    // The network used for the current login cannot be unlinked; unlike connect, a guest is not
    // refused here.
    if (type == loginType()) {
        refuse(completeBlock, result, QSCode::SnsLoggedInCannotUnlink, QSResource::textWithID(QSText::AlreadyLoggedIn),
               "dont logout logined sns");
        return;
    }
    if (!sns) {
        refuse(completeBlock, result, kSnsNotSupported, kNotSupported, kNotSupported);
        return;
    }
    // The connector signs out first; only its success leads to the server unlink request.
    sns->logoutWithCompleteBlock([this, type, result, completeBlock](int32_t code, const std::string& message,
                                                                     const std::optional<nlohmann::json>&) {
        if (code != 0) {
            fail(*result, code, QSResource::textWithID(QSText::LoginFailed), message);
            deliver(completeBlock, result);
            return;
        }
        auto request =
            std::make_shared<QSUnlinkMemIDToQSSNRequest>([result, completeBlock](std::shared_ptr<QSResult> answer) {
                // A refusal is reported; the network stays signed out.
                if (answer->errorCode != 0)
                    fail(*result, answer->errorCode, answer->errorText, answer->errorDetail);
                deliver(completeBlock, result);
            });
        request->setMemType(type);
        sendRequest(std::move(request));
    });
}

void QSAccount::getSnsConnectionStatusWithCompleteBlock(QSCompleteBlock completeBlock)
{
    disconnectAllTempSns();
    auto result = listResult<QSSnsConnectionStatusResult>(QSTag::SnsConnectionStatus);
    // The three connector members are asked in this fixed order, each present one adding a status
    // that carries its answer code. A new call replaces the stored block, while an earlier walk
    // still completes through the blocks its connectors hold.
    getSnsStatusBlock = walkConnectors(
        {facebook, gplus, twitter}, result, std::move(completeBlock),
        [](QSSns& sns, QSSnsCompleteBlock block) { sns.isConnectWithCompleteBlock(std::move(block)); },
        [result](QSSns& sns, int32_t code, const std::optional<nlohmann::json>&) {
            result->result->list->addObject(QSSnsConnectionStatus::withServiceName(sns.serviceName(), code));
        });
}

void QSAccount::getSnsTokenListWithCompleteBlock(QSCompleteBlock completeBlock)
{
    disconnectAllTempSns();
    auto result = listResult<QSSnsTokenResult>(29);
    getSnsTokenBlock = walkConnectors(
        {facebook, gplus, twitter}, result, std::move(completeBlock),
        [](QSSns& sns, QSSnsCompleteBlock block) { sns.getAccessTokenWithCompleteBlock(std::move(block)); },
        [result](QSSns&, int32_t code, const std::optional<nlohmann::json>& data) {
            // Only successful answers add a token, so the list can be shorter than the number of
            // connectors; absent data becomes a null JSON value.
            if (code == 0)
                result->result->list->addObject(QSSnsToken::fromSnsDictionary(data.value_or(nlohmann::json())));
        });
}

void QSAccount::getSnsUserInfoWithType(int32_t type, QSCompleteBlock completeBlock)
{
    disconnectAllTempSns();
    const std::shared_ptr<QSSns> sns = snsWithType(type);
    auto result = std::make_shared<QSUserInfoResult>();
    result->result = std::make_shared<QSUserInfoResultSet>();
    // An empty user info is set up front, so a refusal or a failure still delivers a non-null
    // object.
    result->result->qssnUserInfo = std::make_shared<QSUserInfo>();
    result->requestTag = type + QSTag::SnsUserInfoBase;
    if (!sns) {
        refuse(completeBlock, result, kSnsNotSupported, kNotSupported, kNotSupported);
        return;
    }
    sns->getUserinfoWithCompleteBlock([type, result, completeBlock](int32_t code, const std::string& message,
                                                                    const std::optional<nlohmann::json>& data) {
        if (code != 0) {
            // The connector's message serves as both text and detail, and the empty user info is
            // left in place.
            fail(*result, code, message, message);
        } else {
            result->result->qssnUserInfo =
                QSUserInfo::fromSnsDictionary(data.value_or(nlohmann::json()), type, QSAPrefCtl::qssn());
            // A network profile fills no middle name here.
            result->result->qssnUserInfo->middleName.reset();
        }
        deliver(completeBlock, result);
    });
}

std::optional<nlohmann::json> QSAccount::withDrawalUserInfoRecord()
{
    nlohmann::json record;
    // Any decode status other than Ok yields nullopt, which the caller treats as having no
    // withdrawal step.
    if (qs_signin::decipherLoginRecord(QSAPrefCtl::withDrawalUserInfo(), record) != qs_signin::LoginInfoStatus::Ok)
        return std::nullopt;
    return record;
}

bool QSAccount::removeConnectedSnsWithParentViewController(kitui::ViewController* parent, int32_t loginType,
                                                           QSCompleteBlock completeBlock)
{
    // Returns false without acting when there is no readable record, no integer memType within
    // int32 range, or no connector for it; true means a login will follow.
    const std::optional<nlohmann::json> record = withDrawalUserInfoRecord();
    if (!record)
        return false;
    const auto type = record->find("memType");
    if (type == record->end() || !type->is_number_integer())
        return false;
    const int64_t memType = type->get<int64_t>();
    // The range is checked before the cast, so a stored number too large for int32 cannot wrap
    // into another type.
    if (memType < INT32_MIN || memType > INT32_MAX)
        return false;
    const std::shared_ptr<QSSns> sns = snsWithType(static_cast<int32_t>(memType));
    if (!sns)
        return false;
    // Clears the stored record before logging in, so the withdrawal step runs only once;
    // loginEntry, when set, takes the place of loginWithType.
    auto goOn = [this, parent, loginType, completeBlock] {
        QSAPrefCtl::setWithDrawalUserInfo(std::nullopt);
        if (loginEntry)
            loginEntry(loginType, parent, completeBlock);
        else
            loginWithType(loginType, parent, completeBlock);
    };
    if (memType == LoginNaverChannel) {
        // Naver's sign-out is local and never reports: waiting for it would
        // stall every later sign-in until a restart.
        sns->logoutWithCompleteBlock(nullptr);
        goOn();
        return true;
    }
    // goOn runs whatever code the sign-out reports, so even a failed sign-out continues to the
    // login.
    sns->logoutWithCompleteBlock(
        [goOn](int32_t, const std::string&, const std::optional<nlohmann::json>&) { goOn(); });
    return true;
}
