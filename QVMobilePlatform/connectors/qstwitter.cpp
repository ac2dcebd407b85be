/*
 * Connects to Twitter through OAuth 1.0a: call signs each request with a set of credentials and
 * turns the answer into ok, body and a description. Sign-in takes three steps.
 * loginWithParentViewController gets a request token with the browser listener as callback and
 * opens the authorisation page. The browser outcome reaches setOAuthToken, which trades the
 * verifier for an access token saved in user defaults. twitter_ holds the sign-in in progress, and
 * token_, tokenSecret_ and twitterID_ hold the signed-in account, which profile, friends and token
 * requests first verify through isConnectWithCompleteBlock.
 */
#include "qstwitter.h"

#include "browsersignin.h"
#include "gprint.h"
#include "qscodes.h"
#include "qsobject.h"
#include "qsresource.h"
#include "qssnsweb.h"
#include "userdefaults.h"

namespace {

// User defaults keys of the signed-in account. The constructor reads them back, setOAuthToken
// writes them and logout overwrites them with empty text.
const char* const kTokenKey = "twitterToken";
const char* const kTokenSecretKey = "twitterTokenSecret";
const char* const kIDKey = "twitterID";

// Anything but a string, an absent key included, gives nothing; the empty text logout leaves
// behind comes back as an empty string.
std::optional<std::string> storedText(const char* key)
{
    const nlohmann::json value = UserDefaults::standardUserDefaults().objectForKey(key);
    return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

// The first pair with the name wins; a missing name gives empty text, which the callers treat as
// not sent.
std::string valueOf(const QSOAuth1::Params& params, const char* name)
{
    for (const auto& [key, value] : params)
        if (key == name)
            return value;
    return std::string();
}

// The text form of a user's "id": exact for 64-bit numbers.
std::optional<std::string> idText(const nlohmann::json& user)
{
    if (!user.is_object() || !user.contains("id"))
        return std::nullopt;
    const nlohmann::json& id = user["id"];
    // Unsigned is tried first so ids above the signed 64-bit range keep every digit; floats and
    // other kinds give nothing.
    if (id.is_number_unsigned())
        return std::to_string(id.get<uint64_t>());
    if (id.is_number_integer())
        return std::to_string(id.get<int64_t>());
    if (id.is_string())
        return id.get<std::string>();
    return std::nullopt;
}

std::optional<std::string> textOf(const nlohmann::json& object, const char* key)
{
    if (object.is_object() && object.contains(key) && object[key].is_string())
        return object[key].get<std::string>();
    return std::nullopt;
}

// The next cursor of a friends page as text; none when absent.
std::optional<std::string> cursorOf(const nlohmann::json& page)
{
    // next_cursor_str is preferred because the text carries the cursor exactly; an integer
    // next_cursor is the fallback.
    if (std::optional<std::string> text = textOf(page, "next_cursor_str"))
        return text;
    if (page.is_object() && page.contains("next_cursor") && page["next_cursor"].is_number_integer())
        return qsobject_numberToText(page["next_cursor"]);
    return std::nullopt;
}

} // namespace

QSTwitter::QSTwitter(std::optional<std::string> consumerKey, std::optional<std::string> consumerSecret,
                     std::optional<std::string> callbackURL)
    : consumerKey_(std::move(consumerKey)), consumerSecret_(std::move(consumerSecret)),
      callbackURL_(std::move(callbackURL))
{
    // A saved account is picked up at construction, so requests can be signed without a new
    // sign-in.
    token_ = storedText(kTokenKey);
    tokenSecret_ = storedText(kTokenSecretKey);
    twitterID_ = storedText(kIDKey);
}

QSOAuth1::Credentials QSTwitter::signedInClient() const
{
    // Missing parts become empty strings, and an empty token signs a request as carrying no token.
    return {consumerKey_.value_or(""), consumerSecret_.value_or(""), token_.value_or(""), tokenSecret_.value_or("")};
}

void QSTwitter::call(const QSOAuth1::Credentials& client, const std::string& method, const std::string& path,
                     const QSOAuth1::Params& params, const QSOAuth1::Params& extraOAuth,
                     std::function<void(Answer&&)> done)
{
    // When the Twitter address is not usable or no nonce could be made, done is called at once
    // with a failure and nothing goes to the network.
    const std::string base = QSSnsWeb::get().twitterApiUrl;
    if (!QSSnsWeb::usable(base)) {
        done(Answer{false, std::string(), QSSnsWeb::kNotConfigured});
        return;
    }
    const std::string url = base + path;
    const std::string nonce = QSOAuth1::makeNonce();
    if (nonce.empty()) {
        done(Answer{false, std::string(), "no random bytes for the request"});
        return;
    }
    // The request parameters are signed along with the oauth ones. They are then sent form-encoded
    // after "?" for any method but POST, and as the body for POST. An empty set adds no "?".
    const std::string authorization =
        QSOAuth1::authorizationHeader(method, url, params, client, extraOAuth, nonce, QSOAuth1::now());
    const std::string form = BrowserSignIn::formEncode(params);
    const bool post = method == "POST";
    QSSnsWeb::fetch(method, post || form.empty() ? url : url + "?" + form, {{"Authorization", authorization}},
                    post ? form : std::string(), [done = std::move(done)](QSSnsWeb::Answer&& answer) {
                        Answer out;
                        out.ok = answer.description.empty();
                        out.body = std::move(answer.body);
                        // A failure keeps the transport or HTTP description unless the body is
                        // JSON whose first "errors" entry has a string message, which then
                        // replaces it, bounded by messageText.
                        if (!out.ok) {
                            out.description = answer.description;
                            // Twitter's own message where it gives one.
                            const std::optional<nlohmann::json> json = QSSnsWeb::parse(out.body, nullptr);
                            if (json && json->is_object() && json->contains("errors") &&
                                (*json)["errors"].is_array() && !(*json)["errors"].empty()) {
                                if (std::optional<std::string> message = textOf((*json)["errors"][0], "message"))
                                    out.description = QSSnsWeb::messageText(*message, out.description);
                            }
                        }
                        done(std::move(out));
                    });
}

QSTwitter::~QSTwitter() = default;

void QSTwitter::loginWithParentViewController(kitui::ViewController*, QSSnsCompleteBlock completeBlock)
{
    // Every early failure and every browser failure reports through this, with no data.
    auto report = [completeBlock](int32_t code, const std::string& message) {
        if (completeBlock)
            completeBlock(code, message, std::nullopt);
    };
    if (!consumerKey_ || !consumerSecret_ || !callbackURL_) {
        report(QSSnsCode::TwitterKeysMissing, "check info.plist");
        return;
    }
    if (!QSSnsWeb::usable(QSSnsWeb::get().twitterApiUrl)) {
        report(QSSnsCode::TwitterLoginFailed, QSSnsWeb::kNotConfigured);
        return;
    }
    // The sign-in client starts with consumer keys only, as the request-token step carries no
    // token. The block is kept for setOAuthToken, which reports the end of a successful browser
    // round.
    twitter_ = {*consumerKey_, *consumerSecret_, std::string(), std::string()};
    loginCompleteBlock_ = completeBlock;
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    // The authorisation page opens in the player's browser; its callback,
    // the verifier, comes back to a loopback listener.
    BrowserSignInRequest request;
    request.oauth1Callback = true;
    // The callback does nothing once the connector is gone. On success the outcome's code is
    // passed as the verifier, while the outcome token goes to a parameter setOAuthToken ignores.
    signIn_ = QSSnsWeb::browserSignIn(std::move(request), [this, weakSelf, report](BrowserSignInOutcome&& outcome) {
        if (!weakSelf.lock())
            return;
        // The listener is dropped first so the request-token answer, which checks signIn_, can
        // tell the sign-in has already ended.
        signIn_.reset();
        if (outcome.kind == BrowserSignInOutcome::Cancelled)
            report(QSSnsCode::UserCancel, QSResource::textWithID(QSText::LoginCancel));
        else if (outcome.kind == BrowserSignInOutcome::Failed)
            report(QSSnsCode::TwitterLoginFailed, QSSnsWeb::messageText(outcome.message, "sign-in failed"));
        else
            setOAuthToken(outcome.token, outcome.code);
    });
    if (!signIn_)
        return;
    // The listener's own redirect address goes out as oauth_callback, so the authorisation page
    // returns the verifier to it.
    call(twitter_, "POST", "/oauth/request_token", {}, {{"oauth_callback", signIn_->redirectUri()}},
         [this, weakSelf, report](Answer&& answer) {
             // A cleared signIn_ means the sign-in already ended through its own outcome, so a
             // late answer is dropped.
             if (!weakSelf.lock() || !signIn_)
                 return;
             const QSOAuth1::Params values = BrowserSignIn::parseQuery(answer.body);
             const std::string requestToken = valueOf(values, "oauth_token");
             // A 2xx answer without oauth_token is recast as a failure so one path reports both
             // cases.
             if (answer.ok && requestToken.empty())
                 answer = Answer{false, std::string(), "request token answer without a token"};
             if (!answer.ok) {
                 // The listener is closed because no authorisation page will be opened.
                 signIn_.reset();
                 gprint_info("twitter: request token failed: %s", answer.description.c_str());
                 report(QSSnsCode::TwitterLoginFailed, answer.description);
                 return;
             }
             // The request token and its secret now sign the access-token step.
             twitter_.token = requestToken;
             twitter_.tokenSecret = valueOf(values, "oauth_token_secret");
             // Sign-in by authorisation, with the login form every time.
             signIn_->open(QSSnsWeb::get().twitterApiUrl + "/oauth/authorize?" +
                           BrowserSignIn::formEncode({{"oauth_token", requestToken}, {"force_login", "true"}}));
         });
}

void QSTwitter::setOAuthToken(const std::optional<std::string>&, const std::optional<std::string>& verifier)
{
    QSSnsCompleteBlock completeBlock = loginCompleteBlock_;
    auto report = [completeBlock](int32_t code, const std::string& message, std::optional<nlohmann::json> data) {
        if (completeBlock)
            completeBlock(code, message, data);
    };
    // Only a running sign-in holds a request token in twitter_. So a verifier arriving without
    // one, or a second verifier after the exchange, is refused.
    if (twitter_.token.empty()) {
        report(QSSnsCode::TwitterLoginFailed, "no sign-in is running", std::nullopt);
        return;
    }
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    call(twitter_, "POST", "/oauth/access_token", {}, {{"oauth_verifier", verifier.value_or("")}},
         [this, weakSelf, report](Answer&& answer) {
             if (!weakSelf.lock())
                 return;
             // The request token is cleared on every answer, success or failure, so it is
             // exchanged only once.
             twitter_.token.clear();
             twitter_.tokenSecret.clear();
             const QSOAuth1::Params values = BrowserSignIn::parseQuery(answer.body);
             const std::string token = valueOf(values, "oauth_token");
             const std::string secret = valueOf(values, "oauth_token_secret");
             const std::string userID = valueOf(values, "user_id");
             // Token, secret and user id must all be present for the sign-in to count.
             if (answer.ok && (token.empty() || secret.empty() || userID.empty()))
                 answer = Answer{false, std::string(), "access token answer without a token"};
             if (!answer.ok) {
                 gprint_info("twitter: access token failed: %s", answer.description.c_str());
                 report(QSSnsCode::TwitterLoginFailed, answer.description, std::nullopt);
                 return;
             }
             // Saved to user defaults before the in-memory values change, then reported with
             // token, secret and id as data.
             UserDefaults& defaults = UserDefaults::standardUserDefaults();
             defaults.setObject(kTokenKey, token);
             defaults.setObject(kTokenSecretKey, secret);
             defaults.setObject(kIDKey, userID);
             defaults.writeBehind();
             tokenSecret_ = secret;
             token_ = token;
             twitterID_ = userID;
             report(0, std::string(),
                    nlohmann::json{{QSSnsKey::AccessToken, token}, {QSSnsKey::SecretToken, secret}, {QSSnsKey::ID, userID}});
         });
}

void QSTwitter::logoutWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    // No network call is made: the in-memory token and secret and the saved values are cleared,
    // and success is always reported.
    token_.reset();
    tokenSecret_.reset();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const char* key : {kTokenKey, kTokenSecretKey, kIDKey})
        defaults.setObject(key, "");
    defaults.writeBehind();
    if (completeBlock)
        completeBlock(0, std::string(), std::nullopt);
}

void QSTwitter::isConnectWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    // A client of its own: a check while a sign-in runs keeps that
    // sign-in's request token.
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    call(signedInClient(), "GET", "/1.1/account/verify_credentials.json", {}, {},
         [this, weakSelf, completeBlock](Answer&& answer) {
             if (!weakSelf.lock())
                 return;
             // Any failure, a network error included, is reported as rejected credentials and
             // clears the in-memory token and secret. Until the next start or sign-in, later
             // requests then carry no account token.
             if (!answer.ok) {
                 // Forgotten for this run only; the saved values stay.
                 token_.reset();
                 tokenSecret_.reset();
                 if (completeBlock)
                     completeBlock(QSSnsCode::TwitterCredentialsRejected, answer.description, std::nullopt);
                 return;
             }
             if (completeBlock)
                 completeBlock(0, std::string(), std::nullopt);
         });
}

void QSTwitter::getUserinfoWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    // Verification runs first; its message is replaced by a fixed text, and the profile is
    // requested only after it succeeds.
    isConnectWithCompleteBlock([this, weakSelf, completeBlock](int32_t code, const std::string&, const auto&) {
        if (!weakSelf.lock())
            return;
        if (code != 0) {
            if (completeBlock)
                completeBlock(code, "session is not connected", std::nullopt);
            return;
        }
        call(signedInClient(), "GET", "/1.1/users/show.json",
             {{"user_id", twitterID_.value_or("")}, {"include_entities", "true"}}, {},
             [completeBlock](Answer&& answer) {
                 std::string error = answer.description;
                 // Only an ok answer is parsed, so error holds either the transport description or
                 // the parse reason.
                 std::optional<nlohmann::json> user = answer.ok ? QSSnsWeb::parse(answer.body, &error) : std::nullopt;
                 if (user && !user->is_object()) {
                     user.reset();
                     error = "answer is not a user";
                 }
                 if (!user) {
                     if (completeBlock)
                         completeBlock(QSSnsCode::TwitterProfileFailed, error, std::nullopt);
                     return;
                 }
                 // Gender is always not given; id, screen name and picture are added only when the
                 // user carries them in usable form.
                 nlohmann::json profile = {{QSSnsKey::Gender, QSSnsGenderNotGiven}};
                 if (std::optional<std::string> id = idText(*user))
                     profile[QSSnsKey::ID] = *id;
                 if (std::optional<std::string> name = textOf(*user, "screen_name"))
                     profile[QSSnsKey::PersonName] = *name;
                 if (std::optional<std::string> picture = textOf(*user, "profile_image_url"))
                     profile[QSSnsKey::PictureURL] = *picture;
                 if (completeBlock)
                     completeBlock(0, std::string(), profile);
             });
    });
}

void QSTwitter::getFriendsWithNextPage(bool nextPage, QSSnsFriendsBlock completeBlock)
{
    // A first-page request forgets any cursor left from an earlier run.
    if (!nextPage)
        nextPageOffest_.reset();
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    // Every failure clears the cursor, so a retry even with nextPage true starts again from the
    // first page.
    auto fail = [this, completeBlock](const std::string& message) {
        nextPageOffest_.reset();
        if (completeBlock)
            completeBlock(QSSnsCode::TwitterFriendsFailed, message, false, nullptr);
    };
    isConnectWithCompleteBlock([this, weakSelf, completeBlock, fail](int32_t code, const std::string& message,
                                                                      const auto&) {
        if (!weakSelf.lock())
            return;
        if (code != 0) {
            fail(message);
            return;
        }
        QSOAuth1::Params params = {{"user_id", twitterID_.value_or("")}};
        // Later pages send the cursor kept from the previous answer.
        if (nextPageOffest_)
            params.emplace_back("cursor", *nextPageOffest_);
        // Up to 100 friends per page, without statuses or entities.
        params.insert(params.end(), {{"count", "100"}, {"skip_status", "true"}, {"include_user_entities", "false"}});
        call(signedInClient(), "GET", "/1.1/friends/list.json", params, {},
             [this, weakSelf, completeBlock, fail](Answer&& answer) {
                 if (!weakSelf.lock())
                     return;
                 std::string error = answer.description;
                 std::optional<nlohmann::json> page = answer.ok ? QSSnsWeb::parse(answer.body, &error) : std::nullopt;
                 if (page && !page->is_object()) {
                     page.reset();
                     error = "answer is not a friends page";
                 }
                 if (!page) {
                     fail(error);
                     return;
                 }
                 // A cursor whose text is "0" marks the last page, so it is dropped and hasNext
                 // becomes false.
                 nextPageOffest_ = cursorOf(*page);
                 if (nextPageOffest_ == "0")
                     nextPageOffest_.reset();
                 auto friends = std::make_shared<QSSnsUserArray>();
                 // A page without a users array still succeeds, with no friends in it.
                 if (page->contains("users") && (*page)["users"].is_array()) {
                     for (const nlohmann::json& entry : (*page)["users"]) {
                         auto user = std::make_shared<QSSnsUser>();
                         user->memID = idText(entry);
                         user->name = textOf(entry, "screen_name");
                         user->pictureURL = textOf(entry, "profile_image_url");
                         user->gender = QSSnsGenderNotGiven;
                         friends->addObject(user);
                     }
                 }
                 if (completeBlock)
                     completeBlock(0, std::string(), nextPageOffest_.has_value(), friends);
             });
    });
}

void QSTwitter::getFriendsAllWithCompleteBlock(QSSnsFriendsBlock completeBlock)
{
    // Clears the cursor so gathering starts at the first page.
    nextPageOffest_.reset();
    QSSns::getFriendsAllWithCompleteBlock(std::move(completeBlock));
}

void QSTwitter::getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    isConnectWithCompleteBlock([this, weakSelf, completeBlock](int32_t code, const std::string&, const auto&) {
        // Without a block there is no one to answer, so nothing further is done.
        if (!weakSelf.lock() || !completeBlock)
            return;
        if (code != 0) {
            completeBlock(QSSnsCode::TwitterNoToken, "get accesstoken failed", std::nullopt);
            return;
        }
        // Gives the in-memory token and secret after the check succeeds, tagged with Twitter's
        // service name.
        completeBlock(0, std::string(),
                      nlohmann::json{{QSSnsKey::AccessToken, token_.value_or("")},
                                     {QSSnsKey::SecretToken, tokenSecret_.value_or("")},
                                     {QSSnsKey::SnsName, QSSnsService::TwitterToken}});
    });
}
