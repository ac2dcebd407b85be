#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Sign-in through the system browser: the OAuth 2 code flow with PKCE
// (S256) and a random state, redirected to a listener on 127.0.0.1 that
// lives only as long as the flow. The caller exchanges the code itself.
// OAuth 1.0a's callback is caught the same way.
struct BrowserSignInRequest
{
    // OAuth 1.0a: nothing opens at start. The caller asks for its request
    // token with redirectUri() (which carries the state) as the callback,
    // then calls open() with the authorisation address; the callback's
    // "oauth_verifier" and "oauth_token" come back, "denied" cancels.
    bool oauth1Callback = false;
    std::string authorizeUrl; // the service's authorisation address
    std::string clientId;
    std::vector<std::string> scopes; // sent in this order
    std::string scopeSeparator = " ";
    std::vector<std::pair<std::string, std::string>> extraParams;
    double timeoutSeconds = 300; // on the clock below
    // Hands the address to the browser (the URL opener).
    std::function<void(const std::string& url)> openUrl;
    // The engine clock, in seconds.
    std::function<double()> now;
    // Tests only: a fixed verifier; empty makes a random one.
    std::string verifier;
};

struct BrowserSignInOutcome
{
    enum Kind
    {
        Code,      // code, redirectUri and verifier are set
        Cancelled, // denied by the player, timed out or cancelled
        Failed,    // the service answered another error, or no listener
    };
    Kind kind = Failed;
    std::string code; // OAuth 1.0a: the verifier
    std::string token; // OAuth 1.0a: the callback's "oauth_token"
    std::string redirectUri;
    std::string verifier;
    std::string message;
};

class BrowserSignIn
{
public:
    // Called once, on the listener's thread (or at once when the listener
    // cannot start); never after cancel() or destruction.
    using Done = std::function<void(BrowserSignInOutcome&&)>;

    static std::unique_ptr<BrowserSignIn> start(BrowserSignInRequest request, Done done);
    ~BrowserSignIn();

    // Hands the address to the browser (OAuth 1.0a, once the request token
    // is known).
    void open(const std::string& url);

    // Ends the flow without a report and closes the listener. Every flow is
    // cancelled by the engine's stop (gworkers_stopAll).
    void cancel();

    const std::string& redirectUri() const { return redirectUri_; }
    const std::string& state() const { return state_; }

    // base64url without padding of the SHA-256 of the verifier.
    static std::string challengeFor(const std::string& verifier);
    // base64url without padding of that many secure random bytes.
    static std::string randomToken(size_t bytes);
    static std::string formEncode(const std::vector<std::pair<std::string, std::string>>& params);
    // RFC 3986: everything but letters, digits and "-._~" as %XX.
    static std::string percentEncode(const std::string& text);
    // name=value pairs of a query or form body, percent-decoded.
    static std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query);

    // The query of a redirect's request head (from any local process): null
    // with its parameters, or the refusal's text.
    static const char* parseRedirect(const std::string& head, std::vector<std::pair<std::string, std::string>>* params);

    // A redirect's request, cut off at this size, is refused.
    static constexpr size_t kMaxRequestBytes = 8192;

private:
    BrowserSignIn() = default;
    void startListening();
    void run();
    // True when the flow ended with this request.
    bool serve(int client);
    void finish(BrowserSignInOutcome&& outcome);

    BrowserSignInRequest request_;
    Done done_;
    int listener_ = -1;
    std::string redirectUri_;
    std::string state_;
    double deadline_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex cancelMutex_;
    std::thread thread_;
};
