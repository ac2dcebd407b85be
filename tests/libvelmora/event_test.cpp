/*
 * Tests StringId, a shared table that gives each event name an integer id, and the Event classes
 * built on it. Predefined names have fixed ids, some of them shared. New names are numbered from
 * 63 in the order they first appear, are looked up by content and are stored as copies. Event type
 * constants resolve through that table, apply picks each class's EventVisitor overload, and
 * SpineEventData splits event text into words and options.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "event.h"
#include "stringid.h"

TEST(StringId, PredefinedTable)
{
    struct Case
    {
        const char* name;
        int id;
    };
    // "complete" and "soundComplete" share id 1; the easing groups step by four, and the gaps (21,
    // 25, ...) are not checked here.
    const Case cases[] = {
        {"enterFrame", 0}, {"complete", 1}, {"soundComplete", 1},
        {"x", 2}, {"y", 3}, {"rotation", 4}, {"scale", 5}, {"scaleX", 6}, {"scaleY", 7},
        {"anchorX2", 8}, {"anchorY2", 9}, {"refX", 10}, {"refY", 11},
        {"alpha", 12}, {"redMultiplier", 13}, {"greenMultiplier", 14}, {"blueMultiplier", 15}, {"alphaMultiplier", 16},
        {"linear", 17},
        {"inQuadratic", 18}, {"outQuadratic", 19}, {"inOutQuadratic", 20},
        {"inCubic", 22}, {"outCubic", 23}, {"inOutCubic", 24},
        {"inQuartic", 26}, {"outQuartic", 27}, {"inOutQuartic", 28},
        {"inQuintic", 30}, {"outQuintic", 31}, {"inOutQuintic", 32},
        {"inSine", 34}, {"outSine", 35}, {"inOutSine", 36},
        {"inExponential", 38}, {"outExponential", 39}, {"inOutExponential", 40},
        {"inCircular", 42}, {"outCircular", 43}, {"inOutCircular", 44},
        {"inElastic", 46}, {"outElastic", 47}, {"inOutElastic", 48},
        {"inBack", 50}, {"outBack", 51}, {"inOutBack", 52},
        {"outBounce", 54}, {"inBounce", 55}, {"inOutBounce", 56},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringId::instance().id(c.name), c.id) << c.name;
}

TEST(StringId, NewNamesStartAt63)
{
    // A fresh process, so that no other test has entered a name first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With the threadsafe style the child re-runs the test binary, so its table starts with only
    // predefined names; ok gathers the checks into the exit code, and "again" is equal text at
    // another address.
    EXPECT_EXIT(
        {
            StringId& t = StringId::instance();
            const std::string first = "firstNewName";
            int ok = t.id(first.c_str()) == 63;
            ok &= t.id("secondNewName") == 64;
            // An equal string at another address.
            const std::string again = std::string("first") + "NewName";
            ok &= t.id(again.c_str()) == 63;
            ok &= t.id("enterFrame") == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StringId, KeepsItsOwnCopy)
{
    int id;
    {
        std::string name = "transientName";
        id = StringId::instance().id(name.c_str());
        // The caller's text is overwritten after the lookup, yet the same text later returns the
        // same id, so the table kept its own copy.
        name.assign(name.size(), '?');
    }
    EXPECT_GE(id, 63);
    EXPECT_EQ(StringId::instance().id("transientName"), id);
}

TEST(EventType, ResolvesAndCachesIds)
{
    // ENTER_FRAME gives 0 through both classes, and SOUND_COMPLETE and COMPLETE both give 1, as in
    // the table above.
    EXPECT_EQ(Event::ENTER_FRAME.id(), 0);
    EXPECT_EQ(EnterFrameEvent::ENTER_FRAME.id(), 0);
    EXPECT_EQ(Event::SOUND_COMPLETE.id(), 1);
    EXPECT_EQ(CompleteEvent::COMPLETE.id(), 1);
    EXPECT_EQ(MouseEvent::MOUSE_DOWN.id(), StringId::instance().id("mouseDown"));
    EXPECT_STREQ(TouchEvent::TOUCHES_CANCEL.name(), "touchesCancel");
    EXPECT_STREQ(StageOrientationEvent::ORIENTATION_CHANGE.name(), "orientationChange");
}

namespace {

// Records which visit slot an event selected.
class SlotVisitor : public EventVisitor
{
public:
    // Each overload records its own number, so slot shows which overload apply called; -1 means
    // none.
    int slot = -1;
    void visit(Event*) override { slot = 0; }
    void visit(EnterFrameEvent*) override { slot = 1; }
    void visit(MouseEvent*) override { slot = 2; }
    void visit(TouchEvent*) override { slot = 3; }
    void visit(TimerEvent*) override { slot = 4; }
    void visitUnused() override { slot = 5; }
    void visit(StageOrientationEvent*) override { slot = 6; }
    void visit(ErrorEvent*) override { slot = 7; }
    void visit(ProgressEvent*) override { slot = 8; }
    void visit(KeyboardEvent*) override { slot = 9; }
    void visit(CompleteEvent*) override { slot = 10; }
    void visit(SpineSpriteEvent*) override { slot = 11; }
    void visit(SpineTextureEvent*) override { slot = 12; }
    void visit(SpineUserEvent*) override { slot = 13; }
    void visit(LuaEvent*) override { slot = 14; }
};

int slotOf(Event& e)
{
    SlotVisitor v;
    e.apply(&v);
    return v.slot;
}

} // namespace

TEST(Event, ApplySelectsTheSlotOfItsClass)
{
    Event plain(Event::APPLICATION_START);
    EnterFrameEvent enterFrame(EnterFrameEvent::ENTER_FRAME, 3, 0.5, 0.25);
    MouseEvent mouse(MouseEvent::MOUSE_UP, 1, 2, 1, 1, 0, 0);
    TouchEvent touch(TouchEvent::TOUCHES_BEGIN, nullptr, 1, 1, 0, 0);
    TimerEvent timer(TimerEvent::TIMER);
    StageOrientationEvent orientation(StageOrientationEvent::ORIENTATION_CHANGE, ePortraitUpsideDown);
    ErrorEvent error(ErrorEvent::ERROR);
    ProgressEvent progress(ProgressEvent::PROGRESS, 10, 20);
    KeyboardEvent key(KeyboardEvent::KEY_DOWN, KeyCode::A, 5);
    CompleteEvent complete(CompleteEvent::COMPLETE);

    // Slot 5 and the Spine and Lua slots are not reached by the ten events built here.
    EXPECT_EQ(slotOf(plain), 0);
    EXPECT_EQ(slotOf(enterFrame), 1);
    EXPECT_EQ(slotOf(mouse), 2);
    EXPECT_EQ(slotOf(touch), 3);
    EXPECT_EQ(slotOf(timer), 4);
    EXPECT_EQ(slotOf(orientation), 6);
    EXPECT_EQ(slotOf(error), 7);
    EXPECT_EQ(slotOf(progress), 8);
    EXPECT_EQ(slotOf(key), 9);
    EXPECT_EQ(slotOf(complete), 10);
}

TEST(Event, FreshState)
{
    Event a(Event::APPLICATION_SUSPEND);
    Event b(Event::APPLICATION_RESUME);
    // Each new Event takes the next serial, and a fresh one has no target and propagation not
    // stopped.
    EXPECT_EQ(b.serial(), a.serial() + 1);
    EXPECT_STREQ(a.type(), "applicationSuspend");
    EXPECT_EQ(a.target(), nullptr);
    EXPECT_FALSE(a.propagationStopped());
    a.stopPropagation();
    EXPECT_TRUE(a.propagationStopped());

    // A type built at run time from a name.
    const std::string name = "customRuntimeType";
    // An EventTypeBase built from a run-time name gets the id the table gives that name.
    Event c{EventTypeBase(name.c_str())};
    EXPECT_EQ(c.id(), StringId::instance().id("customRuntimeType"));
}

TEST(SpineEventData, SplitsWordsQuotesAndOptions)
{
    using Words = std::vector<std::string>;
    struct Case { std::string text; Words params, opts; };
    // Separators split words and repeated ones collapse. Quoted text is one word with its spaces
    // kept. Text before an opening quote in the same word is dropped, and text after the closing
    // quote starts a new word. An unclosed quote runs to the end. A leading "-" sends the word to
    // opts without the mark, even inside quotes, and a lone "-" gives an empty option.
    const Case cases[] = {
        {"complete run 2 -loop", {"complete", "run", "2"}, {"loop"}},
        {"add arm.png", {"add", "arm.png"}, {}},
        {"  lead  and   trail  ", {"lead", "and", "trail"}, {}},
        {"say \"hi there\" -x", {"say", "hi there"}, {"x"}},
        {"pre\"quoted part\"post", {"quoted part", "post"}, {}},      // before the quote: dropped
        {"\"\" empty", {"", "empty"}, {}},                            // two adjacent quotes: one empty word
        {"open \"never closed", {"open", "never closed"}, {}},
        {"end\"", {""}, {}},
        {"a-b -", {"a-b"}, {""}},                                     // only a leading mark counts
        {"\"-quoted\"", {}, {"quoted"}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        SpineEventData data;
        data.parseEventString(c.text, ' ', '"', '-');
        EXPECT_EQ(data.params, c.params) << c.text;
        EXPECT_EQ(data.opts, c.opts) << c.text;
    }

    // The slot name is kept as given and the rest is parsed the same way, so "-left" becomes the
    // option "left".
    SpineSpriteEvent sprite(SpineSpriteEvent::SPINE_SPRITE, "#hand", "hand -left", ' ', '"', '-');
    EXPECT_EQ(sprite.slotName, "#hand");
    EXPECT_EQ(sprite.data.opts, Words{"left"});
    EXPECT_STREQ(sprite.type(), "spine_sprite");
    EXPECT_STREQ(SpineTextureEvent(SpineTextureEvent::SPINE_TEXTURE, "", ' ', '"', '-').type(), "spine_texture");
    EXPECT_STREQ(SpineUserEvent(SpineUserEvent::SPINE_USER, "", ' ', '"', '-').type(), "spine_user");
}
