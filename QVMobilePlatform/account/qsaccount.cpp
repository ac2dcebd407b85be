/*
 * Implements the single account object that owns the service exchange, the social-network
 * sign-ins, the loading cover and the stats sink. It also drives every sign-in to its end.
 * loginCompleted is the common end of sign-in requests: it sorts results by error code, stores a
 * successful session from the temporary keys, and routes a sign-in whose terms are not yet agreed
 * through agree or the terms screen. A per-network JSON record of networks connected only for the
 * current sign-in, persisted through QSAPrefCtl, lets a failure log those networks out again. The
 * instance is created lazily once per process and never destroyed.
 */
#include "qsaccount.h"

#include "qsapple.h"
#include "qscodes.h"
#include "qsfacebook.h"
#include "qsgooglesignin.h"
#include "qsnaverchannel.h"
#include "qsnaverlogin.h"
#include "qstwitter.h"

#include "qsalertview.h"
#include "qsaprefctl.h"
#include "qsastats.h"
#include "qsconfig.h"
#include "qsexchange.h"
#include "qsloadingview.h"
#include "qsrequest.h"
#include "qsrequestcontent.h"
#include "qsrequestlogin.h"
#include "qsrequestservices.h"
#include "qsresource.h"
#include "qsscreenfactory.h"
#include "qsservice.h"
#include "qsviewcontrolleraddition.h"
#include "qvmpcrypto.h"
#include "qvudid.h"
#include "uiwebview.h"
#include "uiwindow.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// This mutex only serialises the first creation; later reads go through the atomic pointer without
// locking.
std::mutex s_mutex;
std::atomic<QSAccount*> s_instance{nullptr};

bool hasInfo(const QSConfigValues& config, const char* key)
{
    return config.info.count(key) != 0;
}

std::string info(const QSConfigValues& config, const char* key)
{
    const auto it = config.info.find(key);
    return it == config.info.end() ? std::string() : it->second;
}

} // namespace

// The order matters: a set-aside session is recovered before the service and exchange are built,
// so they start from the restored state.
QSAccount::QSAccount(std::optional<std::string> serviceID)
{
    serviceID_ = serviceID;
    // A switch or restore left unfinished by a run that has ended.
    QSAPrefCtl::recoverSessionAside();
    service_ = std::make_shared<QSService>(serviceID_);
    exchange_ = std::make_shared<QSExchange>(service_, qs_kitPolicies());
    // Where a sign-in's return address goes when the application has no
    // URL entry of its own.
    QSNaverLoginConnection::shared().setURLOwner([this](const std::string& url, const std::string& sourceApplication) {
        return handleURL(url, sourceApplication);
    });
    QSAPrefCtl::setIsGlobal(isGlobalServiceID(serviceID_));
    const std::shared_ptr<kitui::Window> window = kitui::mainWindow();
    // With no main window yet, the cover starts with a zero frame; showLoading resizes it to the
    // window each time it is added.
    loadingView_ = std::make_shared<QSLoadingView>(window ? window->bounds() : kitui::Rect{0, 0, 0, 0});
    loadingView_->setTag(kLoadingViewTag);
    setUpStats();
    const QSConfigValues config = QSConfig::get();
    // Each network is built only when its configuration keys are present. Twitter needs all three
    // keys and Naver all four, so a missing key leaves that pointer null.
    if (hasInfo(config, "FacebookAppID"))
        facebook = std::make_shared<QSFacebook>(info(config, "FacebookAppID"));
    gplus = QSGoogleSignIn::fromConfig(config);
    if (gplus) {
        if (loginType() == LoginGooglePlus) {
            // The stored session that was seen at construction is captured, so a later failed
            // check clears only that session and not one stored meanwhile by another run.
            gplus->isConnectWithCompleteBlock(
                [this, seen = QSAPrefCtl::sessionSeen()](int32_t code, const std::string&, const auto&) {
                    // A stored sign-in whose authorisation is gone is
                    // forgotten; not one another run stored meanwhile.
                    if (code != 0)
                        clear({}, seen);
                });
        }
    }
    apple = std::make_shared<QSApple>();
    if (hasInfo(config, "TwitterConsumerKey") && hasInfo(config, "TwitterConsumerSecret") &&
        hasInfo(config, "TwitterCallbackURL"))
        twitter = std::make_shared<QSTwitter>(info(config, "TwitterConsumerKey"), info(config, "TwitterConsumerSecret"),
                                              info(config, "TwitterCallbackURL"));
    if (hasInfo(config, "NAVER_OAUTH_CLIENT_ID") && hasInfo(config, "NAVER_OAUTH_CLIENT_SECRET") &&
        hasInfo(config, "NAVER_OAUTH_CALLBACK_URL") && hasInfo(config, "NAVER_OAUTH_CLIENT_NAME"))
        naver = std::make_shared<QSNaverChannel>(info(config, "NAVER_OAUTH_CLIENT_ID"),
                                                 info(config, "NAVER_OAUTH_CLIENT_SECRET"),
                                                 info(config, "NAVER_OAUTH_CALLBACK_URL"),
                                                 info(config, "NAVER_OAUTH_CLIENT_NAME"));
    loadTempSnsConnectionInfo();
    installScreens();
    // The kit's first page then opens in a fraction of the engine's start.
    kitui::webEngineWarmUp();
}

bool QSAccount::isGlobalServiceID(const std::optional<std::string>& serviceID)
{
    // strtoll reads the leading digits: "1234" gives 1234 and counts as global, "999" does not,
    // and a non-numeric or absent ID reads as 0.
    const long long number = serviceID ? strtoll(serviceID->c_str(), nullptr, 10) : 0;
    return number > 999;
}

std::optional<std::string> QSAccount::serviceIDFromInfo(const std::optional<std::string>& info)
{
    return QSService::serviceIDFromInfo(info);
}

QSAccount* QSAccount::getInstance(const std::optional<std::string>& serviceID)
{
    // Double-checked creation: a fast acquire load, then a second check under the lock so
    // concurrent first calls build only one instance. Only the first call's serviceID is used;
    // later arguments are ignored.
    QSAccount* instance = s_instance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::lock_guard<std::mutex> lock(s_mutex);
    instance = s_instance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new QSAccount(serviceID); // lives for the whole process
        s_instance.store(instance, std::memory_order_release);
    }
    return instance;
}

QSAccount* QSAccount::getInstance()
{
    if (QSAccount* instance = s_instance.load(std::memory_order_acquire))
        return instance;
    // The no-argument form derives the service ID from the configuration only when the instance
    // does not exist yet.
    return getInstance(serviceIDFromInfo(QSConfig::get().serviceIDInfo));
}

int32_t QSAccount::requestTypeFromLoginType(int32_t loginType)
{
    // Any type without its own case, such as Game Center, maps to the generic sign-in tag.
    switch (loginType) {
    case LoginQuarnCom: return QSTag::SignInQuarnCom;
    case LoginNaverChannel: return QSTag::SignInNaverChannel;
    case LoginEmail: return QSTag::SignInEmail;
    case LoginFacebook: return QSTag::SignInFacebook;
    case LoginTwitter: return QSTag::SignInTwitter;
    case LoginGooglePlus: return QSTag::SignInGooglePlus;
    case LoginNaver: return QSTag::SignInNaver;
    case LoginKakao: return QSTag::SignInKakao;
    case LoginGuest: return QSTag::SignInGuest;
    default: return QSTag::SignIn;
    }
}

int32_t QSAccount::qssnRequestTypeFromLoginType(int32_t loginType)
{
    // Kakao has a sign-in tag but no query tag here, so it falls to the generic query, as any
    // unlisted type does.
    switch (loginType) {
    case LoginQuarnCom: return QSTag::QssnQueryQuarnCom;
    case LoginNaverChannel: return QSTag::QssnQueryNaverChannel;
    case LoginEmail: return QSTag::QssnQueryEmail;
    case LoginFacebook: return QSTag::QssnQueryFacebook;
    case LoginTwitter: return QSTag::QssnQueryTwitter;
    case LoginGooglePlus: return QSTag::QssnQueryGooglePlus;
    case LoginNaver: return QSTag::QssnQueryNaver;
    case LoginGuest: return QSTag::QssnQueryGuest;
    default: return QSTag::QssnQuery;
    }
}

int QSAccount::loginType() const
{
    // A session another run set aside and left as it ended is back first.
    QSAPrefCtl::recoverSessionAside();
    return QSAPrefCtl::loginType();
}

int QSAccount::playerLoginType() const
{
    // With no active sign-in, this reports the type of a session set aside, if there is one, and
    // otherwise LoginNone.
    const int type = loginType();
    if (type != LoginNone)
        return type;
    return QSAPrefCtl::loginTypeAside().value_or(type);
}

bool QSAccount::canSnsConnectWithGuest() const
{
    return infoFlag("snsConnectWithGuest");
}

void QSAccount::sendRequest(std::shared_ptr<QSRequest> request)
{
    exchange_->send(request);
}

void QSAccount::clear(QSStoreDone done, const std::optional<QSSessionSeen>& replaces)
{
    // replaces limits the removal to that session when given. Only Facebook, Google and Twitter
    // are then logged out; Apple and Naver are left alone.
    QSAPrefCtl::removeAll(std::move(done), replaces);
    snsDisconnectAll();
}

void QSAccount::snsDisconnectAll()
{
    for (const auto& sns : {facebook, gplus, twitter}) {
        if (sns)
            sns->logoutWithCompleteBlock(nullptr);
    }
}

bool QSAccount::checkTermsAgree(const QSResult& signInResult)
{
    return qs_signin::termsAgreed(signInResult);
}

QSCompleteBlock QSAccount::makeLoginCompleteBlock(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    return [this, parent, completeBlock](std::shared_ptr<QSResult> result) {
        loginCompleted(parent, completeBlock, std::move(result));
    };
}

void QSAccount::loginCompleted(kitui::ViewController* parent, const QSCompleteBlock& completeBlock,
                               std::shared_ptr<QSResult> result)
{
    // A null completion block is tolerated; results are then dropped.
    const auto complete = [completeBlock](std::shared_ptr<QSResult> r) {
        if (completeBlock)
            completeBlock(std::move(r));
    };
    // A sign-in stored now keeps the loading view until it is: the screen
    // under it takes no close meanwhile, which would tell the game of a
    // cancel while the store takes the sign-in.
    const bool stores = result->errorCode == 0 && checkTermsAgree(*result);
    if (!stores)
        hideLoading();
    // The guest-connection flag is consumed once per completion; only an AlreadyLoginUser answer
    // below sets it again.
    const bool connectedBeforeGuest = tempIsConnectedSnsTypeWithGuest.value_or(false);
    tempIsConnectedSnsTypeWithGuest.reset();

    const int32_t tempType = QSAPrefCtl::tempLoginType();
    // Any failed sign-in first logs out a network that was connected just for it.
    if (result->errorCode != 0)
        disconnectTempSnsWithSnsType(tempType);
    // The sign-in holds: the network it connected stays, the queried
    // records go. Deferred past a terms screen whose list may not come.
    const auto signedIn = [this, tempType] {
        setTempSnsConnectionInfoWithSnsType(tempType, false);
        QSAPrefCtl::clearTempUserLoginInfo();
    };

    const bool guestKeepsNetwork = canSnsConnectWithGuest() && connectedBeforeGuest;
    switch (result->errorCode) {
    case QSCode::AlreadyLoginUser:
        // When a guest may keep a network, the flag is re-armed so the next completion still
        // treats the network as connected before the guest.
        if (guestKeepsNetwork)
            tempIsConnectedSnsTypeWithGuest = true;
        complete(result);
        return;
    case QSCode::SnsLinkedElsewhere:
        if (!guestKeepsNetwork) {
            std::shared_ptr<QSSns> sns;
            // The network to log out is chosen from the request tag, since the temporary login
            // type may not match the failed request.
            switch (result->requestTag) {
            case QSTag::SignInFacebook: sns = facebook; break;
            case QSTag::SignInTwitter: sns = twitter; break;
            case QSTag::SignInGooglePlus: sns = gplus; break;
            default: break;
            }
            if (sns)
                sns->logoutWithCompleteBlock([](int32_t, const std::string&, const auto&) {});
        }
        complete(result);
        return;
    case 0: break;
    // Every other non-zero code is handed straight to the caller without storing anything.
    default: complete(result); return;
    }

    const auto* login = dynamic_cast<const QSLoginResult*>(result.get());
    const std::optional<QSSessionSeen> replaces = login ? login->replaces : std::nullopt;
    // The request already stored the session with its answer, so only the temporary records are
    // cleaned up.
    if (stores && login && login->sessionStored) {
        // Stored with its answer.
        hideLoading();
        signedIn();
        complete(result);
        return;
    }
    if (stores) {
        // The temporary sign-in keys are copied into the stored session. On failure the temporary
        // network is dropped and the result is marked as a store failure before it is reported.
        QSAPrefCtl::copyFromTempKeys(
            [this, result, complete, signedIn, tempType](const QSStoreOutcome& stored) {
                hideLoading();
                if (stored) {
                    signedIn();
                } else {
                    disconnectTempSnsWithSnsType(tempType);
                    result->failStore(stored);
                }
                complete(result);
            },
            replaces);
        return;
    }
    // The agreement confirms the sign-in over the account it replaces.
    termsReplaces_ = replaces;
    if (QSAPrefCtl::getIsTermsOfAgree()) {
        // Agreed on this device before the sign-in: send that agreement.
        nlohmann::json saved = nlohmann::json::parse(QSAPrefCtl::getSaveTerms(), nullptr, false);
        auto terms = QSObject::qsobjectFromDictionary<QSGetTermResult>(saved.is_object() ? saved
                                                                                         : nlohmann::json::object());
        agree(terms->result ? terms->result->terms : nullptr, [this, result, complete, signedIn, tempType,
                                                               replaces](std::shared_ptr<QSResult> answer) {
            // These three codes end the sign-in with a fresh result under the original request tag
            // and skip the store.
            if (answer->errorCode == QSCode::NoResultObject || answer->errorCode == QSCode::StoreFailed ||
                answer->errorCode == QSCode::SignInRunning) {
                // An answer that cannot be read, or whose sign-in the store
                // could not keep (or another run's change refused), may have
                // taken the agreement and replaced the sign-in's token: the
                // sign-in fails, and the session the store holds stays.
                disconnectTempSnsWithSnsType(tempType);
                complete(qs_makeResult<QSLoginResult>(answer->errorCode, answer->errorText, answer->errorDetail,
                                                      result->requestTag));
                return;
            }
            const auto stored = [this, result, answer, complete, signedIn, tempType](const QSStoreOutcome& outcome) {
                if (!outcome) {
                    disconnectTempSnsWithSnsType(tempType);
                    result->failStore(outcome);
                    complete(result);
                    return;
                }
                signedIn();
                // The agreement's own error fields are copied over only on success; a failed
                // agreement keeps the sign-in result's fields.
                if (answer->errorCode == 0) {
                    result->errorCode = answer->errorCode;
                    result->errorText = answer->errorText;
                    result->errorDetail = answer->errorDetail;
                }
                complete(result);
            };
            // A failed agreement still commits the sign-in; a taken one is
            // stored with its answer (agree).
            if (answer->errorCode != 0) {
                showLoading();
                QSAPrefCtl::copyFromTempKeys(
                    [this, stored](const QSStoreOutcome& outcome) {
                        hideLoading();
                        stored(outcome);
                    },
                    replaces);
            } else {
                stored(QSStoreOutcome{});
            }
        });
        return;
    }
    // The first callback handles the terms screen's answer. The second runs when the terms list
    // cannot be fetched, so the screen is never shown.
    goTermsAgree(
        parent, false,
        [this, complete, signedIn, replaces](std::shared_ptr<QSResult> answer) {
            signedIn();
            // A session the store could not take, or another run's change
            // refused, leaves the one it holds; terms refused clear the
            // account this sign-in replaces, not one another run stored.
            if (answer->errorCode != 0 && answer->errorCode != QSCode::StoreFailed &&
                answer->errorCode != QSCode::SignInRunning)
                clear([complete, answer](const QSStoreOutcome&) { complete(answer); }, replaces);
            else
                complete(std::move(answer));
        },
        [this, complete, tempType, tag = result->requestTag](std::shared_ptr<QSResult> answer) {
            // No terms, no agreement: the sign-in failed, and the session
            // the player had stays (the switch puts it back).
            disconnectTempSnsWithSnsType(tempType);
            complete(qs_makeResult<QSLoginResult>(answer->errorCode, answer->errorText, answer->errorDetail, tag));
        });
}

void QSAccount::agree(const std::shared_ptr<QSTermArray>& terms, QSCompleteBlock completeBlock)
{
    showLoading();
    // The screen stays covered until the sign-in is stored, with the
    // agreement's answer, in one write (or failed).
    auto request = std::make_shared<QSAgreeTermsRequest>([this, completeBlock](std::shared_ptr<QSResult> answer) {
        hideLoading();
        if (answer->errorCode == 0) {
            // On success the tag is rewritten to the current login type's sign-in tag. An unmapped
            // type gives the generic tag, which leaves the answer's own tag in place.
            const int32_t tag = requestTypeFromLoginType(loginType());
            if (tag != QSTag::SignIn)
                answer->requestTag = tag;
        }
        if (completeBlock)
            completeBlock(std::move(answer));
    });
    // The agreement commits the sign-in over the session saved in termsReplaces_ by
    // loginCompleted.
    request->commitSignIn(termsReplaces_);
    if (terms)
        request->setTerms(*terms);
    sendRequest(std::move(request));
}

void QSAccount::goTermsAgree(kitui::ViewController* parent, bool useSave, QSCompleteBlock completeBlock,
                             QSCompleteBlock listFailed)
{
    showLoading();
    std::weak_ptr<kitui::ViewController> weakParent;
    if (parent)
        weakParent = parent->weak_from_this();
    // Without a separate handler, a list failure is reported through the normal completion.
    if (!listFailed)
        listFailed = completeBlock;
    auto answered = [this, weakParent, useSave, completeBlock, listFailed](std::shared_ptr<QSResult> answer) {
        hideLoading();
        if (answer->errorCode != 0) {
            showNoticeAlert(answer->errorText);
            // Told at once, not when the alert closes: a switch puts the
            // old session back now, whatever becomes of the run.
            if (listFailed)
                listFailed(std::move(answer));
            return;
        }
        // A parent gone meanwhile (or none given): the game's root shows it,
        // or the sign-in would never end.
        std::shared_ptr<kitui::ViewController> presenter = weakParent.lock();
        // The presenter falls back to the root view controller; with neither available, the terms
        // screen is not shown.
        if (!presenter)
            presenter = getRootViewController();
        auto terms = std::dynamic_pointer_cast<QSGetTermResult>(answer);
        auto screen = qsscreens::termsAgree(terms && terms->result ? terms->result->terms : nullptr, useSave,
                                            completeBlock);
        if (presenter)
            qsPresentKitFlow(*presenter, screen);
    };
    // Global services request the terms list with method "app"; others use the plain terms
    // request.
    if (QSAPrefCtl::isGlobal()) {
        auto request = std::make_shared<QSGetTermsListRequest>(answered);
        request->setTermsMethod("app");
        sendRequest(std::move(request));
    } else {
        sendRequest(std::make_shared<QSGetTermsRequest>(answered));
    }
}

void QSAccount::recoverUser(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    qs_signin::LoginInfo record;
    // The sign-in record saved at withdrawal supplies the ID, password and member type for the
    // recovery.
    qs_signin::decipherLoginInfo(QSAPrefCtl::withDrawalUserInfo(), record);
    const int32_t memType = record.memType;
    // When a change is already running, refuseWhileChanging handles the completion itself and
    // nothing is sent.
    if (refuseWhileChanging(completeBlock, requestTypeFromLoginType(memType), true))
        return;
    // Whatever request tag the answer carries, the caller sees the sign-in tag of the recovered
    // member type.
    auto tagged = [memType, completeBlock](std::shared_ptr<QSResult> result) {
        result->requestTag = requestTypeFromLoginType(memType);
        if (completeBlock)
            completeBlock(std::move(result));
    };
    auto request = std::make_shared<QSRecoverUserRequest>(record.userID, record.passwd, memType, QSTag::RecoverUser,
                                                          makeLoginCompleteBlock(parent, tagged));
    // The recovery commits over the session seen now, so a session stored meanwhile by another run
    // is not overwritten.
    request->commitOver(QSAPrefCtl::sessionSeen());
    sendRequest(std::move(request));
}

bool QSAccount::handleURL(const std::string& url, const std::string& sourceApplication,
                          const nlohmann::json& annotation)
{
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    const size_t colon = url.find(':');
    // Text without a colon, with the colon first, or starting with a non-letter is refused before
    // any network sees it. For example, "1fb:x" and ":x" both return false.
    if (colon == std::string::npos || colon == 0 || !isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    const std::string scheme = url.substr(0, colon);
    const auto decide = [&](const std::shared_ptr<QSSns>& sns) {
        return sns ? sns->handleURL(url, sourceApplication, annotation) : false;
    };
    // Any scheme beginning with "fb", such as "fb123", goes only to Facebook, even when Facebook
    // is not configured.
    if (scheme.rfind("fb", 0) == 0)
        return decide(facebook);
    const QSConfigValues config = QSConfig::get();
    if (hasInfo(config, "NAVER_OAUTH_CALLBACK_URL") &&
        url.rfind(info(config, "NAVER_OAUTH_CALLBACK_URL") + "://thirdPartyLoginResult", 0) == 0)
        return decide(naver);
    // The Google return address must begin with the bundle identifier as scheme followed by
    // "://api/sso".
    if (url.rfind(config.bundleIdentifier + "://api/sso", 0) == 0)
        return decide(gplus);
    return false;
}

void QSAccount::registerPush(const std::optional<QVBytes>& deviceToken)
{
    registerPushWithDeviceToken(deviceToken, nullptr);
}

void QSAccount::registerPushWithDeviceToken(const std::optional<QVBytes>& deviceToken, QSCompleteBlock completeBlock)
{
    std::optional<std::string> key;
    // A token that converts to hex is saved as the new push key. If there is no token, or the
    // conversion fails, the stored key is used instead.
    if (deviceToken) {
        key = QVMPCrypto::dataToHex(deviceToken);
        if (key)
            QSAPrefCtl::setPushKey(*key);
    }
    if (!key)
        key = QSAPrefCtl::pushKey();
    // With an empty key nothing is sent, and the completion block is never called.
    if (key->empty())
        return;
    sendRequest(std::make_shared<QSRegisterPushRequest>(*key, [completeBlock](std::shared_ptr<QSResult> answer) {
        if (completeBlock)
            completeBlock(std::move(answer));
    }));
}

void QSAccount::sendEventWithCategory(const std::string& category, const std::string& action,
                                      const std::string& label, const std::string& value)
{
    // Every stats call here is a no-op when no stats manager was set up.
    if (statsMgr)
        statsMgr->sendEventWithCategory(category, action, label, value);
}

void QSAccount::sendScreen(const std::string& name)
{
    if (statsMgr)
        statsMgr->sendScreen(name);
}

void QSAccount::sendEcommerceTransaction(const std::string& transactionID, const std::string& affiliation,
                                         double revenue, double tax, double shipping, const std::string& currencyCode)
{
    if (statsMgr)
        statsMgr->sendEcommerceTransaction(transactionID, affiliation, revenue, tax, shipping, currencyCode);
}

// The price stays a double and the quantity a whole number on their way to
// the sinks.
void QSAccount::sendEcommerceItem(const std::string& transactionID, const std::string& name, const std::string& sku,
                                  const std::string& category, double price, int64_t quantity,
                                  const std::string& currencyCode)
{
    if (statsMgr)
        statsMgr->sendEcommerceItem(transactionID, name, sku, category, price, quantity, currencyCode);
}

void QSAccount::startSession()
{
    if (statsMgr)
        statsMgr->startSession();
}

void QSAccount::endSession()
{
    if (statsMgr)
        statsMgr->endSession();
}

std::shared_ptr<QSSns> QSAccount::snsWithType(int32_t type) const
{
    switch (type) {
    case LoginNaverChannel: return naver;
    case LoginFacebook: return facebook;
    case LoginTwitter: return twitter;
    case LoginGooglePlus: return gplus;
    case LoginGameCenter: return apple;
    default: return nullptr;
    }
}

// The record is keyed by the type in decimal text, so type 3 becomes {"3": false}. Each change is
// written back to the preferences at once.
void QSAccount::setTempSnsConnectionInfoWithSnsType(int32_t type, bool isConnected)
{
    if (!tempSnsConnectionInfo)
        tempSnsConnectionInfo = nlohmann::json::object();
    (*tempSnsConnectionInfo)[std::to_string(type)] = isConnected;
    QSAPrefCtl::setTempSnsConnectionInfo(tempSnsConnectionInfo->dump());
}

void QSAccount::loadTempSnsConnectionInfo()
{
    nlohmann::json stored = nlohmann::json::parse(QSAPrefCtl::tempSnsConnectionInfo(), nullptr, false);
    // An unparsable text leaves no record at all; valid JSON that is not an object becomes an
    // empty record.
    if (stored.is_discarded())
        tempSnsConnectionInfo.reset();
    else if (stored.is_object())
        tempSnsConnectionInfo = std::move(stored);
    else
        tempSnsConnectionInfo = nlohmann::json::object(); // not a record: none kept
}

void QSAccount::disconnectTempSnsWithSnsType(int32_t type)
{
    if (!tempSnsConnectionInfo)
        return;
    const auto it = tempSnsConnectionInfo->find(std::to_string(type));
    // Only a type recorded as true is acted on. Missing, non-boolean or false entries change
    // nothing.
    if (it == tempSnsConnectionInfo->end() || !it->is_boolean() || !it->get<bool>())
        return;
    if (type == LoginFacebook && facebook) {
        // Facebook is checked for a live connection first; the weak pointer keeps the check from
        // holding the network object alive.
        std::weak_ptr<QSSns> weak = facebook;
        facebook->isConnectWithCompleteBlock([weak](int32_t code, const std::string&, const auto&) {
            if (auto sns = weak.lock(); sns && code == 0)
                sns->logoutWithCompleteBlock(nullptr);
        });
    } else if ((type == LoginGooglePlus && gplus) || (type == LoginTwitter && twitter)) {
        snsWithType(type)->logoutWithCompleteBlock(nullptr);
    }
    // The flag is cleared for every recorded type, including ones with no logout here, such as
    // Naver.
    setTempSnsConnectionInfoWithSnsType(type, false);
}

void QSAccount::disconnectAllTempSns()
{
    if (!tempSnsConnectionInfo)
        return;
    // Types are collected first so the record is not changed while it is being iterated. A key
    // that is not a number reads as type 0.
    std::vector<int32_t> types;
    for (const auto& item : tempSnsConnectionInfo->items())
        types.push_back(static_cast<int32_t>(strtol(item.key().c_str(), nullptr, 10)));
    for (int32_t type : types)
        disconnectTempSnsWithSnsType(type);
}

void QSAccount::showLoading()
{
    const std::shared_ptr<kitui::Window> window = kitui::mainWindow();
    // The tag test keeps the cover from being added twice when loading is shown again before it is
    // hidden.
    if (window && !window->viewWithTag(kLoadingViewTag)) {
        // It covers the window, whatever size the window had when the
        // account was made.
        loadingView_->setFrame(window->bounds());
        window->addSubview(loadingView_);
    }
    loadingView_->setHidden(false);
}

void QSAccount::hideLoading()
{
    // Hiding is also safe when the cover was never added.
    loadingView_->setHidden(true);
    loadingView_->removeFromSuperview();
}

void QSAccount::showNoticeAlert(const std::optional<std::string>& message)
{
    // The alert has a single OK button and no click handlers.
    QSAlertView::initWithTitle(QSResource::textWithID(QSText::Notice), message, {QSResource::textWithID(QSText::OK)})
        ->showWithClickedButton(nullptr, nullptr, nullptr);
}
