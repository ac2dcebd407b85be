/*
 * Google Test cases for the account's content operations: notice and FAQ boards, web pages,
 * customer service and plates, terms, coupons, backup and restore, and sharing. The fixture
 * replaces the local server's handler so each request body is deciphered into sentLog, and each
 * answer comes from the answers map by path, or a bare success when none is set. A test sets its
 * answers before calling the account, lets the driver settle or pumps until a condition holds,
 * then checks sentLog, the stored preferences, the "Notice" alerts and the presented screen.
 * closeAll dismisses between cases so each case starts from an empty root.
 */
#include "scriptedwebfetcher.h"
#include "kitexchange.h"

#include "qsaccountscreens.h"
#include "qsboardviewcontroller.h"
#include "qscouponinputviewcontroller.h"
#include "qscustomerserviceviewcontroller.h"
#include "qsdatabackupviewcontroller.h"
#include "qsgameinfoviewcontroller.h"
#include "qsnavigationcontroller.h"
#include "qsplateviewcontroller.h"
#include "qsrequestlogin.h"
#include "qsresource.h"
#include "qsresultcontent.h"
#include "qsshareviewcontroller.h"
#include "qstermsviewcontroller.h"
#include "qswebviewcontroller.h"
#include "uitestdriver.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using Json = nlohmann::json;

// The account's content operations against the local server, with the
// screens they open.
class ContentTest : public KitExchange
{
protected:
    void SetUp() override
    {
        // The base set-up runs first so that server and account exist before the handler below is
        // installed on the server.
        KitExchange::SetUp();
        driver = std::make_unique<kitui::TestDriver>();
        // Starts each test signed out, with no stored client id, and with a fixed global web base;
        // the global URLs in the cases below are built on that base.
        QSAPrefCtl::setLoginType(-1);
        QSAPrefCtl::setClientID("");
        QSConfigValues config = QSConfig::get();
        config.globalWebBase = "https://pages.test/";
        QSConfig::set(config);
        server->setHandler([this](const KitServer::Received& r, int) {
            // The operation name is the last path segment without its three-character suffix,
            // because the length is size - slash - 1 - 3. For "/sdk/getID.qv" the slash is at 4
            // and the size is 13, so it takes 5 characters from 5, giving "getID".
            const std::string name = r.path.substr(r.path.rfind('/') + 1, r.path.size() - r.path.rfind('/') - 4);
            const auto it = answers.find(r.path);
            // Paths with no set answer use the Common key, both to decipher the request and to
            // encipher the reply.
            const QSKeyKind kind = it == answers.end() ? QSKeyKind::Common : it->second.first;
            // Country lookups are left out of the log, so each expected sentLog lists only the
            // operations the test is about.
            if (name != "getCountry")
                sentLog.push_back(name + " " + kitDecipher(kind, r.body));
            // With no set answer the server replies with errorCode 0 and no result.
            const Json answer = it == answers.end() ? Json{{"errorCode", 0}} : it->second.second;
            return KitServer::Answer{200, kitEncipher(kind, answer.dump())};
        });
    }

    void TearDown() override
    {
        // Clears what the account keeps between calls (the loading view, the plate block, the
        // board dismiss blocks) before the driver and base go away, so no block from this test
        // outlives its captures.
        account->hideLoading();
        account->plateActionPerformedResultBlock = nullptr;
        account->boardDismissBlocks.clear();
        driver.reset();
        KitExchange::TearDown();
    }

    // Raw pointer into the driver's root; it is valid only while driver lives.
    kitui::ViewController* root() { return driver->root().get(); }

    // The screen over the root, as the root of a kit flow or by itself;
    // null when none of that class shows.
    template <class Screen> std::shared_ptr<Screen> shown(bool* inFlow = nullptr)
    {
        // inFlow is written before any match, so the caller learns whether a kit flow was
        // presented even when the result is null. An empty flow gives null.
        kitui::ViewController* presented = root()->presentedViewController();
        auto* flow = dynamic_cast<QSNavigationController*>(presented);
        if (inFlow)
            *inFlow = flow != nullptr;
        if (flow)
            return flow->viewControllers().empty()
                       ? nullptr
                       : std::dynamic_pointer_cast<Screen>(flow->viewControllers().front());
        return presented ? std::dynamic_pointer_cast<Screen>(presented->shared_from_this()) : nullptr;
    }

    // The account's alerts (a page screen has its own for pages it cannot
    // load).
    std::vector<std::string> alertMessages()
    {
        std::vector<std::string> out;
        // Counts only alerts titled "Notice", each as "title|message|first button", for example
        // "Notice|down|OK". buttons.at(0) throws if such an alert has no button.
        for (const auto& shown : driver->alerts())
            if (shown.content.title == "Notice")
                out.push_back(shown.content.title + "|" + shown.content.message + "|" + shown.content.buttons.at(0));
        return out;
    }

    // Closes whatever the root presents.
    void closeAll()
    {
        // Dismisses without animation, then advances the driver one step so the dismissal has
        // finished before the next call presents.
        root()->dismissViewController(false, nullptr);
        driver->advance(1);
    }

    // Created fresh in each SetUp and reset in TearDown.
    std::unique_ptr<kitui::TestDriver> driver;
    // One "name body" line per request, in the order the server received them.
    std::vector<std::string> sentLog;
};

TEST_F(ContentTest, BoardsAndPagesByServiceAndClientID)
{
    // Stored client ids take the form "service:id". An id stored under another service (for
    // example "1:old") counts as absent, and a fresh one is fetched.
    const std::string svc = *account->serviceID();
    const std::string host = QSConfig::get().domesticHost;
    const struct
    {
        const char* what;
        bool global;
        std::string storedID;
        // A null getID means the case must send no getID; the table still answers errorCode 99 for
        // it.
        Json getID; // null: not asked
        std::function<void(QSAccount&, kitui::ViewController*)> call;
        // "web" expects a page inside a flow, "web directly" a page presented by itself.
        std::string shown; // class and initialiser, "web" or "web directly", "" for nothing
        std::string url;
        std::string storedAfter;
        std::string alert;
    } cases[] = {
        {"notice, no client id", true, "", Json{{"errorCode", 0}, {"result", {{"client_id", "c/1"}}}},
         [](QSAccount& a, kitui::ViewController* p) { a.showNotice(p); },
         "QSBoardViewController initWithType:url:isGlobal:", "https://pages.test/notice?client_id=c%2F1",
         svc + ":c/1", ""},
        {"FAQ, client id of this service", true, svc + ":cid", nullptr,
         [](QSAccount& a, kitui::ViewController* p) { a.showFAQ(p); }, "QSBoardViewController initWithType:url:isGlobal:",
         "https://pages.test/faq?client_id=cid", svc + ":cid", ""},
        {"notice, another service's id", true, "1:old", Json{{"errorCode", 0}, {"result", {{"client_id", "new"}}}},
         [](QSAccount& a, kitui::ViewController* p) { a.showNotice(p); },
         "QSBoardViewController initWithType:url:isGlobal:", "https://pages.test/notice?client_id=new",
         svc + ":new", ""},
        {"getID fails", true, "", Json{{"errorCode", 7}, {"errorText", "down"}},
         [](QSAccount& a, kitui::ViewController* p) { a.showNotice(p); }, "", "", "", "Notice|down|OK"},
        {"empty client id", true, "", Json{{"errorCode", 0}, {"result", {{"client_id", ""}}}},
         [](QSAccount& a, kitui::ViewController* p) { a.showFAQ(p); }, "", "", "",
         "Notice|Web authentication is disabled.|OK"},
        {"help centre fetches an id", true, "", Json{{"errorCode", 0}, {"result", {{"client_id", "h"}}}},
         [](QSAccount& a, kitui::ViewController* p) { a.showHelpCenter(p, Json{{"k", "v"}}); }, "web directly",
         "https://pages.test/auth?client_id=h&qssn=5000000001&qs_token=a%2Bb%26c&redirect_uri=/cc", svc + ":h", ""},
        {"forum 7", true, svc + ":f", nullptr, [](QSAccount& a, kitui::ViewController* p) { a.showForum(p, 7); },
         "web", "https://pages.test/auth?client_id=f&qssn=5000000001&qs_token=a%2Bb%26c&redirect_uri=/forum/7",
         svc + ":f", ""},
        {"forum list after a fetch", true, "", Json{{"errorCode", 0}, {"result", {{"client_id", "g"}}}},
         [](QSAccount& a, kitui::ViewController* p) { a.showForum(p, -1); }, "web",
         "https://pages.test/auth?client_id=g&qssn=5000000001&qs_token=a%2Bb%26c&redirect_uri=/forum", svc + ":g",
         ""},
        {"domestic notice", false, "", nullptr, [](QSAccount& a, kitui::ViewController* p) { a.showNotice(p); },
         "QSBoardViewController initWithType:url:", "https://" + host + "/view/noticeList.qv?svcID=" + svc + "&boardID=1",
         "", ""},
        {"domestic FAQ", false, "", nullptr, [](QSAccount& a, kitui::ViewController* p) { a.showFAQ(p); },
         "QSBoardViewController initWithType:url:", "https://" + host + "/view/noticeList.qv?svcID=" + svc + "&boardID=2",
         "", ""},
        {"domestic help centre", false, "", nullptr,
         [](QSAccount& a, kitui::ViewController* p) { a.showHelpCenter(p, Json::object()); }, "", "", "", ""},
        {"domestic forum", false, "", nullptr, [](QSAccount& a, kitui::ViewController* p) { a.showForum(p, 3); }, "",
         "", "", ""},
    };
    // The token holds '+' and '&', so the expected URLs carry it percent-encoded as "a%2Bb%26c".
    QSAPrefCtl::setQSToken("a+b&c");
    ScriptedWebFetcher web;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets both preferences, so none depends on the previous case's stored client
        // id.
        QSAPrefCtl::setIsGlobal(c.global);
        QSAPrefCtl::setClientID(c.storedID);
        sentLog.clear();
        // Every case has a getID answer; for cases that expect no request it is a failure, and the
        // sentLog check below catches any getID that is sent.
        answers["/sdk/getID.qv"] = {QSKeyKind::Common, c.getID.is_null() ? Json{{"errorCode", 99}} : c.getID};
        // Only cases that expect a page register it with the scripted fetcher, which then serves
        // "<p>page</p>" for that URL.
        if (!c.url.empty())
            web.page(c.url, "<p>page</p>");
        c.call(*account, root());
        settle();
        // The screen's page loads after the answers it waits for: until its
        // load has been answered (bounded).
        if (!c.url.empty()) {
            // Pumps until the expected URL has been requested and no page is pending, failing
            // after the pump's bound rather than hanging.
            EXPECT_TRUE(pumpUntil([&] {
                web.deliver();
                const auto urls = web.urls();
                return std::find(urls.begin(), urls.end(), c.url) != urls.end() && web.pagesPending.empty();
            }));
        }
        // A last delivery answers anything still queued before the requests are inspected and
        // cleared.
        web.deliver();
        // The domestic board screen loads its list page from the same host.
        bool listLoaded = false;
        for (const auto& request : web.requests)
            listLoaded = listLoaded || request.url.find("/view/noticeList.qv") != std::string::npos;
        web.requests.clear();
        // Only the domestic board cases load the list page. For example, "domestic notice" is not
        // global and its shown starts with "QSBoardViewController", so true is expected; the
        // global boards expect false.
        EXPECT_EQ(listLoaded, !c.global && c.shown.rfind("QSBoardViewController", 0) == 0);
        // A case that fetches a client id sends exactly one getID with an empty body.
        EXPECT_EQ(sentLog, c.getID.is_null() ? std::vector<std::string>{} : std::vector<std::string>{"getID {}"});
        EXPECT_EQ(QSAPrefCtl::clientID(), c.storedAfter);
        EXPECT_EQ(alertMessages(), c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
        // Every path, success or failure, must have removed the loading view by the time the
        // driver settles.
        EXPECT_EQ(driver->window().viewWithTag(QSAccount::kLoadingViewTag), nullptr);
        kitui::ViewController* presented = root()->presentedViewController();
        if (c.shown.empty()) {
            EXPECT_EQ(presented, nullptr);
        } else if (c.shown.rfind("web", 0) == 0) {
            // A page in a flow, or presented by itself.
            auto* flow = dynamic_cast<kitui::NavigationController*>(presented);
            // For example, "forum 7" expects a flow and "help centre fetches an id" expects none.
            EXPECT_EQ(flow != nullptr, c.shown == "web");
            // Looks at the flow's first screen when there is one, otherwise at the presented
            // screen itself.
            auto* web = dynamic_cast<QSWebViewController*>(
                flow && !flow->viewControllers().empty() ? flow->viewControllers().front().get() : presented);
            ASSERT_NE(web, nullptr);
            EXPECT_EQ(web->url(), c.url);
            EXPECT_EQ(web->webViewType(), 1);
        } else {
            bool inFlow = false;
            const auto board = shown<QSBoardViewController>(&inFlow);
            ASSERT_NE(board, nullptr);
            EXPECT_TRUE(inFlow);
            // Board type 2 is expected for FAQ: the global URL contains "faq", and the domestic
            // one ends in "boardID=2". Every other board is type 1; for example, "...boardID=1"
            // gives 1.
            EXPECT_EQ(board->boardType(), c.url.find("faq") != std::string::npos || c.url.back() == '2' ? 2 : 1);
        }
        // Answers any leftover alerts so they are not counted in the next case's alertMessages.
        while (!driver->alerts().empty())
            driver->pressAlertButton(0);
        closeAll();
    }
    // Leaves the global flag off for the tests that follow.
    QSAPrefCtl::setIsGlobal(false);
}

namespace {

// A completion that notes each close it hears as "screen code".
QSCompleteBlock recordClose(std::vector<std::string>& closed)
{
    // Captures closed by reference, so the vector must outlive every call of the completion. A
    // close result is recorded as "screen code" with "-" for a missing screen name, for example
    // "notice 0"; any other result is recorded as "?".
    return [&closed](std::shared_ptr<QSResult> result) {
        auto* close = dynamic_cast<QSCloseResult*>(result.get());
        closed.push_back(close ? close->screenName.value_or("-") + " " + std::to_string(close->errorCode) : "?");
    };
}

} // namespace

TEST_F(ContentTest, NoticeBoardReportsItsClosing)
{
    std::vector<std::string> closed;
    // The board shows without settling, since global is off and no request is waited for.
    account->showNotice(root(), recordClose(closed));
    const auto board = shown<QSBoardViewController>();
    ASSERT_NE(board, nullptr);
    // The completion is expected to run only after the dismissal that advance(1) completes.
    account->dismissBoard(board);
    driver->advance(1);
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_EQ(closed, std::vector<std::string>{"notice 0"});
}

// A notice board another screen opens (the plate's, customer service's)
// has no completion and takes none: the board the game asked for still
// reports its own closing, once.
TEST_F(ContentTest, ABoardOpenedByAnotherScreenLeavesTheGamesCompletion)
{
    std::vector<std::string> closed;
    account->showNotice(root(), recordClose(closed));
    const auto board = shown<QSBoardViewController>();
    ASSERT_NE(board, nullptr);
    // The plate's notice item, as if the game's board were the plate.
    account->showNotice(board.get());
    account->dismissBoard(board);
    // Dismissing twice still yields one "notice 0", so the completion runs at most once.
    account->dismissBoard(board);
    driver->advance(1);
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_EQ(closed, std::vector<std::string>{"notice 0"});
}

TEST_F(ContentTest, CustomerServiceAndPlate)
{
    // An empty plate with title "P" is enough for the plate screen to open.
    const Json plate = {{"errorCode", 0}, {"result", {{"title", "P"}, {"items", Json::array()}}}};
    answers["/sdk/getPlate.qv"] = {QSKeyKind::Common, plate};
    std::vector<std::string> acted;
    const auto plateBlock = [&](const std::shared_ptr<kitui::ViewController>& screen,
                                const std::shared_ptr<QSResult>& result) {
        // The flow the plate is the root of, closing or not when the block runs.
        const auto* flow = screen->navigationController();
        // Records "tag shown" or "tag closed", depending on whether the plate's flow is being
        // dismissed when the block runs; for example, "7600 closed".
        acted.push_back(std::to_string(result->requestTag) + (flow && flow->isBeingDismissed() ? " closed" : " shown"));
    };

    // Global: the plate of group 0, with the parameters and the block.
    QSAPrefCtl::setIsGlobal(true);
    const Json params = {{"questionInfos", {"a"}}};
    account->showCustomerService(root(), params, plateBlock);
    settle();
    // Customer service in global mode asks for plate group 0.
    EXPECT_EQ(sentLog, std::vector<std::string>{R"(getPlate {"group":0})"});
    bool inFlow = false;
    std::shared_ptr<kitui::ViewController> screen = shown<QSPlateViewController>(&inFlow);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(inFlow);

    // Plate actions: 7600 closes the plate before the block runs; 7500 and
    // 7501 close the whole flow; others nothing.
    account->onPlateActionPerformed(screen, QSResult::initWithCode(0, "", "", 42));
    account->onPlateActionPerformed(screen, QSResult::initWithCode(0, "", "", 7600));
    driver->advance(1);
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_EQ(acted, (std::vector<std::string>{"42 shown", "7600 closed"}));
    // A direct plate request for group 5 with an empty parameter object opens a new plate after
    // the previous flow closed.
    account->showPlate(root(), 5, Json::object(), plateBlock);
    settle();
    screen = shown<QSPlateViewController>();
    ASSERT_NE(screen, nullptr);
    account->onPlateActionPerformed(screen, QSResult::initWithCode(0, "", "", 7501));
    driver->advance(1);
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_EQ(acted.back(), "7501 closed");

    // A failed plate alerts and opens nothing.
    answers["/sdk/getPlate.qv"] = {QSKeyKind::Common, Json{{"errorCode", 3}, {"errorText", "no plate"}}};
    // No parameters and no block: the failure path must not call a block.
    account->showPlate(root(), 1, std::nullopt, nullptr);
    settle();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Notice|no plate|OK"});
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    // Clears the alert before the domestic part counts alerts again.
    driver->pressAlertButton(0);

    // Domestic: the service information, cached; a later failure opens the
    // cache, a failure without one alerts.
    QSAPrefCtl::setIsGlobal(false);
    const Json info = {{"errorCode", 0},
                       {"result", {{"title", "CS"}, {"items", {{{"code", "c1"}, {"title", "T"}}}}, {"grbField", {1, 2}}}}};
    answers["/sdk/getSvcInfoForCS.qv"] = {QSKeyKind::Common, info};
    sentLog.clear();
    account->showCustomerService(root(), Json::object(), plateBlock);
    settle();
    EXPECT_EQ(sentLog, std::vector<std::string>{"getSvcInfoForCS {}"});
    screen = shown<QSCustomerServiceViewController>(&inFlow);
    ASSERT_NE(screen, nullptr);
    // The domestic customer service screen is presented by itself, not in a kit flow.
    EXPECT_FALSE(inFlow);
    EXPECT_EQ(Json::parse(QSAPrefCtl::svcInfoForCSJson())["result"]["items"][0]["code"], "c1");
    // The root is set to present over the current context for this screen.
    EXPECT_EQ(root()->modalPresentationStyle(), kitui::ModalPresentationStyle::CurrentContext);
    closeAll();

    // A failure while a cache exists opens the screen from the cache and shows no alert.
    answers["/sdk/getSvcInfoForCS.qv"] = {QSKeyKind::Common, Json{{"errorCode", 8}, {"errorText", "cs down"}}};
    account->showCustomerService(root(), Json{{"questionInfos", {"q"}}}, nullptr);
    settle();
    screen = shown<QSCustomerServiceViewController>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(alertMessages().empty());
    closeAll();

    // A cache of "{}" holds no result, so the next failure has nothing to fall back on and alerts
    // "cs down".
    QSAPrefCtl::setSvcInfoForCSJson("{}");
    account->showCustomerService(root(), std::nullopt, nullptr);
    settle();
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Notice|cs down|OK"});
    // The loading view is gone on the failure path as well.
    EXPECT_EQ(driver->window().viewWithTag(QSAccount::kLoadingViewTag), nullptr);
}

TEST_F(ContentTest, InformationTermsAndAccountPages)
{
    answers["/sdk/getTermsList.qv"] = {QSKeyKind::Common,
                                       Json{{"errorCode", 0}, {"result", {{"terms", {{{"termID", 3}}}}}}}};
    answers["/sdk/getGameInfo.qv"] = {QSKeyKind::Common, Json{{"errorCode", 0}, {"result", {{"company", "Co"}}}}};
    // The terms list request is sent with method "baseplate".
    account->showTermsList(root(), "Terms");
    settle();
    EXPECT_EQ(sentLog, std::vector<std::string>{R"(getTermsList {"method":"baseplate"})"});
    EXPECT_NE(shown<QSTermsListViewController>(), nullptr);
    closeAll();

    account->showGameInfo(root());
    settle();
    EXPECT_NE(shown<QSGameInfoViewController>(), nullptr);
    closeAll();

    QSAPrefCtl::setLoginType(101);
    // The user info screen shows without settling, so it is presented synchronously for loginType
    // 101.
    account->showMyAccount(root(), "Me");
    EXPECT_NE(shown<QSUserInfoViewController>(), nullptr);
    closeAll();

    // The agreement on request: the screen's "Agree" stores the agreement
    // on the device (nothing is sent) and reports code 0 with tag 31.
    answers["/sdk/getTerms.qv"] = {QSKeyKind::None,
                                   Json{{"errorCode", 0}, {"result", {{"terms", {{{"termID", 4}, {"title", "T"}}}}}}}};
    QSAPrefCtl::setIsTermsOfAgree(false);
    account->showTermsOfAgree(root(), collect());
    settle();
    bool inFlow = false;
    auto terms = shown<QSTermsViewController>(&inFlow);
    ASSERT_NE(terms, nullptr);
    EXPECT_TRUE(inFlow);
    ASSERT_EQ(terms->rows().size(), 1u);
    // The row's checkbox must be tapped before "btnAgree"; the test asserts both taps land.
    ASSERT_TRUE(driver->tap(terms->rows()[0]->btnCheck.get()));
    ASSERT_TRUE(driver->tap("btnAgree"));
    driver->advance(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 0);
    EXPECT_EQ(results[0]->requestTag, 31);
    EXPECT_TRUE(QSAPrefCtl::getIsTermsOfAgree());
    // Parsing does not throw: invalid JSON yields a discarded value and the comparison fails.
    EXPECT_EQ(Json::parse(QSAPrefCtl::getSaveTerms(), nullptr, false)["result"]["terms"][0]["termID"], 4);
    ASSERT_FALSE(sentLog.empty());
    // Checks only the 9-character prefix "getTerms " of the last line, not its body.
    EXPECT_EQ(sentLog.back().substr(0, 9), "getTerms ");

    // Terms that cannot come: the alert, and one answer of the failure.
    results.clear();
    answers["/sdk/getTerms.qv"] = {QSKeyKind::None, Json{{"errorCode", 5}, {"errorText", "terms unavailable"}}};
    QSAPrefCtl::setIsTermsOfAgree(false);
    account->showTermsOfAgree(root(), collect());
    settle();
    ASSERT_EQ(results.size(), 1u);
    // A terms failure reports code 99001 with the same tag 31, leaves the agreement unset, and
    // presents nothing.
    EXPECT_EQ(results[0]->errorCode, 99001);
    EXPECT_EQ(results[0]->requestTag, 31);
    EXPECT_FALSE(QSAPrefCtl::getIsTermsOfAgree());
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Notice|terms unavailable|OK"});
}

TEST_F(ContentTest, CouponsGoStraightToTheServer)
{
    answers["/sdk/putCouponPin.qv"] = {QSKeyKind::Private,
                                       Json{{"errorCode", 3001}, {"errorText", "bad pin"}, {"errorDetail", "d"}}};
    account->putCouponWithPin("ABCD-1234", collect());
    // Checked right after the call: sending a coupon shows no loading view.
    EXPECT_EQ(driver->window().viewWithTag(QSAccount::kLoadingViewTag), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(sentLog, std::vector<std::string>{R"(putCouponPin {"cpPin":"ABCD-1234"})"});
    EXPECT_EQ(results[0]->errorCode, 3001);
    EXPECT_EQ(results[0]->errorText, "bad pin");
    // Even a failure comes back as a QSPutCouponResult.
    EXPECT_NE(dynamic_cast<QSPutCouponResult*>(results[0].get()), nullptr);
    EXPECT_EQ(root()->presentedViewController(), nullptr);

    // The entry screen sends through the same operation with the completion.
    account->showInputCoupon(root(), collect());
    bool inFlow = false;
    ASSERT_NE(shown<QSCouponInputViewController>(&inFlow), nullptr);
    EXPECT_TRUE(inFlow);
}

namespace {

// The backup or restore screen the root's flow shows: its class, title,
// message type and login label or code.
std::string describeDataScreen(kitui::ViewController* presented)
{
    // Returns "none" when the root presents no flow or an empty one, and "other" for a first
    // screen of any other class.
    auto* flow = dynamic_cast<kitui::NavigationController*>(presented);
    if (!flow || flow->viewControllers().empty())
        return "none";
    auto* screen = flow->viewControllers().front().get();
    if (auto* backup = dynamic_cast<QSDataBackupViewController*>(screen))
        return "backup " + backup->title() + " " + backup->mgToken();
    if (auto* restore = dynamic_cast<QSDataRestoreViewController*>(screen))
        return "restore " + restore->title();
    auto* message = dynamic_cast<QSDataMessageScreen*>(screen);
    if (!message)
        return "other";
    // Both message classes share QSDataMessageScreen; the string is "backup message " or "restore
    // message ", then title, message type and login label ("-" when there is none), for example
    // "backup message T 1 " plus the resource text with ID 87.
    const char* kind = dynamic_cast<QSDataBackupMessageViewController*>(screen) ? "backup message " : "restore message ";
    return kind + message->title() + " " + std::to_string(message->messageType()) + " " +
           message->loginType.value_or("-");
}

} // namespace

TEST_F(ContentTest, BackupAndRestoreScreensByLoginType)
{
    answers["/sdk/createMGToken.qv"] = {QSKeyKind::Private, Json{{"errorCode", 0}, {"result", {{"mgToken", "CODE"}}}}};
    // Expected texts come from the resource table, so the cases match whatever strings it holds.
    const std::string fb = QSResource::textWithID(87);
    const std::string backupTitle = QSResource::textWithID(146);
    const std::string restoreTitle = QSResource::textWithID(147);
    const struct
    {
        int32_t loginType;
        bool backup;
        std::optional<std::string> title;
        std::string shown;
    } cases[] = {
        {9999, true, std::nullopt, "backup " + backupTitle + " CODE"},
        {101, true, std::string("T"), "backup message T 1 " + fb},
        {-1, true, std::string(), "backup message " + backupTitle + " 3 -"},
        {101, false, std::nullopt, "restore message " + restoreTitle + " 4 " + fb},
        {9999, false, std::string("R"), "restore R"},
        {0, false, std::nullopt, "restore " + restoreTitle},
    };
    // Only a backup at loginType 9999 asks the server for a code, and that code "CODE" appears on
    // the backup screen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        QSAPrefCtl::setLoginType(c.loginType);
        sentLog.clear();
        if (c.backup)
            account->showDataBackup(root(), c.title, collect());
        else
            account->showDataRestore(root(), c.title, collect());
        settle();
        EXPECT_EQ(sentLog, c.loginType == 9999 && c.backup ? std::vector<std::string>{"createMGToken {}"}
                                                           : std::vector<std::string>{});
        EXPECT_EQ(describeDataScreen(root()->presentedViewController()), c.shown);
        closeAll();
    }
    // Opening these screens reports nothing to the completions.
    EXPECT_TRUE(results.empty());
    // The screens hand their outcome to the game's latest completion.
    qsui_account()->dataRestoreCompleteBlock(QSResult::initWithCode(0, ""));
    qsui_account()->dataBackupCompleteBlock(QSResult::initWithCode(5, ""));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->errorCode, 5);

    // A failed backup code reaches the completion and opens nothing.
    QSAPrefCtl::setLoginType(9999);
    answers["/sdk/createMGToken.qv"] = {QSKeyKind::Private, Json{{"errorCode", 4}, {"errorText", "later"}}};
    account->showDataBackup(root(), std::nullopt, collect());
    // Results are not cleared, so the failure is the third result.
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results[2]->errorText, "later");
    // Settles after the result, so a screen opened late would still be caught.
    settle();
    EXPECT_EQ(root()->presentedViewController(), nullptr);
}

TEST_F(ContentTest, RestoreByCodeAndByEmail)
{
    answers["/sdk/validateMGToken.qv"] = {QSKeyKind::Common, Json{{"errorCode", 2}, {"errorText", "expired"}}};
    // An expired token passes the server's errorText through to the completion.
    qsui_account()->validateToken(driver->root(), "t", "X1", collect());
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0]->errorText, "expired");
    EXPECT_EQ(sentLog, std::vector<std::string>{R"(validateMGToken {"mgToken":"X1"})"});

    // A guest's session is set aside over the sign-out and comes back when
    // the migration fails.
    const struct
    {
        int32_t loginType;
        int32_t logoutCode;
        int32_t migrationCode;
        std::vector<std::string> sent;
        int32_t code;
        int64_t qssn; // stored after
    } cases[] = {
        {9999, 0, 0, {"logoutSVC {}", R"(migration {"mgToken":"M"})"}, 0, 77},
        {9999, 6, 0, {"logoutSVC {}"}, 6, 5000000001LL},
        {9999, 0, 8, {"logoutSVC {}", R"(migration {"mgToken":"M"})"}, 8, 5000000001LL},
        {-1, 0, 0, {R"(migration {"mgToken":"M"})"}, 0, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.loginType) + " " + std::to_string(c.migrationCode));
        QSAPrefCtl::setLoginType(c.loginType);
        // Each case starts from the same guest QSSN and token, so a change can only come from the
        // restore.
        QSAPrefCtl::setQSSN(5000000001LL);
        QSAPrefCtl::setQSToken("guest");
        answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, Json{{"errorCode", c.logoutCode}}};
        answers["/sdk/migration.qv"] = {
            QSKeyKind::Common, Json{{"errorCode", c.migrationCode}, {"result", {{"qssn", 77}, {"qsToken", "t77"}}}}};
        sentLog.clear();
        results.clear();
        qsui_account()->dataRestoreByCode(driver->root(), "M", collect());
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        settle();
        EXPECT_EQ(sentLog, c.sent);
        EXPECT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, c.code);
        EXPECT_EQ(QSAPrefCtl::qssn(), c.qssn);
        EXPECT_EQ(QSAPrefCtl::qsToken(), c.code == 0 ? "t77" : "guest");
        // A success leaves loginType 9999 even when the case started at -1.
        EXPECT_EQ(QSAPrefCtl::loginType(), c.code == 0 ? 9999 : c.loginType);
        // No outcome leaves the set-aside session stored.
        EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("sessionAside"));
    }

    // By e-mail: a QSSN never queried fails whatever the login type.
    for (int32_t type : {-1, 9999, 101}) {
        QSAPrefCtl::setLoginType(type);
        results.clear();
        // Asserted without pumping: the 90106 failure is reported synchronously, before anything
        // is sent.
        account->dataRestoreByEmail(root(), 31, collect());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, 90106);
        EXPECT_EQ(results[0]->errorText, "Failed to restore.");
    }

    // With the credentials the query remembered: an e-mail sign-in, after a
    // guest's sign-out; signed in otherwise nothing happens.
    answers["/sdk/signIn.qv"] = {QSKeyKind::Common,
                                 Json{{"errorCode", 0}, {"result", {{"qsSN", 31}, {"qsToken", "e"}}}}};
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, Json{{"errorCode", 0}}};
    const auto signIns = [this] {
        std::vector<std::string> out;
        for (const auto& line : sentLog) {
            if (line.rfind("signIn ", 0) == 0) {
                // The body starts after the 7 characters of "signIn ".
                const Json body = Json::parse(line.substr(7));
                out.push_back("signIn " + body.value("userID", std::string()) + " " + body["memType"].dump());
            } else {
                out.push_back(line);
            }
        }
        return out;
    };
    const struct
    {
        int32_t loginType;
        std::vector<std::string> sent;
    } emailCases[] = {
        {-1, {"signIn a@b.test 4"}},
        {9999, {"logoutSVC {}", "signIn a@b.test 4"}},
        {101, {}},
    };
    for (const auto& c : emailCases) {
        SCOPED_TRACE(c.loginType);
        QSAPrefCtl::setTempUserLoginInfo(31, *qs_signin::encipherLoginInfo("a@b.test", "pw", 4));
        QSAPrefCtl::setLoginType(c.loginType);
        QSAPrefCtl::setQSSN(5000000001LL);
        sentLog.clear();
        results.clear();
        qsui_account()->dataRestoreByEmail(driver->root(), 31, collect());
        // Case 101 sends nothing and reports nothing, so there is no result to pump for.
        if (!c.sent.empty()) {
            ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        }
        settle();
        EXPECT_EQ(signIns(), c.sent);
        EXPECT_EQ(results.size(), c.sent.empty() ? 0u : 1u);
        if (!c.sent.empty()) {
            EXPECT_EQ(results[0]->errorCode, 0);
            // The e-mail sign-in leaves the login type at the stored memType 4.
            EXPECT_EQ(QSAPrefCtl::loginType(), 4);
        }
    }
}

// While the migration waits, the guest is signed out in the store but still
// the player the game is told of; the restore that fails puts it back.
TEST_F(ContentTest, WhileTheMigrationWaitsThePlayerIsStillTheGuest)
{
    // The guest's QSSN, token, key and login type 9999 are stored together.
    QSAPrefCtl::setSession(5000000001LL, "guest-token", std::string("guest-key"), 9999);
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, Json{{"errorCode", 0}}};
    bool migrationSent = false;
    // This handler logs nothing and holds the migration request open, so the test can look at the
    // account while it waits.
    server->setHandler([this, &migrationSent](const KitServer::Received& r, int) {
        const auto it = answers.find(r.path);
        if (r.path == "/sdk/migration.qv") {
            migrationSent = true;
            return KitServer::Answer{200, "", KitServer::Answer::Hold};
        }
        const QSKeyKind kind = it == answers.end() ? QSKeyKind::Common : it->second.first;
        const Json answer = it == answers.end() ? Json{{"errorCode", 0}} : it->second.second;
        return KitServer::Answer{200, kitEncipher(kind, answer.dump())};
    });
    account->dataRestoreByCode("M", collect());
    ASSERT_TRUE(pumpUntil([&] { return migrationSent; }));
    // The store already shows a sign-out (-1), but playerLoginType still reports the guest.
    EXPECT_EQ(account->loginType(), -1);
    EXPECT_EQ(account->playerLoginType(), 9999);
    server->releaseHeld(); // answers 500
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    // The held request is answered with status 500, which reaches the completion as error code
    // 500.
    EXPECT_EQ(results[0]->errorCode, 500);
    EXPECT_EQ(account->loginType(), 9999);
    EXPECT_EQ(account->playerLoginType(), 9999);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "guest-token");

    // Signed out, nothing aside: none.
    QSAPrefCtl::removeAll();
    // With the store cleared and no session set aside, the player login type is -1.
    EXPECT_EQ(account->playerLoginType(), -1);
}

// A success without its result: each flow of a guest reports the kit's
// failure for a malformed answer, shows nothing a success would (no backup
// code), and the guest's session stays as it was.
TEST_F(ContentTest, ASuccessWithoutItsResultLeavesTheGuestAsItWas)
{
    // Sign-out succeeds in every case, so each flow reaches its own request.
    answers["/sdk/logoutSVC.qv"] = {QSKeyKind::Private, Json{{"errorCode", 0}}};
    const struct
    {
        const char* path;
        QSKeyKind kind;
        std::function<void()> call;
        std::vector<std::string> sent;
    } cases[] = {
        {"/sdk/migration.qv", QSKeyKind::Common, [&] { account->dataRestoreByCode("M", collect()); },
         {"logoutSVC", "migration"}},
        {"/sdk/signIn.qv", QSKeyKind::Common, [&] { account->dataRestoreByEmail(root(), 31, collect()); },
         {"logoutSVC", "signIn"}},
        {"/sdk/signIn.qv", QSKeyKind::Common,
         [&] { account->loginWithKakao(std::string("k1"), std::string("kt"), root(), collect()); }, {"signIn"}},
        {"/sdk/createMGToken.qv", QSKeyKind::Private, [&] { account->showDataBackup(root(), std::nullopt, collect()); },
         {"createMGToken"}},
        {"/sdk/putCouponPin.qv", QSKeyKind::Private, [&] { account->putCouponWithPin("ABCD-1234", collect()); },
         {"putCouponPin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.back());
        QSAPrefCtl::setTempUserLoginInfo(31, *qs_signin::encipherLoginInfo("a@b.test", "pw", 4));
        QSAPrefCtl::setSession(5000000001LL, "guest-token", std::string("guest-key"), 9999);
        // Each case answers its own path with errorCode 0 and no result. Each must then report
        // 10003 with resource text 107, leave the guest session unchanged, and present nothing.
        answers[c.path] = {c.kind, Json{{"errorCode", 0}}};
        sentLog.clear();
        results.clear();
        c.call();
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        settle();
        std::vector<std::string> sent;
        for (const auto& line : sentLog)
            sent.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(sent, c.sent);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, 10003);
        EXPECT_EQ(results[0]->errorText, QSResource::textWithID(107));
        EXPECT_EQ(QSAPrefCtl::qssn(), 5000000001LL);
        EXPECT_EQ(QSAPrefCtl::qsToken(), "guest-token");
        EXPECT_EQ(QSAPrefCtl::masterKey(), "guest-key");
        EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
        EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("sessionAside"));
        EXPECT_EQ(root()->presentedViewController(), nullptr);
        // Returns the path to the default answer so a later case is not answered by this one.
        answers.erase(c.path);
    }
}

TEST_F(ContentTest, PlainPagesAndShare)
{
    const struct
    {
        std::function<void(QSAccount&, kitui::ViewController*)> call;
        // showWeb gives a page of type 0 and showWebNotitle one of type 1; both are presented in a
        // flow.
        int webViewType;
    } pages[] = {
        {[](QSAccount& a, kitui::ViewController* p) { a.showWeb(p, "Title", "https://pages.test/x"); }, 0},
        {[](QSAccount& a, kitui::ViewController* p) { a.showWebNotitle(p, "https://pages.test/x"); }, 1},
    };
    for (const auto& page : pages) {
        page.call(*account, root());
        auto* flow = dynamic_cast<kitui::NavigationController*>(root()->presentedViewController());
        ASSERT_NE(flow, nullptr);
        auto* web = dynamic_cast<QSWebViewController*>(flow->viewControllers().front().get());
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(web->url(), "https://pages.test/x");
        EXPECT_EQ(web->webViewType(), page.webViewType);
        // Presses any alert the page screen raised for a page it could not load before closing.
        while (!driver->alerts().empty())
            driver->pressAlertButton(0);
        closeAll();
    }

    account->share(root(), "t", "c", "https://u.test/");
    auto screen = shown<QSShareViewController>();
    ASSERT_NE(screen, nullptr);
    // The long form is "[title] content" followed by a newline and the URL.
    EXPECT_EQ(screen->longForm(), "[t] c\nhttps://u.test/");
    closeAll();
    // Sharing with a completion still presents the share screen.
    account->share(root(), "t", "c", "u", [](int) {});
    EXPECT_NE(shown<QSShareViewController>(), nullptr);
}
