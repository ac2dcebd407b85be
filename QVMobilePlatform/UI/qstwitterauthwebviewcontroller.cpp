/*
 * Runs a web sign-in page for a Twitter OAuth receiver and checks every navigation. When a
 * request's address contains the callback address, the token and verifier are taken from its query
 * and handed to the receiver, and the screen is dismissed without loading that page. A login-error
 * page shows an alert and steps back. The close button reports UserCancel through the completion
 * block, and only once. Page loads show and hide the account's loading indicator.
 */
#include "qstwitterauthwebviewcontroller.h"

#include "qscodes.h"

#include <cstdio>

#include "qsaccountscreens.h"
#include "qskitlayouts.h"
#include "qsresource.h"
#include "qswebfetcher.h"
#include "uicontrols.h"
#include "uilayouts.h"

namespace {

void registerLayout()
{
    // The layout is registered once per process; later constructions reuse it.
    if (kitui::hasLayout("QSTwitterAuthWebViewController"))
        return;
    kitui::registerLayout("QSTwitterAuthWebViewController", [](kitui::LayoutBuilder& b) {
        const float w = b.root().frame().size().width;
        const float h = b.root().frame().size().height;
        b.root().setBackgroundColor(kitui::Color::white());
        auto* title = b.add<kitui::Label>("titleLabel", {44, 0, w - 88, 44});
        title->setAlignment(kitui::TextAlignment::Center);
        b.add<kitui::WebView>("webView", {0, 44, w, h - 44});
        qsui_layoutCorner(b, "btnClose", {w - 44, 0, 44, 44}, "closeBtnClick:", "X");
    });
}

} // namespace

QSTwitterAuthWebViewController::QSTwitterAuthWebViewController(std::shared_ptr<QSTwitterOAuthReceiver> twitter,
                                                               std::string callbackURL,
                                                               QSSnsCompleteBlock completeBlock)
    : kitui::ViewController("QSTwitterAuthWebViewController"), twitter_(std::move(twitter)),
      callbackURL_(std::move(callbackURL)), completeBlock_(std::move(completeBlock))
{
    registerLayout();
    QSWebFetcher::install();
    setAction("closeBtnClick:", [this](kitui::View*) { closeBtnClick(); });
    setEscapeActions(qsui_escapeActions());
}

unsigned QSTwitterAuthWebViewController::supportedInterfaceOrientations()
{
    return qsui_account()->supportedOrientationMaskInPlist();
}

void QSTwitterAuthWebViewController::viewDidLoad()
{
    if (auto* title = outlet<kitui::Label>("titleLabel"))
        title->setText(QSResource::textWithID(QSText::Twitter));
    if (auto* web = webView())
        web->setDelegate(this);
}

void QSTwitterAuthWebViewController::closeBtnClick()
{
    // cancelled_ makes repeated taps dismiss the screen and report only once.
    if (cancelled_)
        return;
    cancelled_ = true;
    auto self = shared_from_this();
    // self keeps the controller alive until the completion block has run after the dismissal.
    dismissViewController(true, [self, this] {
        if (completeBlock_)
            completeBlock_(QSCode::UserCancel, QSResource::textWithID(QSText::LoginCancel), std::nullopt);
    });
}

std::map<std::string, std::string> QSTwitterAuthWebViewController::parametersDictionaryFromQueryString(
    const std::string& query)
{
    std::map<std::string, std::string> out;
    size_t start = 0;
    // The <= test lets a trailing empty piece after a final & be read; an empty query gives one
    // empty piece and an empty map.
    while (start <= query.size()) {
        const auto amp = query.find('&', start);
        const std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const auto eq = piece.find('=');
        // Only pieces with exactly one = are kept, values are not decoded, and a later duplicate
        // key overwrites an earlier one: a=1&b=2=3&a=4 gives a=4 only.
        if (eq != std::string::npos && piece.find('=', eq + 1) == std::string::npos)
            out[piece.substr(0, eq)] = piece.substr(eq + 1);
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return out;
}

std::string QSTwitterAuthWebViewController::loggableAddress(const std::string& url)
{
    // The address is cut at the first ? or #; an address with neither is returned whole.
    return url.substr(0, url.find_first_of("?#"));
}

bool QSTwitterAuthWebViewController::webViewShouldStart(kitui::WebView* web, const kitui::WebRequest& request,
                                                        kitui::WebNavigationType)
{
    const std::string& u = request.url;
    // The query holds the token and verifier: it stays out of the log.
    fprintf(stderr, "twitter auth: %s\n", loggableAddress(u).c_str());
    // The callback may appear anywhere in the address; an empty callback never matches.
    if (!callbackURL_.empty() && u.find(callbackURL_) != std::string::npos) {
        std::string query;
        // The query runs from after ? to before any #, so x?t=1#f gives t=1.
        if (const auto q = u.find('?'); q != std::string::npos)
            query = u.substr(q + 1, u.find('#', q) == std::string::npos ? std::string::npos : u.find('#', q) - q - 1);
        const auto params = parametersDictionaryFromQueryString(query);
        auto value = [&params](const char* key) -> std::optional<std::string> {
            const auto it = params.find(key);
            return it == params.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        if (twitter_)
            twitter_->setOAuthToken(value("oauth_token"), value("oauth_verifier"));
        dismissViewController(true, [] {});
        // Returning false keeps the web view from loading the callback address.
        return false;
    }
    if (u.find("login/error") != std::string::npos) {
        showAlert(QSText::IDOrPasswordError);
        // When there is history, going back returns to the previous page; the error page itself is
        // not loaded.
        if (web->canGoBack())
            web->goBack();
        return false;
    }
    // Any other address loads normally.
    return true;
}

void QSTwitterAuthWebViewController::webViewDidStartLoad(kitui::WebView*)
{
    qsui_account()->showLoading();
}

void QSTwitterAuthWebViewController::webViewDidFinishLoad(kitui::WebView*)
{
    qsui_account()->hideLoading();
}

void QSTwitterAuthWebViewController::webViewDidFailLoad(kitui::WebView*, int code, const std::string&)
{
    qsui_account()->hideLoading();
    // An interrupted load clears the indicator but shows no alert.
    if (code != kitui::WebView::kErrorInterrupted)
        showAlert(QSText::RequestFailed);
}

void QSTwitterAuthWebViewController::showAlert(int messageID)
{
    // alert_ keeps a reference to the latest alert, replacing any earlier one.
    alert_ = QSAlertView::initWithTitle(QSResource::textWithID(QSText::Notification), QSResource::textWithID(messageID),
                                        {QSResource::textWithID(QSText::OK)});
    alert_->showWithClickedButton(nullptr, nullptr, nullptr);
}
