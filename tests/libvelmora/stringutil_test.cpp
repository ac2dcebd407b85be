/*
 * Table-driven checks of the string helpers: splitting by a separator or on white space under a
 * split limit, trimming chosen characters at one or both ends, percent-encoding, Base64 with
 * optional line breaks, hex digit values and the lower-cased extension of a path. Each row pairs
 * an input with its exact expected result, and a failure prints that row's input.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "stringutil.h"

TEST(SplitString, Cases)
{
    struct Case
    {
        std::string text;
        std::string sep;
        int limit;
        std::vector<std::string> want;
    };
    // The limit counts splits, not pieces. A limit of -1, or one above the number of separators,
    // splits everywhere; 0 keeps the text whole; 1 gives "a" plus the rest, "b,,c". Empty pieces
    // are kept, and "x:::y" matches from the left, leaving ":y". An empty separator splits on runs
    // of white space and skips leading blanks. Once the limit is used, it keeps the tail as is,
    // and blank text gives no pieces.
    const Case cases[] = {
        {"a,b,,c", ",", -1, {"a", "b", "", "c"}},
        {"a,b,,c", ",", 1, {"a", "b,,c"}},
        {"a,b,,c", ",", 0, {"a,b,,c"}},
        {"a,b,,c", ",", 10, {"a", "b", "", "c"}},
        {"a,", ",", -1, {"a", ""}},
        {",", ",", -1, {"", ""}},
        {"", ",", -1, {""}},
        {"ab", "abc", -1, {"ab"}},
        {"x::y::", "::", -1, {"x", "y", ""}},
        {"x:::y", "::", -1, {"x", ":y"}},
        {std::string("a\0b", 3), std::string("\0", 1), -1, {"a", "b"}},
        // White space.
        {"  x  y z ", "", -1, {"x", "y", "z"}},
        {"  x  y z ", "", 1, {"x", "y z "}},
        {"  x  y z ", "", 0, {"x  y z "}},
        {"x\ty\nz\r\v\fw", "", -1, {"x", "y", "z", "w"}},
        {"", "", -1, {}},
        {" \t\n\r\v\f", "", -1, {}},
        {" \t ", "", 0, {}},
        {"single", "", -1, {"single"}},
    };
    for (const auto& c : cases) {
        // Starts non-empty, so every case also checks that the output is replaced rather than
        // appended to.
        std::vector<std::string> out{"stale"};
        splitString(c.text, out, c.sep, c.limit);
        EXPECT_EQ(out, c.want) << '"' << c.text << "\" sep \"" << c.sep << "\" limit " << c.limit;
    }
}

TEST(TrimString, Cases)
{
    struct Case
    {
        std::string text;
        int mode;
        std::string chars;
        std::string want;
    };
    // Mode 0 trims the front, 1 the back, and 2 and -1 both ends. chars is a set, so "yx" strips
    // either letter, and an empty set means white space.
    const Case cases[] = {
        {"xxaxx", 0, "x", "axx"},
        {"xxaxx", 1, "x", "xxa"},
        {"xxaxx", 2, "x", "a"},
        {"xxaxx", -1, "x", "a"},
        {"xyaxy", 2, "yx", "a"},
        {"  abc  ", 0, "", "abc  "},
        {"  abc  ", 1, "", "  abc"},
        {"\t\n\v\f\r abc \r\n", 2, "", "abc"},
        {"xxxx", 0, "x", ""},
        {"xxxx", 1, "x", ""},
        {"xxxx", 2, "x", ""},
        {"   ", 2, "", ""},
        {"", 2, "", ""},
        {"abc", 2, "", "abc"},
        {"a b", 2, "", "a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimString(c.text, c.mode, c.chars), c.want) << '"' << c.text << "\" mode " << c.mode;
}

TEST(StripString, BothEnds)
{
    EXPECT_EQ(stripString("  abc  ", ""), "abc");
    EXPECT_EQ(stripString("--a-b--", "-"), "a-b");
    EXPECT_EQ(stripString("\n", ""), "");
}

TEST(PercentEncode, KeepsLettersDigitsAndTheGivenCharacters)
{
    // A byte that is not a letter or digit and is not listed in keep becomes %XX in upper-case
    // hex; this includes NUL and bytes above 0x7F.
    const struct { std::string text; const char* keep; const char* encoded; } cases[] = {
        {"", "", ""},
        {"aZ09 -._~", "", "aZ09%20%2D%2E%5F%7E"},
        {"aZ09 -._~", "-._~", "aZ09%20-._~"},
        {std::string("\n\0\xff\xed\x95\x9c", 6), "", "%0A%00%FF%ED%95%9C"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentEncode(c.text, c.keep), c.encoded) << c.text;
}

TEST(Base64, Encode)
{
    // lineLength 0 means no breaks; otherwise every line ends in a newline, the last partial one
    // too.
    const struct { std::string text; size_t lineLength; const char* encoded; } cases[] = {
        {"", 0, ""}, {"f", 0, "Zg=="}, {"fo", 0, "Zm8="}, {"foo", 0, "Zm9v"}, {"foob", 0, "Zm9vYg=="},
        {"\xff\xfe\xfd", 0, "//79"}, {"main.lua:1: boom", 0, "bWFpbi5sdWE6MTogYm9vbQ=="},
        {"foobar", 4, "Zm9v\nYmFy\n"}, {"foob", 8, "Zm9vYg==\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Encode(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), c.lineLength),
                  c.encoded)
            << c.text;
}

TEST(HexDigit, Values)
{
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('9'), 9);
    EXPECT_EQ(hexDigitValue('a'), 10);
    EXPECT_EQ(hexDigitValue('F'), 15);
    for (char c : {'g', 'G', ' ', '/', ':', '@', '`', '\0'})
        EXPECT_EQ(hexDigitValue(c), -1) << int(c);
}

TEST(LowerExtension, OfTheLastComponent)
{
    const std::pair<std::string, std::string> cases[] = {
        {"song.MP3", "mp3"},
        {"|R|images/box.Png", "png"},
        {"a.b.JPEG", "jpeg"},
        // A dot inside a folder's name is not the file's extension.
        {"sounds.d/music", ""},
        {"sounds.d/music.wav", "wav"},
        {"noextension", ""},
        {"trailing.", ""},
        {"", ""},
    };
    for (const auto& [path, want] : cases)
        EXPECT_EQ(lowerExtension(path), want) << path;
}
