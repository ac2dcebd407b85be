/*
 * Connects the game to Google sign-in. Signing in goes through the system browser and swaps the
 * code for tokens, sending the client secret when one is configured. The access token, refresh
 * token and expiry are kept as JSON in a keychain item, and setup reloads them when the connector
 * is constructed. canAuthorize alone decides whether the player is connected: a live access token
 * or any refresh token is enough. fetchApi sends every authorised GET to the API base. When the
 * access token has expired and a refresh token exists, it first renews the token and persists the
 * result. nextPageOffest_ holds the service's nextPageToken between friends pages.
 */
#include "qsgooglesignin.h"

#include "browsersignin.h"
#include "gdevice.h"
#include "gprint.h"
#include "keychainitem.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qsobject.h"
#include "qsresource.h"
#include "qssnsweb.h"

#include <ctime>

namespace {

// The profile path, appended to googleApiUrl by fetchApi.
const char* const kProfilePath = "/plus/v1/people/me";
// This path already carries a query, which is why a page token is added with "&".
const char* const kPeoplePath = "/plus/v1/people/me/people/visible?maxResults=100";
const char* const kNotConnected = "not connected";
const char* const kEmptyInfo = "empty info";

// Only string values count here; a number, null or object gives none.
std::optional<std::string> textAt(const nlohmann::json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return std::nullopt;
    return object[key].get<std::string>();
}

// Returns image.url, or empty text when it is absent or not a string.
std::string imageOf(const nlohmann::json& object)
{
    if (object.is_object() && object.contains("image"))
        return textAt(object["image"], "url").value_or(std::string());
    return std::string();
}

// The answer's object, or why there is none: the fetch's or the parser's
// text, or emptyText for an empty answer.
std::optional<nlohmann::json> answerObject(const std::string& body, const std::string& error, const char* emptyText,
                                           std::string& failure)
{
    // The fetch's error takes precedence, and the body is then ignored.
    if (!error.empty()) {
        failure = error;
        return std::nullopt;
    }
    // When parsing fails, none is returned with whatever text the parser put into failure.
    std::optional<nlohmann::json> object = QSSnsWeb::parse(body, &failure);
    // An answer of "{}" or "[1]" parses but yields emptyText; only a non-empty object is returned.
    if (object && (!object->is_object() || object->empty())) {
        failure = emptyText;
        return std::nullopt;
    }
    return object;
}

// Seconds since the epoch, in the same unit as Auth::expiresAt.
int64_t now()
{
    return static_cast<int64_t>(time(nullptr));
}

} // namespace

QSGoogleSignIn::QSGoogleSignIn(std::string clientID, std::optional<std::string> clientSecret)
    : clientID_(std::move(clientID)), clientSecret_(std::move(clientSecret))
{
    // setup restores a login kept from an earlier run.
    setup();
}

QSGoogleSignIn::~QSGoogleSignIn() = default;

std::shared_ptr<QSGoogleSignIn> QSGoogleSignIn::fromConfig(const QSConfigValues& config)
{
    // Without GPlusClientID in the config info, there is no connector and null is returned.
    const auto id = config.info.find("GPlusClientID");
    if (id == config.info.end())
        return nullptr;
    // A desktop client's token endpoint wants the secret with every exchange and renewal.
    const auto secret = config.info.find("GPlusClientSecret");
    return std::make_shared<QSGoogleSignIn>(
        id->second, secret == config.info.end() ? std::nullopt : std::optional<std::string>(secret->second));
}

void QSGoogleSignIn::setup()
{
    // A login already usable in memory is left as it is.
    if (canAuthorize())
        return;
    auth_.reset();
    // Text that cannot be parsed, or is not an object, leaves auth_ empty, so the player is not
    // connected.
    const nlohmann::json kept = nlohmann::json::parse(KeychainItem(kKeychainItem).account(), nullptr, false);
    if (!kept.is_object())
        return;
    // Missing fields become empty tokens and an expiry of 0. The result may still fail
    // canAuthorize, for example when it is expired and has no refresh token.
    Auth auth;
    auth.accessToken = textAt(kept, "accessToken").value_or(std::string());
    auth.refreshToken = textAt(kept, "refreshToken").value_or(std::string());
    if (kept.contains("expiresAt") && kept["expiresAt"].is_number_integer())
        auth.expiresAt = qsobject_numberToInt64(kept["expiresAt"]);
    auth_ = auth;
}

// For example, an access token with expiresAt 0 gives true, and an expired access token with a
// refresh token also gives true, since fetchApi renews it. An expired token without a refresh
// token gives false.
bool QSGoogleSignIn::canAuthorize() const
{
    if (!auth_)
        return false;
    if (!auth_->accessToken.empty() && (auth_->expiresAt == 0 || auth_->expiresAt > now()))
        return true;
    return !auth_->refreshToken.empty();
}

// Memory and the keychain are updated together, with the same keys that setup reads.
void QSGoogleSignIn::keep(const Auth& auth)
{
    auth_ = auth;
    KeychainItem(kKeychainItem)
        .setAccount(nlohmann::json{{"accessToken", auth.accessToken},
                                   {"refreshToken", auth.refreshToken},
                                   {"expiresAt", auth.expiresAt}}
                        .dump());
}

void QSGoogleSignIn::fetchApi(const std::string& pathAndQuery,
                              std::function<void(const std::string& body, const std::string& error)> done)
{
    const QSSnsWebValues web = QSSnsWeb::get();
    // Without an API base or a login, done is called at once with kNotConfigured.
    if (!QSSnsWeb::usable(web.googleApiUrl) || !auth_) {
        done(std::string(), QSSnsWeb::kNotConfigured);
        return;
    }
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    // get reads auth_->accessToken when it runs, not when it is made, so after a renewal it sends
    // the new token.
    auto get = [this, weakSelf, url = web.googleApiUrl + pathAndQuery, done]() {
        QSSnsWeb::fetch("GET", url, {{"Authorization", "Bearer " + auth_->accessToken}}, std::string(),
                        [done](QSSnsWeb::Answer&& answer) {
                            // Status and size only: the answers hold the player's profile.
                            gprint_verbose("google: answer status %d, %zu bytes", answer.status, answer.body.size());
                            // On failure, the message is the body when there is one, otherwise the
                            // transport's description, which is also messageText's fallback.
                            if (!answer.description.empty()) {
                                done(std::string(), QSSnsWeb::messageText(answer.body.empty() ? answer.description
                                                                                              : answer.body,
                                                                          answer.description));
                                return;
                            }
                            done(answer.body, std::string());
                        });
    };
    // An expiry of 0 never expires. An expired token without a refresh token is still sent as it
    // is.
    const bool expired = auth_->expiresAt != 0 && auth_->expiresAt <= now();
    if (!expired || auth_->refreshToken.empty()) {
        get();
        return;
    }
    if (!QSSnsWeb::usable(web.googleTokenUrl)) {
        done(std::string(), QSSnsWeb::kNotConfigured);
        return;
    }
    // A refresh-token grant; the client secret is added only when configured.
    std::vector<std::pair<std::string, std::string>> form = {
        {"grant_type", "refresh_token"}, {"refresh_token", auth_->refreshToken}, {"client_id", clientID_}};
    if (clientSecret_)
        form.emplace_back("client_secret", *clientSecret_);
    QSSnsWeb::fetch("POST", web.googleTokenUrl, {}, BrowserSignIn::formEncode(form),
                    [this, weakSelf, get, done](QSSnsWeb::Answer&& answer) {
                        // If the connector is gone or logged out in the meantime, done is never
                        // called.
                        if (!weakSelf.lock() || !auth_)
                            return;
                        std::string error;
                        std::optional<nlohmann::json> json = QSSnsWeb::parse(answer.body, &error);
                        std::optional<QSSnsWeb::Tokens> tokens;
                        if (answer.description.empty() && json)
                            tokens = QSSnsWeb::readTokens(*json);
                        if (!tokens) {
                            // The failure text is the transport's description, or "token renewal
                            // failed" when the answer arrived but held no usable tokens.
                            done(std::string(), answer.description.empty() ? "token renewal failed"
                                                                           : answer.description);
                            return;
                        }
                        // The old refresh token is kept unless the service sent a new one.
                        Auth renewed = *auth_;
                        renewed.accessToken = tokens->accessToken;
                        renewed.expiresAt = tokens->expiresAt;
                        if (!tokens->refreshToken.empty())
                            renewed.refreshToken = tokens->refreshToken;
                        // The renewed login is persisted before the GET is retried, so a later run
                        // starts from it.
                        keep(renewed);
                        get();
                    });
}

void QSGoogleSignIn::loginWithParentViewController(kitui::ViewController*, QSSnsCompleteBlock completeBlock)
{
    auto report = [completeBlock](int32_t code, const std::string& message, std::optional<nlohmann::json> data) {
        if (completeBlock)
            completeBlock(code, message, data);
    };
    const QSSnsWebValues web = QSSnsWeb::get();
    // The client id, three addresses and a scope prefix are all required. Unlike Facebook, an
    // existing login is not cleared before signing in.
    if (clientID_.empty() || !QSSnsWeb::usable(web.googleAuthorizeUrl) || !QSSnsWeb::usable(web.googleTokenUrl) ||
        !QSSnsWeb::usable(web.googleApiUrl) || web.googleScopePrefix.empty()) {
        report(QSSnsCode::GPlusLoginFailed, QSSnsWeb::kNotConfigured, std::nullopt);
        return;
    }
    BrowserSignInRequest request;
    request.authorizeUrl = web.googleAuthorizeUrl;
    request.clientId = clientID_;
    request.scopes = {web.googleScopePrefix + "/auth/plus.login", web.googleScopePrefix + "/auth/plus.me", "profile",
                      web.googleScopePrefix + "/auth/userinfo.email"};
    // Asks the sign-in page for the device language.
    request.extraParams = {{"hl", getLanguage()}};
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    signIn_ = QSSnsWeb::browserSignIn(std::move(request), [this, weakSelf, report, web](BrowserSignInOutcome&& outcome) {
        if (!weakSelf.lock())
            return;
        // The browser has answered, so its sign-in object is released.
        signIn_.reset();
        // A cancel is reported as UserCancel with the localised text. Any other non-code outcome
        // becomes GPlusLoginFailed.
        if (outcome.kind == BrowserSignInOutcome::Cancelled) {
            report(QSSnsCode::UserCancel, QSResource::textWithID(QSText::LoginCancel), std::nullopt);
            return;
        }
        if (outcome.kind != BrowserSignInOutcome::Code) {
            report(QSSnsCode::GPlusLoginFailed, QSSnsWeb::messageText(outcome.message, "sign-in failed"),
                   std::nullopt);
            return;
        }
        QSSnsWeb::exchangeCode(
            web.googleTokenUrl, clientID_, clientSecret_, outcome,
            [this, weakSelf, report](std::optional<QSSnsWeb::Tokens> tokens, const std::string& error) {
                if (!weakSelf.lock())
                    return;
                if (!tokens) {
                    report(QSSnsCode::GPlusLoginFailed, error, std::nullopt);
                    return;
                }
                // The tokens are kept before the profile fetch, because fetchApi needs auth_.
                keep(Auth{tokens->accessToken, tokens->refreshToken, tokens->expiresAt});
                fetchApi(kProfilePath, [this, weakSelf, report](const std::string& body, const std::string& error) {
                    if (!weakSelf.lock())
                        return;
                    std::string failure;
                    std::optional<nlohmann::json> me = answerObject(body, error, "google userinfo empty", failure);
                    // A failed profile read is reported, but the stored tokens remain, so
                    // canAuthorize may still answer true.
                    if (!me) {
                        report(QSSnsCode::GPlusWebProfileFailed, failure, std::nullopt);
                        return;
                    }
                    // The access token is always reported; the id is added only when the profile
                    // has it as a string.
                    nlohmann::json data = {{QSSnsKey::AccessToken, auth_->accessToken}};
                    if (std::optional<std::string> id = textAt(*me, "id"))
                        data[QSSnsKey::ID] = *id;
                    report(0, std::string(), data);
                });
            });
    });
}

void QSGoogleSignIn::logoutWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    // The browser sign-in and the kept login are dropped before revoking.
    signIn_.reset();
    KeychainItem(kKeychainItem).reset();
    const std::string revokeUrl = QSSnsWeb::get().googleRevokeUrl;
    if (auth_ && QSSnsWeb::usable(revokeUrl)) {
        // Revocation prefers the refresh token. The request is not waited for and its answer is
        // ignored.
        const std::string token = auth_->refreshToken.empty() ? auth_->accessToken : auth_->refreshToken;
        QSSnsWeb::fetch("POST", revokeUrl, {}, BrowserSignIn::formEncode({{"token", token}}),
                        [](QSSnsWeb::Answer&&) {});
    }
    // A revoked authorisation cannot authorise any more.
    auth_.reset();
    // Logging out always reports success, whether or not a revoke was sent.
    if (completeBlock)
        completeBlock(0, std::string(), std::nullopt);
}

void QSGoogleSignIn::isConnectWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    if (!completeBlock)
        return;
    // This answers synchronously from the local state alone, and no request is made.
    if (canAuthorize())
        completeBlock(0, std::string(), std::nullopt);
    else
        completeBlock(QSSnsCode::GPlusNotConnected, kNotConnected, std::nullopt);
}

void QSGoogleSignIn::getUserinfoWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    auto report = [completeBlock](int32_t code, const std::string& message, std::optional<nlohmann::json> data) {
        if (completeBlock)
            completeBlock(code, message, data);
    };
    // This check uses no network; fetchApi may still renew an expired token or fail afterwards.
    if (!canAuthorize()) {
        report(QSSnsCode::GPlusProfileNotSignedIn, kNotConnected, std::nullopt);
        return;
    }
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    fetchApi(kProfilePath, [weakSelf, report](const std::string& body, const std::string& error) {
        if (!weakSelf.lock())
            return;
        std::string failure;
        std::optional<nlohmann::json> me = answerObject(body, error, kEmptyInfo, failure);
        if (!me) {
            report(QSSnsCode::GPlusProfileFailed, failure, std::nullopt);
            return;
        }
        std::string email;
        // The email comes from the first entry's "value" and is empty when there is none.
        if (me->contains("emails") && (*me)["emails"].is_array() && !(*me)["emails"].empty())
            email = textAt((*me)["emails"][0], "value").value_or(std::string());
        // The email and picture keys are always present, possibly empty. The id, name and birthday
        // are added only when they are strings.
        nlohmann::json data = {{QSSnsKey::Email, email}, {QSSnsKey::PictureURL, imageOf(*me)}};
        if (std::optional<std::string> id = textAt(*me, "id"))
            data[QSSnsKey::ID] = *id;
        if (std::optional<std::string> name = textAt(*me, "displayName"))
            data[QSSnsKey::PersonName] = *name;
        if (std::optional<std::string> birthday = textAt(*me, "birthday"))
            data[QSSnsKey::Birthday] = *birthday;
        report(0, std::string(), data);
    });
}

void QSGoogleSignIn::getFriendsWithNextPage(bool nextPage, QSSnsFriendsBlock completeBlock)
{
    // A first-page request drops the cursor, so the request carries no pageToken.
    if (!nextPage)
        nextPageOffest_.reset();
    if (!canAuthorize()) {
        if (completeBlock)
            completeBlock(QSSnsCode::GPlusNotConnected, kNotConnected, false, nullptr);
        return;
    }
    // The cursor is the service's text: escaped so that it stays one value.
    std::string path = kPeoplePath;
    if (nextPageOffest_)
        path += "&" + BrowserSignIn::formEncode({{"pageToken", *nextPageOffest_}});
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    fetchApi(path, [this, weakSelf, completeBlock](const std::string& body, const std::string& error) {
        if (!weakSelf.lock())
            return;
        std::string failure;
        std::optional<nlohmann::json> page = answerObject(body, error, kEmptyInfo, failure);
        // A failure also drops the cursor, so the next "next page" request starts again from the
        // first page.
        if (!page) {
            nextPageOffest_.reset();
            if (completeBlock)
                completeBlock(QSSnsCode::GPlusFriendsFailed, failure, false, nullptr);
            return;
        }
        // A missing or non-string nextPageToken leaves the cursor as none, and the block is then
        // told there are no more pages.
        nextPageOffest_ = textAt(*page, "nextPageToken");
        auto friends = std::make_shared<QSSnsUserArray>();
        if (page->contains("items") && (*page)["items"].is_array()) {
            for (const nlohmann::json& entry : (*page)["items"]) {
                auto user = std::make_shared<QSSnsUser>();
                user->memID = textAt(entry, "id");
                user->birthDay = textAt(entry, "birthday");
                user->name = textAt(entry, "displayName");
                user->pictureURL = imageOf(entry);
                // Friends from this service never carry a gender.
                user->gender = QSSnsGenderNotGiven;
                friends->addObject(user);
            }
        }
        if (completeBlock)
            completeBlock(0, std::string(), nextPageOffest_.has_value(), friends);
    });
}

void QSGoogleSignIn::getFriendsAllWithCompleteBlock(QSSnsFriendsBlock completeBlock)
{
    // Resetting first makes the base class's page walk begin at the first page.
    nextPageOffest_.reset();
    QSSns::getFriendsAllWithCompleteBlock(std::move(completeBlock));
}

void QSGoogleSignIn::getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    if (!completeBlock)
        return;
    // Nothing is renewed here, so with only the refresh token valid, the stored access token may
    // be past its expiry.
    if (!canAuthorize()) {
        completeBlock(QSSnsCode::GPlusNoToken, kNotConnected, std::nullopt);
        return;
    }
    completeBlock(0, std::string(),
                  nlohmann::json{{QSSnsKey::AccessToken, auth_->accessToken},
                                 {QSSnsKey::SnsName, QSSnsService::GoogleToken}});
}
