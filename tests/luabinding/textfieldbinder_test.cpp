/*
 * Tests of the TextField binding on TextBinderTest, which provides a headless surface, a live
 * texture registry and font paths as globals. They check the default font and how text, colour and
 * letter spacing are taken, the argument errors, both font kinds, and the player's error display
 * on the stage.
 */
#include "textbindertestutil.h"

#include "application.h"
#include "font.h"
#include "stage.h"

namespace {

using TextFieldBinderTest = TextBinderTest;

TEST_F(TextFieldBinderTest, DefaultFontAndTextRules)
{
    // A non-string second argument such as 42 becomes the text "42", 11 by 7 in the default font.
    // setText(7.5) stores "7.5". 0x123456 reads back as 1193046. A table or nil as text gives "".
    // A TextField shares Sprite's own addChild.
    EXPECT_EQ(output(R"(
        t = TextField.new()
        print(t:getText() == "", t:getWidth(), t:getTextColor(), t:getLetterSpacing())
        t = TextField.new(nil, 42)
        print(t:getText(), t:getWidth(), t:getHeight())
        t:setText(7.5)
        print(t:getText())
        t:setTextColor(0x123456)
        t:setLetterSpacing(1.5)
        print(t:getTextColor(), t:getLetterSpacing())
        print(TextField.new(nil, {}):getText() == "", TextField.new(nil, nil):getText() == "")
        print(getmetatable(t) == TextField, t.addChild == Sprite.addChild)
    )"),
              "true\t0\t0\t0\n"
              "42\t11\t7\n"
              "7.5\n"
              "1193046\t1.5\n"
              "true\ttrue\n"
              "true\ttrue\n");
    // spriteOf follows the global's "__userdata" to the native object.
    EXPECT_NE(dynamic_cast<TextField*>(spriteOf("t")), nullptr) << "the default font is a bitmap font";
}

TEST_F(TextFieldBinderTest, ArgumentErrors)
{
    EXPECT_EQ(output(R"(
        local t = TextField.new()
        print(pcall(TextField.new, 5))
        print(pcall(TextField.new, Sprite.new()))
        print(pcall(TextField.new, false))
        print(pcall(t.setText, t, {}))
        print(pcall(t.setText, t))
        print(pcall(t.setTextColor, t, "red"))
        print(pcall(t.setLetterSpacing, t, nil))
        print(pcall(t.getText, Sprite.new()))
        print(pcall(t.getText, 3))
    )"),
              "false\ttest:3: bad argument #1 to '?' (FontBase expected, got number)\n"
              "false\ttest:4: bad argument #1 to '?' (FontBase expected, got table)\n"
              "false\ttest:5: bad argument #1 to '?' (FontBase expected, got boolean)\n"
              "false\ttest:6: bad argument #2 to '?' (string expected, got table)\n"
              "false\ttest:7: bad argument #2 to '?' (string expected, got no value)\n"
              "false\ttest:8: bad argument #2 to '?' (number expected, got string)\n"
              "false\ttest:9: bad argument #2 to '?' (number expected, got nil)\n"
              "false\ttest:10: bad argument #1 to '?' (TextField expected, got table)\n"
              "false\ttest:11: bad argument #1 to '?' (TextField expected, got number)\n");
}

TEST_F(TextFieldBinderTest, BothKindsChangeTextAndColour)
{
    // A bitmap font, a TrueType font and a TrueType font limited to "ABC" each widen for the added
    // letter and take the red colour, 16711680. Empty text gives a size of 0 by 0.
    EXPECT_EQ(output(R"(
        for _, font in ipairs{Font.new(TINY_FNT, TINY_PNG), TTFont.new(DEJAVU, 16), TTFont.new(DEJAVU, 16, "ABC")} do
            local t = TextField.new(font, "AB")
            local w = t:getWidth()
            t:setText("ABC")
            t:setTextColor(0xff0000)
            print(t:getText(), t:getWidth() > w, t:getTextColor())
            t:setText("")
            print(t:getWidth(), t:getHeight())
        end
    )"),
              "ABC\ttrue\t16711680\n0\t0\n"
              "ABC\ttrue\t16711680\n0\t0\n"
              "ABC\ttrue\t16711680\n0\t0\n");
}

// The player shows a script error in the default font, near black, in a
// box at (10, 20): one text field a line, the message's lines wrapped to the
// stage's width at spaces (a word too long for a line cut where it must),
// tabs as two spaces.
TEST_F(TextFieldBinderTest, ErrorDisplayOnTheStage)
{
    // The 60-x word cannot fit a line. "main.lua:3:" stands alone, without its trailing space, and
    // the word is cut after 50 x's, with the other 10 starting the next line. The colour 65793 is
    // 0x010101.
    const std::string longLine = "main.lua:3: " + std::string(60, 'x') + " and more words than fit on one line";
    // The message has three lines: the long one, the traceback header and a tab-indented frame.
    app_->addErrorDisplay((longLine + "\nstack traceback:\n\tmain.lua:3: in main chunk").c_str());
    EXPECT_EQ(output(R"(
        print(stage:getNumChildren())
        local box = stage:getChildAt(1)
        print(box:getPosition())
        local width = application:getContentWidth()
        for i = 1, box:getNumChildren() do
            local t = box:getChildAt(i)
            local x, y = box:localToGlobal(t:getX() + t:getWidth(), t:getY())
            print(t:getText(), t:getTextColor(), x <= width - 10)
        end
    )"),
              "1\n"
              "10\t20\n"
              "main.lua:3:\t65793\ttrue\n"
              "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\t65793\ttrue\n"
              "xxxxxxxxxx and more words than fit on one line\t65793\ttrue\n"
              "stack traceback:\t65793\ttrue\n"
              "  main.lua:3: in main chunk\t65793\ttrue\n");
}

} // namespace
