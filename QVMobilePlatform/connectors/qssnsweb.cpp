/*
 * Holds the process-wide table of sign-in and interface addresses and supplies the helpers the web
 * connectors share. The table is filled from environment variables on first use and afterwards
 * read and replaced only as whole copies under one mutex. A sign-in runs browserSignIn, whose
 * outcome returns on the main thread, then exchangeCode, which posts the code through fetch,
 * checks the answer with parse and turns it into Tokens with readTokens and readLifetime.
 * messageText bounds any server text passed on as an error.
 */
#include "qssnsweb.h"

#include "gclock.h"
#include "gdevice.h"
#include "ghttp.h"
#include "qsmainthread.h"
#include "qsconfig.h"
#include "qsrequest.h"
#include "qsexchange.h"
#include "qsobject.h"
#include "qvdata.h"
#include "stringutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

std::mutex& QSSnsWeb::mutex()
{
    static std::mutex m;
    return m;
}

// Built from fromEnvironment the first time it is reached; get and set hold mutex() around every
// access.
QSSnsWebValues& QSSnsWeb::values()
{
    // Never destroyed: nothing of the kit is left for the exit handlers.
    static auto* v = new QSSnsWebValues(fromEnvironment());
    return *v;
}

// Returns a copy, so a caller keeps one consistent set of values even if set runs meanwhile.
QSSnsWebValues QSSnsWeb::get()
{
    std::lock_guard<std::mutex> lock(mutex());
    return values();
}

void QSSnsWeb::set(const QSSnsWebValues& v)
{
    std::lock_guard<std::mutex> lock(mutex());
    values() = v;
}

QSSnsWebValues QSSnsWeb::fromEnvironment()
{
    QSSnsWebValues v;
    const std::pair<const char*, std::string*> texts[] = {
        {"QSA_FACEBOOK_AUTH_URL", &v.facebookAuthorizeUrl}, {"QSA_FACEBOOK_TOKEN_URL", &v.facebookTokenUrl},
        {"QSA_FACEBOOK_GRAPH_URL", &v.facebookGraphUrl},    {"QSA_GOOGLE_AUTH_URL", &v.googleAuthorizeUrl},
        {"QSA_GOOGLE_TOKEN_URL", &v.googleTokenUrl},        {"QSA_GOOGLE_REVOKE_URL", &v.googleRevokeUrl},
        {"QSA_GOOGLE_API_URL", &v.googleApiUrl},            {"QSA_GOOGLE_SCOPE_PREFIX", &v.googleScopePrefix},
        {"QSA_TWITTER_API_URL", &v.twitterApiUrl},          {"QSA_NAVER_AUTH_URL", &v.naverAuthorizeUrl},
        {"QSA_NAVER_TOKEN_URL", &v.naverTokenUrl},
    };
    // An unset or empty variable leaves its address empty, which usable later refuses.
    for (const auto& [name, out] : texts) {
        const char* value = getenv(name);
        if (value && value[0])
            *out = value;
    }
    // Only a whole positive decimal replaces the 300-second default: "45" is taken, while "45s",
    // "0", "-5" or an empty value are ignored.
    if (const char* value = getenv("QSA_SIGNIN_TIMEOUT")) {
        char* end = nullptr;
        const long n = strtol(value, &end, 10);
        if (end && *end == '\0' && n > 0)
            v.signInTimeoutSeconds = n;
    }
    return v;
}

bool QSSnsWeb::usable(const std::string& url)
{
    return url.size() > 8 && url.compare(0, 8, "https://") == 0;
}

std::string QSSnsWeb::messageText(const std::string& text, const std::string& fallback)
{
    if (!qs_isValidUTF8(qvdata_fromString(text)))
        return fallback;
    if (text.size() <= kMaxMessageBytes)
        return text;
    // If the byte at the cut is a UTF-8 continuation byte, step back to its lead byte so no
    // character is split: with a three-byte character at bytes 1022 to 1024, the cut moves from
    // 1024 to 1022 and 1022 bytes are kept.
    size_t cut = kMaxMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::optional<nlohmann::json> QSSnsWeb::parse(const std::string& body, std::string* error)
{
    // Depth is checked before parsing so that the parser never recurses
    // deeper than the cap.
    if (jsonNestsDeeperThan(body.data(), body.size(), kMaxDepth)) {
        if (error)
            *error = "answer nests too deeply";
        return std::nullopt;
    }
    // With exceptions off, malformed input yields a discarded value instead of throwing.
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        if (error)
            *error = "answer is not JSON";
        return std::nullopt;
    }
    return value;
}

void QSSnsWeb::fetch(const std::string& method, const std::string& url,
                     const std::vector<std::pair<std::string, std::string>>& headers, const std::string& formBody,
                     std::function<void(Answer&&)> done)
{
    ghttp_Request request = qs_kitHttpRequest();
    request.method = method;
    request.url = url;
    request.headers = headers;
    // Only POST carries the form body and its content type; other methods send headers alone.
    if (method == "POST") {
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        request.body = formBody;
        request.hasBody = true;
    }
    request.done = [done = std::move(done)](ghttp_Result&& result) {
        Answer answer;
        // A transport failure gives status -1 and a description, the library's own text or a
        // generic one. A completed answer outside 200 to 299 is described by its status, as in
        // "HTTP status 404". So an empty description means success.
        answer.status = result.failure == ghttp_Failure::None ? result.status : -1;
        answer.body = std::move(result.body);
        if (result.failure != ghttp_Failure::None)
            answer.description = result.description.empty() ? "network failure" : result.description;
        else if (answer.status < 200 || answer.status > 299)
            answer.description = "HTTP status " + std::to_string(answer.status);
        if (done)
            done(std::move(answer));
    };
    ghttp_start(std::move(request));
}

std::unique_ptr<BrowserSignIn> QSSnsWeb::browserSignIn(BrowserSignInRequest request,
                                                       std::function<void(BrowserSignInOutcome&&)> done)
{
    // The timeout, opener and clock are always overwritten here, so callers set only the sign-in
    // specific fields.
    request.timeoutSeconds = static_cast<double>(get().signInTimeoutSeconds);
    request.openUrl = [](const std::string& url) { openUrl(url.c_str()); };
    request.now = [] { return clockSeconds(); };
    // Callback and outcome sit behind shared pointers so the closures holding them stay copyable;
    // the outcome is then handed to done on the main thread.
    auto shared = std::make_shared<std::function<void(BrowserSignInOutcome&&)>>(std::move(done));
    return BrowserSignIn::start(std::move(request), [shared](BrowserSignInOutcome&& outcome) {
        auto moved = std::make_shared<BrowserSignInOutcome>(std::move(outcome));
        qs_runOnMainThread([shared, moved] { (*shared)(std::move(*moved)); });
    });
}

std::optional<QSSnsWeb::Tokens> QSSnsWeb::readTokens(const nlohmann::json& answer)
{
    // A missing, non-string or empty access_token means no tokens; refresh_token is optional and
    // stays empty when absent or not text.
    if (!answer.is_object() || !answer.contains("access_token") || !answer["access_token"].is_string() ||
        answer["access_token"].get<std::string>().empty())
        return std::nullopt;
    Tokens tokens;
    tokens.accessToken = answer["access_token"].get<std::string>();
    if (answer.contains("refresh_token") && answer["refresh_token"].is_string())
        tokens.refreshToken = answer["refresh_token"].get<std::string>();
    // Without a lifetime expiresAt stays 0; otherwise it is the current time plus the lifetime,
    // for example 3600 seconds from now.
    if (std::optional<int64_t> lifetime = readLifetime(answer))
        tokens.expiresAt = static_cast<int64_t>(time(nullptr)) + *lifetime;
    return tokens;
}

std::optional<int64_t> QSSnsWeb::readLifetime(const nlohmann::json& answer)
{
    if (!answer.is_object() || !answer.contains("expires_in"))
        return std::nullopt;
    const nlohmann::json& value = answer["expires_in"];
    double seconds = 0;
    if (value.is_number_float()) {
        seconds = value.get<double>();
    } else if (value.is_number()) {
        // Whole numbers are compared as whole numbers: a double would round
        // the largest ones.
        const int64_t whole = qsobject_numberToInt64(value);
        // Zero or a negative whole number yields nothing; anything above kMaxLifetimeSeconds,
        // which is 316224000 seconds, becomes that cap.
        if (whole <= 0)
            return std::nullopt;
        return std::min(whole, kMaxLifetimeSeconds);
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, seconds);
        // Out of range while the whole text parsed and no minus sign leads. The value is then
        // either huge, such as "1e400", which becomes the cap, or so small, such as "1e-400", that
        // it becomes one second.
        if (error == std::errc::result_out_of_range && stop == end && text[0] != '-') {
            // Beyond a double's range: a tiny one has a negative exponent.
            const bool tiny = text.find("e-") != std::string::npos || text.find("E-") != std::string::npos;
            return tiny ? 1 : kMaxLifetimeSeconds;
        }
        // Trailing text such as "3600s", or no number at all, yields nothing.
        if (error != std::errc() || stop != end)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (std::isnan(seconds) || seconds <= 0)
        return std::nullopt;
    if (seconds >= static_cast<double>(kMaxLifetimeSeconds))
        return kMaxLifetimeSeconds;
    // Fractions round up with a one-second floor: 0.3 gives 1 and 3600.2 gives 3601.
    return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(seconds)));
}

void QSSnsWeb::exchangeCode(const std::string& tokenUrl, const std::string& clientId,
                            const std::optional<std::string>& clientSecret, const BrowserSignInOutcome& outcome,
                            std::function<void(std::optional<Tokens>, const std::string& error)> done)
{
    // The code, redirect address and verifier all come from the browser outcome; client_secret is
    // added only when one is given.
    std::vector<std::pair<std::string, std::string>> form = {
        {"grant_type", "authorization_code"},
        {"code", outcome.code},
        {"redirect_uri", outcome.redirectUri},
        {"client_id", clientId},
        {"code_verifier", outcome.verifier},
    };
    if (clientSecret)
        form.emplace_back("client_secret", *clientSecret);
    fetch("POST", tokenUrl, {}, BrowserSignIn::formEncode(form), [done = std::move(done)](Answer&& answer) {
        std::string error;
        std::optional<nlohmann::json> json = parse(answer.body, &error);
        // Success needs both a 2xx answer and JSON holding an access token; a 2xx JSON answer
        // without one falls through as an error.
        if (answer.description.empty() && json) {
            if (std::optional<Tokens> tokens = readTokens(*json)) {
                done(std::move(tokens), std::string());
                return;
            }
            error = "token answer without a token";
        }
        // The service's own error text where it gives one.
        if (json && json->is_object()) {
            // error_description is tried before error, each as text or as an object with a string
            // message. The first found becomes the message, bounded by messageText with the parse
            // or missing-token error as fallback.
            for (const char* key : {"error_description", "error"}) {
                if (json->contains(key) && (*json)[key].is_string()) {
                    done(std::nullopt, messageText((*json)[key].get<std::string>(), error));
                    return;
                }
                if (json->contains(key) && (*json)[key].is_object() && (*json)[key].contains("message") &&
                    (*json)[key]["message"].is_string()) {
                    done(std::nullopt, messageText((*json)[key]["message"].get<std::string>(), error));
                    return;
                }
            }
        }
        // Without any service text, the transport or HTTP description is preferred over the parse
        // error.
        done(std::nullopt, answer.description.empty() ? error : answer.description);
    });
}
