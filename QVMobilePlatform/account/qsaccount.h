#pragma once

#include "qscodes.h"
#include "qslogintype.h"
#include "qsresult.h"
#include "qsservice.h"
#include "qssns.h"
#include "qsterm.h"
#include "qvdata.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class QSExchange;
class QSRequest;
class QSLoadingView;
class QSAlertView;
class QSServiceInfoResult;
class QVJoinScreen;
namespace kitui {
class WebView;
struct WebRequest;
} // namespace kitui
class QSNotificationData;
class QSGetQSSNsResultSet;
class QSAStatsManager;
class QSBanner;

// The one object through which the host, the kit's screens and the script
// bridge use the account kit. Created once, never released. The login type
// codes are its own names too (QSAccount::LoginGuest).
class QSAccount : public QSLoginType
{
public:

    // The view tag of the loading indicator in the window.
    static constexpr int kLoadingViewTag = 73211121;

    // The instance, made by the first call with that service identifier;
    // later calls ignore the argument. Safe from any thread.
    static QSAccount* getInstance(const std::optional<std::string>& serviceID);
    // With the "QSAServiceID" setting less its first 4 characters.
    static QSAccount* getInstance();

    // The service identifier that the application information's
    // "QSAServiceID" value names: the value less its 4-character prefix.
    static std::optional<std::string> serviceIDFromInfo(const std::optional<std::string>& info);
    // Service numbers above 999 belong to the global service.
    static bool isGlobalServiceID(const std::optional<std::string>& serviceID);

    static int32_t requestTypeFromLoginType(int32_t loginType);
    static int32_t qssnRequestTypeFromLoginType(int32_t loginType);
    // True when the result set lists no term the player has not agreed to.
    static bool checkTermsAgree(const QSResult& signInResult);

    const std::optional<std::string>& serviceID() const { return serviceID_; }
    static std::string version() { return QSService::kitVersion(); }
    // The stored login type, once a session that another run set aside and
    // left as it ended is back (QSAPrefCtl::recoverSessionAside).
    int loginType() const;
    // The login type the game is told: while an account switch (of this run
    // or of another alive) waits for the other account, the player is still
    // the one set aside.
    int playerLoginType() const;

    // Hands the request to the account's exchange, which queues it on the
    // session's serial job queue.
    void sendRequest(std::shared_ptr<QSRequest> request);

    // Forgets the stored session and every network's connection; done, when
    // given, hears when the store has it (replaces: QSAPrefCtl::removeAll).
    void clear(QSStoreDone done = {}, const std::optional<QSSessionSeen>& replaces = std::nullopt);

    // The full-window loading indicator; calls do not nest.
    void showLoading();
    void hideLoading();
    const std::shared_ptr<QSLoadingView>& loadingView() const { return loadingView_; }

    // The "snsConnectWithGuest" information key.
    bool canSnsConnectWithGuest() const;

    // The completion every sign-in request is sent with: commits or drops
    // the temporary session, handles the terms agreement and the sign-in
    // error codes that concern social networks, then calls completeBlock.
    QSCompleteBlock makeLoginCompleteBlock(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void agree(const std::shared_ptr<QSTermArray>& terms, QSCompleteBlock completeBlock);
    // Fetches the terms and shows the agreement screen, which ends in
    // completeBlock. A list that cannot be fetched shows the alert and ends
    // in listFailed (in completeBlock when none is given): either way the
    // flow answers once.
    void goTermsAgree(kitui::ViewController* parent, bool useSave, QSCompleteBlock completeBlock,
                      QSCompleteBlock listFailed = {});
    // Signs in again with the stored credentials of a withdrawn account.
    void recoverUser(kitui::ViewController* parent, QSCompleteBlock completeBlock);

    // True when a connector recognised and handled the URL.
    bool handleURL(const std::string& url, const std::string& sourceApplication,
                   const nlohmann::json& annotation = nullptr);

    // Stores the token as push key (upper-case hex) and registers the key
    // the store holds; nothing is sent without one.
    void registerPush(const std::optional<QVBytes>& deviceToken);
    void registerPushWithDeviceToken(const std::optional<QVBytes>& deviceToken, QSCompleteBlock completeBlock);

    // Statistics: nothing while no statistics manager exists.
    void sendEventWithCategory(const std::string& category, const std::string& action, const std::string& label,
                               const std::string& value);
    void sendScreen(const std::string& name);
    void sendEcommerceTransaction(const std::string& transactionID, const std::string& affiliation, double revenue,
                                  double tax, double shipping, const std::string& currencyCode);
    void sendEcommerceItem(const std::string& transactionID, const std::string& name, const std::string& sku,
                           const std::string& category, double price, int64_t quantity,
                           const std::string& currencyCode);
    void startSession();
    void endSession();

    // Account services: sign-out, unregistering, push, user information,
    // friends, country and locale, local notifications, statistics.
    // Sign-out and unregistering: for Facebook, Twitter and Google+ the
    // completion runs twice (the connector's report, tag QSTag::Logout,
    // then the answer).
    void logout(QSCompleteBlock completeBlock);
    void unregisterService(QSCompleteBlock completeBlock);
    // Sends the stored push key, even when it is empty.
    void unregisterPush(QSCompleteBlock completeBlock);
    void getUserInfo(QSCompleteBlock completeBlock);
    // Every friend of the current login type's network; filter "friends"
    // keeps those with a serial number, "invites" those without.
    void getFriends(QSCompleteBlock completeBlock);
    void getFriendsWithFilterType(const std::string& filter, QSCompleteBlock completeBlock);
    // One page; nextPage false starts again from the first.
    void getFriendsWithNextPage(bool nextPage, const std::string& filter, QSCompleteBlock completeBlock);
    void getFriendsWithNextPage(bool nextPage, int32_t type, const std::string& filter,
                                QSCompleteBlock completeBlock);
    // Stored codes of the locale tables, else the device's country and
    // "en_US".
    int country() const;
    void setCountry(int country);
    int locale() const;
    void setLocale(int locale);
    // The server's idea of the country; a failure answers code 0 with ours.
    void countryWithCompleteBlock(QSCompleteBlock completeBlock);
    std::string uuid() const;
    std::string lastQuarnComID() const;
    // The "UISupportedInterfaceOrientations" setting as an orientation mask.
    unsigned supportedOrientationMaskInPlist() const;
    void dispatchLocalPushWithData(const std::shared_ptr<QSNotificationData>& data);
    void cancelLocalPush(int32_t notificationID);
    void cancelAllLocalPush();
    QSCompleteBlock getUserInfoCompleteBlockForApp;
    std::shared_ptr<QSAStatsManager> statsMgr;

    // Connections of social networks.
    std::shared_ptr<QSSns> snsWithType(int32_t loginType) const;
    void setTempSnsConnectionInfoWithSnsType(int32_t loginType, bool isConnected);
    void loadTempSnsConnectionInfo();
    void disconnectTempSnsWithSnsType(int32_t loginType);
    void disconnectAllTempSns();
    void snsDisconnectAll();

    // Social-network connections: linking and unlinking networks with the
    // player's QSSN, their states, tokens and profiles.
    // A type without a connector answers (after the guest and same-type
    // checks) kSnsNotSupported with text and detail "not supported accountType".
    static constexpr int32_t kSnsNotSupported = QSCode::SnsNotSupported;
    static constexpr const char* kSnsNotSupportedText = "not supported accountType";
    void snsConnectWithParentViewController(kitui::ViewController* parent, int32_t type,
                                            QSCompleteBlock completeBlock);
    void snsDisconnectWithType(int32_t type, QSCompleteBlock completeBlock);
    void getSnsConnectionStatusWithCompleteBlock(QSCompleteBlock completeBlock);
    void getSnsTokenListWithCompleteBlock(QSCompleteBlock completeBlock);
    void getSnsUserInfoWithType(int32_t type, QSCompleteBlock completeBlock);
    std::shared_ptr<QSSns> currentLoginedSNS() const;
    // Signs out the network of a remembered refused sign-in, forgets it and
    // signs in again (through loginEntry when one is set, else
    // loginWithType); false (nothing done) without one.
    bool removeConnectedSnsWithParentViewController(kitui::ViewController* parent, int32_t loginType,
                                                    QSCompleteBlock completeBlock);
    // The sign-in by login type that removeConnectedSns... runs again.
    std::function<void(int32_t loginType, kitui::ViewController* parent, QSCompleteBlock completeBlock)> loginEntry;
    // The deciphered withdrawal user info ("userID", "passwd", "memType");
    // none when absent or unreadable.
    static std::optional<nlohmann::json> withDrawalUserInfoRecord();
    // The step blocks of the latest status and token walks.
    QSSnsCompleteBlock getSnsStatusBlock;
    QSSnsCompleteBlock getSnsTokenBlock;

    // The connectors; chosen once from the information keys.
    std::shared_ptr<QSSns> facebook, gplus, twitter, naver, apple;

    std::optional<bool> tempIsConnectedSnsTypeWithGuest;
    std::optional<nlohmann::json> tempSnsConnectionInfo;
    bool userInfoViewCheck = false;

    // Sign-in flows: sign-in by login type, QSSN queries and login by
    // queried number, the resolution of a refused sign-in, the welcome toast
    // and the maker-account join pages.
    void loginWithType(int32_t type, kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void login(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void fbLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void gplusLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void twitterLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void naverChannelLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void naverLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void naverLoginWithLoginType(int32_t type, kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void guestLogin(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    // The maker-account sign-in waits 2 s of the kit clock before it sends.
    void QVLogin(kitui::ViewController* parent, const std::string& userID, const std::string& pw,
                 QSCompleteBlock completeBlock);
    void emailLogin(kitui::ViewController* parent, const std::string& userID, const std::string& pw,
                    QSCompleteBlock completeBlock);
    void emailSignUp(kitui::ViewController* parent, const std::string& userID, const std::string& pw,
                     QSCompleteBlock completeBlock);
    void loginWithKakao(const std::optional<std::string>& kakaoID, const std::optional<std::string>& accessToken,
                        kitui::ViewController* parent, QSCompleteBlock completeBlock);

    void queryQssnByLoginType(int32_t type, kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void queryFaceBookUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void queryGplusUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void queryTwitterUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void queryQVUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void queryEmailUserQssn(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void requestQssn(kitui::ViewController* parent, const std::optional<std::string>& userID,
                     const std::optional<std::string>& pw, int32_t type, QSCompleteBlock completeBlock);
    QSCompleteBlock makeUserQssnCompleteBlock(kitui::ViewController* parent, int32_t type,
                                              QSCompleteBlock completeBlock);
    void loginByQueriedQssn(kitui::ViewController* parent, int64_t qssn, QSCompleteBlock completeBlock);
    void processLogin(kitui::ViewController* parent, const std::optional<std::string>& userID,
                      const std::optional<std::string>& pw, int32_t type, QSCompleteBlock completeBlock);
    void processLoginWithLogout(kitui::ViewController* parent, const std::optional<std::string>& userID,
                                const std::optional<std::string>& pw, int32_t type, QSCompleteBlock completeBlock);
    void getQuarnSN(const std::string& quarnID, const std::string& pw, QSCompleteBlock completeBlock);
    void resolveAlreadyLoginUser(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    static std::string nameFromLoginType(int32_t type);
    void showUserInfoToast(int32_t type, const std::string& userName);
    void removeLoginInfo(QSStoreDone done);
    // True, and the stored sign-in wiped, for the codes of a broken sign-in.
    bool isAuthCrashError(int32_t code);
    // A Boolean application information key; NO when absent.
    static bool infoFlag(const char* key);

    // Join pages: the screens call these; the account is their web views'
    // delegate.
    void loadQVJoinWebView(const std::shared_ptr<QVJoinScreen>& screen);
    void closeWebViewController(const QVJoinScreen* screen);
    bool webViewShouldStart(kitui::WebView* webView, const kitui::WebRequest& request);
    void webViewDidStartLoad();
    void webViewDidFinishLoad();
    // Stores the sign-in's temporary session for the verification page; it
    // is removed when the page closes, however it closes, or cannot open.
    void goQVAuth(kitui::ViewController* screen, const std::shared_ptr<QSResult>& loginResult,
                  QSCompleteBlock completeBlock);
    // Its request, once that session is stored.
    void sendRealNameAuthentication(kitui::ViewController* screen, QSCompleteBlock completeBlock);
    // The member site's host (a setting), e.g. "https://member.example".
    static std::string memberSiteBase();
    // Makes the account the screens' default way to it (at creation).
    void installScreens();

    std::shared_ptr<QSServiceInfoResult> svcInfo;
    std::shared_ptr<QSAlertView> resolveUsingQssnAlert;
    // Held weakly: their navigation controllers own them.
    std::weak_ptr<QVJoinScreen> qvjoinVC, qvjoinAuthVC;
    int32_t qvkATL = 0;

    // Content: banners, notice and FAQ boards, help centre, forum and web
    // pages, the share screen, customer service, the plate, game
    // information, the terms list and agreement on request, coupons, and
    // game-data backup and restore.
    using BannerClickBlock = std::function<void(const std::shared_ptr<kitui::ViewController>& bannerScreen,
                                                const std::optional<std::string>& landInfo)>;
    using DismissBlock = std::function<void()>;
    using PlateActionBlock = std::function<void(const std::shared_ptr<kitui::ViewController>& plateScreen,
                                                const std::shared_ptr<QSResult>& result)>;
    // Board types.
    enum : int64_t
    {
        BoardNotice = 1,
        BoardFAQ = 2,
        BoardHelpCenter = 3,
        BoardForum = 4,
    };

    void showBanner(kitui::ViewController* parent, int32_t groupCode, BannerClickBlock bannerClickBlock,
                    QSCompleteBlock failedBlock, DismissBlock dismissBannerBlock);
    void setNotShowDateForBanner(int32_t bannerSN, const std::string& notShowDate);
    void dismissBanner(const std::shared_ptr<kitui::ViewController>& bannerScreen);
    void clickBanner(const std::shared_ptr<kitui::ViewController>& bannerScreen, const std::shared_ptr<QSBanner>& banner,
                     int32_t clickType);
    void showNotice(kitui::ViewController* parent, QSCompleteBlock dismissNoticeBlock = {});
    void showFAQ(kitui::ViewController* parent);
    // Closes the notice board and reports a QSCloseResult "notice", with
    // the failure that closed it, if any.
    void dismissBoard(const std::shared_ptr<kitui::ViewController>& board, int32_t errorCode = QSCode::Success,
                      const std::string& errorText = std::string());
    // Fetches a client identifier, then opens the board or page.
    // closed: the notice board's completion, told when no board comes.
    void showInnerWebView(kitui::ViewController* parent, int64_t boardType, const std::optional<nlohmann::json>& meta,
                          int32_t extraCode = -1, QSCompleteBlock closed = {});
    // Global service only.
    void showHelpCenter(kitui::ViewController* parent, const std::optional<nlohmann::json>& params);
    void showForum(kitui::ViewController* parent, int32_t forumId);
    void showWeb(kitui::ViewController* parent, const std::string& title, const std::string& url);
    void showWebNotitle(kitui::ViewController* parent, const std::string& url);
    void share(kitui::ViewController* parent, const std::string& title, const std::string& content,
               const std::string& url, std::function<void(int code)> completeBlock = {});
    // The pages of the global service for the stored client identifier.
    static std::string boardPage(int64_t boardType, const std::string& clientID, int32_t extraCode = -1);
    // The domestic notice list of a board (1 or 2).
    std::string domesticBoardPage(int64_t boardType) const;

    // params none or without entries: the screen's initialiser without them.
    void showCustomerService(kitui::ViewController* parent, const std::optional<nlohmann::json>& params = std::nullopt,
                             PlateActionBlock plateActionPerformedResultBlock = {});
    void showPlate(kitui::ViewController* parent, int32_t group, const std::optional<nlohmann::json>& params,
                   PlateActionBlock plateActionPerformedResultBlock = {});
    void onPlateActionPerformed(const std::shared_ptr<kitui::ViewController>& plateScreen,
                                const std::shared_ptr<QSResult>& result);
    void showTermsList(kitui::ViewController* parent, const std::string& title);
    void showMyAccount(kitui::ViewController* parent, const std::string& title);
    void showGameInfo(kitui::ViewController* parent);
    // Answers code 0 (or 99001 when the agreement failed), request tag
    // QSTag::TermsOfAgree.
    void showTermsOfAgree(kitui::ViewController* parent, QSCompleteBlock completeBlock);

    void showInputCoupon(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    void putCouponWithPin(const std::string& pin, QSCompleteBlock completeBlock);

    // A missing or empty title becomes the kit's own.
    void showDataBackup(kitui::ViewController* parent, const std::optional<std::string>& title,
                        QSCompleteBlock completeBlock);
    void showDataRestore(kitui::ViewController* parent, const std::optional<std::string>& title,
                         QSCompleteBlock completeBlock);
    void validateToken(const std::string& mgToken, QSCompleteBlock completeBlock);
    // A guest is signed out before the migration (replaceSession).
    void dataRestoreByCode(const std::string& mgToken, QSCompleteBlock completeBlock);
    // Signs in with the e-mail credentials remembered for the QSSN; does
    // nothing for a player signed in with a type other than guest.
    void dataRestoreByEmail(kitui::ViewController* parent, int64_t qssn, QSCompleteBlock completeBlock);
    // Whether a restore, or a switch to another account, runs: from its
    // start until it has answered (or its completion is dropped unanswered);
    // or another run of the game has one asked (it holds its sign), or holds
    // a session aside for its switch, or one left by a run that has ended is
    // being put back. Every sign-in,
    // sign-out, restore and switch asked meanwhile, by the game or a kit
    // screen, is refused at once (refuseWhileChanging), but for the steps of
    // the change itself.
    bool accountChangeRunning() const;
    // The refusal's text, code QSCode::SignInRunning.
    static constexpr const char* kAccountChangeRunningText = QSAPrefCtl::kAccountChangeRunningText;
    // The screens' outcome, to the game's stored completion.
    void dataBackupCompleteBlock(const std::shared_ptr<QSResult>& result);
    void dataRestoreCompleteBlock(const std::shared_ptr<QSResult>& result);
    // The label of the current login type ("" for types without one).
    std::string getLoginType() const;

    BannerClickBlock bannerClickBlockForApp;
    DismissBlock bannerDismissBlockForApp;
    QSCompleteBlock bannerFailedBlockForApp;
    // Each notice board shown with a completion and that completion: a board
    // opened by another screen has none, and takes no one else's.
    std::vector<std::pair<std::weak_ptr<kitui::ViewController>, QSCompleteBlock>> boardDismissBlocks;
    PlateActionBlock plateActionPerformedResultBlock;
    QSCompleteBlock storedDataBackupCompleteBlock;
    QSCompleteBlock storedDataRestoreCompleteBlock;

private:
    explicit QSAccount(std::optional<std::string> serviceID);
    // The system alert of a failed request: "Notice", its text, "OK".
    void showNoticeAlert(const std::optional<std::string>& message);
    void loginCompleted(kitui::ViewController* parent, const QSCompleteBlock& completeBlock,
                        std::shared_ptr<QSResult> result);
    // Account services.
    void endService(bool unregister, QSCompleteBlock completeBlock);
    // seen: the account the call was made for, the only one a failure clears.
    void userInfoAnswered(int32_t loginType, const QSSessionSeen& seen, const QSCompleteBlock& completeBlock,
                          std::shared_ptr<QSResult> answer);
    void setUpStats();
    // The friends' serial numbers, asked after the network's list: a failed
    // or mismatching answer is reported, else make builds the result.
    using FriendsBuilder = std::function<std::shared_ptr<QSResult>(const QSSnsUserArray& friends,
                                                                   const QSGetQSSNsResultSet& qssns, bool hasNext)>;
    QSSnsFriendsBlock withQSSNs(int32_t type, QSCompleteBlock completeBlock, FriendsBuilder make);
    // Content.
    void openBoard(kitui::ViewController* parent, int64_t boardType, QSCompleteBlock closed = {});
    void openGlobalPage(kitui::ViewController* parent, int64_t boardType, const std::optional<nlohmann::json>& meta,
                        int32_t extraCode, QSCompleteBlock closed = {});
    void showPage(kitui::ViewController* parent, int64_t boardType, const std::string& clientID,
                  const std::optional<nlohmann::json>& meta, int32_t extraCode, QSCompleteBlock closed = {});
    // Shows the board, its completion bound to it.
    void showBoard(kitui::ViewController* parent, const std::shared_ptr<kitui::ViewController>& board,
                   QSCompleteBlock closed);
    // Every switch to another account (the restores, the login by a queried
    // number while signed in, the resolution of a refused sign-in): signOut
    // ends the stored session (a failure it answers ends the switch), then
    // take signs in as the other account. The old session stays aside in
    // the store until take answers and comes back when it failed, or at the
    // next start when the run ended first: the device is never left with no
    // session.
    using SwitchStep = std::function<void(QSCompleteBlock done)>;
    void replaceSession(SwitchStep signOut, SwitchStep take, QSCompleteBlock completeBlock);
    // The restores' sign-out: logout.
    SwitchStep signOutGuest();
    // The completion of an account change, which runs until it is called.
    QSCompleteBlock whileChanging(QSCompleteBlock completeBlock);
    // True when an account change runs (accountChangeRunning): completeBlock
    // then has the refusal, with tag, a QSLoginResult for a sign-in (or a
    // restore), else a QSResult; the loading view goes first when asked, as
    // with any answer of a sign-in.
    bool refuseWhileChanging(const QSCompleteBlock& completeBlock, int32_t tag, bool signIn, bool hidesLoading = false);
    // The sign-in request, sent: processLogin once no change runs, and a
    // change's own sign-in.
    void sendSignIn(kitui::ViewController* parent, const std::optional<std::string>& userID,
                    const std::optional<std::string>& pw, int32_t type, QSCompleteBlock completeBlock);
    // The real-name step's temporary keys go.
    void removeRealNameKeys(QSStoreDone done = {});

    std::optional<std::string> serviceID_;
    // Made with the account: the service its requests are for and the
    // exchange they run through.
    std::shared_ptr<QSService> service_;
    std::shared_ptr<QSExchange> exchange_;
    std::shared_ptr<QSLoadingView> loadingView_;
    // The account changes started, each running until it has answered, with
    // this run's sign held meanwhile (QSAPrefCtl::holdChangeSign).
    struct Change
    {
        bool running = true;
        std::shared_ptr<QSChangeSign> sign;
    };
    std::vector<std::weak_ptr<Change>> changes_;
    // The account that the sign-in waiting for its terms replaces: the
    // agreement confirms it over that account only.
    std::optional<QSSessionSeen> termsReplaces_;
};
