#pragma once

#include <memory>
#include <string>

#include "qsalertview.h"
#include "qscodes.h"
#include "qsresult.h"
#include "uitextinput.h"
#include "uiviewcontroller.h"

// What every kit screen shares: orientations, the back actions, ending
// editing on a touch, the return key running the main action, the keyboard
// shift, the message area under the input fields, the main button's
// enabling, the result alert, the cancellation result and the standard
// sign-in outcome handling.
//
// Outlets and constraints the conventions use: "messageArea" (a label),
// "messageAreaConstraint" and "messageAreaTopConstraint". Actions
// registered for every screen: "onBackBtnClick:", "onPreviousStepBtnClick:".
class QSKitScreen : public kitui::ViewController, public kitui::TextFieldDelegate
{
public:
    static constexpr float kKeyboardShift = -50;
    static constexpr double kMessageAreaDuration = 0.3;

    // completeBlock: the screen's own completion (null for screens that
    // report through their navigation controller).
    explicit QSKitScreen(std::string nibName, QSCompleteBlock completeBlock = {});
    ~QSKitScreen() override;

    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override;

    // Pops the top screen of the navigation controller, animated.
    void onBackBtnClick();
    void touchesBegan(kitui::Point point) override;
    bool textFieldShouldReturn(kitui::TextField* field) override;
    // The main button's action; the return key runs it too.
    virtual void mainAction() {}

    // Keyboard shift: the view sits 50 points higher while the keyboard
    // shows, less where its content would leave the window's top (to 0 for
    // content that starts there or above). Screens with text fields start it
    // from viewDidLoad.
    void observeKeyboard();
    float keyboardShift();

    void visibleMessageText(bool animated);
    void goneMessageText(bool animated);
    // Wired to the guarded field's editing-changed event.
    void editingChanged(kitui::TextField* field, kitui::Button* mainButton);

    // Title text 121, the result's error text, one button text 42; the
    // screen stays. The failure is noted for the flow's close.
    void showResultAlert(const std::shared_ptr<QSResult>& result);
    // Dismisses the flow and then reports code 10006 with text 102, or the
    // failure of the kit's own the flow showed last (failureShown).
    void cancelFlow(int32_t tag = QSTag::SignIn, bool loginResult = false);

    // A failure the flow shows the player. When it is the kit's own (a
    // session the store could not write, an answer without what the call
    // needs: the call may have been taken, the player did not change their
    // mind), closing the flow reports it in place of a cancel, so that the
    // game hears why; another failure shown since forgets it.
    void noteFailureShown(const std::shared_ptr<QSResult>& result);
    // The failure closing the flow reports; none when it reports a cancel.
    const std::shared_ptr<QSResult>& failureShown();
    // Dismisses the flow and then reports the result.
    void dismissFlowAndReport(const std::shared_ptr<QSResult>& result);

    // The sign-in outcome handler, keeping the screen alive until it runs.
    QSCompleteBlock doLoginCompleteBlock();
    // Its standard form: 1301 and 0 end the flow with the result, 1202
    // resolves the refused sign-in, any other code shows the result alert.
    virtual void doLoginComplete(const std::shared_ptr<QSResult>& result);

    // To the screen's own completion, else to its navigation controller's;
    // once.
    virtual void reportOutcome(const std::shared_ptr<QSResult>& result);

    const std::shared_ptr<QSAlertView>& resultAlert() const { return resultAlert_; }

    // A form laid out for the window's size (relaysOut) is laid out again
    // for its new one, its texts measured again and the keyboard's shift
    // taken again.
    void windowDidResize() override;

protected:
    // The message area's height again, for the label's width now (a
    // screen with more texts sized by their width measures them too).
    virtual void measureTexts();
    // The screen's layout is a form placed by the window's size, with no
    // other answer to a new size of its own.
    bool relaysOut = false;
    // The spacing above the message area (8 or 15; 0: the screen has no
    // such constraint).
    float messageAreaSpacing = 8;
    // Screens with text fields end editing on a touch.
    bool hasTextFields = false;

private:
    QSCompleteBlock completeBlock_;
    bool shifts_ = false; // observes the keyboard
    bool reported_ = false;
    std::shared_ptr<QSAlertView> resultAlert_;
    // Outside a flow of the kit's navigation: the screen's own.
    std::shared_ptr<QSResult> failureShown_;
    std::shared_ptr<QSResult>& failureSlot();
};
