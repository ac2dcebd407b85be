#pragma once

#include <optional>
#include <string>

#include "qskitscreen.h"
#include "uicontrols.h"
#include "uiwebview.h"

// What the account reads from a join screen and drives in it. The screen's
// initialiser sets one group of the fields below (that decides what the
// account loads); its view calls the account's loadQVJoinWebView when it
// loads and closeWebViewController when it closes.
class QVJoinScreen : public QSKitScreen
{
public:
    using QSKitScreen::QSKitScreen;

    virtual kitui::WebView* joinWebView() const = 0;
    // Shown while a page loads; either may be absent.
    virtual kitui::View* progressView() const = 0;
    virtual kitui::ActivityIndicator* progressGear() const = 0;

    std::optional<std::string> appCrypt;
    std::optional<std::string> searchIDURL;
    std::optional<std::string> searchPWURL;
    std::optional<std::string> authURL;
    std::optional<std::string> postStr;
    std::optional<std::string> email;
    std::optional<std::string> nickname;
    std::optional<std::string> birtyday;
};
