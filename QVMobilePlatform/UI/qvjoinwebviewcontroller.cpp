/*
 * Builds the screens for joining the member site: a web-page screen whose loading and answers the
 * account handles, and a chooser that either opens the join page or runs a Google browser sign-in
 * first. In the Google path, BrowserGoogleAuth gets an authorisation code in the browser,
 * exchanges it for tokens and stores them in the keychain. It then fetches the profile with the
 * access token and pushes a join page pre-filled with the first e-mail address and display name.
 * Sign-in must end before fetchProfile is called, because the profile request needs the access
 * token that signIn keeps.
 */
#include "qvjoinwebviewcontroller.h"

#include "browsersignin.h"
#include "gdevice.h"
#include "gprint.h"
#include "keychainitem.h"
#include "qsaccountscreens.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qskitlayouts.h"
#include "qsnavigationcontroller.h"
#include "qsresource.h"
#include "qssnsweb.h"
#include "qsuiutil.h"
#include "qswebfetcher.h"
#include "uilayouts.h"

namespace {

const char* const kProfilePath = "/plus/v1/people/me";

// Both screen constructors call this, so each layout name is checked first and registered only
// once per process.
void registerLayouts()
{
    if (!kitui::hasLayout("QVJoinWebViewController"))
        kitui::registerLayout("QVJoinWebViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            b.root().setBackgroundColor(kitui::Color::white());
            // The web view starts at y 44 so that it sits under the 44-point row that holds the
            // close button.
            b.add<kitui::WebView>("joinWebView", {0, 44, size.width, size.height - 44});
            qsui_layoutCorner(b, "btnClose", {size.width - 44, 0, 44, 44}, "close:", "X");
            // The 80-point box is centred: on a 320 × 480 root it lands at (120, 200). It stays
            // hidden until the account shows progress.
            auto* progress = b.add<kitui::View>("progressView", {(size.width - 80) / 2, (size.height - 80) / 2, 80, 80});
            progress->setBackgroundColor(kitui::Color::black(0.7f));
            progress->layer().cornerRadius = 5;
            progress->setHidden(true);
            // The gear is placed inside the progress box, and 22 puts the 37-point gear roughly in
            // the middle of the 80-point box.
            b.add<kitui::ActivityIndicator>("progressGear", {22, 22, 37, 37}, progress,
                                            kitui::ActivityIndicatorStyle::WhiteLarge);
        });
    if (!kitui::hasLayout("QVJoinSelectViewController"))
        kitui::registerLayout("QVJoinSelectViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            b.root().setBackgroundColor(kitui::Color::white());
            b.add<kitui::Label>("lblQVJoinText", {20, 60, size.width - 40, 30})
                ->setFont(kitui::Font::boldSystem(20));
            // The 20-point height is only a start; viewDidLoad resizes it to fit its wrapped text.
            auto* info = b.add<kitui::Label>("lblGPlusInfoText", {20, 100, size.width - 40, 20});
            info->setFont(kitui::Font::boldSystem(15));
            b.add("btnGPlus", {20, 180, size.width - 40, 44}, "gplus:");
            b.add("btnEmail", {20, 240, size.width - 40, 44}, "email:");
            qsui_layoutCorner(b, "btnClose", {size.width - 44, 0, 44, 44}, "close:", "X");
        });
}

// What a profile gives the join page: the first e-mail address and the
// display name; a missing or malformed one reads as the empty text.
void readProfile(const nlohmann::json& me, std::string& email, std::string& name)
{
    // Only the first array element is read. If that element is not an object with a string
    // "value", no address is taken, even when later entries have one.
    auto emails = me.find("emails");
    if (emails != me.end() && emails->is_array() && !emails->empty()) {
        const nlohmann::json& first = emails->front();
        auto value = first.is_object() ? first.find("value") : first.end();
        if (first.is_object() && value != first.end() && value->is_string())
            email = value->get<std::string>();
    }
    // Missing or non-string fields leave the output untouched, so the caller's empty strings stand
    // in for them.
    auto display = me.find("displayName");
    if (display != me.end() && display->is_string())
        name = display->get<std::string>();
}

// This is the default sign-in that make returns when no maker is installed. It keeps the in-flight
// browser sign-in and, once signed in, the access token used by fetchProfile.
class BrowserGoogleAuth : public QVJoinGoogleAuth, public std::enable_shared_from_this<BrowserGoogleAuth>
{
public:
    void signIn(SignInDone done) override
    {
        const QSConfigValues config = QSConfig::get();
        auto id = config.info.find("GPlusClientID");
        auto secret = config.info.find("GPlusClientSecret");
        const QSSnsWebValues web = QSSnsWeb::get();
        // A missing or empty client ID, any unusable endpoint or an empty scope prefix ends at
        // once with the not-configured text, and no browser is opened.
        if (id == config.info.end() || id->second.empty() || !QSSnsWeb::usable(web.googleAuthorizeUrl) ||
            !QSSnsWeb::usable(web.googleTokenUrl) || !QSSnsWeb::usable(web.googleApiUrl) ||
            web.googleScopePrefix.empty()) {
            done(std::string(QSSnsWeb::kNotConfigured));
            return;
        }
        const std::string clientID = id->second;
        std::optional<std::string> clientSecret;
        // A secret key that is present is passed on even when its value is empty; an absent key
        // leaves the optional empty.
        if (secret != config.info.end())
            clientSecret = secret->second;
        BrowserSignInRequest request;
        request.authorizeUrl = web.googleAuthorizeUrl;
        request.clientId = clientID;
        request.scopes = {web.googleScopePrefix + "/auth/plus.login", web.googleScopePrefix + "/auth/plus.me",
                          "profile"};
        request.extraParams = {{"hl", getLanguage()}};
        const std::string item = keychainItem(qsui_account()->serviceID());
        // The callbacks hold only a weak reference. If the auth object is destroyed first, they
        // return without calling done.
        std::weak_ptr<BrowserGoogleAuth> weakSelf = weak_from_this();
        signIn_ = QSSnsWeb::browserSignIn(std::move(request), [weakSelf, done, web, clientID, clientSecret,
                                                              item](BrowserSignInOutcome&& outcome) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // The finished sign-in object is dropped as soon as its outcome arrives, whatever that
            // outcome is.
            self->signIn_.reset();
            // A cancel reports the localised cancel text. Any other outcome without a code reports
            // its message, with "sign-in failed" as the fallback.
            if (outcome.kind != BrowserSignInOutcome::Code) {
                done(outcome.kind == BrowserSignInOutcome::Cancelled
                         ? QSResource::textWithID(QSText::LoginCancel)
                         : QSSnsWeb::messageText(outcome.message, "sign-in failed"));
                return;
            }
            QSSnsWeb::exchangeCode(web.googleTokenUrl, clientID, clientSecret, outcome,
                                   [weakSelf, done, item](std::optional<QSSnsWeb::Tokens> tokens,
                                                          const std::string& error) {
                                       auto self = weakSelf.lock();
                                       if (!self)
                                           return;
                                       if (!tokens) {
                                           done(error);
                                           return;
                                       }
                                       // The access token is kept in memory for fetchProfile. All
                                       // three token fields are also written to the keychain item
                                       // as one JSON text.
                                       self->accessToken_ = tokens->accessToken;
                                       KeychainItem(item).setAccount(
                                           nlohmann::json{{"accessToken", tokens->accessToken},
                                                          {"refreshToken", tokens->refreshToken},
                                                          {"expiresAt", tokens->expiresAt}}
                                               .dump());
                                       done(std::nullopt);
                                   });
        });
    }

    void fetchProfile(ProfileDone done) override
    {
        const std::string api = QSSnsWeb::get().googleApiUrl;
        // Without a usable API address, or before signIn has stored a token, the request is not
        // sent and the not-configured text is reported.
        if (!QSSnsWeb::usable(api) || accessToken_.empty()) {
            done(std::string(), std::string(QSSnsWeb::kNotConfigured));
            return;
        }
        QSSnsWeb::fetch("GET", api + kProfilePath, {{"Authorization", "Bearer " + accessToken_}}, std::string(),
                        [done](QSSnsWeb::Answer&& answer) {
                            // A non-empty description marks a failure. The message comes from the
                            // body when there is one, else from the description itself.
                            if (!answer.description.empty()) {
                                done(std::string(), QSSnsWeb::messageText(answer.body.empty() ? answer.description
                                                                                              : answer.body,
                                                                          answer.description));
                                return;
                            }
                            done(answer.body, std::nullopt);
                        });
    }

private:
    std::unique_ptr<BrowserSignIn> signIn_;
    std::string accessToken_;
};

std::function<std::shared_ptr<QVJoinGoogleAuth>()>& authMaker()
{
    // Never destroyed: nothing of the kit is left for the exit handlers.
    static auto* maker = new std::function<std::shared_ptr<QVJoinGoogleAuth>()>;
    return *maker;
}

} // namespace

std::string qsui_memberSiteAddress(const std::string& pathAndQuery)
{
    return QSConfig::get().memberSiteBase + pathAndQuery;
}

// An installed maker takes precedence over the browser sign-in, and a fresh object is made on each
// call.
std::shared_ptr<QVJoinGoogleAuth> QVJoinGoogleAuth::make()
{
    if (authMaker())
        return authMaker()();
    return std::make_shared<BrowserGoogleAuth>();
}

void QVJoinGoogleAuth::setMaker(std::function<std::shared_ptr<QVJoinGoogleAuth>()> maker)
{
    authMaker() = std::move(maker);
}

std::string QVJoinGoogleAuth::keychainItem(const std::optional<std::string>& serviceID)
{
    // With no service ID the item is just "_QVJOIN"; with service ID "123" it is "123_QVJOIN".
    return serviceID.value_or(std::string()) + "_QVJOIN";
}

QVJoinWebViewController::QVJoinWebViewController() : QVJoinScreen("QVJoinWebViewController")
{
    // Layouts are registered and the web fetcher installed before the screen can load its
    // interface.
    registerLayouts();
    QSWebFetcher::install();
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QVJoinWebViewController> QVJoinWebViewController::initWithEmail(const std::string& email,
                                                                                const std::string& birthday,
                                                                                const std::string& nickname)
{
    // The fields set here decide which page the account loads; all other fields stay empty.
    auto screen = std::make_shared<QVJoinWebViewController>();
    screen->email = email;
    screen->birtyday = birthday;
    screen->nickname = nickname;
    return screen;
}

std::shared_ptr<QVJoinWebViewController> QVJoinWebViewController::initWithAuthURL(const std::string& authURL,
                                                                                  const std::string& postStr)
{
    auto screen = std::make_shared<QVJoinWebViewController>();
    screen->authURL = authURL;
    screen->postStr = postStr;
    return screen;
}

std::shared_ptr<QVJoinWebViewController> QVJoinWebViewController::initWithAppCrypt(const std::string& appCrypt)
{
    auto screen = std::make_shared<QVJoinWebViewController>();
    screen->appCrypt = appCrypt;
    return screen;
}

std::shared_ptr<QVJoinWebViewController> QVJoinWebViewController::initWithSearchID()
{
    auto screen = std::make_shared<QVJoinWebViewController>();
    // The search page's address joins the configured site base with the fixed path and query.
    screen->searchIDURL = qsui_memberSiteAddress(kSearchIDPath);
    return screen;
}

std::shared_ptr<QVJoinWebViewController> QVJoinWebViewController::initWithSearchPW()
{
    auto screen = std::make_shared<QVJoinWebViewController>();
    screen->searchPWURL = qsui_memberSiteAddress(kSearchPWPath);
    return screen;
}

void QVJoinWebViewController::viewDidLoad()
{
    // This relies on shared_from_this, so the screen must be owned by a shared_ptr, as every
    // factory here ensures.
    qsui_account()->loadQVJoinWebView(std::static_pointer_cast<QVJoinScreen>(shared_from_this()));
}

void QVJoinWebViewController::close()
{
    // The strong copy keeps the screen alive until the dismissal's completion has told the
    // account.
    auto self = std::static_pointer_cast<QVJoinWebViewController>(shared_from_this());
    auto* nav = navigationController();
    // When the screen is stacked over others it is popped, and the account is told at once;
    // otherwise the account is told only after the dismissal finishes.
    if (nav && nav->viewControllers().size() > 1) {
        nav->popViewController(true);
        qsui_account()->closeWebViewController(this);
        return;
    }
    dismissViewController(true, [self] { qsui_account()->closeWebViewController(self.get()); });
}

// Buttons reach these methods through action names that match the ones the layout assigns.
QVJoinSelectViewController::QVJoinSelectViewController(std::string nibName) : QSKitScreen(std::move(nibName))
{
    registerLayouts();
    setAction("email:", [this](kitui::View*) { email(); });
    setAction("gplus:", [this](kitui::View*) { gplus(); });
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QVJoinSelectViewController> QVJoinSelectViewController::initWithNibName(const std::string& nibName)
{
    return std::make_shared<QVJoinSelectViewController>(nibName);
}

void QVJoinSelectViewController::viewDidLoad()
{
    if (auto* join = outlet<kitui::Label>("lblQVJoinText"))
        join->setText(QSResource::textWithID(QSText::SignUp));
    if (auto* info = outlet<kitui::Label>("lblGPlusInfoText")) {
        info->setText(QSResource::textWithID(QSText::JoinWithGooglePlus));
        // With zero lines the label wraps, and its height is then recomputed for that wrapped text
        // at the same bold 15-point font the layout set.
        info->setNumberOfLines(0);
        kitui::Rect frame = info->frame();
        frame.height = QSUIUtil::heightWithText(info->text(), kitui::Font::boldSystem(15), frame.width);
        info->setFrame(frame);
    }
    const std::pair<const char*, int> buttons[] = {{"btnGPlus", QSText::GoogleAccountSignUp},
                                                   {"btnEmail", QSText::StandardSignUp}};
    for (const auto& [name, text] : buttons) {
        if (auto* button = outlet<kitui::Button>(name)) {
            button->setTitle(QSResource::textWithID(text));
            // Button titles may wrap over several lines instead of being truncated.
            button->titleLabel()->setNumberOfLines(0);
        }
    }
}

void QVJoinSelectViewController::email()
{
    qsui_account()->showWebWithParentViewController(shared_from_this(), kJoinTitle, qsui_memberSiteAddress(kJoinPath));
}

void QVJoinSelectViewController::gplus()
{
    auto self = std::static_pointer_cast<QVJoinSelectViewController>(shared_from_this());
    // auth_ keeps the sign-in object alive across the asynchronous calls; a new object replaces
    // any earlier one on each tap.
    auth_ = QVJoinGoogleAuth::make();
    // The sign-in holds the chooser until it ends.
    auth_->signIn([self](const std::optional<std::string>& error) { self->signInEnded(error); });
    // The sign-in page is the browser's: it is up at once.
    qsui_account()->hideLoading();
}

void QVJoinSelectViewController::signInEnded(const std::optional<std::string>& error)
{
    // The loading view covers the screen while the profile is fetched, and every failure branch
    // hides it again.
    qsui_account()->showLoading();
    // The null check guards against a callback arriving after auth_ was cleared, which would
    // otherwise dereference a null pointer.
    if (error || !auth_) {
        gprint_error("Authentication error: %s", error ? error->c_str() : "");
        qsui_account()->hideLoading();
        loginFailed();
        return;
    }
    auto self = std::static_pointer_cast<QVJoinSelectViewController>(shared_from_this());
    auth_->fetchProfile([self](const std::string& body, const std::optional<std::string>& error) {
        self->profileFetched(body, error);
    });
}

void QVJoinSelectViewController::profileFetched(const std::string& body, const std::optional<std::string>& error)
{
    qsui_account()->hideLoading();
    if (error) {
        loginFailed();
        return;
    }
    std::string parseError;
    const std::optional<nlohmann::json> me = QSSnsWeb::parse(body, &parseError);
    // An answer that does not parse, is not an object, or is an empty object counts as a failed
    // login.
    if (!me || !me->is_object() || me->empty()) {
        loginFailed();
        return;
    }
    std::string address, name;
    readProfile(*me, address, name);
    // The address is the player's: it is not logged.
    gprint_verbose("displayName %s", name.c_str());
    if (auto* nav = navigationController())
        nav->pushViewController(QVJoinWebViewController::initWithEmail(address, std::string(), name), true);
}

void QVJoinSelectViewController::loginFailed()
{
    // The alert carries result code 0 with the localised login-failed text.
    showResultAlert(QSResult::initWithCode(0, QSResource::textWithID(QSText::LoginFailed)));
}

void QVJoinSelectViewController::close()
{
    // The chooser only closes by popping, so outside a navigation controller this does nothing.
    if (auto* nav = navigationController())
        nav->popViewController(true);
}
