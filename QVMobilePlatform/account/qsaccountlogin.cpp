// The account's sign-in flows: sign-in by login type, QSSN queries and
// login by queried number, the resolution of a refused sign-in, the welcome
// toast and the maker-account join pages.
#include "qsaccount.h"
#include "qscodes.h"

#include "qsalertview.h"
#include "qsaprefctl.h"
#include "qsconfig.h"
#include "qsjoinpages.h"
#include "qsnaverchannel.h"
#include "qsrequestlogin.h"
#include "qsrequestservices.h"
#include "qsresource.h"
#include "qsscreenfactory.h"
#include "qstoast.h"
#include "qsviewcontrolleraddition.h"
#include "qvjoinscreen.h"
#include "uiclock.h"

#include <initializer_list>

namespace {

constexpr double kMakerSignInWait = 2.0;

// Looks up the text for a resource id through QSResource; every user-facing string in this file
// other than the fixed English failure texts comes from here.
std::string text(int id)
{
    return QSResource::textWithID(id);
}

// Fills the "%@" placeholders of a format in order.
std::string fill(const std::string& format, std::initializer_list<std::string> values)
{
    std::string out;
    size_t from = 0;
    auto value = values.begin();
    // Each match copies the text since the previous placeholder, then the next value. A
    // placeholder left after the values run out gets nothing in its place, and surplus values are
    // never used. Example: fill("%@ [%@]", {"Hi", "Ann"}) copies "", then "Hi", then " [", then
    // "Ann", and the tail gives "Hi [Ann]".
    for (size_t at = format.find("%@"); at != std::string::npos; at = format.find("%@", from)) {
        out.append(format, from, at - from);
        if (value != values.end())
            out += *value++;
        from = at + 2;
    }
    // Copies the tail after the last placeholder, or the whole format when it has none.
    out.append(format, from, std::string::npos);
    return out;
}

// An empty completion is skipped here, so every path in this file can answer without checking
// whether a block was given.
void answer(const QSCompleteBlock& completeBlock, std::shared_ptr<QSResult> result)
{
    if (completeBlock)
        completeBlock(std::move(result));
}

// A sign-in or query of a type this kit has no way for (a network whose
// keys are missing, Game Center, an unknown number).
void answerNotSupported(const QSCompleteBlock& completeBlock, int32_t tag)
{
    // The not-supported text serves as both the error text and the message, and the result carries
    // the caller's tag as its request tag.
    answer(completeBlock, qs_makeResult<QSLoginResult>(QSAccount::kSnsNotSupported, QSAccount::kSnsNotSupportedText,
                                                       QSAccount::kSnsNotSupportedText, tag));
}

// Sets requestTag on the result before passing it on, so results from lower layers carry the tag
// this file chose. The result is dereferenced, so it must not be null.
QSCompleteBlock withTag(int32_t tag, QSCompleteBlock completeBlock)
{
    return [tag, completeBlock](std::shared_ptr<QSResult> result) {
        result->requestTag = tag;
        answer(completeBlock, std::move(result));
    };
}

// Keeps a shared-owned parent alive while an answer is awaited.
std::shared_ptr<kitui::ViewController> hold(kitui::ViewController* controller)
{
    // A controller not owned by a shared_ptr gives an empty pointer, so the callbacks that capture
    // this value then keep nothing alive.
    return controller ? controller->weak_from_this().lock() : nullptr;
}

// Gives an empty string when the data is absent, is not an object, lacks the key or holds a
// non-string there. For example, {"id": 42} gives "" for an id key.
std::string dataText(const std::optional<nlohmann::json>& data, const char* key)
{
    if (!data || !data->is_object())
        return std::string();
    const auto it = data->find(key);
    return it != data->end() && it->is_string() ? it->get<std::string>() : std::string();
}

void present(kitui::ViewController* parent, const std::shared_ptr<kitui::ViewController>& screen,
             QSCompleteBlock flowCompletion = {})
{
    // Without a parent nothing is shown, and the screen's own completion is never called from
    // here.
    if (parent)
        qsPresentKitFlow(*parent, screen, std::move(flowCompletion));
}

// The join pages' web views report here.
class JoinWebDelegate : public kitui::WebViewDelegate
{
public:
    // Holds a reference, so the account must outlive every web view that reports to this delegate.
    explicit JoinWebDelegate(QSAccount& account) : account_(account) {}
    bool webViewShouldStart(kitui::WebView* webView, const kitui::WebRequest& request,
                            kitui::WebNavigationType) override
    {
        return account_.webViewShouldStart(webView, request);
    }
    void webViewDidStartLoad(kitui::WebView*) override { account_.webViewDidStartLoad(); }
    void webViewDidFinishLoad(kitui::WebView*) override { account_.webViewDidFinishLoad(); }
    // A failed load is reported to the account the same way as a finished one, so the progress
    // view is hidden in both cases.
    void webViewDidFailLoad(kitui::WebView*, int, const std::string&) override { account_.webViewDidFinishLoad(); }

private:
    QSAccount& account_;
};

JoinWebDelegate& joinDelegate(QSAccount& account)
{
    // Never destroyed: the join pages' views keep it.
    static auto* delegate = new JoinWebDelegate(account);
    return *delegate;
}

} // namespace

// Sign-in by login type.

void QSAccount::loginWithType(int32_t type, kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    // Uses the request type derived from the requested login type as its tag, the same tag the
    // not-supported answers below carry.
    if (refuseWhileChanging(completeBlock, requestTypeFromLoginType(type), true))
        return;
    disconnectAllTempSns();
    const int32_t current = loginType();
    // Only no account, the select type or a guest may sign in. Any other current type answers
    // AlreadyLoggedIn tagged with the current type's request type, not the requested one.
    if (current != LoginNone && current != LoginSelect && current != LoginGuest) {
        answer(completeBlock,
               qs_makeResult<QSLoginResult>(QSCode::AlreadyLoggedIn, text(QSText::AlreadyLoggedIn),
                                            text(QSText::AlreadyLoggedIn), requestTypeFromLoginType(current)));
        return;
    }
    // The connection check runs once per attempt. The flag is empty until a connector answers, and
    // the re-entry from its callback finds it set, true or false, and goes past this block.
    if (canSnsConnectWithGuest() && !tempIsConnectedSnsTypeWithGuest) {
        if (auto sns = snsWithType(type)) {
            if (type == LoginNaverChannel || type == LoginGameCenter) {
                // Neither has a connection check that answers.
                tempIsConnectedSnsTypeWithGuest = false;
            } else {
                sns->isConnectWithCompleteBlock(
                    [this, type, parent, keep = hold(parent), completeBlock](int32_t code, const std::string&,
                                                                            const auto&) {
                        // A zero code from the connector is recorded as connected.
                        tempIsConnectedSnsTypeWithGuest = code == 0;
                        // Re-enters with the same arguments, so the changing check and the
                        // already-signed-in check run again with the flag now set.
                        loginWithType(type, parent, completeBlock);
                    });
                return;
            }
        }
    }
    // A true return ends this call; nothing below answers the completion.
    if (removeConnectedSnsWithParentViewController(parent, type, completeBlock))
        return;
    switch (type) {
    case LoginSelect: login(parent, completeBlock); break;
    // The completion goes only to the screen here. The email case also hands it to the presented
    // flow.
    case LoginQuarnCom: present(parent, qsscreens::login(completeBlock)); break;
    case LoginNaverChannel: naverChannelLogin(parent, completeBlock); break;
    case LoginEmail: present(parent, qsscreens::emailLoginCheck(completeBlock), completeBlock); break;
    case LoginFacebook: fbLogin(parent, completeBlock); break;
    case LoginTwitter: twitterLogin(parent, completeBlock); break;
    case LoginGooglePlus: gplusLogin(parent, completeBlock); break;
    case LoginNaver: naverLogin(parent, completeBlock); break;
    case LoginGameCenter:
        // It never authenticates the player here, and would report nothing.
        answerNotSupported(completeBlock, requestTypeFromLoginType(type));
        break;
    // Guest results are tagged with LoginGuest itself, not with its request type.
    case LoginGuest: guestLogin(parent, withTag(LoginGuest, completeBlock)); break;
    default: answerNotSupported(completeBlock, requestTypeFromLoginType(type)); break;
    }
}

void QSAccount::login(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    // The loading view stays up until the service-info answer arrives, on success and on failure
    // alike.
    showLoading();
    sendRequest(std::make_shared<QSGetSvcInfoRequest>(
        [this, parent, keep = hold(parent), completeBlock](std::shared_ptr<QSResult> result) {
            hideLoading();
            if (result->errorCode != 0) {
                answer(completeBlock, std::move(result));
                return;
            }
            // The cast gives null when the result is not a QSServiceInfoResult. The empty flags
            // are then used, so the count below is 0 and the selection screen shows no network
            // items.
            svcInfo = std::dynamic_pointer_cast<QSServiceInfoResult>(result);
            const QSServiceInfoResultSet none;
            const QSServiceInfoResultSet& flags = svcInfo && svcInfo->result ? *svcInfo->result : none;
            // Counts the sign-in ways the service enables. For example, only useFacebook set gives
            // 1 and goes straight to Facebook sign-in without a selection screen.
            const int offered = (flags.useGuest != 0) + (flags.useFacebook != 0) + (flags.useQuarnCom != 0) +
                                (flags.useGPlus != 0) + (flags.useTwitter != 0) + (flags.useQSAA != 0) +
                                (flags.useNaverCh != 0) + (flags.useNaver != 0);
            if (offered == 1) {
                if (flags.useGuest)
                    return guestLogin(parent, withTag(LoginGuest, completeBlock));
                if (flags.useFacebook)
                    return fbLogin(parent, completeBlock);
                if (flags.useGPlus)
                    return gplusLogin(parent, completeBlock);
                if (flags.useQuarnCom)
                    return present(parent, qsscreens::login(completeBlock));
                if (flags.useTwitter)
                    return twitterLogin(parent, completeBlock);
                if (flags.useQSAA)
                    return present(parent, qsscreens::emailLoginCheck(completeBlock), completeBlock);
                // A Naver way alone still gets the choice.
            }
            // Guest is listed only when no account is signed in. A guest or any other signed-in
            // account never sees it.
            const bool guest = flags.useGuest && loginType() == LoginNone;
            std::vector<std::string> items;
            const auto add = [&items](int32_t flag, const char* item) {
                if (flag)
                    items.push_back(item);
            };
            // A loginUIType of 1 or 2 uses the type-select screen, which can list Naver and Email.
            // Every other value uses the select screen, which can list NaverCh and never Email.
            // Only the type-select screen also passes the completion to the flow.
            if (flags.loginUIType == 1 || flags.loginUIType == 2) {
                add(flags.useFacebook, "FaceBook");
                add(flags.useGPlus, "GooglePlus");
                add(flags.useTwitter, "Twitter");
                add(flags.useQuarnCom, "QuarnCom");
                add(flags.useNaver, "Naver");
                add(flags.useQSAA, "Email");
                add(guest, "Guest");
                present(parent, qsscreens::loginATypeSelect(items, completeBlock), completeBlock);
            } else {
                add(flags.useQuarnCom, "QuarnCom");
                add(flags.useFacebook, "FaceBook");
                add(flags.useGPlus, "GooglePlus");
                add(flags.useNaverCh, "NaverCh");
                add(guest, "Guest");
                present(parent, qsscreens::loginSelect(items, completeBlock));
            }
        }));
}

namespace {

using SignInFailure = std::shared_ptr<QSResult> (*)(int32_t code, const std::string& message, int32_t tag);
using SignInSend = std::function<void(const std::optional<nlohmann::json>& data, QSCompleteBlock tagged)>;

// A network's sign-in: its connector signs the player in, then `send`
// sends the sign-in request from what it answered; `failure` is the result
// of a refused connector sign-in. An absent connector answers that the
// type is not supported.
void signInWithNetwork(QSAccount& account, const std::shared_ptr<QSSns>& sns, int32_t type, bool loading,
                       SignInFailure failure, SignInSend send, kitui::ViewController* parent,
                       QSCompleteBlock completeBlock)
{
    // Every result of this sign-in, success or failure, carries the request type of the login type
    // as its tag.
    const int32_t tag = QSAccount::requestTypeFromLoginType(type);
    if (!sns)
        return answerNotSupported(completeBlock, tag);
    // The account is captured by reference, so it must outlive the connector's answer. The parent
    // is kept alive by keep until then.
    sns->loginWithParentViewController(
        parent, [&account, tag, loading, failure, send, keep = hold(parent), completeBlock](
                    int32_t code, const std::string& message, const std::optional<nlohmann::json>& data) {
            // A refusal hides the loading view whatever `loading` says, since the caller may have
            // shown it.
            if (code != 0) {
                account.hideLoading();
                answer(completeBlock, failure(code, message, tag));
                return;
            }
            // When loading is set, the view covers the time between the connector's answer and the
            // server's answer. Twitter passes false.
            if (loading)
                account.showLoading();
            send(data, withTag(tag, completeBlock));
        });
}

// Twitter and Naver: the connector's code, "Login failed" and its message.
std::shared_ptr<QSResult> failedWithCode(int32_t code, const std::string& message, int32_t tag)
{
    return qs_makeResult<QSLoginResult>(code, text(QSText::LoginFailed), message, tag);
}

} // namespace

void QSAccount::fbLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    signInWithNetwork(
        *this, facebook, LoginFacebook, true,
        [](int32_t code, const std::string& message, int32_t tag) {
            // FacebookLoginFailed keeps its own code but is reported with the cancel text. Any
            // other refusal becomes UserCancel with the failed text and the connector's message.
            return code == QSSnsCode::FacebookLoginFailed
                ? qs_makeResult<QSLoginResult>(code, text(QSText::LoginCancel), text(QSText::LoginCancel), tag)
                : qs_makeResult<QSLoginResult>(QSCode::UserCancel, text(QSText::LoginFailed), message, tag);
        },
        [this, parent](const std::optional<nlohmann::json>& data, QSCompleteBlock done) {
            // The member id is stored before the sign-in request is sent, even when it is empty.
            QSAPrefCtl::setMemID(dataText(data, QSSnsKey::ID));
            processLogin(parent, dataText(data, QSSnsKey::ID), dataText(data, QSSnsKey::AccessToken), LoginFacebook,
                         std::move(done));
        },
        parent, std::move(completeBlock));
}

void QSAccount::gplusLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    signInWithNetwork(
        *this, gplus, LoginGooglePlus, true,
        [](int32_t code, const std::string& message, int32_t tag) {
            // Google reports the connector's code, with its message as both the error text and the
            // message.
            return qs_makeResult<QSLoginResult>(code, message, message, tag);
        },
        [this, parent](const std::optional<nlohmann::json>& data, QSCompleteBlock done) {
            processLogin(parent, dataText(data, QSSnsKey::ID), dataText(data, QSSnsKey::AccessToken),
                         LoginGooglePlus, std::move(done));
        },
        parent, std::move(completeBlock));
}

void QSAccount::twitterLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    signInWithNetwork(
        *this, twitter, LoginTwitter, false, failedWithCode,
        [this, parent](const std::optional<nlohmann::json>& data, QSCompleteBlock done) {
            // The password is the access token and the secret joined by a comma. For example,
            // "abc" and "xyz" give "abc,xyz", and two missing values give ",".
            processLogin(parent, dataText(data, QSSnsKey::ID),
                         dataText(data, QSSnsKey::AccessToken) + "," + dataText(data, QSSnsKey::SecretToken),
                         LoginTwitter, std::move(done));
        },
        parent, std::move(completeBlock));
}

void QSAccount::naverChannelLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    naverLoginWithLoginType(LoginNaverChannel, parent, std::move(completeBlock));
}

void QSAccount::naverLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    naverLoginWithLoginType(LoginNaver, parent, std::move(completeBlock));
}

void QSAccount::naverLoginWithLoginType(int32_t type, kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    // A weak pointer, so the send step does not keep the connector alive.
    std::weak_ptr<QSSns> weak = naver;
    signInWithNetwork(
        *this, naver, type, true, failedWithCode,
        [this, type, weak, parent](const std::optional<nlohmann::json>&, QSCompleteBlock done) {
            const auto send = [this, type, parent, done](const std::string& token) {
                // The channel sends its fixed marker as the user id, and plain Naver sends an
                // empty id. The password is "Bearer " plus the token: token "t1" gives "Bearer
                // t1", and a missing token gives "Bearer ".
                processLogin(parent, type == LoginNaverChannel ? "NAVER_CHANNEL_LOGIN" : "", "Bearer " + token, type,
                             done);
            };
            // If the connector is gone by now, the request still goes out with an empty token.
            auto connector = weak.lock();
            if (!connector)
                return send(std::string());
            // The token the connector holds at this moment.
            if (const auto* channel = dynamic_cast<const QSNaverChannel*>(connector.get()))
                return send(channel->getAccessToken().value_or(std::string()));
            // The callback ignores the token call's code, so a failed lookup sends an empty token.
            connector->getAccessTokenWithCompleteBlock(
                [send](int32_t, const std::string&, const std::optional<nlohmann::json>& token) {
                    send(dataText(token, QSSnsKey::AccessToken));
                });
        },
        parent, std::move(completeBlock));
}

void QSAccount::guestLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    // A guest sign-in sends an empty user id and password.
    processLogin(parent, std::string(), std::string(), LoginGuest, std::move(completeBlock));
}

void QSAccount::QVLogin(kitui::ViewController* parent, const std::string& userID, const std::string& pw,
                        QSCompleteBlock completeBlock)
{
    if (refuseWhileChanging(completeBlock, requestTypeFromLoginType(LoginQuarnCom), true))
        return;
    // The loading view shown here stays up through the wait and the request that follows. After
    // the wait, processLogin runs its changing check again before sending.
    showLoading();
    // A wait on the kit clock: the main thread never blocks.
    kitui::clock().schedule(kMakerSignInWait, [this, parent, keep = hold(parent), userID, pw, completeBlock] {
        // The parent stays alive through the wait because keep holds it.
        processLogin(parent, userID, pw, LoginQuarnCom, completeBlock);
    });
}

void QSAccount::emailLogin(kitui::ViewController* parent, const std::string& userID, const std::string& pw,
                           QSCompleteBlock completeBlock)
{
    // There is no changing check before the loading view here. processLogin still runs its check
    // before sending.
    showLoading();
    processLogin(parent, userID, pw, LoginEmail, std::move(completeBlock));
}

void QSAccount::emailSignUp(kitui::ViewController* parent, const std::string& userID, const std::string& pw,
                            QSCompleteBlock completeBlock)
{
    if (refuseWhileChanging(completeBlock, QSTag::EmailAccountSignUp, true))
        return;
    showLoading();
    // The result is handled by makeLoginCompleteBlock, the same handler a sign-in uses.
    auto request = std::make_shared<QSEmailAccountSignUpRequest>(userID, pw,
                                                                 makeLoginCompleteBlock(parent, std::move(completeBlock)));
    // As with a sign-in, the result is stored only over the session seen at this moment.
    request->commitOver(QSAPrefCtl::sessionSeen());
    sendRequest(std::move(request));
}

void QSAccount::loginWithKakao(const std::optional<std::string>& kakaoID,
                               const std::optional<std::string>& accessToken, kitui::ViewController* parent,
                               QSCompleteBlock completeBlock)
{
    if (refuseWhileChanging(completeBlock, requestTypeFromLoginType(LoginKakao), true))
        return;
    // The optional id and token are passed as given, and the result is tagged with the Kakao
    // request type.
    processLogin(parent, kakaoID, accessToken, LoginKakao,
                 withTag(requestTypeFromLoginType(LoginKakao), std::move(completeBlock)));
}

// QSSN queries and login by queried number.

void QSAccount::queryQssnByLoginType(int32_t type, kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    // Querying the type already signed in is refused with UnauthorizedLoginType, tagged as a QSSN
    // query.
    if (type == loginType()) {
        answer(completeBlock, qs_makeResult<QSResult>(QSCode::UnauthorizedLoginType, "Unauthorized login type",
                                                      "Unauthorized login type", QSTag::QssnQuery));
        return;
    }
    switch (type) {
    case LoginQuarnCom: queryQVUserQssn(parent, completeBlock); break;
    case LoginEmail: queryEmailUserQssn(parent, completeBlock); break;
    case LoginFacebook: queryFaceBookUserQssn(parent, completeBlock); break;
    case LoginTwitter: queryTwitterUserQssn(parent, completeBlock); break;
    case LoginGooglePlus: queryGplusUserQssn(parent, completeBlock); break;
    // Unsupported types are tagged with the QSSN request type, not the sign-in request type used
    // elsewhere.
    default: answerNotSupported(completeBlock, qssnRequestTypeFromLoginType(type)); break;
    }
}

void QSAccount::queryQVUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    // Opens the maker-account screen in "getQssn" mode. The completion goes only to that screen.
    present(parent, qsscreens::loginWithMode("getQssn", std::move(completeBlock)));
}

void QSAccount::queryEmailUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    present(parent, qsscreens::emailLoginCheckWithMode("getQssn", completeBlock), completeBlock);
}

namespace {

// How a network's query reports its failures.
struct QueryFailures
{
    // The login type. It also chooses the tag, the Twitter form of the credential and the
    // Facebook-only steps.
    int32_t type;
    // Sign-in failure other than the cancel code: the result's class, code
    // (0: the connector's), text id (0: the connector's message).
    bool loginResult;
    int32_t loginCode;
    int loginText;
    // Facebook alone turns its cancel code into text 102.
    bool cancelText;
    // Profile or token failure: the code reported.
    int32_t infoCode;
};

// Facebook: failures come as plain QSResult with UserCancel and text id 101, the cancel code is
// mapped to the cancel text, and profile or token failures report FacebookLoginFailed.
constexpr QueryFailures kFacebookQuery{QSAccount::LoginFacebook, false, QSCode::UserCancel, 101, true,
                                       QSSnsCode::FacebookLoginFailed};
// Google: sign-in failures come as QSGetQssnResult with the connector's own code and message.
constexpr QueryFailures kGplusQuery{QSAccount::LoginGooglePlus, true, 0, 0, false, QSSnsCode::GPlusLoginFailed};
// Twitter: sign-in failures come as QSGetQssnResult with the connector's code and text id 101.
constexpr QueryFailures kTwitterQuery{QSAccount::LoginTwitter, true, 0, 101, false, QSSnsCode::TwitterLoginFailed};

} // namespace

// Signs the network in when it is not connected (recording the temporary
// connection), else reads its member id and token, then sends the query.
static void querySns(QSAccount& account, const std::shared_ptr<QSSns>& sns, const QueryFailures& how,
                     kitui::ViewController* parent, const QSCompleteBlock& completeBlock)
{
    const int32_t tag = QSAccount::qssnRequestTypeFromLoginType(how.type);
    if (!sns)
        return answerNotSupported(completeBlock, tag);
    // Twitter's credential is "token,secret"; the others send the access token alone.
    const auto credential = [how](const std::optional<nlohmann::json>& data) {
        std::string pw = dataText(data, QSSnsKey::AccessToken);
        if (how.type == QSAccount::LoginTwitter)
            pw += "," + dataText(data, QSSnsKey::SecretToken);
        return pw;
    };
    const auto infoFailed = [how, tag, completeBlock](const std::string& message) {
        // Profile or token failures use the connector's message as both texts. Facebook gets a
        // plain QSResult, the others a QSGetQssnResult.
        answer(completeBlock, how.type == QSAccount::LoginFacebook
                                  ? qs_makeResult<QSResult>(how.infoCode, message, message, tag)
                                  : qs_makeResult<QSGetQssnResult>(how.infoCode, message, message, tag));
    };
    std::weak_ptr<QSSns> weak = sns;
    // A raw pointer to the account, so the account must outlive every callback below.
    QSAccount* self = &account;
    // A non-zero answer from the connection check means not connected, so the network is signed in
    // first. Zero goes on to read the existing profile and token.
    sns->isConnectWithCompleteBlock([=, keep = hold(parent)](int32_t connected, const std::string&, const auto&) {
        auto connector = weak.lock();
        // If the connector is gone by then, the query ends without calling the completion.
        if (!connector)
            return;
        if (connected != 0) {
            connector->loginWithParentViewController(
                parent, [=, keep = keep](int32_t code, const std::string& message,
                                         const std::optional<nlohmann::json>& data) {
                    if (code != 0) {
                        self->hideLoading();
                        std::shared_ptr<QSResult> failure;
                        // Traced: Facebook with its cancel code gives the cancel text. Facebook
                        // with any other code gives UserCancel, text 101 and the connector's
                        // message. Twitter with code 7 gives code 7 and text 101. Google with code
                        // 7 gives code 7 with the connector's message as the text.
                        if (how.cancelText && code == QSSnsCode::FacebookLoginFailed) {
                            failure = qs_makeResult<QSResult>(code, text(QSText::LoginCancel),
                                                              text(QSText::LoginCancel), tag);
                        } else {
                            const std::string errorText = how.loginText ? text(how.loginText) : message;
                            const int32_t errorCode = how.loginCode ? how.loginCode : code;
                            failure = how.loginResult
                                          ? qs_makeResult<QSGetQssnResult>(errorCode, errorText, message, tag)
                                          : qs_makeResult<QSResult>(errorCode, errorText, message, tag);
                        }
                        answer(completeBlock, failure);
                        return;
                    }
                    // The temporary connection is recorded so that a failed query can drop it
                    // again in makeUserQssnCompleteBlock.
                    self->setTempSnsConnectionInfoWithSnsType(how.type, true);
                    self->showLoading();
                    if (how.type == QSAccount::LoginFacebook)
                        QSAPrefCtl::setMemID(dataText(data, QSSnsKey::ID));
                    self->requestQssn(parent, dataText(data, QSSnsKey::ID), credential(data), how.type,
                                      completeBlock);
                });
            return;
        }
        // The connected case takes the member id from the profile and the credential from the
        // token call's data.
        connector->getUserinfoWithCompleteBlock(
            [=, keep = keep](int32_t code, const std::string& message, const std::optional<nlohmann::json>& profile) {
                if (code != 0)
                    return infoFailed(message);
                const std::string memberID = dataText(profile, QSSnsKey::ID);
                // Locked again because the connector can go away between callbacks. If it has, the
                // query ends without an answer.
                auto again = weak.lock();
                if (!again)
                    return;
                again->getAccessTokenWithCompleteBlock(
                    [=, keep = keep](int32_t tokenCode, const std::string& tokenMessage,
                        const std::optional<nlohmann::json>& token) {
                        if (tokenCode != 0)
                            return infoFailed(tokenMessage);
                        self->requestQssn(parent, memberID, credential(token), how.type, completeBlock);
                    });
            });
    });
}

void QSAccount::queryFaceBookUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    querySns(*this, facebook, kFacebookQuery, parent, completeBlock);
}

void QSAccount::queryGplusUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    querySns(*this, gplus, kGplusQuery, parent, completeBlock);
}

void QSAccount::queryTwitterUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    querySns(*this, twitter, kTwitterQuery, parent, completeBlock);
}

void QSAccount::requestQssn(kitui::ViewController* parent, const std::optional<std::string>& userID,
                            const std::optional<std::string>& pw, int32_t type, QSCompleteBlock completeBlock)
{
    // The loading view is hidden in the handler built by makeUserQssnCompleteBlock.
    showLoading();
    sendRequest(std::make_shared<QSGetQssnRequest>(userID, pw, type, qssnRequestTypeFromLoginType(type),
                                                   makeUserQssnCompleteBlock(parent, type, std::move(completeBlock))));
}

QSCompleteBlock QSAccount::makeUserQssnCompleteBlock(kitui::ViewController* parent, int32_t type,
                                                     QSCompleteBlock completeBlock)
{
    return [this, type, keep = hold(parent), completeBlock](std::shared_ptr<QSResult> result) {
        hideLoading();
        // The failure is read before the result is moved into the completion.
        const bool failed = result->errorCode != 0;
        answer(completeBlock, std::move(result));
        // The temporary network connection is dropped only after the caller has received the
        // failed result.
        if (failed)
            disconnectTempSnsWithSnsType(type);
    };
}

void QSAccount::loginByQueriedQssn(kitui::ViewController* parent, int64_t qssn, QSCompleteBlock completeBlock)
{
    if (refuseWhileChanging(completeBlock, QSTag::SignIn, true))
        return;
    qs_signin::LoginInfo info;
    const char* failure = nullptr;
    // Deciphers the login info stored for this QSSN. Each of the three failure kinds answers
    // MissingQssnData with its own fixed text.
    switch (qs_signin::decipherLoginInfo(QSAPrefCtl::tempUserLoginInfo(qssn), info)) {
    case qs_signin::LoginInfoStatus::Ok: break;
    case qs_signin::LoginInfoStatus::Missing: failure = "Missing data mapped with QSSN"; break;
    case qs_signin::LoginInfoStatus::DecryptFailed: failure = "Login info decrypt fail"; break;
    case qs_signin::LoginInfoStatus::ParseFailed: failure = "Login info json parse fail"; break;
    }
    if (failure) {
        answer(completeBlock, qs_makeResult<QSLoginResult>(QSCode::MissingQssnData, failure, failure));
        return;
    }
    // With no account, this is a plain sign-in. Otherwise the current session is signed out and
    // replaced through processLoginWithLogout.
    if (loginType() == LoginNone)
        processLogin(parent, info.userID, info.passwd, info.memType, std::move(completeBlock));
    else
        processLoginWithLogout(parent, info.userID, info.passwd, info.memType, std::move(completeBlock));
}

void QSAccount::processLogin(kitui::ViewController* parent, const std::optional<std::string>& userID,
                             const std::optional<std::string>& pw, int32_t type, QSCompleteBlock completeBlock)
{
    // Begun before a change (a network's sign-in screen, the maker form's
    // wait), with the loading view its caller showed.
    if (!refuseWhileChanging(completeBlock, requestTypeFromLoginType(type), true, true))
        sendSignIn(parent, userID, pw, type, std::move(completeBlock));
}

void QSAccount::sendSignIn(kitui::ViewController* parent, const std::optional<std::string>& userID,
                           const std::optional<std::string>& pw, int32_t type, QSCompleteBlock completeBlock)
{
    // Stored over the account the store holds now only: one another run
    // stores meanwhile (a restore in the other window) is never undone.
    auto request = std::make_shared<QSLoginRequest>(userID, pw, type, requestTypeFromLoginType(type),
                                                    makeLoginCompleteBlock(parent, std::move(completeBlock)));
    request->commitOver(QSAPrefCtl::sessionSeen());
    sendRequest(std::move(request));
}

void QSAccount::processLoginWithLogout(kitui::ViewController* parent, const std::optional<std::string>& userID,
                                       const std::optional<std::string>& pw, int32_t type,
                                       QSCompleteBlock completeBlock)
{
    // The sign-out step. A failed logout drops the temporary connection for the new type and
    // answers at once. A successful one clears the stored login and answers only once that store
    // has finished.
    const auto signOut = [this, type](QSCompleteBlock done) {
        sendRequest(std::make_shared<QSLogoutRequest>([this, type, done](std::shared_ptr<QSResult> result) {
            if (result->errorCode != 0) {
                disconnectTempSnsWithSnsType(type);
                answer(done, std::move(result));
                return;
            }
            removeLoginInfo(qs_answerWhenStored(std::move(result), done));
        }));
    };
    // The old account's networks sign out once the new one is stored: a
    // sign-in that fails gives the old session back whole.
    const auto take = [this, parent, keep = hold(parent), userID, pw, type](QSCompleteBlock done) {
        sendSignIn(parent, userID, pw, type, [this, type, done](std::shared_ptr<QSResult> result) {
            if (result->errorCode == 0) {
                // After a successful sign-in, each of Facebook, Google and Twitter other than the
                // type just used is logged out with no completion. For example, a Twitter sign-in
                // logs out Facebook and Google.
                for (const auto& [snsType, sns] : {std::pair{LoginFacebook, facebook},
                                                   std::pair{LoginGooglePlus, gplus},
                                                   std::pair{LoginTwitter, twitter}}) {
                    if (sns && snsType != type)
                        sns->logoutWithCompleteBlock(nullptr);
                }
                // Arms the welcome toast, so the next showUserInfoToast call shows it.
                userInfoViewCheck = true;
            }
            answer(done, std::move(result));
        });
    };
    replaceSession(signOut, take, std::move(completeBlock));
}

void QSAccount::getQuarnSN(const std::string& quarnID, const std::string& pw, QSCompleteBlock completeBlock)
{
    // The result is passed straight through, with no loading view and no changing check.
    sendRequest(std::make_shared<QSGetQuarnSNRequest>(quarnID, pw, [completeBlock](std::shared_ptr<QSResult> result) {
        answer(completeBlock, std::move(result));
    }));
}

void QSAccount::resolveAlreadyLoginUser(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    if (refuseWhileChanging(completeBlock, QSTag::SignIn, true))
        return;
    qs_signin::LoginInfo info;
    // Reads the stored withdrawal info. Each failure kind answers with its own code and fixed
    // text.
    switch (qs_signin::decipherLoginInfo(QSAPrefCtl::withDrawalUserInfo(), info)) {
    case qs_signin::LoginInfoStatus::Ok: break;
    case qs_signin::LoginInfoStatus::Missing:
        return answer(completeBlock,
                      qs_makeResult<QSLoginResult>(QSCode::NotAvailable, "get with drawal info fail",
                                                   "get with drawal info fail"));
    case qs_signin::LoginInfoStatus::DecryptFailed:
        return answer(completeBlock,
                      qs_makeResult<QSLoginResult>(QSCode::WithdrawalDecryptFailed, "withdrawal info decrypt fail",
                                                   "withdrawal info decrypt fail"));
    case qs_signin::LoginInfoStatus::ParseFailed:
        return answer(completeBlock,
                      qs_makeResult<QSLoginResult>(QSCode::WithdrawalParseFailed, "withdrawal info json parse fail",
                                                   "withdrawal info json parse fail"));
    }
    // Keeps the parent alive while the alert waits for an answer.
    const auto keep = hold(parent);
    // The session signed out here comes back when the sign-in fails.
    const auto switchAccount = [this, parent, keep, info, completeBlock] {
        // This sign-out sends no logout request. It clears the guest connection check and the
        // stored login, then answers success once the store finishes.
        const auto signOut = [this](QSCompleteBlock done) {
            tempIsConnectedSnsTypeWithGuest.reset();
            removeLoginInfo(qs_answerWhenStored(QSResult::initWithCode(0, std::nullopt), std::move(done)));
        };
        const auto take = [this, parent, keep, info](QSCompleteBlock done) {
            sendSignIn(parent, info.userID, info.passwd, info.memType, std::move(done));
        };
        replaceSession(signOut, take, completeBlock);
    };
    // When the config flag is set, the alert is skipped and the account switches at once.
    if (infoFlag("ChangeUserDataAlertSkip")) {
        switchAccount();
        return;
    }
    // The message fills its placeholder with the network's name. For example, a memType of
    // LoginFacebook gives "Facebook", and an unknown type leaves it empty. Button 0 is No and is
    // the cancel button.
    resolveUsingQssnAlert = QSAlertView::initWithTitle(
        std::string(), fill(text(QSText::GuestDataWillBeDeleted), {nameFromLoginType(info.memType)}),
        {text(QSText::No), text(QSText::Yes)});
    resolveUsingQssnAlert->cancelButtonIndex = 0;
    const int32_t memType = info.memType;
    resolveUsingQssnAlert->showWithClickedButton(
        [this, switchAccount, memType, completeBlock](const std::string&, int index) {
            // Any button other than index 0 switches the account.
            if (index != 0)
                return switchAccount();
            // On No, the withdrawal info is dropped. If the guest connection check has run, it is
            // cleared, and the network's connector logs out only when that check had found it
            // connected. The call then answers UserCancel.
            QSAPrefCtl::setWithDrawalUserInfo(std::nullopt);
            if (tempIsConnectedSnsTypeWithGuest) {
                const bool connectedBefore = *tempIsConnectedSnsTypeWithGuest;
                tempIsConnectedSnsTypeWithGuest.reset();
                if (auto sns = connectedBefore ? snsWithType(memType) : nullptr)
                    sns->logoutWithCompleteBlock([](int32_t, const std::string&, const auto&) {});
            }
            answer(
                completeBlock,
                qs_makeResult<QSLoginResult>(QSCode::UserCancel, text(QSText::LoginCancel), text(QSText::LoginCancel)));
        },
        nullptr, nullptr);
}

std::string QSAccount::nameFromLoginType(int32_t type)
{
    switch (type) {
    case LoginSelect: return "Default";
    case LoginQuarnCom: return "QUARN";
    case LoginNaverChannel:
    case LoginNaver: return "NAVER";
    case LoginEmail: return "Email";
    case 5: return "DAUM";
    case LoginFacebook: return "Facebook";
    case LoginTwitter: return "Twitter";
    case LoginGooglePlus: return "Google";
    case LoginKakao: return "Kakao";
    case LoginGuest: return "Guest";
    case LoginNone: return "Not Logined";
    // Unknown types give an empty name.
    default: return std::string();
    }
}

void QSAccount::showUserInfoToast(int32_t type, const std::string& userName)
{
    if (!userInfoViewCheck)
        return;
    // Cleared before the type check, so a call with an unsupported type also uses up the armed
    // toast.
    userInfoViewCheck = false;
    std::string message, image;
    const auto named = [&](int line, const char* imageName) {
        // Each network passes its own text id for the third line. For example, Welcome text
        // "Welcome" and user "kim" give "Welcome [kim]" followed by a newline and that line.
        message = fill("%@ [%@]\n%@", {text(QSText::Welcome), userName, text(line)});
        image = imageName;
    };
    switch (type) {
    case LoginQuarnCom: named(92, "btn_account_quarn_"); break;
    case LoginEmail: named(93, "btn_account_email_"); break;
    case LoginFacebook: named(94, "btn_account_facebook_"); break;
    case LoginTwitter: named(96, "btn_account_twitter_"); break;
    case LoginGooglePlus: named(95, "btn_account_google_"); break;
    case LoginGuest:
        message = fill("%@ [Guest]\n%@", {text(QSText::Welcome), text(QSText::PlayingAsGuest)});
        image = "btn_account_guest_";
        break;
    default: return;
    }
    // Shown at the bottom, with the image name chosen above.
    QSToast::init()->makeQSToast(message, 2.0, std::string("bottom"), std::nullopt, image);
}

void QSAccount::removeLoginInfo(QSStoreDone done)
{
    // Resets the stored session to serial 0, empty strings and LoginNone. Done is called when the
    // store finishes.
    QSAPrefCtl::setSession(0, "", std::string(), LoginNone, std::move(done));
}

bool QSAccount::isAuthCrashError(int32_t code)
{
    switch (code) {
    case QSCode::InvalidSession:
    case QSCode::TokenExpired:
    case QSSnsCode::NaverRefreshFailed:
    case QSSnsCode::FacebookSessionInvalid:
    // Checking a code has a side effect: each listed code clears the account's state before true
    // is returned.
    case QSCode::SnsSessionBroken: clear(); return true;
    default: return false;
    }
}

bool QSAccount::infoFlag(const char* key)
{
    const auto& info = QSConfig::get().info;
    const auto it = info.find(key);
    // A property-list Boolean: YES/true or a non-zero number.
    if (it == info.end() || it->second.empty())
        return false;
    // Only the first character counts. "YES", "true" and "1" give true; "NO", "0" and "false" give
    // false; "10" gives true and "-1" gives false.
    const char c = it->second[0];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Join pages.

// The step's temporary session lives while its page does: the sign-in
// that follows a verification fills them again.
void QSAccount::removeRealNameKeys(QSStoreDone done)
{
    // Zeroes the serial and empties the token and key, keeping the stored temporary login type.
    QSAPrefCtl::setTempSignIn(0, std::string(), std::string(), QSAPrefCtl::tempLoginType(), std::nullopt,
                              std::nullopt, std::move(done));
}

std::string QSAccount::memberSiteBase()
{
    return QSConfig::get().memberSiteBase;
}

void QSAccount::loadQVJoinWebView(const std::shared_ptr<QVJoinScreen>& screen)
{
    if (!screen)
        return;
    // The delegate is set before any load, so start and finish events from this view reach the
    // account.
    kitui::WebView* webView = screen->joinWebView();
    if (webView)
        webView->setDelegate(&joinDelegate(*this));
    const auto load = [webView](const kitui::WebRequest& request) {
        if (webView)
            webView->loadRequest(request);
    };
    // Four cases. A screen with appCrypt loads the verify page. A search screen loads its URL,
    // preferring the ID search. When a join screen is still alive, this screen is its auth popup
    // and posts postStr to authURL, with missing values sent as empty. Otherwise a new sign-up
    // fetches service info, then the encryption, then the sign-up page.
    if (screen->appCrypt) {
        qvjoinVC = screen;
        load(qsjoin_verifyPage(memberSiteBase(), *screen->appCrypt));
    } else if (screen->searchIDURL || screen->searchPWURL) {
        qvjoinVC = screen;
        load(screen->searchIDURL ? *screen->searchIDURL : *screen->searchPWURL);
    } else if (!qvjoinVC.expired()) {
        qvjoinAuthVC = screen;
        kitui::WebRequest request(screen->authURL.value_or(std::string()));
        request.method = "POST";
        request.body = screen->postStr.value_or(std::string());
        load(request);
    } else {
        qvjoinVC = screen;
        auto signUp = std::make_shared<QSEncryptForJoinQVKWithGPlusRequest>(
            screen->email, screen->nickname, screen->birtyday,
            [this, weak = std::weak_ptr<QVJoinScreen>(screen)](std::shared_ptr<QSResult> result) {
                hideLoading();
                auto joinScreen = weak.lock();
                // A failed encryption pops the join screen and shows the error text as a notice.
                if (result->errorCode != 0) {
                    if (joinScreen && joinScreen->navigationController())
                        joinScreen->navigationController()->popViewController(true);
                    showNoticeAlert(result->errorText);
                    return;
                }
                const auto* encrypted = dynamic_cast<const QSQVKEncryptResult*>(result.get());
                const std::string appcrypt =
                    encrypted && encrypted->result ? encrypted->result->encrypt.value_or(std::string()) : "";
                if (joinScreen && joinScreen->joinWebView())
                    joinScreen->joinWebView()->loadRequest(qsjoin_signUpPage(memberSiteBase(), qvkATL == 2, appcrypt));
            });
        showLoading();
        // The service info is fetched first so that qvkATL is known when the sign-up page is
        // built. It is 1 when the fetch fails, otherwise the service's value, or 0 when the result
        // is missing. The loading view shown before this is hidden in the sign-up callback.
        sendRequest(std::make_shared<QSGetSvcInfoRequest>([this, signUp](std::shared_ptr<QSResult> result) {
            const auto* info = dynamic_cast<const QSServiceInfoResult*>(result.get());
            qvkATL = result->errorCode != 0 ? 1 : (info && info->result ? info->result->qvkATL : 0);
            sendRequest(signUp);
        }));
    }
}

void QSAccount::closeWebViewController(const QVJoinScreen* screen)
{
    if (!screen)
        return;
    // Closing a verify screen clears its temporary keys.
    if (screen->appCrypt)
        removeRealNameKeys();
    // Only the slot that holds this very screen is cleared, compared by address.
    if (qvjoinVC.lock().get() == screen)
        qvjoinVC.reset();
    if (qvjoinAuthVC.lock().get() == screen)
        qvjoinAuthVC.reset();
}

namespace {

void popScreen(std::weak_ptr<QVJoinScreen>& slot)
{
    // The slot is cleared even when its screen is already gone.
    if (auto screen = slot.lock()) {
        if (auto* nav = screen->navigationController())
            nav->popViewController(true);
    }
    slot.reset();
}

} // namespace

bool QSAccount::webViewShouldStart(kitui::WebView*, const kitui::WebRequest& request)
{
    // The decision uses the URL and which of the join and auth screens are still alive. Only Load
    // lets the navigation start; every other listed action cancels it.
    const QSJoinAction action = qsjoin_decide(request.url, !qvjoinVC.expired(), !qvjoinAuthVC.expired());
    switch (action.kind) {
    case QSJoinAction::Load: return true;
    case QSJoinAction::Ignore: return false;
    case QSJoinAction::OpenPopup:
        // Without a live join screen or navigation controller, no popup is pushed, but the
        // navigation is still cancelled.
        if (auto join = qvjoinVC.lock(); join && join->navigationController())
            join->navigationController()->pushViewController(qsscreens::joinWithAuthURL(action.page, action.form),
                                                            true);
        return false;
    case QSJoinAction::CloseAuth: popScreen(qvjoinAuthVC); return false;
    case QSJoinAction::CloseJoin:
        // A verify join screen clears its temporary keys before it is popped.
        if (auto join = qvjoinVC.lock(); join && join->appCrypt)
            removeRealNameKeys();
        popScreen(qvjoinVC);
        return false;
    case QSJoinAction::RunCallback:
        // The auth popup is closed first; then the script runs in the join screen's view, if that
        // screen is still alive.
        popScreen(qvjoinAuthVC);
        if (!action.script.empty()) {
            if (auto join = qvjoinVC.lock(); join && join->joinWebView())
                join->joinWebView()->evaluateJavaScript(action.script);
        }
        return false;
    }
    // A kind not listed above lets the navigation start.
    return true;
}

namespace {

QVJoinScreen* screenInCharge(const std::weak_ptr<QVJoinScreen>& auth, const std::weak_ptr<QVJoinScreen>& join)
{
    // The auth popup takes precedence over the join screen. The returned pointer stays valid only
    // while the screen's other owners keep it.
    if (auto screen = auth.lock())
        return screen.get();
    return join.lock().get();
}

} // namespace

void QSAccount::webViewDidStartLoad()
{
    if (QVJoinScreen* screen = screenInCharge(qvjoinAuthVC, qvjoinVC)) {
        // Each progress element is used only when the screen has it.
        if (screen->progressView())
            screen->progressView()->setHidden(false);
        if (screen->progressGear())
            screen->progressGear()->startAnimating();
    }
}

void QSAccount::webViewDidFinishLoad()
{
    if (QVJoinScreen* screen = screenInCharge(qvjoinAuthVC, qvjoinVC)) {
        if (screen->progressView())
            screen->progressView()->setHidden(true);
    }
}

void QSAccount::goQVAuth(kitui::ViewController* screen, const std::shared_ptr<QSResult>& loginResult,
                         QSCompleteBlock completeBlock)
{
    const auto authenticate = [this, screen, keep = hold(screen), completeBlock] {
        sendRealNameAuthentication(screen, completeBlock);
    };
    // Without a login result or its payload, authentication goes ahead with no temporary keys
    // stored.
    const auto* login = dynamic_cast<const QSLoginResult*>(loginResult.get());
    if (!login || !login->result) {
        authenticate();
        return;
    }
    // Stores the result's serial, token and key under the current temporary login type.
    // Authentication waits until that store has succeeded.
    QSAPrefCtl::setTempSignIn(
        login->result->qsSN, login->result->qsToken, login->result->umKey, QSAPrefCtl::tempLoginType(), std::nullopt,
        std::nullopt, [authenticate, completeBlock, tag = loginResult->requestTag](const QSStoreOutcome& stored) {
            if (stored) {
                authenticate();
                return;
            }
            // A failed store answers a QSLoginResult with code 0 carrying the store failure and
            // the login result's tag.
            auto failed = qs_makeResult<QSLoginResult>(0, std::nullopt, std::nullopt, tag);
            failed->failStore(stored);
            answer(completeBlock, std::move(failed));
        });
}

void QSAccount::sendRealNameAuthentication(kitui::ViewController* screen, QSCompleteBlock completeBlock)
{
    sendRequest(std::make_shared<QSEncryptForQVKRealNameAuthenticationRequest>(
        [this, screen, keep = hold(screen), completeBlock](std::shared_ptr<QSResult> result) {
            if (result->errorCode != 0 || !screen || !screen->navigationController()) {
                // The caller hears of the failure once its keys are gone, so
                // that what it does next never finds them.
                removeRealNameKeys([completeBlock, result](const QSStoreOutcome&) { answer(completeBlock, result); });
                return;
            }
            // On success the caller is answered before the verify screen is pushed. An empty value
            // is used when the result is not an encryption result or has no payload.
            answer(completeBlock, result);
            const auto* encrypted = dynamic_cast<const QSQVKEncryptResult*>(result.get());
            screen->navigationController()->pushViewController(
                qsscreens::joinWithAppCrypt(encrypted && encrypted->result
                                                ? encrypted->result->encrypt.value_or(std::string())
                                                : std::string()),
                true);
        }));
}
