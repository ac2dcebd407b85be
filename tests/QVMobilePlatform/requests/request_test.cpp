/*
 * Sends kit requests through the exchange to a local test server and checks both what goes on the
 * wire and what the caller gets back. TRequest is a catalog request with chosen key kinds.
 * answerJson enciphers a JSON answer with a key kind, and the tests decipher the server's received
 * headers and body the same way. RequestProtocol builds a service and an exchange with the kit
 * policies and collects every completion into results, so tests can count completions; roundTrip
 * sends one request and waits for one more. Session values stored through QSAPrefCtl shape the
 * headers, and some answer codes clear or renew them.
 */
#include "QVMobilePlatform/kitserverside.h"

#include "qsaprefctl.h"
#include "qscodes.h"
#include "qscreatetokenrequest.h"
#include "qsexchange.h"
#include "qslocale.h"
#include "qsrequest.h"
#include "qsresource.h"
#include "qvmpcrypto.h"
#include "qvudid.h"

#include <cstring>

namespace {

// A command of the maker's interface whose key kinds the test chooses.
class TRequest : public QSCatalogRequest<QSResult>
{
public:
    // Tag 77 and the same key kind for both kind arguments; tempHeader selects the temporary
    // session, as the agreeTerms case shows.
    TRequest(QSKeyKind kind, QSCompleteBlock done, const char* command = "getThing", bool tempHeader = false)
        : QSCatalogRequest(77, command, kind, kind, std::move(done), tempHeader)
    {
    }
};

nlohmann::json parseOrNull(const std::string& text)
{
    // Parses without throwing; invalid text gives a discarded value, which equals none of the
    // expected JSON objects.
    return nlohmann::json::parse(text, nullptr, false);
}

KitServer::Answer answerJson(QSKeyKind kind, const nlohmann::json& body)
{
    // Status 200, with the body enciphered under the given key kind and delivered normally.
    return KitServer::Answer{200, kitEncipher(kind, body.dump()), KitServer::Answer::Normal};
}

class RequestProtocol : public KitServerTest
{
protected:
    void SetUp() override
    {
        KitServerTest::SetUp();
        // As the account makes them.
        service = std::make_shared<QSService>(std::string("1234"));
        exchange = std::make_shared<QSExchange>(service, qs_kitPolicies());
        // Domestic by default, so the language header reads "en".
        QSAPrefCtl::setIsGlobal(false);
    }

    QSCompleteBlock collect()
    {
        // Every completion is appended, so a second completion for one request would show up as an
        // extra entry.
        return [this](std::shared_ptr<QSResult> result) { results.push_back(result); };
    }

    // Sends the request and waits for its one completion.
    std::shared_ptr<QSResult> roundTrip(std::shared_ptr<QSRequest> request)
    {
        // Counting from the size before sending lets several round trips share results; the
        // function returns null if nothing arrived, after the expectation has failed.
        const size_t before = results.size();
        exchange->send(request);
        EXPECT_TRUE(pumpUntil([&] { return results.size() > before; }));
        return results.size() > before ? results.back() : nullptr;
    }

    std::shared_ptr<QSService> service;
    std::shared_ptr<QSExchange> exchange;
    std::vector<std::shared_ptr<QSResult>> results;
};

} // namespace

TEST_F(RequestProtocol, RequestWithNothingStored)
{
    server->setHandler([](const KitServer::Received&, int) {
        return answerJson(QSKeyKind::Common, {{"errorCode", 0}, {"errorText", "fine"}, {"unknown", 1}});
    });
    auto request = std::make_shared<TRequest>(QSKeyKind::Common, collect());
    request->addParamWithKey("termID", 3);
    request->addParamWithKey("name", std::string("x"));
    request->addParamWithKey("gone", std::string("y"));
    // Adding nullopt under a key removes it, so "gone" never reaches the body.
    request->addParamWithKey("gone", std::nullopt);
    request->addHeaderWithKey("Authorization", std::string("Bearer t"));

    const auto result = roundTrip(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode, 0);
    EXPECT_EQ(result->errorText, "fine");
    EXPECT_EQ(result->requestTag, 77);

    const auto got = server->received();
    ASSERT_EQ(got.size(), 1u);
    const auto& r = got[0];
    EXPECT_EQ(r.path, "/sdk/getThing.qv");
    // qsparams is upper-case hex of the enciphered JSON that carries the session token, SDK
    // version, OS and service ID.
    const std::string params = kitDecipher(QSKeyKind::Common, qvdata_toString(QVMPCrypto::hexToData(r.headers.at("qsparams"))));
    EXPECT_EQ(parseOrNull(params),
              (nlohmann::json{{"qsToken", ""}, {"sdkVer", "1.1.12"}, {"os", "I"}, {"svcID", "1234"}}));
    EXPECT_EQ(r.headers.at("qsparams").find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(r.headers.at("acceptlanguage"), "en");
    EXPECT_EQ(r.headers.at("acceptcountry"), QSLocale::currentRegionCode());
    EXPECT_EQ(r.headers.at("uuid"), QVUDID::value());
    // The device id is 49 characters long.
    EXPECT_EQ(r.headers.at("uuid").size(), 49u);
    // With no session stored, qssn is "0" and qsToken is empty.
    EXPECT_EQ(r.headers.at("qssn"), "0");
    EXPECT_EQ(r.headers.at("authorization"), "Bearer t");
    // The body is enciphered with the request's key kind and holds only the params that remain.
    EXPECT_EQ(parseOrNull(kitDecipher(QSKeyKind::Common, r.body)), (nlohmann::json{{"termID", 3}, {"name", "x"}}));
}

TEST_F(RequestProtocol, KeyKindsAndTheTemporaryHeader)
{
    // The stored and temporary sessions differ, so each case shows which one it used.
    QSAPrefCtl::setQSSN(1234567890123LL);
    QSAPrefCtl::setQSToken("stored-token");
    QSAPrefCtl::setTempQSSN(42);
    QSAPrefCtl::setTempQSToken("temp-token");
    QSAPrefCtl::setIsGlobal(true);
    // Country 7 is sent as "KR", the code stringToCountry maps to 7.
    QSAPrefCtl::setCountry(7);

    struct Case
    {
        QSKeyKind kind;
        bool tempHeader;
        const char* command;
        const char* path;
        const char* token;
        const char* qssn;
    };
    // Private and Common requests use the stored session, and the temporary header uses the
    // temporary one. Kind None goes under /auth/ instead of /sdk/, and an empty command still
    // builds /sdk/.qv.
    const Case cases[] = {
        {QSKeyKind::Private, false, "createQSToken", "/sdk/createQSToken.qv", "stored-token", "1234567890123"},
        {QSKeyKind::TempPrivate, true, "agreeTerms", "/sdk/agreeTerms.qv", "temp-token", "42"},
        {QSKeyKind::None, false, "me", "/auth/me.qv", "stored-token", "1234567890123"},
        {QSKeyKind::Common, false, "", "/sdk/.qv", "stored-token", "1234567890123"},
    };
    for (const auto& c : cases) {
        // The answer is enciphered with the case's own kind; c is captured by reference, and the
        // array outlives the loop.
        server->setHandler([&c](const KitServer::Received&, int) { return answerJson(c.kind, {{"errorCode", 0}}); });
        auto request = std::make_shared<TRequest>(c.kind, collect(), c.command, c.tempHeader);
        request->addParamWithKey("k", std::string("v"));
        const auto result = roundTrip(request);
        ASSERT_TRUE(result) << c.command;
        EXPECT_EQ(result->errorCode, 0) << c.command;

        const auto r = server->received().back();
        EXPECT_EQ(r.path, c.path);
        const std::string paramsCipher = qvdata_toString(QVMPCrypto::hexToData(r.headers.at("qsparams")));
        const nlohmann::json params = parseOrNull(kitDecipher(c.kind, paramsCipher));
        EXPECT_EQ(params.value("qsToken", "?"), c.token) << c.command;
        EXPECT_EQ(r.headers.at("qssn"), c.qssn) << c.command;
        EXPECT_EQ(r.headers.at("acceptlanguage"), "en_US");
        EXPECT_EQ(r.headers.at("acceptcountry"), "KR");
        EXPECT_EQ(parseOrNull(kitDecipher(c.kind, r.body)), (nlohmann::json{{"k", "v"}})) << c.command;
        // For kind None, the header's hex decodes straight to JSON and the body is plain text.
        if (c.kind == QSKeyKind::None) {
            // Plain hex of the plain JSON, and a plain body.
            EXPECT_EQ(parseOrNull(paramsCipher)["os"], "I");
            EXPECT_EQ(r.body, R"({"k":"v"})");
        }
    }
}

using RequestHeaders = KitTest;

TEST_F(RequestHeaders, LanguageForms)
{
    struct Case
    {
        bool global;
        const char* locale;
        const char* want;
    };
    // Global uses the full locale, while domestic mostly uses the language alone: ko_KR gives ko
    // and pt_BR gives pt, but zh_CN and zh_TW keep their region. No locale gives en_US or en.
    const Case cases[] = {
        {true, nullptr, "en_US"}, {false, nullptr, "en"},     {false, "ko_KR", "ko"},
        {true, "ko_KR", "ko_KR"}, {false, "zh_CN", "zh_CN"},  {false, "zh_TW", "zh_TW"},
        {false, "pt_BR", "pt"},   {true, "zh_HK", "zh_HK"},
    };
    for (const auto& c : cases) {
        QSAPrefCtl::setIsGlobal(c.global);
        // -1 is what stringToLocale returns for an unknown name, and here it means no locale.
        QSAPrefCtl::setLocale(c.locale ? QSLocale::stringToLocale(c.locale) : -1);
        EXPECT_EQ(QSRequest::acceptLanguage(), c.want) << (c.locale ? c.locale : "(none)") << " " << c.global;
    }
    // Lookup is case-sensitive, so ko_kr is unknown.
    EXPECT_EQ(QSLocale::stringToLocale("ko_kr"), -1);
    EXPECT_EQ(QSLocale::stringToCountry("KR"), 7);
    EXPECT_EQ(QSLocale::localeToString(-1), "en_US");
    // A number outside the table maps to an empty name.
    EXPECT_EQ(QSLocale::localeToString(153), "");
}

TEST_F(RequestProtocol, AnswersAndTheCodesTheyYield)
{
    const std::string text107 = QSResource::textWithID(107);
    ASSERT_EQ(text107, "Request failed. Please check your network settings.");
    // Just over the 65536-byte cap set below.
    const std::string big(70000, 'x');
    // Deep enough to overflow the stack when a field copies or renders it.
    const std::string deep = R"({"errorText":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
    // 200 levels are accepted, while the 20000 above are refused.
    const std::string nested = R"({"errorCode":0,"a":)" + std::string(200, '[') + std::string(200, ']') + "}";
    QSConfigValues config = QSConfig::get();
    config.maxAnswerBytes = 65536;
    // The whole exchange, however slowly the answer trickles.
    config.timeoutMilliseconds = 1500;
    QSConfig::set(config);
    // Where a server that speaks plain HTTP listens.
    KitServer plain;
    plain.setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, R"({"errorCode":0})"}; });
    const int plainPort = plain.port();
    // 3000 extra headers with 20-byte values; the answer must still succeed with code 0.
    KitServer::Answer flood{200, kitEncipher(QSKeyKind::Common, R"({"errorCode":0})")};
    for (int i = 0; i < 3000; ++i)
        flood.headers.emplace_back("X-Flood-" + std::to_string(i), std::string(20, 'v'));
    // A redirect to another path on the same host; its status is reported and the redirect is not
    // followed.
    KitServer::Answer redirect{302, ""};
    redirect.headers.emplace_back("Location", "https://" + server->host() + "/elsewhere");

    struct Case
    {
        const char* what;
        KitServer::Answer answer;
        int32_t code;
        int port = 0; // another server's, in place of the kit server
    };
    // A status other than 200 becomes the code itself, as 500, 204 and 302 show. Among 200
    // answers, an empty body gives 10003, a body that will not decipher gives 10001, invalid UTF-8
    // gives 10002, anything that is not a JSON object within the depth limit gives 10003, and a
    // body over the cap gives 10004.
    const Case cases[] = {
        {"server error", {500, kitEncipher(QSKeyKind::Common, R"({"errorCode":0})")}, 500},
        {"empty body", {200, ""}, 10003},
        {"empty body of another status", {204, ""}, 204},
        {"not decipherable", {200, "fifteen bytes!!"}, 10001},
        {"wrong key", {200, kitEncipher(QSKeyKind::Private, R"({"errorCode":0})")}, 10001},
        {"not UTF-8", {200, kitEncipher(QSKeyKind::Common, "{\"errorText\":\"\xff\xfe\"}")}, 10002},
        {"not JSON", {200, kitEncipher(QSKeyKind::Common, "hello")}, 10003},
        {"JSON but no object", {200, kitEncipher(QSKeyKind::Common, "[1,2]")}, 10003},
        {"nested beyond any answer", {200, kitEncipher(QSKeyKind::Common, deep)}, 10003},
        {"brackets inside text do not count", {200, kitEncipher(QSKeyKind::Common, R"({"errorCode":0,"t":")" + std::string(300, '[') + R"("})")}, 0},
        {"nesting an answer may have", {200, kitEncipher(QSKeyKind::Common, nested)}, 0},
        {"server's own code", {200, kitEncipher(QSKeyKind::Common, R"({"errorCode":1301,"errorText":"gone"})")}, 1301},
        {"dropped connection", {200, "", KitServer::Answer::Drop}, 10010},
        {"answer beyond the cap", {200, big}, 10004},
        {"redirect, not followed", redirect, 302},
        {"trickling answer", {200, "", KitServer::Answer::Trickle}, 10008},
        {"plain HTTP", {}, 10004, plainPort},
        {"header flood", flood, 0},
    };
    for (const auto& c : cases) {
        server->setHandler([&c](const KitServer::Received&, int) { return c.answer; });
        QSConfigValues hosts = QSConfig::get();
        // Port 0 means the kit server itself; any other port sends to that server instead.
        hosts.globalHost = hosts.domesticHost = c.port ? "127.0.0.1:" + std::to_string(c.port) : server->host();
        QSConfig::set(hosts);
        const size_t sent = server->received().size();
        const auto result = roundTrip(std::make_shared<TRequest>(QSKeyKind::Common, collect()));
        ASSERT_TRUE(result) << c.what;
        // One request per case: no retry, and nothing reaches the kit server when another port is
        // used.
        EXPECT_EQ(server->received().size(), sent + (c.port ? 0 : 1)) << c.what << ": one exchange, no more";
        EXPECT_EQ(result->errorCode, c.code) << c.what;
        EXPECT_EQ(result->requestTag, 77) << c.what;
        // Only the server's own code and success keep their own text; every other failure carries
        // text107.
        if (c.code != 1301 && c.code != 0) {
            EXPECT_EQ(result->errorText, text107) << c.what;
        }
    }
    // One completion per request, no more.
    EXPECT_EQ(results.size(), std::size(cases));
    EXPECT_TRUE(plain.received().empty()) << "no exchange without TLS";
}

TEST_F(RequestProtocol, TimeOut)
{
    QSConfigValues config = QSConfig::get();
    // Hold never answers, so the exchange must end on its own with 10008 after this limit.
    config.timeoutMilliseconds = 300;
    QSConfig::set(config);
    server->setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "", KitServer::Answer::Hold}; });
    const auto result = roundTrip(std::make_shared<TRequest>(QSKeyKind::Common, collect()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode, 10008);
    EXPECT_FALSE(result->errorDetail.value_or("").empty());
}

TEST_F(RequestProtocol, UntrustedServerIsRefused)
{
    QSConfigValues config = QSConfig::get();
    // Only the CA in this file is trusted.
    config.caFile = folder + "/other-ca.pem";
    QSConfig::set(config);
    // Built on caFile, so the trusted CA is this other server's rather than the kit server's.
    KitServer other(config.caFile); // a certificate of another server
    server->setHandler([](const KitServer::Received&, int) { return answerJson(QSKeyKind::Common, {{"errorCode", 0}}); });
    const auto result = roundTrip(std::make_shared<TRequest>(QSKeyKind::Common, collect()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode, 10004);
    // The refusal comes before any request reaches the server.
    EXPECT_TRUE(server->received().empty());
}

TEST_F(RequestProtocol, ExpiredSessionIsClearedAndStillReported)
{
    // 5001 must clear only the session's qssn, token and login type, leaving the locale and push
    // key stored.
    QSAPrefCtl::setQSSN(99);
    QSAPrefCtl::setQSToken("token");
    QSAPrefCtl::setLoginType(101);
    QSAPrefCtl::setLocale(9);
    QSAPrefCtl::setPushKey("AB");
    server->setHandler([](const KitServer::Received&, int) {
        return answerJson(QSKeyKind::Common, {{"errorCode", 5001}, {"errorText", "signed out"}});
    });
    const auto result = roundTrip(std::make_shared<TRequest>(QSKeyKind::Common, collect()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode, 5001);
    EXPECT_EQ(result->errorText, "signed out");
    EXPECT_EQ(QSAPrefCtl::qssn(), 0);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "");
    EXPECT_EQ(QSAPrefCtl::loginType(), -1);
    EXPECT_EQ(QSAPrefCtl::locale(), 9);
    EXPECT_EQ(QSAPrefCtl::pushKey(), "AB");
}

TEST_F(RequestProtocol, ExpiredTokenIsRenewedAndTheRequestSentAgain)
{
    QSAPrefCtl::setQSSN(1234567890123LL);
    QSAPrefCtl::setQSToken("old");
    // index is the order of arrival: the first getThing fails with 5002, the renewal succeeds, and
    // the resent getThing succeeds.
    server->setHandler([](const KitServer::Received& r, int index) {
        if (r.path == "/sdk/createQSToken.qv")
            return answerJson(QSKeyKind::Private, {{"errorCode", 0}, {"result", {{"qsToken", "new"}}}});
        if (index == 0)
            return answerJson(QSKeyKind::Common, {{"errorCode", 5002}});
        return answerJson(QSKeyKind::Common, {{"errorCode", 0}, {"errorText", "again"}});
    });
    auto request = std::make_shared<TRequest>(QSKeyKind::Common, collect());
    request->addParamWithKey("a", 1);
    const auto result = roundTrip(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode, 0);
    EXPECT_EQ(result->errorText, "again");
    EXPECT_EQ(result->requestTag, 77);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "new");

    const auto got = server->received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].path, "/sdk/createQSToken.qv");
    EXPECT_EQ(got[2].path, "/sdk/getThing.qv");
    auto tokenOf = [](const KitServer::Received& r, QSKeyKind kind) {
        return parseOrNull(kitDecipher(kind, qvdata_toString(QVMPCrypto::hexToData(r.headers.at("qsparams")))))
            .value("qsToken", "?");
    };
    EXPECT_EQ(tokenOf(got[0], QSKeyKind::Common), "old");
    // The renewal itself carries the old token and is enciphered with the private kind.
    EXPECT_EQ(tokenOf(got[1], QSKeyKind::Private), "old");
    EXPECT_EQ(tokenOf(got[2], QSKeyKind::Common), "new");
    // The resent request keeps its params.
    EXPECT_EQ(parseOrNull(kitDecipher(QSKeyKind::Common, got[2].body)), (nlohmann::json{{"a", 1}}));

    // Nothing more arrives.
    pumpUntil([] { return false; }, std::chrono::seconds(0));
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(RequestProtocol, FailedRenewalHandsItsOwnResultOnce)
{
    // A session number is stored but no token.
    QSAPrefCtl::setQSSN(5);
    server->setHandler([](const KitServer::Received& r, int) {
        if (r.path == "/sdk/createQSToken.qv")
            return answerJson(QSKeyKind::Private, {{"errorCode", 4001}, {"errorText", "no token"}});
        return answerJson(QSKeyKind::Common, {{"errorCode", 5002}});
    });
    const auto result = roundTrip(std::make_shared<TRequest>(QSKeyKind::Common, collect()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode, 4001);
    // The failure reported is the renewal's own result with its own tag, not 77.
    EXPECT_EQ(result->requestTag, QSCreateTokenRequest::kType);
    EXPECT_EQ(server->received().size(), 2u);

    // The queue was released exactly once and moves on.
    server->setHandler([](const KitServer::Received&, int) { return answerJson(QSKeyKind::Common, {{"errorCode", 0}}); });
    const auto next = roundTrip(std::make_shared<TRequest>(QSKeyKind::Common, collect()));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->errorCode, 0);
    EXPECT_EQ(results.size(), 2u);
}

// A renewed token the store cannot keep ends the request with the store's
// failure, the stored token as it was, and nothing sent again with it.
TEST_F(RequestProtocol, ARenewedTokenTheStoreCannotKeepFailsTheRequest)
{
    QSAPrefCtl::setQSSN(5);
    QSAPrefCtl::setQSToken("old");
    server->setHandler([](const KitServer::Received& r, int) {
        if (r.path == "/sdk/createQSToken.qv")
            return answerJson(QSKeyKind::Private, {{"errorCode", 0}, {"result", {{"qsToken", "new"}}}});
        return answerJson(QSKeyKind::Common, {{"errorCode", 5002}});
    });
    std::shared_ptr<QSResult> result;
    {
        // While this object lives, saving the renewed token fails, as the EFBIG text below shows.
        FileSizeLimit full;
        result = roundTrip(std::make_shared<TRequest>(QSKeyKind::Common, collect()));
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode, QSCode::StoreFailed);
    EXPECT_EQ(result->errorText, std::string("The session could not be saved: ") + strerror(EFBIG));
    EXPECT_EQ(QSAPrefCtl::qsToken(), "old");
    // Only the getThing and the renewal were sent; nothing was resent.
    EXPECT_EQ(server->received().size(), 2u);
    pumpUntil([] { return false; }, std::chrono::seconds(0));
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(RequestProtocol, RenewalNeverLoops)
{
    QSAPrefCtl::setQSSN(5);
    // Every answer says "expired", the renewal's too.
    server->setHandler([](const KitServer::Received& r, int) {
        return answerJson(r.path == "/sdk/createQSToken.qv" ? QSKeyKind::Private : QSKeyKind::Common, {{"errorCode", 5002}});
    });
    const auto first = roundTrip(std::make_shared<TRequest>(QSKeyKind::Common, collect()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->errorCode, 5002);
    // The original plus one renewal; the renewal's own 5002 triggers no further renewal.
    EXPECT_EQ(server->received().size(), 2u);

    // A renewal that succeeds, then "expired" again: the caller gets it.
    server->setHandler([](const KitServer::Received& r, int) {
        if (r.path == "/sdk/createQSToken.qv")
            return answerJson(QSKeyKind::Private, {{"errorCode", 0}, {"result", {{"qsToken", "t2"}}}});
        return answerJson(QSKeyKind::Common, {{"errorCode", 5002}});
    });
    const auto second = roundTrip(std::make_shared<TRequest>(QSKeyKind::Common, collect()));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->errorCode, 5002);
    EXPECT_EQ(second->requestTag, 77);
    // Three more: the request, its renewal, and one resend that fails again without a second
    // renewal.
    EXPECT_EQ(server->received().size(), 5u);
    pumpUntil([] { return false; }, std::chrono::seconds(0));
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(RequestProtocol, HeaderValueCannotOpenAnotherHeader)
{
    server->setHandler([](const KitServer::Received&, int) { return answerJson(QSKeyKind::Common, {{"errorCode", 0}}); });
    auto request = std::make_shared<TRequest>(QSKeyKind::Common, collect());
    // A CR LF inside a header value.
    request->addHeaderWithKey("Authorization", std::string("Bearer a\r\nX-Evil: 1"));
    const auto result = roundTrip(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode, 0);
    const auto r = server->received().back();
    EXPECT_EQ(r.headers.count("x-evil"), 0u);
    // The whole header is dropped rather than cut, and the request still goes out with its other
    // headers.
    EXPECT_EQ(r.headers.count("authorization"), 0u);
    EXPECT_EQ(r.headers.count("qsparams"), 1u);
}
