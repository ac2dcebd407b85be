// The account's services: sign-out and unregistering, push keys, the
// player's user information and friends, country and locale, local
// notifications and the statistics sinks.

#include "qsaccount.h"
#include "qscodes.h"

#include "qsaprefctl.h"
#include "qsastats.h"
#include "qsconfig.h"
#include "qsdeviceutil.h"
#include "qsrequestservices.h"
#include "qslocale.h"
#include "orientation.h"
#include "qsnotification.h"
#include "qsresource.h"
#include "stringutil.h"
#include "qvudid.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Detail text used wherever no connector exists for the current or requested login type.
const char* const kNotSupported = "not supported accountType";

// Lets every path accept an empty completion: a null block is skipped instead of called.
void complete(const QSCompleteBlock& completeBlock, std::shared_ptr<QSResult> result)
{
    if (completeBlock)
        completeBlock(std::move(result));
}

// A broken sign-in's session goes; the caller hears of it once the store has
// that, so that what it does next (a sign-in) finds the player signed out.
// Only the account the call was made for goes: one another run stored since
// (a restore in the other window) stays.
void clearThenComplete(QSAccount& account, const QSSessionSeen& replaces, const QSCompleteBlock& completeBlock,
                       std::shared_ptr<QSResult> result)
{
    // The store outcome is ignored. The completion runs with the original result whether or not
    // the clear succeeded, and the result is captured by shared pointer.
    account.clear([completeBlock, result](const QSStoreOutcome&) { complete(completeBlock, result); }, replaces);
}

std::shared_ptr<QSResult> userInfoFailure(const std::optional<std::string>& detail)
{
    // Any user-info failure is reported with the InvalidSession code and the GetUserInfo tag,
    // whatever the underlying cause.
    return qs_makeResult<QSUserInfoResult>(QSCode::InvalidSession, QSResource::textWithID(QSText::UserInfoFailed),
                                           detail, QSTag::GetUserInfo);
}

std::shared_ptr<QSResult> friendsFailure(const std::optional<std::string>& detail)
{
    // Friends failures all share the FriendsFailed code and Friends tag, with the cause carried
    // only in the detail.
    return qs_makeResult<QSGetFriendsResult>(QSCode::FriendsFailed, QSResource::textWithID(QSText::FriendsFailed),
                                             detail, QSTag::Friends);
}

// The answer of the serial-number query that does not match the friends.
std::shared_ptr<QSResult> friendsMismatch()
{
    // Used when the serial list and the friend list differ in length; it carries an empty detail.
    return qs_makeResult<QSGetFriendsResult>(QSCode::FriendsFailed, QSResource::textWithID(QSText::FriendsMismatch),
                                             std::string());
}

std::shared_ptr<QSResult> copyOfAnswer(const QSResult& answer, int32_t tag)
{
    // Keeps the server answer's code, text and detail but retypes it as a friends result with the
    // given tag, so friends callers always receive that result type.
    return qs_makeResult<QSGetFriendsResult>(answer.errorCode, answer.errorText, answer.errorDetail, tag);
}

// Builds ids in the same order and count as the friends. The serial query's answer is matched back
// to friends by index, so no entry may be skipped.
std::vector<std::string> memIDsOf(const QSSnsUserArray& friends)
{
    std::vector<std::string> ids;
    for (size_t i = 0; i < friends.count(); ++i) {
        const auto user = friends.itemAtIndex(i);
        // A friend without an id still holds its place in the answer.
        ids.push_back(user && user->memID ? *user->memID : std::string());
    }
    return ids;
}

QSUserInfoResultSet* resultSetOf(const std::shared_ptr<QSResult>& answer)
{
    // Yields null when the answer is not a user-info result or carries no result set; callers
    // check before writing to it.
    auto* info = dynamic_cast<QSUserInfoResult*>(answer.get());
    return info ? info->result.get() : nullptr;
}

// Fills only the member type and the stored serial; each caller sets the remaining fields for its
// login type.
std::shared_ptr<QSUserInfo> plainUserInfo(int32_t loginType)
{
    auto record = std::make_shared<QSUserInfo>();
    record->memType = loginType;
    record->qssn = QSAPrefCtl::qssn();
    return record;
}

} // namespace

// --- sign-out and unregistering

void QSAccount::logout(QSCompleteBlock completeBlock)
{
    // The sign-out goes ahead only when refuseWhileChanging returns false; the completion is
    // handed to it as well.
    if (!refuseWhileChanging(completeBlock, QSTag::Logout, false))
        endService(false, std::move(completeBlock));
}

// Same gate as logout, then the shared path with unregister set.
void QSAccount::unregisterService(QSCompleteBlock completeBlock)
{
    if (!refuseWhileChanging(completeBlock, QSTag::Unregister, false))
        endService(true, std::move(completeBlock));
}

// The flow is: check the store is writable, send the logout or unregister request, on success
// remove the stored session, then disconnect the social connectors and answer.
void QSAccount::endService(bool unregister, QSCompleteBlock completeBlock)
{
    // Runs last in the chain. Connector sign-out and the disconnect of all social links happen
    // only for a zero error code; a failed answer is passed to the completion untouched.
    const auto signedOut = [this, unregister, completeBlock](std::shared_ptr<QSResult> answer, int32_t type) {
        if (answer->errorCode == 0) {
            // Naver connectors are unregistered or signed out to match the service call; both get
            // a null callback, so nothing waits on them.
            if (type == LoginNaverChannel || type == LoginNaver) {
                if (naver && unregister)
                    naver->unRegisterWithCompleteBlock(nullptr);
                else if (naver)
                    naver->logoutWithCompleteBlock(nullptr);
            } else if (type == LoginFacebook || type == LoginTwitter || type == LoginGooglePlus) {
                // The connector's report comes first, whatever its code.
                if (const auto sns = snsWithType(type)) {
                    sns->logoutWithCompleteBlock([completeBlock](int32_t, const std::string&, const auto&) {
                        complete(completeBlock, QSResult::initWithCode(0, std::string(), std::string(),
                                                                       QSTag::Logout));
                    });
                }
            }
            snsDisconnectAll();
            // Set only after a successful sign-out, together with the disconnect of every social
            // link.
            userInfoViewCheck = true;
        }
        complete(completeBlock, std::move(answer));
    };
    // Only this account is signed out: one another run stores meanwhile (a
    // restore in the other window) stays.
    const QSSessionSeen replaces = QSAPrefCtl::sessionSeen();
    auto answered = [this, signedOut, replaces](std::shared_ptr<QSResult> answer) {
        // The login type is read here, before removeAll runs.
        const int32_t type = loginType();
        // A server failure skips the store removal entirely and goes straight to the final step.
        if (answer->errorCode != 0) {
            signedOut(std::move(answer), type);
            return;
        }
        // Signed out at the server, the session the store still holds is
        // the one the game keeps: the sign-out fails here.
        QSAPrefCtl::removeAll(
            [signedOut, answer, type](const QSStoreOutcome& stored) {
                // A store failure is recorded on the answer, but the final step still runs with
                // that answer.
                if (!stored)
                    answer->failStore(stored);
                signedOut(answer, type);
            },
            replaces);
    };
    // The server ends its session at once, whatever the store does after:
    // it is asked only once the store has taken a write, as a switch keeps
    // its session aside first, and not while another run's restore or
    // switch holds the session.
    QSAPrefCtl::checkStoreWritable(
        [this, unregister, answered, completeBlock](const QSStoreOutcome& writable) {
            // Without a writable store no request is sent. The caller gets a code-0 result marked
            // with the store failure and tagged Logout or Unregister.
            if (!writable) {
                auto failed = qs_makeResult<QSResult>(0, std::nullopt, std::nullopt,
                                                      unregister ? QSTag::Unregister : QSTag::Logout);
                failed->failStore(writable);
                complete(completeBlock, std::move(failed));
            } else if (unregister) {
                // Both request kinds share the same answered handler; only the request type
                // differs.
                sendRequest(std::make_shared<QSUnregisterRequest>(answered));
            } else {
                sendRequest(std::make_shared<QSLogoutRequest>(answered));
            }
        },
        replaces);
}

// --- push

void QSAccount::unregisterPush(QSCompleteBlock completeBlock)
{
    // The push key is read from the preferences at call time and sent with the request.
    sendRequest(std::make_shared<QSUnregisterPushRequest>(QSAPrefCtl::pushKey(), std::move(completeBlock)));
}

// --- user information

void QSAccount::getUserInfo(QSCompleteBlock completeBlock)
{
    // Overwritten on every call, so it holds only the latest completion. The answers themselves go
    // to the completion captured below.
    getUserInfoCompleteBlockForApp = completeBlock;
    // Each answer goes to the completion of its own call, so that two calls
    // in flight are both answered.
    const QSSessionSeen seen = QSAPrefCtl::sessionSeen();
    // The login type is read again when the answer arrives; it is passed into userInfoAnswered
    // together with the session snapshot.
    auto request = std::make_shared<QSGetUserInfoRequest>([this, completeBlock, seen](std::shared_ptr<QSResult> answer) {
        userInfoAnswered(loginType(), seen, completeBlock, std::move(answer));
    });
    const int32_t type = loginType();
    // Only Naver types need a third-party token first; every other type sends the request at once.
    if (type != LoginNaverChannel && type != LoginNaver) {
        sendRequest(std::move(request));
        return;
    }
    if (!naver) {
        // With no Naver connector the session is cleared before the failure is reported.
        clearThenComplete(*this, seen, completeBlock, userInfoFailure(std::string(kNotSupported)));
        return;
    }
    naver->getAccessTokenWithCompleteBlock([this, request, completeBlock, seen](int32_t code,
                                                                                const std::string& message,
                                                                                const std::optional<nlohmann::json>& data) {
        if (code != 0) {
            // A token failure also clears the session. The connector's message becomes both the
            // text and the detail.
            clearThenComplete(*this, seen, completeBlock, QSResult::initWithCode(code, message, message));
            return;
        }
        // If the data lacks a string access token, the header stays "Bearer " with nothing after
        // it and is still sent. A token "abc" gives "Bearer abc".
        std::string bearer = "Bearer ";
        if (data && data->is_object()) {
            const auto token = data->find(QSSnsKey::AccessToken);
            if (token != data->end() && token->is_string())
                bearer += token->get<std::string>();
        }
        request->setThirdPartyToken(bearer);
        sendRequest(request);
    });
}

// Chooses a branch by login type. Each successful branch except Naver's stores a QSUserInfo record
// in the result set before completing, and any toast follows the completion.
void QSAccount::userInfoAnswered(int32_t type, const QSSessionSeen& seen, const QSCompleteBlock& completeBlock,
                                 std::shared_ptr<QSResult> answer)
{
    QSUserInfoResultSet* set = resultSetOf(answer);
    const bool ok = answer->errorCode == 0;
    // No toast when the result set is missing or its doToast flag is zero.
    const auto toast = [this, set](int32_t shown, const std::string& name) {
        if (set && set->doToast != 0)
            showUserInfoToast(shown, name);
    };

    // Social types fetch the profile from the connector. A profile failure, or a missing
    // connector, clears the session.
    if (ok && (type == LoginFacebook || type == LoginTwitter || type == LoginGooglePlus)) {
        const auto sns = currentLoginedSNS();
        const auto profile = [this, type, seen, completeBlock, answer, set, toast](
                                 int32_t code, const std::string& message,
                                 const std::optional<nlohmann::json>& data) {
            if (code != 0) {
                clearThenComplete(*this, seen, completeBlock, userInfoFailure(message));
                return;
            }
            // Missing profile data is read as an empty object, so a record is still built.
            auto record = QSUserInfo::fromSnsDictionary(data.value_or(nlohmann::json::object()), type,
                                                        QSAPrefCtl::qssn());
            if (set)
                set->qssnUserInfo = record;
            complete(completeBlock, answer);
            toast(type, record->name.value_or(std::string()));
        };
        if (sns)
            sns->getUserinfoWithCompleteBlock(profile);
        else
            profile(QSCode::InvalidSession, kNotSupported, std::nullopt);
        return;
    }

    if (ok && type == LoginQuarnCom) {
        auto record = plainUserInfo(type);
        const auto& maker = set ? set->qkUserInfo : nullptr;
        // The sub id is the maker serial as text, for example 1234 gives "1234"; without maker
        // info it is "0".
        record->subID = std::to_string(maker ? maker->QuarnSN : 0);
        if (maker) {
            record->name = maker->NickName;
            record->pictureUrl = maker->QuarnProfileThumbnailImageUrl_130;
        }
        if (set)
            set->qssnUserInfo = record;
        complete(completeBlock, answer);
        toast(type, record->name.value_or(std::string()));
        return;
    }

    // Email needs a second request. The caller is still answered with the first answer, now
    // carrying the built record.
    if (ok && type == LoginEmail) {
        sendRequest(std::make_shared<QSGetEmailUserInfoRequest>(
            [this, type, seen, completeBlock, answer, set, toast](std::shared_ptr<QSResult> me) {
                if (me->errorCode != 0) {
                    clearThenComplete(*this, seen, completeBlock, userInfoFailure(me->errorDetail));
                    return;
                }
                const auto* email = dynamic_cast<const QSGetEmailUserInfoResult*>(me.get());
                auto record = plainUserInfo(type);
                record->subID = email && email->extend ? email->extend->subId : std::nullopt;
                record->name = std::string();
                record->email = email ? email->email : std::nullopt;
                if (set)
                    set->qssnUserInfo = record;
                complete(completeBlock, answer);
                // The toast shows the stored email id rather than the record's name, which is set
                // empty.
                toast(type, QSAPrefCtl::emailId());
            }));
        return;
    }

    // Naver answers are passed through with no record and no toast.
    if (ok && (type == LoginNaverChannel || type == LoginNaver)) {
        complete(completeBlock, std::move(answer));
        return;
    }

    // Also reached by every failed answer of any type: an empty record is stored and the answer is
    // completed without clearing the session. Only guests may get a toast.
    auto record = plainUserInfo(type);
    record->subID = std::string();
    record->name = std::string();
    record->pictureUrl = std::string();
    if (set)
        set->qssnUserInfo = record;
    complete(completeBlock, answer);
    if (type == LoginGuest)
        toast(type, std::string());
}

// --- friends

void QSAccount::getFriends(QSCompleteBlock completeBlock)
{
    // An empty filter matches neither branch below, so both lists come back as built.
    getFriendsWithFilterType(std::string(), std::move(completeBlock));
}

void QSAccount::getFriendsWithFilterType(const std::string& filter, QSCompleteBlock completeBlock)
{
    // Any temporary social connections are dropped before the current connector is used.
    disconnectAllTempSns();
    const int32_t type = loginType();
    const auto sns = currentLoginedSNS();
    if (!sns) {
        complete(completeBlock, friendsFailure(std::string(kNotSupported)));
        return;
    }
    sns->getFriendsAllWithCompleteBlock(withQSSNs(
        type, completeBlock, [type, filter](const QSSnsUserArray& friends, const QSGetQSSNsResultSet& set, bool) {
            // With "friends" the invites list is emptied. With "invites", entries with a positive
            // serial are removed from the friends list; any other filter leaves both lists whole.
            auto result = QSGetFriendsResult::withFriends(friends, set.qsSNs.value_or(nlohmann::json()), type, false);
            // Friends with a number went to friends, the others to invites.
            if (filter == "friends") {
                result->result->invites->array.clear();
            } else if (filter == "invites") {
                auto& list = result->result->friends->array;
                list.erase(std::remove_if(list.begin(), list.end(),
                                          [](const auto& item) {
                                              // Treats every item as a QSUserInfo; the comparison
                                              // uses only its serial.
                                              return static_cast<const QSUserInfo&>(*item).qssn > 0;
                                          }),
                           list.end());
            }
            return result;
        }));
}

void QSAccount::getFriendsWithNextPage(bool nextPage, const std::string& filter, QSCompleteBlock completeBlock)
{
    // Pages through the connector of the current login type.
    getFriendsWithNextPage(nextPage, loginType(), filter, std::move(completeBlock));
}

void QSAccount::getFriendsWithNextPage(bool nextPage, int32_t type, const std::string& filter,
                                       QSCompleteBlock completeBlock)
{
    // The connector is chosen by the given type, not necessarily the current login.
    const auto sns = snsWithType(type);
    if (!sns) {
        complete(completeBlock, friendsFailure(std::string(kNotSupported)));
        return;
    }
    sns->getFriendsWithNextPage(nextPage, withQSSNs(type, completeBlock, [type, filter](const QSSnsUserArray& friends,
                                                                                      const QSGetQSSNsResultSet& set,
                                                                                      bool hasNext) {
        auto result = std::make_shared<QSGetFriendsResult>();
        result->requestTag = QSTag::Friends;
        result->result = std::make_shared<QSGetFriendsResultSet>();
        result->result->friends = std::make_shared<QSUserInfoArray>();
        result->result->invites = std::make_shared<QSUserInfoArray>();
        // Stored as 1 or 0 rather than as a bool.
        result->result->hasNext = hasNext ? 1 : 0;
        for (size_t i = 0; i < friends.count(); ++i) {
            const auto user = friends.itemAtIndex(i);
            if (!user)
                continue;
            // Index-aligned with the friends, because withQSSNs has already checked that both
            // counts match.
            const int64_t n = set.qsSNAt(i);
            const auto record = QSUserInfo::fromSnsUser(*user, type, n);
            const nlohmann::json* linked = set.linkedQSSNs(user->memID);
            // A positive serial lists the friend; a zero serial with no linked players makes an
            // invite. A negative serial lands in neither list.
            if (n > 0 && filter != "invites")
                result->result->friends->addObject(record);
            if (n == 0 && filter != "friends" && !linked)
                result->result->invites->addObject(record);
            // A friend linked with players is listed once for each.
            if (filter == "invites" || !linked || !linked->is_array())
                continue;
            for (const auto& serial : *linked) {
                auto copy = std::make_shared<QSUserInfo>();
                copy->copyFrom(*record);
                copy->qssn = serial.is_number_integer() ? serial.get<int64_t>() : 0;
                result->result->friends->addObject(copy);
            }
        }
        return result;
    }));
}

// Wraps a connector's friends callback: on success it asks the server for the friends' serials by
// member id, checks the counts match, then hands both to the builder.
QSSnsFriendsBlock QSAccount::withQSSNs(int32_t type, QSCompleteBlock completeBlock, FriendsBuilder make)
{
    return [this, type, completeBlock, make](int32_t code, const std::string& message, bool hasNext,
                                             std::shared_ptr<QSSnsUserArray> friends) {
        if (code != 0) {
            complete(completeBlock, friendsFailure(message));
            return;
        }
        // A null friend list becomes empty, so the request carries no ids and the count check
        // compares zero with zero.
        if (!friends)
            friends = std::make_shared<QSSnsUserArray>();
        auto request = std::make_shared<QSGetQSSNsRequest>([completeBlock, make, friends,
                                                            hasNext](std::shared_ptr<QSResult> answer) {
            const auto* qssns = dynamic_cast<const QSGetQSSNsResult*>(answer.get());
            // An error or an unexpected result type is passed on as a friends result tagged
            // Friends.
            if (answer->errorCode != 0 || !qssns) {
                complete(completeBlock, copyOfAnswer(*answer, QSTag::Friends));
                return;
            }
            const QSGetQSSNsResultSet empty;
            // A missing result set is treated as empty, which passes the count check only when
            // there are no friends.
            const QSGetQSSNsResultSet& set = qssns->result ? *qssns->result : empty;
            // For example, three friends but two serials gives the mismatch answer, and the
            // builder is never run.
            if (set.qsSNCount() != friends->count()) {
                complete(completeBlock, friendsMismatch());
                return;
            }
            complete(completeBlock, make(*friends, set, hasNext));
        });
        // The ids go in friend order, which is what lets serials be matched back by index.
        request->setMemType(type, memIDsOf(*friends));
        sendRequest(std::move(request));
    };
}

// --- country, locale, device

int QSAccount::country() const
{
    const int stored = QSAPrefCtl::country();
    // -1 marks an unset value; the country is then derived from the device's current region code.
    return stored != -1 ? stored : QSLocale::stringToCountry(QSLocale::currentRegionCode());
}

void QSAccount::setCountry(int value)
{
    QSAPrefCtl::setCountry(value);
}

int QSAccount::locale() const
{
    const int stored = QSAPrefCtl::locale();
    // An unset locale falls back to en_US.
    return stored != -1 ? stored : QSLocale::stringToLocale("en_US");
}

void QSAccount::setLocale(int value)
{
    QSAPrefCtl::setLocale(value);
}

void QSAccount::countryWithCompleteBlock(QSCompleteBlock completeBlock)
{
    auto request = std::make_shared<QSGetCountryRequest>([this, completeBlock](std::shared_ptr<QSResult> answer) {
        if (answer->errorCode == 0) {
            complete(completeBlock, std::move(answer));
            return;
        }
        // The country we know answers for the server.
        auto local = std::make_shared<QSGetCountryResult>();
        local->errorText = std::string();
        local->result = std::make_shared<QSGetCountryResultSet>();
        local->result->country = QSLocale::countryToString(country());
        complete(completeBlock, local);
    });
    const auto code = [](const std::optional<std::string>& text) {
        // Absent or non-numeric text gives 0; "450" gives 450.
        return text ? static_cast<int32_t>(strtol(text->c_str(), nullptr, 10)) : 0;
    };
    // Both the mobile country code and the network code are parsed the same way before the request
    // is sent.
    request->setMcc(code(QSDeviceUtil::mcc()), code(QSDeviceUtil::mnc()));
    sendRequest(std::move(request));
}

std::string QSAccount::uuid() const
{
    return QVUDID::value();
}

std::string QSAccount::lastQuarnComID() const
{
    return QSAPrefCtl::lastQuarnComID();
}

unsigned QSAccount::supportedOrientationMaskInPlist() const
{
    const QSConfigValues config = QSConfig::get();
    const auto it = config.info.find("UISupportedInterfaceOrientations");
    // A missing key means every orientation is allowed.
    if (it == config.info.end())
        return kInterfaceOrientationMaskAll;
    static const struct
    {
        const char* name;
        InterfaceOrientation orientation;
    } names[] = {
        {"UIInterfaceOrientationPortrait", eInterfacePortrait},
        {"UIInterfaceOrientationPortraitUpsideDown", eInterfacePortraitUpsideDown},
        {"UIInterfaceOrientationLandscapeLeft", eInterfaceLandscapeLeft},
        {"UIInterfaceOrientationLandscapeRight", eInterfaceLandscapeRight},
    };
    // A comma-separated list.
    std::vector<std::string> entries;
    // Each item is compared to the names after stripString; unknown names add nothing to the mask.
    splitString(it->second, entries, ",", -1);
    unsigned mask = 0;
    for (const auto& entry : entries) {
        for (const auto& n : names) {
            if (stripString(entry, std::string()) == n.name)
                mask |= interfaceOrientation_mask(n.orientation);
        }
    }
    // No recognised name gives the full mask.
    // "UIInterfaceOrientationPortrait,UIInterfaceOrientationLandscapeLeft" gives those two bits.
    return mask == 0 ? kInterfaceOrientationMaskAll : mask;
}

// --- local notifications

void QSAccount::dispatchLocalPushWithData(const std::shared_ptr<QSNotificationData>& data)
{
    // Local notifications go straight to QSNotification without state kept by the account.
    QSNotification::dispatch(data);
}

void QSAccount::cancelLocalPush(int32_t notificationID)
{
    QSNotification::cancelWithNotificationID(notificationID);
}

void QSAccount::cancelAllLocalPush()
{
    QSNotification::cancelAll();
}

// --- statistics

void QSAccount::setUpStats()
{
    // The stats manager is the shared instance; the configured sinks are added with the device id.
    statsMgr = QSAStatsManager::getInstance();
    statsMgr->addConfiguredStats(QVUDID::value());
}
