/*
 * Exercises the script-side font classes through the host's output() helper: each test runs a Lua
 * chunk and compares everything it prints, one tab-separated line per print, with the measures the
 * fixture fonts are expected to give. Bitmap fonts come from Font.new with a .fnt and a .png, and
 * TrueType fonts from TTFont.new with a file and a size. FontBase holds the methods both kinds
 * share, so its functions also serve as argument checks. The last test also checks which native
 * text-field type each TrueType form produces.
 */
#include "textbindertestutil.h"

namespace {

using FontBinderTest = TextBinderTest;

TEST_F(FontBinderTest, FontMeasuresTheFixture)
{
    EXPECT_EQ(output(R"(
        local f = Font.new(TINY_FNT, TINY_PNG)
        print(f:getLineHeight(), f:getAscender())
        print(f:getBounds("AB"))
        print(f:getBounds("AB", 1))
        print(f:getBounds(""))
        print(f:getBounds("??"))
        print(f:getAdvanceX("AB"), f:getAdvanceX("AB", 1), f:getAdvanceX("AB", 0, 1), f:getAdvanceX("AB", 0, 50))
        print(getmetatable(f) == Font, f.getBounds == FontBase.getBounds)
    )"),
              "8\t6\n"
              "1\t-5\t5\t6\n"
              "1\t-5\t6\t6\n"
              "0\t0\t0\t0\n"
              "0\t0\t0\t0\n"
              "8\t10\t3\t8\n"
              "true\ttrue\n");
}

TEST_F(FontBinderTest, ConstructorErrors)
{
    EXPECT_EQ(output(R"(
        print(pcall(Font.new))
        print(pcall(Font.new, TINY_FNT))
        print(pcall(Font.new, "missing.fnt", TINY_PNG))
        print(pcall(Font.new, TINY_FNT, "missing.png"))
        print(pcall(TTFont.new, DEJAVU))
        print(pcall(TTFont.new, DEJAVU, "big"))
        print(pcall(TTFont.new, "missing.ttf", 12))
        print(pcall(TTFont.new, TINY_PNG, 12, "abc"))
        print(pcall(TTFont.new, DEJAVU, 1e30))
        print(pcall(FontBase.getBounds, {}, "x"))
        print(pcall(FontBase.getAscender, Sprite.new()))
    )"),
              "false\ttest:2: bad argument #1 to '?' (string expected, got no value)\n"
              "false\ttest:3: bad argument #2 to '?' (string expected, got no value)\n"
              "false\ttest:4: missing.fnt: No such file or directory.\n"
              "false\ttest:5: missing.png: No such file or directory.\n"
              "false\ttest:6: bad argument #2 to '?' (number expected, got no value)\n"
              "false\ttest:7: bad argument #2 to '?' (number expected, got string)\n"
              "false\ttest:8: missing.ttf: No such file or directory.\n"
              "false\ttest:9: " + std::string(VELMORA_FIXTURES) + "/fonts/tiny.png: Error while reading font file.\n"
              "false\ttest:10: Invalid font size.\n"
              "false\ttest:11: bad argument #1 to '?' (FontBase expected, got table)\n"
              "false\ttest:12: bad argument #1 to '?' (FontBase expected, got table)\n");
}

// Both the (file, size, flag) form and the (file, size, text, flag) form carry the TTFont
// metatable, and they give equal bounds, advance and line height for "Hi".
TEST_F(FontBinderTest, TrueTypeKindsAreOneClass)
{
    EXPECT_EQ(output(R"(
        local perText = TTFont.new(DEJAVU, 20, true)
        local packed = TTFont.new(DEJAVU, 20, "Hi", true)
        print(getmetatable(perText) == TTFont, getmetatable(packed) == TTFont)
        local x, y, w, h = perText:getBounds("Hi")
        local px, py, pw, ph = packed:getBounds("Hi")
        print(x == px, y == py, w == pw, h == ph, w > 0, h > 0)
        print(perText:getAdvanceX("Hi") == packed:getAdvanceX("Hi"))
        print(perText:getBounds(""))
        print(packed:getBounds("zz"))
        print(perText:getAdvanceX("Hi", 0, 99) == perText:getAdvanceX("Hi"))
        print(perText:getLineHeight() == packed:getLineHeight(), perText:getAscender() > 0)
        pt = TextField.new(perText, "Hi")
        pk = TextField.new(packed, "Hi")
    )"),
              "true\ttrue\n"
              "true\ttrue\ttrue\ttrue\ttrue\ttrue\n"
              "true\n"
              "0\t0\t0\t0\n"
              "0\t0\t0\t0\n"
              "true\n"
              "true\ttrue\n");
    // A field built on the per-text font must be a TTTextField. For the packed font, which was
    // given its text up front, the check only asks for some TextField.
    EXPECT_NE(dynamic_cast<TTTextField*>(spriteOf("pt")), nullptr);
    EXPECT_NE(dynamic_cast<TextField*>(spriteOf("pk")), nullptr) << "a packed font makes a bitmap-font field";
}

} // namespace
