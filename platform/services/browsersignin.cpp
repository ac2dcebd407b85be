#include "browsersignin.h"
#include "cryptoapi.h"
#include "gworkers.h"
#include "stringutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The flows whose listener runs, for the exit rule; never destroyed, as it
// is read on the way out.
std::mutex& flowsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<BrowserSignIn*>& flows()
{
    static auto* list = new std::vector<BrowserSignIn*>;
    return *list;
}

// Holds the list lock across every cancel, so a destructor on another thread blocks at its erase
// and the flow stays alive while it is cancelled here.
void stopFlows()
{
    std::lock_guard<std::mutex> lock(flowsMutex());
    for (BrowserSignIn* flow : flows())
        flow->cancel();
}

const char* const kCallbackPath = "/callback";

std::string base64Url(const unsigned char* data, size_t size)
{
    // Standard base64, then padding stripped and '+' and '/' mapped to '-' and '_'. A 32-byte
    // digest gives 44 characters with one '=', so 43 remain.
    std::string out = base64Encode(data, size);
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return out;
}

// The unreserved characters of URIs stay as they are.
const char* const kUnreserved = "-_.~";

// '+' becomes a space, as in form bodies. '%' is decoded only when two hex digits follow it;
// otherwise it is kept as it is. Example: "a%2Fb+c" gives "a/b c", while "%4" and "%zz" pass
// through unchanged.
std::string percentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
                   hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Any status but 200 is labelled Bad Request. MSG_NOSIGNAL keeps a browser that has already closed
// from raising SIGPIPE. A failed or zero send ends the loop, and the rest of the answer is
// dropped.
void answer(int client, int status, const char* text)
{
    const std::string body = std::string("<html><body>") + text + "</body></html>";
    const std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Bad Request") +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string all = head + body;
    size_t sent = 0;
    while (sent < all.size()) {
        const ssize_t n = send(client, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
}

// The first pair with the name wins. An absent name gives an empty string, so has() is needed to
// tell absent from empty.
std::string valueOf(const std::vector<std::pair<std::string, std::string>>& params, const char* name)
{
    for (const auto& [key, value] : params)
        if (key == name)
            return value;
    return std::string();
}

bool has(const std::vector<std::pair<std::string, std::string>>& params, const char* name)
{
    for (const auto& param : params)
        if (param.first == name)
            return true;
    return false;
}

} // namespace

std::string BrowserSignIn::challengeFor(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // PKCE S256 hashes the verifier's bytes exactly as given.
    cryptoapi().SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64Url(digest, sizeof digest);
}

// An empty string on RNG failure is the signal start checks. 16 bytes give 22 characters and 32
// bytes give 43.
std::string BrowserSignIn::randomToken(size_t bytes)
{
    std::vector<unsigned char> random(bytes);
    if (cryptoapi().RAND_bytes(random.data(), static_cast<int>(bytes)) != 1)
        return std::string();
    return base64Url(random.data(), random.size());
}

std::string BrowserSignIn::percentEncode(const std::string& text)
{
    return ::percentEncode(text, kUnreserved);
}

// Pairs keep their order and are joined by '&'. An empty list gives an empty string.
std::string BrowserSignIn::formEncode(const std::vector<std::pair<std::string, std::string>>& params)
{
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty())
            out += '&';
        out += percentEncode(name) + '=' + percentEncode(value);
    }
    return out;
}

// The loop runs while start <= size so the segment after the last '&' is read. Empty segments, as
// in "a=1&&b", are skipped. A name without '=' gets an empty value, and only the first '=' splits,
// so "a=b=c" gives a and "b=c". Duplicates are kept in order. An empty query gives no pairs.
std::vector<std::pair<std::string, std::string>> BrowserSignIn::parseQuery(const std::string& query)
{
    std::vector<std::pair<std::string, std::string>> params;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string part = query.substr(start, end - start);
        if (!part.empty()) {
            const size_t equals = part.find('=');
            if (equals == std::string::npos)
                params.emplace_back(percentDecode(part), std::string());
            else
                params.emplace_back(percentDecode(part.substr(0, equals)), percentDecode(part.substr(equals + 1)));
        }
        start = end + 1;
    }
    return params;
}

std::unique_ptr<BrowserSignIn> BrowserSignIn::start(BrowserSignInRequest request, Done done)
{
    std::unique_ptr<BrowserSignIn> flow(new BrowserSignIn());
    flow->request_ = std::move(request);
    flow->done_ = std::move(done);

    // done_ is moved out before the reset so the callback outlives the flow. The reset runs the
    // destructor, which closes a listener already opened. The Failed report is made at once, and
    // start returns null.
    auto fail = [&](const char* message) {
        BrowserSignInOutcome outcome;
        outcome.kind = BrowserSignInOutcome::Failed;
        outcome.message = message;
        Done report = std::move(flow->done_);
        flow.reset();
        if (report)
            report(std::move(outcome));
        return nullptr;
    };

    // Checked first: the deadline and every pass of run call the clock.
    if (!flow->request_.now)
        return fail("no clock for the sign-in");
    // Replaced only when empty, so a verifier that was given is kept as it is.
    if (flow->request_.verifier.empty())
        flow->request_.verifier = randomToken(32);
    flow->state_ = randomToken(16);
    if (flow->request_.verifier.empty() || flow->state_.empty())
        return fail("no random bytes for the sign-in");

    flow->listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (flow->listener_ < 0)
        return fail("cannot open the sign-in listener");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(flow->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(flow->listener_, 4) != 0 ||
        getsockname(flow->listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail("cannot open the sign-in listener");
    flow->redirectUri_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + kCallbackPath;
    // Nothing is opened here; the caller uses redirectUri() as its callback and calls open()
    // later.
    if (flow->request_.oauth1Callback) {
        // The service appends its answer to the callback, state and all.
        flow->redirectUri_ += "?state=" + flow->state_;
        flow->deadline_ = flow->request_.now() + flow->request_.timeoutSeconds;
        flow->startListening();
        return flow;
    }

    // Scopes are joined in order, so {"a","b"} with " " gives "a b", which formEncode then
    // escapes.
    std::string scope;
    for (const std::string& one : flow->request_.scopes) {
        if (!scope.empty())
            scope += flow->request_.scopeSeparator;
        scope += one;
    }
    std::vector<std::pair<std::string, std::string>> params = {
        {"response_type", "code"},
        {"client_id", flow->request_.clientId},
        {"redirect_uri", flow->redirectUri_},
        {"scope", scope},
        {"state", flow->state_},
        {"code_challenge", challengeFor(flow->request_.verifier)},
        {"code_challenge_method", "S256"},
    };
    for (const auto& extra : flow->request_.extraParams)
        params.push_back(extra);
    const std::string& base = flow->request_.authorizeUrl;
    // '&' is used when the service's address already has a query.
    const std::string url = base + (base.find('?') == std::string::npos ? '?' : '&') + formEncode(params);

    flow->deadline_ = flow->request_.now() + flow->request_.timeoutSeconds;
    // The listening thread is running before the browser is sent to the service.
    flow->startListening();
    flow->open(url);
    return flow;
}

void BrowserSignIn::startListening()
{
    {
        std::lock_guard<std::mutex> lock(flowsMutex());
        // Registered before the thread starts, so the engine's stop can reach the flow as soon as
        // it runs.
        flows().push_back(this);
    }
    gworkers_onStop(stopFlows);
    // cancelMutex_ is held while thread_ is assigned, so a concurrent cancel cannot test or join a
    // thread object that is half set.
    std::lock_guard<std::mutex> lock(cancelMutex_);
    thread_ = std::thread([this] { run(); });
}

void BrowserSignIn::open(const std::string& url)
{
    if (request_.openUrl)
        request_.openUrl(url);
}

BrowserSignIn::~BrowserSignIn()
{
    {
        std::lock_guard<std::mutex> lock(flowsMutex());
        // Leaves the list first, so stopFlows no longer calls cancel on a flow being destroyed.
        std::erase(flows(), this);
    }
    cancel();
}

void BrowserSignIn::cancel()
{
    // Once from the engine's stop and again by the owner: joined once.
    std::lock_guard<std::mutex> lock(cancelMutex_);
    // run sees stop_ within one 20 ms poll, and serve sees it after its current wait.
    stop_ = true;
    // Called on the flow's own thread, for example from the done callback, joining would wait on
    // itself, so it is skipped.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    // Closed only after the join, so run never polls a descriptor that is already closed.
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
    }
}

void BrowserSignIn::finish(BrowserSignInOutcome&& outcome)
{
    stop_ = true;
    // Nothing more is accepted once the flow has ended; the descriptor
    // itself goes with the flow.
    shutdown(listener_, SHUT_RDWR);
    Done report = std::move(done_);
    if (report)
        report(std::move(outcome));
}

void BrowserSignIn::run()
{
    while (!stop_) {
        // A timeout is reported as Cancelled. A stop through cancel() leaves the loop without any
        // report.
        if (request_.now() >= deadline_) {
            BrowserSignInOutcome outcome;
            outcome.kind = BrowserSignInOutcome::Cancelled;
            outcome.message = "sign-in timed out";
            finish(std::move(outcome));
            return;
        }
        pollfd waiting{listener_, POLLIN, 0};
        // The 20 ms wait bounds how late stop_ and the deadline are noticed.
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Each connection gets one answer and is closed. Only a request that ends the flow stops
        // the loop.
        const bool ended = serve(client);
        close(client);
        if (ended)
            return;
    }
}

// Reads only the request line, which needs "GET " and a second space before the version. The path
// must be exactly /callback. Example: "GET /callback?code=x&state=y HTTP/1.1" yields code and
// state, while "/favicon.ico" gets "Unknown address.".
const char* BrowserSignIn::parseRedirect(const std::string& head,
                                         std::vector<std::pair<std::string, std::string>>* params)
{
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    const size_t space2 = line.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
    if (line.compare(0, 4, "GET ") != 0 || space2 == std::string::npos)
        return "Bad request.";
    const std::string target = line.substr(space1 + 1, space2 - space1 - 1);
    const size_t question = target.find('?');
    if (target.substr(0, question) != kCallbackPath)
        return "Unknown address.";
    *params = parseQuery(question == std::string::npos ? std::string() : target.substr(question + 1));
    return nullptr;
}

bool BrowserSignIn::serve(int client)
{
    // Only the request line matters; read up to the end of the headers,
    // bounded in size and in waiting.
    std::string data;
    char buffer[1024];
    while (data.find("\r\n\r\n") == std::string::npos) {
        // recv is capped at the room left, so data never passes kMaxRequestBytes. Reaching that
        // size without a blank line gets a 400.
        if (data.size() >= kMaxRequestBytes) {
            answer(client, 400, "Request too large.");
            return false;
        }
        pollfd waiting{client, POLLIN, 0};
        // Each read waits at most 2 s. A silent client or a stop drops the connection without an
        // answer.
        if (poll(&waiting, 1, 2000) <= 0 || stop_)
            return false;
        const ssize_t n = recv(client, buffer, std::min(sizeof buffer, kMaxRequestBytes - data.size()), 0);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::pair<std::string, std::string>> params;
    if (const char* refusal = parseRedirect(data, &params)) {
        answer(client, 400, refusal);
        return false;
    }
    // Only the browser we sent holds the state: anything else is refused
    // and the flow waits on.
    if (!has(params, "state") || valueOf(params, "state") != state_) {
        answer(client, 400, "This sign-in does not belong to the running application.");
        return false;
    }
    BrowserSignInOutcome outcome;
    if (request_.oauth1Callback) {
        // "denied" wins over a verifier. The OAuth 1.0a outcome leaves verifier empty.
        if (has(params, "denied")) {
            outcome.kind = BrowserSignInOutcome::Cancelled;
            outcome.message = "access denied";
            answer(client, 200, "Sign-in ended. You may close this window.");
        } else if (!valueOf(params, "oauth_verifier").empty()) {
            outcome.kind = BrowserSignInOutcome::Code;
            outcome.code = valueOf(params, "oauth_verifier");
            outcome.token = valueOf(params, "oauth_token");
            outcome.redirectUri = redirectUri_;
            answer(client, 200, "Signed in. You may close this window.");
        } else {
            answer(client, 400, "No verifier.");
            return false;
        }
    } else if (has(params, "error")) {
        const std::string error = valueOf(params, "error");
        // Only access_denied counts as the player's cancel. error_description is used whenever
        // present, even when it is empty. The browser gets a 200 either way, and the flow ends.
        outcome.kind = error == "access_denied" ? BrowserSignInOutcome::Cancelled : BrowserSignInOutcome::Failed;
        outcome.message = has(params, "error_description") ? valueOf(params, "error_description") : error;
        answer(client, 200, "Sign-in ended. You may close this window.");
    } else if (!valueOf(params, "code").empty()) {
        outcome.kind = BrowserSignInOutcome::Code;
        outcome.code = valueOf(params, "code");
        outcome.redirectUri = redirectUri_;
        // The verifier goes back for the caller's token exchange.
        outcome.verifier = request_.verifier;
        answer(client, 200, "Signed in. You may close this window.");
    } else {
        answer(client, 400, "No code.");
        return false;
    }
    // Reports before run closes this connection.
    finish(std::move(outcome));
    return true;
}
