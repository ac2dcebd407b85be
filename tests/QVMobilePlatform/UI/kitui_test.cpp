/*
 * Tests the kit's UI pieces under kitui::TestDriver, which moves the clock, taps views, types and
 * presses alert buttons. The pieces are alert blocks and Escape buttons, toast layout, placement
 * and timing, the loading view's touch swallowing, text measuring, and the kit flow. SignInScreen
 * is a small QSKitScreen loaded from the layout KitFlow::SetUp registers. StubAccount stands in
 * for the account screens: it records the parent it was asked to resolve for and keeps the block,
 * so the test can answer it later. KitFlow::open presents a screen with a completion that gathers
 * every result into outcomes.
 */
#include "kittest.h"

#include "qsaccountscreens.h"
#include "qsalertview.h"
#include "qskitscreen.h"
#include "qsloadingview.h"
#include "qsnavigationcontroller.h"
#include "qsresource.h"
#include "qsresultlogin.h"
#include "qstoast.h"
#include "qsuiutil.h"
#include "qsviewcontrolleraddition.h"
#include "uiclock.h"
#include "uilayouts.h"
#include "uinotification.h"
#include "uitestdriver.h"
#include "uiwindow.h"

namespace {

using kitui::Rect;
using kitui::Size;

TEST(QSAlertViewTest, BlocksGetTitleAndIndex)
{
    kitui::TestDriver driver;
    auto alert = QSAlertView::initWithTitle("", "Switch?", {"No", "Yes", "Later"});
    std::vector<std::string> log;
    // record makes a block that logs its prefix, the title and the index, so the log shows which
    // blocks ran and in what order.
    auto record = [&](const char* what) {
        return [&log, what](const std::string& title, int i) { log.push_back(what + title + std::to_string(i)); };
    };
    for (int index : {0, 1, 2}) {
        log.clear();
        // The blocks go in as clicked, did, will, but the log must read clicked, will, did for
        // every pressed index.
        alert->showWithClickedButton(record("clicked:"), record("did:"), record("will:"));
        const auto shown = driver.alerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].content.message, "Switch?");
        EXPECT_EQ(shown[0].content.buttons, (std::vector<std::string>{"No", "Yes", "Later"}));
        driver.pressAlertButton(index);
        // For index 1 this is "Yes1", the title and index each block must have been given.
        const std::string t = alert->buttonTitles[static_cast<size_t>(index)] + std::to_string(index);
        EXPECT_EQ(log, (std::vector<std::string>{"clicked:" + t, "will:" + t, "did:" + t}));
    }
    // Absent blocks are skipped.
    log.clear();
    alert->showWithClickedButton(nullptr, record("did:"), nullptr);
    driver.pressAlertButton(1);
    EXPECT_EQ(log, std::vector<std::string>{"did:Yes1"});

    // The button Escape presses: none unless named, the only one of a
    // one-button alert.
    const struct
    {
        std::vector<std::string> buttons;
        int named, cancel;
    } cases[] = {{{"No", "Yes", "Later"}, -1, -1}, {{"No", "Yes"}, 0, 0}, {{"OK"}, -1, 0}};
    for (const auto& c : cases) {
        auto asked = QSAlertView::initWithTitle("", "?", c.buttons);
        asked->cancelButtonIndex = c.named;
        asked->showWithClickedButton(nullptr, nullptr, nullptr);
        ASSERT_EQ(driver.alerts().size(), 1u);
        EXPECT_EQ(driver.alerts()[0].content.cancelButton, c.cancel) << c.buttons.size();
        // Pressing a button closes each alert, so the next case again finds exactly one.
        driver.pressAlertButton(0);
    }
}

class Toasts : public ::testing::Test
{
protected:
    // A 320 by 480 window fixes the wrap width (0.8 x 320) and the centers checked below.
    kitui::TestDriver driver{Size{320, 480}};
    std::shared_ptr<QSToast> toast = QSToast::init();
};

// Fixed metrics: 16-point text is 8 points a character and 20 a line.
TEST_F(Toasts, LayoutNumbers)
{
    struct Case { std::optional<std::string> message, title, image; Rect box, titleFrame, messageFrame; };
    // Worked sizes: "hello" is 5 x 8 = 40 by 20, padded 10 on each side to 60 by 40. With an
    // image, the 40-point image sits at 10,10, the text starts at 60, and the box is 60 + 16 + 10
    // wide and 10 + 40 + 10 high. A title puts the message at y 40 (10 + 20 + 10), making the box
    // 70 high.
    const Case cases[] = {
        {"hello", std::nullopt, std::nullopt, {0, 0, 60, 40}, {}, {10, 10, 40, 20}},
        {"hi", std::nullopt, "icon", {0, 0, 86, 60}, {}, {60, 10, 16, 20}},
        {"hello", "Title", std::nullopt, {0, 0, 68, 70}, {10, 10, 48, 20}, {10, 40, 40, 20}},
        // A title alone: the box holds it.
        {std::nullopt, "Title", std::nullopt, {0, 0, 68, 40}, {10, 10, 48, 20}, {}},
        // Wider than 0.8 x 320 = 256: wrapped into lines.
        {std::string(40, 'x'), std::nullopt, std::nullopt, {0, 0, 276, 60}, {}, {10, 10, 256, 40}},
    };
    for (const Case& c : cases) {
        auto view = toast->viewForMessage(c.message, c.title, c.image);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->frame(), c.box) << c.message.value_or("-");
        EXPECT_EQ(view->layer().cornerRadius, 10);
        EXPECT_EQ(view->layer().shadowOffset, (kitui::Point{4, 4}));
        EXPECT_FLOAT_EQ(view->layer().shadowOpacity, 0.8f);
        EXPECT_EQ(view->backgroundColor(), kitui::Color::black(0.9f));
        // Subviews are expected in the order title, message, image, each only when given. i counts
        // them, so any extra view fails the final check.
        size_t i = 0;
        const auto& subs = view->subviews();
        if (c.title) {
            auto* label = dynamic_cast<kitui::Label*>(subs.at(i++).get());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->frame(), c.titleFrame);
            EXPECT_TRUE(label->font().bold);
        }
        if (c.message) {
            auto* label = dynamic_cast<kitui::Label*>(subs.at(i++).get());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->frame(), c.messageFrame);
            EXPECT_EQ(label->alignment(), kitui::TextAlignment::Right);
        }
        if (c.image) {
            auto* image = dynamic_cast<kitui::ImageView*>(subs.at(i++).get());
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->frame(), (Rect{10, 10, 40, 40}));
            EXPECT_EQ(image->image(), *c.image);
        }
        EXPECT_EQ(i, subs.size());
    }
    // With no message, title or image there is no view at all.
    EXPECT_EQ(toast->viewForMessage(std::nullopt, std::nullopt, std::nullopt), nullptr);
}

TEST_F(Toasts, Positions)
{
    auto view = toast->viewForMessage("hello", std::nullopt, std::nullopt); // 40 high
    struct Case { QSToastPosition position; kitui::Point center; };
    // For a 40-high view, top is y 30 (half of 40 plus 10) and bottom is 480 - 30 = 450. Names
    // match in any case. An unknown name such as "topp" or an empty position falls to the bottom,
    // and a point is used as given.
    const Case cases[] = {
        {std::string("top"), {160, 30}},
        {std::string("ToP"), {160, 30}},
        {std::string("CENTER"), {160, 240}},
        {kitui::Point{5, 6}, {5, 6}},
        {std::string("bottom"), {160, 450}},
        {std::string("topp"), {160, 450}},
        {QSToastPosition(), {160, 450}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toast->centerPointForPosition(c.position, *view), c.center);
}

TEST_F(Toasts, FadeAndDisplayTiming)
{
    toast->makeQSToast("hello", 2.0, std::string("top"));
    // The toast is added as the window's last subview, and the count drops back to one once it has
    // left.
    ASSERT_EQ(driver.window().subviews().size(), 2u);
    auto view = driver.window().subviews().back();
    EXPECT_EQ(view->center(), (kitui::Point{160, 30}));
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 0);
    driver.advance(0.1);
    EXPECT_GT(view->presentationAlpha(), 0.5f); // eased out
    EXPECT_LT(view->presentationAlpha(), 1);
    driver.advance(0.1); // fade-in done: the 2 s start now
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 1);
    // The timeline is 0.2 s of fade-in, then the 2 s shown, then 0.2 s of fade-out. At 2.19 s it
    // is still opaque, at 2.21 s it is fading, and by 2.41 s it has been removed.
    driver.advance(1.99);
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 1);
    driver.advance(0.02); // fading out
    EXPECT_LT(view->presentationAlpha(), 1);
    EXPECT_EQ(view->superview(), &driver.window());
    driver.advance(0.2);
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_EQ(driver.window().subviews().size(), 1u);

    // The short form: 3 s at the bottom; nothing to show shows nothing.
    QSToast::init()->makeQSToast("x");
    // The short form centers at the bottom: half the 40-point height plus a 10-point margin above
    // the window's edge.
    EXPECT_EQ(driver.window().subviews().back()->center().y, 480 - 20 - 10);
    // That is the full life: 0.2 s in, 3 s shown, 0.2 s out.
    driver.advance(0.2 + 3.0 + 0.2);
    EXPECT_EQ(driver.window().subviews().size(), 1u);
    QSToast::init()->makeQSToast(std::nullopt);
    EXPECT_EQ(driver.window().subviews().size(), 1u);
}

// The view layer's end lets go of a toast still shown, its owner and its
// callback with it: nothing of the kit waits for the exit handlers. The end
// is for good, so it runs in a child process.
TEST_F(Toasts, TheViewLayersEndLetsGoOfAShownToast)
{
    // The threadsafe style reruns the test binary for the child, so the fixture's driver and toast
    // are built fresh there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto held = std::make_shared<int>(0);
            const std::weak_ptr<int> callbackHolds = held;
            const std::weak_ptr<QSToast> owner = toast;
            toast->showQSToast(toast->viewForMessage("hi", std::nullopt, std::nullopt), 2.0, QSToastPosition(),
                               [held] {});
            held.reset();
            toast.reset();
            driver.advance(0.3); // faded in: its timer runs
            const bool keptWhileShown = !callbackHolds.expired() && !owner.expired();
            kitui::endViewLayer();
            std::_Exit(keptWhileShown && callbackHolds.expired() && owner.expired() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QSLoadingViewTest, BoxAndSwallowedTouches)
{
    kitui::TestDriver driver;
    auto loading = std::make_shared<QSLoadingView>(driver.window().bounds());
    // The 120 by 120 box is centered in 320 by 480: (320 - 120) / 2 = 100 and (480 - 120) / 2 =
    // 180. The 37-point indicator is centered in the box: (120 - 37) / 2 = 41.5.
    EXPECT_EQ(loading->progress->frame(), (Rect{100, 180, 120, 120}));
    EXPECT_FLOAT_EQ(loading->progress->alpha(), 0.7f);
    EXPECT_EQ(loading->progress->layer().cornerRadius, 5);
    EXPECT_TRUE(loading->progress->layer().masksToBounds);
    auto* indicator = dynamic_cast<kitui::ActivityIndicator*>(loading->progress->subviews().at(0).get());
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(indicator->frame(), (Rect{41.5f, 41.5f, 37, 37}));

    // tapAt reports whether a kit view took the touch. With the loading view added, every point is
    // taken, and once it is hidden the touch passes through again.
    EXPECT_FALSE(driver.tapAt({10, 10})); // the game's
    driver.window().addSubview(loading);
    EXPECT_TRUE(driver.tapAt({10, 10}));
    EXPECT_TRUE(driver.tapAt({160, 240}));
    loading->setHidden(true);
    EXPECT_FALSE(driver.tapAt({10, 10}));
}

TEST(QSUIUtilTest, Measuring)
{
    kitui::TestDriver driver;
    const kitui::Font f = kitui::Font::system(13); // 6.5 a character, 16.25 a line
    EXPECT_EQ(QSUIUtil::sizeWithText(std::nullopt, f), (Size{0, 0}));
    // Three characters at 6.5 are 19.5 wide, and one line is 16.25 high.
    EXPECT_EQ(QSUIUtil::sizeWithText(std::string("abc"), f), (Size{19.5f, 16.25f}));
    // Unrounded, wrapped by words.
    EXPECT_EQ(QSUIUtil::sizeWithText(std::string("abc def"), f, {30, 9999}), (Size{19.5f, 32.5f}));
    // "abc def" is 45.5 wide, over the 30 limit, so it wraps into two 19.5-wide words 32.5 high. A
    // 20-high limit keeps only the first line.
    EXPECT_EQ(QSUIUtil::sizeWithText(std::string("abc def"), f, {30, 20}), (Size{19.5f, 16.25f}));
}

// A sign-in screen with a field, a main button and the message area.
class SignInScreen : public QSKitScreen
{
public:
    // The layout's close and login selectors are bound to cancelFlow and mainAction.
    // messageAreaSpacing 15 is the top constant the message area gets when shown.
    explicit SignInScreen(QSCompleteBlock block = {}) : QSKitScreen("TestSignInViewController", std::move(block))
    {
        hasTextFields = true;
        messageAreaSpacing = 15;
        setAction("onCloseBtnClick:", [this](kitui::View*) { cancelFlow(); });
        setAction("onLoginBtnClick:", [this](kitui::View*) { mainAction(); });
    }
    void viewDidLoad() override
    {
        // Observes the keyboard and hides the message area without animation. Making the screen
        // the field's delegate lets Return reach mainAction, and editingChanged ties the login
        // button's enabled state to the field's text, starting disabled.
        observeKeyboard();
        goneMessageText(false);
        outlet<kitui::TextField>("emailField")->setDelegate(this);
        outlet<kitui::TextField>("emailField")->addTarget(kitui::ControlEvent::EditingChanged, [this](kitui::View*) {
            editingChanged(outlet<kitui::TextField>("emailField"), outlet<kitui::Button>("loginButton"));
        });
        outlet<kitui::Button>("loginButton")->setEnabled(false);
    }
    void mainAction() override { ++mainActions; }
    int mainActions = 0;
};

class StubAccount : public QSAccountScreens
{
public:
    // Answers nothing. It keeps the parent and the block so the test can check the first and call
    // the second later.
    void resolveAlreadyLoginUserWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                         QSCompleteBlock block) override
    {
        parents.push_back(parent.get());
        pending = std::move(block);
    }
    // Portrait only. The flow's navigation and its screens take their orientations from this.
    unsigned supportedOrientationMaskInPlist() override { return interfaceOrientation_mask(eInterfacePortrait); }
    std::vector<kitui::ViewController*> parents;
    QSCompleteBlock pending;
};

class KitFlow : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Registered for each test under the name SignInScreen loads, and unregistered in
        // TearDown. The message area starts with text and the constraints start at 20 and 8, so
        // the resets made in viewDidLoad can be seen.
        kitui::registerLayout("TestSignInViewController", [](kitui::LayoutBuilder& b) {
            // Low enough for the whole keyboard shift.
            b.add("closeButton", {280, 60, 30, 30}, "onCloseBtnClick:");
            b.add("backButton", {10, 60, 30, 30}, "onBackBtnClick:");
            b.add<kitui::TextField>("emailField", {20, 100, 280, 30});
            b.add("loginButton", {20, 200, 280, 44}, "onLoginBtnClick:");
            auto* message = b.add<kitui::Label>("messageArea", {20, 140, 200, 20});
            message->setText("left over");
            b.constraint("messageAreaConstraint", 20);
            b.constraint("messageAreaTopConstraint", 8);
        });
        // TearDown sets the account back to nullptr, which brings back the default account
        // SignInOutcomeCodes checks at its end.
        qsui_setAccount(&account);
    }
    void TearDown() override
    {
        qsui_setAccount(nullptr);
        kitui::unregisterLayout("TestSignInViewController");
        KitTest::TearDown();
    }

    // Kit presentation of a screen that reports through the flow.
    std::shared_ptr<QSNavigationController> open(const std::shared_ptr<SignInScreen>& screen)
    {
        auto nav = qsPresentKitFlow(*driver.root(), screen,
                                    [this](std::shared_ptr<QSResult> r) { outcomes.push_back(r); });
        // Only the slide is waited for, so the screen is in place when the test starts.
        driver.advance(QSNavigationController::kSlideDuration);
        return nav;
    }

    kitui::TestDriver driver;
    StubAccount account;
    std::vector<std::shared_ptr<QSResult>> outcomes;
};

TEST_F(KitFlow, SlideUpOverTheDimmedBackdrop)
{
    auto screen = std::make_shared<SignInScreen>();
    auto nav = qsPresentKitFlow(*driver.root(), screen);
    // No completion was given, so the navigation holds no block.
    EXPECT_FALSE(nav->hasCompleteBlock());
    EXPECT_EQ(nav->modalPresentationStyle(), kitui::ModalPresentationStyle::Custom);
    EXPECT_EQ(nav->transitioningDelegate(), nav.get());
    EXPECT_TRUE(nav->navigationBarHidden());
    EXPECT_EQ(nav->view()->backgroundColor(), kitui::Color::black(0.3f));
    EXPECT_EQ(nav->supportedInterfaceOrientations(), interfaceOrientation_mask(eInterfacePortrait));
    EXPECT_EQ(screen->supportedInterfaceOrientations(), interfaceOrientation_mask(eInterfacePortrait));
    // It starts one screen height below, at y 480, and fully transparent.
    EXPECT_EQ(nav->view()->presentationFrame(), (Rect{0, 480, 320, 480}));
    EXPECT_FLOAT_EQ(nav->view()->presentationAlpha(), 0);
    bool presented = false;
    // The transition reports completion at 0.25 s, when the screen is at 0.
    driver.advance(0.24);
    EXPECT_TRUE(nav->isBeingPresented());
    EXPECT_GT(nav->view()->presentationFrame().y, 0);
    driver.advance(0.01);
    presented = !nav->isBeingPresented();
    EXPECT_TRUE(presented);
    EXPECT_EQ(nav->view()->presentationFrame(), (Rect{0, 0, 320, 480}));
    EXPECT_LT(nav->view()->presentationAlpha(), 1); // the backdrop still fades in
    // By 0.30 s the backdrop has faded in fully as well.
    driver.advance(0.05);
    EXPECT_FLOAT_EQ(nav->view()->presentationAlpha(), 1);
    // The loading notifications change nothing.
    const auto generation = kitui::displayGeneration();
    kitui::NotificationCenter::defaultCenter().post({"QSAStartLoading", {}});
    kitui::NotificationCenter::defaultCenter().post({"QSAStopLoading", {}});
    EXPECT_EQ(kitui::displayGeneration(), generation);
    // The game under the flow gets no touch.
    EXPECT_TRUE(driver.tapAt({160, 400}));
}

TEST_F(KitFlow, CloseCancelsOnceAfterTheDismissal)
{
    auto screen = std::make_shared<SignInScreen>();
    auto nav = open(screen);
    // The field that has had the keyboard since the screen showed lets it
    // go: the screen is back in place under the pointer.
    screen->view()->endEditing(true);
    // The tap starts the dismissal. The second cancel arrives while it runs and must not add a
    // report, and the report itself waits for the transition to end.
    EXPECT_TRUE(driver.tap("closeButton"));
    screen->cancelFlow(); // while the first dismissal runs
    EXPECT_TRUE(outcomes.empty());
    driver.advance(kitui::kStandardTransitionDuration);
    ASSERT_EQ(outcomes.size(), 1u);
    // A cancel reports 10006 "Login cancel" with resource text 102 and tag 9000.
    EXPECT_EQ(outcomes[0]->errorCode, 10006);
    EXPECT_EQ(outcomes[0]->errorText, "Login cancel");
    EXPECT_EQ(outcomes[0]->errorDetail, QSResource::textWithID(102));
    EXPECT_EQ(outcomes[0]->requestTag, 9000);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
    // Another second later there is still only the one report, with no late duplicate.
    driver.advance(1);
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(KitFlow, OwnCompletionAndLoginResultForm)
{
    std::vector<std::shared_ptr<QSResult>> own;
    auto screen = std::make_shared<SignInScreen>([&](std::shared_ptr<QSResult> r) { own.push_back(r); });
    qsPresentKitFlow(*driver.root(), screen);
    driver.advance(1);
    // With no completion given to qsPresentKitFlow, the screen's own block gets the result. Here
    // it has tag 9100 and is a QSLoginResult.
    screen->cancelFlow(9100, true);
    driver.advance(1);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<QSLoginResult>(own[0]), nullptr);
    EXPECT_EQ(own[0]->requestTag, 9100);
}

TEST_F(KitFlow, SignInOutcomeCodes)
{
    struct Case { int32_t code; bool ends; bool alert; bool resolves; };
    // Codes 0 and 1301 end the flow and pass the code through. 1202 asks the account to resolve,
    // with the screen as parent, and stays. 1001 and -1 stay and show a Notice alert with the
    // server's text and a single OK.
    const Case cases[] = {
        {0, true, false, false},
        {1301, true, false, false},
        {1202, false, false, true},
        {1001, false, true, false},
        {-1, false, true, false},
    };
    for (const Case& c : cases) {
        outcomes.clear();
        account.parents.clear();
        dialog_headlessPresenter()->reset();
        auto screen = std::make_shared<SignInScreen>();
        open(screen);
        QSCompleteBlock block = screen->doLoginCompleteBlock();
        block(qs_makeResult<QSLoginResult>(c.code, "server says no", "detail"));
        driver.advance(kitui::kStandardTransitionDuration);
        EXPECT_EQ(outcomes.size(), c.ends ? 1u : 0u) << c.code;
        if (c.ends) {
            EXPECT_EQ(outcomes[0]->errorCode, c.code);
        }
        EXPECT_EQ(driver.root()->presentedViewController() == nullptr, c.ends) << c.code;
        const auto alerts = driver.alerts();
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u) << c.code;
        if (c.alert) {
            EXPECT_EQ(alerts[0].content.title, "Notice");
            EXPECT_EQ(alerts[0].content.message, "server says no");
            EXPECT_EQ(alerts[0].content.buttons, std::vector<std::string>{"OK"});
        }
        EXPECT_EQ(account.parents.size(), c.resolves ? 1u : 0u) << c.code;
        if (c.resolves) {
            EXPECT_EQ(account.parents[0], screen.get());
            // The resolution answers through the same handler.
            account.pending(qs_makeResult<QSLoginResult>(0, std::nullopt, std::nullopt));
            driver.advance(kitui::kStandardTransitionDuration);
            ASSERT_EQ(outcomes.size(), 1u);
        }
        // Each case is dismissed directly, so the next one presents on an empty root.
        driver.root()->dismissViewController(false, nullptr);
        driver.advance(1);
    }
    // The default stand-in reports the missing withdrawal record.
    qsui_setAccount(nullptr);
    std::shared_ptr<QSResult> answer;
    qsui_account()->resolveAlreadyLoginUserWithParentViewController(nullptr, [&](auto r) { answer = r; });
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->errorCode, 99002);
    EXPECT_EQ(qsui_account()->supportedOrientationMaskInPlist(), kInterfaceOrientationMaskAll);
}

TEST_F(KitFlow, KeyboardShiftMessageAreaAndMainButton)
{
    auto screen = std::make_shared<SignInScreen>();
    open(screen);
    auto* button = screen->outlet<kitui::Button>("loginButton");
    auto* message = screen->outlet<kitui::Label>("messageArea");
    // Gone without animation when the view loads.
    EXPECT_TRUE(message->hidden());
    EXPECT_EQ(message->text(), "");
    EXPECT_EQ(screen->constraint("messageAreaConstraint")->constant(), 0);
    EXPECT_FALSE(button->enabled());

    // One typed character enables the button and moves the view's frame up 50 at once. The
    // presentation catches up after the keyboard animation.
    ASSERT_TRUE(driver.type("emailField", "a"));
    EXPECT_TRUE(button->enabled());
    EXPECT_EQ(screen->view()->frame().y, -50);
    driver.advance(kitui::kKeyboardAnimationDuration);
    EXPECT_EQ(screen->view()->presentationFrame().y, -50);

    // 33 x 6.5 = 214.5 is over 200, so the text takes two lines: 2 x 16.25 = 32.5. The top
    // constraint takes the spacing of 15.
    message->setText("one two three four five six seven"); // 33 x 6.5 in 200: two lines
    screen->visibleMessageText(true);
    EXPECT_FALSE(message->hidden());
    EXPECT_FLOAT_EQ(screen->constraint("messageAreaConstraint")->constant(), 32.5f);
    EXPECT_EQ(screen->constraint("messageAreaTopConstraint")->constant(), 15);

    // Deleting the only character runs editingChanged, which disables the button, hides the
    // message and sets the top constraint back to 0.
    screen->outlet<kitui::TextField>("emailField")->deleteBackward();
    EXPECT_FALSE(button->enabled());
    EXPECT_TRUE(message->hidden());
    EXPECT_EQ(screen->constraint("messageAreaTopConstraint")->constant(), 0);

    // Return runs the main action; a touch on the screen hides the keyboard.
    driver.pressReturn();
    EXPECT_EQ(screen->mainActions, 1);
    // A tap away from the field ends editing, and the view settles back at y 0 after the keyboard
    // animation.
    EXPECT_TRUE(driver.tapAt({160, 400}));
    EXPECT_EQ(kitui::firstResponder(), nullptr);
    driver.advance(kitui::kKeyboardAnimationDuration);
    EXPECT_EQ(screen->view()->presentationFrame().y, 0);
}

// A flow closed after it showed a failure of the kit's own (the store could
// not take the session, an answer lacked what the call needs) reports that
// failure, not the player's cancel: the last failure shown decides, in
// whichever screen of the flow it showed, and a screen's own message (a
// field left empty) is none.
TEST_F(KitFlow, CloseReportsTheKitsOwnFailureShownLast)
{
    const struct
    {
        // Traced cases: 10013 and 10003 are reported, while 1405 and 10008 alone still report a
        // cancel. In {10013, 1405} the later 1405 wins, so the report is 10006. {10003, 0, 10013}
        // reports the pushed screen's 10013, and -2 leaves an earlier 10013 in place.
        std::vector<int32_t> shown; // in the first screen, then (after 0) in a pushed one
        int32_t reported;
    } cases[] = {
        {{}, 10006},
        {{10013}, 10013},
        {{10003}, 10003},
        {{1405}, 10006},
        {{10008}, 10006},
        {{10013, 1405}, 10006},
        {{1405, 10013}, 10013},
        {{10003, 0, 10013}, 10013},
        {{10013, -2}, 10013},
    };
    for (const auto& c : cases) {
        outcomes.clear();
        dialog_headlessPresenter()->reset();
        auto first = std::make_shared<SignInScreen>();
        auto nav = open(first);
        std::shared_ptr<SignInScreen> top = first;
        std::string trace;
        // Codes are shown in order. A 0 pushes a new screen without animation, and the alerts
        // after it show on that screen.
        for (const int32_t code : c.shown) {
            trace += std::to_string(code) + " ";
            if (code == 0) {
                top = std::make_shared<SignInScreen>();
                nav->pushViewController(top, false);
                continue;
            }
            // -2: the screen's own message, code 0.
            top->showResultAlert(qs_makeResult<QSLoginResult>(code < 0 ? 0 : code, "why " + std::to_string(code),
                                                              "detail", 9999));
            // Each alert is closed before the next one is shown, and before the close button is
            // tapped.
            driver.pressAlertButton(0);
        }
        EXPECT_TRUE(driver.tap(top->outlet("closeButton"))) << trace;
        driver.advance(kitui::kStandardTransitionDuration);
        ASSERT_EQ(outcomes.size(), 1u) << trace;
        EXPECT_EQ(outcomes[0]->errorCode, c.reported) << trace;
        // A reported failure carries the alert's own text and tag 9999 as a QSLoginResult.
        if (c.reported != 10006) {
            EXPECT_EQ(outcomes[0]->errorText, "why " + std::to_string(c.reported)) << trace;
            EXPECT_EQ(outcomes[0]->requestTag, 9999) << trace;
            EXPECT_NE(std::dynamic_pointer_cast<QSLoginResult>(outcomes[0]), nullptr) << trace;
        }
    }
}

TEST_F(KitFlow, PushedScreensReportThroughTheFlowAndBackPops)
{
    auto first = std::make_shared<SignInScreen>();
    auto nav = open(first);
    auto second = std::make_shared<SignInScreen>();
    nav->pushViewController(second, true);
    driver.advance(1);
    EXPECT_EQ(nav->topViewController(), second.get());
    // The back button of the top screen pops it, reporting nothing.
    EXPECT_TRUE(driver.tap(second->outlet("backButton")));
    EXPECT_EQ(nav->topViewController(), first.get());
    nav->pushViewController(second, false);
    // Both screens report, but only the first report, tag 5, reaches outcomes.
    second->dismissFlowAndReport(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt, 5));
    first->dismissFlowAndReport(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt, 6));
    driver.advance(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]->requestTag, 5);
    // qsModal and its closing pair.
    auto other = std::make_shared<kitui::ViewController>();
    // qsModal presents a plain controller without animation. Advancing by 0 lets the presentation
    // finish.
    qsModal(*driver.root(), other, false);
    driver.advance(0);
    EXPECT_EQ(driver.root()->presentedViewController(), other.get());
    // The animated close clears the root's presented controller once the standard transition has
    // run.
    qsModalCloseAnimate(*other, true);
    driver.advance(kitui::kStandardTransitionDuration);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
}

} // namespace
