/*
 * Connects the game to Facebook: signing in opens the system browser, swaps the returned code for
 * an access token, and then confirms the login by reading the member id from the graph's "me". The
 * token and its expiry are kept as JSON in a keychain item, so the constructor can restore them on
 * the next run as CreatedTokenLoaded. isConnectWithCompleteBlock answers at once, before it
 * returns, and may promote that state to Open or clear an expired login. The profile, friends and
 * token calls each run it first and read its code. graph sends every authorised GET, and each
 * asynchronous callback stops if the connector is gone. nextPageOffest_ carries the friends cursor
 * from one page call to the next.
 */
#include "qsfacebook.h"

#include "browsersignin.h"
#include "keychainitem.h"
#include "qsobject.h"
#include "qssnsweb.h"

#include <ctime>

namespace {

// Fields asked for with "me"; the picture is requested at 100 by 100, and pictureOf reads its
// picture.data.url.
const char* const kProfileFields =
    "picture.height(100).width(100),id,first_name,middle_name,last_name,age_range,birthday,email,link,name,gender";
const char* const kFriendFields =
    "picture.height(100).width(100),id,first_name,middle_name,last_name,birthday,email,link,name,gender,age_range";
// The message sent with FacebookNotConnected by isConnect and passed on by the friends call.
const char* const kNotConnected = "not connected";

// A string is returned as is, and an integer is turned into text, so a numeric id still reads. A
// missing key, a non-object or any other value type gives none.
std::optional<std::string> textAt(const nlohmann::json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key))
        return std::nullopt;
    const nlohmann::json& value = object[key];
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return qsobject_numberToText(value);
    return std::nullopt;
}

// Any JSON number kind passes the check, and qsobject_numberToInt64 converts it.
std::optional<int64_t> integerAt(const nlohmann::json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_number())
        return std::nullopt;
    return qsobject_numberToInt64(object[key]);
}

// A missing "gender" gives NotGiven, while any other value, including a non-string, gives Other.
// Only the exact texts "male" and "female" map to their own codes.
int32_t genderOf(const nlohmann::json& object)
{
    if (!object.is_object() || !object.contains("gender"))
        return QSSnsGenderNotGiven;
    const nlohmann::json& gender = object["gender"];
    if (gender == "male")
        return QSSnsGenderMale;
    if (gender == "female")
        return QSSnsGenderFemale;
    return QSSnsGenderOther;
}

// Walks picture.data.url and returns empty text when any level is missing, is not an object, or
// the url is neither a string nor an integer.
std::string pictureOf(const nlohmann::json& object)
{
    if (object.is_object() && object.contains("picture") && object["picture"].is_object()) {
        const nlohmann::json& picture = object["picture"];
        if (picture.contains("data") && picture["data"].is_object()) {
            if (std::optional<std::string> url = textAt(picture["data"], "url"))
                return *url;
        }
    }
    return std::string();
}

} // namespace

// Reads the JSON that openWithToken writes. Parsing with exceptions off turns bad text into a
// non-object, so textAt gives none and the state stays None.
QSFacebook::QSFacebook(std::string appID) : appID_(std::move(appID))
{
    // A login kept from an earlier run comes back as a cached token.
    const std::string kept = KeychainItem(kKeychainItem).account();
    if (kept.empty())
        return;
    const nlohmann::json login = nlohmann::json::parse(kept, nullptr, false);
    if (std::optional<std::string> token = textAt(login, "token"); token && !token->empty()) {
        token_ = *token;
        // A missing expiresAt becomes 0, which isConnect treats as never expiring.
        expiresAt_ = integerAt(login, "expiresAt").value_or(0);
        state_ = LoginState::CreatedTokenLoaded;
    }
}

QSFacebook::~QSFacebook() = default;

// Drops the browser sign-in in progress, the token and the expiry, sets the state to None, and
// erases the kept login so the next run starts signed out.
void QSFacebook::closeAndClearToken()
{
    signIn_.reset();
    token_.clear();
    expiresAt_ = 0;
    state_ = LoginState::None;
    KeychainItem(kKeychainItem).reset();
}

// Persists the login in the shape the constructor reads back: {"token":…, "expiresAt":…}.
void QSFacebook::openWithToken(const std::string& token, int64_t expiresAt)
{
    token_ = token;
    expiresAt_ = expiresAt;
    state_ = LoginState::Open;
    KeychainItem(kKeychainItem).setAccount(nlohmann::json{{"token", token}, {"expiresAt", expiresAt}}.dump());
}

// For example, "…/friends?limit=100&offset=200&after=x" gives "200", and "…?offset=300" gives
// "300" because the search runs to the end. The number 7 is the length of "offset=".
std::optional<std::string> QSFacebook::offsetOfNextLink(const std::string& link)
{
    const size_t at = link.find("offset=");
    if (at == std::string::npos)
        return std::nullopt;
    const size_t start = at + 7;
    const size_t end = link.find('&', start);
    return link.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void QSFacebook::loginWithParentViewController(kitui::ViewController*, QSSnsCompleteBlock completeBlock)
{
    auto report = [completeBlock](int32_t code, const std::string& message, std::optional<nlohmann::json> data) {
        if (completeBlock)
            completeBlock(code, message, data);
    };
    // Any earlier login is closed and erased first, so a failed sign-in leaves none behind.
    if (state_ != LoginState::None)
        closeAndClearToken();
    const QSSnsWebValues web = QSSnsWeb::get();
    // The app id and all three service addresses must be usable before the browser opens.
    if (appID_.empty() || !QSSnsWeb::usable(web.facebookAuthorizeUrl) || !QSSnsWeb::usable(web.facebookTokenUrl) ||
        !QSSnsWeb::usable(web.facebookGraphUrl)) {
        report(QSSnsCode::FacebookOtherError, QSSnsWeb::kNotConfigured, std::nullopt);
        return;
    }
    BrowserSignInRequest request;
    request.authorizeUrl = web.facebookAuthorizeUrl;
    request.clientId = appID_;
    // These scopes are sent joined by commas.
    request.scopes = {"user_friends", "email", "user_about_me", "user_birthday"};
    request.scopeSeparator = ",";
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    // The lambda uses this, but it first checks weakSelf, so it returns without effect once the
    // connector has been destroyed.
    signIn_ = QSSnsWeb::browserSignIn(std::move(request), [this, weakSelf, report, web](BrowserSignInOutcome&& outcome) {
        if (!weakSelf.lock())
            return;
        // The sign-in has answered, so its object is released before the outcome is examined.
        signIn_.reset();
        if (outcome.kind != BrowserSignInOutcome::Code) {
            // The kit's error 2 is the player's cancel.
            report(outcome.kind == BrowserSignInOutcome::Cancelled ? QSSnsCode::FacebookLoginFailed
                                                                   : QSSnsCode::FacebookOtherError,
                   QSSnsWeb::messageText(outcome.message, "sign-in failed"), std::nullopt);
            return;
        }
        // Facebook's exchange is sent without a client secret.
        QSSnsWeb::exchangeCode(
            web.facebookTokenUrl, appID_, std::nullopt, outcome,
            [this, weakSelf, report](std::optional<QSSnsWeb::Tokens> tokens, const std::string& error) {
                if (!weakSelf.lock())
                    return;
                if (!tokens) {
                    report(QSSnsCode::FacebookOtherError, error, std::nullopt);
                    return;
                }
                // The token is opened and persisted before the check, because graph reads token_
                // for its Authorization header.
                openWithToken(tokens->accessToken, tokens->expiresAt);
                graph("me", {{"fields", "id"}},
                      [this, weakSelf, report](int32_t code, const std::string& message, const nlohmann::json& me) {
                          if (!weakSelf.lock())
                              return;
                          // Without the member id the account cannot use the sign-in.
                          std::optional<std::string> id = textAt(me, "id");
                          // If the graph fails or the answer has no string or integer id, the
                          // just-stored token is erased again. Only success reports the id
                          // together with the token.
                          if (code != 0 || !id) {
                              closeAndClearToken();
                              report(QSSnsCode::FacebookOtherError, code != 0 ? message : "no member id",
                                     std::nullopt);
                              return;
                          }
                          report(0, std::string(),
                                 nlohmann::json{{QSSnsKey::ID, *id}, {QSSnsKey::AccessToken, token_}});
                      });
            });
    });
}

// Logging out is local only: nothing is sent to the service, and success is always reported.
void QSFacebook::logoutWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    closeAndClearToken();
    if (completeBlock)
        completeBlock(0, std::string(), std::nullopt);
}

// This always calls the block synchronously. The other methods depend on that when they capture a
// local variable by reference to read the code.
void QSFacebook::isConnectWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    auto report = [&](int32_t code, const char* message) {
        if (completeBlock)
            completeBlock(code, message, std::nullopt);
    };
    switch (state_) {
    case LoginState::None:
        report(QSSnsCode::FacebookNotConnected, kNotConnected);
        return;
    case LoginState::CreatedTokenLoaded:
        // Opening a cached login fails when its token has expired.
        if (expiresAt_ != 0 && expiresAt_ <= static_cast<int64_t>(time(nullptr))) {
            state_ = LoginState::ClosedLoginFailed;
            closeAndClearToken();
            report(QSSnsCode::FacebookNotConnected, kNotConnected);
            return;
        }
        // A cached login becomes Open on its first successful check, and later checks take the
        // Open case.
        state_ = LoginState::Open;
        report(0, "connected");
        return;
    case LoginState::Open:
        report(0, "connected");
        return;
    // The ClosedLoginFailed and Closed states are cleared and reported as not connected.
    default:
        closeAndClearToken();
        report(QSSnsCode::FacebookNotConnected, kNotConnected);
        return;
    }
}

// Builds graphUrl/path?params. For example, "me" with fields=id gives graphUrl/me?fields=id, sent
// with "Bearer <token_>".
void QSFacebook::graph(const std::string& path, const std::vector<std::pair<std::string, std::string>>& params,
                       std::function<void(int32_t, const std::string&, const nlohmann::json&)> done)
{
    const std::string url = QSSnsWeb::get().facebookGraphUrl + "/" + path + "?" + BrowserSignIn::formEncode(params);
    QSSnsWeb::fetch("GET", url, {{"Authorization", "Bearer " + token_}}, std::string(),
                    [done = std::move(done)](QSSnsWeb::Answer&& answer) {
                        std::string parseError;
                        std::optional<nlohmann::json> json = QSSnsWeb::parse(answer.body, &parseError);
                        // The graph's own error wins over the transport's.
                        if (json && json->is_object() && json->contains("error") && (*json)["error"].is_object()) {
                            const nlohmann::json& error = (*json)["error"];
                            // A missing code becomes -1. A code outside int32 or equal to 0 also
                            // becomes -1, so a graph error is never reported as success. A code
                            // such as 190 passes through unchanged.
                            const int64_t code = integerAt(error, "code").value_or(-1);
                            const std::string message = QSSnsWeb::messageText(
                                textAt(error, "message").value_or(std::string()), "graph error");
                            done(code >= INT32_MIN && code <= INT32_MAX && code != 0 ? static_cast<int32_t>(code) : -1,
                                 message, nlohmann::json());
                            return;
                        }
                        // The transport failure is checked next and the parse failure after it;
                        // only a parsed answer without a graph error reaches done(0, …).
                        if (!answer.description.empty()) {
                            done(-1, answer.description, nlohmann::json());
                            return;
                        }
                        if (!json) {
                            done(-1, parseError, nlohmann::json());
                            return;
                        }
                        done(0, std::string(), *json);
                    });
}

// Any login that is not connected is also erased here, and the failure is reported as
// FacebookSessionInvalid rather than NotConnected.
void QSFacebook::getUserinfoWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    int32_t connected = 0;
    isConnectWithCompleteBlock([&](int32_t code, const std::string&, const auto&) { connected = code; });
    if (connected != 0) {
        closeAndClearToken();
        if (completeBlock)
            completeBlock(QSSnsCode::FacebookSessionInvalid, "session is not connected", std::nullopt);
        return;
    }
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    graph("me", {{"fields", kProfileFields}},
          [this, weakSelf, completeBlock](int32_t code, const std::string& message, const nlohmann::json& me) {
              if (!weakSelf.lock())
                  return;
              if (code != 0) {
                  // Graph codes 190 and 5 clear the login and are reported as
                  // FacebookSessionInvalid. Other codes pass through with the graph's message.
                  if (code == 190 || code == 5) {
                      closeAndClearToken();
                      code = QSSnsCode::FacebookSessionInvalid;
                  }
                  if (completeBlock)
                      completeBlock(code, message, std::nullopt);
                  return;
              }
              // The id, name, email, birthday and the three name parts are set only when present.
              // The gender and picture URL are always set, the URL possibly empty. The age bounds
              // appear only with age_range, and a missing bound becomes 0.
              nlohmann::json profile = nlohmann::json::object();
              auto copy = [&](const char* key, const char* from) {
                  if (std::optional<std::string> value = textAt(me, from))
                      profile[key] = *value;
              };
              copy(QSSnsKey::ID, "id");
              copy(QSSnsKey::PersonName, "name");
              profile[QSSnsKey::Gender] = genderOf(me);
              if (me.is_object() && me.contains("age_range")) {
                  const nlohmann::json& range = me["age_range"];
                  profile[QSSnsKey::AgeRangeMin] = integerAt(range, "min").value_or(0);
                  profile[QSSnsKey::AgeRangeMax] = integerAt(range, "max").value_or(0);
              }
              copy(QSSnsKey::Email, "email");
              profile[QSSnsKey::PictureURL] = pictureOf(me);
              copy(QSSnsKey::Birthday, "birthday");
              copy(QSSnsKey::FirstName, "first_name");
              copy(QSSnsKey::MiddleName, "middle_name");
              copy(QSSnsKey::LastName, "last_name");
              if (completeBlock)
                  completeBlock(0, std::string(), profile);
          });
}

void QSFacebook::getFriendsWithNextPage(bool nextPage, QSSnsFriendsBlock completeBlock)
{
    // A first-page request drops the cursor, so the query below starts at offset "0".
    if (!nextPage)
        nextPageOffest_.reset();
    std::string message;
    int32_t connected = 0;
    isConnectWithCompleteBlock([&](int32_t code, const std::string& text, const auto&) {
        connected = code;
        message = text;
    });
    // Unlike getUserinfo, this does not clear the login itself beyond what isConnect already did.
    if (connected != 0) {
        if (completeBlock)
            completeBlock(QSSnsCode::FacebookNotConnected, message, false, nullptr);
        return;
    }
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    // The service returns pages of up to 100 friends, starting at the kept cursor or at "0".
    graph("me/friends", {{"fields", kFriendFields}, {"limit", "100"}, {"offset", nextPageOffest_.value_or("0")}},
          [this, weakSelf, completeBlock](int32_t code, const std::string& text, const nlohmann::json& page) {
              if (!weakSelf.lock())
                  return;
              if (code != 0) {
                  // The cursor stays, so the same page can be asked again.
                  if (code == 190)
                      closeAndClearToken();
                  if (completeBlock)
                      completeBlock(code == 190 ? QSSnsCode::FacebookSessionInvalid : QSSnsCode::FacebookFriendsFailed,
                                    text, false, nullptr);
                  return;
              }
              // The cursor is rebuilt from paging.next. With no next link, or a link without
              // "offset=", it stays none, and the block is told there are no more pages.
              nextPageOffest_.reset();
              if (page.is_object() && page.contains("paging") && page["paging"].is_object()) {
                  if (std::optional<std::string> next = textAt(page["paging"], "next"))
                      nextPageOffest_ = offsetOfNextLink(*next);
              }
              auto friends = std::make_shared<QSSnsUserArray>();
              if (page.is_object() && page.contains("data") && page["data"].is_array()) {
                  // Each entry becomes one user. Fields missing from an entry stay none, and the
                  // age bounds are set only when age_range is present.
                  for (const nlohmann::json& entry : page["data"]) {
                      auto user = std::make_shared<QSSnsUser>();
                      user->memID = textAt(entry, "id");
                      user->birthDay = textAt(entry, "birthday");
                      user->name = textAt(entry, "name");
                      user->pictureURL = pictureOf(entry);
                      user->gender = genderOf(entry);
                      if (entry.is_object() && entry.contains("age_range")) {
                          user->agerangeMin = integerAt(entry["age_range"], "min").value_or(0);
                          user->agerangeMax = integerAt(entry["age_range"], "max").value_or(0);
                      }
                      friends->addObject(user);
                  }
              }
              if (completeBlock)
                  completeBlock(0, std::string(), nextPageOffest_.has_value(), friends);
          });
}

void QSFacebook::getFriendsAllWithCompleteBlock(QSSnsFriendsBlock completeBlock)
{
    // Resetting first makes the base class's page walk begin at the first page.
    nextPageOffest_.reset();
    QSSns::getFriendsAllWithCompleteBlock(std::move(completeBlock));
}

void QSFacebook::getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    int32_t connected = 0;
    // The check runs even when the block is null, so an expired cached login is still cleared.
    isConnectWithCompleteBlock([&](int32_t code, const std::string&, const auto&) { connected = code; });
    if (!completeBlock)
        return;
    if (connected != 0) {
        completeBlock(QSSnsCode::FacebookNoToken, "get accesstoken failed", std::nullopt);
        return;
    }
    completeBlock(0, std::string(),
                  nlohmann::json{{QSSnsKey::AccessToken, token_}, {QSSnsKey::SnsName, QSSnsService::FacebookToken}});
}
