/*
 * Drives each request class of the kit through the KitExchange fixture's server and checks the
 * exchange in both directions. Each Command row of the catalogue says how to build a request, the
 * path it must hit and the key kinds for the sent body and the scripted answer. It also gives the
 * token and serial headers it must carry, the exact body, the result class and tag, and an
 * optional check of QSAPrefCtl state. Each test resets store values, scripts the answer with
 * answerWith, and runs roundTrip on a request built around collect(). It then deciphers
 * server->received() and compares. Further tests cover malformed successes, withdrawn accounts,
 * dropped exchanges, refused arguments, birthday forms and plain answers.
 */
#include "kitexchange.h"

#include "qscreatetokenrequest.h"
#include "qsdeviceutil.h"
#include "qsrequestcontent.h"
#include "qsrequestlogin.h"
#include "qsrequestservices.h"
#include "qsrequestsns.h"
#include "qsresource.h"
#include "qvudid.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <typeinfo>

namespace {

using Json = nlohmann::json;
using Make = std::function<std::shared_ptr<QSRequest>(QSCompleteBlock)>;

// The digest the server expects, made without the kit's own helpers.
std::string serverDigest(const std::string& password)
{
    // EVP_MAX_MD_SIZE fits any digest. HMAC reports the bytes it wrote in length, 32 for SHA-256,
    // so the text is 64 characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Keyed with the configured HMAC key, so every expected passwd built from this follows that
    // key.
    const std::string key = QSConfig::get().hmacKey;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest, &length);
    static const char* const hex = "0123456789ABCDEF";
    std::string text;
    // Upper-case hexadecimal, high half first: a byte 0x3C becomes "3C". The comparison with the
    // sent body is case-sensitive.
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Reads back a stored login record. An empty optional gives a JSON null, which the tests use to
// mean that nothing was kept.
Json decipherLoginInfo(const QVOptBytes& bytes)
{
    if (!bytes)
        return Json();
    // Deciphers with AES-128 keyed by the device UDID text, the same value the request bodies send
    // as uuid.
    const auto plain = QVMPCrypto::decAES128DecryptToDataWithKey(qvdata_fromString(QVUDID::value()), *bytes);
    // Parsing without exceptions turns non-JSON into a discarded value, and a failed decipher
    // gives a marker string. Either one fails the comparison instead of aborting the test.
    return plain ? Json::parse(qvdata_toString(*plain), nullptr, false) : Json("<not decipherable>");
}

template <class T>
bool is(const QSResult* result)
{
    // Compares the exact dynamic type, not inheritance: a QSLoginResult fails is<QSResult>. This
    // lets the network-failure test tell the base class from a subclass. A null result gives
    // false.
    return result && typeid(*result) == typeid(T);
}

// One catalogue row: how to build the request and what the exchange must show in each direction.
struct Command
{
    const char* name;
    Make make;
    const char* path;
    // Key kind that deciphers the sent body and the qsparams header.
    QSKeyKind enc;
    // Key kind handed to answerWith for the scripted answer.
    QSKeyKind dec;
    // True when the headers must carry the temporary token and serial (temp-token, 77) instead of
    // the stored ones.
    bool tempHeader;
    Json body;
    Json answer;
    // Exact-class predicate built with is<T>.
    std::function<bool(const QSResult*)> isResultClass;
    // Expected requestTag. It is a fixed number per request class, or the tag passed to the
    // constructor in the sign-in, recover and getQSSN rows.
    int32_t type;
    // Checks what the answer left in the store; may be empty.
    std::function<void()> stored;
};

class Commands : public KitExchange
{
protected:
    // Built afresh on each call, with uuid and uuid2 read once so every row compares against the
    // same values. Rows run in this order, and the master-key check of a later sign-in row depends
    // on it.
    std::vector<Command> catalogue()
    {
        const std::string uuid = QVUDID::value();
        const std::string uuid2 = QSDeviceUtil::advertisingIdentifier();
        // The optional object that every signIn body carries, with an empty name.
        const Json optional = {{"device", "TestModel1,1"}, {"name", ""}};
        // 2^53 is 9007199254740992 and a double would round this value to it, so matching big
        // exactly shows the serial stays an integer.
        const int64_t big = 9007199254740993LL; // beyond a double's exact range
        // Builds a term holding only its ID, for the agreeTerms row.
        auto term = [](int32_t id) {
            auto t = std::make_shared<QSTerm>();
            t->termID = id;
            return t;
        };
        // Shared answer for sign-up, the sign-ins and recover: serial big, a new token and a
        // master key.
        const Json loginAnswer = {{"errorCode", 0},
                                  {"result", {{"qsSN", big}, {"qsToken", "new-token"}, {"umKey", "master"}}}};
        return {
            {"getTerms", [](QSCompleteBlock b) { auto r = std::make_shared<QSGetTermsRequest>(b); r->setTermID(3); return r; },
             "/sdk/getTerms.qv", QSKeyKind::Common, QSKeyKind::None, false, {{"termID", 3}},
             {{"errorCode", 0}, {"result", {{"terms", Json::array()}}}}, is<QSGetTermResult>, 1, nullptr},
            {"agreeTerms",
             [term](QSCompleteBlock b) {
                 auto r = std::make_shared<QSAgreeTermsRequest>(b);
                 // Terms go out in the order set, 4, 2, 9, each with isAgree 1. The body
                 // comparison would reject any reordering.
                 r->setTerms({term(4), term(2), term(9)});
                 return r;
             },
             "/sdk/agreeTerms.qv", QSKeyKind::TempPrivate, QSKeyKind::TempPrivate, true,
             {{"terms", {{{"isAgree", 1}, {"termID", 4}}, {{"isAgree", 1}, {"termID", 2}}, {{"isAgree", 1}, {"termID", 9}}}}},
             {{"errorCode", 0}, {"result", {{"qsToken", "agreed-token"}}}}, is<QSAgreeTermResult>, 2,
             [] { EXPECT_EQ(QSAPrefCtl::tempQSToken(), "agreed-token"); }},
            {"logoutSVC", [](QSCompleteBlock b) { return std::make_shared<QSLogoutRequest>(b); }, "/sdk/logoutSVC.qv",
             QSKeyKind::Private, QSKeyKind::Private, false, Json::object(), {{"errorCode", 0}}, is<QSResult>, 3, nullptr},
            {"unregisterSVC", [](QSCompleteBlock b) { return std::make_shared<QSUnregisterRequest>(b); },
             "/sdk/unregisterSVC.qv", QSKeyKind::Private, QSKeyKind::Private, false, Json::object(), {{"errorCode", 0}},
             is<QSResult>, 4, nullptr},
            {"getUserInfo",
             [](QSCompleteBlock b) { auto r = std::make_shared<QSGetUserInfoRequest>(b); r->setThirdPartyToken("fb"); return r; },
             "/sdk/getUserInfo.qv", QSKeyKind::Private, QSKeyKind::Private, false, {{"memToken", "fb"}},
             {{"errorCode", 0}, {"result", {{"qssn", 1}, {"qsToken", "answer-token"}, {"qsaCode", "A"}}}},
             is<QSUserInfoResult>, 5, nullptr},
            {"getUserInfo without token", [](QSCompleteBlock b) { return std::make_shared<QSGetUserInfoRequest>(b); },
             "/sdk/getUserInfo.qv", QSKeyKind::Private, QSKeyKind::Private, false, Json::object(), {{"errorCode", 0}},
             is<QSUserInfoResult>, 5, nullptr},
            {"createQSToken", [](QSCompleteBlock b) { return std::make_shared<QSCreateTokenRequest>(b); },
             "/sdk/createQSToken.qv", QSKeyKind::Private, QSKeyKind::Private, false, Json::object(),
             {{"errorCode", 0}, {"result", {{"qsToken", "renewed"}}}}, is<QSCreateTokenResult>, 6,
             [] { EXPECT_EQ(QSAPrefCtl::qsToken(), "renewed"); }},
            {"registerPush", [](QSCompleteBlock b) { return std::make_shared<QSRegisterPushRequest>(std::string("pk"), b); },
             "/sdk/registerPush.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"pushKey", "pk"}}, {{"errorCode", 0}},
             is<QSResult>, 8, nullptr},
            {"unregisterPush", [](QSCompleteBlock b) { return std::make_shared<QSUnregisterPushRequest>(std::string("pk"), b); },
             "/sdk/unregisterPush.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"pushKey", "pk"}}, {{"errorCode", 0}},
             is<QSResult>, 9, nullptr},
            {"getSvcInfo", [](QSCompleteBlock b) { return std::make_shared<QSGetSvcInfoRequest>(b); }, "/sdk/getSvcInfo.qv",
             QSKeyKind::Common, QSKeyKind::Common, false, Json::object(), {{"errorCode", 0}, {"result", {{"useGuest", 1}}}},
             is<QSServiceInfoResult>, 10, nullptr},
            {"encryptForJoinQVKWithGPlus",
             [](QSCompleteBlock b) {
                 // The birthday loses its slashes on the way out, so 1990/01/02 becomes 19900102.
                 // The name is sent as quarnName.
                 return std::make_shared<QSEncryptForJoinQVKWithGPlusRequest>(std::string("a@b.cd"), std::string("Kim"),
                                                                              std::string("1990/01/02"), b);
             },
             "/sdk/encryptForJoinQVKWithGPlus.qv", QSKeyKind::Common, QSKeyKind::Common, false,
             {{"email", "a@b.cd"}, {"quarnName", "Kim"}, {"birth", "19900102"}},
             {{"errorCode", 0}, {"result", {{"encrypt", "E"}}}}, is<QSQVKEncryptResult>, 11, nullptr},
            {"encryptForQVKRealNameAuthentication",
             [](QSCompleteBlock b) { return std::make_shared<QSEncryptForQVKRealNameAuthenticationRequest>(b); },
             "/sdk/encryptForQVKRealNameAuthentication.qv", QSKeyKind::TempPrivate, QSKeyKind::TempPrivate, true,
             Json::object(), {{"errorCode", 0}, {"result", {{"encrypt", "R"}}}}, is<QSQVKEncryptResult>, 12, nullptr},
            {"getBannerList", [](QSCompleteBlock b) { auto r = std::make_shared<QSGetBannerListRequest>(b); r->setGroupCode(2); return r; },
             "/sdk/getBannerList.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"groupCode", 2}}, {{"errorCode", 0}},
             is<QSGetBannerListResult>, 14, nullptr},
            {"getQuarnSNByQVKLogin",
             [](QSCompleteBlock b) { return std::make_shared<QSGetQuarnSNRequest>(std::string("me@x.com"), std::string("pw1"), b); },
             "/sdk/getQuarnSNByQVKLogin.qv", QSKeyKind::Common, QSKeyKind::Common, false,
             {{"userID", "me@x.com"}, {"passwd", serverDigest("pw1")}, {"uuid", uuid}},
             {{"errorCode", 0}, {"result", {{"quarnSN", big}}}}, is<QSGetQuarnSNResult>, 15, nullptr},
            {"putCouponPin", [](QSCompleteBlock b) { auto r = std::make_shared<QSPutCouponRequest>(b); r->setCouponPin("PIN"); return r; },
             "/sdk/putCouponPin.qv", QSKeyKind::Private, QSKeyKind::Private, false, {{"cpPin", "PIN"}},
             {{"errorCode", 0}, {"result", {{"cpToken", "CP"}, {"cpInfo", {{"contractID", "c1"}, {"items", Json::array()}}}}}},
             is<QSPutCouponResult>, 17, nullptr},
            {"incrBannerClickCount",
             [](QSCompleteBlock b) {
                 auto r = std::make_shared<QSIncrBannerClickCountRequest>(b);
                 // The three arguments become groupCode, bannerSN and clickType, and the answer is
                 // scripted without a key.
                 r->setGroupCode("1", 12, 0);
                 return r;
             },
             "/sdk/incrBannerClickCount.qv", QSKeyKind::Common, QSKeyKind::None, false,
             {{"groupCode", "1"}, {"bannerSN", 12}, {"clickType", 0}}, {{"errorCode", 0}}, is<QSResult>, 18, nullptr},
            {"getSvcInfoForCS", [](QSCompleteBlock b) { return std::make_shared<QSGetSvcInfoForCSRequest>(b); },
             "/sdk/getSvcInfoForCS.qv", QSKeyKind::Common, QSKeyKind::Common, false, Json::object(), {{"errorCode", 0}},
             is<QSGetSvcInfoForCSResult>, 19, nullptr},
            {"isRegisteredQSAA",
             [](QSCompleteBlock b) { auto r = std::make_shared<QSCheckEmailAccountRegisteredRequest>(b); r->setUserID("e@x.com"); return r; },
             "/sdk/isRegisteredQSAA.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"userID", "e@x.com"}},
             {{"errorCode", 0}, {"result", {{"isRegistered", 1}}}}, is<QSCheckEmailAccountRegisteredResult>, 21, nullptr},
            {"signUpQSAA",
             [](QSCompleteBlock b) { return std::make_shared<QSEmailAccountSignUpRequest>(std::string("e@x.com"), std::string("plain"), b); },
             "/sdk/signUpQSAA.qv", QSKeyKind::Common, QSKeyKind::Common, false,
             {{"userID", "e@x.com"}, {"passwd", "plain"}, {"uuid", uuid}, {"memType", 4}, {"uuid2", uuid2}}, loginAnswer,
             is<QSLoginResult>, 22,
             [big] {
                 // Sign-up stores the exact serial, login type 4 and the e-mail ID, but leaves the
                 // maker ID empty.
                 EXPECT_EQ(QSAPrefCtl::tempQSSN(), big);
                 EXPECT_EQ(QSAPrefCtl::tempLoginType(), 4);
                 EXPECT_EQ(QSAPrefCtl::tempEmailAccountID(), "e@x.com");
                 EXPECT_EQ(QSAPrefCtl::lastQuarnComID(), "");
             }},
            {"requestResetPasswordQSAA",
             [](QSCompleteBlock b) { auto r = std::make_shared<QSEmailAccountResetPasswordRequest>(b); r->setUserID("e@x.com"); return r; },
             "/sdk/requestResetPasswordQSAA.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"userID", "e@x.com"}},
             {{"errorCode", 0}}, is<QSEmailAccountResetPasswordResult>, 23, nullptr},
            {"getID", [](QSCompleteBlock b) { return std::make_shared<QSGetClientIDRequest>(b); }, "/sdk/getID.qv",
             QSKeyKind::Common, QSKeyKind::Common, false, Json::object(), {{"errorCode", 0}}, is<QSGetClientIDResult>, 24,
             nullptr},
            {"getPlate", [](QSCompleteBlock b) { auto r = std::make_shared<QSGetPlateInfoRequest>(b); r->setGroup(5); return r; },
             "/sdk/getPlate.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"group", 5}}, {{"errorCode", 0}},
             is<QSGetPlateInfoResult>, 25, nullptr},
            {"getTermsList",
             [](QSCompleteBlock b) { auto r = std::make_shared<QSGetTermsListRequest>(b); r->setTermsMethod("baseplate"); return r; },
             "/sdk/getTermsList.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"method", "baseplate"}},
             {{"errorCode", 0}}, is<QSGetTermResult>, 26, nullptr},
            {"getGameInfo", [](QSCompleteBlock b) { return std::make_shared<QSGetGameInfoRequest>(b); }, "/sdk/getGameInfo.qv",
             QSKeyKind::Common, QSKeyKind::Common, false, Json::object(), {{"errorCode", 0}}, is<QSGetGameInfoResult>, 27,
             nullptr},
            {"getQSSNs",
             [](QSCompleteBlock b) { auto r = std::make_shared<QSGetQSSNsRequest>(b); r->setMemType(101, {"m1", "m2"}); return r; },
             "/sdk/getQSSNs.qv", QSKeyKind::Private, QSKeyKind::Private, false,
             {{"svcID", "1234"}, {"memType", 101}, {"memIDs", {"m1", "m2"}}},
             {{"errorCode", 0}, {"result", {{"qsSNs", {big, 0}}}}}, is<QSGetQSSNsResult>, 28, nullptr},
            {"getCountry", [](QSCompleteBlock b) { auto r = std::make_shared<QSGetCountryRequest>(b); r->setMcc(450, 5); return r; },
             "/sdk/getCountry.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"mcc", 450}, {"mnc", 5}},
             {{"errorCode", 0}, {"result", {{"country", "KR"}}}}, is<QSGetCountryResult>, 32, nullptr},
            {"me", [](QSCompleteBlock b) { return std::make_shared<QSGetEmailUserInfoRequest>(b); }, "/auth/me.qv",
             QSKeyKind::None, QSKeyKind::None, false, Json::object(), {{"errorCode", 0}, {"email", "e@x.com"}},
             is<QSGetEmailUserInfoResult>, 33, nullptr},
            {"createMGToken", [](QSCompleteBlock b) { return std::make_shared<QSCreateMGTokenRequest>(b); },
             "/sdk/createMGToken.qv", QSKeyKind::Private, QSKeyKind::Private, false, Json::object(),
             {{"errorCode", 0}, {"result", {{"mgToken", "CODE"}}}}, is<QSCreateMGTokenResult>, 34, nullptr},
            {"validateMGToken",
             [](QSCompleteBlock b) { auto r = std::make_shared<QSValidateMGTokenRequest>(b); r->setMGToken("CODE"); return r; },
             "/sdk/validateMGToken.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"mgToken", "CODE"}},
             {{"errorCode", 0}}, is<QSValidateMGTokenResult>, 35, nullptr},
            {"migration", [](QSCompleteBlock b) { auto r = std::make_shared<QSMigrationRequest>(b); r->setMGToken("CODE"); return r; },
             "/sdk/migration.qv", QSKeyKind::Common, QSKeyKind::Common, false, {{"mgToken", "CODE"}},
             {{"errorCode", 0}, {"result", {{"qssn", big}, {"qsToken", "moved"}}}}, is<QSMigrationResult>, 37, nullptr},
            {"linkMemIDtoQSSN",
             [](QSCompleteBlock b) { auto r = std::make_shared<QSLinkMemIDToQSSNRequest>(b); r->setMemID("fbid", 101); return r; },
             "/sdk/linkMemIDtoQSSN.qv", QSKeyKind::Private, QSKeyKind::Private, false, {{"memID", "fbid"}, {"memType", 101}},
             {{"errorCode", 0}}, is<QSResult>, 7000, nullptr},
            {"unlinkMemIDtoQSSN",
             [](QSCompleteBlock b) { auto r = std::make_shared<QSUnlinkMemIDToQSSNRequest>(b); r->setMemType(102); return r; },
             "/sdk/unlinkMemIDtoQSSN.qv", QSKeyKind::Private, QSKeyKind::Private, false, {{"memType", 102}},
             {{"errorCode", 0}}, is<QSResult>, 7050, nullptr},
            {"signIn guest",
             [](QSCompleteBlock b) { return std::make_shared<QSLoginRequest>(std::string("guest"), std::string(""), 9999, 501, b); },
             "/sdk/signIn.qv", QSKeyKind::Common, QSKeyKind::Common, false,
             {{"passwd", ""}, {"uuid", uuid}, {"memType", 9999}, {"uuid2", uuid2}, {"optional", optional}}, loginAnswer,
             is<QSLoginResult>, 501,
             [big] {
                 // The guest body has no userID although "guest" was passed. The answer fills the
                 // temporary serial, token, master key and login type, and both account IDs stay
                 // as the loop reset them.
                 EXPECT_EQ(QSAPrefCtl::tempQSSN(), big);
                 EXPECT_EQ(QSAPrefCtl::tempQSToken(), "new-token");
                 EXPECT_EQ(QSAPrefCtl::tempMasterKey(), "master");
                 EXPECT_EQ(QSAPrefCtl::tempLoginType(), 9999);
                 EXPECT_EQ(QSAPrefCtl::lastQuarnComID(), "");
                 EXPECT_EQ(QSAPrefCtl::tempEmailAccountID(), "");
             }},
            {"signIn maker account with @",
             [](QSCompleteBlock b) { return std::make_shared<QSLoginRequest>(std::string("me@x.com"), std::string("pw1"), 1, 502, b); },
             "/sdk/signIn.qv", QSKeyKind::Common, QSKeyKind::Common, false,
             {{"userID", "me@x.com"}, {"passwd", serverDigest("pw1")}, {"uuid", uuid}, {"memType", 1}, {"uuid2", uuid2},
              {"optional", optional}},
             loginAnswer, is<QSLoginResult>, 502,
             [] {
                 // An ID with @ and type 1 sends the HMAC digest as passwd, and the ID becomes the
                 // last maker ID.
                 EXPECT_EQ(QSAPrefCtl::tempLoginType(), 1);
                 EXPECT_EQ(QSAPrefCtl::lastQuarnComID(), "me@x.com");
             }},
            {"signIn maker account without @",
             [](QSCompleteBlock b) { return std::make_shared<QSLoginRequest>(std::string("me"), std::string("pw1"), 1, 503, b); },
             "/sdk/signIn.qv", QSKeyKind::Common, QSKeyKind::Common, false,
             {{"userID", "me"}, {"passwd", "pw1"}, {"uuid", uuid}, {"memType", 1}, {"uuid2", uuid2}, {"optional", optional}},
             {{"errorCode", 0}, {"result", {{"qsSN", 5}, {"qsToken", "t5"}}}}, is<QSLoginResult>, 503,
             [] {
                 // Without @ the password goes plain as pw1. The answer has no umKey, so the
                 // master key checked below is the one earlier rows stored, which ties this row to
                 // catalogue order.
                 EXPECT_EQ(QSAPrefCtl::tempQSSN(), 5);
                 EXPECT_EQ(QSAPrefCtl::tempQSToken(), "t5");
                 // An absent master key leaves the stored one.
                 EXPECT_EQ(QSAPrefCtl::tempMasterKey(), "master");
                 EXPECT_EQ(QSAPrefCtl::lastQuarnComID(), "me");
             }},
            {"signIn e-mail account",
             [](QSCompleteBlock b) { return std::make_shared<QSLoginRequest>(std::string("e@x.com"), std::string("pw1"), 4, 504, b); },
             "/sdk/signIn.qv", QSKeyKind::Common, QSKeyKind::Common, false,
             {{"userID", "e@x.com"}, {"passwd", "pw1"}, {"uuid", uuid}, {"memType", 4}, {"uuid2", uuid2}, {"optional", optional}},
             loginAnswer, is<QSLoginResult>, 504,
             [] {
                 // Type 4 sends the password plain and records the e-mail ID, not the maker ID.
                 EXPECT_EQ(QSAPrefCtl::tempLoginType(), 4);
                 EXPECT_EQ(QSAPrefCtl::tempEmailAccountID(), "e@x.com");
                 EXPECT_EQ(QSAPrefCtl::lastQuarnComID(), "");
             }},
            {"recoverUser",
             [](QSCompleteBlock b) { return std::make_shared<QSRecoverUserRequest>(std::string("me@x.com"), std::string("pw1"), 1, 505, b); },
             "/sdk/recoverUser.qv", QSKeyKind::Common, QSKeyKind::Common, false,
             {{"userID", "me@x.com"}, {"passwd", serverDigest("pw1")}, {"uuid", uuid}, {"memType", 1}}, loginAnswer,
             is<QSLoginResult>, 505,
             [big] {
                 // Recover hashes the password like a sign-in with @, sends neither uuid2 nor
                 // optional, and stores the serial and the maker ID.
                 EXPECT_EQ(QSAPrefCtl::tempQSSN(), big);
                 EXPECT_EQ(QSAPrefCtl::lastQuarnComID(), "me@x.com");
             }},
            {"getQSSN",
             [](QSCompleteBlock b) { return std::make_shared<QSGetQssnRequest>(std::string("me@x.com"), std::string("pw1"), 1, 506, b); },
             "/sdk/getQSSN.qv", QSKeyKind::Common, QSKeyKind::Common, false,
             {{"userID", "me@x.com"}, {"passwd", serverDigest("pw1")}, {"uuid", uuid}, {"memType", 1}, {"uuid2", uuid2}},
             {{"errorCode", 0}, {"result", {{"qssn", big}}}}, is<QSGetQssnResult>, 506,
             [] {
                 // The plain password is what the request keeps.
                 EXPECT_EQ(decipherLoginInfo(QSAPrefCtl::tempUserLoginInfo(big)),
                           (Json{{"userID", "me@x.com"}, {"passwd", "pw1"}, {"memType", 1}}));
                 // The answer's qssn only keys the login record read above. The temporary serial
                 // keeps the 77 the loop set.
                 EXPECT_EQ(QSAPrefCtl::tempQSSN(), 77); // not a sign-in
             }},
        };
    }
};

} // namespace

// Runs each catalogue row once from reset store values and checks the result, path, body and
// headers. Stderr is captured to show that no secret gets logged.
TEST_F(Commands, EveryCommandOfTheCatalogue)
{
    // Serial numbers, tokens, keys, passwords and e-mail addresses never
    // reach a log line.
    testing::internal::CaptureStderr();
    for (const Command& c : catalogue()) {
        SCOPED_TRACE(c.name);
        // Reset before every row so the token, serial and account checks see only this row's
        // answer. The master key is not reset.
        QSAPrefCtl::setTempQSToken("temp-token");
        QSAPrefCtl::setQSToken("stored-token");
        QSAPrefCtl::setTempQSSN(77);
        QSAPrefCtl::setTempEmailAccountID("");
        QSAPrefCtl::setLastQuarnComID("");
        // Scripts the answer enciphered with the row's dec kind.
        answerWith(c.dec, c.answer);
        // Counting before the call proves the round trip sent exactly one request.
        const size_t sent = server->received().size();
        const auto result = roundTrip(c.make(collect()));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->errorCode, 0) << result->toJsonString();
        const auto& answer = *result;
        EXPECT_TRUE(c.isResultClass(result.get())) << typeid(answer).name();
        // In sign-in style rows the tag is the constructor's argument, for example 501 for the
        // guest row.
        EXPECT_EQ(result->requestTag, c.type);
        // The completion has to run on the main thread.
        EXPECT_EQ(threads.back(), mainThread);

        const auto got = server->received();
        ASSERT_EQ(got.size(), sent + 1);
        const auto& r = got.back();
        EXPECT_EQ(r.path, c.path);
        // Parsed without exceptions, so a body that does not decipher becomes a discarded value
        // and fails the comparison.
        const Json body = Json::parse(kitDecipher(c.enc, r.body), nullptr, false);
        EXPECT_EQ(body, c.body);
        // The qsparams header is the hexadecimal of bytes enciphered with the same key kind as the
        // body.
        const Json params =
            Json::parse(kitDecipher(c.enc, qvdata_toString(QVMPCrypto::hexToData(r.headers.at("qsparams")))), nullptr, false);
        // A missing qsToken yields "?", which matches neither expected token.
        EXPECT_EQ(params.value("qsToken", "?"), c.tempHeader ? "temp-token" : "stored-token");
        // Temp-header rows send the 77 set above, and all other rows send 5000000001.
        EXPECT_EQ(r.headers.at("qssn"), c.tempHeader ? "77" : "5000000001");
        // Runs after the answer was applied, so the store reflects this row.
        if (c.stored)
            c.stored();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // Covers the big serial, the header serial, every token, the master key, the password and the
    // e-mail domain shared by all the rows' addresses.
    for (const char* secret : {"9007199254740993", "5000000001", "temp-token", "stored-token", "new-token", "master",
                               "pw1", "@x.com"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
}

TEST_F(Commands, EmailUserInfoSendsTheTokenAsBearer)
{
    // The me answer is plain and top-level, with no result wrapper.
    answerWith(QSKeyKind::None, {{"errorCode", 0}, {"qssn", 12}, {"extend", {{"id", 77}}}});
    const auto result = roundTrip(std::make_shared<QSGetEmailUserInfoRequest>(collect()));
    const auto* info = dynamic_cast<const QSGetEmailUserInfoResult*>(result.get());
    ASSERT_TRUE(info);
    // Numeric qssn and extend id come back as strings: 12 becomes "12" and 77 becomes "77".
    EXPECT_EQ(info->qssn, "12");
    ASSERT_TRUE(info->extend);
    EXPECT_EQ(info->extend->subId, "77");
    const auto r = server->received().back();
    // The stored token, not the temporary one, is sent as the bearer token.
    EXPECT_EQ(r.headers.at("authorization"), "Bearer stored-token");
    // Not enciphered: the header is the hexadecimal of the plain JSON.
    EXPECT_EQ(Json::parse(qvdata_toString(QVMPCrypto::hexToData(r.headers.at("qsparams"))), nullptr, false).value("qsToken", ""),
              "stored-token");
}

TEST_F(Commands, UserInfoTakesSerialAndTokenFromTheSession)
{
    // The answer claims serial 1 and token "other", and the result must ignore both.
    answerWith(QSKeyKind::Private,
               {{"errorCode", 0}, {"result", {{"qssn", 1}, {"qsToken", "other"}, {"qkUserInfo", {{"QuarnSN", 42}}}}}});
    const auto result = roundTrip(std::make_shared<QSGetUserInfoRequest>(collect()));
    const auto* info = dynamic_cast<const QSUserInfoResult*>(result.get());
    ASSERT_TRUE(info && info->result);
    // The serial and token come from the session, not the answer. doToast is 1 although the answer
    // never sets it.
    EXPECT_EQ(info->result->qssn, 5000000001LL);
    EXPECT_EQ(info->result->qsToken, "stored-token");
    // The nested qkUserInfo object is parsed into its own fields.
    EXPECT_EQ(info->result->qkUserInfo->QuarnSN, 42);
    EXPECT_EQ(info->result->doToast, 1);
}

TEST_F(Commands, WithdrawnAccountIsKeptInMemoryOnly)
{
    // Each case gives the request builder, the error code the server answers with, and the login
    // record expected in memory.
    struct Case
    {
        const char* name;
        Make make;
        int32_t code;
        Json kept; // null: nothing kept
    };
    // A sign-in keeps its record on 1301 and 1202, sign-up only on 1301, recover never, and 1300
    // keeps nothing. Kept passwords are plain, not the digest.
    const Case cases[] = {
        {"signIn 1301", [](QSCompleteBlock b) { return std::make_shared<QSLoginRequest>(std::string("me@x.com"), std::string("pw1"), 1, 1, b); },
         1301, {{"userID", "me@x.com"}, {"passwd", "pw1"}, {"memType", 1}}},
        {"signIn 1202", [](QSCompleteBlock b) { return std::make_shared<QSLoginRequest>(std::string("fb"), std::string("tok"), 101, 1, b); },
         1202, {{"userID", "fb"}, {"passwd", "tok"}, {"memType", 101}}},
        {"sign-up 1301", [](QSCompleteBlock b) { return std::make_shared<QSEmailAccountSignUpRequest>(std::string("e@x.com"), std::string("pw"), b); },
         1301, {{"userID", "e@x.com"}, {"passwd", "pw"}, {"memType", 4}}},
        {"sign-up 1202", [](QSCompleteBlock b) { return std::make_shared<QSEmailAccountSignUpRequest>(std::string("e@x.com"), std::string("pw"), b); },
         1202, Json()},
        {"recover 1301", [](QSCompleteBlock b) { return std::make_shared<QSRecoverUserRequest>(std::string("me"), std::string("pw"), 1, 1, b); },
         1301, Json()},
        {"signIn 1300", [](QSCompleteBlock b) { return std::make_shared<QSLoginRequest>(std::string("me"), std::string("pw"), 1, 1, b); },
         1300, Json()},
    };
    // The path is taken before the loop so the file can be read once the cases are done.
    const std::string defaultsFile = UserDefaults::standardUserDefaults().path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a record left by an earlier case cannot satisfy a later one.
        QSAPrefCtl::setWithDrawalUserInfo(std::nullopt);
        answerWith(QSKeyKind::Common, {{"errorCode", c.code}, {"result", {{"qsSN", 9}}}});
        const auto result = roundTrip(c.make(collect()));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->errorCode, c.code);
        EXPECT_EQ(decipherLoginInfo(QSAPrefCtl::withDrawalUserInfo()), c.kept);
        // The answer's qsSN 9 must not become the temporary serial.
        EXPECT_EQ(QSAPrefCtl::tempQSSN(), 77); // a failure stores no sign-in
    }
    // Nothing of it reached the stored defaults.
    UserDefaults::standardUserDefaults().synchronize();
    std::ifstream file(defaultsFile);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("pw1"), std::string::npos);
}

// A success that lacks what its request needs (a session, a serial number,
// a code, a token, the coupon) is a malformed answer: 10003 with the kit's
// text, as an answer with no result object, and nothing of it is stored.
TEST_F(Commands, ASuccessWithoutWhatTheRequestNeedsIsMalformed)
{
    // Builders shared by the cases below. Where a constructor takes a tag, each builder gets its
    // own, so a mixed-up result shows in requestTag.
    const Make signIn = [](QSCompleteBlock b) {
        return std::make_shared<QSLoginRequest>(std::string("me"), std::string("pw"), 1, 501, b);
    };
    const Make guest = [](QSCompleteBlock b) {
        // Guest with an empty ID and an empty password.
        return std::make_shared<QSLoginRequest>(std::string(""), std::string(""), 9999, 9999, b);
    };
    const Make recover = [](QSCompleteBlock b) {
        return std::make_shared<QSRecoverUserRequest>(std::string("me"), std::string("pw"), 1, 20, b);
    };
    const Make signUp = [](QSCompleteBlock b) {
        return std::make_shared<QSEmailAccountSignUpRequest>(std::string("e@x.com"), std::string("pw"), b);
    };
    const Make query = [](QSCompleteBlock b) {
        return std::make_shared<QSGetQssnRequest>(std::string("me"), std::string("pw"), 1, 6008, b);
    };
    const Make migration = [](QSCompleteBlock b) {
        auto r = std::make_shared<QSMigrationRequest>(b);
        r->setMGToken("CODE");
        return r;
    };
    const Make backupCode = [](QSCompleteBlock b) { return std::make_shared<QSCreateMGTokenRequest>(b); };
    const Make coupon = [](QSCompleteBlock b) {
        auto r = std::make_shared<QSPutCouponRequest>(b);
        r->setCouponPin("PIN");
        return r;
    };
    const Make token = [](QSCompleteBlock b) { return std::make_shared<QSCreateTokenRequest>(b); };
    const Make svcInfo = [](QSCompleteBlock b) { return std::make_shared<QSGetSvcInfoRequest>(b); };
    const Make agree = [](QSCompleteBlock b) { return std::make_shared<QSAgreeTermsRequest>(b); };
    const Make realName = [](QSCompleteBlock b) {
        return std::make_shared<QSEncryptForQVKRealNameAuthenticationRequest>(b);
    };
    const Make join = [](QSCompleteBlock b) {
        // No birthday, so the body carries no birth field.
        return std::make_shared<QSEncryptForJoinQVKWithGPlusRequest>(std::string("a@b.cd"), std::string("Kim"),
                                                                     std::nullopt, b);
    };
    // A success with no result object at all.
    const Json none = {{"errorCode", 0}};
    const struct
    {
        const char* name;
        Make make;
        QSKeyKind kind;
        Json answer;
        // Expected requestTag, either the constructor's tag or the request class's own number.
        int32_t tag;
    } cases[] = {
        {"signIn without a result", signIn, QSKeyKind::Common, none, 501},
        {"guest signIn without a result", guest, QSKeyKind::Common, none, 9999},
        {"signIn of serial 0", signIn, QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"qsSN", 0}, {"qsToken", "t"}}}}, 501},
        {"signIn without a token", signIn, QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"qsSN", 5}, {"umKey", "k"}}}}, 501},
        {"signIn with an empty token", signIn, QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"qsSN", 5}, {"qsToken", ""}}}}, 501},
        {"recoverUser without a result", recover, QSKeyKind::Common, none, 20},
        {"signUpQSAA without a token", signUp, QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"qsSN", 5}}}}, 22},
        {"getQSSN without a result", query, QSKeyKind::Common, none, 6008},
        {"getQSSN of serial 0", query, QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"qssn", 0}}}}, 6008},
        {"migration without a result", migration, QSKeyKind::Common, none, 37},
        {"migration without a token", migration, QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"qssn", 88}}}}, 37},
        {"createMGToken without a result", backupCode, QSKeyKind::Private, none, 34},
        {"createMGToken with an empty code", backupCode, QSKeyKind::Private, {{"errorCode", 0}, {"result", {{"mgToken", ""}}}}, 34},
        {"putCouponPin without a result", coupon, QSKeyKind::Private, none, 17},
        {"putCouponPin without the coupon", coupon, QSKeyKind::Private, {{"errorCode", 0}, {"result", {{"cpToken", "CP"}}}}, 17},
        {"createQSToken without a token", token, QSKeyKind::Private, {{"errorCode", 0}, {"result", Json::object()}}, 6},
        {"getSvcInfo without a result", svcInfo, QSKeyKind::Common, none, 10},
        {"agreeTerms without a result", agree, QSKeyKind::TempPrivate, none, 2},
        {"agreeTerms with an empty token", agree, QSKeyKind::TempPrivate, {{"errorCode", 0}, {"result", {{"qsToken", ""}}}}, 2},
        {"encryptForQVKRealNameAuthentication without a result", realName, QSKeyKind::TempPrivate, none, 12},
        {"encryptForJoinQVKWithGPlus without its value", join, QSKeyKind::Common, {{"errorCode", 0}, {"result", Json::object()}}, 11},
    };
    // The store is reset per case, so any write by a malformed answer shows in the checks below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSAPrefCtl::setTempQSSN(77);
        QSAPrefCtl::setTempQSToken("temp-token");
        QSAPrefCtl::setQSToken("stored-token");
        answerWith(c.kind, c.answer);
        const auto result = roundTrip(c.make(collect()));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->errorCode, 10003);
        // The same text ID as the dropped-exchange test, but with its own code.
        EXPECT_EQ(result->errorText, QSResource::textWithID(107));
        EXPECT_EQ(result->requestTag, c.tag);
        EXPECT_EQ(QSAPrefCtl::tempQSSN(), 77);
        EXPECT_EQ(QSAPrefCtl::tempQSToken(), "temp-token");
        EXPECT_EQ(QSAPrefCtl::qsToken(), "stored-token");
        // Answers with serial 0 or with no result must leave no login record under serial 0.
        EXPECT_FALSE(QSAPrefCtl::tempUserLoginInfo(0).has_value());
    }
}

TEST_F(Commands, NetworkFailureYieldsEachRequestsResultClass)
{
    // Every request is answered with Drop, which the test expects to surface as 10010.
    server->setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "", KitServer::Answer::Drop}; });
    for (const Command& c : catalogue()) {
        SCOPED_TRACE(c.name);
        const auto result = roundTrip(c.make(collect()));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->errorCode, 10010);
        EXPECT_EQ(result->errorText, QSResource::textWithID(107));
        EXPECT_EQ(result->requestTag, c.type);
        const std::string name = c.name;
        // The test expects only these request classes to keep their own result class on failure.
        // Every other row, including rows whose success class is a subclass, must get exactly
        // QSResult.
        if (name == "createMGToken")
            EXPECT_TRUE(is<QSCreateMGTokenResult>(result.get()));
        else if (name == "getUserInfo" || name == "getUserInfo without token")
            EXPECT_TRUE(is<QSUserInfoResult>(result.get()));
        else if (name == "migration")
            EXPECT_TRUE(is<QSMigrationResult>(result.get()));
        else if (name == "validateMGToken")
            EXPECT_TRUE(is<QSValidateMGTokenResult>(result.get()));
        else {
            const auto& answer = *result;
            EXPECT_TRUE(is<QSResult>(result.get())) << typeid(answer).name();
        }
    }
}

TEST_F(Commands, RefusedArgumentsSendNothingAndAnswerOnTheMainThread)
{
    // Each case gives a request with an argument the kit refuses, the resource ID of the expected
    // text, and the expected errorDetail.
    struct Case
    {
        const char* name;
        Make make;
        int text;
        const char* detail; // null: the error text
    };
    // An empty optional, shown as (null) in the details below.
    const std::optional<std::string> none;
    // A password that is present is masked as ****, and an absent one shows as (null). The quarn
    // SN case has no detail of its own.
    const Case cases[] = {
        {"signIn without password", [none](QSCompleteBlock b) { return std::make_shared<QSLoginRequest>(std::string("me@x.com"), none, 1, 1, b); },
         106, "userID = me@x.com, pw = (null), logintype = 1"},
        {"signIn negative type", [](QSCompleteBlock b) { return std::make_shared<QSLoginRequest>(std::string("me"), std::string("secret"), -1, 1, b); },
         106, "userID = me, pw = ****, logintype = -1"},
        {"recover without id", [none](QSCompleteBlock b) { return std::make_shared<QSRecoverUserRequest>(none, std::string("secret"), 1, 1, b); },
         106, "userID = (null), pw = ****, logintype = 1"},
        {"getQSSN without password", [none](QSCompleteBlock b) { return std::make_shared<QSGetQssnRequest>(std::string("me"), none, 4, 1, b); },
         106, "userID = me, pw = (null), logintype = 4"},
        {"sign-up without id", [none](QSCompleteBlock b) { return std::make_shared<QSEmailAccountSignUpRequest>(none, std::string("secret"), b); },
         106, "userID = (null), pw = ****"},
        {"quarn SN without password", [none](QSCompleteBlock b) { return std::make_shared<QSGetQuarnSNRequest>(std::string("me"), none, b); },
         106, nullptr},
        {"join without e-mail", [none](QSCompleteBlock b) { return std::make_shared<QSEncryptForJoinQVKWithGPlusRequest>(std::string(""), std::string("Kim"), none, b); },
         103, "email is null"},
        {"join without name", [none](QSCompleteBlock b) { return std::make_shared<QSEncryptForJoinQVKWithGPlusRequest>(std::string("a@b.cd"), none, none, b); },
         104, "quarnname is null"},
    };
    // Answers anything with {}, yet the check after the loop expects no request at all.
    server->setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "{}"}; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = roundTrip(c.make(collect()));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->errorCode, 10005);
        EXPECT_EQ(result->errorText, QSResource::textWithID(c.text));
        // A null detail means the detail repeats the error text.
        EXPECT_EQ(result->errorDetail, c.detail ? std::string(c.detail) : QSResource::textWithID(c.text));
        // The refused password must never appear in the detail.
        EXPECT_EQ(result->errorDetail->find("secret"), std::string::npos);
        // Even without any network exchange, the refusal completes on the main thread.
        EXPECT_EQ(threads.back(), mainThread);
    }
    EXPECT_TRUE(server->received().empty());
    // The queue moved on after each refusal.
    answerWith(QSKeyKind::Common, {{"errorCode", 0}});
    // A later valid request still completes, so a refusal does not stall the queue.
    EXPECT_TRUE(roundTrip(std::make_shared<QSGetSvcInfoRequest>(collect())));
}

TEST_F(Commands, JoinBirthdayForms)
{
    struct Case
    {
        // Birthday handed to the join request; nullopt means none.
        std::optional<std::string> birthday;
        Json want; // null: no "birth"
    };
    // Non-digits are dropped: / and = both vanish, so =1990=01= gives 199001. Empty and absent
    // birthdays send no birth field.
    const Case cases[] = {
        {std::string("1990/01/02"), "19900102"}, {std::string("=1990=01="), "199001"}, {std::string(""), Json()},
        {std::nullopt, Json()}, {std::string("19900102"), "19900102"},
    };
    // One scripted answer serves all five round trips.
    answerWith(QSKeyKind::Common, {{"errorCode", 0}});
    for (const auto& c : cases) {
        roundTrip(std::make_shared<QSEncryptForJoinQVKWithGPlusRequest>(std::string("a@b.cd"), std::string("Kim"),
                                                                         c.birthday, collect()));
        const Json body = Json::parse(kitDecipher(QSKeyKind::Common, server->received().back().body), nullptr, false);
        // A missing birth reads as null, so it matches the cases that expect none.
        EXPECT_EQ(body.contains("birth") ? body["birth"] : Json(), c.want) << c.birthday.value_or("(none)");
    }
}

TEST_F(Commands, PlainAnswerOfACommonlyEncipheredCommand)
{
    // The body goes enciphered, the answer comes back plain.
    server->setHandler([](const KitServer::Received&, int) {
        // The answer is raw JSON text, although getTerms enciphers its body with the common key.
        return KitServer::Answer{200, R"({"errorCode":0,"result":{"terms":[{"termID":7,"title":"T"}]}})"};
    });
    // Built without setTermID.
    const auto result = roundTrip(std::make_shared<QSGetTermsRequest>(collect()));
    const auto* terms = dynamic_cast<const QSGetTermResult*>(result.get());
    ASSERT_TRUE(terms && terms->result && terms->result->terms);
    // The single term is parsed from the plain answer.
    ASSERT_EQ(terms->result->terms->count(), 1u);
    EXPECT_EQ(terms->result->terms->itemAtIndex(0)->termID, 7);
    // The sent body still has to decipher with the common key.
    EXPECT_NE(kitDecipher(QSKeyKind::Common, server->received().back().body), "<not decipherable>");
}
