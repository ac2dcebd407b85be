/*
 * Tests the account's social-network operations: linking, unlinking, profiles, token and status
 * lists, temporary connections, and removing a refused sign-in. ScriptedSns connectors answer as
 * each test scripts them. SetUp saves the account's five connector slots, installs three scripted
 * ones, empties naver, apple, the temp record and loginEntry, and makes the server answer from
 * `answers`; TearDown puts everything back. `resultOf` runs one operation and pumps until its
 * single result arrives, and `sentBodies` deciphers every request the server saw.
 */
#include "kitexchange.h"
#include "scriptedsns.h"

#include "qvudid.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

using Json = nlohmann::json;


class AccountSnsTest : public KitExchange
{
protected:
    void SetUp() override
    {
        KitExchange::SetUp();
        QSAPrefCtl::setLoginType(1);
        // The account is a singleton shared across tests, so its slots are saved in this order and
        // restored by index in TearDown.
        saved_ = {account->facebook, account->gplus, account->twitter, account->naver, account->apple};
        account->facebook = facebook;
        account->gplus = gplus;
        account->twitter = twitter;
        account->naver = nullptr;
        account->apple = nullptr;
        account->tempSnsConnectionInfo.reset();
        account->loginEntry = nullptr;
        // An unlisted path gets a bare success; every answer is enciphered with the Private key,
        // which `sentBodies` uses to decode.
        server->setHandler([this](const KitServer::Received& received, int) {
            const auto it = answers.find(received.path);
            const Json answer = it == answers.end() ? Json{{"errorCode", 0}} : it->second;
            return KitServer::Answer{200, kitEncipher(QSKeyKind::Private, answer.dump())};
        });
    }

    void TearDown() override
    {
        account->facebook = saved_[0];
        account->gplus = saved_[1];
        account->twitter = saved_[2];
        account->naver = saved_[3];
        account->apple = saved_[4];
        account->tempSnsConnectionInfo.reset();
        account->loginEntry = nullptr;
        KitExchange::TearDown();
    }

    // The one result of an operation, waited for when it goes to the server.
    Json resultOf(const std::function<void(QSCompleteBlock)>& operation)
    {
        std::vector<Json> got;
        // The result is kept as its dictionary so tests compare codes, texts and tags as JSON.
        operation([&](std::shared_ptr<QSResult> r) { got.push_back(r->toDic()); });
        EXPECT_TRUE(pumpUntil([&] { return !got.empty(); }));
        // Catches an operation that completes twice; a missing result yields a null Json rather
        // than an out-of-range read.
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? Json() : got[0];
    }

    std::vector<Json> sentBodies()
    {
        std::vector<Json> out;
        for (const auto& r : server->received())
            out.push_back(Json::parse(kitDecipher(QSKeyKind::Private, r.body), nullptr, false));
        return out;
    }

    std::shared_ptr<ScriptedSns> facebook = std::make_shared<ScriptedSns>("facebook");
    std::shared_ptr<ScriptedSns> gplus = std::make_shared<ScriptedSns>("googleplus");
    std::shared_ptr<ScriptedSns> twitter = std::make_shared<ScriptedSns>("twitter");
    std::map<std::string, Json> answers;
    std::vector<std::shared_ptr<QSSns>> saved_;
};

TEST_F(AccountSnsTest, LinkingAndItsRefusals)
{
    // Each row gives the stored login type, the type to link, twitter's scripted login answer, the
    // link request's answer (null: no request expected), the wanted code, text and detail, and
    // twitter's expected calls.
    const struct
    {
        int32_t loginType;
        int32_t type;
        ScriptedSns::Answer login;
        Json server; // the link's answer; null: not asked
        Json want;   // code, text, detail of the result
        std::vector<std::string> twitterCalls;
    } cases[] = {
        {9999, 102, {}, nullptr,
         {91005, "Guest account can not use social connect.", "The guest account cannot use the SNS connection."}, {}},
        {102, 102, {}, nullptr, {91003, "User already logged in.", "already login"}, {}},
        {1, 104, {}, nullptr, {-1, "not supported accountType", "not supported accountType"}, {}},
        {1, 102, {10006, "Login cancel"}, nullptr, {10006, "Login failed", "Login cancel"}, {"login"}},
        {1, 102, {0, "", Json{{"KEY_ID", "tw-42"}}}, Json{{"errorCode", 0}}, {0, nullptr, nullptr}, {"login"}},
        {1, 102, {0, "", Json{{"KEY_ID", "tw-42"}}},
         Json{{"errorCode", 3005}, {"errorText", "in use"}, {"errorDetail", "linked elsewhere"}},
         {3005, "in use", "linked elsewhere"}, {"login", "logout"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.dump());
        QSAPrefCtl::setLoginType(c.loginType);
        twitter->calls.clear();
        twitter->answers["login"] = c.login;
        answers["/sdk/linkMemIDtoQSSN.qv"] = c.server.is_null() ? Json{{"errorCode", 0}} : c.server;
        const size_t before = server->received().size();
        const Json r = resultOf([&](QSCompleteBlock done) {
            account->snsConnectWithParentViewController(nullptr, c.type, done);
        });
        EXPECT_EQ(r["errorCode"], c.want[0]);
        EXPECT_EQ(r.value("errorText", Json()), c.want[1]);
        EXPECT_EQ(r.value("errorDetail", Json()), c.want[2]);
        // The tag is type + 6900, so 102 gives 7002; the result names the type, and for 102 the
        // name "twitter".
        EXPECT_EQ(r["requestTag"], c.type + 6900);
        EXPECT_EQ(r["result"]["type"], c.type);
        if (c.type == 102) {
            EXPECT_EQ(r["result"]["name"], "twitter");
        }
        EXPECT_EQ(twitter->calls, c.twitterCalls);
        EXPECT_EQ(server->received().size(), before + (c.server.is_null() ? 0 : 1));
        if (!c.server.is_null()) {
            // The link body carries twitter's KEY_ID as memID and the type as memType.
            EXPECT_EQ(sentBodies().back(), (Json{{"memID", "tw-42"}, {"memType", 102}}));
        }
    }
}

TEST_F(AccountSnsTest, UnlinkingAndProfiles)
{
    QSAPrefCtl::setLoginType(101);
    // The network of the current sign-in cannot be unlinked: 91004 with tag 7051, and facebook is
    // not asked.
    Json r = resultOf([&](QSCompleteBlock done) { account->snsDisconnectWithType(101, done); });
    EXPECT_EQ(r["errorCode"], 91004);
    EXPECT_EQ(r["errorDetail"], "dont logout logined sns");
    EXPECT_EQ(r["requestTag"], 7051);
    EXPECT_TRUE(facebook->calls.empty()) << "the network stays connected";

    // A failed network logout reports its code and detail under "Login failed" and never reaches
    // the server.
    twitter->answers["logout"] = {90000, "no"};
    r = resultOf([&](QSCompleteBlock done) { account->snsDisconnectWithType(102, done); });
    EXPECT_EQ(r["errorCode"], 90000);
    EXPECT_EQ(r["errorText"], "Login failed");
    EXPECT_EQ(r["errorDetail"], "no");
    EXPECT_TRUE(server->received().empty());

    twitter->answers["logout"] = {};
    r = resultOf([&](QSCompleteBlock done) { account->snsDisconnectWithType(102, done); });
    EXPECT_EQ(r["errorCode"], 0);
    EXPECT_EQ(r["requestTag"], 7052);
    // A successful unlink sends only memType; the tag is 7052.
    EXPECT_EQ(sentBodies().back(), (Json{{"memType", 102}}));

    // A refused unlink is reported; the network stays signed out.
    answers["/sdk/unlinkMemIDtoQSSN.qv"] = {{"errorCode", 3006}, {"errorText", "t"}, {"errorDetail", "d"}};
    r = resultOf([&](QSCompleteBlock done) { account->snsDisconnectWithType(102, done); });
    EXPECT_EQ(r["errorCode"], 3006);
    EXPECT_EQ(r["errorText"], "t");
    EXPECT_EQ(r["errorDetail"], "d");
    // The network logout happens before the unlink request, so a refusal there still leaves
    // twitter signed out.
    EXPECT_EQ(twitter->calls.back(), "logout");

    // Profiles: the dictionary as a record, tag = type + 6999.
    QSAPrefCtl::setQSSN(5000000001LL);
    // KEY_ fields map to subID, name and gender, memType is the requested type and qssn comes from
    // the stored session; the middle name is dropped.
    gplus->answers["userinfo"] = {0, "", Json{{"KEY_ID", "g1"}, {"KEY_PERSON_NAME", "n"}, {"KEY_GENDER", 1},
                                              {"KEY_MIDDLENAME", "m"}, {"KEY_EMAIL", "e"}}};
    r = resultOf([&](QSCompleteBlock done) { account->getSnsUserInfoWithType(103, done); });
    EXPECT_EQ(r["requestTag"], 7102);
    const Json info = r["result"]["qssnUserInfo"];
    EXPECT_EQ(info["subID"], "g1");
    EXPECT_EQ(info["name"], "n");
    EXPECT_EQ(info["gender"], 1);
    EXPECT_EQ(info["memType"], 103);
    EXPECT_EQ(info["qssn"], 5000000001LL);
    EXPECT_FALSE(info.contains("middleName"));
    gplus->answers["userinfo"] = {90609, "empty info"};
    r = resultOf([&](QSCompleteBlock done) { account->getSnsUserInfoWithType(103, done); });
    EXPECT_EQ(r["errorCode"], 90609);
    EXPECT_EQ(r["errorText"], "empty info");
    EXPECT_EQ(r["errorDetail"], "empty info");
    // Type 3 has no connector: -1 with tag 7002, which is 3 + 6999.
    r = resultOf([&](QSCompleteBlock done) { account->getSnsUserInfoWithType(3, done); });
    EXPECT_EQ(r["errorCode"], -1);
    EXPECT_EQ(r["requestTag"], 7002);
}

TEST_F(AccountSnsTest, StatusAndTokenWalks)
{
    // gplus fails, so only facebook and twitter are listed, in that order; secretToken appears
    // only when the network gives one.
    facebook->answers["token"] = {0, "", Json{{"KEY_ACCESSTOKEN", "f"}, {"KEY_SNS_NAME", "facebook"}}};
    gplus->answers["token"] = {90602, "not connected"};
    twitter->answers["token"] = {0, "", Json{{"KEY_ACCESSTOKEN", "t"}, {"KEY_SECRETTOKEN", "s"}, {"KEY_SNS_NAME", "twitter"}}};
    Json r = resultOf([&](QSCompleteBlock done) { account->getSnsTokenListWithCompleteBlock(done); });
    EXPECT_EQ(r["requestTag"], 29);
    EXPECT_EQ(r["result"]["list"], (Json::array({{{"sns", "facebook"}, {"accessToken", "f"}},
                                                  {{"sns", "twitter"}, {"accessToken", "t"}, {"secretToken", "s"}}})));

    // Every connector is listed with type and flag; gplus's failed check turns into isConnect 0
    // rather than leaving it out.
    gplus->answers["isConnect"] = {90611, "not connected"};
    r = resultOf([&](QSCompleteBlock done) { account->getSnsConnectionStatusWithCompleteBlock(done); });
    EXPECT_EQ(r["requestTag"], 7200);
    EXPECT_EQ(r["result"]["list"], (Json::array({{{"name", "facebook"}, {"type", 101}, {"isConnect", 1}},
                                                  {{"name", "googleplus"}, {"type", 103}, {"isConnect", 0}},
                                                  {{"name", "twitter"}, {"type", 102}, {"isConnect", 1}}})));

    // Two overlapping walks keep their own lists; each completes once,
    // and an answer given twice counts once.
    facebook->answers["isConnect"].hold = true;
    std::vector<Json> got;
    for (int i = 0; i < 2; ++i)
        account->getSnsConnectionStatusWithCompleteBlock([&](std::shared_ptr<QSResult> res) { got.push_back(res->toDic()); });
    ASSERT_EQ(facebook->held.size(), 2u);
    // Walk 2's answer is given twice and still completes once with three entries; walk 1's error
    // later finishes its own list with facebook at 0.
    facebook->held[1](0, "", std::nullopt);
    facebook->held[1](0, "", std::nullopt);
    facebook->held[0](90509, "not connected", std::nullopt);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["result"]["list"].size(), 3u);
    EXPECT_EQ(got[0]["result"]["list"][0]["isConnect"], 1);
    EXPECT_EQ(got[1]["result"]["list"][0]["isConnect"], 0);
    EXPECT_TRUE(account->getSnsStatusBlock);

    // No connector: both answer at once, empty.
    account->facebook = account->gplus = account->twitter = nullptr;
    r = resultOf([&](QSCompleteBlock done) { account->getSnsConnectionStatusWithCompleteBlock(done); });
    EXPECT_EQ(r["result"]["list"], Json::array());
    r = resultOf([&](QSCompleteBlock done) { account->getSnsTokenListWithCompleteBlock(done); });
    EXPECT_EQ(r["result"]["list"], Json::array());
}

TEST_F(AccountSnsTest, TemporaryConnectionsAreUndone)
{
    // A network the kit connected for a failed operation is signed out
    // before the next one, and the record says so.
    account->setTempSnsConnectionInfoWithSnsType(101, true);
    // The kit-made facebook connection is logged out without a completion before the token call
    // runs, and the record is rewritten with false.
    resultOf([&](QSCompleteBlock done) { account->getSnsTokenListWithCompleteBlock(done); });
    EXPECT_EQ(facebook->calls, (std::vector<std::string>{"isConnect", "logout(none)", "token"}));
    EXPECT_EQ(QSAPrefCtl::tempSnsConnectionInfo(), R"({"101":false})");

    // Stored records: "{}", garbage and a non-object.
    for (const char* text : {"{}", "[1,2]", "7"}) {
        QSAPrefCtl::setTempSnsConnectionInfo(text);
        account->loadTempSnsConnectionInfo();
        ASSERT_TRUE(account->tempSnsConnectionInfo) << text;
        EXPECT_EQ(*account->tempSnsConnectionInfo, Json::object()) << text;
        account->disconnectAllTempSns();
    }
    // Text that does not parse leaves no record at all.
    QSAPrefCtl::setTempSnsConnectionInfo("{not json");
    account->loadTempSnsConnectionInfo();
    EXPECT_FALSE(account->tempSnsConnectionInfo);

    for (auto* sns : {facebook.get(), gplus.get(), twitter.get()})
        sns->calls.clear();
    // Each of the three connectors is logged out without a completion block.
    account->snsDisconnectAll();
    for (auto* sns : {facebook.get(), gplus.get(), twitter.get()})
        EXPECT_EQ(sns->calls, (std::vector<std::string>{"logout(none)"})) << sns->serviceName();
}

TEST_F(AccountSnsTest, RefusedSignInIsRemovedBeforeANewOne)
{
    std::vector<std::string> entries;
    // Captures each sign-in started in place of the real entry.
    account->loginEntry = [&](int32_t type, kitui::ViewController*, QSCompleteBlock) {
        entries.push_back(std::to_string(type));
    };
    EXPECT_FALSE(account->removeConnectedSnsWithParentViewController(nullptr, 103, nullptr));

    // Records are enciphered with AES-128 keyed by the device's UDID, as the account expects to
    // find them.
    const auto seal = [](const Json& record) {
        QSAPrefCtl::setWithDrawalUserInfo(QVMPCrypto::encAES128EncryptToDataWithKey(
            qvdata_fromString(QVUDID::value()), qvdata_fromString(record.dump())));
    };
    // A record of type 104, or bytes that do not decipher, return false and start no sign-in.
    seal({{"userID", "u"}, {"passwd", "p"}, {"memType", 104}});
    EXPECT_FALSE(account->removeConnectedSnsWithParentViewController(nullptr, 103, nullptr));
    QSAPrefCtl::setWithDrawalUserInfo(qvdata_fromString("garbage bytes 123"));
    EXPECT_FALSE(account->removeConnectedSnsWithParentViewController(nullptr, 103, nullptr));
    EXPECT_TRUE(entries.empty());

    // A facebook record logs that network out, deletes the record and starts a sign-in of the
    // requested type 103.
    seal({{"userID", "u"}, {"passwd", "p"}, {"memType", 101}});
    EXPECT_TRUE(account->removeConnectedSnsWithParentViewController(nullptr, 103, nullptr));
    EXPECT_EQ(facebook->calls, (std::vector<std::string>{"logout"}));
    EXPECT_FALSE(QSAPrefCtl::withDrawalUserInfo());
    EXPECT_EQ(entries, (std::vector<std::string>{"103"}));
}
