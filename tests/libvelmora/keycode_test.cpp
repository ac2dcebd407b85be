#include <gtest/gtest.h>

#include <map>
#include <string>

#include "keycode.h"

namespace {

// The scripts' numbers, which games compare against and store: the named
// keys, the arrows, the letters as their upper-case characters, the digits as
// their characters.
TEST(KeyCode, EveryNameHasTheScriptsNumber)
{
    std::map<std::string, int> want = {
        {"BACK", 301}, {"SEARCH", 302}, {"MENU", 303}, {"CENTER", 304}, {"SELECT", 305}, {"START", 306},
        {"L1", 307},   {"R1", 308},     {"LEFT", 37},  {"UP", 38},      {"RIGHT", 39},   {"DOWN", 40},
    };
    for (char c = 'A'; c <= 'Z'; ++c)
        want[std::string(1, c)] = c;
    for (char d = '0'; d <= '9'; ++d)
        want[std::string("NUM_") + d] = d;

    std::map<std::string, int> got;
    for (const KeyCodeName& k : kKeyCodeNames)
        EXPECT_TRUE(got.emplace(k.name, static_cast<int>(k.code)).second) << "twice: " << k.name;
    EXPECT_EQ(got, want);
    EXPECT_EQ(static_cast<int>(KeyCode::None), 0);
}

} // namespace
