#include "scriptedsns.h"

#include "kitexchange.h"
#include "qsaccountscreens.h"
#include "qsemailloginviewcontroller.h"
#include "qsloginselectviewcontroller.h"
#include "qsloginviewcontroller.h"
#include "qsnavigationcontroller.h"
#include "qsrequestlogin.h"
#include "qsrequestservices.h"
#include "qsresource.h"
#include "qsresultlogin.h"
#include "qsscreenfactory.h"
#include "recordedscreen.h"
#include "storechange.h"
#include "storewriter.h"
#include "uitestdriver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

std::string joined(const std::vector<std::string>& calls)
{
    std::string out;
    for (const auto& call : calls)
        out += (out.empty() ? "" : " ") + call;
    return out;
}

const Json kSignedIn = {{"errorCode", 0}, {"result", {{"qsSN", 77}, {"qsToken", "t"}}}};

// The screen a sign-in put at the root of a flow over the root view
// controller: its class and initialiser, its login items and how the flow
// was shown; real screens and placeholders alike.
struct Shown
{
    std::string screen;
    Json items;
    std::string presentation;
    std::shared_ptr<QSKitScreen> kit;
};

Shown shownScreen(kitui::ViewController* root)
{
    auto* nav = dynamic_cast<QSNavigationController*>(root->presentedViewController());
    if (!nav || nav->viewControllers().empty())
        return {};
    const auto& top = nav->viewControllers().front();
    Shown shown;
    shown.presentation = nav->hasCompleteBlock() ? "root of a flow with its completion" : "root of a flow";
    shown.kit = std::dynamic_pointer_cast<QSKitScreen>(top);
    if (auto recorded = std::dynamic_pointer_cast<QSRecordedScreen>(top)) {
        shown.screen = recorded->className() + " " + recorded->initialiser();
        if (recorded->arguments().is_object())
            shown.items = recorded->arguments().value("loginItems", Json());
    } else if (auto list = std::dynamic_pointer_cast<QSLoginSelectViewController>(top)) {
        shown.screen = "QSLoginSelectViewController initWithNibName:loginItems:completeBlock:";
        shown.items = list->loginItems();
    } else if (auto grid = std::dynamic_pointer_cast<QSLoginATypeSelectViewController>(top)) {
        shown.screen = "QSLoginATypeSelectViewController initWithNibName:loginItems:completeBlock:";
        shown.items = grid->loginItems();
    } else if (auto check = std::dynamic_pointer_cast<QSEmailLoginCheckViewController>(top)) {
        shown.screen = check->mode() ? "QSEmailLoginCheckViewController initWithMode:completeBlock:"
                                     : "QSEmailLoginCheckViewController initWithCompleteBlock:";
        shown.items = check->mode() ? Json(*check->mode()) : Json();
    } else if (auto form = std::dynamic_pointer_cast<QSLoginViewController>(top)) {
        shown.screen = form->mode() ? "QSLoginViewController initWithMode:completeBlock:"
                                    : "QSLoginViewController initWithCompleteBlock:";
        shown.items = form->mode() ? Json(*form->mode()) : Json();
    }
    return shown;
}

// Another run of the game whose restore or switch has just been asked: it
// holds its sign (a lock of "sessionaside-<name>.lock" in the store's
// folder) until end(), its window closed or the run killed; nothing of the
// change is in the store yet.
class OtherRunsSign
{
public:
    OtherRunsSign(const std::string& folder, const std::string& name)
    {
        sign_ = open((folder + "/" + name).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        EXPECT_GE(sign_, 0);
        EXPECT_EQ(flock(sign_, LOCK_EX), 0);
    }
    ~OtherRunsSign() { end(); }
    OtherRunsSign(const OtherRunsSign&) = delete;
    OtherRunsSign& operator=(const OtherRunsSign&) = delete;

    void end()
    {
        if (sign_ >= 0)
            close(sign_);
        sign_ = -1;
    }

private:
    int sign_ = -1;
};

// Another run of the game in its switch: it holds the sign its session
// aside names, has set the guest's session aside in the store and signed
// out, and waits for the other account until end().
class OtherRunSwitching : public OtherRunsSign
{
public:
    explicit OtherRunSwitching(const std::string& folder) : OtherRunsSign(folder, "sessionaside-other1.lock")
    {
        const StoreResult set = StoreFile(folder + "/userdefaults.json", Json::value_t::object).change([&](Json& v) {
            for (const char* key : {"qssn", "qsToken", "masterKey", "loginType"})
                v.erase(key);
            v["sessionAside"] = {{"qssn", 4242}, {"qsToken", "guest-4242"}, {"masterKey", "key-4242"},
                                 {"loginType", 9999}, {"owner", "sessionaside-other1.lock"}};
            return true;
        });
        EXPECT_TRUE(set) << set.reason;
    }
};

const char* const kChangeRunning = "A restore or an account switch is running";

} // namespace

// The account's sign-in flows against the local server, with connectors
// that answer as each test says and the kit's screens (recording
// placeholders for those not built yet).
class SignInTest : public KitExchange
{
protected:
    void SetUp() override
    {
        KitExchange::SetUp();
        driver = std::make_unique<kitui::TestDriver>();
        QSRecordedScreen::forgetMade();
        QSAPrefCtl::setLoginType(-1);
        useConnectors(facebook, gplus, twitter, naver);
        account->userInfoViewCheck = false;
        answers["/sdk/signIn.qv"] = {QSKeyKind::Common, kSignedIn};
        answerFromTable();
    }

    void TearDown() override
    {
        account->hideLoading();
        QSConfigValues config = QSConfig::get();
        config.info.clear();
        QSConfig::set(config);
        driver.reset();
        KitExchange::TearDown();
    }

    kitui::ViewController* root() { return driver->root().get(); }

    // What the server was sent, less the fences: "path" or, for the
    // sign-in family, the path with the body's credentials.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        for (const auto& r : server->received()) {
            if (r.path == "/sdk/getCountry.qv")
                continue;
            std::string line = r.path;
            if (r.path == "/sdk/signIn.qv" || r.path == "/sdk/getQSSN.qv") {
                const Json body = Json::parse(kitDecipher(QSKeyKind::Common, r.body), nullptr, false);
                line += " " + (body.contains("userID") ? body["userID"].dump() : std::string("-")) + " " +
                        body.value("passwd", Json()).dump() + " " + body.value("memType", Json()).dump();
            }
            out.push_back(line);
        }
        return out;
    }

    bool loadingShown() { return driver->window().viewWithTag(QSAccount::kLoadingViewTag) != nullptr; }

    std::unique_ptr<kitui::TestDriver> driver;
    std::shared_ptr<ScriptedSns> facebook = std::make_shared<ScriptedSns>("facebook");
    std::shared_ptr<ScriptedSns> gplus = std::make_shared<ScriptedSns>("gplus");
    std::shared_ptr<ScriptedSns> twitter = std::make_shared<ScriptedSns>("twitter");
    std::shared_ptr<ScriptedSns> naver = std::make_shared<ScriptedSns>("naver");
};

TEST_F(SignInTest, SignedInWithAnotherTypeIsRefusedAndNothingElseHappens)
{
    QSAPrefCtl::setLoginType(101);
    account->loginWithType(103, root(), collect());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 10011);
    EXPECT_EQ(results[0]->errorText, "User already logged in.");
    EXPECT_EQ(results[0]->requestTag, 9998);
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_TRUE(gplus->calls.empty());
    settle();
    EXPECT_TRUE(sent().empty());

    // Ways that do not exist here (Game Center, a network without its
    // keys) answer that at once, with their sign-in's tag, and send nothing.
    QSAPrefCtl::setLoginType(-1);
    account->twitter = nullptr;
    account->facebook = nullptr;
    const std::pair<int, int32_t> ways[] = {{2, 9000}, {7, 9000}, {105, 9000}, {102, 9992}, {101, 9998}};
    for (const auto& [type, tag] : ways) {
        SCOPED_TRACE(type);
        results.clear();
        account->loginWithType(type, root(), collect());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, QSCode::SnsNotSupported);
        EXPECT_EQ(results[0]->errorText, "not supported accountType");
        EXPECT_EQ(results[0]->requestTag, tag);
    }
    // So do their queries.
    results.clear();
    account->queryQssnByLoginType(101, root(), collect());
    account->queryQssnByLoginType(102, root(), collect());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->errorCode, QSCode::SnsNotSupported);
    EXPECT_EQ(results[0]->requestTag, QSTag::QssnQueryFacebook);
    EXPECT_EQ(results[1]->requestTag, QSTag::QssnQueryTwitter);
    settle();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(root()->presentedViewController(), nullptr);
}

TEST_F(SignInTest, GuestAsksWhetherTheNetworkIsConnectedFirst)
{
    QSConfigValues config = QSConfig::get();
    config.info["snsConnectWithGuest"] = "YES";
    QSConfig::set(config);
    QSAPrefCtl::setLoginType(9999);
    facebook->answers["login"] = {0, "", Json{{"KEY_ID", "fb1"}, {"KEY_ACCESSTOKEN", "tok"}}};
    facebook->answers["isConnect"] = ScriptedSns::Answer(90509);
    account->loginWithType(101, root(), collect());
    EXPECT_EQ(joined(facebook->calls), "isConnect login");
    EXPECT_EQ(account->tempIsConnectedSnsTypeWithGuest, std::optional<bool>(false));
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->requestTag, 9998);
    // The sign-in completion consumed the flag.
    EXPECT_FALSE(account->tempIsConnectedSnsTypeWithGuest.has_value());

    // Naver has no check that answers: the sign-in goes on.
    QSAPrefCtl::setLoginType(9999);
    naver->answers["token"] = {0, "", Json{{"KEY_ACCESSTOKEN", "nt"}}};
    account->loginWithType(3, root(), collect());
    EXPECT_EQ(joined(naver->calls), "login token");
}

TEST_F(SignInTest, ConnectorFailures)
{
    const struct
    {
        int type;
        ScriptedSns* sns;
        int32_t connectorCode;
        int32_t code;
        const char* text; // "" for the connector's message
        int32_t tag;
    } cases[] = {
        {101, facebook.get(), 90501, 90501, "Login cancel", 9998},
        {101, facebook.get(), 5, 10006, "Login failed", 9998},
        {103, gplus.get(), 90610, 90610, "", 9997},
        {102, twitter.get(), 90801, 90801, "Login failed", 9992},
        {3, naver.get(), 32003, 32003, "Login failed", 9995},
        {104, naver.get(), 10006, 10006, "Login failed", 9991},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        results.clear();
        c.sns->answers["login"] = {c.connectorCode, "the network said no", std::nullopt};
        account->showLoading();
        account->loginWithType(c.type, root(), collect());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_NE(dynamic_cast<QSLoginResult*>(results[0].get()), nullptr);
        EXPECT_EQ(results[0]->errorCode, c.code);
        EXPECT_EQ(results[0]->errorText, *c.text ? c.text : "the network said no");
        if (c.connectorCode != 90501) {
            EXPECT_EQ(results[0]->errorDetail, "the network said no");
        }
        EXPECT_EQ(results[0]->requestTag, c.tag);
        EXPECT_FALSE(loadingShown());
    }
    settle();
    EXPECT_TRUE(sent().empty());
}

TEST_F(SignInTest, EmailSignUpSignsInWithItsOwnTag)
{
    answers["/sdk/signUpQSAA.qv"] = {QSKeyKind::Common, kSignedIn};
    account->emailSignUp(root(), "a@b.c", "pw", collect());
    EXPECT_TRUE(loadingShown());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 0);
    EXPECT_EQ(results[0]->requestTag, 22);
    EXPECT_FALSE(loadingShown());
}

TEST_F(SignInTest, TheServiceInformationChoosesTheWay)
{
    const Json all = {{"useGuest", 1}, {"useFacebook", 1}, {"useQuarnCom", 1}, {"useGPlus", 1},
                      {"useTwitter", 1}, {"useQSAA", 1},     {"useNaverCh", 1},  {"useNaver", 1}};
    const auto with = [](Json flags, int uiType) {
        flags["loginUIType"] = uiType;
        return flags;
    };
    const struct
    {
        const char* name;
        Json flags;
        int loginType;
        const char* screen; // class and initialiser, "" for none
        std::vector<std::string> items;
        const char* presentation;
        const char* facebookCalls;
    } cases[] = {
        {"facebook alone", {{"useFacebook", 1}}, -1, "", {}, "", "login"},
        {"naver channel alone", {{"useNaverCh", 1}}, -1,
         "QSLoginSelectViewController initWithNibName:loginItems:completeBlock:", {"NaverCh"}, "root of a flow", ""},
        {"maker account alone", {{"useQuarnCom", 1}}, -1, "QSLoginViewController initWithCompleteBlock:", {},
         "root of a flow", ""},
        {"e-mail alone", {{"useQSAA", 1}}, -1, "QSEmailLoginCheckViewController initWithCompleteBlock:", {},
         "root of a flow with its completion", ""},
        {"icons, signed out", with(all, 2), -1,
         "QSLoginATypeSelectViewController initWithNibName:loginItems:completeBlock:",
         {"FaceBook", "GooglePlus", "Twitter", "QuarnCom", "Naver", "Email", "Guest"},
         "root of a flow with its completion", ""},
        {"icons, as guest", with(all, 1), 9999,
         "QSLoginATypeSelectViewController initWithNibName:loginItems:completeBlock:",
         {"FaceBook", "GooglePlus", "Twitter", "QuarnCom", "Naver", "Email"}, "root of a flow with its completion",
         ""},
        {"list", with(all, 0), -1, "QSLoginSelectViewController initWithNibName:loginItems:completeBlock:",
         {"QuarnCom", "FaceBook", "GooglePlus", "NaverCh", "Guest"}, "root of a flow", ""},
    };
    facebook->answers["login"] = {90501, "", std::nullopt};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSAPrefCtl::setLoginType(c.loginType);
        QSRecordedScreen::forgetMade();
        facebook->calls.clear();
        results.clear();
        answers["/sdk/getSvcInfo.qv"] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", c.flags}}};
        account->loginWithType(0, root(), collect());
        EXPECT_TRUE(loadingShown());
        settle();
        EXPECT_EQ(joined(facebook->calls), c.facebookCalls);
        const Shown shown = shownScreen(root());
        EXPECT_EQ(shown.screen, c.screen);
        if (!*c.screen)
            continue;
        ASSERT_NE(shown.kit, nullptr);
        if (!c.items.empty()) {
            EXPECT_EQ(shown.items, Json(c.items));
        }
        EXPECT_EQ(shown.presentation, c.presentation);
        EXPECT_FALSE(loadingShown());
        // The chosen screen ends the flow through the caller's completion.
        shown.kit->dismissFlowAndReport(qs_makeResult<QSLoginResult>(0, "", "", 9998));
        driver->advance(1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(root()->presentedViewController(), nullptr);
    }

    // A failed service information request reaches the completion.
    results.clear();
    answers["/sdk/getSvcInfo.qv"] = {QSKeyKind::Common, {{"errorCode", 31}, {"errorText", "down"}}};
    account->loginWithType(0, root(), collect());
    settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 31);
    EXPECT_EQ(root()->presentedViewController(), nullptr);
}

TEST_F(SignInTest, MakerAccountSignInWaitsTwoSecondsOfTheKitClock)
{
    account->QVLogin(root(), "maker", "pw", collect());
    EXPECT_TRUE(loadingShown());
    settle();
    EXPECT_TRUE(sent().empty());
    driver->advance(1.9);
    settle();
    EXPECT_TRUE(sent().empty());
    driver->advance(0.1);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(sent(), std::vector<std::string>{R"(/sdk/signIn.qv "maker" "pw" 1)"});
    EXPECT_EQ(results[0]->requestTag, 0);
}

// A sign-in through the maker form whose session the store takes a while to
// write (another run of the game holds its lock): the loading view covers
// the form until the session is stored, so that the player cannot close the
// form meanwhile (the game would hear a cancel of a sign-in the store then
// holds); the game hears the sign-in, and the store holds it.
TEST_F(SignInTest, TheFormStaysCoveredUntilItsSignInIsStored)
{
    account->loginWithType(1, root(), collect());
    driver->advance(1);
    const auto form = std::dynamic_pointer_cast<QSLoginViewController>(shownScreen(root()).kit);
    ASSERT_NE(form, nullptr);
    // The form's sign-in has its answer: the loading view its call showed,
    // the session in the temporary keys.
    account->showLoading();
    ASSERT_TRUE(QSAPrefCtl::setTempSignIn(77, std::string("t"), std::nullopt, 1, std::nullopt, std::nullopt));
    {
        StoreLockedByAnotherRun other(folder + "/config");
        account->makeLoginCompleteBlock(form.get(), form->doLoginCompleteBlock())(
            qs_makeResult<QSLoginResult>(0, std::nullopt, std::nullopt, 0));
        gevent_tick();
        EXPECT_TRUE(loadingShown());
        EXPECT_FALSE(driver->tap("btnClose"));
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(QSAPrefCtl::loginType(), -1);
    }
    ASSERT_TRUE(pumpUntil([&] { return !loadingShown(); }));
    EXPECT_EQ(QSAPrefCtl::loginType(), 1);
    EXPECT_EQ(QSAPrefCtl::qssn(), 77);
    driver->advance(1); // the form goes, then reports
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 0);
    EXPECT_EQ(root()->presentedViewController(), nullptr);
}

TEST_F(SignInTest, QueriesOpenFormsOrAskTheNetwork)
{
    // The current type, and types without a query.
    QSAPrefCtl::setLoginType(101);
    account->queryQssnByLoginType(101, root(), collect());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 90014);
    EXPECT_EQ(results[0]->errorText, "Unauthorized login type");
    EXPECT_EQ(results[0]->requestTag, 6000);
    // Types without a query answer so, with their query's tag.
    for (int type : {3, 9999, 0})
        account->queryQssnByLoginType(type, root(), collect());
    ASSERT_EQ(results.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(results[i]->errorCode, QSCode::SnsNotSupported);
        EXPECT_EQ(results[i]->errorText, "not supported accountType");
    }
    EXPECT_EQ(results[1]->requestTag, QSTag::QssnQueryNaverChannel);
    EXPECT_EQ(results[2]->requestTag, QSTag::QssnQueryGuest);
    EXPECT_EQ(results[3]->requestTag, QSTag::QssnQuery);
    results.resize(1);
    EXPECT_EQ(root()->presentedViewController(), nullptr);

    // The forms, in their query mode.
    account->queryQssnByLoginType(1, root(), collect());
    const Shown form = shownScreen(root());
    EXPECT_EQ(form.screen, "QSLoginViewController initWithMode:completeBlock:");
    EXPECT_EQ(form.items, "getQssn");
    EXPECT_EQ(form.presentation, "root of a flow");
    root()->dismissViewController(false, nullptr);
    driver->advance(1);
    account->queryQssnByLoginType(4, root(), collect());
    const Shown check = shownScreen(root());
    EXPECT_EQ(check.screen, "QSEmailLoginCheckViewController initWithMode:completeBlock:");
    EXPECT_EQ(check.items, "getQssn");
    EXPECT_EQ(check.presentation, "root of a flow with its completion");
    ASSERT_NE(check.kit, nullptr);

    // What the form sends, and the number the answer names.
    answers["/sdk/getQSSN.qv"] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"qssn", 555}}}}};
    qsui_account()->requestQssnWithParentViewController(check.kit, "a@b.c", "pw", 4, collect());
    EXPECT_TRUE(loadingShown());
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1]->requestTag, 6002);
    const auto* answer = dynamic_cast<QSGetQssnResult*>(results[1].get());
    ASSERT_TRUE(answer && answer->result);
    EXPECT_EQ(answer->result->qssn, 555);
    EXPECT_TRUE(QSAPrefCtl::tempUserLoginInfo(555).has_value());
    EXPECT_FALSE(loadingShown());
}

TEST_F(SignInTest, NetworkQueries)
{
    answers["/sdk/getQSSN.qv"] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"qssn", 555}}}}};
    const Json signedIn = {{"KEY_ID", "m1"}, {"KEY_ACCESSTOKEN", "tok"}, {"KEY_SECRETTOKEN", "sec"}};
    facebook->answers["isConnect"] = ScriptedSns::Answer(90509);
    facebook->answers["login"] = {0, "", signedIn};
    account->queryQssnByLoginType(101, root(), collect());
    EXPECT_EQ(joined(facebook->calls), "isConnect login");
    EXPECT_EQ(QSAPrefCtl::memID(), "m1");
    EXPECT_EQ(Json::parse(QSAPrefCtl::tempSnsConnectionInfo()), (Json{{"101", true}}));
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->requestTag, 6006);
    EXPECT_EQ(sent(), std::vector<std::string>{R"(/sdk/getQSSN.qv "m1" "tok" 101)"});

    // An error answer signs out the network the query connected.
    answers["/sdk/getQSSN.qv"] = {QSKeyKind::Common, {{"errorCode", 44}}};
    facebook->calls.clear();
    facebook->answers["isConnect"] = ScriptedSns::Answer(0);
    account->setTempSnsConnectionInfoWithSnsType(101, true);
    facebook->answers["userinfo"] = {0, "", signedIn};
    facebook->answers["token"] = {0, "", signedIn};
    account->queryQssnByLoginType(101, root(), collect());
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1]->errorCode, 44);
    EXPECT_EQ(joined(facebook->calls), "isConnect userinfo token isConnect logout(none)");
    EXPECT_EQ(Json::parse(QSAPrefCtl::tempSnsConnectionInfo()), (Json{{"101", false}}));

    // Already connected: no record. Twitter sends token and secret.
    account->tempSnsConnectionInfo.reset();
    QSAPrefCtl::setTempSnsConnectionInfo("{}");
    twitter->answers["userinfo"] = {0, "", signedIn};
    twitter->answers["token"] = {0, "", signedIn};
    account->queryQssnByLoginType(102, root(), collect());
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(sent().back(), R"(/sdk/getQSSN.qv "m1" "tok,sec" 102)");
    EXPECT_EQ(results[2]->requestTag, 6001);
    EXPECT_EQ(QSAPrefCtl::tempSnsConnectionInfo(), "{}");
}

TEST_F(SignInTest, NetworkQueryFailures)
{
    const struct
    {
        const char* name;
        int type;
        ScriptedSns* sns;
        bool connected;
        ScriptedSns::Answer failing; // the sign-in, or else the profile
        bool tokenFails;
        int32_t code;
        const char* text; // "" for the connector's message
        int32_t tag;
        bool queryResult;
    } cases[] = {
        {"facebook cancel", 101, facebook.get(), false, {90501, "msg", {}}, false, 90501, "Login cancel", 6006, false},
        {"facebook login", 101, facebook.get(), false, {7, "msg", {}}, false, 10006, "Login failed", 6006, false},
        {"facebook profile", 101, facebook.get(), true, {7, "msg", {}}, false, 90501, "", 6006, false},
        {"facebook token", 101, facebook.get(), true, {0, "", Json::object()}, true, 90501, "", 6006, false},
        {"google login", 103, gplus.get(), false, {90501, "msg", {}}, false, 90501, "", 6005, true},
        {"google profile", 103, gplus.get(), true, {7, "msg", {}}, false, 90610, "", 6005, true},
        {"twitter login", 102, twitter.get(), false, {8, "msg", {}}, false, 8, "Login failed", 6001, true},
        {"twitter token", 102, twitter.get(), true, {0, "", Json::object()}, true, 90801, "", 6001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        c.sns->answers["isConnect"] = ScriptedSns::Answer(c.connected ? 0 : 1);
        c.sns->answers[c.connected ? "userinfo" : "login"] = c.failing;
        c.sns->answers["token"] = c.tokenFails ? ScriptedSns::Answer{9, "msg", {}} : ScriptedSns::Answer{};
        account->queryQssnByLoginType(c.type, root(), collect());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, c.code);
        EXPECT_EQ(results[0]->errorText, *c.text ? c.text : "msg");
        EXPECT_EQ(results[0]->requestTag, c.tag);
        EXPECT_EQ(dynamic_cast<QSGetQssnResult*>(results[0].get()) != nullptr, c.queryResult);
    }
    settle();
    EXPECT_TRUE(sent().empty());
}

TEST_F(SignInTest, LoginByQueriedNumber)
{
    const auto seal = [](const std::string& plain) {
        return *QVMPCrypto::encAES128EncryptToDataWithKey(qvdata_fromString(QVUDID::value()),
                                                          qvdata_fromString(plain));
    };
    QSAPrefCtl::setTempUserLoginInfo(2, QVBytes{1, 2, 3});
    QSAPrefCtl::setTempUserLoginInfo(3, seal("not json"));
    const struct
    {
        int64_t qssn;
        const char* text;
    } failures[] = {
        {12345, "Missing data mapped with QSSN"},
        {2, "Login info decrypt fail"},
        {3, "Login info json parse fail"},
    };
    for (const auto& f : failures) {
        results.clear();
        account->loginByQueriedQssn(root(), f.qssn, collect());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, 90015);
        EXPECT_EQ(results[0]->errorText, f.text);
        EXPECT_EQ(results[0]->errorDetail, f.text);
    }

    // Signed in: the sign-out goes first; its failure ends it.
    QSAPrefCtl::setTempUserLoginInfo(9, *qs_signin::encipherLoginInfo("m1", "tok", 101));
    QSAPrefCtl::setLoginType(9999);
    results.clear();
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, {{"errorCode", 12}}};
    account->loginByQueriedQssn(root(), 9, collect());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 12);
    settle();
    EXPECT_EQ(sent(), std::vector<std::string>{"/sdk/logoutSVC.qv"});
    EXPECT_FALSE(account->userInfoViewCheck);

    // It succeeds: the other networks sign out, the sign-in follows and the
    // welcome toast is due.
    results.clear();
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, {{"errorCode", 0}}};
    account->loginByQueriedQssn(root(), 9, collect());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 0);
    EXPECT_EQ(results[0]->requestTag, 9998);
    const auto all = sent();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1], "/sdk/logoutSVC.qv");
    EXPECT_EQ(all[2], R"(/sdk/signIn.qv "m1" "tok" 101)");
    EXPECT_EQ(joined(facebook->calls), "");
    EXPECT_EQ(joined(gplus->calls), "logout(none)");
    EXPECT_EQ(joined(twitter->calls), "logout(none)");
    EXPECT_TRUE(account->userInfoViewCheck);
    // A successful sign-in forgets every queried record.
    EXPECT_FALSE(QSAPrefCtl::tempUserLoginInfo(9).has_value());
}

// A switch by a queried number whose sign-in fails (refused, timed out, a
// success without its session) gives the old session back whole, its
// networks still signed in; the completion hears the sign-in's failure.
TEST_F(SignInTest, ASwitchThatFailsKeepsTheOldSession)
{
    QSAPrefCtl::setTempUserLoginInfo(9, *qs_signin::encipherLoginInfo("m1", "tok", 101));
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, {{"errorCode", 0}}};
    const struct
    {
        int32_t loginType;
        std::optional<Json> signIn; // none: the server keeps it past the time-out
        int32_t code;
    } cases[] = {
        {9999, Json{{"errorCode", 9}, {"errorText", "refused"}}, 9},
        {9999, std::nullopt, 10008},
        {9999, Json{{"errorCode", 0}}, 10003},
        {103, Json{{"errorCode", 9}, {"errorText", "refused"}}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.loginType) + " " + std::to_string(c.code));
        QSAPrefCtl::setSession(5000000001LL, "stored-token", std::string("stored-key"), c.loginType);
        if (c.signIn) {
            answers["/sdk/signIn.qv"] = {QSKeyKind::Common, *c.signIn};
            answerFromTable();
        } else {
            // The sign-in, made once the sign-out has answered, gets a short
            // time-out; the server keeps its answer.
            server->setHandler([this](const KitServer::Received& r, int) {
                if (r.path == "/sdk/logoutSVC.qv") {
                    QSConfigValues config = QSConfig::get();
                    config.timeoutMilliseconds = 500;
                    QSConfig::set(config);
                }
                if (r.path == "/sdk/signIn.qv")
                    return KitServer::Answer{200, "", KitServer::Answer::Hold};
                return tableAnswer(r.path);
            });
        }
        results.clear();
        facebook->calls.clear();
        gplus->calls.clear();
        twitter->calls.clear();
        account->userInfoViewCheck = false;
        const size_t before = sent().size();
        account->loginByQueriedQssn(root(), 9, collect());
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        if (!c.signIn) {
            server->releaseHeld();
            QSConfigValues config = QSConfig::get();
            config.timeoutMilliseconds = 0;
            QSConfig::set(config);
        }
        settle();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, c.code);
        const auto all = sent();
        ASSERT_EQ(all.size(), before + 2);
        EXPECT_EQ(all[before], "/sdk/logoutSVC.qv");
        EXPECT_EQ(all[before + 1], R"(/sdk/signIn.qv "m1" "tok" 101)");
        EXPECT_EQ(QSAPrefCtl::qssn(), 5000000001LL);
        EXPECT_EQ(QSAPrefCtl::qsToken(), "stored-token");
        EXPECT_EQ(QSAPrefCtl::masterKey(), "stored-key");
        EXPECT_EQ(QSAPrefCtl::loginType(), c.loginType);
        EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("sessionAside"));
        EXPECT_EQ(joined(gplus->calls), "");
        EXPECT_EQ(joined(twitter->calls), "");
        EXPECT_FALSE(account->userInfoViewCheck);
        // The record stays for another try.
        EXPECT_TRUE(QSAPrefCtl::tempUserLoginInfo(9).has_value());
    }
}

// A sign-in the server takes whose terms are not agreed, and whose terms
// list then fails (an error answer, a time-out): the alert, one answer
// with that failure, and the session the player had, in the store when the
// answer comes, for a plain sign-in and for a switch by a queried number.
TEST_F(SignInTest, ATermsListThatCannotComeFailsTheSignIn)
{
    const Json notAgreed = Json::array({{{"termID", 2}, {"isAgree", 0}}});
    const Json taken = {{"qsSN", 77}, {"qsToken", "t"}, {"termsAgree", notAgreed}};
    answers["/sdk/signIn.qv"] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", taken}}};
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, {{"errorCode", 0}}};
    facebook->answers["login"] = {0, "", Json{{"KEY_ID", "fb1"}, {"KEY_ACCESSTOKEN", "tok"}}};
    const struct
    {
        const char* way;
        bool global;
        bool timesOut;
        int32_t code;
    } cases[] = {
        {"login", false, false, 5},
        {"login", true, true, 10008},
        {"switch", false, false, 5},
        {"switch", false, true, 10008},
        {"switch", true, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.way) + (c.global ? " global " : " domestic ") + std::to_string(c.code));
        const std::string list = c.global ? "/sdk/getTermsList.qv" : "/sdk/getTerms.qv";
        QSAPrefCtl::setIsGlobal(c.global);
        QSAPrefCtl::setSession(5000000001LL, "stored-token", std::string("stored-key"), 9999);
        QSAPrefCtl::setTempUserLoginInfo(9, *qs_signin::encipherLoginInfo("m1", "tok", 101));
        answers[list] = {c.global ? QSKeyKind::Common : QSKeyKind::None,
                         {{"errorCode", 5}, {"errorText", "terms unavailable"}}};
        server->setHandler([this, list, timesOut = c.timesOut](const KitServer::Received& r, int) {
            if (r.path == "/sdk/signIn.qv" && timesOut) {
                // The terms list, asked once the sign-in has answered, gets a
                // short time-out.
                QSConfigValues config = QSConfig::get();
                config.timeoutMilliseconds = 500;
                QSConfig::set(config);
            }
            if (r.path == list && timesOut)
                return KitServer::Answer{200, "", KitServer::Answer::Trickle};
            return tableAnswer(r.path);
        });
        results.clear();
        twitter->calls.clear();
        const size_t alertsBefore = driver->alerts().size();
        struct Stored
        {
            int64_t qssn;
            std::string token, masterKey;
            int32_t loginType;
            bool aside;
        };
        std::vector<Stored> stored;
        const QSCompleteBlock told = [&](std::shared_ptr<QSResult> result) {
            results.push_back(result);
            stored.push_back({QSAPrefCtl::qssn(), QSAPrefCtl::qsToken(), QSAPrefCtl::masterKey(),
                              QSAPrefCtl::loginType(),
                              UserDefaults::standardUserDefaults().hasKey("sessionAside")});
        };
        if (std::string(c.way) == "login")
            account->loginWithType(101, root(), told);
        else
            account->loginByQueriedQssn(root(), 9, told);
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        QSConfigValues config = QSConfig::get();
        config.timeoutMilliseconds = 0;
        QSConfig::set(config);
        settle();

        ASSERT_EQ(results.size(), 1u);
        EXPECT_NE(dynamic_cast<QSLoginResult*>(results[0].get()), nullptr);
        EXPECT_EQ(results[0]->errorCode, c.code);
        EXPECT_EQ(results[0]->requestTag, 9998);
        const auto alerts = driver->alerts();
        ASSERT_EQ(alerts.size(), alertsBefore + 1);
        EXPECT_EQ(results[0]->errorText, alerts.back().content.message);
        if (!c.timesOut) {
            EXPECT_EQ(results[0]->errorText, "terms unavailable");
        }
        driver->pressAlertButton(0);
        // The guest's session, whole, when the game hears of it.
        EXPECT_EQ(stored[0].qssn, 5000000001LL);
        EXPECT_EQ(stored[0].token, "stored-token");
        EXPECT_EQ(stored[0].masterKey, "stored-key");
        EXPECT_EQ(stored[0].loginType, 9999);
        EXPECT_FALSE(stored[0].aside);
        EXPECT_EQ(QSAPrefCtl::qssn(), 5000000001LL);
        EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
        const auto all = sent();
        const bool switched = std::string(c.way) == "switch";
        ASSERT_GE(all.size(), switched ? 3u : 2u);
        if (switched) {
            EXPECT_EQ(all[all.size() - 3], "/sdk/logoutSVC.qv");
        }
        EXPECT_EQ(all[all.size() - 2].substr(0, 14), "/sdk/signIn.qv");
        EXPECT_EQ(all.back(), list);
        EXPECT_EQ(root()->presentedViewController(), nullptr);
        EXPECT_FALSE(loadingShown());
        // Failed as any sign-in fails: the old account's networks stay
        // signed in and the queried record stays for another try.
        EXPECT_EQ(joined(twitter->calls), "");
        EXPECT_FALSE(account->userInfoViewCheck);
        EXPECT_TRUE(QSAPrefCtl::tempUserLoginInfo(9).has_value());
    }
}

TEST_F(SignInTest, ResolutionOfARefusedSignIn)
{
    const auto seal = [](const std::string& plain) {
        return QVMPCrypto::encAES128EncryptToDataWithKey(qvdata_fromString(QVUDID::value()),
                                                         qvdata_fromString(plain));
    };
    const struct
    {
        QVOptBytes record;
        int32_t code;
        const char* text;
    } failures[] = {
        {std::nullopt, 99002, "get with drawal info fail"},
        {QVBytes{1, 2, 3}, 99003, "withdrawal info decrypt fail"},
        {seal("[1]"), 99004, "withdrawal info json parse fail"},
    };
    for (const auto& f : failures) {
        results.clear();
        QSAPrefCtl::setWithDrawalUserInfo(f.record);
        qsui_account()->resolveAlreadyLoginUserWithParentViewController(driver->root(), collect());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, f.code);
        EXPECT_EQ(results[0]->errorText, f.text);
    }

    // "No": the record goes, and so does a network connected only for it.
    results.clear();
    QSAPrefCtl::setWithDrawalUserInfo(qs_signin::encipherLoginInfo("m1", "tok", 101));
    account->tempIsConnectedSnsTypeWithGuest = true;
    account->resolveAlreadyLoginUser(root(), collect());
    auto alerts = driver->alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].content.title, "");
    EXPECT_NE(alerts[0].content.message.find("your Facebook account"), std::string::npos);
    EXPECT_EQ(alerts[0].content.buttons, (std::vector<std::string>{"No", "Yes"}));
    driver->pressAlertButton(0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 10006);
    EXPECT_EQ(results[0]->errorText, "Login cancel");
    EXPECT_FALSE(QSAPrefCtl::withDrawalUserInfo().has_value());
    EXPECT_EQ(joined(facebook->calls), "logout");
    EXPECT_FALSE(account->tempIsConnectedSnsTypeWithGuest.has_value());

    // "Yes": a sign-in with the stored credentials; the record stays. The
    // guest's session comes back when that sign-in fails.
    results.clear();
    QSAPrefCtl::setSession(5000000001LL, "guest-token", std::string("guest-key"), 9999);
    answers["/sdk/signIn.qv"] = {QSKeyKind::Common, {{"errorCode", 9}}};
    QSAPrefCtl::setWithDrawalUserInfo(qs_signin::encipherLoginInfo("m1", "tok", 101));
    account->resolveAlreadyLoginUser(root(), collect());
    driver->pressAlertButton(1);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(sent(), std::vector<std::string>{R"(/sdk/signIn.qv "m1" "tok" 101)"});
    EXPECT_EQ(results[0]->errorCode, 9);
    EXPECT_TRUE(QSAPrefCtl::withDrawalUserInfo().has_value());
    EXPECT_EQ(QSAPrefCtl::qssn(), 5000000001LL);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "guest-token");
    EXPECT_EQ(QSAPrefCtl::masterKey(), "guest-key");
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("sessionAside"));
    answers["/sdk/signIn.qv"] = {QSKeyKind::Common, kSignedIn};

    // Told to skip the question: straight to the sign-in.
    QSConfigValues config = QSConfig::get();
    config.info["ChangeUserDataAlertSkip"] = "YES";
    QSConfig::set(config);
    results.clear();
    account->resolveAlreadyLoginUser(root(), collect());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(driver->alerts().size(), 0u);
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(SignInTest, ARefusedNaverSignInDoesNotStallTheNext)
{
    // Naver's sign-out never reports; the next sign-in goes on at once.
    QSAPrefCtl::setWithDrawalUserInfo(qs_signin::encipherLoginInfo("", "Bearer t", 3));
    naver->answers["logout"].hold = true;
    account->loginWithType(9999, root(), collect());
    EXPECT_EQ(joined(naver->calls), "logout(none)");
    EXPECT_FALSE(QSAPrefCtl::withDrawalUserInfo().has_value());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->requestTag, 9999);
    EXPECT_EQ(sent(), std::vector<std::string>{R"(/sdk/signIn.qv - "" 9999)"});

    // Another network's sign-out is waited for.
    results.clear();
    QSAPrefCtl::setLoginType(-1);
    QSAPrefCtl::setWithDrawalUserInfo(qs_signin::encipherLoginInfo("m1", "tok", 101));
    facebook->answers["logout"].hold = true;
    account->loginWithType(9999, root(), collect());
    settle();
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(QSAPrefCtl::withDrawalUserInfo().has_value());
}

namespace {

void collectToast(kitui::View& view, std::vector<std::string>& out)
{
    if (auto* label = dynamic_cast<kitui::Label*>(&view))
        out.push_back(label->text());
    if (auto* image = dynamic_cast<kitui::ImageView*>(&view))
        out.push_back("image " + image->image());
    for (const auto& child : view.subviews())
        collectToast(*child, out);
}

} // namespace

TEST_F(SignInTest, WelcomeToastAndBrokenSignIns)
{
    const auto shown = [&] {
        std::vector<std::string> out;
        for (const auto& view : driver->window().subviews())
            collectToast(*view, out);
        return out;
    };
    account->showUserInfoToast(101, "N");
    EXPECT_TRUE(shown().empty());
    account->userInfoViewCheck = true;
    account->showUserInfoToast(101, "N");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Welcome! [N]\nPlaying as Facebook account.",
                                                 "image btn_account_facebook_"}));
    driver->advance(2.5);
    EXPECT_TRUE(shown().empty());
    account->showUserInfoToast(101, "N");
    EXPECT_TRUE(shown().empty());
    account->userInfoViewCheck = true;
    account->showUserInfoToast(9999, "ignored");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Welcome! [Guest]\nYou prefer to login an account.",
                                                 "image btn_account_guest_"}));
    EXPECT_FALSE(account->userInfoViewCheck);

    for (int32_t code : {5001, 5002, 5003, 90502, 90707, 5004}) {
        SCOPED_TRACE(code);
        QSAPrefCtl::setLoginType(101);
        const bool broken = code != 5004;
        EXPECT_EQ(account->isAuthCrashError(code), broken);
        settleStore();
        EXPECT_EQ(QSAPrefCtl::loginType(), broken ? -1 : 101);
    }
}

// A store that cannot be written (here a file-size limit, as a full disk):
// a guest's sign-in, a switch, a restore and a sign-out each answer the
// system's reason, and the session is the one stored, in memory and in
// the file. A switch, a restore (a guest's or a signed-out player's) or a
// sign-out asks nothing of the server first: the server's sign-out or its
// hand-over of the account restored could not be undone. Once the store
// can be written the sign-in works.
TEST_F(SignInTest, ASessionChangeTheStoreCannotWriteFailsTheCall)
{
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, {{"errorCode", 0}}};
    const struct
    {
        const char* way;
        int32_t loginType;
        std::function<void(QSCompleteBlock)> call;
        const char* sent; // what reaches the server
    } cases[] = {
        {"guest sign-in", -1, [&](QSCompleteBlock done) { account->loginWithType(9999, root(), done); },
         "/sdk/signIn.qv"},
        {"switch", 9999, [&](QSCompleteBlock done) { account->loginByQueriedQssn(root(), 9, done); }, ""},
        {"restore", 9999, [&](QSCompleteBlock done) { account->dataRestoreByCode("ABCDEFGHIJKLMNOP", done); }, ""},
        {"signed-out restore", -1, [&](QSCompleteBlock done) { account->dataRestoreByCode("ABCDEFGHIJKLMNOP", done); },
         ""},
        {"sign-out", 9999, [&](QSCompleteBlock done) { account->logout(done); }, ""},
        {"unregistering", 9999, [&](QSCompleteBlock done) { account->unregisterService(done); }, ""},
    };
    const std::string path = UserDefaults::standardUserDefaults().path();
    const auto fileText = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        QSAPrefCtl::setTempUserLoginInfo(9, *qs_signin::encipherLoginInfo("m1", "tok", 101));
        ASSERT_TRUE(QSAPrefCtl::setSession(c.loginType == -1 ? 0 : 5000000001LL, "stored-token", std::string("stored-key"),
                                           c.loginType));
        const std::string before = fileText();
        const size_t sentBefore = sent().size();
        results.clear();
        {
            FileSizeLimit full;
            c.call(collect());
            ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        }
        settle();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, QSCode::StoreFailed);
        EXPECT_EQ(results[0]->errorText, std::string("The session could not be saved: ") + strerror(EFBIG));
        EXPECT_EQ(QSAPrefCtl::loginType(), c.loginType);
        EXPECT_EQ(fileText(), before);
        const auto all = sent();
        ASSERT_EQ(all.size(), sentBefore + (c.sent[0] ? 1 : 0));
        if (c.sent[0]) {
            EXPECT_EQ(all.back().substr(0, std::strlen(c.sent)), c.sent);
        }
    }

    // A store that fills while the server signs out: the server's session
    // has ended, the call fails with the reason and the stored one stays.
    {
        SCOPED_TRACE("sign-out, the store filled meanwhile");
        ASSERT_TRUE(QSAPrefCtl::setSession(5000000001LL, "stored-token", std::string("stored-key"), 9999));
        std::promise<void> filled;
        std::shared_future<void> filledNow = filled.get_future().share();
        server->setHandler([this, filledNow](const KitServer::Received& received, int) {
            if (received.path == "/sdk/logoutSVC.qv")
                filledNow.wait_for(std::chrono::seconds(20));
            return tableAnswer(received.path);
        });
        const size_t sentBefore = sent().size();
        results.clear();
        account->logout(collect());
        ASSERT_TRUE(pumpUntil([&] { return sent().size() == sentBefore + 1; }));
        {
            FileSizeLimit full;
            filled.set_value();
            ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        }
        answerFromTable();
        EXPECT_EQ(results[0]->errorCode, QSCode::StoreFailed);
        EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
    }

    results.clear();
    ASSERT_TRUE(QSAPrefCtl::setSession(0, "", std::string(), -1));
    account->loginWithType(9999, root(), collect());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 0);
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
    EXPECT_EQ(QSAPrefCtl::qssn(), 77);
}

// While another run of the game switches accounts or restores, from the
// moment its player asked (before anything of it is in the store) and while
// its guest is set aside there, every way in is refused at once, whoever
// asks (the game through the bridge, a kit screen): a sign-in would replace
// the account it takes or the guest it puts back if it fails, a sign-out or
// a restore end it. Nothing reaches the server; once that run has ended
// (its sign's file left behind is no change) and its guest is back, the
// calls go through.
TEST_F(SignInTest, EveryWayInWaitsForAnotherRunsSwitch)
{
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, {{"errorCode", 0}}};
    QSAPrefCtl::setTempUserLoginInfo(9, *qs_signin::encipherLoginInfo("m1", "tok", 4));
    QSAPrefCtl::setWithDrawalUserInfo(*qs_signin::encipherLoginInfo("m1", "tok", 1));
    const struct
    {
        const char* way;
        std::function<void(QSCompleteBlock)> call;
    } ways[] = {
        {"login choice", [&](QSCompleteBlock done) { account->loginWithType(0, root(), done); }},
        {"guest", [&](QSCompleteBlock done) { account->loginWithType(9999, root(), done); }},
        {"maker form", [&](QSCompleteBlock done) { account->QVLogin(root(), "maker", "pw", done); }},
        {"e-mail", [&](QSCompleteBlock done) { account->emailLogin(root(), "a@b.c", "pw", done); }},
        {"e-mail sign-up", [&](QSCompleteBlock done) { account->emailSignUp(root(), "a@b.c", "pw", done); }},
        {"kakao", [&](QSCompleteBlock done) { account->loginWithKakao("k", "t", root(), done); }},
        {"queried number", [&](QSCompleteBlock done) { account->loginByQueriedQssn(root(), 9, done); }},
        {"recovery", [&](QSCompleteBlock done) { account->recoverUser(root(), done); }},
        {"restore by code", [&](QSCompleteBlock done) { account->dataRestoreByCode("ABCDEFGHIJKLMNOP", done); }},
        {"restore by e-mail", [&](QSCompleteBlock done) { account->dataRestoreByEmail(root(), 9, done); }},
        {"sign-out", [&](QSCompleteBlock done) { account->logout(done); }},
        {"unregistering", [&](QSCompleteBlock done) { account->unregisterService(done); }},
    };
    const auto refusedAtOnce = [&] {
        for (const auto& w : ways) {
            SCOPED_TRACE(w.way);
            results.clear();
            w.call(collect());
            ASSERT_EQ(results.size(), 1u) << "answered at once";
            EXPECT_EQ(results[0]->errorCode, QSCode::SignInRunning);
            EXPECT_EQ(results[0]->errorText, kChangeRunning);
            EXPECT_FALSE(loadingShown());
        }
        driver->advance(3);
        settle();
        EXPECT_TRUE(sent().empty());
    };
    {
        SCOPED_TRACE("asked");
        OtherRunsSign asked(folder + "/config", "sessionaside-other2.lock");
        refusedAtOnce();
    }
    OtherRunSwitching other(folder + "/config");
    refusedAtOnce();
    EXPECT_EQ(QSAPrefCtl::loginTypeAside(), 9999);

    other.end();
    results.clear();
    account->logout(collect());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, QSCode::SignInRunning) << "until the guest is back";
    settle();
    EXPECT_EQ(QSAPrefCtl::qssn(), 4242);
    results.clear();
    account->logout(collect());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 0);
    EXPECT_EQ(sent(), std::vector<std::string>{"/sdk/logoutSVC.qv"});
}

// A sign-in the server answered is stored whole, promoted and all, in one
// write that the stores' writer makes at a run's end without the game's
// thread: a run that ends (the writer stopped, as when the window closes)
// after the answer, while the disk is still busy with an earlier write,
// keeps the sign-in, which the next start finds.
TEST_F(SignInTest, ASignInAnsweredIsStoredByTheRunsEnd)
{
    QVUDID::value(); // the device's identifier, which the first request spreads, in place
    settleStore();
    UserDefaults& d = UserDefaults::standardUserDefaults();
    {
        StoreWriterHeld busy;
        account->loginWithType(9999, root(), collect());
        // The job queue is serial: the next request goes once the sign-in's
        // answer has been taken.
        account->sendRequest(std::make_shared<QSGetCountryRequest>([](std::shared_ptr<QSResult>) {}));
        ASSERT_TRUE(pumpUntil([&] { return server->receivedCount("/sdk/getCountry.qv") > 0; }));
    }
    storewriter::stop();
    UserDefaults next(d.path());
    EXPECT_EQ(next.objectForKey("qssn"), 77);
    EXPECT_EQ(next.objectForKey("loginType"), 9999);
    EXPECT_EQ(next.objectForKey("temp_qssn"), 77);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 0);
}

// Another run of the game keeps the store locked (stopped in a debugger)
// while an earlier write of this run waits for it: a guest sign-in answered
// meanwhile fails with that reason once its own bound, counted from when its
// change was asked, has passed, not a whole bound after the earlier write.
TEST_F(SignInTest, ASignInWaitsForTheLockOneBoundInAll)
{
    QVUDID::value(); // the device's identifier, which the first request spreads, in place
    settleStore();
    storefile_setLockWait(std::chrono::seconds(4));
    {
        StoreLockedByAnotherRun other(folder + "/config");
        QSAPrefCtl::setCountry(2); // written behind, waiting for the lock
        const auto asked = std::chrono::steady_clock::now();
        account->loginWithType(9999, root(), collect());
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }, std::chrono::seconds(30)));
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_EQ(results[0]->errorCode, QSCode::StoreFailed);
        EXPECT_EQ(results[0]->errorText, "The session could not be saved: another run of the game kept the store "
                                         "locked past 4 s (" + folder + "/config)");
        EXPECT_LT(took, std::chrono::seconds(7)) << "one bound of 4 s, not two";
    }
    storefile_setLockWait(std::chrono::seconds(20));
    EXPECT_EQ(QSAPrefCtl::loginType(), -1);
}

// A sign-in or a sign-out asked before another run of the game began its
// restore, its answer late (the store's sign and aside came after the call
// was asked): when the answer comes, that run holds the session (its guest
// set aside while it waits for the server), or has stored the account it
// restored. The answer is not stored over it: the call answers 10012, or
// 10013 with the reason, and the store keeps what the other run made. A
// change this run made meanwhile is no other run's.
TEST_F(SignInTest, ALateAnswerLeavesWhatAnotherRunStored)
{
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, {{"errorCode", 0}}};
    // The answer to the path held back until the test lets it go (at its
    // end at the latest).
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        std::string path;
        bool open = false;

        void release()
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
            opened.notify_all();
        }
    };
    const auto gate = std::make_shared<Gate>();
    const std::shared_ptr<void> opensAtTheEnd(nullptr, [gate](void*) { gate->release(); });
    server->setHandler([this, gate](const KitServer::Received& r, int) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open || r.path != gate->path; });
        lock.unlock();
        return tableAnswer(r.path);
    });
    const auto release = [gate] { gate->release(); };
    const std::string config = folder + "/config";
    const auto storeText = [&] {
        std::ifstream in(config + "/userdefaults.json");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string changedMeanwhile =
        "The session could not be saved: another run of the game changed the session meanwhile";
    const struct
    {
        const char* name;
        const char* path;
        std::function<void(QSCompleteBlock)> call;
    } calls[] = {
        {"guest sign-in", "/sdk/signIn.qv", [&](QSCompleteBlock done) { account->loginWithType(9999, root(), done); }},
        {"sign-out", "/sdk/logoutSVC.qv", [&](QSCompleteBlock done) { account->logout(done); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        const struct
        {
            const char* name;
            std::function<std::shared_ptr<void>()> meanwhile; // what it holds, until the check
            int32_t code;
            std::string text;
            int64_t stored;
        } cases[] = {
            {"a restore stored",
             [&] {
                 UserDefaults other(UserDefaults::standardUserDefaults().path());
                 EXPECT_TRUE(other.commit({{"qssn", 7001}, {"qsToken", "restored"}, {"loginType", 9999}}));
                 return std::shared_ptr<void>();
             },
             QSCode::StoreFailed, changedMeanwhile, 7001},
            {"a restore waiting for the server",
             [&] { return std::make_shared<OtherRunSwitching>(config); }, QSCode::SignInRunning, kChangeRunning, 0},
            {"this run's own change",
             [&] {
                 EXPECT_TRUE(QSAPrefCtl::setSession(88, "t88", std::nullopt, 9999));
                 return std::shared_ptr<void>();
             },
             QSCode::Success, "", std::string(c.name) == "sign-out" ? 0 : 77},
        };
        for (const auto& m : cases) {
            SCOPED_TRACE(m.name);
            settle();
            ASSERT_TRUE(QSAPrefCtl::setSession(5001, "guest-token", std::string("guest-key"), 9999));
            {
                std::lock_guard<std::mutex> lock(gate->mutex);
                gate->path = c.path;
                gate->open = false;
            }
            results.clear();
            const int asked = server->receivedCount(c.path);
            c.call(collect());
            ASSERT_TRUE(pumpUntil([&] { return server->receivedCount(c.path) > asked; }));
            std::shared_ptr<void> other = m.meanwhile();
            const std::string before = storeText();
            release();
            ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
            settle();
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0]->errorCode, m.code);
            EXPECT_EQ(results[0]->errorText.value_or(""), m.text);
            EXPECT_EQ(QSAPrefCtl::qssn(), m.stored);
            if (m.code != QSCode::Success) {
                EXPECT_EQ(storeText(), before) << "nothing written over it";
            }
            // The other run ends; the guest it set aside comes back.
            other.reset();
            QSAPrefCtl::recoverSessionAside();
            settleStore();
        }
    }
}

// A request answered "session invalid" clears the session it went with: not
// one another run stored while it was on its way (a restore in the other
// window).
TEST_F(SignInTest, ASessionInvalidAnswerClearsOnlyTheSessionItWentWith)
{
    answers["/sdk/getCountry.qv"] = {QSKeyKind::Common, {{"errorCode", QSCode::InvalidSession}}};
    // What the kit's own later asks get: the restored session is valid.
    answers["valid"] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"country", "KR"}}}}};
    const std::string path = UserDefaults::standardUserDefaults().path();
    for (const bool otherRunStored : {false, true}) {
        SCOPED_TRACE(otherRunStored ? "another run stored a restore meanwhile" : "alone");
        settle();
        ASSERT_TRUE(QSAPrefCtl::setSession(5001, "guest-token", std::string("guest-key"), 9999));
        std::atomic<bool> answered{false};
        server->setHandler([&](const KitServer::Received& r, int) {
            if (r.path != "/sdk/getCountry.qv" || answered.exchange(true))
                return tableAnswer(r.path == "/sdk/getCountry.qv" ? "valid" : r.path);
            if (otherRunStored) {
                UserDefaults other(path);
                EXPECT_TRUE(other.commit({{"qssn", 7001}, {"qsToken", "restored"}, {"loginType", 9999}}));
            }
            return tableAnswer(r.path);
        });
        results.clear();
        account->sendRequest(std::make_shared<QSGetCountryRequest>(collect()));
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        settle();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, QSCode::InvalidSession);
        EXPECT_EQ(QSAPrefCtl::qssn(), otherRunStored ? 7001 : 0);
        EXPECT_EQ(UserDefaults(path).objectForKey("qsToken"), otherRunStored ? nlohmann::json("restored") : nlohmann::json());
    }
}

// A login choice opened before another run began its switch: the player's
// guest and the maker form it opens are refused while that run switches,
// with the refusal's text, and again while the guest that run left aside as
// it ended is being put back; the guest then signs in as itself.
TEST_F(SignInTest, AChoiceOpenedBeforeAnotherRunsSwitchKeepsItsGuest)
{
    answers["/sdk/getSvcInfo.qv"] = {QSKeyKind::Common,
                                     {{"errorCode", 0}, {"result", {{"useGuest", 1}, {"useQuarnCom", 1}}}}};
    account->loginWithType(0, root(), collect());
    settle();
    const Shown shown = shownScreen(root());
    ASSERT_EQ(shown.items, Json({"QuarnCom", "Guest"}));
    const auto choice = std::dynamic_pointer_cast<QSLoginChoiceScreen>(shown.kit);
    ASSERT_NE(choice, nullptr);
    const auto row = [&](int i) { return choice->outlet<kitui::TableView>("loginSelectTable")->cellForRow(i); };
    const auto alerts = [&] {
        std::vector<std::string> out;
        for (const auto& a : driver->alerts())
            out.push_back(a.content.message);
        return out;
    };
    const auto refusedWithItsText = [&] {
        driver->advance(1);
        const std::vector<std::string> shownAlerts = alerts();
        if (shownAlerts != std::vector<std::string>{kChangeRunning})
            return false;
        driver->pressAlertButton(0);
        return !loadingShown();
    };
    const size_t before = sent().size();

    OtherRunSwitching other(folder + "/config");
    ASSERT_TRUE(driver->tap(row(1)));
    EXPECT_TRUE(refusedWithItsText()) << "the guest, the other run alive";
    ASSERT_TRUE(driver->tap(row(0)));
    driver->advance(1);
    driver->type("tfID", "maker");
    driver->type("tfPW", "pw");
    ASSERT_TRUE(driver->tap("btnLogin"));
    EXPECT_TRUE(refusedWithItsText()) << "the maker form";
    ASSERT_TRUE(driver->tap("btnClose"));
    driver->advance(1);
    ASSERT_EQ(alerts(), std::vector<std::string>{"Login cancel"}) << "the form closed, as ever";
    driver->pressAlertButton(0);

    other.end();
    {
        StoreWriterHeld held; // the guest's put-back not yet written
        ASSERT_TRUE(driver->tap(row(1)));
        EXPECT_TRUE(refusedWithItsText()) << "the guest, while its put-back is written";
    }
    settle();
    EXPECT_EQ(sent().size(), before);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(QSAPrefCtl::qssn(), 4242);
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);

    ASSERT_TRUE(driver->tap(row(1)));
    settle();
    driver->advance(1); // the choice goes, then reports
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 0);
    std::vector<std::string> signedInAs;
    for (const auto& r : server->received())
        if (r.path == "/sdk/signIn.qv")
            signedInAs.push_back(r.headers.count("qssn") ? r.headers.at("qssn") : "none");
    EXPECT_EQ(signedInAs, std::vector<std::string>{"4242"});
}
