/*
 * Builds and drives the kit's web screens. Layouts are registered once by name, each screen wires
 * its button actions, loads its address in viewDidLoad and reacts to the web view's delegate
 * calls. QSWebViewController sends locale and client-id headers and shows the account's loading
 * view from start to finish or failure. It refreshes the back button after each load or step back,
 * and on a finished load of a maker page of the common type it injects the qsaInfo script built
 * from escaped JSON. Host checks go through qsui_urlHost and qsui_hostListed, which the fetcher's
 * trust rule also uses.
 */
#include "qswebviewcontroller.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "gurl.h"
#include "qsaccountscreens.h"
#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qsdeviceutil.h"
#include "qskitlayouts.h"
#include "qslocale.h"
#include "qslogintype.h"
#include "qsresource.h"
#include "qsservice.h"
#include "qswebfetcher.h"
#include "uilayouts.h"
#include "uiwindow.h"

namespace {

// An existing name is left as it is, so constructing screens again keeps the first layout.
void addWebLayout(const std::string& name, bool heading)
{
    if (kitui::hasLayout(name))
        return;
    kitui::registerLayout(name, [heading](kitui::LayoutBuilder& b) {
        // Sizes come from the root's frame when the builder runs. With a heading, the title sits
        // between the two 44-point corner buttons; on a 320-wide root it is at x 44 and 232 wide.
        const float w = b.root().frame().size().width;
        const float h = b.root().frame().size().height;
        b.root().setBackgroundColor(kitui::Color::white());
        const float top = heading ? 44 : 0;
        if (heading) {
            auto* title = b.add<kitui::Label>("lblTitle", {44, 0, w - 88, 44});
            title->setAlignment(kitui::TextAlignment::Center);
            // Nothing to go back to until a page has loaded.
            qsui_layoutCorner(b, "btnBack", {0, 0, 44, 44}, "historyBack:", "<")->setHidden(true);
        }
        // The web view fills what the heading leaves: on a 480-high root with a heading it starts
        // at 44 and is 436 high.
        b.add<kitui::WebView>("webView", {0, top, w, h - top});
        // Every web layout has the close button at the top right; without a heading it lies over
        // the web view.
        qsui_layoutCorner(b, "btnClose", {w - 44, 0, 44, 44}, "close:", "X");
    });
}

} // namespace

void qsui_registerWebLayouts()
{
    addWebLayout("QSWebViewController", true);
    addWebLayout("QSCommonWebViewController", true);
    addWebLayout("QSHelpCenterViewController", false);
}

std::string qsui_scriptJson(const nlohmann::json& value)
{
    // Dumps with two-space indentation and replaces invalid UTF-8 instead of throwing.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                 (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // The bytes E2 80 A8 and E2 80 A9 are the UTF-8 form of U+2028 and U+2029. The bounds
            // check above keeps a sequence cut off at the end from being read past the text.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the two continuation bytes that were just replaced.
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::string qsui_urlHost(const std::string& url, std::string* port)
{
    const std::optional<GUrl> parts = gurl_parse(url);
    // The port is reset on every call, and becomes empty when the address does not parse.
    if (port)
        *port = parts ? parts->port : std::string();
    return parts ? parts->host : std::string();
}

QSWebViewController::QSWebViewController(std::string title, std::string url, int webViewType)
    : QSKitScreen(webViewType == kTypePlain ? "QSWebViewController" : "QSCommonWebViewController"),
      url_(std::move(url)), titleText_(std::move(title)), webViewType_(webViewType)
{
    // Layout registration skips names that already exist. The install call keeps any fetcher
    // already set, but resets the trust rule from the current settings.
    qsui_registerWebLayouts();
    QSWebFetcher::install();
    // The actions capture this screen, so they drive only its own web view and dismissal.
    setAction("historyBack:", [this](kitui::View*) { historyBack(); });
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QSWebViewController> QSWebViewController::initWithTitle(const std::string& title,
                                                                        const std::string& url, int webViewType)
{
    return std::make_shared<QSWebViewController>(title, url, webViewType);
}

std::shared_ptr<QSWebViewController> QSWebViewController::initWithUrl(const std::string& url,
                                                                      const std::string& title, int webViewType,
                                                                      const std::optional<nlohmann::json>& meta)
{
    auto screen = initWithTitle(title, url, webViewType);
    // Meta that is absent or is not a JSON object is dropped and the empty object stays, so
    // gameMetaInfo is always an object.
    if (meta && meta->is_object())
        screen->meta_ = *meta;
    return screen;
}

void QSWebViewController::viewDidLoad()
{
    auto* web = webView();
    // Without a web view outlet, no delegate is set and nothing loads.
    if (!web)
        return;
    web->setDelegate(this);
    if (auto* label = outlet<kitui::Label>("lblTitle"); label && !titleText_.empty())
        label->setText(titleText_);
    // With no title the web view is made non-opaque.
    if (titleText_.empty())
        web->setOpaque(false);
    kitui::WebRequest request(url_);
    // Only this first request is built here with the two headers.
    request.headers = {{"x-toy-locale", getLocale()}, {"x-toy-client-id", clientIdHeader()}};
    web->loadRequest(request);
}

std::string QSWebViewController::getLocale()
{
    std::string locale = QSLocale::localeToString(QSAPrefCtl::locale());
    // For example, a locale string "en_US" becomes "en-US".
    std::replace(locale.begin(), locale.end(), '_', '-');
    return locale;
}

std::string QSWebViewController::clientIdHeader()
{
    const std::string id = QSAPrefCtl::clientID();
    const auto colon = id.find(':');
    // Exactly one colon is required: "app:42" gives "42", while "app42" or "a:b:c" give an empty
    // header.
    if (colon == std::string::npos || id.find(':', colon + 1) != std::string::npos)
        return {};
    return id.substr(colon + 1);
}

static nlohmann::json languageFields()
{
    return {{"language", QSWebViewController::getLocale()},
            {"country", QSLocale::countryToString(QSAPrefCtl::country())}};
}

std::string QSWebViewController::getInfoData() const
{
    nlohmann::json info = languageFields();
    info["os"] = "iOS " + kitui::systemVersion();
    info["device"] = QSDeviceUtil::deviceModel();
    info["sdk"] = QSService::kitVersion();
    info["gameMetaInfo"] = meta_.empty() ? nlohmann::json::object() : meta_;
    const std::string text = qsui_scriptJson(info);
    // The whole info text, game meta included, is also written to stderr.
    fprintf(stderr, "MetaData: %s\n", text.c_str());
    return text;
}

std::string QSWebViewController::getLanguage() const
{
    return qsui_scriptJson(languageFields());
}

std::string QSWebViewController::getEmailAddr() const
{
    // Other login types still send the emailAddr key, with an empty string.
    const std::string email = QSAPrefCtl::loginType() == QSLoginType::LoginEmail ? QSAPrefCtl::emailId() : std::string();
    return qsui_scriptJson({{"emailAddr", email}});
}

std::string QSWebViewController::infoScript() const
{
    // Each inserted value is already script-escaped JSON, so it stands as a literal in the
    // function bodies.
    return "qsaInfo = { getInfoData: function() { return " + getInfoData() +
           "; }, getAcceptLanguage: function() { return " + getLanguage() +
           "; }, getEmailAddr: function() { return " + getEmailAddr() + "; }}";
}

bool QSWebViewController::isMakerPage(const std::string& url)
{
    // Unlike the trusted-page rule, this refuses http and counts only the maker's hosts, not the
    // other kit bases.
    return url.rfind("https://", 0) == 0 && qsui_hostListed(url, QSConfig::get().makerWebHosts);
}

bool qsui_hostListed(const std::string& url, const std::string& hosts)
{
    std::string port;
    const std::string host = qsui_urlHost(url, &port);
    if (host.empty())
        return false;
    size_t start = 0;
    // The loop runs while start has not passed the end. A trailing comma therefore yields one
    // empty entry, which is skipped. An empty list yields only an empty entry, and the result is
    // false.
    while (start <= hosts.size()) {
        const auto comma = hosts.find(',', start);
        std::string entry = hosts.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        entry.erase(0, entry.find_first_not_of(' '));
        entry.erase(entry.find_last_not_of(' ') + 1);
        // Entries are lower-cased and trimmed of spaces before the compare. For example, "
        // A.test:8080 " matches a.test on port 8080, and "a.test" matches that host on any port.
        std::transform(entry.begin(), entry.end(), entry.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!entry.empty() && (entry == host || entry == host + ":" + port))
            return true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return false;
}

void QSWebViewController::webViewDidStartLoad(kitui::WebView*)
{
    // Every start shows the account's loading view; both finish and failure hide it.
    qsui_account()->showLoading();
}

void QSWebViewController::webViewDidFinishLoad(kitui::WebView* web)
{
    qsui_account()->hideLoading();
    // The script object carries the player's e-mail address: only the
    // maker's own pages get it.
    if (webViewType_ == kTypeCommon && isMakerPage(web->url()))
        web->evaluateJavaScript(infoScript());
    // The back button follows the history of the page that just loaded.
    updateBackButton();
}

void QSWebViewController::webViewDidFailLoad(kitui::WebView*, int code, const std::string& description)
{
    qsui_account()->hideLoading();
    updateBackButton();
    // A load interrupted (the page went to the browser, or a newer load
    // took its place) is no failure of the page shown.
    if (code == kitui::WebView::kErrorInterrupted)
        return;
    // The player only sees "Request failed": the cause goes to the log.
    fprintf(stderr, "kit: a page failed to load (%d): %s\n", code, description.c_str());
    // The screen keeps its alert, so the alert's block must not keep the
    // screen: a strong capture would make a cycle that is never freed.
    std::weak_ptr<QSWebViewController> weak = std::static_pointer_cast<QSWebViewController>(shared_from_this());
    // A later failure replaces the kept alert with a new one.
    failAlert_ = QSAlertView::initWithTitle(QSResource::textWithID(QSText::Notification), QSResource::textWithID(QSText::RequestFailed),
                                            {QSResource::textWithID(QSText::OK)});
    // OK goes through dismissViewControllerAnimated, which acts only while this screen presents
    // another controller.
    failAlert_->showWithClickedButton(nullptr, [weak](const std::string&, int) {
        if (auto self = weak.lock())
            self->dismissViewControllerAnimated(true, nullptr);
    }, nullptr);
}

void QSWebViewController::historyBack()
{
    auto* web = webView();
    // With no web view or no history to go back to, nothing changes.
    if (web && web->canGoBack()) {
        web->goBack();
        updateBackButton();
    }
}

void QSWebViewController::close()
{
    // Calls the dismiss directly, so unlike dismissViewControllerAnimated it does not depend on a
    // presented controller.
    dismissViewController(true, [] {});
}

void QSWebViewController::setBackBtnHidden(bool hidden)
{
    // A false argument changes nothing; only updateBackButton shows the button again.
    if (auto* back = outlet("btnBack"); back && hidden)
        back->setHidden(true);
}

void QSWebViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    if (presentedViewController())
        dismissViewController(animated, std::move(completion));
}

void QSWebViewController::updateBackButton()
{
    auto* web = webView();
    auto* back = outlet("btnBack");
    if (!web || !back)
        return;
    const std::string a = web->url();
    const std::string base = QSConfig::get().globalWebBase;
    // The forum home depends on the address. If the address contains "forum" and the code is not
    // -1, a code of 12 gives the global base plus "forum/12". Otherwise it is the base plus
    // "forum".
    const std::string forumHome = a.find("forum") != std::string::npos && extraCode_ != -1
                                      ? base + "forum/" + std::to_string(extraCode_)
                                      : base + "forum";
    const std::string helpHome = base + "cc";
    // The compare is exact string equality, so an address with a query or a trailing slash counts
    // as another page and falls under the history rule.
    if (a == helpHome || a == forumHome)
        back->setHidden(true);
    else
        back->setHidden(!web->canGoBack());
}

QSHelpCenterViewController::QSHelpCenterViewController(std::string url)
    : kitui::ViewController("QSHelpCenterViewController"), url_(std::move(url))
{
    // Uses the layout without a heading, which has no title or back button, and sets the escape
    // actions from qsui_escapeActions.
    qsui_registerWebLayouts();
    QSWebFetcher::install();
    setAction("close:", [this](kitui::View*) { close(); });
    setEscapeActions(qsui_escapeActions());
}

std::shared_ptr<QSHelpCenterViewController> QSHelpCenterViewController::initWithURL(const std::string& url)
{
    return std::make_shared<QSHelpCenterViewController>(url);
}

void QSHelpCenterViewController::viewDidLoad()
{
    if (auto* web = webView())
        web->loadRequest(kitui::WebRequest(url_));
}

void QSHelpCenterViewController::close()
{
    dismissViewController(true, [] {});
}

void QSHelpCenterViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    if (presentedViewController())
        dismissViewController(animated, std::move(completion));
}
