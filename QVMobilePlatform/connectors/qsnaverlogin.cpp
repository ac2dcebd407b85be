/*
 * Implements the shared Naver connection: OAuth sign-in through the system browser, plus refresh
 * and deletion of the token. The access token, refresh token and expiry are kept together as one
 * JSON text in the keychain item "naver", and every reader parses that text again. Sign-in runs in
 * several steps. requestThirdPartyLogin opens the browser and records its state.
 * returnToApplication turns the browser's outcome into the "<scheme>://thirdPartyLoginResult?..."
 * address and delivers it through the URL entry or the URL owner. receiveAccessToken then checks
 * the state and exchanges the code. Refresh and deletion go through postToToken. Every report goes
 * to the weakly held receiver and is dropped if that receiver is gone.
 */
#include "qsnaverlogin.h"

#include "keychainitem.h"
#include "qsobject.h"
#include "qssnsweb.h"
#include "urlentry.h"

#include <ctime>

namespace {

std::string valueOf(const std::vector<std::pair<std::string, std::string>>& params, const char* name)
{
    for (const auto& [key, value] : params)
        if (key == name)
            return value;
    return std::string();
}

} // namespace

QSNaverLoginConnection& QSNaverLoginConnection::shared()
{
    // Never destroyed: it lives as long as the account.
    static auto* connection = new QSNaverLoginConnection;
    return *connection;
}

QSNaverLoginConnection::Stored QSNaverLoginConnection::stored() const
{
    Stored tokens;
    // Parsing does not throw: unreadable or empty text gives a non-object, which yields empty
    // tokens. Fields that are missing or of the wrong type stay empty or 0.
    const nlohmann::json item = nlohmann::json::parse(KeychainItem(kKeychainItem).account(), nullptr, false);
    if (!item.is_object())
        return tokens;
    if (item.contains("accessToken") && item["accessToken"].is_string())
        tokens.accessToken = item["accessToken"].get<std::string>();
    if (item.contains("refreshToken") && item["refreshToken"].is_string())
        tokens.refreshToken = item["refreshToken"].get<std::string>();
    if (item.contains("expiresAt") && item["expiresAt"].is_number_integer())
        tokens.expiresAt = qsobject_numberToInt64(item["expiresAt"]);
    return tokens;
}

void QSNaverLoginConnection::store(const Stored& tokens)
{
    KeychainItem(kKeychainItem)
        .setAccount(nlohmann::json{{"accessToken", tokens.accessToken},
                                   {"refreshToken", tokens.refreshToken},
                                   {"expiresAt", tokens.expiresAt}}
                        .dump());
}

std::optional<std::string> QSNaverLoginConnection::accessToken() const
{
    const Stored tokens = stored();
    // An empty stored token counts as no token.
    return tokens.accessToken.empty() ? std::nullopt : std::optional<std::string>(tokens.accessToken);
}

bool QSNaverLoginConnection::isValidAccessTokenExpireTimeNow() const
{
    const Stored tokens = stored();
    // An expiry of 0 never expires. Otherwise the comparison is strict: with expiresAt 1000, the
    // token is valid at time 999 and invalid at time 1000.
    return !tokens.accessToken.empty() &&
           (tokens.expiresAt == 0 || tokens.expiresAt > static_cast<int64_t>(time(nullptr)));
}

void QSNaverLoginConnection::resetToken()
{
    // Removes all three values at once.
    KeychainItem(kKeychainItem).reset();
}

void QSNaverLoginConnection::fail(const std::string& description)
{
    // Every failure of this connection carries code -1.
    if (const std::shared_ptr<QSNaverLoginReceiver> receiver = receiver_.lock())
        receiver->didFailWithError(-1, description);
}

void QSNaverLoginConnection::requestThirdPartyLogin()
{
    // Clearing the earlier sign-in means an answer that arrives late for it no longer matches any
    // state.
    signIn_.reset();
    pendingState_.clear();
    pendingRedirectUri_.clear();
    pendingVerifier_.clear();
    const QSSnsWebValues web = QSSnsWeb::get();
    // Fails before any browser opens when the key, the scheme or either address is missing.
    if (consumerKey_.empty() || urlScheme_.empty() || !QSSnsWeb::usable(web.naverAuthorizeUrl) ||
        !QSSnsWeb::usable(web.naverTokenUrl)) {
        fail(QSSnsWeb::kNotConfigured);
        return;
    }
    BrowserSignInRequest request;
    request.authorizeUrl = web.naverAuthorizeUrl;
    request.clientId = consumerKey_;
    // The connection is never destroyed, so capturing this stays valid.
    signIn_ = QSSnsWeb::browserSignIn(std::move(request), [this](BrowserSignInOutcome&& outcome) {
        signIn_.reset();
        returnToApplication(outcome);
    });
    // When no sign-in was created, no state is pending, so any returned address is read as failed.
    if (signIn_)
        pendingState_ = signIn_->state();
}

void QSNaverLoginConnection::returnToApplication(const BrowserSignInOutcome& outcome)
{
    std::vector<std::pair<std::string, std::string>> params;
    switch (outcome.kind) {
    case BrowserSignInOutcome::Code:
        // Only a code outcome keeps the redirect address and verifier, because only the code
        // exchange needs them.
        pendingRedirectUri_ = outcome.redirectUri;
        pendingVerifier_ = outcome.verifier;
        params = {{"code", outcome.code}};
        break;
    case BrowserSignInOutcome::Cancelled: params = {{"error", "access_denied"}}; break;
    case BrowserSignInOutcome::Failed:
        params = {{"error", "server_error"}, {"error_description", outcome.message}};
        break;
    }
    // The state is appended for every outcome so receiveAccessToken can match it. For example, a
    // cancel with state s becomes "?error=access_denied&state=s".
    params.emplace_back("state", pendingState_);
    const std::string url = urlScheme_ + kResultPath + "?" + BrowserSignIn::formEncode(params);
    // The application's URL entry takes precedence. Without an entry or a URL owner, the address
    // is dropped.
    if (const services::UrlEntry entry = services::urlEntry())
        entry(url, std::string());
    else if (urlOwner_)
        urlOwner_(url, std::string());
}

int QSNaverLoginConnection::receiveAccessToken(const std::string& url)
{
    const size_t question = url.find('?');
    // An address without '?' has no query, so it has no state and is read as failed.
    const auto params = BrowserSignIn::parseQuery(question == std::string::npos ? std::string() : url.substr(question + 1));
    // Only the answer of the sign-in this connection started counts; any
    // other ends that sign-in as failed.
    const std::string state = pendingState_;
    const std::string redirectUri = pendingRedirectUri_;
    const std::string verifier = pendingVerifier_;
    // The pending sign-in is consumed before any check, so each sign-in is answered at most once;
    // a second delivery of the same address fails.
    signIn_.reset();
    pendingState_.clear();
    pendingRedirectUri_.clear();
    pendingVerifier_.clear();
    if (state.empty() || valueOf(params, "state") != state)
        return ReceiveFailed;
    if (valueOf(params, "error") == "access_denied")
        return ReceiveCancelled;
    // A server_error answer has no code and falls through to ReceiveFailed.
    const std::string code = valueOf(params, "code");
    if (code.empty() || redirectUri.empty())
        return ReceiveFailed;
    BrowserSignInOutcome outcome;
    outcome.kind = BrowserSignInOutcome::Code;
    outcome.code = code;
    outcome.redirectUri = redirectUri;
    outcome.verifier = verifier;
    QSSnsWeb::exchangeCode(QSSnsWeb::get().naverTokenUrl, consumerKey_, consumerSecret_, outcome,
                           [this](std::optional<QSSnsWeb::Tokens> tokens, const std::string& error) {
                               if (!tokens) {
                                   fail(error);
                                   return;
                               }
                               store({tokens->accessToken, tokens->refreshToken, tokens->expiresAt});
                               if (const auto receiver = receiver_.lock())
                                   receiver->didFinishTokenWithAuthCode();
                           });
    // ReceiveSuccess means only that the exchange has started; its end reaches the receiver.
    return ReceiveSuccess;
}

void QSNaverLoginConnection::postToToken(const std::string& held, const char* missing,
                                         std::vector<std::pair<std::string, std::string>> form,
                                         std::function<void(std::string error, std::optional<nlohmann::json>)> done)
{
    const std::string tokenUrl = QSSnsWeb::get().naverTokenUrl;
    if (!QSSnsWeb::usable(tokenUrl)) {
        fail(QSSnsWeb::kNotConfigured);
        return;
    }
    if (held.empty()) {
        fail(missing);
        return;
    }
    // The client's id and secret go right after the first field. For example, a refresh sends
    // grant_type, client_id, client_secret, refresh_token.
    form.insert(form.begin() + 1, {{"client_id", consumerKey_}, {"client_secret", consumerSecret_}});
    QSSnsWeb::fetch("POST", tokenUrl, {}, BrowserSignIn::formEncode(form),
                    [done = std::move(done)](QSSnsWeb::Answer&& answer) {
                        std::string error = answer.description;
                        // A parse error is recorded only when the transport reported none. Any
                        // error discards the JSON.
                        std::optional<nlohmann::json> json =
                            QSSnsWeb::parse(answer.body, error.empty() ? &error : nullptr);
                        if (!error.empty())
                            json.reset();
                        done(std::move(error), std::move(json));
                    });
}

void QSNaverLoginConnection::requestAccessTokenWithRefreshToken()
{
    const Stored held = stored();
    postToToken(held.refreshToken, "no refresh token",
                {{"grant_type", "refresh_token"}, {"refresh_token", held.refreshToken}},
                [this, held](std::string error, std::optional<nlohmann::json> json) {
                    const std::optional<QSSnsWeb::Tokens> tokens =
                        json ? QSSnsWeb::readTokens(*json) : std::nullopt;
                    if (!tokens) {
                        fail(error.empty() ? "token answer without a token" : error);
                        return;
                    }
                    // When the answer carries no new refresh token, the one that was sent is kept.
                    store({tokens->accessToken,
                           tokens->refreshToken.empty() ? held.refreshToken : tokens->refreshToken,
                           tokens->expiresAt});
                    if (const auto receiver = receiver_.lock())
                        receiver->didFinishTokenWithRefreshToken();
                });
}

void QSNaverLoginConnection::requestDeleteToken()
{
    const Stored held = stored();
    postToToken(held.accessToken, "no token",
                {{"grant_type", "delete"}, {"access_token", held.accessToken}, {"service_provider", "NAVER"}},
                [this](std::string error, std::optional<nlohmann::json> json) {
                    // Deletion counts as done only when the answer is a JSON object without an
                    // "error" field.
                    if (error.empty() && (!json || !json->is_object() || json->contains("error")))
                        error = "token deletion refused";
                    if (!error.empty()) {
                        fail(error);
                        return;
                    }
                    // Local tokens are cleared only after the server has confirmed the deletion.
                    resetToken();
                    if (const auto receiver = receiver_.lock())
                        receiver->didFinishDeleteToken();
                });
}
