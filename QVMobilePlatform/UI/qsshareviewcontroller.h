#pragma once

#include <functional>
#include <memory>
#include <string>

#include "qskitscreen.h"

// A sheet that hands the game's title, a text and an address to Band,
// Facebook, LINE, Twitter, SMS or e-mail, then closes and reports the
// target's code. Interface file "QSShareViewController"; outlets
// "lblHeaderText", "lblBand", "lblFacebook", "lblLine", "lblTwitter",
// "lblSMS", "lblEmail"; actions "band:", "facebook:", "line:", "twitter:",
// "sms:", "email:", "close:".
// The sheet is its own presentation animator (the slide-up of 0.25 s), used
// when it is presented without the kit's navigation controller.
class QSShareViewController : public QSKitScreen,
                              public kitui::TransitioningDelegate,
                              public kitui::AnimatedTransitioning
{
public:
    using ShareCompleteBlock = std::function<void(int code)>;
    enum Code { Band = 0, Line = 1, Twitter = 2, Facebook = 3, Sms = 6, Email = 7 };

    QSShareViewController(std::string title, std::string content, std::string url, ShareCompleteBlock completeBlock);
    static std::shared_ptr<QSShareViewController> initWithTitle(const std::string& title, const std::string& content,
                                                                const std::string& url,
                                                                ShareCompleteBlock completeBlock = nullptr);

    // Percent-encoding of everything but ASCII letters and digits.
    static std::string encodeURL(const std::string& text);
    // "[title] content\naddress" and "[title] content".
    std::string longForm() const;
    std::string shortForm() const;

    void band();
    void line();
    void twitter();
    void facebook();
    void sms();
    void email();
    // Dismisses the screen; once it is gone the completion gets the code.
    void closeWithClicked(int code);
    // Reports nothing.
    void close();

    void touchesBegan(kitui::Point) override {}

    double transitionDuration(const kitui::TransitionContext&) override { return 0.25; }
    void animateTransition(const std::shared_ptr<kitui::TransitionContext>& context) override;
    AnimatedTransitioning* animationControllerForPresented(kitui::ViewController*, kitui::ViewController*,
                                                           kitui::ViewController*) override
    {
        return this;
    }
    AnimatedTransitioning* animationControllerForDismissed(kitui::ViewController*) override { return nullptr; }

protected:
    void viewDidLoad() override;

private:
    // Opens the application's link, else its store page.
    static void openApp(const std::string& link, const std::string& storePage);

    std::string contentTitle_;
    std::string content_;
    std::string url_;
    ShareCompleteBlock shareCompleteBlock_;
    bool closing_ = false;
};
