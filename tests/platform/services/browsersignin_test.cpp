/*
 * These tests drive BrowserSignIn, a browser sign-in flow with PKCE or an OAuth 1.0a callback, and
 * the test plays the browser. The Flow fixture starts a flow with a fake URL opener and a hand-set
 * clock, and its completion callback stores the outcome under a mutex and wakes waiters. The test
 * then sends HTTP GETs to the loopback redirect listener with httplib and checks the answer status
 * and the outcome. Outcomes are Code, Cancelled or Failed, and a listener that is gone shows up as
 * no HTTP answer at all.
 */
#include "browsersignin.h"
#include "gworkers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Returns the first value with that name, or a marker that no expected value uses when the name is
// missing.
std::string valueOf(const Params& params, const std::string& name)
{
    for (const auto& [key, value] : params)
        if (key == name)
            return value;
    return "<absent>";
}

// One flow with a hand-driven clock; the test plays the browser.
struct Flow
{
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<BrowserSignInOutcome> outcome;
    std::string opened;
    // Atomic so the test can move time while the flow reads it through now; it starts at 100.
    std::atomic<double> clock{100};
    std::unique_ptr<BrowserSignIn> flow;

    explicit Flow(BrowserSignInRequest request = {})
    {
        // The default authorize URL is used only when the request names none; client id, timeout,
        // opener and clock are always replaced.
        if (request.authorizeUrl.empty())
            request.authorizeUrl = "https://auth.test/authorize";
        request.clientId = "client-1";
        request.timeoutSeconds = 60;
        // Records the address instead of launching a browser.
        request.openUrl = [this](const std::string& url) { opened = url; };
        request.now = [this] { return clock.load(); };
        flow = BrowserSignIn::start(std::move(request), [this](BrowserSignInOutcome&& result) {
            std::lock_guard lock(mutex);
            outcome = std::move(result);
            changed.notify_all();
        });
    }

    // With no '?' in the address, find returns npos and npos + 1 wraps to 0, so the whole string
    // is parsed.
    Params openedParams() const { return BrowserSignIn::parseQuery(opened.substr(opened.find('?') + 1)); }

    // The browser following the service's redirect to the listener.
    std::optional<int> redirect(const std::string& query)
    {
        const std::string uri = flow->redirectUri();
        const std::string host = uri.substr(0, uri.find('/', 7));
        httplib::Client client(host);
        client.set_read_timeout(5, 0);
        auto answer = client.Get("/callback?" + query);
        // No answer at all means the listener was unreachable, which the tests use to show it has
        // closed.
        if (!answer)
            return std::nullopt;
        return answer->status;
    }

    bool waitOutcome()
    {
        std::unique_lock lock(mutex);
        // Gives up after 10 seconds and returns false if no outcome came.
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return outcome.has_value(); });
    }
};

} // namespace

TEST(BrowserSignIn, ChallengeIsTheS256OfTheVerifier)
{
    EXPECT_EQ(BrowserSignIn::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string a = BrowserSignIn::randomToken(32), b = BrowserSignIn::randomToken(32);
    // 43 characters is what 32 bytes make in unpadded base64url, and two draws must differ.
    EXPECT_EQ(a.size(), 43u);
    EXPECT_NE(a, b);
    // Percent escapes and '+' decode to spaces, a name without '=' gets an empty value, a
    // malformed escape is kept as written, and order is kept.
    EXPECT_EQ(BrowserSignIn::parseQuery("a=1%202&b=x+y&c&d=%zz"),
              (Params{{"a", "1 2"}, {"b", "x y"}, {"c", ""}, {"d", "%zz"}}));
}

TEST(BrowserSignIn, AddressCarriesTheFlowAndTheCodeComesBack)
{
    BrowserSignInRequest request;
    request.scopes = {"one", "two", "three"};
    request.scopeSeparator = ",";
    request.extraParams = {{"hl", "en"}};
    request.verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    Flow flow(request);
    ASSERT_TRUE(flow.flow);
    // rfind from position 0 is a prefix check.
    ASSERT_EQ(flow.opened.rfind("https://auth.test/authorize?", 0), 0u);
    const Params params = flow.openedParams();
    EXPECT_EQ(valueOf(params, "response_type"), "code");
    EXPECT_EQ(valueOf(params, "client_id"), "client-1");
    EXPECT_EQ(valueOf(params, "redirect_uri"), flow.flow->redirectUri());
    EXPECT_EQ(flow.flow->redirectUri().rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(valueOf(params, "scope"), "one,two,three");
    EXPECT_EQ(valueOf(params, "state"), flow.flow->state());
    EXPECT_EQ(valueOf(params, "code_challenge"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(valueOf(params, "code_challenge_method"), "S256");
    EXPECT_EQ(valueOf(params, "hl"), "en");

    // A stranger's redirect (wrong or no state) is refused; the flow waits on.
    EXPECT_EQ(flow.redirect("code=evil&state=wrong"), 400);
    EXPECT_EQ(flow.redirect("code=evil"), 400);
    EXPECT_FALSE(flow.outcome.has_value());

    // %2B must decode to '+'; a bare '+' would have become a space.
    EXPECT_EQ(flow.redirect("code=the%2Bcode&state=" + flow.flow->state()), 200);
    ASSERT_TRUE(flow.waitOutcome());
    EXPECT_EQ(flow.outcome->kind, BrowserSignInOutcome::Code);
    EXPECT_EQ(flow.outcome->code, "the+code");
    EXPECT_EQ(flow.outcome->redirectUri, flow.flow->redirectUri());
    EXPECT_EQ(flow.outcome->verifier, request.verifier);
    // The listener is closed once the flow has ended.
    flow.flow.reset();
    Flow other;
    EXPECT_NE(other.flow->state(), valueOf(params, "state"));
}

TEST(BrowserSignIn, DeniedOrTimedOutCancels)
{
    {
        Flow flow;
        // A correctly stated error redirect still gets 200; access_denied ends the flow as
        // Cancelled.
        EXPECT_EQ(flow.redirect("error=access_denied&state=" + flow.flow->state()), 200);
        ASSERT_TRUE(flow.waitOutcome());
        EXPECT_EQ(flow.outcome->kind, BrowserSignInOutcome::Cancelled);
    }
    {
        Flow flow;
        EXPECT_EQ(flow.redirect("error=server_error&error_description=down&state=" + flow.flow->state()), 200);
        ASSERT_TRUE(flow.waitOutcome());
        // Errors other than access_denied fail, with error_description as the message.
        EXPECT_EQ(flow.outcome->kind, BrowserSignInOutcome::Failed);
        EXPECT_EQ(flow.outcome->message, "down");
    }
    {
        Flow flow;
        // The deadline is 100 + 60 = 160, so 161 ends the flow with no redirect at all, and
        // afterwards the listener answers nothing.
        flow.clock = 161;
        ASSERT_TRUE(flow.waitOutcome());
        EXPECT_EQ(flow.outcome->kind, BrowserSignInOutcome::Cancelled);
        EXPECT_FALSE(flow.redirect("code=late&state=" + flow.flow->state()).has_value());
    }
}

TEST(BrowserSignIn, OversizedRequestIsRefused)
{
    Flow flow;
    // A 9000-character parameter is refused even with the right state, and no outcome is reported.
    EXPECT_EQ(flow.redirect("state=" + flow.flow->state() + "&pad=" + std::string(9000, 'x')), 400);
    EXPECT_FALSE(flow.outcome.has_value());
}

// OAuth 1.0a: the callback carries the flow's state; the service appends
// the verifier and the request token, or "denied".
TEST(BrowserSignIn, OAuth1CallbackComesBack)
{
    BrowserSignInRequest request;
    request.oauth1Callback = true;
    {
        Flow flow(request);
        ASSERT_TRUE(flow.flow);
        // In callback mode nothing is opened at start; the caller opens the address itself through
        // open().
        EXPECT_EQ(flow.opened, "");
        const std::string callback = flow.flow->redirectUri();
        EXPECT_EQ(callback.rfind("http://127.0.0.1:", 0), 0u);
        // The callback carries the flow's state as its query.
        EXPECT_EQ(callback.substr(callback.find('?')), "?state=" + flow.flow->state());
        flow.flow->open("https://auth.test/authorize?oauth_token=RT");
        EXPECT_EQ(flow.opened, "https://auth.test/authorize?oauth_token=RT");
        EXPECT_EQ(flow.redirect("oauth_token=RT&oauth_verifier=V"), 400); // no state
        // The request token without the verifier is refused.
        EXPECT_EQ(flow.redirect("state=" + flow.flow->state() + "&oauth_token=RT"), 400);
        EXPECT_FALSE(flow.outcome.has_value());
        EXPECT_EQ(flow.redirect("state=" + flow.flow->state() + "&oauth_token=RT&oauth_verifier=V%2B1"), 200);
        ASSERT_TRUE(flow.waitOutcome());
        EXPECT_EQ(flow.outcome->kind, BrowserSignInOutcome::Code);
        // The verifier, with %2B decoded, is reported as the code and the request token as token.
        EXPECT_EQ(flow.outcome->code, "V+1");
        EXPECT_EQ(flow.outcome->token, "RT");
    }
    Flow flow(request);
    // A denied parameter ends the flow as Cancelled.
    EXPECT_EQ(flow.redirect("state=" + flow.flow->state() + "&denied=RT"), 200);
    ASSERT_TRUE(flow.waitOutcome());
    EXPECT_EQ(flow.outcome->kind, BrowserSignInOutcome::Cancelled);
}

// The exit rule: the engine's stop closes every listener, and nothing is
// reported after it.
TEST(BrowserSignIn, EndsWithTheEngine)
{
    Flow first, second;
    // Stops both flows at once; neither listener answers afterwards and neither reports an
    // outcome.
    gworkers_stopAll();
    for (Flow* flow : {&first, &second})
        EXPECT_FALSE(flow->redirect("code=late&state=" + flow->flow->state()).has_value());
    EXPECT_FALSE(first.outcome.has_value() || second.outcome.has_value());
    first.flow.reset();
    // A flow started after the stop works normally.
    Flow after;
    EXPECT_EQ(after.redirect("code=c&state=" + after.flow->state()), 200);
    EXPECT_TRUE(after.waitOutcome());
}
