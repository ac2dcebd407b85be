/*
 * Checks the account's sign-out and unregistering, push keys, user information, friends lists, and
 * its country, locale and orientation settings against the local server that KitExchange provides.
 * ServicesTest scripts each server path through answer(), which files the body under the key kind
 * that answerKind picks. run() clears results, starts an operation with the collecting completion
 * and waits for the store and the request queue, so afterwards results holds only that operation's
 * completions. sentBody and paths read back what the server received. Facebook and Naver are
 * PagingSns connectors whose calls, answers and friend pages each test sets.
 */
#include "kitexchange.h"

#include "qsastats.h"
#include "qslocale.h"
#include "qsrequestlogin.h"
#include "qsresource.h"
#include "qsresultservices.h"
#include "scriptedsns.h"
#include "uicontrols.h"
#include "uitestdriver.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

// The scripted connector with the two operations these services add: a
// Naver unregistering and pages of friends (a page of "!" fails).
class PagingSns : public ScriptedSns
{
public:
    using ScriptedSns::ScriptedSns;

    // Does not use the answers table: it records the call and, when given a completion, reports
    // success with code 0.
    void unRegisterWithCompleteBlock(QSSnsCompleteBlock block) override
    {
        calls.push_back(block ? "unregister" : "unregister(none)");
        if (block)
            block(0, "", std::nullopt);
    }
    void getFriendsWithNextPage(bool nextPage, QSSnsFriendsBlock block) override
    {
        calls.push_back(nextPage ? "next page" : "first page");
        // A first page restarts from page 0; a next page carries on from where the last success
        // stopped.
        cursor = nextPage ? cursor : 0;
        // Past the last page, or on a page scripted as the single id "!", the call fails with
        // 90504 and no page, and the cursor stays where it was.
        if (cursor >= pages.size() || pages[cursor] == std::vector<std::string>{"!"}) {
            block(90504, "friends failed", false, nullptr);
            return;
        }
        auto page = std::make_shared<QSSnsUserArray>();
        for (const auto& id : pages[cursor]) {
            auto user = std::make_shared<QSSnsUser>();
            user->memID = id;
            user->name = "name " + id;
            page->addObject(user);
        }
        ++cursor;
        // hasNext tells whether pages remain. With pages {{"a","b"},{"c"}}, the first page leaves
        // cursor 1 of 2 and reports true; the next page leaves 2 of 2 and reports false.
        block(0, "", cursor < pages.size(), page);
    }

    // Each inner list is one page of member ids; cursor indexes the page the next call returns.
    std::vector<std::vector<std::string>> pages;
    size_t cursor = 0;
};

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    // Commas go only between parts: {"a","b"} gives "a,b", and an empty list gives an empty
    // string.
    for (const auto& p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

// The key kind each command answers with.
QSKeyKind answerKind(const std::string& path)
{
    // Only the "me" command is answered without a key; the country and push commands use the
    // common key, and every other path uses the private one.
    if (path == "/auth/me.qv")
        return QSKeyKind::None;
    if (path == "/sdk/getCountry.qv" || path == "/sdk/registerPush.qv" || path == "/sdk/unregisterPush.qv")
        return QSKeyKind::Common;
    return QSKeyKind::Private;
}

// "name(qssn)" of each record of a list.
std::string records(const std::shared_ptr<QSUserInfoArray>& list)
{
    std::vector<std::string> out;
    // A null list gives an empty string, the same as an empty list.
    for (size_t i = 0; list && i < list->count(); ++i) {
        const auto info = list->itemAtIndex(i);
        // A record without memID shows as "?"; a user "a" with number 11 reads "a(11)".
        out.push_back(info->memID.value_or("?") + "(" + std::to_string(info->qssn) + ")");
    }
    return joined(out);
}

} // namespace

// Sign-out, push keys, user information, friends and the server's country,
// against the local server with scripted connectors.
class ServicesTest : public KitExchange
{
protected:
    void SetUp() override
    {
        KitExchange::SetUp();
        // The session starts as login type 9999, which the tables below treat as the guest.
        QSAPrefCtl::setLoginType(9999);
        // Only the first and last connector slots are filled; the two middle slots stay empty.
        useConnectors(facebook, nullptr, nullptr, naver);
        account->userInfoViewCheck = false;
        answerFromTable();
    }

    // Replaces any earlier answer for the path, filed under the key kind that the path's answers
    // use.
    void answer(const std::string& path, const Json& json) { answers[path] = {answerKind(path), json}; }

    // Runs the operation and waits for its completions: the serial job
    // queue answers a last request after every one before it.
    void run(const std::function<void(QSCompleteBlock)>& operation)
    {
        // Cleared first, so index 0 of results is this operation's first completion.
        results.clear();
        operation(collect());
        // A request sent once the store has answered (a sign-out's) goes
        // before the fences.
        settleStore();
        // An answer may start another request (e-mail, serial numbers).
        settleWith<QSGetSvcInfoRequest>();
    }

    // The body of the last request to the path, deciphered.
    Json sentBody(const std::string& path)
    {
        Json body;
        // Every request to the path is deciphered in turn, so the last one wins; if there is none,
        // the body stays null.
        for (const auto& r : server->received()) {
            if (r.path == path) {
                const QSKeyKind kind = path == "/auth/me.qv" ? QSKeyKind::None
                                       : answerKind(path) == QSKeyKind::Common ? QSKeyKind::Common
                                                                               : QSKeyKind::Private;
                // Parsing does not throw: text that is not JSON gives a discarded value, which
                // equals no expected body.
                body = Json::parse(kitDecipher(kind, r.body), nullptr, false);
            }
        }
        return body;
    }

    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        // Service-information requests are left out because run() fences every operation with one,
        // so counting them would change the totals with every run.
        for (const auto& r : server->received())
            if (r.path != "/sdk/getSvcInfo.qv")
                out.push_back(r.path);
        return out;
    }

    void signIn(int32_t type)
    {
        QSAPrefCtl::setLoginType(type);
        // The session these tests start from: number 5000000001 with token "stored-token", which
        // later checks look for in records and headers.
        QSAPrefCtl::setQSSN(5000000001LL);
        QSAPrefCtl::setQSToken("stored-token");
    }

    // "code/tag/text/detail" of a result.
    static std::string outcome(int32_t code, int32_t tag, const std::string& text, const std::string& detail)
    {
        // Joins the four parts so that one comparison covers them all, for example "5001/5/Failed
        // to get user info./no profile".
        return std::to_string(code) + "/" + std::to_string(tag) + "/" + text + "/" + detail;
    }
    static std::string outcome(const QSResult& r)
    {
        // A missing text or detail becomes an empty part, so a case's "" stands for none.
        return outcome(r.errorCode, r.requestTag, r.errorText.value_or(""), r.errorDetail.value_or(""));
    }

    std::shared_ptr<QSUserInfo> userInfo(size_t index = 0)
    {
        // at() throws when there is no result at the index; a result of another class, or one
        // without a result, gives null.
        const auto* r = dynamic_cast<const QSUserInfoResult*>(results.at(index).get());
        return r && r->result ? r->result->qssnUserInfo : nullptr;
    }

    const QSGetFriendsResultSet* friendsOf(size_t index = 0)
    {
        const auto* r = dynamic_cast<const QSGetFriendsResult*>(results.at(index).get());
        // Null when the result is not a friends result or carries no set.
        return r ? r->result.get() : nullptr;
    }

    std::shared_ptr<PagingSns> facebook = std::make_shared<PagingSns>("facebook");
    std::shared_ptr<PagingSns> naver = std::make_shared<PagingSns>("naver");
};

TEST_F(ServicesTest, SignOutAndUnregistering)
{
    // Each row gives: unregister or sign out, the login type, the server's errorCode, then the
    // completions and connector calls expected. With type 101 and a sign-out answered 0, two
    // completions tagged 3 arrive, and Facebook is asked to log out first with a completion, then
    // once without one.
    const struct
    {
        bool unregister;
        int32_t type;
        int32_t answer;
        const char* completions; // code/tag of each, in order
        const char* facebookCalls;
        const char* naverCalls;
    } cases[] = {
        {false, 9999, 0, "0/3", "logout(none)", ""},
        {false, 101, 0, "0/3,0/3", "logout,logout(none)", ""},
        {false, 101, 7, "7/3", "", ""},
        {false, 104, 0, "0/3", "logout(none)", "logout(none)"},
        {true, 101, 0, "0/3,0/4", "logout,logout(none)", ""},
        {true, 3, 0, "0/4", "logout(none)", "unregister(none)"},
        {true, 104, 0, "0/4", "logout(none)", "unregister(none)"},
        {true, 9999, 5, "5/4", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.unregister) + " " + std::to_string(c.type) + " " + std::to_string(c.answer));
        // Each call goes to its own server path, whose answer carries the case's errorCode.
        const char* path = c.unregister ? "/sdk/unregisterSVC.qv" : "/sdk/logoutSVC.qv";
        answers.clear();
        answer(path, c.answer == 0 ? Json{{"errorCode", 0}} : Json{{"errorCode", c.answer}});
        signIn(c.type);
        // A push key is set beforehand, to check that the call leaves it in place.
        QSAPrefCtl::setPushKey("ABCD");
        // Cleared each time so that the expectation below shows whether this call turned it on.
        account->userInfoViewCheck = false;
        facebook->calls.clear();
        naver->calls.clear();
        run([&](QSCompleteBlock done) {
            c.unregister ? account->unregisterService(done) : account->logout(done);
        });
        std::vector<std::string> seen;
        for (const auto& r : results)
            seen.push_back(std::to_string(r->errorCode) + "/" + std::to_string(r->requestTag));
        EXPECT_EQ(joined(seen), c.completions);
        EXPECT_EQ(joined(facebook->calls), c.facebookCalls);
        EXPECT_EQ(joined(naver->calls), c.naverCalls);
        // A failed answer keeps the session; the push key always stays.
        EXPECT_EQ(QSAPrefCtl::loginType(), c.answer == 0 ? -1 : c.type);
        EXPECT_EQ(QSAPrefCtl::qssn(), c.answer == 0 ? 0 : 5000000001LL);
        EXPECT_EQ(account->userInfoViewCheck, c.answer == 0);
        EXPECT_EQ(QSAPrefCtl::pushKey(), "ABCD");
    }
}

TEST_F(ServicesTest, PushKeys)
{
    QSAPrefCtl::setPushKey("");
    // The two bytes are stored as the upper-case hex "ABCD"; registerPush takes no completion, so
    // results stay empty.
    run([&](QSCompleteBlock) { account->registerPush(QVBytes{0xab, 0xcd}); });
    EXPECT_EQ(QSAPrefCtl::pushKey(), "ABCD");
    EXPECT_EQ(sentBody("/sdk/registerPush.qv"), (Json{{"pushKey", "ABCD"}}));

    // Unregistering sends the stored key, even an empty one.
    for (const char* key : {"ABCD", ""}) {
        QSAPrefCtl::setPushKey(key);
        run([&](QSCompleteBlock done) { account->unregisterPush(done); });
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, 9);
        EXPECT_EQ(sentBody("/sdk/unregisterPush.qv"), (Json{{"pushKey", key}}));
    }
}

TEST_F(ServicesTest, UserInformationByLoginType)
{
    // What Facebook's profile answer carries when a case lets it succeed.
    const Json profile = {{"KEY_ID", "fb-1"}, {"KEY_PERSON_NAME", "Ann"}, {"KEY_GENDER", 1},
                          {"KEY_AGERANGE_MIN", 21}, {"KEY_EMAIL", "ann@example.com"}};
    const struct
    {
        const char* name;
        int32_t type;
        // Zero lets both connectors succeed; any other value makes Facebook's profile and Naver's
        // token both fail with this code.
        int32_t connectorFailure;
        Json userInfo; // the getUserInfo answer
        Json me;       // the "me" answer
        int32_t code;
        int32_t tag;
        const char* text;   // error text, "" for none
        const char* detail; // error detail, "" for none
        // The record: "memType|subID|name|email|gender" ("-" for none), "" for none.
        const char* record;
        // Whether the call ends the session, leaving login type -1.
        bool cleared;
    } cases[] = {
        {"guest", 9999, 0, {{"errorCode", 0}, {"result", Json::object()}}, nullptr, 0, 5, "", "", "9999|||-|0", false},
        {"guest refused", 9999, 0, {{"errorCode", 4}}, nullptr, 4, 5, "", "", "", false},
        {"facebook", 101, 0, {{"errorCode", 0}, {"result", Json::object()}}, nullptr, 0, 5, "", "",
         "101|fb-1|Ann|ann@example.com|1", false},
        {"facebook profile fails", 101, 90504, {{"errorCode", 0}, {"result", Json::object()}}, nullptr, 5001, 5,
         "Failed to get user info.", "no profile", "", true},
        {"maker account", 1, 0,
         {{"errorCode", 0}, {"result", {{"qkUserInfo", {{"QuarnSN", 123}, {"NickName", "Nick"}}}}}}, nullptr, 0, 5,
         "", "", "1|123|Nick|-|0", false},
        {"e-mail", 4, 0, {{"errorCode", 0}, {"result", Json::object()}},
         {{"errorCode", 0}, {"email", "e@example.com"}, {"extend", {{"id", 77}}}}, 0, 5, "", "",
         "4|77||e@example.com|0", false},
        {"e-mail refused", 4, 0, {{"errorCode", 0}, {"result", Json::object()}},
         {{"errorCode", 3}, {"errorDetail", "bad token"}}, 5001, 5, "Failed to get user info.", "bad token", "",
         true},
        {"naver", 104, 0, {{"errorCode", 0}, {"result", Json::object()}}, nullptr, 0, 5, "", "", "", false},
        {"naver token fails", 104, 5003, nullptr, nullptr, 5003, 0, "token refresh failed", "token refresh failed", "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        answer("/sdk/getUserInfo.qv", c.userInfo);
        // The "me" answer is scripted only for the e-mail cases; a null value leaves that path
        // without one.
        if (!c.me.is_null())
            answer("/auth/me.qv", c.me);
        signIn(c.type);
        // Both connectors are scripted every time; the case's login type decides which one is
        // asked.
        facebook->answers["userinfo"] = c.connectorFailure ? ScriptedSns::Answer(c.connectorFailure, "no profile")
                                                            : ScriptedSns::Answer(0, "", profile);
        naver->answers["token"] = c.connectorFailure
                                      ? ScriptedSns::Answer(c.connectorFailure, "token refresh failed")
                                      : ScriptedSns::Answer(0, "", Json{{QSSnsKey::AccessToken, "tok"}});
        // Counted before the call, to check below that a failed Naver token stops any request.
        const size_t sentBefore = paths().size();
        // A session that goes is gone when the game hears of it, however
        // long the store takes: here another run holds its lock a while.
        std::optional<int32_t> typeAtAnswer;
        // Wraps the completion so that it notes the login type stored at the moment the game is
        // told.
        const auto answered = [&](QSCompleteBlock done) {
            return [&typeAtAnswer, done](std::shared_ptr<QSResult> result) {
                typeAtAnswer = QSAPrefCtl::loginType();
                done(std::move(result));
            };
        };
        run([&](QSCompleteBlock done) {
            if (!c.cleared) {
                account->getUserInfo(answered(done));
                return;
            }
            // Another run holds the store's lock for the whole call, so clearing the session
            // cannot be written at once.
            StoreLockedByAnotherRun other(folder + "/config");
            account->getUserInfo(answered(done));
            // Waits up to 500 ms for the completion while the lock is still held; the lock is
            // released when the lambda returns.
            pumpUntil([&] { return typeAtAnswer.has_value(); }, std::chrono::milliseconds(500));
        });
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(typeAtAnswer, c.cleared ? -1 : c.type);
        EXPECT_EQ(outcome(*results[0]), outcome(c.code, c.tag, c.text, c.detail));
        const auto info = userInfo();
        std::string record;
        if (info) {
            // Missing parts show as "-": the guest case's "9999|||-|0" has an empty subID and name
            // but no e-mail.
            record = std::to_string(info->memType) + "|" + info->subID.value_or("-") + "|" +
                     info->name.value_or("-") + "|" + info->email.value_or("-") + "|" + std::to_string(info->gender);
            EXPECT_EQ(info->qssn, 5000000001LL);
        }
        EXPECT_EQ(record, c.record);
        EXPECT_EQ(QSAPrefCtl::loginType(), c.cleared ? -1 : c.type);
        if (c.type == 104 && c.connectorFailure == 0) {
            // Naver's token "tok" reaches the server as the memToken "Bearer tok".
            EXPECT_EQ(sentBody("/sdk/getUserInfo.qv")["memToken"], "Bearer tok");
        }
        if (c.type == 104 && c.connectorFailure != 0) {
            // A failed token refresh sends nothing to the server.
            EXPECT_EQ(paths().size(), sentBefore);
        }
        for (const auto& sent : server->received()) {
            if (c.type == 4 && sent.path == "/auth/me.qv") {
                // The e-mail "me" request carries the stored session token as a bearer
                // authorization.
                EXPECT_EQ(sent.headers.at("authorization"), "Bearer stored-token");
            }
        }
    }
}

TEST_F(ServicesTest, TheWelcomeToastShowsOnceAfterASignOut)
{
    kitui::TestDriver driver;
    // Counts the labels, at any depth of the window, whose text contains the resource text with id
    // 98.
    const auto toasts = [&] {
        int n = 0;
        // Held in a std::function so that the lambda can call itself on each subview.
        std::function<void(const kitui::View&)> walk = [&](const kitui::View& view) {
            if (const auto* label = dynamic_cast<const kitui::Label*>(&view))
                n += label->text().find(QSResource::textWithID(98)) != std::string::npos;
            for (const auto& child : view.subviews())
                walk(*child);
        };
        walk(driver.window());
        return n;
    };
    answer("/sdk/getUserInfo.qv", {{"errorCode", 0}, {"result", {{"doToast", 1}}}});
    signIn(9999);
    run([&](QSCompleteBlock done) { account->getUserInfo(done); });
    // userInfoViewCheck is false from SetUp, so the first answer shows no toast even though
    // doToast is set.
    EXPECT_EQ(toasts(), 0);
    account->userInfoViewCheck = true;
    run([&](QSCompleteBlock done) { account->getUserInfo(done); });
    run([&](QSCompleteBlock done) { account->getUserInfo(done); });
    // Two answers with the flag set show only one toast: the first answer consumes the flag.
    EXPECT_EQ(toasts(), 1);
    EXPECT_FALSE(account->userInfoViewCheck);
}

TEST_F(ServicesTest, AllFriendsWithTheirSerialNumbers)
{
    // Facebook's friends come as two pages, so the lists below must gather a, b and c across both.
    facebook->pages = {{"a", "b"}, {"c"}};
    // Numbers pair with ids in order: the answer {11, 0, 12} for a, b and c puts a(11) and c(12)
    // among the friends and b, numbered 0, among the invites. The "friends" and "invites" filters
    // keep just one side.
    const struct
    {
        const char* name;
        int32_t type;
        const char* filter;
        Json qssns; // the getQSSNs answer
        int32_t code;
        int32_t tag;
        const char* text;
        const char* detail;
        const char* friends;
        const char* invites;
    } cases[] = {
        {"no connector", 9999, "", nullptr, 91001, 13, "Fail to search Friends list", "not supported accountType", "",
         ""},
        {"all", 101, "", {{"errorCode", 0}, {"result", {{"qsSNs", {11, 0, 12}}}}}, 0, 0, "", "", "a(11),c(12)",
         "b(0)"},
        {"friends", 101, "friends", {{"errorCode", 0}, {"result", {{"qsSNs", {11, 0, 12}}}}}, 0, 0, "", "",
         "a(11),c(12)", ""},
        {"invites", 101, "invites", {{"errorCode", 0}, {"result", {{"qsSNs", {11, 0, 12}}}}}, 0, 0, "", "", "",
         "b(0)"},
        {"count mismatch", 101, "", {{"errorCode", 0}, {"result", {{"qsSNs", {11}}}}}, 91001, 0,
         "Fail to search Friends list.", "", "", ""},
        {"numbers refused", 101, "", {{"errorCode", 8}, {"errorText", "no"}}, 8, 13, "no", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        // The case without a connector never reaches the server, so it scripts no answer.
        if (!c.qssns.is_null())
            answer("/sdk/getQSSNs.qv", c.qssns);
        signIn(c.type);
        run([&](QSCompleteBlock done) { account->getFriendsWithFilterType(c.filter, done); });
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(outcome(*results[0]), outcome(c.code, c.tag, c.text, c.detail));
        const auto* set = friendsOf();
        EXPECT_EQ(set ? records(set->friends) : "", c.friends);
        EXPECT_EQ(set ? records(set->invites) : "", c.invites);
    }
    // The last request lists every id from both pages under Facebook's type 101.
    EXPECT_EQ(sentBody("/sdk/getQSSNs.qv"), (Json{{"svcID", "1234"}, {"memType", 101}, {"memIDs", {"a", "b", "c"}}}));

    // A failing page fails the whole list.
    facebook->pages = {{"a"}, {"!"}};
    run([&](QSCompleteBlock done) { account->getFriends(done); });
    ASSERT_EQ(results.size(), 1u);
    // The connector's 90504 is reported as 91001, with its message as the detail and tag 13.
    EXPECT_EQ(results[0]->errorCode, 91001);
    EXPECT_EQ(results[0]->errorDetail, "friends failed");
    EXPECT_EQ(results[0]->requestTag, 13);
}

TEST_F(ServicesTest, FriendsPageByPage)
{
    facebook->pages = {{"a", "b", "d"}, {"c"}};
    // linkWithSNS gives a two numbers, so a appears once for each, as a(21) and a(22), and among
    // the friends although its own number is 0; d keeps 0 and becomes an invite.
    answer("/sdk/getQSSNs.qv",
           {{"errorCode", 0}, {"result", {{"qsSNs", {0, 5, 0}}, {"linkWithSNS", {{"a", {21, 22}}}}}}});
    const struct
    {
        const char* filter;
        const char* friends;
        const char* invites;
    } cases[] = {
        {"friends", "a(21),a(22),b(5)", ""},
        {"", "a(21),a(22),b(5)", "d(0)"},
        {"invites", "", "d(0)"},
    };
    // One Facebook session serves all three filters; each first-page call starts the pages again.
    signIn(101);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        run([&](QSCompleteBlock done) { account->getFriendsWithNextPage(false, 101, c.filter, done); });
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, 0);
        EXPECT_EQ(results[0]->requestTag, 13);
        const auto* set = friendsOf();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(records(set->friends), c.friends);
        EXPECT_EQ(records(set->invites), c.invites);
        EXPECT_EQ(set->hasNext, 1);
    }
    // The last page says there is no more.
    answer("/sdk/getQSSNs.qv", {{"errorCode", 0}, {"result", {{"qsSNs", {3}}}}});
    // Carries on after the first page; this overload takes no login type.
    run([&](QSCompleteBlock done) { account->getFriendsWithNextPage(true, "", done); });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(records(friendsOf()->friends), "c(3)");
    EXPECT_EQ(friendsOf()->hasNext, 0);
    EXPECT_EQ(facebook->calls.back(), "next page");

    run([&](QSCompleteBlock done) { account->getFriendsWithNextPage(false, 102, "", done); });
    EXPECT_EQ(results[0]->errorCode, 91001);
    EXPECT_EQ(results[0]->errorDetail, "not supported accountType");
}

TEST_F(ServicesTest, CountryFromTheServerOrOurs)
{
    // The locale's region, KR, is the fallback that the failure case expects.
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    answer("/sdk/getCountry.qv", {{"errorCode", 0}, {"result", {{"country", "JP"}}}});
    run([&](QSCompleteBlock done) { account->countryWithCompleteBlock(done); });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->toDic()["result"]["country"], "JP");
    EXPECT_EQ(sentBody("/sdk/getCountry.qv"), (Json{{"mcc", 0}, {"mnc", 0}}));

    // A failure answers success with the country we know.
    answers.clear();
    run([&](QSCompleteBlock done) { account->countryWithCompleteBlock(done); });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 0);
    EXPECT_EQ(results[0]->toDic()["result"]["country"], "KR");
    // A stored country is preferred over the locale's: FR replaces KR.
    QSAPrefCtl::setCountry(QSLocale::stringToCountry("FR"));
    run([&](QSCompleteBlock done) { account->countryWithCompleteBlock(done); });
    EXPECT_EQ(results[0]->toDic()["result"]["country"], "FR");
    unsetenv("LC_ALL");
}

TEST_F(ServicesTest, CountryLocaleAndOrientations)
{
    // The device's country is the environment's locale.
    const char* saved[3] = {getenv("LC_ALL"), getenv("LC_MESSAGES"), getenv("LANG")};
    // Copies are taken because setenv and unsetenv may invalidate the pointers that getenv
    // returned.
    const std::string kept[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // With LC_ALL and LC_MESSAGES unset, LANG alone gives the country AT.
    setenv("LANG", "de_AT.UTF-8", 1);
    EXPECT_EQ(QSLocale::countryToString(account->country()), "AT");
    // The locale does not follow LANG: it stays en_US, number 114.
    EXPECT_EQ(QSLocale::localeToString(account->locale()), "en_US");
    EXPECT_EQ(account->locale(), 114);
    account->setCountry(QSLocale::stringToCountry("JP"));
    account->setLocale(QSLocale::stringToLocale("ja_JP"));
    EXPECT_EQ(QSLocale::countryToString(account->country()), "JP");
    EXPECT_EQ(QSLocale::localeToString(account->locale()), "ja_JP");
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(names[i], kept[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }

    // By the table, Portrait is 2, PortraitUpsideDown 4, LandscapeRight 8 and LandscapeLeft 16;
    // spaces after commas are ignored. The value 30 is all four, given when there is no setting,
    // an empty one, or no name that is known.
    const struct
    {
        const char* list; // null: no setting
        unsigned mask;
    } cases[] = {
        {nullptr, 30},
        {"", 30},
        {"UIInterfaceOrientationLandscapeLeft, UIInterfaceOrientationLandscapeRight", 24},
        {"UIInterfaceOrientationPortrait", 2},
        {"UIInterfaceOrientationPortraitUpsideDown,UIInterfaceOrientationLandscapeRight", 12},
        {"Sideways,UIInterfaceOrientationPortraitX", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list ? c.list : "none");
        QSConfigValues config = QSConfig::get();
        // Erased first so that the null case really has no setting.
        config.info.erase("UISupportedInterfaceOrientations");
        if (c.list)
            config.info["UISupportedInterfaceOrientations"] = c.list;
        QSConfig::set(config);
        EXPECT_EQ(account->supportedOrientationMaskInPlist(), c.mask);
    }
}
