/*
 * Tests the AlertDialog and TextInputDialog script classes against a headless presenter that
 * records what is shown and takes button presses. SetUp defines `listen`, which logs each
 * completion as button index, button text and entered text, and `watch`, a weak-valued table for
 * checking collection. A press is delivered only on the next engine frame, so each test presses,
 * calls `frame()` and then reads the log.
 */
#include "bindertestutil.h"

#include "dialogpresenter.h"
#include "gdialog.h"

// The dialogs are answered by the headless presenter, as a test driver
// would press their buttons.
class DialogBinderTest : public BinderTest
{
protected:
    void SetUp() override
    {
        BinderTest::SetUp();
        // Reset on both sides of each test, so no shown dialog or pending press carries over from
        // the one before.
        presenter()->reset();
        ASSERT_EQ(run(R"(
            log = {}
            watch = setmetatable({}, {__mode = "v"})
            function listen(d)
                d:addEventListener(Event.COMPLETE, function(e)
                    log[#log + 1] = (e.type == Event.COMPLETE and "" or "type " .. tostring(e.type) .. ": ") ..
                        tostring(e.buttonIndex) .. ":" .. e.buttonText .. (e.text and (":" .. e.text) or "")
                end)
                return d
            end
        )"), "");
    }

    void TearDown() override
    {
        presenter()->reset();
        BinderTest::TearDown();
    }

    static HeadlessDialogPresenter* presenter() { return dialog_headlessPresenter(); }

    void frame()
    {
        t_ += 0.016;
        ASSERT_EQ(frameAt(t_), "");
    }

    std::string log() { return output("print(table.concat(log, '|'))"); }

    // Starts at the base clock's 1000, and each frame adds 0.016 s.
    double t_ = 1000;
};

TEST_F(DialogBinderTest, EachButtonCompletes)
{
    ASSERT_EQ(run(R"(
        alert = listen(AlertDialog.new("T", "M", "Cancel", "Yes", "No"))
        input = listen(TextInputDialog.new("T", "M", "start", "Cancel", "OK"))
        single = listen(AlertDialog.new("T", "M", "Close"))
    )"), "");
    struct Case
    {
        const char* dialog;
        int button;
        std::optional<std::string> text;
        const char* want;
    };
    // Button 0 is the cancel button and reports a nil index; the others keep theirs, so "No" is 2.
    // Cancelling the input dialog still reports "abc", the text entered with OK in the case
    // before.
    const Case cases[] = {
        {"alert", 2, std::nullopt, "2:No"},
        {"alert", 1, std::nullopt, "1:Yes"},
        {"alert", 0, std::nullopt, "nil:Cancel"},
        {"input", 1, "abc", "1:OK:abc"},
        {"input", 0, std::nullopt, "nil:Cancel:abc"},
        {"single", 0, std::nullopt, "nil:Close"},
    };
    for (const auto& c : cases) {
        // The log is emptied before each show.
        ASSERT_EQ(run("log = {} " + std::string(c.dialog) + ":show()"), "");
        presenter()->pressButton(c.button, c.text);
        // Never delivered from within the press.
        EXPECT_EQ(log(), "\n") << c.want;
        frame();
        EXPECT_EQ(log(), std::string(c.want) + "\n");
    }
    // Text entered with OK stays as the dialog's text.
    EXPECT_EQ(output("print(input:getText())"), "abc\n");
}

TEST_F(DialogBinderTest, WhatTheDialogShows)
{
    ASSERT_EQ(run(R"(
        input = TextInputDialog.new("Name", "Who are you?", "me", "Cancel", "OK", "Later")
        input:setInputType(TextInputDialog.EMAIL)
        input:setSecureInput(true)
        input:show()
    )"), "");
    auto shown = presenter()->shown();
    ASSERT_EQ(shown.size(), 1u);
    const DialogContent& c = shown[0].content;
    EXPECT_EQ(c.title, "Name");
    EXPECT_EQ(c.message, "Who are you?");
    EXPECT_EQ(c.text, "me");
    EXPECT_EQ(c.buttons, (std::vector<std::string>{"Cancel", "OK", "Later"}));
    EXPECT_TRUE(c.textInput);
    EXPECT_TRUE(c.secure);
    EXPECT_EQ(c.keyboardType, 7);

    ASSERT_EQ(run("input:setText('you')"), "");
    // Changing the text of a shown dialog updates what the presenter shows.
    EXPECT_EQ(presenter()->shown()[0].content.text, "you");
}

TEST_F(DialogBinderTest, InputTypes)
{
    EXPECT_EQ(output(R"(
        local d = TextInputDialog.new("T", "M", "", "Cancel")
        local seen = {d:getInputType(), tostring(d:isSecureInput())}
        for _, t in ipairs({"number", "phone", "email", "url", "text"}) do
            d:setInputType(t)
            seen[#seen + 1] = d:getInputType()
        end
        print(table.concat(seen, " "))
    )"), "text false number phone email url text\n");
    EXPECT_NE(output("TextInputDialog.new('T', 'M', '', 'C'):setInputType('date')")
                  .find("Parameter 'inputType' must be one of the accepted values."),
              std::string::npos);
}

TEST_F(DialogBinderTest, HiddenBeforeTheAnswerReportsNothing)
{
    ASSERT_EQ(run(R"(
        hidden = listen(AlertDialog.new("T", "M", "Cancel"))
        hidden:show()
        hidden:hide()
        never = listen(AlertDialog.new("T", "M", "Cancel"))
    )"), "");
    // Hiding removes the dialog from the presenter, and the dialog that was never shown adds
    // nothing.
    EXPECT_TRUE(presenter()->shown().empty());
    // There is no dialog to answer, so nothing reaches the log on the next frame.
    presenter()->pressButton(0);
    frame();
    EXPECT_EQ(log(), "\n");

    // Answered (by the press still waiting), then hidden before the next
    // frame.
    ASSERT_EQ(run("hidden:show() hidden:hide()"), "");
    frame();
    EXPECT_EQ(log(), "\n");
}

TEST_F(DialogBinderTest, AShownDialogTheScriptDroppedStillAnswers)
{
    ASSERT_EQ(run(R"(
        local d = listen(AlertDialog.new("T", "M", "Cancel", "Go"))
        d:show()
        watch.d = d
    )"), "");
    // Only the weak `watch` table refers to the dialog, yet it survives two collections because it
    // is shown.
    collect();
    collect();
    EXPECT_EQ(output("print(watch.d ~= nil)"), "true\n");
    presenter()->pressButton(1);
    frame();
    EXPECT_EQ(log(), "1:Go\n");
    // Once answered it is no longer held, so it is collected.
    collect();
    collect();
    EXPECT_EQ(output("print(watch.d)"), "nil\n");
}

TEST_F(DialogBinderTest, ShowingAgainFromTheListenerStaysPinned)
{
    ASSERT_EQ(run(R"(
        local d = AlertDialog.new("T", "M", "Cancel")
        d:addEventListener("complete", function() log[#log + 1] = "done" if #log == 1 then d:show() end end)
        d:show()
        watch.d = d
    )"), "");
    presenter()->pressButton(0);
    // The listener shows the dialog again. The collections in between must not free it, or the
    // second press would reach nothing and the log would hold only one "done".
    frame();
    collect();
    collect();
    presenter()->pressButton(0);
    frame();
    EXPECT_EQ(log(), "done|done\n");
}

TEST_F(DialogBinderTest, BadHandlesRaiseLuaErrors)
{
    ASSERT_EQ(run("d = AlertDialog.new('T', 'M', 'C') t = TextInputDialog.new('T', 'M', '', 'C')"), "");
    // After cleanup the script's handles are invalid, and each call raises a Lua error instead of
    // crashing.
    gdialog_cleanup();
    EXPECT_NE(output("d:show()").find("invalid gid"), std::string::npos);
    EXPECT_NE(output("t:getText()").find("invalid gid"), std::string::npos);
    EXPECT_NE(output("t:setInputType('url')").find("invalid gid"), std::string::npos);
    // The C interface reports the same failure by throwing.
    EXPECT_THROW(gdialog_setText(gdialog_createAlertDialog("T", "M", "C", nullptr, nullptr, nullptr, nullptr), "x"),
                 std::runtime_error);
    // Only two arguments are given, so the missing third one is reported as a bad argument.
    EXPECT_NE(output("AlertDialog.new('T', 'M')").find("bad argument #3"), std::string::npos);
}
