/*
 * Checks vrkb.crc32.hash from Lua and vrkb_crc32 in C: results come back as decimal strings,
 * numbers hash as their text, and arguments that are neither strings nor numbers hash like the
 * empty string, to 4294967295.
 */
#include "plugintestutil.h"
#include "vrkbcrc32.h"

TEST_F(PluginTest, Crc32Hash)
{
    ASSERT_EQ(run("vrkb = require 'vrkb'"), "");
    struct Case { const char* argument; const char* want; };
    const Case cases[] = {
        {"''", "4294967295"},
        {"'123456789'", "58124007"},
        {"123456789", "58124007"}, // a number is hashed as its text
        {"1.5", "485049662"},
        {"'a'", "3865863316"},
        {"'\\0'", "1309196212"},
        {"'a\\0b'", "1587912030"},
        {"'The quick brown fox jumps over the lazy dog'", "3126989214"},
        {"nil", "4294967295"},
        {"", "4294967295"},
        {"{}", "4294967295"},
        {"true", "4294967295"},
    };
    for (const Case& c : cases) {
        const std::string code = std::string("local h = vrkb.crc32.hash(") + c.argument + ") print(type(h), h)";
        EXPECT_EQ(output(code), std::string("string\t") + c.want + "\n") << c.argument;
    }
    // 0x0376E6E7 is 58124007, the same value the Lua call gives for '123456789'.
    EXPECT_EQ(vrkb_crc32("123456789", 9), 0x0376E6E7u);
}
