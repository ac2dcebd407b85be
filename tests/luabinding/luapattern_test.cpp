#include "luapattern.h"

#include <gtest/gtest.h>

#include <string>

// How deep the matcher can nest: one for each quantified item, those that
// take a character ("?", "+") no more often than the subject has them, one
// for each parenthesis up to what Lua lets open; sets, escapes, "%b", "%f"
// and back references are read as Lua's matcher reads them, from after the
// anchor (where the function takes "^" as one) to the first NUL.
TEST(LuaPattern, DepthCountsWhatNests)
{
    struct Case
    {
        std::string pattern;
        size_t subject;
        size_t depth;
        bool caretAnchors = true;
    };
    const Case cases[] = {
        {"a literal text, however long", 100, 0},
        {"a?b?c?", 100, 3},
        {"a?b+c?", 2, 2},
        {"a*b-.*", 0, 3},
        {"^(%w+)%s*=%s*(.-)$", 100, 8},
        {"()", 0, 2},
        {std::string(200, '('), 0, 64},
        {"%%*%(%)?", 10, 2},
        {"[a-z]", 10, 0},
        {"[a-z-]-", 10, 1},
        {"[]*?]", 10, 0},
        {"[^]?]?", 10, 1},
        {"[%]?]+", 10, 1},
        {"%b()*", 10, 0},
        {"%f[%w]*", 10, 0},
        {"(a)%1*", 10, 2},
        {"a?[b-", 10, 1},
        {"a*%", 10, 1},
        {"a?%f", 10, 1},
        {"^?*?*?*", 2, 3},
        {"^?*?*?*", 2, 2, false},
        {"^^*", 0, 1},
        {"^^*", 0, 1, false},
        {"^*", 0, 0},
        {"^*", 0, 1, false},
        {std::string("a*\0b*c*", 6), 10, 1},
        {std::string("\0a*", 3), 10, 0},
        {std::string("^\0a*", 4), 10, 0},
        {std::string("[\0]*a*", 6), 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(luapattern_depth(c.pattern.data(), c.pattern.size(), c.subject, c.caretAnchors), c.depth) << c.pattern;
}
