/*
 * Tests the "qsaccount" script bridge between Lua and the account kit. Most tests install
 * ScriptedAccount, which records each operation as a string and keeps its completion so the test
 * can answer it. Events raised by those answers reach Lua only on the next frame, and the
 * fixture's listeners print one line per event. AccountSignInBridgeTest and ScreenQueueBridgeTest
 * use the real account instead: a local KitServer, scripted social connectors and a UI test
 * driver. They check sign-in bodies, banners, coupons, queued screens, and the refusals issued
 * while a restore or an account switch runs. The storage folder, config and account are set before
 * PluginTest::SetUp runs.
 */
#include "accountkit.h"
#include "plugins/plugintestutil.h"
#include "qsaccountplugin.h"
#include "localnotifications.h"
#include "storewriter.h"
#include "qsaprefctl.h"
#include "qsastats.h"
#include "qsastatsgoogle.h"
#include "qsbridgeaccount.h"
#include "qsresultlogin.h"
#include "qsloginviewcontroller.h"
#include "gdevice.h"
#include "qvutildatetime.h"
#include "uitestdriver.h"
#include "QVMobilePlatform/kitexchange.h"
#include "QVMobilePlatform/scriptedsns.h"
#include "qsaccount.h"
#include "qsaccountscreens.h"
#include "qsboardviewcontroller.h"
#include "qscouponinputviewcontroller.h"
#include "qsemailloginviewcontroller.h"
#include "qsnavigationcontroller.h"
#include "qsresource.h"
#include "qsrequestlogin.h"
#include "qsresultcontent.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// "none" for an absent optional, so a missing argument and an empty string stay different in the
// recorded call.
std::string opt(const std::optional<std::string>& text)
{
    return text ? *text : "none";
}

// The account operations as a script of calls: each call is written down
// and its completions kept for the test to answer.
class ScriptedAccount : public QSBridgeAccount
{
public:
    // Every override goes through call(), so each operation is recorded and only the latest
    // completion is kept.
    void login(int32_t type, kitui::ViewController*, QSCompleteBlock done) override
    {
        call("login " + std::to_string(type), done);
    }
    void loginWithKakao(const std::optional<std::string>& id, const std::optional<std::string>& token,
                        kitui::ViewController*, QSCompleteBlock done) override
    {
        call("kakao " + opt(id) + " " + opt(token), done);
    }
    void loginByQueriedQssn(kitui::ViewController*, int64_t qssn, QSCompleteBlock done) override
    {
        call("loginByQueriedQssn " + std::to_string(qssn), done);
    }
    void queryQssnByLoginType(int32_t type, kitui::ViewController*, QSCompleteBlock done) override
    {
        call("queryQssn " + std::to_string(type), done);
    }
    // share has no completion, so call() gets nullptr and any earlier completion is dropped.
    void share(kitui::ViewController*, const std::optional<std::string>& title,
               const std::optional<std::string>& content, const std::optional<std::string>& url) override
    {
        call("share " + opt(title) + " " + opt(content) + " " + opt(url), nullptr);
    }
    void getUserInfo(QSCompleteBlock done) override { call("getUserInfo", done); }
    void getFriends(bool nextPage, int32_t type, const std::string& filter, QSCompleteBlock done) override
    {
        call("getFriends " + std::to_string(nextPage) + " " + std::to_string(type) + " [" + filter + "]", done);
    }
    void logout(QSCompleteBlock done) override { call("logout", done); }
    void unregisterService(QSCompleteBlock done) override { call("unregister", done); }
    // The failure block is kept as the completion; the click and dismiss blocks are kept apart so
    // tests can fire them directly.
    void showBanner(kitui::ViewController*, int32_t code, BannerClickBlock click, QSCompleteBlock failed,
                    DismissBlock dismiss) override
    {
        call("banner " + std::to_string(code), failed);
        bannerClick = click;
        bannerDismiss = dismiss;
    }
    void showNotice(kitui::ViewController*, QSCompleteBlock dismiss) override { call("notice", dismiss); }
    // -1 until a test sets storedLoginType.
    int32_t loginType() override { return storedLoginType; }
    bool accountChangeRunning() override { return false; }
    void showCustomerService(kitui::ViewController*, const std::optional<nlohmann::json>& params) override
    {
        call("customerService " + (params ? params->dump() : std::string("none")), nullptr);
    }
    void showInputCoupon(kitui::ViewController*, QSCompleteBlock done) override { call("coupon", done); }
    void showPlate(kitui::ViewController*, int32_t group, const nlohmann::json& params, QSCompleteBlock done) override
    {
        call("plate " + std::to_string(group) + " " + params.dump(), done);
    }
    void showHelpCenter(kitui::ViewController*, const nlohmann::json& params) override
    {
        call("helpCenter " + params.dump(), nullptr);
    }
    void showDataBackup(kitui::ViewController*, const std::optional<std::string>& title, QSCompleteBlock done) override
    {
        call("backup " + opt(title), done);
    }
    void showDataRestore(kitui::ViewController*, const std::optional<std::string>& title,
                         QSCompleteBlock done) override
    {
        call("restore " + opt(title), done);
    }
    void dispatchLocalPush(const nlohmann::json& notification) override
    {
        call("localPush " + notification.dump(), nullptr);
    }
    void cancelLocalPush(int32_t id) override { call("cancelLocalPush " + std::to_string(id), nullptr); }
    void getSnsTokenList(QSCompleteBlock done) override { call("snsTokens", done); }
    void snsConnect(kitui::ViewController*, int32_t type, QSCompleteBlock done) override
    {
        call("snsConnect " + std::to_string(type), done);
    }
    void snsDisconnect(int32_t type, QSCompleteBlock done) override
    {
        call("snsDisconnect " + std::to_string(type), done);
    }
    void getSnsConnectionStatus(QSCompleteBlock done) override { call("snsStatus", done); }
    void getSnsUserInfo(int32_t type, QSCompleteBlock done) override
    {
        call("snsUserInfo " + std::to_string(type), done);
    }
    void countryFromServer(QSCompleteBlock done) override { call("country", done); }

    // Replaces the completion on every call, with nullptr for operations that have none. A test
    // must therefore copy a completion before making another call if it still needs it.
    void call(const std::string& what, QSCompleteBlock done)
    {
        calls.push_back(answering ? what + " (inside an answer)" : what);
        completion = done;
    }

    // Runs an answer as the account does: from its own callback slot.
    void answer(const std::function<void()>& callback)
    {
        answering = true;
        callback();
        answering = false;
    }

    // Recorded operations in call order; tests clear this before each case.
    std::vector<std::string> calls;
    QSCompleteBlock completion;
    BannerClickBlock bannerClick;
    DismissBlock bannerDismiss;
    // Returned by loginType(), standing for the account's view of the stored sign-in.
    int32_t storedLoginType = -1;
    bool answering = false;
};

// A success answer carries a result set; a failure carries only the code, the tag and the text
// "failed".
std::shared_ptr<QSResult> answer(int32_t code, int32_t tag)
{
    auto result = std::make_shared<QSLoginResult>();
    result->errorCode = code;
    result->requestTag = tag;
    if (code != 0) {
        result->errorText = "failed";
    } else {
        result->result = std::make_shared<QSLoginResultSet>();
        // 2^53 + 1 = 9007199254740993 cannot be held in a double. The listeners format it with
        // %.0f, so the expected lines read 9007199254740992.
        result->result->qsSN = 9007199254740993LL;
    }
    return result;
}

} // namespace

// Fixture that loads the bridge into a script state backed by ScriptedAccount and a temporary
// storage folder.
class AccountBridgeTest : public PluginTest
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place and returns null on failure.
        char pattern[] = "/tmp/bridgetest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Preferences, default config and the scripted account are all set before
        // PluginTest::SetUp runs.
        UserDefaults::setStorageFolder(folder_ + "/config");
        QSConfig::set(QSConfigValues());
        qsbridge_setAccount(&account_);
        // The script below registers one listener for each event name. Each prints: the name,
        // whether callId equals lastId, the type if it differs, errorCode and requestTag,
        // errorText, qsSN or loginType, qssn, screenName and landinfo. Expected event strings
        // throughout this file use this format.
        PluginTest::SetUp();
        // Every event prints its name, whether its call id is the one the
        // call returned, and what its data says.
        ASSERT_EQ(run(R"(
            local qs = require "qsaccount"
            assert(qs == qsaccount)
            for _, name in ipairs{"login", "getUserinfo", "bannerClick", "bannerDismiss", "bannerFailed",
                                  "getFriends", "logout", "unregisterService", "getLoginType", "recvPush",
                                  "putCoupon", "boardClose", "getSnsTokenList", "snsConnect", "snsDisconnect",
                                  "getSnsConnectionStatus", "getSnsUserInfo", "actionPerformedResult",
                                  "getCountryFromServer", "queryQssnByLoginType", "dataBackup", "dataRestore"} do
                qsaccount:addEventListener(name, function(e)
                    local d = e.data
                    local line = name .. " " .. tostring(e.callId == lastId)
                    if e.type ~= name then line = line .. " type=" .. tostring(e.type) end
                    if d then
                        line = line .. " " .. tostring(d.errorCode) .. " " .. tostring(d.requestTag)
                        if d.errorText and d.errorText ~= "" then line = line .. " text=" .. d.errorText end
                        for _, k in ipairs{"qsSN", "loginType"} do
                            if d.result and d.result[k] then
                                line = line .. " " .. k .. "=" .. string.format("%.0f", d.result[k])
                            end
                        end
                        if d.qssn then line = line .. " qssn=" .. d.qssn end
                        if d.screenName then line = line .. " screenName=" .. d.screenName end
                    end
                    if e.landinfo then line = line .. " landinfo=" .. e.landinfo end
                    print(line)
                end)
            end
        )"),
                  "");
    }

    // Runs in the reverse order of SetUp: the scripts go first, then the scripted account is
    // removed, then the folder.
    void TearDown() override
    {
        PluginTest::TearDown();
        qsbridge_setAccount(nullptr);
        // remove_all is given an error_code, so failing to delete the folder does not throw during
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Calls the function as the script does, keeping its result as lastId.
    std::string call(const std::string& code) { return run("lastId = qsaccount:" + code); }

    // Runs exactly one frame and returns what it printed. A frame error comes back as "error:
    // ...". An error the application recorded is appended as "reported: ..." and then cleared, so
    // it does not leak into the next frame.
    std::string nextFrame()
    {
        out_.clear();
        // Frame times start at 1001 and rise by one each call.
        const std::string error = frameAt(++frameTime_);
        if (!error.empty())
            return "error: " + error;
        // What the host would report after the frame.
        if (app_->isErrorSet()) {
            const std::string reported = app_->getError();
            app_->clearError();
            return out_ + "reported: " + reported;
        }
        return out_;
    }

    ScriptedAccount account_;
    std::string folder_;
    // Only ever increased, by nextFrame.
    double frameTime_ = 1000;
};

// For every function, an answer of code 0 and one of code 7 with request tag 9000 each raise
// exactly one event on the next frame, and nothing on the frame after. The recorded operations
// show the defaults. login() sends type 0. getFriends() sends nextPage false, type -1 and an empty
// filter. getFriends('-1', true, 'friends') reads its type from a string. A type too large to tag
// is held at the end of the range.
TEST_F(AccountBridgeTest, EachFunctionRaisesItsEventWithItsCallId)
{
    const struct
    {
        const char* call;
        const char* operation;
        const char* success;
        const char* failure;
    } cases[] = {
        {"login()", "login 0", "login true 0 9000 qsSN=9007199254740992", "login true 7 9000 text=failed"},
        {"login(101)", "login 101", "login true 0 9000 qsSN=9007199254740992", "login true 7 9000 text=failed"},
        {"loginForKakao('kid', 'tok')", "kakao kid tok", "login true 0 9000 qsSN=9007199254740992",
         "login true 7 9000 text=failed"},
        {"loginByQueriedQssn('9007199254740993')", "loginByQueriedQssn 9007199254740993",
         "login true 0 9000 qsSN=9007199254740992", "login true 7 9000 text=failed"},
        {"queryQssnByLoginType(103)", "queryQssn 103", "queryQssnByLoginType true 0 9000 qsSN=9007199254740992",
         "queryQssnByLoginType true 7 9000 text=failed"},
        {"getUserinfo()", "getUserInfo", "getUserinfo true 0 9000 qsSN=9007199254740992",
         "getUserinfo true 7 9000 text=failed"},
        {"getFriends()", "getFriends 0 -1 []", "getFriends true 0 9000 qsSN=9007199254740992",
         "getFriends true 7 9000 text=failed"},
        {"getFriends('-1', true, 'friends')", "getFriends 1 -1 [friends]",
         "getFriends true 0 9000 qsSN=9007199254740992", "getFriends true 7 9000 text=failed"},
        {"getFriends(101)", "getFriends 0 101 []", "getFriends true 0 9000 qsSN=9007199254740992",
         "getFriends true 7 9000 text=failed"},
        {"logout()", "logout", "logout true 0 9000 qsSN=9007199254740992", "logout true 7 9000 text=failed"},
        {"unregisterService()", "unregister", "unregisterService true 0 9000 qsSN=9007199254740992",
         "unregisterService true 7 9000 text=failed"},
        {"putCoupon()", "coupon", "putCoupon true 0 9000 qsSN=9007199254740992",
         "putCoupon true 7 9000 text=failed"},
        {"getSnsTokenList()", "snsTokens", "getSnsTokenList true 0 9000 qsSN=9007199254740992",
         "getSnsTokenList true 7 9000 text=failed"},
        {"snsConnect('102')", "snsConnect 102", "snsConnect true 0 9000 qsSN=9007199254740992",
         "snsConnect true 7 9000 text=failed"},
        // Past the type range the kit can tag requests with: held at its end.
        {"snsConnect('2147483647')", "snsConnect 2147476648", "snsConnect true 0 9000 qsSN=9007199254740992",
         "snsConnect true 7 9000 text=failed"},
        {"snsDisconnect(103)", "snsDisconnect 103", "snsDisconnect true 0 9000 qsSN=9007199254740992",
         "snsDisconnect true 7 9000 text=failed"},
        {"getSnsConnectionStatus()", "snsStatus", "getSnsConnectionStatus true 0 9000 qsSN=9007199254740992",
         "getSnsConnectionStatus true 7 9000 text=failed"},
        {"getSnsUserInfo('101')", "snsUserInfo 101", "getSnsUserInfo true 0 9000 qsSN=9007199254740992",
         "getSnsUserInfo true 7 9000 text=failed"},
        {"getCountryFromServer()", "country", "getCountryFromServer true 0 9000 qsSN=9007199254740992",
         "getCountryFromServer true 7 9000 text=failed"},
        {"showPlateWithJson('3', '{\"k\":1}')", "plate 3 {\"k\":1}",
         "actionPerformedResult true 0 9000 qsSN=9007199254740992",
         "actionPerformedResult true 7 9000 text=failed"},
        {"showDataBackup('Save')", "backup Save", "dataBackup true 0 9000 qsSN=9007199254740992",
         "dataBackup true 7 9000 text=failed"},
        {"showDataRestore()", "restore none", "dataRestore true 0 9000 qsSN=9007199254740992",
         "dataRestore true 7 9000 text=failed"},
        {"showBanner(12)", "banner 12", "bannerFailed true 0 9000 qsSN=9007199254740992",
         "bannerFailed true 7 9000 text=failed"},
    };
    // Each code uses a fresh call, so lastId is this call's id and the event must print "true".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        for (const int32_t code : {0, 7}) {
            account_.calls.clear();
            // An empty result means the Lua chunk raised no error.
            ASSERT_EQ(call(c.call), "");
            ASSERT_EQ(account_.calls, std::vector<std::string>{c.operation});
            ASSERT_TRUE(account_.completion);
            // Call ids reach the script as userdata.
            EXPECT_EQ(output("print(type(lastId))"), "userdata\n");
            // The test answers the way the account would, by calling the kept completion directly.
            account_.completion(answer(code, 9000));
            EXPECT_EQ(nextFrame(), std::string(code == 0 ? c.success : c.failure) + "\n");
            // A second empty frame shows the event is not delivered twice.
            EXPECT_EQ(nextFrame(), "");
        }
    }
}

// The same function called twice gives two different ids. Only the second call's completion is
// kept, and it is answered twice, so both events print "true": both carry lastId. They arrive in
// answer order.
TEST_F(AccountBridgeTest, CallIdsDifferAndEventsArriveInOrderAtTheNextFrame)
{
    ASSERT_EQ(run("first = qsaccount:getUserinfo() second = qsaccount:getUserinfo() lastId = second"), "");
    EXPECT_EQ(output("print(first ~= second)"), "true\n");
    // The bridge takes the requestTag from the answer: 5 here, for both events.
    account_.completion(answer(0, 5));
    account_.completion(answer(3, 5));
    // Nothing is printed while the completions run; the events wait for the frame.
    EXPECT_EQ(output(""), ""); // nothing inside the completion
    EXPECT_EQ(nextFrame(), "getUserinfo true 0 5 qsSN=9007199254740992\ngetUserinfo true 3 5 text=failed\n");
}

// getLoginType answers with the account's loginType(): -1 at first, then 104, even though the
// preferences say 103.
TEST_F(AccountBridgeTest, LoginTypeBannerBoardAndPush)
{
    ASSERT_EQ(call("getLoginType()"), "");
    EXPECT_EQ(nextFrame(), "getLoginType true 0 0 loginType=-1\n");
    // Asked of the account, which may forget a stored sign-in as it starts.
    QSAPrefCtl::setLoginType(103);
    // The account's value differs from the stored preference, so the event shows which of the two
    // is used.
    account_.storedLoginType = 104;
    ASSERT_EQ(call("getLoginType()"), "");
    EXPECT_EQ(nextFrame(), "getLoginType true 0 0 loginType=104\n");

    ASSERT_EQ(call("showBanner(4)"), "");
    // Two clicks, one with land info and one without, then a dismiss. All three arrive in order on
    // one frame; a click without land info prints no landinfo field.
    account_.bannerClick(std::string("game://shop"));
    account_.bannerClick(std::nullopt);
    account_.bannerDismiss();
    EXPECT_EQ(nextFrame(), "bannerClick true landinfo=game://shop\nbannerClick true\nbannerDismiss true nil nil\n");

    ASSERT_EQ(call("showBoard()"), "");
    // The board's close answer carries the name of the screen that closed, which the event passes
    // on as screenName.
    auto closed = std::make_shared<QSCloseResult>();
    closed->screenName = "notice";
    account_.completion(closed);
    EXPECT_EQ(nextFrame(), "boardClose true 0 0 screenName=notice\n");

    // A push raised before any recvPush listener exists is held until the frame, so the listener
    // added afterwards still receives it.
    QSAccountForVelmora::notifyPushMessage({{"aps", {{"alert", "hi"}}}, {"qssn", 9007199254740993LL}});
    EXPECT_EQ(output(""), "");
    // Printed on the next frame: the push's alert, its qssn, and whether its callId is nil.
    ASSERT_EQ(run(R"(qsaccount:addEventListener("recvPush", function(e)
        print("push", e.data.aps.alert, e.data.qssn, e.callId == nil) end))"),
              "");
    // The push keeps all 19 digits of its qssn. Its callId is neither nil nor lastId.
    EXPECT_EQ(nextFrame(), "recvPush false nil nil qssn=9007199254740993\npush\thi\t9007199254740993\tfalse\n");
}

// A sign-in that ends without a result still answers its call and the
// calls that joined it, and the next sign-in runs.
TEST_F(AccountBridgeTest, ASignInWithoutAResultAnswersEveryCallOnIt)
{
    // The second login(101) joins the first, so only one operation reaches the account.
    ASSERT_EQ(run("qsaccount:login(101) lastId = qsaccount:login(101)"), "");
    ASSERT_EQ(account_.calls, std::vector<std::string>{"login 101"});
    // A null result answers both calls with code 10003, tag 9998 and the same text. The first
    // prints "false" because only the second id is lastId.
    account_.completion(nullptr);
    EXPECT_EQ(nextFrame(), "login false 10003 9998 text=The sign-in gave no result\n"
                           "login true 10003 9998 text=The sign-in gave no result\n");
    // Once answered, the joined sign-in no longer blocks: a new login reaches the account.
    account_.calls.clear();
    ASSERT_EQ(call("login(101)"), "");
    EXPECT_EQ(account_.calls, std::vector<std::string>{"login 101"});
}

// A call that waited for another of its kind starts after the account's
// callback that answered that one has returned, never inside it (the
// account's slot it would set is the one running).
TEST_F(AccountBridgeTest, AWaitingCallStartsAfterTheAnswerBeforeIt)
{
    // A close answer naming the "notice" screen, made fresh for each use.
    const auto closed = [] {
        auto result = std::make_shared<QSCloseResult>();
        result->screenName = "notice";
        return result;
    };
    const struct
    {
        const char* call;
        const char* operation;
        std::function<void(ScriptedAccount&)> answer;
        const char* event;
    } cases[] = {
        {"showBoard()", "notice", [&](ScriptedAccount& a) { a.completion(closed()); },
         "boardClose true 0 0 screenName=notice\n"},
        {"showBanner(1)", "banner 1", [](ScriptedAccount& a) { a.bannerDismiss(); }, "bannerDismiss true nil nil\n"},
        {"showBanner(1)", "banner 1", [](ScriptedAccount& a) { a.bannerClick(std::string("gift")); },
         "bannerClick true landinfo=gift\n"},
        {"showDataBackup()", "backup none", [](ScriptedAccount& a) { a.completion(answer(7, 9000)); },
         "dataBackup true 7 9000 text=failed\n"},
        {"showDataRestore()", "restore none", [](ScriptedAccount& a) { a.completion(answer(7, 9000)); },
         "dataRestore true 7 9000 text=failed\n"},
    };
    // For each kind: two identical calls, then the first answered from inside the account's
    // callback. The second operation must be recorded after that callback has returned and before
    // the next frame ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.event);
        account_.calls.clear();
        // Both calls go in one chunk; only the first reaches the account at once.
        ASSERT_EQ(run(std::string("lastId = qsaccount:") + c.call + " second = qsaccount:" + c.call), "");
        ASSERT_EQ(account_.calls, std::vector<std::string>{c.operation});
        // Runs through account_.answer, so an operation started inside the answer would be
        // recorded with the suffix and fail the next comparison.
        account_.answer([&] { c.answer(account_); });
        EXPECT_EQ(nextFrame(), c.event);
        // Two plain entries: the waiting call started after the answer, not inside it.
        EXPECT_EQ(account_.calls, (std::vector<std::string>{c.operation, c.operation}));
        // The second call's answer should print "true", so lastId is pointed at it.
        ASSERT_EQ(run("lastId = second"), "");
        account_.answer([&] { c.answer(account_); });
        EXPECT_EQ(nextFrame(), c.event);
        EXPECT_EQ(account_.calls.size(), 2u);
    }
}

// share turns the number 12 into "12" and the empty string into none. questionInfos keeps only its
// string items. A non-table questionInfos, a non-table argument, broken JSON, a JSON array as
// plate parameters, and submitScore each reach no operation.
TEST_F(AccountBridgeTest, ArgumentsOfTheOtherFunctions)
{
    const struct
    {
        const char* call;
        const char* operation; // "" for none
    } cases[] = {
        {"share('T', 12, '')", "share T 12 none"},
        {"showCustomerService()", "customerService none"},
        {"showCustomerService({questionInfos = {'a', 3, 'b'}})", "customerService {\"questionInfos\":[\"a\",\"b\"]}"},
        {"showCustomerService({questionInfos = 'a'})", ""},
        {"showCustomerService('x')", ""},
        {"showHelpCenterWithJson('{\"page\":2}')", "helpCenter {\"page\":2}"},
        {"showHelpCenterWithJson('{broken')", ""},
        {"showPlateWithJson('1', '[1]')", ""},
        {"dispatchLocalPushWithJson('{\"id\":3}')", "localPush {\"id\":3}"},
        {"dispatchLocalPushWithJson('nope')", ""},
        {"cancelLocalPush('42')", "cancelLocalPush 42"},
        {"submitScore(1, 2)", ""},
    };
    // Each case checks that the call raises no Lua error and records exactly its one operation, or
    // none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        account_.calls.clear();
        ASSERT_EQ(call(c.call), "");
        // An empty operation string stands for no call at all.
        EXPECT_EQ(account_.calls, c.operation[0] ? std::vector<std::string>{c.operation} : std::vector<std::string>{});
    }
    // The SDK version string is fixed.
    EXPECT_EQ(output("print(qsaccount:getSDKVersion())"), "1.1.12\n");
    EXPECT_EQ(output("qsaccount:setCountry('JP') qsaccount:setLocale('ko_KR') "
                     "print(qsaccount:getCountry(), qsaccount:getLocale())"),
              "JP\tko_KR\n");
    // A locale the table does not know is none: the default comes back.
    EXPECT_EQ(output("qsaccount:setLocale('xx') print(qsaccount:getLocale())"), "en_US\n");
    // With '.' instead of ':' the table or Sprite takes the place of self; both calls must raise a
    // Lua error.
    EXPECT_NE(run("qsaccount.login({})"), "");
    EXPECT_NE(run("qsaccount.getUserinfo(Sprite.new())"), "");
}

// What a game may forward from outside: nesting past the cap is unparseable
// (nothing happens, no error), numbers out of range are clamped, wrong types
// count as none.
TEST_F(AccountBridgeTest, HostileArguments)
{
    // deep nests 1001 arrays. deepest nests 999 objects around "{}", which makes exactly 1000
    // levels. The helpCenter case shows that 1000 levels are accepted.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    std::string deepest;
    // Each step opens one more object level.
    for (int i = 0; i < 999; ++i)
        deepest += "{\"a\":";
    deepest += "{}" + std::string(999, '}');
    // Stored as Lua globals, so the call strings below can refer to them by name.
    ASSERT_EQ(run("deep = '" + deep + "' deepest = '" + deepest + "'"), "");
    const struct
    {
        const char* call;
        const char* operation; // "" for none
        const char* error;     // "" for none
    } cases[] = {
        {"showPlateWithJson('1', deep)", "", ""},
        {"showHelpCenterWithJson(deep)", "", ""},
        {"dispatchLocalPushWithJson(deep)", "", ""},
        {"showHelpCenterWithJson(deepest)", "helpCenter", ""},
        {"showPlateWithJson({}, {})", "", ""},
        {"showHelpCenterWithJson(true)", "", ""},
        {"dispatchLocalPushWithJson(Sprite.new())", "", ""},
        {"login(1e300)", "login 2147483647", ""},
        {"login(-1e300)", "login -2147483648", ""},
        {"login(0/0)", "login 0", ""},
        {"login(1/0)", "login 2147483647", ""},
        {"login({})", "login 0", ""},
        {"showBanner(0/0)", "banner 0", ""},
        {"showBanner(-1/0)", "banner -2147483648", ""},
        {"queryQssnByLoginType(1e300)", "queryQssn 2147483647", ""},
        {"queryQssnByLoginType('103')", "queryQssn 103", ""},
        {"cancelLocalPush({})", "cancelLocalPush 0", ""},
        {"snsConnect(0/0)", "snsConnect 0", ""},
    };
    // Numbers are clamped to int32: 1e300 and 1/0 give 2147483647, -1e300 and -1/0 give
    // -2147483648. NaN and a table give 0, and the string '103' is read as 103.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        account_.calls.clear();
        const std::string error = call(c.call);
        // An empty expected error matches any text, so the next line also requires the error to be
        // empty exactly when none is expected.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.empty(), c.error[0] == 0) << error;
        ASSERT_LE(account_.calls.size(), 1u);
        // Compares only as many leading characters as the expected operation has. "helpCenter"
        // then matches without spelling out the 1000-level JSON; an empty expectation requires no
        // call.
        EXPECT_EQ(account_.calls.empty() ? "" : account_.calls[0].substr(0, strlen(c.operation)), c.operation);
        // Answered, so that the next sign-in or banner is not one asked
        // while this one runs.
        if (account_.completion)
            account_.completion(answer(7, 9000));
        // Cleared so a case whose operation has no completion cannot answer a stale one.
        account_.completion = nullptr;
        // Delivers any event the answer raised before the next case.
        nextFrame();
    }

    // A million levels, as a server's text a game forwards without pcall:
    // each call does nothing, raises nothing, logs one line, and the bridge
    // answers the next call.
    ASSERT_EQ(run("deep = string.rep('[', 1000000) .. string.rep(']', 1000000)"), "");
    // For each function: the million-level text raises no Lua error and starts no operation. It
    // writes exactly one stderr line that names the 1000-level cap. The bridge still answers
    // getLoginType afterwards.
    for (const char* c : {"showPlateWithJson('1', deep)", "showHelpCenterWithJson(deep)",
                          "dispatchLocalPushWithJson(deep)"}) {
        SCOPED_TRACE(c);
        account_.calls.clear();
        // gtest's internal stderr capture, used to count log lines.
        testing::internal::CaptureStderr();
        EXPECT_EQ(run("qsaccount:" + std::string(c)), "");
        const std::string log = testing::internal::GetCapturedStderr();
        // Exactly one newline: a single log line for the whole refusal.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("nests deeper than 1000 levels"), std::string::npos) << log;
        EXPECT_TRUE(account_.calls.empty());
        EXPECT_EQ(nextFrame(), "");
        ASSERT_EQ(call("getLoginType()"), "");
        EXPECT_EQ(nextFrame(), "getLoginType true 0 0 loginType=-1\n");
    }

    // A message of megabytes is logged as one line of the log's length, cut
    // between characters.
    testing::internal::CaptureStderr();
    // The message is 1 + 2 × 2500000 bytes.
    ASSERT_EQ(run("qsaccount:qslog('a' .. string.rep('\xC3\xA9', 2500000))"), "");
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t start = log.find("a\xC3\xA9");
    ASSERT_NE(start, std::string::npos) << log.substr(0, 200);
    // From the 'a' up to the end of its line.
    const std::string line = log.substr(start, log.find('\n', start) - start);
    // 1023 = 1 + 2 × 511, and the line ends on a whole two-byte pair, so the cut does not split
    // one.
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(line.size() - 2), "\xC3\xA9");
}

// A listener that raises an error on every logout event. The error shows in that frame's output,
// and a later answer still reaches the fixture's listener.
TEST_F(AccountBridgeTest, ListenerErrorsAreReportedAndLaterEventsStillArrive)
{
    ASSERT_EQ(run(R"(qsaccount:addEventListener("logout", function(e) error("listener broke") end))"), "");
    ASSERT_EQ(call("logout()"), "");
    // Copied before the second call replaces account_.completion.
    auto first = account_.completion;
    ASSERT_EQ(call("logout()"), "");
    // Both calls are answered before the frame, so two logout events are queued for it.
    first(answer(0, 3));
    account_.completion(answer(1, 3));
    // The frame's output carries the listener's error text.
    const std::string frame = nextFrame();
    EXPECT_NE(frame.find("listener broke"), std::string::npos) << frame;
    // The next frame delivers what is left.
    ASSERT_EQ(call("logout()"), "");
    // A fresh call and answer whose event must still arrive.
    account_.completion(answer(2, 3));
    EXPECT_NE(nextFrame().find("logout true 2 3"), std::string::npos);
}

TEST_F(AccountBridgeTest, RejectedTextIsReportedNotDispatched)
{
    // post hands raw event text to the bridge, as the account side does.
    QSAccountPlugin* bridge = QSAccountPlugin::current();
    ASSERT_NE(bridge, nullptr);
    // 1001 nested arrays are refused. The refusal is reported as an application error on the next
    // frame, and no event is dispatched.
    bridge->post(qsaccount_event("logout"), std::string(1001, '[').c_str(), 1);
    EXPECT_EQ(nextFrame(), "reported: Found too many nested data structures (1001) at character 1001");
    // Valid text is dispatched with call id 1, which is not lastId, so "false". requestTag is
    // missing, so nil.
    bridge->post(qsaccount_event("logout"), "{\"errorCode\":4}", 1);
    EXPECT_EQ(nextFrame(), "logout false 4 nil\n");
}

// Once the script drops every reference and collect() runs, the bridge is gone: current() is null,
// and a push or a late completion prints nothing.
TEST_F(AccountBridgeTest, CollectedBridgeDropsPushesAndLateCompletions)
{
    ASSERT_EQ(call("logout()"), "");
    // Copied so the completion can be called after the bridge is gone.
    QSCompleteBlock late = account_.completion;
    account_.completion = nullptr;
    // Drops the bridge from lastId, the global and package.loaded so it can be collected.
    ASSERT_EQ(run("lastId = nil qsaccount = nil package.loaded.qsaccount = nil"), "");
    collect();
    EXPECT_EQ(QSAccountPlugin::current(), nullptr);
    // With no bridge, the push has nowhere to go.
    QSAccountForVelmora::notifyPushMessage({{"a", 1}});
    late(answer(0, 3));
    late = nullptr;
    EXPECT_EQ(nextFrame(), "");
}

// A push and an answer are queued but not yet delivered when the bridge is collected; the next
// frame prints nothing.
TEST_F(AccountBridgeTest, QueuedEventsDieWithTheBridge)
{
    ASSERT_EQ(call("logout()"), "");
    // Queued before the frame that would deliver it.
    QSAccountForVelmora::notifyPushMessage({{"a", 1}});
    account_.completion(answer(0, 3));
    account_.completion = nullptr;
    ASSERT_EQ(run("lastId = nil qsaccount = nil package.loaded.qsaccount = nil"), "");
    collect();
    // Nothing queued for the collected bridge arrives.
    EXPECT_EQ(nextFrame(), "");
}

// Through the app delegate, only a push received while Active reaches the scripts. The Inactive
// and Background ones print nothing on the frame.
TEST_F(AccountBridgeTest, TheShellHandsActivePushesToTheScripts)
{
    accountkit_setServices(accountkit_kitServices());
    AppDelegate delegate;
    ASSERT_EQ(run(R"(qsaccount:addEventListener("recvPush", function(e) print("push", e.data.n) end))"), "");
    // Delivered to the scripts on the next frame.
    delegate.didReceiveNotification({{"n", 1}}, AppDelegate::Active);
    delegate.didReceiveNotification({{"n", 2}}, AppDelegate::Inactive);
    delegate.didReceiveNotification({{"n", 3}}, AppDelegate::Background);
    EXPECT_EQ(nextFrame(), "recvPush false nil nil\npush\t1\n");
    // The delegate keeps a push bundle after these notifications.
    EXPECT_TRUE(delegate.pushBundle().has_value());
    accountkit_setServices(nullptr);
}

// Each sign-in call switches the root's modal style from FullScreen to CurrentContext.
// getUserinfo, which is no sign-in, leaves it at FullScreen.
TEST_F(AccountBridgeTest, SignInsPresentOverTheCurrentContext)
{
    kitui::TestDriver driver;
    for (const char* code : {"login(0)", "loginForKakao('a', 'b')", "queryQssnByLoginType(101)", "loginByQueriedQssn('1')"}) {
        SCOPED_TRACE(code);
        // Reset before each call, so each change is this call's own.
        driver.root()->setModalPresentationStyle(kitui::ModalPresentationStyle::FullScreen);
        ASSERT_EQ(call(code), "");
        // Answered with a failure and drained, so the next sign-in is not joined to this one.
        EXPECT_EQ(driver.root()->modalPresentationStyle(), kitui::ModalPresentationStyle::CurrentContext);
        account_.completion(answer(7, 9000));
        nextFrame();
    }
    // Reset again for the call that must leave the style alone.
    driver.root()->setModalPresentationStyle(kitui::ModalPresentationStyle::FullScreen);
    ASSERT_EQ(call("getUserinfo()"), "");
    EXPECT_EQ(driver.root()->modalPresentationStyle(), kitui::ModalPresentationStyle::FullScreen);
}

// The real account with scripted connectors, the second one left null. The cases check the
// refusals by stored login type, and which connector each call reaches.
TEST_F(AccountBridgeTest, SocialNetworkCallsReachTheAccount)
{
    // Without the scripted account the bridge goes to the kit's own account instance.
    qsbridge_setAccount(nullptr);
    QSAccount* account = QSAccount::getInstance();
    // Saved here and put back at the end, since the account instance outlives this test.
    const std::vector<std::shared_ptr<QSSns>> saved = {account->facebook, account->gplus, account->twitter};
    auto facebook = std::make_shared<ScriptedSns>("facebook");
    auto twitter = std::make_shared<ScriptedSns>("twitter");
    // The user-info answer that getSnsUserInfo(101) shows through qssnUserInfo.name.
    facebook->answers["userinfo"] = {0, "", nlohmann::json{{"KEY_ID", "f1"}, {"KEY_PERSON_NAME", "Pat"}}};
    account->facebook = facebook;
    account->gplus = nullptr;
    account->twitter = twitter;
    ASSERT_EQ(run(R"(
        for _, name in ipairs{"snsConnect", "snsDisconnect", "getSnsUserInfo", "getSnsConnectionStatus",
                              "getSnsTokenList"} do
            qsaccount:addEventListener(name, function(e)
                local d, r = e.data, e.data.result or {}
                local list = {}
                for _, item in ipairs(r.list or {}) do list[#list + 1] = item.name or item.sns end
                local user = r.qssnUserInfo and r.qssnUserInfo.name or "-"
                print("  " .. tostring(d.errorDetail) .. " " .. tostring(r.name) .. " [" ..
                      table.concat(list, ",") .. "] " .. user)
            end)
        end
    )"),
              "");
    // Each case sets the stored login type first, since the refusals depend on it.
    const struct
    {
        int loginType;
        const char* call;
        const char* events;
    } cases[] = {
        {9999, "snsConnect(102)",
         "snsConnect true 91005 7002 text=Guest account can not use social connect.\n"
         "  The guest account cannot use the SNS connection. twitter [] -\n"},
        {102, "snsConnect('102')", "snsConnect true 91003 7002 text=User already logged in.\n  already login twitter [] -\n"},
        {102, "snsDisconnect(102)",
         "snsDisconnect true 91004 7052 text=User already logged in.\n  dont logout logined sns twitter [] -\n"},
        {1, "getSnsUserInfo(101)", "getSnsUserInfo true 0 7100\n  nil nil [] Pat\n"},
        {1, "getSnsConnectionStatus()", "getSnsConnectionStatus true 0 7200\n  nil nil [facebook,twitter] -\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        QSAPrefCtl::setLoginType(c.loginType);
        ASSERT_EQ(call(c.call), "");
        EXPECT_EQ(nextFrame(), c.events);
    }
    // Of all these calls, only the connection-status query reached the connector in the twitter
    // field.
    EXPECT_TRUE(twitter->calls == std::vector<std::string>{"isConnect"});

    // With every connector removed, the token list and the connection status come back empty.
    account->facebook = account->twitter = nullptr;
    ASSERT_EQ(call("getSnsTokenList()"), "");
    EXPECT_EQ(nextFrame(), "getSnsTokenList true 0 29\n  nil nil [] -\n");
    ASSERT_EQ(call("getSnsConnectionStatus()"), "");
    EXPECT_EQ(nextFrame(), "getSnsConnectionStatus true 0 7200\n  nil nil [] -\n");

    // Restores the connectors, the login type and the scripted account for later tests.
    account->facebook = saved[0];
    account->gplus = saved[1];
    account->twitter = saved[2];
    QSAPrefCtl::setLoginType(-1);
    qsbridge_setAccount(&account_);
}

// Every sign-in by type through the bridge, against the local server, with
// connectors that sign in at once and the kit's screens.
class AccountSignInBridgeTest : public AccountBridgeTest
{
protected:
    // Points the real account at a local KitServer, with a CA file in the temp folder. Four
    // scripted connectors answer login and token with the same id and tokens. Every request is
    // answered with qsSN 77 under the Common key until a test sets its own handler.
    void SetUp() override
    {
        AccountBridgeTest::SetUp();
        Pasteboard::setStorageFolder(folder_ + "/pasteboards");
        // Drops the cached device identifier so it is worked out again with this test's storage.
        QVUDID::forgetCachedValue();
        server_ = std::make_unique<KitServer>(folder_ + "/ca.pem");
        QSConfigValues config;
        config.globalHost = server_->host();
        config.domesticHost = server_->host();
        config.caFile = folder_ + "/ca.pem";
        QSConfig::set(config);
        // The account instance is fetched with "1234" for this fixture.
        account = QSAccount::getInstance(std::string("1234"));
        QSAPrefCtl::setLoginType(-1);
        saved_ = {account->facebook, account->gplus, account->twitter, account->naver};
        const nlohmann::json data = {{"KEY_ID", "id1"}, {"KEY_ACCESSTOKEN", "T"}, {"KEY_SECRETTOKEN", "S"}};
        // All four connectors give the same data, so the bodies differ only by login type.
        for (auto* sns : {&facebook, &gplus, &twitter, &naver}) {
            *sns = std::make_shared<ScriptedSns>("network");
            (*sns)->answers["login"] = {0, "", data};
            (*sns)->answers["token"] = {0, "", data};
        }
        account->facebook = facebook;
        account->gplus = gplus;
        account->twitter = twitter;
        account->naver = naver;
        // Clears the account's temporary flag.
        account->tempIsConnectedSnsTypeWithGuest.reset();
        // The default handler for every path; tests replace it with setHandler.
        server_->setHandler([](const KitServer::Received&, int) {
            const nlohmann::json answer = {{"errorCode", 0}, {"result", {{"qsSN", 77}, {"qsToken", "t"}}}};
            return KitServer::Answer{200, kitEncipher(QSKeyKind::Common, answer.dump())};
        });
        // Removes the scripted account, so the bridge drives the real one.
        qsbridge_setAccount(nullptr);
    }

    // Restores the connectors and removes the loading view first. Then a fenced request makes sure
    // earlier answers have arrived before the server is destroyed.
    void TearDown() override
    {
        account->facebook = saved_[0];
        account->gplus = saved_[1];
        account->twitter = saved_[2];
        account->naver = saved_[3];
        // Removes the loading view in case a test left it on screen.
        account->hideLoading();
        // Answers still in flight reach this test's frames: a later test's
        // would drop them and leave the kit's serial queue waiting.
        bool fenced = false;
        // framesUntil runs frames until the callback sets the flag, and returns false if it never
        // does.
        account->sendRequest(std::make_shared<QSGetCountryRequest>([&](std::shared_ptr<QSResult>) { fenced = true; }));
        EXPECT_TRUE(framesUntil([&] { return fenced; }));
        // The server goes only after the fence, so no answer is still owed.
        server_.reset();
        AccountBridgeTest::TearDown();
    }

    // The frames' output up to the first event.
    std::string nextEvent()
    {
        out_.clear();
        // Runs frames until something is printed; a timeout fails the test but still returns what
        // was printed.
        EXPECT_TRUE(framesUntil([&] { return !out_.empty(); }));
        return out_;
    }

    // The credentials of the last sign-in the server saw.
    std::string lastSignIn()
    {
        // Keeps the last "/sdk/signIn.qv" request seen, written as userID (or "-"), passwd and
        // memType as JSON.
        std::string line;
        for (const auto& r : server_->received()) {
            if (r.path != "/sdk/signIn.qv")
                continue;
            // Parsed without exceptions.
            const auto body = nlohmann::json::parse(kitDecipher(QSKeyKind::Common, r.body), nullptr, false);
            line = (body.contains("userID") ? body["userID"].dump() : std::string("-")) + " " +
                   body.value("passwd", nlohmann::json()).dump() + " " + body.value("memType", nlohmann::json()).dump();
        }
        return line;
    }

    std::unique_ptr<KitServer> server_;
    QSAccount* account = nullptr;
    std::shared_ptr<ScriptedSns> facebook, gplus, twitter, naver;
    std::vector<std::shared_ptr<QSSns>> saved_;
};

// One sign-in per login type, each checked by its server body, its event tag and whether the
// loading view showed. Worked bodies: type 102 sends "T,S", the access and secret tokens joined.
// Type 3 sends a fixed user ID with "Bearer T". The two-argument form sends its own id and token
// with memType 9001.
TEST_F(AccountSignInBridgeTest, EachLoginTypeSendsItsSignIn)
{
    kitui::TestDriver driver;
    const struct
    {
        const char* call;
        const char* form; // the screen's sign-in, "" for none
        const char* body;
        const char* event;
        bool loading;
    } cases[] = {
        {"login(9999)", "", R"(- "" 9999)", "login true 0 9999 qsSN=77\n", false},
        {"login(101)", "", R"("id1" "T" 101)", "login true 0 9998 qsSN=77\n", true},
        {"login(102)", "", R"("id1" "T,S" 102)", "login true 0 9992 qsSN=77\n", false},
        {"login(103)", "", R"("id1" "T" 103)", "login true 0 9997 qsSN=77\n", true},
        {"login(3)", "", R"("NAVER_CHANNEL_LOGIN" "Bearer T" 3)", "login true 0 9995 qsSN=77\n", true},
        {"login(104)", "", R"("" "Bearer T" 104)", "login true 0 9991 qsSN=77\n", true},
        {"loginForKakao('k1', 'kt')", "", R"("k1" "kt" 9001)", "login true 0 9996 qsSN=77\n", false},
        {"login(4)", "email", R"("a@b.c" "pw" 4)", "login true 0 9993 qsSN=77\n", true},
        {"login(1)", "maker", R"("maker" "pw" 1)", "login true 0 0 qsSN=77\n", true},
    };
    // Each case starts signed out with no member id, so earlier cases do not change the body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // -1 stands for no stored sign-in.
        QSAPrefCtl::setLoginType(-1);
        QSAPrefCtl::setMemID("");
        ASSERT_EQ(call(c.call), "");
        const std::string form = c.form;
        // These two types show a form; the test fills it in through the kit's own screen.
        if (form == "email") {
            // The real check screen; its sign-in ends the flow through the flow's completion.
            auto* nav = dynamic_cast<QSNavigationController*>(driver.root()->presentedViewController());
            ASSERT_NE(nav, nullptr);
            auto check = std::dynamic_pointer_cast<QSEmailLoginCheckViewController>(nav->viewControllers().at(0));
            ASSERT_NE(check, nullptr);
            // Signs in through the check screen's flow, using that flow's completion.
            qsui_account()->emailLoginWithParentViewController(check, "a@b.c", "pw", nav->completeBlock());
        } else if (form == "maker") {
            // The maker-account form, filled in and sent.
            auto* flow = dynamic_cast<kitui::NavigationController*>(driver.root()->presentedViewController());
            ASSERT_NE(flow, nullptr);
            auto* maker = dynamic_cast<QSLoginViewController*>(flow->topViewController());
            ASSERT_NE(maker, nullptr);
            // The form's text fields are filled in, as a player would type.
            maker->tfID()->setText("maker");
            maker->tfPW()->setText("pw");
            const size_t before = server_->received().size();
            // Submitting sends no request and prints nothing on the same frame; the request goes
            // out once the UI has advanced.
            maker->login();
            EXPECT_EQ(nextFrame(), "");
            EXPECT_EQ(server_->received().size(), before);
            // Moves the UI on 2 seconds so the form's flow can continue.
            driver.advance(2);
        }
        // Read right after the call, before the event arrives.
        EXPECT_EQ(driver.window().viewWithTag(QSAccount::kLoadingViewTag) != nullptr, c.loading);
        if (form == "maker") {
            // The form reports once its flow has gone off screen.
            out_.clear();
            // The maker form's event arrives only once its flow is off screen, so the UI keeps
            // advancing between frames.
            EXPECT_TRUE(framesUntil([&] {
                driver.advance(0.1);
                return !out_.empty();
            }));
            EXPECT_EQ(out_, c.event);
        } else {
            EXPECT_EQ(nextEvent(), c.event);
        }
        // The credentials the server actually received for this case.
        EXPECT_EQ(lastSignIn(), c.body);
        EXPECT_EQ(driver.window().viewWithTag(QSAccount::kLoadingViewTag), nullptr);
        // Type 101 also stores the member id from the connector.
        if (std::string(c.call) == "login(101)") {
            EXPECT_EQ(QSAPrefCtl::memID(), "id1");
        }
        // Closes whatever is presented so the next case starts clean.
        driver.root()->dismissViewController(false, nullptr);
        driver.advance(1);
    }
}

// Local notifications are kept in a file-backed center with a settable clock. Ones that are due
// come back to the scripts as recvPush events with isLocalPush set; cancelled ones never come.
TEST_F(AccountBridgeTest, LocalNotificationsComeBackAsPushes)
{
    qsbridge_setAccount(nullptr);
    double now = 1000;
    // The clock reads now by reference, so the test moves time by changing now.
    services::setLocalNotifications(
        std::make_shared<services::LocalNotificationCenter>(folder_ + "/local.json", [&now] { return now; }));
    accountkit_setServices(accountkit_kitServices());
    AppDelegate delegate;
    // A due one is delivered once the store's writer has taken it from the
    // schedule's file.
    const auto deliverDue = [&delegate] {
        // The first delivery and the drain happen before the second delivery (see the comment
        // above).
        delegate.deliverDueLocalNotifications(AppDelegate::Active);
        storewriter::drain();
        delegate.deliverDueLocalNotifications(AppDelegate::Active);
    };
    ASSERT_EQ(run(R"(qsaccount:addEventListener("recvPush", function(e)
        local d = e.data
        print("local", d.aps.alert, d.aps.sound, type(d.t), d.t.a, d.notificationID, d.isLocalPush) end))"),
              "");
    // A local push with id 7, the message "hi" and meta given as a JSON string.
    ASSERT_EQ(call(R"(dispatchLocalPushWithJson('{"pushType":2,"notificationID":7,"message":"hi","meta":"{\\"a\\":1}"}'))"),
              "");
    // Still nothing at the time it was scheduled.
    deliverDue();
    EXPECT_EQ(nextFrame(), "");
    // Five seconds on, it comes.
    now += 5;
    deliverDue();
    // The meta string comes back parsed into a table with a = 1; the sound is "default".
    EXPECT_EQ(nextFrame(), "recvPush false nil nil\nlocal\thi\tdefault\ttable\t1\t7\ttrue\n");

    // Cancelled ones never come.
    ASSERT_EQ(call(R"(dispatchLocalPushWithJson('{"pushType":2,"notificationID":8}'))"), "");
    ASSERT_EQ(call(R"(dispatchLocalPushWithJson('{"pushType":2,"notificationID":9}'))"), "");
    // Cancelling 8 leaves 9.
    ASSERT_EQ(call("cancelLocalPush('8')"), "");
    now += 5;
    deliverDue();
    // Without message or meta, the alert is empty and t is a string, so t.a is nil.
    EXPECT_EQ(nextFrame(), "recvPush false nil nil\nlocal\t\tdefault\tstring\tnil\t9\ttrue\n");
    // A local push with no id, removed by cancelAllLocalPush before it is due.
    ASSERT_EQ(call(R"(dispatchLocalPushWithJson('{"pushType":2}'))"), "");
    ASSERT_EQ(call("cancelAllLocalPush()"), "");
    now += 5;
    deliverDue();
    // Nothing arrives after cancelAllLocalPush.
    EXPECT_EQ(nextFrame(), "");

    accountkit_setServices(nullptr);
    services::setLocalNotifications(nullptr);
    qsbridge_setAccount(&account_);
}

// Replaces the account's stats manager with one recording sink and checks three hits. The price
// string '2.99' arrives as the number 2.99, the quantity as 3, the event value '5' as 5, and the
// screen name under "&cd".
TEST_F(AccountBridgeTest, StatisticsReachTheSinksUnchanged)
{
    QSAStatsGoogle::forgetAll();
    QSAStatsRecorder::clear();
    QSAccount* account = QSAccount::getInstance();
    // Saved and put back right after the calls; the recorder keeps the hits.
    const auto saved = account->statsMgr;
    account->statsMgr = std::make_shared<QSAStatsManager>();
    // A single sink, so the recorder holds exactly these calls' hits.
    account->statsMgr->addStats(QSAStatsGoogle::getStats(std::string("UA-T")));
    ASSERT_EQ(run("qsaccount:sendEcommerceItem('T1', 'Gem', 'sku', 'cat', '2.99', 3, 'USD') "
                  "qsaccount:sendEvent('C', 'A', 'L', '5') qsaccount:sendScreen('Shop')"),
              "");
    account->statsMgr = saved;
    const auto hits = QSAStatsRecorder::recorded();
    ASSERT_EQ(hits.size(), 3u);
    // A number, not the string the script passed.
    EXPECT_EQ(hits[0]["price"], 2.99);
    EXPECT_EQ(hits[0]["quantity"], 3);
    EXPECT_EQ(hits[1]["value"], 5);
    EXPECT_EQ(hits[2]["&cd"], "Shop");
    QSAStatsRecorder::clear();
}

namespace {

// The fake clock's current time; the banner test moves it on by a day.
time_t s_today = 1700000000; // 2023-11-14

// Clock function for QVUtilDateTime::setClock, reading s_today.
time_t today()
{
    return s_today;
}

} // namespace

// Banners through "qsaccount" against the local server, with the banner
// screen's buttons.
TEST_F(AccountSignInBridgeTest, BannersReportFailuresClicksAndDismissal)
{
    // The banner flow against the local server. First a server failure, then an empty list, then
    // banners all marked as not shown today. The next day they show, and the test clicks through
    // them.
    kitui::TestDriver driver;
    QVUtilDateTime::setClock(today);
    gdevice_setRecordOpenedUrls(true);
    gdevice_clearOpenedUrls();
    nlohmann::json answer = {{"errorCode", 5}, {"errorText", "busy"}};
    // answer is captured by reference, so reassigning it changes what later banner-list requests
    // get. Other paths get plain errorCode 0.
    server_->setHandler([&answer](const KitServer::Received& r, int) {
        const nlohmann::json body = r.path == "/sdk/getBannerList.qv" ? answer : nlohmann::json{{"errorCode", 0}};
        return KitServer::Answer{200, r.path == "/sdk/getBannerList.qv" ? kitEncipher(QSKeyKind::Common, body.dump())
                                                                         : body.dump()};
    });
    // The request bodies sent to one path, deciphered.
    const auto sentBodies = [this](const char* path) {
        std::vector<std::string> out;
        for (const auto& r : server_->received()) {
            if (r.path == path)
                out.push_back(kitDecipher(QSKeyKind::Common, r.body));
        }
        return out;
    };

    // A server failure becomes bannerFailed with its own code 5 and text, tag 14. The request asks
    // for group 3.
    ASSERT_EQ(call("showBanner(3)"), "");
    EXPECT_EQ(nextEvent(), "bannerFailed true 5 14 text=busy\n");
    EXPECT_EQ(sentBodies("/sdk/getBannerList.qv"), std::vector<std::string>{R"({"groupCode":3})"});

    // An empty list is reported as failure 90001.
    answer = {{"errorCode", 0}, {"result", {{"bannerList", nlohmann::json::array()}}}};
    ASSERT_EQ(call("showBanner(3)"), "");
    // Failure 90001, with the "today" text.
    EXPECT_EQ(nextEvent(), "bannerFailed true 90001 14 text=Do not show banner today\n");

    // Banners with land types 0, 2 and 5, plus a file URL with land type 0.
    const nlohmann::json banners = nlohmann::json::array({
        {{"sn", 1}, {"landType", 0}, {"landURL", "https://example.test/land"}},
        {{"sn", 2}, {"landType", 2}},
        {{"sn", 3}, {"landType", 5}, {"landInfo", "gift"}},
        {{"sn", 4}, {"landType", 0}, {"landURL", "file:///etc/passwd"}},
    });
    answer = {{"errorCode", 0}, {"result", {{"bannerList", banners}}}};
    // Every banner is marked as not shown on today's date on the fake clock.
    for (int sn : {1, 2, 3, 4})
        account->setNotShowDateForBanner(sn, QVUtilDateTime::getFormatString("yyyyMMdd"));
    ASSERT_EQ(call("showBanner(3)"), "");
    // All four are hidden for today: 90002, and no screen is shown.
    EXPECT_EQ(nextEvent(), "bannerFailed true 90002 14 text=Do not show banner today\n");
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);

    // The next day they show again, in the answer's order.
    s_today += 86400;
    // The clock is now one day on, so the marks no longer apply.
    ASSERT_EQ(call("showBanner(3)"), "");
    // The first screen of the presented flow when it is the full banner screen, otherwise null.
    const auto shownBanner = [&driver]() -> std::shared_ptr<QSFullBannerViewController> {
        auto* flow = dynamic_cast<QSNavigationController*>(driver.root()->presentedViewController());
        return flow && !flow->viewControllers().empty()
                   ? std::dynamic_pointer_cast<QSFullBannerViewController>(flow->viewControllers().front())
                   : nullptr;
    };
    ASSERT_TRUE(framesUntil([&] { return shownBanner() != nullptr; }));
    const auto screen = shownBanner();
    // The answer's first banner comes first.
    EXPECT_EQ(screen->currentBanner()->sn, 1);

    // Builds a banner object from the answer's JSON entry.
    const auto banner = [&banners](size_t i) {
        return QSObject::qsobjectFromDictionary<QSBanner>(banners[i]);
    };
    // Land type 0: counted, opened outside, the screen stays, no event.
    account->clickBanner(screen, banner(0), 7);
    // Land type 2: nothing at all.
    account->clickBanner(screen, banner(1), 7);
    // An address the system does not open is counted but stays closed.
    account->clickBanner(screen, banner(3), 1);
    // Click counts go out over the network, so the test waits for both.
    ASSERT_TRUE(framesUntil([&] { return sentBodies("/sdk/incrBannerClickCount.qv").size() == 2; }));
    EXPECT_EQ(sentBodies("/sdk/incrBannerClickCount.qv"),
              (std::vector<std::string>{R"({"bannerSN":1,"clickType":7,"groupCode":"1"})",
                                        R"({"bannerSN":4,"clickType":1,"groupCode":"1"})"}));
    // Only the https land URL was opened; the file URL was counted but not opened.
    EXPECT_EQ(gdevice_getOpenedUrls(), std::vector<std::string>{"https://example.test/land"});
    EXPECT_EQ(shownBanner(), screen);
    EXPECT_EQ(nextFrame(), "");

    // Any other land type closes the screen and hands the game its land
    // info: the third banner's go button.
    EXPECT_TRUE(driver.tap("btnClose"));
    // After two taps on close, the screen is on banner 3.
    EXPECT_TRUE(driver.tap("btnClose"));
    ASSERT_EQ(screen->currentBanner()->sn, 3);
    // Land type 5 raises bannerClick with the banner's land info, closes the screen and counts the
    // click.
    EXPECT_TRUE(driver.tap("btnGo"));
    EXPECT_EQ(nextEvent(), "bannerClick true landinfo=gift\n");
    driver.advance(1);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
    // The third count comes from the go button, with clickType 1.
    ASSERT_TRUE(framesUntil([&] { return sentBodies("/sdk/incrBannerClickCount.qv").size() == 3; }));
    EXPECT_EQ(sentBodies("/sdk/incrBannerClickCount.qv").back(), R"({"bannerSN":3,"clickType":1,"groupCode":"1"})");

    // Dismissal raises bannerDismiss with no code or tag.
    account->dismissBanner(screen);
    EXPECT_EQ(nextEvent(), "bannerDismiss true nil nil\n");

    gdevice_setRecordOpenedUrls(false);
    QVUtilDateTime::setClock(nullptr);
}

// Cancelling the coupon screen closes it and answers putCoupon with 10101, tag 17 and resource
// text 128.
TEST_F(AccountSignInBridgeTest, CancelledCouponEntryReportsItsCode)
{
    kitui::TestDriver driver;
    ASSERT_EQ(call("putCoupon()"), "");
    auto* flow = dynamic_cast<QSNavigationController*>(driver.root()->presentedViewController());
    ASSERT_NE(flow, nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<QSCouponInputViewController>(flow->viewControllers().at(0)), nullptr);
    // The button's name is used as it stands.
    EXPECT_TRUE(driver.tap("btnCancle"));
    driver.advance(1);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
    // The text comes from the kit's resource table, so the test reads it from there.
    EXPECT_EQ(nextEvent(), "putCoupon true 10101 17 text=" + QSResource::textWithID(128) + "\n");
}

// A sign-in whose terms cannot come answers "login" once, with the
// failure, and leaves the guest signed in: the next sign-in runs.
TEST_F(AccountSignInBridgeTest, ASignInWhoseTermsCannotComeAnswersOnce)
{
    // Runs twice. Each time the sign-in's terms cannot be fetched, and login must be answered once
    // with the terms failure.
    kitui::TestDriver driver;
    // Domestic service, with a stored guest session that must survive each attempt.
    QSAPrefCtl::setIsGlobal(false);
    QSAPrefCtl::setSession(5000000001LL, "stored-token", std::string("stored-key"), 9999);
    // getTerms fails with 5 under key kind None. Every other path signs in with one term (termID
    // 2) not agreed.
    server_->setHandler([](const KitServer::Received& r, int) {
        if (r.path == "/sdk/getTerms.qv")
            return KitServer::Answer{
                200, kitEncipher(QSKeyKind::None,
                                 nlohmann::json{{"errorCode", 5}, {"errorText", "terms unavailable"}}.dump())};
        // Sign-in answer carrying one term the user has not agreed to.
        const nlohmann::json answer = {
            {"errorCode", 0},
            {"result", {{"qsSN", 77}, {"qsToken", "t"}, {"termsAgree", {{{"termID", 2}, {"isAgree", 0}}}}}}};
        return KitServer::Answer{200, kitEncipher(QSKeyKind::Common, answer.dump())};
    });
    // The second attempt shows the first left nothing blocking.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(call("login(101)"), "");
        // One event, carrying the terms failure's code and text.
        EXPECT_EQ(nextEvent(), "login true 5 9998 text=terms unavailable\n");
        EXPECT_EQ(QSAPrefCtl::qssn(), 5000000001LL);
        EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
        // Exactly one alert, which is pressed to go on.
        ASSERT_EQ(driver.alerts().size(), 1u);
        driver.pressAlertButton(0);
        // Four quiet frames: no second login event follows the alert.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(nextFrame(), "");
            driver.advance(0.5);
        }
    }
}

// The kit's screens one after another, as a player closes each with
// Escape: what every call's event said, by the label the call was made
// under ("" for none).
class ScreenQueueBridgeTest : public AccountSignInBridgeTest
{
protected:
    // Global service, with the stored login type set to 9999. Fixed answers by path; any other
    // path signs in. The script keeps ids[label] = callId and appends "name code;" to seen[label]
    // for every event whose callId matches.
    void SetUp() override
    {
        AccountSignInBridgeTest::SetUp();
        // Guest-type login stored before any case runs.
        QSAPrefCtl::setLoginType(9999);
        // The global service's boards first ask the server for the page's
        // client identifier.
        QSAPrefCtl::setIsGlobal(true);
        // getID fails with 9, and that is the code showBoard reports ("boardClose 9;").
        // createMGToken is answered under the Private key.
        const std::map<std::string, std::pair<QSKeyKind, nlohmann::json>> answers = {
            {"/sdk/getSvcInfo.qv", {QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"useGuest", 1}, {"useFacebook", 1}}}}}},
            {"/sdk/getBannerList.qv",
             {QSKeyKind::Common,
              {{"errorCode", 0},
               {"result", {{"bannerList", nlohmann::json::array({{{"sn", 1}, {"landType", 5}}})}}}}}},
            {"/sdk/createMGToken.qv", {QSKeyKind::Private, {{"errorCode", 0}, {"result", {{"mgToken", "CODE1234"}}}}}},
            {"/sdk/getID.qv", {QSKeyKind::Common, {{"errorCode", 9}, {"errorText", "no client"}}}},
        };
        // The map is copied into the handler.
        server_->setHandler([answers](const KitServer::Received& r, int) {
            const auto it = answers.find(r.path);
            const auto& [kind, answer] =
                it != answers.end() ? it->second
                                    : std::pair<QSKeyKind, nlohmann::json>{
                                          QSKeyKind::Common,
                                          {{"errorCode", 0}, {"result", {{"qsSN", 77}, {"qsToken", "t"}}}}};
            return KitServer::Answer{200, kitEncipher(kind, answer.dump())};
        });
        // Registers the listeners that fill seen by label.
        ASSERT_EQ(run(R"(
            ids, seen = {}, {}
            for _, name in ipairs{"login", "bannerClick", "bannerDismiss", "bannerFailed", "putCoupon", "boardClose",
                                  "queryQssnByLoginType", "dataBackup", "dataRestore", "logout",
                                  "unregisterService"} do
                qsaccount:addEventListener(name, function(e)
                    for label, id in pairs(ids) do
                        if id == e.callId then
                            seen[label] = (seen[label] or "") .. name .. " " ..
                                tostring(e.data and e.data.errorCode) .. ";"
                        end
                    end
                end)
            end
        )"),
                  "");
    }

    // Runs until the kit has its answers and its screens have moved, and
    // what those started (a call that waited for another) has too.
    void settle(kitui::TestDriver& driver)
    {
        // Three rounds of four frames, each advancing the UI 0.5 seconds, then a fenced request.
        // The extra rounds give calls that waited for another one time to run.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 4; ++i) {
                nextFrame();
                driver.advance(0.5);
            }
            // Set by the fence request's callback.
            bool fenced = false;
            account->sendRequest(
                std::make_shared<QSGetCountryRequest>([&](std::shared_ptr<QSResult>) { fenced = true; }));
            // An ASSERT here ends only settle, not the test.
            ASSERT_TRUE(framesUntil([&] { return fenced; }));
        }
    }

    // Makes each call of a step in one chunk (one frame), settling between
    // steps; then closes what shows (alerts with their button, screens with
    // Escape) until nothing does. The screens shown, in order.
    std::vector<std::string> play(kitui::TestDriver& driver,
                                  const std::vector<std::vector<std::pair<std::string, std::string>>>& steps)
    {
        // Clears the ids and events left by earlier cases.
        run("ids, seen = {}, {}");
        // Each step is one chunk, so its calls are made in the same frame.
        for (const auto& step : steps) {
            std::string chunk;
            for (const auto& [label, code] : step)
                chunk += "ids['" + label + "'] = qsaccount:" + code + "\n";
            EXPECT_EQ(run(chunk), "");
            settle(driver);
        }
        std::vector<std::string> shown;
        // At most 20 closings, so a screen that keeps coming back cannot hang the test.
        for (int guard = 0; guard < 20; ++guard) {
            if (!driver.alerts().empty()) {
                driver.pressAlertButton(0);
            } else if (auto* screen = driver.root()->presentedViewController()) {
                shown.push_back(kitui::screenName(screen));
                // Two Escape key events close the top screen.
                kitui::sendKeyPress({kitui::Key::Escape});
                kitui::sendKeyPress({kitui::Key::Escape, 0, false});
            } else {
                break;
            }
            settle(driver);
        }
        // Nothing comes twice, later.
        settle(driver);
        // The names of the screens closed, in order.
        return shown;
    }

    std::string seen(const std::string& label)
    {
        // seen[label], or "" when that label had no event, without the trailing newline.
        std::string line = output("print(seen['" + label + "'] or '')");
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
};

// A coupon screen is opened first, then each call is made over it. The coupon answers once with
// 10101. The call shows its screen after the coupon's and answers once. The backup code is asked
// only for showDataBackup. The share has no event, and showBoard shows no screen and answers 9.
TEST_F(ScreenQueueBridgeTest, EveryCallOverAnOpenScreenAnswersOnce)
{
    kitui::TestDriver driver;
    const struct
    {
        const char* call;
        const char* screen; // "" for none
        const char* event;
    } cases[] = {
        {"showBanner(1)", "QSFullBannerViewController", "bannerDismiss nil;"},
        {"showBoard()", "", "boardClose 9;"},
        {"share('t', 'c', 'https://example.test')", "QSShareViewController", ""},
        {"showDataBackup()", "QSDataBackupViewController", "dataBackup 90104;"},
        {"showDataRestore()", "QSDataRestoreViewController", "dataRestore 90105;"},
        {"login(1)", "QSLoginViewController", "login 10006;"},
        {"queryQssnByLoginType(4)", "QSEmailLoginCheckViewController", "queryQssnByLoginType 10006;"},
        {"login(0)", "QSLoginSelectViewController", "login 10006;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        QSAPrefCtl::setLoginType(9999);
        const size_t before = server_->received().size();
        // The coupon screen always shows first.
        std::vector<std::string> want{"QSCouponInputViewController"};
        if (*c.screen)
            want.push_back(c.screen);
        // Two steps: the coupon, settled, then the call over its open screen.
        EXPECT_EQ(play(driver, {{{"coupon", "putCoupon()"}}, {{"call", c.call}}}), want);
        EXPECT_EQ(seen("coupon"), "putCoupon 10101;");
        EXPECT_EQ(seen("call"), c.event);
        // The backup code asked once, for the screen that showed it.
        size_t codes = 0;
        // Counts only the requests made during this case.
        for (size_t i = before; i < server_->received().size(); ++i)
            codes += server_->received()[i].path == "/sdk/createMGToken.qv";
        // One backup code request, and only for the backup screen.
        EXPECT_EQ(codes, std::string(c.call) == "showDataBackup()" ? 1u : 0u);
    }
}

// Two calls in one chunk. Identical sign-ins are joined. A different sign-in while one runs is
// refused with 10012. Screens whose completion the account keeps one at a time show one after
// another.
TEST_F(ScreenQueueBridgeTest, TwoCallsInOneFrameAnswerOnceEach)
{
    kitui::TestDriver driver;
    const struct
    {
        const char* first;
        const char* second;
        std::vector<std::string> shown;
        const char* firstEvent;
        const char* secondEvent;
    } cases[] = {
        // The common start: the login choice, then the banner.
        {"login(0)", "showBanner(1)", {"QSLoginSelectViewController", "QSFullBannerViewController"}, "login 10006;",
         "bannerDismiss nil;"},
        // The same sign-in twice is one, answering both.
        {"login(0)", "login(0)", {"QSLoginSelectViewController"}, "login 10006;", "login 10006;"},
        {"login(9999)", "login(9999)", {}, "login 0;", "login 0;"},
        // Another one while it runs is refused.
        {"login(9999)", "login(1)", {}, "login 0;", "login 10012;"},
        {"putCoupon()", "showDataRestore()", {"QSCouponInputViewController", "QSDataRestoreViewController"},
         "putCoupon 10101;", "dataRestore 90105;"},
        // The account keeps one completion of these: the second waits for
        // the first to answer.
        {"showDataBackup()", "showDataBackup()", {"QSDataBackupViewController", "QSDataBackupViewController"},
         "dataBackup 90104;", "dataBackup 90104;"},
        {"showBanner(1)", "showBanner(1)", {"QSFullBannerViewController", "QSFullBannerViewController"},
         "bannerDismiss nil;", "bannerDismiss nil;"},
        {"showBoard()", "showBoard()", {}, "boardClose 9;", "boardClose 9;"},
        // A network without its keys answers at once.
        {"login(101)", "showDataRestore()", {"QSDataRestoreViewController"}, "login -1;", "dataRestore 90105;"},
    };
    // Each case starts from a guest login type and no facebook connector.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        QSAPrefCtl::setLoginType(9999);
        // With this connector gone, login(101) answers at once with -1.
        account->facebook = nullptr;
        // Both calls in a single step, so they are made in the same frame.
        EXPECT_EQ(play(driver, {{{"first", c.first}, {"second", c.second}}}), c.shown);
        EXPECT_EQ(seen("first"), c.firstEvent);
        EXPECT_EQ(seen("second"), c.secondEvent);
    }
}

// Two guest sign-ins half a second apart while the server is slow to
// answer: one account on the server, both calls told of it.
TEST_F(ScreenQueueBridgeTest, TwoGuestSignInsMakeOneAccount)
{
    // The server holds every sign-in until released, with a 20-second cap. A second guest sign-in
    // made while the first waits is joined to it: one request, both answered with 0.
    kitui::TestDriver driver;
    QSAPrefCtl::setLoginType(-1);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // The shared future lets the server thread wait while the test thread releases it.
    server_->setHandler([released](const KitServer::Received& r, int) {
        if (r.path == "/sdk/signIn.qv")
            released.wait_for(std::chrono::seconds(20)); // bounded, should the test fail first
        const nlohmann::json answer = {{"errorCode", 0}, {"result", {{"qsSN", 77}, {"qsToken", "t"}}}};
        return KitServer::Answer{200, kitEncipher(QSKeyKind::Common, answer.dump())};
    });
    // The first guest sign-in, labelled first.
    ASSERT_EQ(run("ids = {first = qsaccount:login(9999)}"), "");
    // Waits until the server has the first sign-in, so the second is made while it is held.
    ASSERT_TRUE(framesUntil([&] {
        for (const auto& r : server_->received()) {
            if (r.path == "/sdk/signIn.qv")
                return true;
        }
        return false;
    }));
    // Half a second of frames on.
    int frames = 0;
    // Runs 32 frames; the return value is not needed.
    framesUntil([&] { return ++frames > 31; });
    // Made while the server is still holding the first request.
    ASSERT_EQ(run("ids.second = qsaccount:login(9999)"), "");
    // Lets the held sign-in answer.
    release->set_value();
    ASSERT_TRUE(framesUntil([&] { return seen("second") != ""; }));
    settle(driver);
    size_t signIns = 0;
    for (const auto& r : server_->received())
        signIns += r.path == "/sdk/signIn.qv";
    // Only one sign-in reached the server.
    EXPECT_EQ(signIns, 1u);
    EXPECT_EQ(seen("first"), "login 0;");
    EXPECT_EQ(seen("second"), "login 0;");
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
}

// A sign-in or a sign-out the game asks while a restore takes the restored
// account over is refused at once: sent after the migration, a guest's
// sign-in would replace the account restored and a sign-out would end it,
// while the restore reported its success. Once the restore has answered,
// they go through again.
TEST_F(ScreenQueueBridgeTest, NoSignInOrSignOutRunsDuringARestore)
{
    // A restore by code is held at its migration request. Meanwhile logout, unregisterService, a
    // guest login and a queried-account login are each refused with 10012. After release the
    // restore succeeds with the restored session, and a logout then goes through.
    kitui::TestDriver driver;
    QSAPrefCtl::setSession(5000000001LL, "guest-token", std::string("guest-key"), 9999);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Holds only the migration, which answers with qssn 88 and token "restored". Logout and
    // unregister answer under the Private key.
    server_->setHandler([released](const KitServer::Received& r, int) {
        // Default answer for every other path.
        nlohmann::json answer = {{"errorCode", 0}, {"result", {{"qsSN", 77}, {"qsToken", "new-guest"}}}};
        QSKeyKind kind = QSKeyKind::Common;
        // The server thread waits here until the test releases the migration.
        if (r.path == "/sdk/migration.qv") {
            released.wait_for(std::chrono::seconds(20)); // bounded, should the test fail first
            answer = {{"errorCode", 0}, {"result", {{"qssn", 88}, {"qsToken", "restored"}}}};
        } else if (r.path == "/sdk/logoutSVC.qv" || r.path == "/sdk/unregisterSVC.qv") {
            answer = {{"errorCode", 0}};
            kind = QSKeyKind::Private;
        }
        return KitServer::Answer{200, kitEncipher(kind, answer.dump())};
    });
    // How many requests the server has seen on a path.
    const auto sent = [&](const std::string& path) {
        size_t n = 0;
        for (const auto& r : server_->received())
            n += r.path == path;
        return n;
    };
    std::shared_ptr<QSResult> restored;
    // Started directly on the account, not through the bridge.
    account->dataRestoreByCode("CODE1234CODE1234", [&](std::shared_ptr<QSResult> r) { restored = r; });
    ASSERT_TRUE(framesUntil([&] { return sent("/sdk/migration.qv") == 1; }));

    // Four calls made while the migration is held.
    ASSERT_EQ(run("ids, seen = {}, {}\n"
                  "ids.logout = qsaccount:logout()\n"
                  "ids.unregister = qsaccount:unregisterService()\n"
                  "ids.guest = qsaccount:login(9999)\n"
                  "ids.queried = qsaccount:loginByQueriedQssn('31')"),
              "");
    ASSERT_TRUE(framesUntil([&] { return seen("queried") != ""; }));
    EXPECT_EQ(seen("logout"), "logout 10012;");
    EXPECT_EQ(seen("unregister"), "unregisterService 10012;");
    EXPECT_EQ(seen("guest"), "login 10012;");
    EXPECT_EQ(seen("queried"), "login 10012;");
    // The restore has not answered yet.
    EXPECT_EQ(restored, nullptr);

    // The restore can now answer.
    release->set_value();
    ASSERT_TRUE(framesUntil([&] { return restored != nullptr; }));
    settle(driver);
    EXPECT_EQ(restored->errorCode, 0);
    // The restored session replaced the guest's; the login type stays 9999.
    EXPECT_EQ(QSAPrefCtl::qssn(), 88);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "restored");
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
    EXPECT_EQ(sent("/sdk/signIn.qv"), 0u);
    // The one logout is the restore's own; none of the game's calls reached the server.
    EXPECT_EQ(sent("/sdk/logoutSVC.qv"), 1u); // the restore's own
    EXPECT_EQ(sent("/sdk/unregisterSVC.qv"), 0u);

    // After the restore, a logout is answered with 0 and clears the login type to -1.
    ASSERT_EQ(run("ids, seen = {}, {}\nids.logout = qsaccount:logout()"), "");
    ASSERT_TRUE(framesUntil([&] { return seen("logout") != ""; }));
    EXPECT_EQ(seen("logout"), "logout 0;");
    // -1 after the logout.
    EXPECT_EQ(QSAPrefCtl::loginType(), -1);
}

// A sign-in asked while the game's own switch to a queried account runs is
// told it is the switch that refuses it, as a sign-out is.
TEST_F(ScreenQueueBridgeTest, ASignInDuringASwitchIsToldOfTheSwitch)
{
    // Switching to a queried account (31) starts with a logoutSVC, held until release. A login and
    // a logout made meanwhile are refused with 10012, and the login's text names the restore or
    // switch. The switch itself ends with the server's 9, leaving the guest login type.
    kitui::TestDriver driver;
    QSAPrefCtl::setSession(5000000001LL, "guest-token", std::string("guest-key"), 9999);
    // The stored login info for qssn 31 that loginByQueriedQssn('31') uses.
    QSAPrefCtl::setTempUserLoginInfo(31, *qs_signin::encipherLoginInfo("m1", "tok", 1));
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Every path answers 9; logoutSVC waits for release first and answers under the Private key.
    server_->setHandler([released](const KitServer::Received& r, int) {
        if (r.path == "/sdk/logoutSVC.qv") {
            released.wait_for(std::chrono::seconds(20)); // bounded, should the test fail first
            return KitServer::Answer{200, kitEncipher(QSKeyKind::Private, nlohmann::json{{"errorCode", 9}}.dump())};
        }
        return KitServer::Answer{200, kitEncipher(QSKeyKind::Common, nlohmann::json{{"errorCode", 9}}.dump())};
    });
    // A listener records the guest login's errorText by its call id.
    ASSERT_EQ(run("ids, seen = {}, {}\n"
                  "qsaccount:addEventListener('login', function(e)\n"
                  "  if e.callId == ids.guest then guestText = e.data.errorText end\n"
                  "end)\n"
                  "ids.switch = qsaccount:loginByQueriedQssn('31')"),
              "");
    ASSERT_TRUE(framesUntil([&] {
        for (const auto& r : server_->received())
            if (r.path == "/sdk/logoutSVC.qv")
                return true;
        return false;
    }));
    // Both made while the switch's logoutSVC is held.
    ASSERT_EQ(run("ids.guest = qsaccount:login(9999)\nids.logout = qsaccount:logout()"), "");
    ASSERT_TRUE(framesUntil([&] { return seen("guest") != "" && seen("logout") != ""; }));
    EXPECT_EQ(seen("guest"), "login 10012;");
    // The refusal's text names the switch or restore.
    EXPECT_EQ(output("print(guestText)"), "A restore or an account switch is running\n");
    EXPECT_EQ(seen("logout"), "logout 10012;");

    // Lets the held logoutSVC answer.
    release->set_value();
    ASSERT_TRUE(framesUntil([&] { return seen("switch") != ""; }));
    settle(driver);
    // The switch answers with the server's 9.
    EXPECT_EQ(seen("switch"), "login 9;");
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
}
