#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qskitscreen.h"
#include "qvjoinscreen.h"
#include "uiwebview.h"

class QVJoinGoogleAuth;

// A page of the maker's member site (joining, finding an ID or password,
// identity verification). The account decides what it loads and answers
// its web view; which of the fields the initialiser set decides the page.
// Interface file "QVJoinWebViewController"; outlets "joinWebView",
// "progressView", "progressGear", close button "close:".
class QVJoinWebViewController : public QVJoinScreen
{
public:
    QVJoinWebViewController();
    static std::shared_ptr<QVJoinWebViewController> initWithEmail(const std::string& email,
                                                                  const std::string& birthday,
                                                                  const std::string& nickname);
    static std::shared_ptr<QVJoinWebViewController> initWithAuthURL(const std::string& authURL,
                                                                    const std::string& postStr);
    static std::shared_ptr<QVJoinWebViewController> initWithAppCrypt(const std::string& appCrypt);
    static std::shared_ptr<QVJoinWebViewController> initWithSearchID();
    static std::shared_ptr<QVJoinWebViewController> initWithSearchPW();

    // Pops the screen when others lie under it in its navigation controller,
    // else dismisses it; then tells the account it closed.
    void close();

    kitui::WebView* joinWebView() const override { return outlet<kitui::WebView>("joinWebView"); }
    kitui::View* progressView() const override { return outlet("progressView"); }
    kitui::ActivityIndicator* progressGear() const override
    {
        return outlet<kitui::ActivityIndicator>("progressGear");
    }

    static constexpr const char* kSearchIDPath = "/mobile/find/findid.aspx?pagetype=2";
    static constexpr const char* kSearchPWPath = "/mobile/find/findpwd.aspx?pagetype=2";

protected:
    void viewDidLoad() override;
};

// Chooses between joining on the member site's page and joining with a
// Google account, whose address and name the join page gets. Interface file
// "QVJoinSelectViewController" unless its creator names another; outlets
// "lblQVJoinText", "lblGPlusInfoText", "btnGPlus" ("gplus:"), "btnEmail"
// ("email:"), close button "close:".
class QVJoinSelectViewController : public QSKitScreen
{
public:
    explicit QVJoinSelectViewController(std::string nibName = "QVJoinSelectViewController");
    static std::shared_ptr<QVJoinSelectViewController> initWithNibName(const std::string& nibName);

    void email();
    void gplus();
    void close();

    // The Google sign-in of the current join, once started.
    const std::shared_ptr<QVJoinGoogleAuth>& auth() const { return auth_; }

    // The join page's title: the maker's site and "member sign-up".
    static constexpr const char* kJoinTitle = "쿼른닷컴 회원가입";
    static constexpr const char* kJoinPath = "/mobile/join/join.aspx";

protected:
    void viewDidLoad() override;

private:
    void signInEnded(const std::optional<std::string>& error);
    void profileFetched(const std::string& body, const std::optional<std::string>& error);
    void loginFailed();

    std::shared_ptr<QVJoinGoogleAuth> auth_;
};

// The Google sign-in that the join chooser runs, with an authorisation of
// its own: scopes plus.login, plus.me and profile, the "GPlusClientID" and
// "GPlusClientSecret" information keys, kept in the keychain under
// "<serviceID>_QVJOIN". Tests install their own through setMaker.
class QVJoinGoogleAuth
{
public:
    using SignInDone = std::function<void(const std::optional<std::string>& error)>;
    using ProfileDone = std::function<void(const std::string& body, const std::optional<std::string>& error)>;

    virtual ~QVJoinGoogleAuth() = default;
    // Ends with no error once authorised; on the main thread.
    virtual void signIn(SignInDone done) = 0;
    // The signed-in person's profile ("people/me"), with the authorisation.
    virtual void fetchProfile(ProfileDone done) = 0;

    // The installed maker's, else the browser sign-in.
    static std::shared_ptr<QVJoinGoogleAuth> make();
    // Null restores the browser sign-in.
    static void setMaker(std::function<std::shared_ptr<QVJoinGoogleAuth>()> maker);
    // The keychain item that keeps the join's authorisation.
    static std::string keychainItem(const std::optional<std::string>& serviceID);
};

// The address of a page of the maker's member site.
std::string qsui_memberSiteAddress(const std::string& pathAndQuery);
