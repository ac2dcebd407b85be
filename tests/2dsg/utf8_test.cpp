#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utf8.h"

TEST(Utf8, Cases)
{
    struct Case
    {
        std::string bytes;
        std::vector<uint32_t> want; // empty: the text fails
    };
    const Case cases[] = {
        {"abc", {'a', 'b', 'c'}},
        {"\xC3\xA9", {0xE9}},
        {"x\xC3\xA9y", {'x', 0xE9, 'y'}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {std::string("a\0b", 3), {'a', 0, 'b'}},
        // Forms a strict validator refuses but this decoder takes as decoded.
        {"\xE0\x80\x80", {0}},                       // overlong 3-byte
        {"\xF0\x80\x80\x80", {0}},                   // overlong 4-byte
        {"\xF4\x90\x80\x80", {0x110000}},            // beyond U+10FFFF
        {"\xF6\x80\x80\x80", {0x180000}},
        {"\xF7\xBF\xBF\xBF", {0x1FFFFF}},
        {"\xF8\x88\x80\x80\x80", {0x200000}},        // 5-byte form
        {"\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}},  // 6-byte form
        // Refused.
        {"\xC3", {}},                 // cut at the end
        {"\xC3\x28", {}},             // second byte not a continuation
        {"\xE2\x82", {}},
        {"\xF0\x9F\x98", {}},
        {"\xED\xA0\x80", {}},         // surrogate
        {"\xED\xBF\xBF", {}},
        {"\xC0\x80", {}},             // leads never allowed
        {"\xC1\xBF", {}},
        {"\xF5\x80\x80\x80", {}},
        {"\xFF", {}},
        {"\xFE", {}},
        {"\x80", {}},                 // stray continuation
        {"ab\xBF", {}},
        {"ok\xC3\xA9\xC3", {}},       // a good prefix does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const size_t counted = utf8ToUcs4(c.bytes.data(), c.bytes.size(), nullptr, 0);
        EXPECT_EQ(c.want.size(), counted);

        std::vector<uint32_t> out(c.want.size() + 2, 0xDEADBEEF);
        const size_t n = utf8ToUcs4(c.bytes.data(), c.bytes.size(), out.data(), out.size());
        ASSERT_EQ(c.want.size(), n);
        out.resize(n);
        EXPECT_EQ(c.want, out);
    }
}

TEST(Utf8, EmptyInputsAndCapacity)
{
    uint32_t out[4];
    EXPECT_EQ(0u, utf8ToUcs4(nullptr, 5, out, 4));
    EXPECT_EQ(0u, utf8ToUcs4("abc", 0, out, 4));
    EXPECT_EQ(0u, utf8ToUcs4("abc", 3, out, 0));

    // One element too small fails the whole text; exact fit works.
    EXPECT_EQ(0u, utf8ToUcs4("abc", 3, out, 2));
    EXPECT_EQ(3u, utf8ToUcs4("abc", 3, out, 3));
}

TEST(Utf8, NeverReadsPastTheCount)
{
    // Each sequence cut at every length, in a buffer of exactly that size, so
    // that ASan sees any read beyond it.
    const std::string full = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFD\xBF\xBF\xBF\xBF\xBF";
    for (size_t len = 1; len <= full.size(); ++len) {
        std::vector<char> buf(full.begin(), full.begin() + len);
        uint32_t out[8];
        const size_t n = utf8ToUcs4(buf.data(), buf.size(), out, 8);
        const bool complete = len == 2 || len == 5 || len == 9 || len == 15;
        EXPECT_EQ(complete, n != 0) << len;
    }
}
