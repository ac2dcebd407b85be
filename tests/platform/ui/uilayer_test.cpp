#include "uialert.h"
#include "uiclock.h"
#include "uicontrols.h"
#include "uilayouts.h"
#include "uinotification.h"
#include "uiscrollview.h"
#include "uitableview.h"
#include "uitestdriver.h"
#include "uitextinput.h"
#include "testutil/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kitui {
namespace {

TEST(UiClock, RunsTasksInTimeOrderAndNeverFromSchedule)
{
    Clock c;
    std::vector<std::string> log;
    c.schedule(0.5, [&] { log.push_back("b@" + std::to_string(c.now())); });
    const uint64_t cancelled = c.schedule(0.2, [&] { log.push_back("cancelled"); });
    c.schedule(0.1, [&] {
        log.push_back("a");
        // Due within the same step: runs in it.
        c.schedule(0.1, [&] { log.push_back("a2"); });
    });
    c.schedule(0, [&] { log.push_back("zero"); });
    EXPECT_TRUE(log.empty());
    c.cancel(cancelled);
    c.cancel(12345);
    c.advance(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"zero", "a", "a2"}));
    EXPECT_DOUBLE_EQ(c.now(), 0.3);
    c.advance(0.3);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], "b@" + std::to_string(0.5));
    EXPECT_DOUBLE_EQ(c.now(), 0.6);

    // Dropped tasks never run, nor those that their release schedules (a
    // screen whose end starts another animation).
    struct Rescheduling
    {
        Clock* clock;
        std::vector<std::string>* log;
        ~Rescheduling()
        {
            clock->schedule(0, [log = log] { log->push_back("scheduled while dropped"); });
        }
    };
    std::shared_ptr<Rescheduling> owner(new Rescheduling{&c, &log});
    c.schedule(0.1, [owner] {});
    owner.reset();
    c.schedule(0.2, [&] { log.push_back("dropped"); });
    c.dropTasks();
    c.advance(1);
    EXPECT_EQ(log.size(), 4u);
}

TEST(UiAnimation, ModelChangesAtOnceAndPresentationFollowsTheClock)
{
    TestDriver driver;
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    bool done = false;
    AnimationOptions linear;
    linear.curve = AnimationCurve::Linear;
    linear.delay = 0.1;
    animate(0.4, [&] { view->setAlpha(0); view->setFrame({0, 100, 10, 10}); }, [&](bool) { done = true; }, linear);
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->frame().y, 100);
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 1);
    EXPECT_TRUE(animationsRunning());
    driver.advance(0.3);
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(view->presentationFrame().y, 50);
    EXPECT_FALSE(done);
    driver.advance(0.2);
    EXPECT_TRUE(done);
    EXPECT_FALSE(animationsRunning());
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 0);
}

TEST(UiText, Utf16LengthsAndRanges)
{
    struct Case { std::string text; size_t location, length; std::string replacement; bool ok; std::string want; };
    const Case cases[] = {
        {"abc", 3, 0, "d", true, "abcd"},
        {"abc", 1, 1, "", true, "ac"},
        {"a\xf0\x9f\x98\x80" "b", 1, 2, "x", true, "axb"},      // an emoji is two units
        {"a\xf0\x9f\x98\x80" "b", 2, 1, "x", false, "a\xf0\x9f\x98\x80" "b"}, // half an emoji
        {"\xed\x95\x9c" "a", 1, 0, "b", true, "\xed\x95\x9c" "ba"}, // Hangul: one unit
        {"abc", 4, 0, "x", false, "abc"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(utf16Replace(&text, c.location, c.length, c.replacement), c.ok) << c.text;
        EXPECT_EQ(text, c.want) << c.text;
    }
    EXPECT_EQ(utf16Length("a\xf0\x9f\x98\x80\xed\x95\x9c"), 4u);
    EXPECT_EQ(utf16Length("\xff"), 1u); // a broken byte counts as one character
}

TEST(UiText, FixedMetricWrapping)
{
    FixedMetricMeasurer fixed;
    setMeasurer(&fixed);
    const Font f = Font::system(10); // 5 points a character, 12.5 a line
    EXPECT_EQ(measureText("", f), (Size{0, 0}));
    EXPECT_EQ(measureText("abcd", f), (Size{20, 12.5f}));
    EXPECT_EQ(measureText("abcd", Font::boldSystem(10)), (Size{24, 12.5f}));
    // "aaa bbb ccc" in 40 points: words move to the next line.
    EXPECT_EQ(measureText("aaa bbb ccc", f, {40, 9999}, LineBreakMode::WordWrap), (Size{35, 25}));
    auto lines = layoutText("aaa bbb ccc", f, 40, LineBreakMode::WordWrap);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "aaa bbb");
    EXPECT_EQ(lines[1].text, "ccc");
    // A word wider than the line breaks by characters; the height limit
    // keeps whole lines only.
    EXPECT_EQ(measureText("abcdefghij", f, {20, 30}, LineBreakMode::WordWrap), (Size{20, 25}));
    EXPECT_EQ(measureText("a\nbb", f, {100, 100}, LineBreakMode::WordWrap), (Size{10, 25}));
    setMeasurer(nullptr);
}

// What labels show: one line cut with "…" where the mode puts it, several
// lines wrapped within the height and the last one cut with "…" when the
// text goes on; the wrapping modes and Clip cut without a sign.
TEST(UiText, LabelLinesCutWithAnEllipsis)
{
    FixedMetricMeasurer fixed;
    setMeasurer(&fixed);
    const Font f = Font::system(10); // 5 points a character ("…" too), 12.5 a line
    const struct
    {
        const char* text;
        Size box;
        int lines;
        LineBreakMode mode;
        std::vector<std::string> shown;
    } cases[] = {
        {"Term number one", {50, 12.5f}, 1, LineBreakMode::TruncateTail, {"Term numb\u2026"}},
        {"Term one more", {50, 12.5f}, 1, LineBreakMode::TruncateTail, {"Term one\u2026"}},
        {"short", {50, 12.5f}, 1, LineBreakMode::TruncateTail, {"short"}},
        {"abcdefghijkl", {30, 12.5f}, 1, LineBreakMode::TruncateHead, {"\u2026hijkl"}},
        {"abcdefghijkl", {30, 12.5f}, 1, LineBreakMode::TruncateMiddle, {"ab\u2026jkl"}},
        {"abc\ndef", {100, 12.5f}, 1, LineBreakMode::TruncateTail, {"abc\u2026"}},
        {"aaa bbb ccc", {40, 12.5f}, 1, LineBreakMode::Clip, {"aaa bbb ccc"}},
        {"aaa bbb ccc", {40, 12.5f}, 1, LineBreakMode::WordWrap, {"aaa bbb"}},
        {"aaa bbb ccc", {40, 25}, 0, LineBreakMode::TruncateTail, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc ddd eee", {40, 25}, 0, LineBreakMode::TruncateTail, {"aaa bbb", "ccc ddd\u2026"}},
        {"aaa bbb ccc ddd eee", {40, 0}, 2, LineBreakMode::TruncateTail, {"aaa bbb", "ccc ddd\u2026"}},
        {"aaa bbb ccc ddd eee", {40, 25}, 0, LineBreakMode::WordWrap, {"aaa bbb", "ccc ddd"}},
        // A height short of one line still shows one.
        {"aaa bbb ccc", {40, 5}, 0, LineBreakMode::TruncateTail, {"aaa bbb\u2026"}},
        {"", {40, 25}, 0, LineBreakMode::TruncateTail, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> shown;
        for (const TextLine& line : layoutLabelText(c.text, f, c.box, c.lines, c.mode)) {
            shown.push_back(line.text);
            if (c.mode != LineBreakMode::Clip) {
                EXPECT_LE(line.width, c.box.width) << c.text;
            }
            EXPECT_FLOAT_EQ(line.width, 5.0f * static_cast<float>(utf16Length(line.text))) << c.text;
        }
        EXPECT_EQ(shown, c.shown) << c.text << " in " << c.box.width << " x " << c.box.height;
    }
    setMeasurer(nullptr);
}

TEST(UiText, FreeTypeMeasuresTheBundledFonts)
{
    if (!std::filesystem::exists(fontFile(Font::system(16))))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    FreeTypeMeasurer ft;
    const Font f = Font::system(16);
    const float narrow = ft.advance('i', f), wide = ft.advance('W', f);
    EXPECT_GT(narrow, 0);
    EXPECT_GT(wide, narrow);
    EXPECT_GT(ft.advance('W', Font::boldSystem(16)), wide);
    EXPECT_GE(ft.lineHeight(f), 16);
    if (std::filesystem::exists(fallbackFontFile(f))) {
        EXPECT_GT(ft.advance(U'\xd55c', f), 8); // Hangul from the fallback
    }
}

// Presentation and dismissal rules.
class Presentation : public ::testing::Test
{
protected:
    std::shared_ptr<ViewController> screen(const std::string& name)
    {
        return std::make_shared<ViewController>(name);
    }
    TestDriver driver;
};

TEST_F(Presentation, StandardAnimationAndCompletionTiming)
{
    auto a = screen("A");
    int presented = 0;
    driver.root()->presentViewController(a, true, [&] { ++presented; });
    EXPECT_EQ(driver.root()->presentedViewController(), a.get());
    EXPECT_EQ(a->presentingViewController(), driver.root().get());
    EXPECT_TRUE(a->isBeingPresented());
    EXPECT_FLOAT_EQ(a->view()->presentationFrame().y, 480);
    EXPECT_TRUE(driver.window().showsOverlay());
    driver.advance(kStandardTransitionDuration - 0.01);
    EXPECT_EQ(presented, 0);
    driver.advance(0.01);
    EXPECT_EQ(presented, 1);
    EXPECT_FLOAT_EQ(a->view()->presentationFrame().y, 0);

    int dismissed = 0;
    a->dismissViewController(true, [&] { ++dismissed; });
    EXPECT_TRUE(a->isBeingDismissed());
    driver.advance(kStandardTransitionDuration);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
    EXPECT_EQ(a->presentingViewController(), nullptr);
    EXPECT_FALSE(driver.window().showsOverlay());
}

TEST_F(Presentation, PresenterIsTheTopContainerAndPresentsOneAtATime)
{
    auto inner = screen("inner");
    auto nav = std::make_shared<NavigationController>(inner);
    driver.root()->presentViewController(nav, false, nullptr);
    driver.advance(0);
    auto b = screen("B");
    // Asked of a screen inside the navigation controller: the navigation
    // controller presents.
    inner->presentViewController(b, false, nullptr);
    EXPECT_EQ(nav->presentedViewController(), b.get());
    EXPECT_EQ(inner->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nav.get());
    // Already presenting: the next one waits until B has gone, then comes
    // on, with its completion; the log names both screens.
    bool called = false;
    auto c = screen("C");
    testing::internal::CaptureStderr();
    nav->presentViewController(c, false, [&] { called = true; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kitui: C waits until B has gone\n");
    driver.advance(1);
    EXPECT_FALSE(called);
    EXPECT_EQ(nav->presentedViewController(), b.get());
    b->dismissViewController(true, nullptr);
    driver.advance(kStandardTransitionDuration);
    driver.advance(0);
    EXPECT_EQ(nav->presentedViewController(), c.get());
    driver.advance(1);
    EXPECT_TRUE(called);
}

TEST_F(Presentation, ScreensAskedWhileOneShowsComeOnInTheOrderAsked)
{
    auto a = screen("A"), b = screen("B"), c = screen("C");
    auto flow = std::make_shared<NavigationController>(screen("Flow"));
    std::vector<std::string> shown;
    const auto note = [&](const char* name) { return [&shown, name] { shown.push_back(name); }; };
    testing::internal::CaptureStderr();
    driver.root()->presentViewController(a, true, note("A"));
    driver.root()->presentViewController(flow, true, note("Flow"));
    driver.root()->presentViewController(b, false, note("B"));
    // A screen already waiting, or one asked of itself, is refused.
    driver.root()->presentViewController(b, false, note("B again"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kitui: Flow waits until A has gone\nkitui: B waits until A has gone\n"
              "kitui: cannot present B over a screen\n");
    driver.advance(1);
    EXPECT_EQ(driver.root()->presentedViewController(), a.get());
    // A screen asked over A itself is A's own business: it shows at once.
    a->presentViewController(c, false, note("C"));
    driver.advance(0);
    EXPECT_EQ(a->presentedViewController(), c.get());

    // A goes, taking C with it: the flow comes on, then B after the flow.
    driver.root()->dismissViewController(false, nullptr);
    driver.advance(0);
    driver.advance(0);
    EXPECT_EQ(driver.root()->presentedViewController(), flow.get());
    driver.advance(1);
    flow->dismissViewController(false, nullptr);
    driver.advance(0);
    driver.advance(0);
    EXPECT_EQ(driver.root()->presentedViewController(), b.get());
    driver.advance(1);
    EXPECT_EQ(shown, (std::vector<std::string>{"A", "C", "Flow", "B"}));

    // Screens waiting over a screen that leaves wait for its presenter.
    auto d = screen("D"), e = screen("E");
    b->presentViewController(d, false, nullptr);
    driver.advance(0);
    testing::internal::CaptureStderr();
    b->presentViewController(e, false, nullptr);
    testing::internal::GetCapturedStderr();
    driver.root()->dismissViewController(false, nullptr);
    driver.advance(0);
    driver.advance(0);
    EXPECT_EQ(driver.root()->presentedViewController(), e.get());
}

TEST_F(Presentation, DismissalRules)
{
    auto a = screen("A");
    auto b = screen("B");
    driver.root()->presentViewController(a, false, nullptr);
    a->presentViewController(b, false, nullptr);
    driver.advance(0);

    // A second dismissal of the same screen is ignored.
    int bDone = 0;
    b->dismissViewController(true, [&] { ++bDone; });
    b->dismissViewController(true, [&] { bDone += 10; });
    // Asked of the presenter (A presents B, which is already going): A
    // goes too, and B leaves with it at once.
    int aDone = 0;
    a->dismissViewController(true, [&] { ++aDone; });
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_TRUE(a->isBeingDismissed());
    driver.advance(kStandardTransitionDuration);
    EXPECT_EQ(bDone, 1);
    EXPECT_EQ(aDone, 1);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
    EXPECT_FALSE(driver.window().showsOverlay());

    // Asked of a presenter whose screen is not going: that screen goes.
    driver.root()->presentViewController(a, false, nullptr);
    driver.advance(0);
    driver.root()->dismissViewController(false, nullptr);
    driver.advance(0);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
    // Nothing presented, nothing presenting: ignored.
    bool called = false;
    driver.root()->dismissViewController(false, [&] { called = true; });
    driver.advance(1);
    EXPECT_FALSE(called);
}

TEST_F(Presentation, DismissingAPresenterTakesEverythingAboveIt)
{
    auto a = screen("A"), b = screen("B"), c = screen("C");
    driver.root()->presentViewController(a, false, nullptr);
    a->presentViewController(b, false, nullptr);
    b->presentViewController(c, false, nullptr);
    driver.advance(0);
    driver.root()->dismissViewController(true, nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    driver.advance(kStandardTransitionDuration);
    EXPECT_EQ(driver.window().subviews().size(), 1u); // only the root's view
}

TEST_F(Presentation, NavigationPushAndPop)
{
    auto a = screen("A"), b = screen("B"), c = screen("C");
    auto nav = std::make_shared<NavigationController>(a);
    driver.root()->presentViewController(nav, false, nullptr);
    driver.advance(0);
    EXPECT_EQ(a->navigationController(), nav.get());
    nav->pushViewController(b, true);
    nav->pushViewController(c, false);
    EXPECT_EQ(nav->topViewController(), c.get());
    ASSERT_EQ(nav->view()->subviews().size(), 1u);
    EXPECT_EQ(nav->view()->subviews()[0], c->view());
    EXPECT_EQ(nav->popViewController(true), c);
    EXPECT_EQ(c->navigationController(), nullptr);
    EXPECT_EQ(nav->view()->subviews()[0], b->view());
    // A pop slides the previous screen back in from the left.
    EXPECT_LT(b->view()->presentationFrame().x, 0);
    driver.advance(kNavigationTransitionDuration);
    EXPECT_EQ(b->view()->presentationFrame().x, 0);
    nav->pushViewController(c, false);
    nav->popToRootViewController(false);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->popViewController(false), nullptr);
    EXPECT_EQ(nav->view()->subviews()[0], a->view());
}

// A screen whose layout has a button, a field and a label.
class Form : public ViewController
{
public:
    Form() : ViewController("FormViewController")
    {
        setAction("onOkBtnClick:", [this](View*) { ++taps; });
    }
    void touchesBegan(Point) override { ++backgroundTouches; }
    int taps = 0;
    int backgroundTouches = 0;
};

class Layouts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerLayout("FormViewController", [](LayoutBuilder& b) {
            b.root().setBackgroundColor(Color::white());
            b.add("okButton", {10, 400, 300, 40}, "onOkBtnClick:")->setTag(7);
            b.add<TextField>("nameField", {10, 100, 300, 30});
            b.add<TextField>("mailField", {10, 60, 300, 30});
            b.add<Label>("messageArea", {10, 140, 300, 0});
            b.constraint("messageAreaConstraint", 0);
        });
    }
    void TearDown() override { unregisterLayout("FormViewController"); }
    // The form on screen, its first field typing.
    std::shared_ptr<Form> showForm()
    {
        auto form = std::make_shared<Form>();
        driver.root()->presentViewController(form, false, nullptr);
        driver.advance(0);
        return form;
    }
    TestDriver driver;
};

TEST_F(Layouts, BuildOutletsActionsAndTouchRouting)
{
    auto form = std::make_shared<Form>();
    // Below any presented screen the game gets the touch.
    EXPECT_FALSE(driver.tapAt({160, 420}));
    driver.root()->presentViewController(form, false, nullptr);
    driver.advance(0);
    ASSERT_NE(form->outlet<Button>("okButton"), nullptr);
    EXPECT_EQ(driver.find(7), form->outlet("okButton"));
    EXPECT_EQ(form->constraint("messageAreaConstraint")->constant(), 0);
    EXPECT_TRUE(driver.tap("okButton"));
    EXPECT_EQ(form->taps, 1);
    // A disabled button sends nothing; the screen's background gets touches.
    form->outlet<Button>("okButton")->setEnabled(false);
    driver.tap("okButton");
    EXPECT_EQ(form->taps, 1);
    EXPECT_TRUE(driver.tapAt({160, 300}));
    EXPECT_EQ(form->backgroundTouches, 1);
    // A touch that began on the screen stays with it.
    EXPECT_TRUE(driver.window().handleTouch(TouchPhase::Began, {160, 300}));
    EXPECT_TRUE(driver.window().handleTouch(TouchPhase::Moved, {160, 600}));
    EXPECT_TRUE(driver.window().handleTouch(TouchPhase::Ended, {160, 600}));
    EXPECT_FALSE(driver.window().handleTouch(TouchPhase::Moved, {160, 600}));
    // Hidden views are not hit: the touch goes to what lies under them.
    form->outlet("okButton")->setHidden(true);
    EXPECT_TRUE(driver.tapAt({160, 420}));
    EXPECT_EQ(form->backgroundTouches, 3);
}

// A message that grows pushes what is under it down, and the centred panel
// that holds it grows about its centre; what is above stays put.
TEST(UiLayout, TiedConstraintsMoveWhatIsBelow)
{
    registerLayout("TiedForm", [](LayoutBuilder& b) {
        auto* panel = b.add<View>("panel", {10, 100, 300, 200});
        panel->setAutoresizingMask(FlexibleTopMargin | FlexibleBottomMargin);
        b.add<Label>("above", {20, 10, 260, 20}, panel);
        auto* message = b.add<Label>("message", {20, 50, 260, 0}, panel);
        b.add<Button>("button", {20, 60, 260, 44}, panel);
        b.constraint("height", 0, message, LayoutConstraint::Attribute::Height);
        b.constraint("top", 0, message, LayoutConstraint::Attribute::TopSpacing);
        b.constraint("loose", 5);
    });
    ViewController form("TiedForm");
    form.view();
    View* panel = form.outlet("panel");
    auto frames = [&] {
        std::vector<float> out;
        for (const char* name : {"above", "message", "button"})
            out.insert(out.end(), {form.outlet(name)->frame().y, form.outlet(name)->frame().height});
        out.insert(out.end(), {panel->frame().y, panel->frame().height});
        return out;
    };
    const struct
    {
        const char* constraint;
        float constant;
        std::vector<float> expected; // above, message, button (y, height), panel (y, height)
    } steps[] = {
        {"height", 30, {10, 20, 50, 30, 90, 44, 85, 230}},
        {"top", 6, {10, 20, 56, 30, 96, 44, 82, 236}},
        {"height", 0, {10, 20, 56, 0, 66, 44, 97, 206}},
        {"height", -8, {10, 20, 56, 0, 66, 44, 97, 206}},
        {"loose", 40, {10, 20, 56, 0, 66, 44, 97, 206}},
    };
    for (const auto& step : steps) {
        form.constraint(step.constraint)->setConstant(step.constant);
        EXPECT_EQ(frames(), step.expected) << step.constraint << " " << step.constant;
    }
    unregisterLayout("TiedForm");
}

class LimitedField : public TextFieldDelegate
{
public:
    bool textFieldShouldChange(TextField* field, size_t location, size_t length, const std::string& r) override
    {
        ranges.push_back({location, length});
        return utf16Length(field->text()) - length + utf16Length(r) <= 3;
    }
    bool textFieldShouldReturn(TextField*) override
    {
        ++returns;
        return true;
    }
    std::vector<std::pair<size_t, size_t>> ranges;
    int returns = 0;
};

TEST_F(Layouts, TypingKeyboardAndFirstResponder)
{
    auto form = showForm();
    auto* field = form->outlet<TextField>("nameField");
    LimitedField delegate;
    field->setDelegate(&delegate);
    int changes = 0;
    field->addTarget(ControlEvent::EditingChanged, [&](View*) { ++changes; });
    std::vector<std::string> keyboard;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kKeyboardWillShow, [&](const Notification& n) {
        keyboard.push_back("show");
        EXPECT_DOUBLE_EQ(n.userInfo.at(kKeyboardDuration), kKeyboardAnimationDuration);
    });
    center.addObserver(this, kKeyboardWillHide, [&](const Notification&) { keyboard.push_back("hide"); });

    // The emoji takes two of the three units: the last character is refused.
    EXPECT_FALSE(driver.type("nameField", "a\xf0\x9f\x98\x80" "b"));
    EXPECT_EQ(field->text(), "a\xf0\x9f\x98\x80");
    EXPECT_EQ(delegate.ranges, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 0}, {3, 0}}));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(delegate.ranges.back(), (std::pair<size_t, size_t>{1, 2}));
    driver.pressReturn();
    EXPECT_EQ(delegate.returns, 1);
    EXPECT_TRUE(form->view()->endEditing(true));
    EXPECT_EQ(firstResponder(), nullptr);
    // The upper field had the keyboard since the screen showed: typing in
    // the other hands it over.
    EXPECT_EQ(keyboard, (std::vector<std::string>{"hide", "show", "hide"}));
    center.removeObserver(this);
    field->setDelegate(nullptr);
}

// The window's keyboard edits the focused field at its caret: typed and
// composed text, editing keys, paste, Tab and Return; SDL's text input
// follows the key focus; the caret blinks by the clock.
TEST_F(Layouts, WindowKeyboardEditsAtTheCaret)
{
    auto form = showForm();
    auto* name = form->outlet<TextField>("nameField");
    auto* mail = form->outlet<TextField>("mailField");
    LimitedField delegate;
    std::vector<View*> focus;
    setKeyFocusObserver([&](View* v) { focus.push_back(v); });
    setClipboardReader([] { return std::string("\xf0\x9f\x98\x80z"); });
    auto press = [](Key key, bool shift = false) {
        sendKeyPress({key, 0, true, shift});
        sendKeyPress({key, 0, false, shift});
    };

    // The screen's first field in reading order has the keyboard as it shows.
    EXPECT_EQ(keyFocus(), mail);
    EXPECT_TRUE(driver.tap(name));
    EXPECT_EQ(keyFocus(), name);
    EXPECT_TRUE(sendKeyText("h\xc3\xa9llo"));
    EXPECT_EQ(name->caret(), 5u);
    press(Key::Left);
    press(Key::Left);
    press(Key::Backspace);
    EXPECT_EQ(name->text(), "h\xc3\xa9lo");
    press(Key::Delete);
    press(Key::Home);
    sendKeyText("X");
    EXPECT_EQ(name->text(), "Xh\xc3\xa9o");
    EXPECT_EQ(name->caret(), 1u);
    // The composition shows but is not text; its keys are the input method's.
    sendKeyComposition("\xe3\x85\x8e");
    press(Key::Backspace);
    EXPECT_EQ(name->markedText(), "\xe3\x85\x8e");
    EXPECT_EQ(name->text(), "Xh\xc3\xa9o");
    sendKeyComposition("\xed\x95\x98");
    sendKeyText("\xed\x95\x9c");
    EXPECT_EQ(name->markedText(), "");
    EXPECT_EQ(name->text(), "X\xed\x95\x9ch\xc3\xa9o");
    // Paste at the caret; arrows step over a surrogate pair whole.
    press(Key::End);
    sendKeyPress({Key::Letter, U'v', true, false, true});
    EXPECT_EQ(name->text(), "X\xed\x95\x9ch\xc3\xa9o\xf0\x9f\x98\x80z");
    press(Key::Left);
    press(Key::Left);
    EXPECT_EQ(name->caret(), 5u);
    press(Key::Right);
    EXPECT_EQ(name->caret(), 7u);
    // A text the screen sets itself puts the caret at its end.
    name->setText("ab");
    EXPECT_EQ(name->caret(), 2u);

    // The caret blinks: on at once after an edit, off for the second half.
    EXPECT_TRUE(name->caretVisible());
    const uint64_t shown = displayGeneration();
    driver.advance(0.6);
    EXPECT_FALSE(name->caretVisible());
    EXPECT_NE(displayGeneration(), shown);
    driver.advance(0.5);
    EXPECT_TRUE(name->caretVisible());

    // Tab goes round the screen's fields and buttons in reading order (the
    // mail field above the name field, the button below); the delegate's
    // limit holds for typed text and paste alike, in UTF-16 units at the
    // caret.
    press(Key::Tab, true);
    EXPECT_EQ(firstResponder(), mail);
    EXPECT_FALSE(name->caretVisible());
    mail->setDelegate(&delegate);
    sendKeyText("ab");
    press(Key::Home);
    sendKeyPress({Key::Letter, U'v', true, false, true});
    EXPECT_EQ(mail->text(), "ab");
    sendKeyText("c");
    EXPECT_EQ(mail->text(), "cab");
    EXPECT_EQ(delegate.ranges.back(), (std::pair<size_t, size_t>{0, 0}));
    press(Key::Return);
    EXPECT_EQ(delegate.returns, 1);
    press(Key::Tab);
    EXPECT_EQ(firstResponder(), name);
    EXPECT_TRUE(form->view()->endEditing(true));
    // The screen on top still holds the keyboard: what is typed is lost.
    EXPECT_TRUE(sendKeyText("lost"));
    EXPECT_EQ(mail->text() + name->text(), "cabab");
    EXPECT_EQ(focus, (std::vector<View*>{name, mail, name, nullptr}));
    mail->setDelegate(nullptr);
    setKeyFocusObserver(nullptr);
    setClipboardReader(nullptr);
}

// The screen on top owns the keyboard: a covered screen's field, one going
// away, or one under a loading view takes no key; a toast leaves the
// keyboard where it was; without a screen the game has it.
TEST_F(Layouts, OnlyTheScreenOnTopTakesKeys)
{
    EXPECT_FALSE(keyboardHeld());
    auto form = showForm();
    auto* mail = form->outlet<TextField>("mailField");
    ASSERT_EQ(keyFocus(), mail);
    auto toast = std::make_shared<View>(Rect{0, 0, 100, 30});
    toast->setPassesKeyboard(true);
    driver.window().addSubview(toast);
    EXPECT_TRUE(sendKeyText("a"));
    auto loading = std::make_shared<View>(driver.window().bounds());
    driver.window().addSubview(loading);
    EXPECT_TRUE(sendKeyText("b"));
    sendKeyPress({Key::Return, 0, true});
    loading->removeFromSuperview();
    auto cover = std::make_shared<Form>();
    form->presentViewController(cover, false, nullptr);
    driver.advance(0);
    cover->view()->endEditing(true);
    EXPECT_TRUE(sendKeyText("c"));
    EXPECT_EQ(mail->text(), "a");
    // Tab on the cover starts at its first stop; Space presses a button.
    sendKeyPress({Key::Tab, 0, true});
    EXPECT_EQ(keyFocus(), cover->outlet("mailField"));
    auto* ok = cover->outlet<Button>("okButton");
    focusView(ok);
    sendKeyPress({Key::Space, 0, true});
    EXPECT_EQ(cover->taps, 1);
    cover->dismissViewController(true, nullptr);
    sendKeyPress({Key::Return, 0, true});
    EXPECT_EQ(cover->taps, 1);
    driver.advance(kStandardTransitionDuration);
    // Uncovered, the form takes the keyboard again without a Tab.
    EXPECT_EQ(keyFocus(), mail);
    EXPECT_TRUE(sendKeyText("d"));
    EXPECT_EQ(mail->text(), "ad");
    form->dismissViewController(false, nullptr);
    driver.advance(0);
    toast->removeFromSuperview();
    EXPECT_FALSE(keyboardHeld());
}

// A one-line field takes a paste as a browser's one-line input does: its
// line breaks dropped, and no more than the field holds (cut there, never
// inside a surrogate pair; typing past it is refused). A text view keeps
// its lines.
TEST_F(Layouts, OneLineFieldTakesAPasteAsOneLine)
{
    auto form = showForm();
    auto* mail = form->outlet<TextField>("mailField");
    ASSERT_EQ(keyFocus(), mail);
    std::string clipboard;
    setClipboardReader([&] { return clipboard; });
    const auto paste = [&](std::string text) {
        clipboard = std::move(text);
        sendKeyPress({Key::Letter, U'v', true, false, true});
    };
    const struct
    {
        const char* pasted;
        const char* text;
    } cases[] = {{"ABCD-1234\n", "ABCD-1234"}, {"AB12\r\nCD34", "AB12CD34"}, {"\n", ""}, {"a\tb", "a\tb"}};
    for (const auto& c : cases) {
        mail->setText("");
        paste(c.pasted);
        EXPECT_EQ(mail->text(), c.text) << c.pasted;
    }
    const size_t most = TextField::kDefaultMaxLength;
    mail->setText("");
    paste(std::string(most - 1, 'x') + "\xf0\x9f\x98\x80" + std::string(20000, 'y'));
    EXPECT_EQ(mail->text(), std::string(most - 1, 'x'));
    sendKeyText("z");
    sendKeyText("w");
    EXPECT_EQ(utf16Length(mail->text()), most);
    EXPECT_EQ(mail->text().back(), 'z');
    mail->setMaxLength(3);
    mail->setText("ab");
    paste("cde");
    EXPECT_EQ(mail->text(), "abc");
    auto lines = std::make_shared<TextView>(Rect{10, 200, 300, 60});
    EXPECT_TRUE(lines->insertText("a\nb"));
    EXPECT_EQ(lines->text(), "a\nb");
    setClipboardReader(nullptr);
}

// While a loading view covers the screen the keyboard goes to no view, and
// the shell is told so (to stop its input method); the composition shown
// goes, what the input method composes meanwhile reaches nothing, nor does
// its commit after the cover went.
TEST_F(Layouts, CompositionUnderACoverReachesNothing)
{
    auto form = showForm();
    auto* mail = form->outlet<TextField>("mailField");
    ASSERT_EQ(keyFocus(), mail);
    std::vector<View*> told;
    setKeyFocusObserver([&](View* v) { told.push_back(v); });
    checkKeyTarget();
    sendKeyComposition("\xe3\x85\x8e");
    EXPECT_EQ(mail->markedText(), "\xe3\x85\x8e");
    auto loading = std::make_shared<View>(driver.window().bounds());
    driver.window().addSubview(loading);
    checkKeyTarget();
    EXPECT_EQ(mail->markedText(), "");
    EXPECT_TRUE(sendKeyComposition("\xed\x95\x9c"));
    EXPECT_EQ(mail->markedText(), "");
    loading->removeFromSuperview();
    checkKeyTarget();
    checkKeyTarget();
    EXPECT_EQ(told, (std::vector<View*>{mail, nullptr, mail}));
    EXPECT_TRUE(sendKeyText("\xed\x95\x9c"));
    EXPECT_EQ(mail->text(), "");
    sendKeyText("a");
    EXPECT_EQ(mail->text(), "a");
    setKeyFocusObserver(nullptr);
}

// A held key is one press: the system's repeats of Return, Space and
// Escape press, confirm and close nothing, while a held Backspace goes on
// deleting and a text view's Return on typing lines. An alert over the form
// gives the keyboard back to the view that had it, one the form let go of
// to send too, unless that view is no longer a control one sees.
TEST_F(Layouts, AHeldKeyIsOnePressAndAlertsGiveTheKeyboardBack)
{
    auto form = showForm();
    auto* mail = form->outlet<TextField>("mailField");
    auto* ok = form->outlet<Button>("okButton");
    LimitedField returns;
    mail->setDelegate(&returns);
    ASSERT_EQ(keyFocus(), mail);
    auto hold = [](Key key, int repeats) {
        KeyPress press{key};
        for (int i = 0; i <= repeats; ++i, press.repeat = true)
            sendKeyPress(press);
        sendKeyPress({key, 0, false});
    };
    sendKeyText("abc");
    hold(Key::Return, 3);
    hold(Key::Backspace, 1);
    EXPECT_EQ(returns.returns, 1);
    EXPECT_EQ(mail->text(), "a");
    auto lines = std::make_shared<TextView>(Rect{10, 200, 300, 60});
    form->view()->addSubview(lines);
    focusView(lines.get());
    hold(Key::Return, 2);
    EXPECT_EQ(lines->text(), "\n\n\n");
    lines->removeFromSuperview();
    focusView(ok);
    hold(Key::Return, 3);
    hold(Key::Space, 3);
    form->setEscapeActions({"onOkBtnClick:"});
    hold(Key::Escape, 3);
    EXPECT_EQ(form->taps, 3);

    auto alertOver = [&] {
        auto alert = std::make_shared<AlertView>("T", "M", std::vector<std::string>{"OK"});
        alert->show({});
        EXPECT_EQ(keyTarget(), nullptr);
        driver.pressAlertButton(0);
    };
    focusView(mail);
    form->view()->endEditing(true);
    ASSERT_EQ(keyFocus(), nullptr);
    alertOver();
    EXPECT_EQ(keyFocus(), mail);
    EXPECT_TRUE(mail->isFirstResponder());
    focusView(ok);
    alertOver();
    EXPECT_EQ(keyFocus(), ok);
    ok->setHidden(true);
    alertOver();
    EXPECT_EQ(keyFocus(), mail);
    mail->setDelegate(nullptr);
}

// Return while an input method composes commits the composition and then
// acts; a digit typed past it lands after it; the input method's own late
// commit of it is dropped.
TEST_F(Layouts, ReturnAndTypingPastAComposition)
{
    auto form = showForm();
    auto* mail = form->outlet<TextField>("mailField");
    LimitedField returns;
    mail->setDelegate(&returns);
    ASSERT_EQ(keyFocus(), mail);
    sendKeyComposition("\xed\x95\x9c");
    sendKeyText("1");
    EXPECT_EQ(mail->text(), "\xed\x95\x9c" "1");
    sendKeyComposition("");
    sendKeyText("\xed\x95\x9c");
    EXPECT_EQ(mail->text(), "\xed\x95\x9c" "1");
    mail->setText("");
    sendKeyComposition("\xea\xb0\x80");
    sendKeyPress({Key::Return, 0, true});
    EXPECT_EQ(mail->text(), "\xea\xb0\x80");
    EXPECT_EQ(returns.returns, 1);
    sendKeyText("\xea\xb0\x80");
    EXPECT_EQ(mail->text(), "\xea\xb0\x80");
    // Keys other than Return stay the input method's; its own commits,
    // in its script, come in as they are.
    sendKeyComposition("\xe3\x85\x8e");
    sendKeyPress({Key::Backspace, 0, true});
    sendKeyText("\xed\x95\x98");
    EXPECT_EQ(mail->text(), "\xea\xb0\x80\xed\x95\x98");
    mail->setDelegate(nullptr);
}

// A kit image name becomes the project's file when the game ships one, else
// the kit's own art, else the project's path; an image view shows a name or
// a frame in memory, never both, and a new frame leaves the layer's
// generation alone unless it replaces a name.
TEST(UiImage, NamesAndFramesInMemory)
{
    const std::string art = std::string(VELMORA_SOURCE_DIR) + "/QVMobilePlatform/resources/images/";
    const std::string project = (std::filesystem::temp_directory_path() / "kitartXXXXXX").string();
    std::string root = project;
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    std::ofstream(root + "/input_.png") << "the game's own";
    std::filesystem::create_directory(root + "/logo_.png");
    const std::pair<std::string, std::string> files[] = {
        {"check_t_", art + "check_t_.png"}, {"input_", "|R|input_.png"}, {"logo_", art + "logo_.png"},
        {"a.PNG", "|R|a.PNG"}, {"b.jpeg", "|R|b.jpeg"}, {"art.v2/c", "|R|art.v2/c.png"}, {"d.gif", "|R|d.gif.png"},
    };
    testutil::setUpDrives(root.c_str(), root.c_str(), root.c_str());
    for (const auto& [name, file] : files)
        EXPECT_EQ(imageFile(name), file) << name;
    gpath_cleanup();
    // Before the player sets up its drives, only the kit's art.
    EXPECT_EQ(imageFile("input_"), art + "input_.png");
    std::filesystem::remove_all(root);

    ImageView view;
    view.setImage("banner");
    auto frame = std::make_shared<PixelBuffer>();
    uint64_t generation = displayGeneration();
    view.setPixels(frame);
    EXPECT_TRUE(view.image().empty());
    EXPECT_GT(displayGeneration(), generation);
    const uint64_t first = view.pixelsVersion();
    generation = displayGeneration();
    view.setPixels(frame);
    EXPECT_EQ(displayGeneration(), generation);
    ImageView other;
    other.setPixels(frame);
    EXPECT_NE(view.pixelsVersion(), first);
    EXPECT_NE(other.pixelsVersion(), view.pixelsVersion());
    view.setImage("banner");
    EXPECT_EQ(view.pixels(), nullptr);
    EXPECT_GT(displayGeneration(), generation);
}

TEST(UiTextField, SideViewsShowByModeAtTheEdges)
{
    TestDriver driver;
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 40});
    driver.window().addSubview(field);
    struct Case { TextFieldViewMode mode; bool editing, shown; };
    const Case cases[] = {
        {TextFieldViewMode::Always, false, true},       {TextFieldViewMode::Always, true, true},
        {TextFieldViewMode::UnlessEditing, false, true}, {TextFieldViewMode::UnlessEditing, true, false},
        {TextFieldViewMode::WhileEditing, false, false}, {TextFieldViewMode::WhileEditing, true, true},
        {TextFieldViewMode::Never, true, false},
    };
    for (const Case& c : cases) {
        auto left = std::make_shared<View>(Rect{0, 0, 13, 20});
        auto right = std::make_shared<Button>(Rect{0, 0, 50, 46});
        field->setLeftView(left, c.mode);
        field->setRightView(right, c.mode);
        if (c.editing)
            field->becomeFirstResponder();
        EXPECT_EQ(!left->hidden(), c.shown) << static_cast<int>(c.mode) << c.editing;
        EXPECT_EQ(!right->hidden(), c.shown) << static_cast<int>(c.mode) << c.editing;
        EXPECT_EQ(left->frame(), (Rect{0, 0, 13, 20}));
        EXPECT_EQ(right->frame(), (Rect{0, 0, 50, 46}));
        EXPECT_EQ(left->convertToWindow({0, 0}), (Point{10, 20}));
        EXPECT_EQ(right->convertToWindow({0, 0}), (Point{160, 7}));
        field->resignFirstResponder();
    }
    // A replaced side view leaves the field.
    EXPECT_EQ(field->subviews().size(), 2u);
    field->setRightView(nullptr, TextFieldViewMode::Never);
    EXPECT_EQ(field->subviews().size(), 1u);
}

// Shift with the arrows, Home and End selects from where the caret was;
// typing, deleting and a composition replace the selection; an arrow
// without Shift ends it at its side. A field edited alone (a dialog's) shows
// its caret without being the first responder.
TEST(UiTextField, ShiftSelectsAndEditsReplaceTheSelection)
{
    TestDriver driver;
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 40});
    field->setText("a\xf0\x9f\x98\x80" "bcd"); // a, a surrogate pair, b, c, d
    auto press = [&](Key key, bool shift = false) { field->keyPress({key, 0, true, shift}); };
    EXPECT_FALSE(field->caretVisible());
    field->setEditingAlone(true);
    EXPECT_TRUE(field->caretVisible());
    EXPECT_EQ(firstResponder(), nullptr);

    press(Key::Left, true);
    press(Key::Left, true);
    EXPECT_EQ(field->selectionStart(), 4u);
    EXPECT_EQ(field->selectionLength(), 2u);
    field->keyText("X");
    EXPECT_EQ(field->text(), "a\xf0\x9f\x98\x80" "bX");
    EXPECT_EQ(field->selectionLength(), 0u);
    press(Key::Home);
    press(Key::Right, true);
    press(Key::Right, true); // over the pair whole
    EXPECT_EQ(field->selectionLength(), 3u);
    press(Key::Backspace);
    EXPECT_EQ(field->text(), "bX");
    press(Key::End);
    press(Key::Home, true);
    EXPECT_EQ(field->selectionStart(), 0u);
    EXPECT_EQ(field->selectionLength(), 2u);
    press(Key::Right);
    EXPECT_EQ(field->caret(), 2u);
    EXPECT_EQ(field->selectionLength(), 0u);
    press(Key::Left, true);
    press(Key::Delete);
    EXPECT_EQ(field->text(), "b");
    press(Key::End);
    press(Key::Home, true);
    field->keyComposition("\xe3\x85\x8e");
    EXPECT_EQ(field->text(), "");
    field->keyText("\xed\x95\x9c");
    EXPECT_EQ(field->text(), "\xed\x95\x9c");
    press(Key::Left, true);
    field->setEditingAlone(false);
    EXPECT_FALSE(field->caretVisible());
    EXPECT_EQ(field->selectionLength(), 0u);
}

TEST(UiAlert, ButtonsGoThroughTheDialogPresenter)
{
    TestDriver driver;
    auto alert = std::make_shared<AlertView>("Title", "Message", std::vector<std::string>{"No", "Yes", "Later"});
    std::vector<std::string> log;
    auto record = [&](const char* what) { return [&log, what](int i) { log.push_back(what + std::to_string(i)); }; };
    // The answer is already waiting: it still arrives after show returns.
    dialog_headlessPresenter()->pressButton(2);
    alert->show({record("clicked"), record("will"), record("did")});
    EXPECT_TRUE(log.empty());
    driver.advance(0);
    EXPECT_EQ(log, (std::vector<std::string>{"clicked2", "will2", "did2"}));
    EXPECT_FALSE(alert->visible());

    log.clear();
    alert = std::make_shared<AlertView>("T", "M", std::vector<std::string>{"OK"});
    alert->show({record("clicked"), nullptr, nullptr});
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts()[0].content.title, "T");
    EXPECT_EQ(driver.alerts()[0].content.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(driver.alerts()[0].content.cancelButton, -1);
    EXPECT_LT(driver.alerts()[0].id, 0); // never one of the engine's ids
    alert.reset(); // the shown alert keeps itself
    driver.pressAlertButton(0);
    EXPECT_EQ(log, std::vector<std::string>{"clicked0"});

    // Closed without a button and without a cancel button: nothing is
    // reported, not even as some button.
    log.clear();
    alert = std::make_shared<AlertView>("T", "M", std::vector<std::string>{"No", "Yes"});
    alert->show({record("clicked"), record("will"), record("did")});
    driver.pressAlertButton(5);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(alert->visible());
}

class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    int numberOfRows(TableView*) override { return count; }
    std::shared_ptr<TableViewCell> cellForRow(TableView* table, int row) override
    {
        auto cell = table->dequeueReusableCell("row");
        if (cell)
            ++reused;
        else
            cell = std::make_shared<TableViewCell>("row");
        cell->textLabel()->setText("row " + std::to_string(row));
        return cell;
    }
    float heightForRow(TableView*, int row) override { return row == 0 ? 60 : 40; }
    void didSelectRow(TableView*, int row) override { selected = row; }
    int count = 3, reused = 0, selected = -1;
};

TEST(UiTable, RowsReuseAndSelection)
{
    TestDriver driver;
    auto screenController = std::make_shared<ViewController>();
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 400});
    Rows rows;
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    screenController->view()->addSubview(table);
    driver.root()->presentViewController(screenController, false, nullptr);
    driver.advance(0);
    table->reloadData();
    EXPECT_EQ(table->contentHeight(), 140);
    EXPECT_EQ(table->cellForRow(1)->frame().y, 60);
    table->reloadData();
    EXPECT_EQ(rows.reused, 3);
    EXPECT_TRUE(driver.tap(table->cellForRow(2)));
    EXPECT_EQ(rows.selected, 2);
}

// A table taller than its view scrolls by drag and wheel, never past its
// ends; a drag that starts on a row selects nothing, and the indicator
// shows while it moves.
TEST(UiScroll, DragAndWheelStayWithinTheContent)
{
    TestDriver driver;
    auto screenController = std::make_shared<ViewController>();
    auto table = std::make_shared<TableView>(Rect{0, 100, 320, 200});
    Rows rows;
    rows.count = 10;
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    screenController->view()->addSubview(table);
    driver.root()->presentViewController(screenController, false, nullptr);
    driver.advance(0);
    table->reloadData();
    EXPECT_EQ(table->maximumContentOffset().y, 420 - 200);
    EXPECT_FALSE(table->indicatorVisible());

    Window& w = driver.window();
    EXPECT_TRUE(w.handleTouch(TouchPhase::Began, {160, 250}));
    EXPECT_TRUE(w.handleTouch(TouchPhase::Moved, {160, 200}));
    EXPECT_TRUE(w.handleTouch(TouchPhase::Ended, {160, 150}));
    EXPECT_EQ(table->contentOffset().y, 100);
    EXPECT_EQ(rows.selected, -1);
    EXPECT_TRUE(table->indicatorVisible());
    // The row now under the point is the one hit and drawn there.
    EXPECT_EQ(table->cellForRow(4)->convertToWindow({0, 0}).y, 100 + 60 + 3 * 40 - 100);
    EXPECT_TRUE(driver.tapAt({160, 190}));
    EXPECT_EQ(rows.selected, 4);
    driver.advance(ScrollView::kIndicatorTime);
    EXPECT_FALSE(table->indicatorVisible());

    EXPECT_TRUE(w.handleWheel({160, 150}, 0, 100));
    EXPECT_EQ(table->contentOffset().y, 220);
    EXPECT_FLOAT_EQ(table->indicatorFrame().y + table->indicatorFrame().height, 200);
    EXPECT_TRUE(w.handleWheel({160, 150}, 0, -1));
    EXPECT_EQ(table->contentOffset().y, 220 - ScrollView::kLineHeight);
    w.handleTouch(TouchPhase::Began, {160, 150});
    w.handleTouch(TouchPhase::Moved, {160, 450});
    w.handleTouch(TouchPhase::Ended, {160, 450});
    EXPECT_EQ(table->contentOffset().y, 0);
    // Content that fits does not scroll: the wheel goes on to the screen.
    rows.count = 2;
    table->reloadData();
    EXPECT_FALSE(table->scrollsVertically());
    EXPECT_FALSE(table->scrollWheel({160, 150}, 0, 1));
}

// A text view taller than its text scrolls its lines to their end.
TEST(UiScroll, TextViewScrollsItsText)
{
    TestDriver driver;
    TextView text({0, 0, 200, 100});
    std::string lines;
    for (int i = 0; i < 20; ++i)
        lines += "line " + std::to_string(i) + "\n";
    text.setText(lines);
    const float most = text.contentHeight() - 100;
    ASSERT_GT(most, 0);
    EXPECT_TRUE(text.scrollWheel({10, 10}, 0, 1000));
    EXPECT_EQ(text.contentOffset(), most);
    text.touch(TouchPhase::Began, {10, 10});
    text.touch(TouchPhase::Moved, {10, 40});
    EXPECT_EQ(text.contentOffset(), most - 30);
    text.setText("short");
    EXPECT_FALSE(text.scrollWheel({10, 10}, 0, 1));
}

// A turned window: screens hear of it before the turn, and views follow
// their flexible margins and sizes.
TEST(UiWindow, ResizeTurnsScreensAndAutoresizes)
{
    TestDriver driver;
    class Turning : public ViewController
    {
    public:
        void willRotateToInterfaceOrientation(InterfaceOrientation o) override
        {
            turns.push_back({o, mainWindow()->bounds().width});
        }
        std::vector<std::pair<InterfaceOrientation, float>> turns;
    };
    auto screenController = std::make_shared<Turning>();
    auto close = std::make_shared<View>(Rect{280, 0, 40, 40});
    close->setAutoresizingMask(FlexibleLeftMargin);
    auto panel = std::make_shared<View>(Rect{10, 90, 300, 300});
    panel->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
    auto bar = std::make_shared<View>(Rect{44, 0, 232, 40});
    bar->setAutoresizingMask(FlexibleWidth);
    for (const auto& v : {close, panel, bar})
        screenController->view()->addSubview(v);
    auto nav = std::make_shared<NavigationController>(screenController);
    driver.root()->presentViewController(nav, false, nullptr);
    driver.advance(0);

    driver.window().resize({480, 320});
    EXPECT_EQ(screenController->turns,
              (std::vector<std::pair<InterfaceOrientation, float>>{{eInterfaceLandscapeLeft, 320}}));
    EXPECT_EQ(screenController->view()->frame(), (Rect{0, 0, 480, 320}));
    EXPECT_EQ(close->frame(), (Rect{440, 0, 40, 40}));
    EXPECT_EQ(panel->frame(), (Rect{90, 10, 300, 300}));
    EXPECT_EQ(bar->frame(), (Rect{44, 0, 392, 40}));
    // A change of size within landscape is no turn.
    driver.window().resize({500, 320});
    EXPECT_EQ(screenController->turns.size(), 1u);
    driver.window().resize({320, 480});
    EXPECT_EQ(screenController->turns.back().first, eInterfacePortrait);
    EXPECT_EQ(close->frame(), (Rect{280, 0, 40, 40}));
}

} // namespace
} // namespace kitui
