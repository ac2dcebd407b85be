#include "infoscreen.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "testutil/gltexture.h"

namespace {

std::vector<std::string> addressList;
int refreshes = 0;

std::vector<std::string> fakeAddresses()
{
    ++refreshes;
    return addressList;
}

// Top-left corners of the dots, in the scene's coordinates.
std::set<std::pair<float, float>> dots(const InfoScreen& screen)
{
    std::set<std::pair<float, float>> result;
    const auto& v = screen.batch().vertices;
    for (size_t i = 0; i + 3 < v.size(); i += 4)
        result.insert({v[i].x, v[i].y});
    return result;
}

// The screen draws with GL: a headless context of the test's own.
class InfoScreenTest : public testutil::HeadlessTextures
{
protected:
    void SetUp() override
    {
        HeadlessTextures::SetUp();
        refreshes = 0;
    }
};

} // namespace

TEST_F(InfoScreenTest, GlyphWidths)
{
    EXPECT_EQ(InfoScreen::glyphWidth('V'), 29);
    EXPECT_EQ(InfoScreen::glyphWidth('I'), 50);
    EXPECT_EQ(InfoScreen::glyphWidth('1'), 3);
    EXPECT_EQ(InfoScreen::glyphWidth('0'), 4);
    EXPECT_EQ(InfoScreen::glyphWidth('.'), 1);
    EXPECT_EQ(InfoScreen::glyphWidth('x'), 0);
}

// "10.0.0.7" at column 6, row 30, dot size 4: each glyph followed by one
// blank column; "0.0.0.0" is skipped and the next address is 7 rows lower.
TEST_F(InfoScreenTest, AddressPositions)
{
    addressList = {"10.0.0.7", "0.0.0.0", "8.8"};
    InfoScreen screen(fakeAddresses);
    screen.draw();
    const auto d = dots(screen);
    const std::pair<float, float> expected[] = {
        {6, 6},     // V of the version banner, column 2 row 2, size 3
        {12, 6},    // its right stroke
        {6, 96},    // L of the address banner, row 32
        {28, 120},  // "1": its top dot at column 7
        {44, 120},  // "0" from column 10: its top dots at 11 and 12
        {48, 120},
        {60, 136},  // "." at column 15, bottom row
        {124, 120}, // "7" at column 31: a full top row
        {136, 120},
        {28, 148},  // "8.8" on row 37
    };
    for (const auto& e : expected)
        EXPECT_TRUE(d.count(e)) << e.first << "," << e.second;
    for (const auto& [x, y] : d) {
        if (y >= 120 && y < 140) {
            EXPECT_LE(x, 136) << "beyond the last glyph of the first address";
        }
    }
    EXPECT_FALSE(d.count({40, 120})) << "a blank of the 1";

    addressList.clear();
    InfoScreen bare(fakeAddresses);
    bare.draw();
    for (const auto& [x, y] : dots(bare))
        EXPECT_LT(y, 37 * 3) << "only the banners";
}

// The list is asked for on the first draw and then on every 60th.
TEST_F(InfoScreenTest, RefreshEvery60Draws)
{
    addressList = {"1.2.3.4"};
    InfoScreen screen(fakeAddresses);
    screen.draw();
    EXPECT_EQ(refreshes, 1);
    addressList = {"5.6.7.8"};
    for (int i = 2; i <= 60; ++i)
        screen.draw();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(screen.addresses(), std::vector<std::string>{"1.2.3.4"});
    screen.draw();
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(screen.addresses(), std::vector<std::string>{"5.6.7.8"});
}

// The system's list has no loopback and nothing but dotted digits.
TEST_F(InfoScreenTest, LocalAddresses)
{
    for (const std::string& a : infoscreen_localAddresses()) {
        EXPECT_NE(a, "127.0.0.1");
        EXPECT_EQ(a.find_first_not_of("0123456789."), std::string::npos) << a;
    }
}

// The screen lists where the link can be reached: the loopback alone for a
// link on this machine only, every address for the wildcard.
TEST_F(InfoScreenTest, ListenAddresses)
{
    EXPECT_EQ(infoscreen_listenAddresses("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(infoscreen_listenAddresses("10.1.2.3"), std::vector<std::string>{"10.1.2.3"});
    EXPECT_EQ(infoscreen_listenAddresses("0.0.0.0"), infoscreen_localAddresses());

    InfoScreen screen([] { return infoscreen_listenAddresses("127.0.0.1"); });
    screen.draw();
    EXPECT_EQ(screen.addresses(), std::vector<std::string>{"127.0.0.1"});
}
