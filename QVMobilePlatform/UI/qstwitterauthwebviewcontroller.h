#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qsalertview.h"
#include "qstwitter.h"
#include "uiviewcontroller.h"
#include "uiwebview.h"

// Twitter's authorisation page, presented directly over the parent. Twitter
// now signs in through the system browser (QSTwitter), so nothing presents
// this screen; it is kept, whole and tested, for a sign-in in a web view. A load
// of the callback address ends it (token and verifier to the connector);
// Twitter's login error page brings an alert and a step back; the close
// button cancels through the login completion. Interface file
// "QSTwitterAuthWebViewController"; outlets "webView", "titleLabel",
// "btnClose" ("closeBtnClick:").
class QSTwitterAuthWebViewController : public kitui::ViewController, public kitui::WebViewDelegate
{
public:
    QSTwitterAuthWebViewController(std::shared_ptr<QSTwitterOAuthReceiver> twitter, std::string callbackURL,
                                   QSSnsCompleteBlock completeBlock);

    void closeBtnClick();
    // "&"-separated pieces of exactly one "=" each; no unescaping.
    static std::map<std::string, std::string> parametersDictionaryFromQueryString(const std::string& query);
    // The address without its query and fragment, as it is logged.
    static std::string loggableAddress(const std::string& url);

    kitui::WebView* webView() const { return outlet<kitui::WebView>("webView"); }
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override;

    bool webViewShouldStart(kitui::WebView*, const kitui::WebRequest&, kitui::WebNavigationType) override;
    void webViewDidStartLoad(kitui::WebView*) override;
    void webViewDidFinishLoad(kitui::WebView*) override;
    void webViewDidFailLoad(kitui::WebView*, int code, const std::string& description) override;

protected:
    void viewDidLoad() override;

private:
    void showAlert(int messageID);

    std::shared_ptr<QSTwitterOAuthReceiver> twitter_;
    std::string callbackURL_;
    QSSnsCompleteBlock completeBlock_;
    bool cancelled_ = false;
    std::shared_ptr<QSAlertView> alert_;
};
