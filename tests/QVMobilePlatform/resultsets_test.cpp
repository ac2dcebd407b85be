/*
 * Checks how JSON answers fill result objects through `QSObject::qsobjectFromDictionary` and how
 * `toJsonString` renders them back. Several cases build results by hand with the static
 * `with…`/`from…` factories instead. The last tests drive a paging stub of `QSSns` to check how
 * `getFriendsAllWithCompleteBlock` joins pages, stops on a failure and cuts off endless paging.
 * The base connector is also checked to answer every call with a failure.
 */
#include "kittest.h"

#include "qsaprefctl.h"
#include "qsrequestservices.h"
#include "qsresultcontent.h"
#include "qsresultlogin.h"
#include "qssns.h"

namespace {

using Json = nlohmann::json;

// Fills a fresh T from a parsed answer; every result type used below goes through this one helper.
template <class T>
std::shared_ptr<T> fill(const Json& answer)
{
    return QSObject::qsobjectFromDictionary<T>(answer);
}

} // namespace

TEST(ResultSets, LoginAnswerKeepsSerialsOrderAndEmptyArrays)
{
    // The qsSN value is 2^53+1, which a double cannot hold exactly, so it only survives if read as
    // a 64-bit integer. The unknown keys show that rendering drops what the type does not declare.
    // termsAgree lists termID 3 before 1 to show array order is kept as given.
    const Json answer = Json::parse(R"({
        "errorCode": 0, "errorText": "", "unknownTop": 1,
        "result": {"qsSN": 9007199254740993, "qsToken": "t", "unknown": [1, 2],
                   "termsAgree": [{"termID": 3, "isAgree": 0, "title": "B"}, {"termID": 1, "isAgree": 1}]}
    })");
    const auto login = fill<QSLoginResult>(answer);
    ASSERT_TRUE(login->result);
    EXPECT_EQ(login->result->qsSN, 9007199254740993LL);
    ASSERT_EQ(login->result->termsAgree->count(), 2u);
    EXPECT_EQ(login->result->termsAgree->itemAtIndex(0)->termID, 3);
    EXPECT_EQ(login->result->termsAgree->itemAtIndex(1)->isAgree, 1);

    const Json rendered = Json::parse(login->toJsonString());
    EXPECT_EQ(rendered["result"]["qsSN"].get<int64_t>(), 9007199254740993LL);
    EXPECT_FALSE(rendered.contains("unknownTop"));
    EXPECT_FALSE(rendered["result"].contains("unknown"));
    EXPECT_EQ(rendered["result"]["isNewUser"], 0); // absent integers render as 0
    EXPECT_FALSE(rendered["result"].contains("umKey")); // absent texts are left out
    EXPECT_EQ(rendered["result"]["termsAgree"][0], (Json{{"termID", 3}, {"isAgree", 0}, {"title", "B"}}));

    // An empty termsAgree array must still give an array object and render as [], not be dropped
    // or turned into null.
    const auto empty = fill<QSLoginResult>(Json::parse(R"({"result": {"termsAgree": []}})"));
    ASSERT_TRUE(empty->result->termsAgree);
    EXPECT_EQ(Json::parse(empty->toJsonString())["result"]["termsAgree"], Json::array());
}

TEST(ResultSets, ServiceInformationAndContent)
{
    // An empty bannerList yields an array object with zero items rather than a null pointer.
    const auto banners = fill<QSGetBannerListResult>(Json::parse(R"({"result": {"bannerList": []}})"));
    ASSERT_TRUE(banners->result && banners->result->bannerList);
    EXPECT_EQ(banners->result->bannerList->count(), 0u);

    // The first item has quantity but no useableDay, the second the reverse, and their ids "b"
    // then "a" show that order is kept.
    const auto coupon = fill<QSPutCouponResult>(Json::parse(R"({"result": {"cpToken": "c",
        "cpInfo": {"contractID": "k", "items": [{"itemID": "b", "quantity": 2}, {"itemID": "a", "useableDay": 7}]}}})"));
    const auto& items = coupon->result->cpInfo->items;
    ASSERT_EQ(items->count(), 2u);
    EXPECT_EQ(items->itemAtIndex(0)->itemID, "b");
    EXPECT_EQ(items->itemAtIndex(0)->quantity, 2);
    EXPECT_EQ(items->itemAtIndex(1)->useableDay, 7);

    // An object meta is kept as raw JSON; a meta that is a plain string leaves the field unset, as
    // the second item shows.
    const auto plates = fill<QSGetPlateInfoResult>(Json::parse(R"({"result": {"title": "P", "items": [
        {"code": "meta_js", "title": "x", "meta": {"fn": "open", "args": [1, "two"]}},
        {"code": "url", "meta": "not an object"}]}})"));
    const auto first = plates->result->items->itemAtIndex(0);
    ASSERT_TRUE(first->meta);
    EXPECT_EQ((*first->meta)["fn"], "open");
    EXPECT_FALSE(plates->result->items->itemAtIndex(1)->meta);
    // withPlateInfo carries the item's meta into result as a JSON string, with requestTag 7600 and
    // errorCode 0; an item without meta gives an empty result.
    const auto action = QSPlateActionPerformedResult::withPlateInfo(*first);
    const Json actionJson = Json::parse(action->toJsonString());
    EXPECT_EQ(actionJson["requestTag"], 7600);
    EXPECT_EQ(actionJson["errorCode"], 0);
    EXPECT_EQ(Json::parse(actionJson["result"].get<std::string>()), *first->meta);
    EXPECT_EQ(QSPlateActionPerformedResult::withPlateInfo(*plates->result->items->itemAtIndex(1))->result, "");

    // Values are coerced to the declared field type: the string "2" reads as the integer 2, the
    // number 5 reads as the text "5", and the absent useFacebook reads as 0.
    const auto service = fill<QSServiceInfoResult>(Json::parse(R"({"result": {"useGuest": 1, "qvkATL": "2", "title": 5}})"));
    EXPECT_EQ(service->result->useGuest, 1);
    EXPECT_EQ(service->result->qvkATL, 2);
    EXPECT_EQ(service->result->title, "5");
    EXPECT_EQ(service->result->useFacebook, 0);
}

TEST(ResultSets, CustomerServiceResultRoundTrips)
{
    // Here meta is a string holding JSON and stays a string, while grbField is an arbitrary mixed
    // array kept as JSON.
    const auto cs = fill<QSGetSvcInfoForCSResult>(Json::parse(R"({"errorCode": 0, "errorText": "", "requestTag": 19,
        "result": {"company": "Co", "companyNo": "123-45", "grbRating": 12, "grbField": [1, "violence", {"k": 2}],
                   "title": "T", "tel": "+82 2",
                   "items": [{"code": "faq", "title": "F", "type": "web", "meta": "{\"u\":1}"}, {"code": "mail"}]}})"));
    const std::string text = cs->toJsonString();
    const auto back = fill<QSGetSvcInfoForCSResult>(Json::parse(text));
    // Rendering, filling again and rendering once more must give identical text, so rendering is
    // stable across a round trip.
    EXPECT_EQ(back->toJsonString(), text);
    ASSERT_EQ(back->result->items->count(), 2u);
    EXPECT_EQ(back->result->items->itemAtIndex(0)->meta, "{\"u\":1}");
    EXPECT_EQ(back->result->items->itemAtIndex(1)->code, "mail");
    EXPECT_EQ(*back->result->grbField, Json::parse(R"([1, "violence", {"k": 2}])"));
}

TEST(ResultSets, ObjectsThatAreNeverFilledOrRendered)
{
    // The validation result carries only the base fields.
    const auto validate = fill<QSValidateMGTokenResult>(Json::parse(R"({"errorCode": 3, "result": {"a": 1}})"));
    EXPECT_FALSE(validate->result);
    EXPECT_FALSE(Json::parse(validate->toJsonString()).contains("result"));
    EXPECT_EQ(validate->errorCode, 3);

    // "me": the extend object is the request's own and never rendered.
    QSGetEmailUserInfoRequest request;
    // makeResult reads this answer without a "result" wrapper: the numeric qssn becomes the text
    // "12345678901" and the numeric extend id 77 becomes subId "77".
    const auto made = request.makeResult(Json::parse(R"({"qssn": 12345678901, "verified": 1, "extend": {"id": 77}})"));
    const auto* me = dynamic_cast<const QSGetEmailUserInfoResult*>(made.get());
    ASSERT_TRUE(me && me->extend);
    EXPECT_EQ(me->extend->subId, "77");
    EXPECT_EQ(me->qssn, "12345678901");
    const Json rendered = Json::parse(me->toJsonString());
    EXPECT_FALSE(rendered.contains("extend"));
    EXPECT_EQ(rendered["verified"], 1);
    // An extend that is not an object still yields an extend object, but one whose subId stays
    // unset.
    const auto noExtend = request.makeResult(Json::parse(R"({"extend": "x"})"));
    ASSERT_TRUE(dynamic_cast<const QSGetEmailUserInfoResult*>(noExtend.get())->extend);
    EXPECT_FALSE(dynamic_cast<const QSGetEmailUserInfoResult*>(noExtend.get())->extend->subId);

    // A one-byte flag renders but is never filled.
    const auto profile = fill<QSQuarnUserInfo>(Json::parse(R"({"Membership": 1, "QuarnSN": 3000000000, "Sex": 1})"));
    // QuarnSN 3000000000 is above the signed 32-bit maximum, so that field holds 64 bits, while
    // Membership stays 0 although the answer gave 1.
    EXPECT_EQ(profile->Membership, 0);
    EXPECT_EQ(profile->QuarnSN, 3000000000LL);
    EXPECT_EQ(Json::parse(profile->toJsonString())["Membership"], 0);
}

TEST(ResultSets, UserInfoDefaultsAndCopy)
{
    // doToast defaults to 1 both in a fresh object and when a filled answer leaves it out.
    QSUserInfoResultSet fresh;
    EXPECT_EQ(Json::parse(fresh.toJsonString())["doToast"], 1);
    const auto filled = fill<QSUserInfoResult>(Json::parse(R"({"result": {"qsaCode": "A", "qssnUserInfo": {"name": "n"}}})"));
    EXPECT_EQ(filled->result->doToast, 1);
    EXPECT_EQ(filled->result->qssnUserInfo->name, "n");

    QSUserInfo target;
    target.email = "keep@x.com";
    target.name = "old";
    target.gender = 3;
    QSUserInfo source;
    source.name = "new";
    source.qssn = 5000000000LL;
    source.gender = 0;
    target.copyFrom(source);
    EXPECT_EQ(target.email, "keep@x.com");
    EXPECT_EQ(target.name, "new");
    EXPECT_EQ(target.qssn, 5000000000LL);
    EXPECT_EQ(target.gender, 0);
}

TEST(ResultSets, HandBuiltResults)
{
    // KEY_AGERANGE_MAX is absent so age_range_max reads 0, and no first-name key leaves firstName
    // unset; memType and qssn come from the arguments.
    const Json profile = {{"KEY_ID", "fb1"}, {"KEY_PERSON_NAME", "Kim"}, {"KEY_GENDER", 1}, {"KEY_AGERANGE_MIN", 21},
                          {"KEY_EMAIL", "k@x.com"}, {"KEY_LASTNAME", "L"}};
    const auto info = QSUserInfo::fromSnsDictionary(profile, 101, 5000000001LL);
    EXPECT_EQ(info->subID, "fb1");
    EXPECT_EQ(info->name, "Kim");
    EXPECT_EQ(info->gender, 1);
    EXPECT_EQ(info->age_range_min, 21);
    EXPECT_EQ(info->age_range_max, 0);
    EXPECT_EQ(info->lastName, "L");
    EXPECT_EQ(info->memType, 101);
    EXPECT_EQ(info->qssn, 5000000001LL);
    EXPECT_FALSE(info->firstName);
    // Numbers past a 32-bit field, however large, read as none.
    for (const Json& big : {Json(1e20), Json(-3e60), Json(18446744073709551611ULL), Json(2147483648LL)})
        EXPECT_EQ(QSUserInfo::fromSnsDictionary({{"KEY_AGERANGE_MIN", big}}, 101, 1)->age_range_min, 0) << big;

    const auto token = QSSnsToken::fromSnsDictionary({{"KEY_SNS_NAME", "twitter"}, {"KEY_ACCESSTOKEN", "a"}, {"KEY_SECRETTOKEN", "s"}});
    EXPECT_EQ(token->sns, "twitter");
    EXPECT_EQ(token->secretToken, "s");

    // Maps a service name and result code to the expected type and connected flag.
    struct Case
    {
        const char* name;
        int32_t code;
        int32_t type;
        int32_t connected;
    };
    // A nonzero code marks the service as not connected, as for googleplus; a name with no known
    // type, naver, still gives type 0 and connected with code 0.
    const Case cases[] = {{"facebook", 0, 101, 1}, {"googleplus", 90611, 103, 0}, {"twitter", 0, 102, 1}, {"naver", 0, 0, 1}};
    for (const auto& c : cases) {
        const auto status = QSSnsConnectionStatus::withServiceName(c.name, c.code);
        EXPECT_EQ(status->type, c.type) << c.name;
        EXPECT_EQ(status->isConnect, c.connected) << c.name;
    }

    // A hand-built result renders every base field with its default next to result.loginType.
    const auto type = QSLoginTypeResult::withLoginType(103);
    EXPECT_EQ(Json::parse(type->toJsonString()),
              (Json{{"errorCode", 0}, {"errorText", ""}, {"errorDetail", ""}, {"requestTag", 0}, {"result", {{"loginType", 103}}}}));

    QSSnsUserArray page;
    for (const char* id : {"f1", "f2", "f3"}) {
        auto user = std::make_shared<QSSnsUser>();
        user->memID = id;
        user->gender = 3;
        user->agerangeMax = 30;
        page.addObject(user);
    }
    // Serials pair with page users by index: f1 gets 5000000001 and lands in friends with memType
    // 102, while f2 (serial 0) and f3 (past the array's end) land in invites. hasNext true renders
    // as 1.
    const auto friends = QSGetFriendsResult::withFriends(page, Json::parse("[5000000001, 0]"), 102, true);
    const Json rendered = Json::parse(friends->toJsonString())["result"];
    EXPECT_EQ(rendered["hasNext"], 1);
    ASSERT_EQ(rendered["friends"].size(), 1u);
    EXPECT_EQ(rendered["friends"][0]["qssn"], 5000000001LL);
    EXPECT_EQ(rendered["friends"][0]["subID"], "f1");
    EXPECT_EQ(rendered["friends"][0]["memType"], 102);
    ASSERT_EQ(rendered["invites"].size(), 2u);
    EXPECT_EQ(rendered["invites"][1]["memID"], "f3"); // no serial number given
    EXPECT_EQ(rendered["invites"][1]["age_range_max"], 30);
    EXPECT_EQ(rendered["invites"][1]["gender"], 3);

    // screenName is rendered at the top level of the close result.
    QSCloseResult closed;
    closed.screenName = "notice";
    EXPECT_EQ(Json::parse(closed.toJsonString())["screenName"], "notice");
}

namespace {

// A connector whose friends come in fixed pages; a page may fail.
class PagedSns : public QSSns
{
public:
    // pages holds one id list per page; failAt is the page index that fails, -1 for none; cursor
    // is the next page to serve; calls counts every request.
    std::vector<std::vector<std::string>> pages;
    int failAt = -1;
    size_t cursor = 0;
    int calls = 0;

    void getFriendsWithNextPage(bool nextPage, QSSnsFriendsBlock block) override
    {
        ++calls;
        // A request without nextPage restarts from the first page, so each gathering begins fresh
        // on a reused stub.
        if (!nextPage)
            cursor = 0;
        // A failing page answers with code 90809 and no list, and the cursor does not advance.
        if (static_cast<int>(cursor) == failAt) {
            block(90809, "page failed", false, nullptr);
            return;
        }
        auto page = std::make_shared<QSSnsUserArray>();
        // Past the last page an empty page is served; with no pages at all the first answer is an
        // empty page with hasNext false.
        if (cursor < pages.size()) {
            for (const auto& id : pages[cursor]) {
                auto user = std::make_shared<QSSnsUser>();
                user->memID = id;
                page->addObject(user);
            }
        }
        ++cursor;
        // hasNext stays true while pages remain: with three pages, the third call leaves cursor at
        // 3 and answers false.
        block(0, "", cursor < pages.size(), page);
    }
};

// code -99 and hasNext true are deliberately different from any answer, so the test can see that
// the callback overwrote them.
struct Gathered
{
    int calls = 0;
    int32_t code = -99;
    std::string message;
    bool hasNext = true;
    std::shared_ptr<QSSnsUserArray> friends;
};

// Returning g right after the call assumes the callback ran synchronously, since g is captured by
// reference; calls catches a callback that fires more than once.
Gathered gatherAll(const std::shared_ptr<PagedSns>& sns)
{
    Gathered g;
    sns->getFriendsAllWithCompleteBlock(
        [&g](int32_t code, const std::string& message, bool hasNext, std::shared_ptr<QSSnsUserArray> friends) {
            ++g.calls;
            g.code = code;
            g.message = message;
            g.hasNext = hasNext;
            g.friends = friends;
        });
    return g;
}

} // namespace

TEST(SnsConnector, GatheringAllFriends)
{
    auto sns = std::make_shared<PagedSns>();
    sns->pages = {{"a", "b"}, {"c"}, {"d", "e"}};
    Gathered g = gatherAll(sns);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.code, 0);
    EXPECT_FALSE(g.hasNext);
    ASSERT_TRUE(g.friends);
    std::vector<std::string> ids;
    for (size_t i = 0; i < g.friends->count(); ++i)
        ids.push_back(*g.friends->itemAtIndex(i)->memID);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    // A failed third page drops the two before it.
    sns->failAt = 2;
    // failAt 2 makes the third call fail after two good pages; the gathering reports that failure
    // once and gives no partial list.
    g = gatherAll(sns);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.code, 90809);
    EXPECT_EQ(g.message, "page failed");
    EXPECT_FALSE(g.hasNext);
    EXPECT_FALSE(g.friends);

    // A service that never stops answering "more" is cut off.
    auto endless = std::make_shared<PagedSns>();
    // With 150 pages every answer says "more", so gathering stops once it has made
    // kMaxFriendsPages requests, reporting -1 and no list.
    endless->pages.assign(150, {"x"});
    g = gatherAll(endless);
    EXPECT_EQ(g.code, -1);
    EXPECT_EQ(g.message, "too many friends pages");
    EXPECT_FALSE(g.friends);
    EXPECT_EQ(endless->calls, QSSns::kMaxFriendsPages);

    // A connector with no pages gives an empty list rather than none, with code 0.
    auto none = std::make_shared<PagedSns>();
    g = gatherAll(none);
    EXPECT_EQ(g.code, 0);
    ASSERT_TRUE(g.friends);
    EXPECT_EQ(g.friends->count(), 0u);
}

TEST(SnsConnector, BaseAnswersWhatItDoesNotProvide)
{
    // The base connector provides no service, so each call must answer at once with a nonzero code
    // and no data.
    auto sns = std::make_shared<QSSns>();
    int answered = 0;
    auto expectFailure = [&answered](int32_t code, const std::string&, const std::optional<nlohmann::json>& data) {
        ++answered;
        EXPECT_NE(code, 0);
        EXPECT_FALSE(data);
    };
    sns->loginWithParentViewController(nullptr, expectFailure);
    sns->logoutWithCompleteBlock(expectFailure);
    sns->getUserinfoWithCompleteBlock(expectFailure);
    sns->getAccessTokenWithCompleteBlock(expectFailure);
    sns->isConnectWithCompleteBlock(expectFailure);
    // A null completion block must be accepted without a call, so answered stays at the five
    // above.
    sns->logoutWithCompleteBlock(nullptr);
    EXPECT_EQ(answered, 5);
    int32_t friendsCode = 0;
    sns->getFriendsAllWithCompleteBlock(
        [&friendsCode](int32_t code, const std::string&, bool, std::shared_ptr<QSSnsUserArray>) { friendsCode = code; });
    EXPECT_NE(friendsCode, 0);
    EXPECT_EQ(sns->serviceName(), "");
}
