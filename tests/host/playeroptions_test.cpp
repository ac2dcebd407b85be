/*
 * Tests the player's command-line parser: the values set with no arguments, each option read with
 * its value, the inputs it refuses, and "--" ending the options. Each test goes through parse,
 * which puts a program name in front as argv[0] before calling parsePlayerOptions.
 */
#include "playeroptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The vector is taken by value, so inserting the program name leaves the caller's list unchanged;
// args.data() then serves as the argv array.
bool parse(std::vector<const char*> args, PlayerOptions* o, std::string* error)
{
    args.insert(args.begin(), "velmora-player");
    return parsePlayerOptions(static_cast<int>(args.size()), args.data(), o, error);
}

} // namespace

TEST(PlayerOptions, Defaults)
{
    PlayerOptions o;
    std::string error;
    // An empty list still reaches the parser as argc 1, the program name alone.
    ASSERT_TRUE(parse({}, &o, &error));
    EXPECT_EQ(o.project, "");
    EXPECT_FALSE(o.hasProject);
    EXPECT_FALSE(o.headless);
    // -1 can only come from the default: "--frames -1" is among the refused cases below.
    EXPECT_EQ(o.frames, -1);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.scale, 1.0f);
    EXPECT_FALSE(o.player);
}

TEST(PlayerOptions, AllOptions)
{
    PlayerOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--headless", "--frames", "120", "--unpaced", "--screenshot=out.png", "--size", "480x320",
                       "--scale", "2", "--documents", "/d", "--temp", "/t", "game"},
                      &o, &error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
    EXPECT_TRUE(o.unpaced);
    EXPECT_EQ(o.screenshot, "out.png");
    EXPECT_EQ(o.width, 480);
    EXPECT_EQ(o.height, 320);
    EXPECT_EQ(o.scale, 2.0f);
    EXPECT_EQ(o.documents, "/d");
    EXPECT_EQ(o.temp, "/t");
    EXPECT_EQ(o.project, "game");
    EXPECT_FALSE(o.player);

    EXPECT_FALSE(o.hasLocation);
    // The same PlayerOptions is reused, so hasLocation turning true here shows this parse set it.
    ASSERT_TRUE(parse({"--location", "48.8566,-2.35,35.5", "game"}, &o, &error)) << error;
    EXPECT_TRUE(o.hasLocation);
    EXPECT_EQ(o.latitude, 48.8566);
    EXPECT_EQ(o.longitude, -2.35);
    EXPECT_EQ(o.altitude, 35.5);
    // With only two numbers, the altitude reads 0.
    ASSERT_TRUE(parse({"--location=-33.9,151.2", "game"}, &o, &error)) << error;
    EXPECT_EQ(o.longitude, 151.2);
    EXPECT_EQ(o.altitude, 0);

    // In player mode no project name is given; "--player game" is refused below.
    ASSERT_TRUE(parse({"--player", "--listen", "0.0.0.0", "--headless"}, &o, &error)) << error;
    EXPECT_TRUE(o.player);
    EXPECT_EQ(o.listen, "0.0.0.0");
    EXPECT_TRUE(o.project.empty());
}

TEST(PlayerOptions, Refused)
{
    const std::vector<std::vector<const char*>> cases = {
        {"--frames"},           {"--frames", "-1"},  {"--frames", "12x"}, {"--size", "320"},
        {"--size", "0x480"},    {"--size", "x480"},  {"--scale", "abc"},  {"--scale", "nan"},
        {"--scale", "100"},     {"--bogus"},         {"a", "b"},          {"--headless=1"},
        {"--listen", "1.2.3.4"}, {"--screenshot="},
        {"", "b"},              {"--player", ""},
        {"--player", "game"},   {"--player", "--listen", "localhost"}, {"--player", "--listen", "::1"},
        {"--location", "48.8"}, {"--location", "91,0"}, {"--location", "0,181"}, {"--location", "1,2,3,4"},
        {"--location", "1,,2"}, {"--location", "nan,0"}, {"--location", "1,2,"}, {"--location", "1;2"},
    };
    // Every case must fail and leave a non-empty error; c[0] names the case in the failure
    // message.
    for (const auto& c : cases) {
        PlayerOptions o;
        std::string error;
        EXPECT_FALSE(parse(c, &o, &error)) << c[0];
        EXPECT_FALSE(error.empty()) << c[0];
    }
}

TEST(PlayerOptions, DoubleDashEndsOptions)
{
    PlayerOptions o;
    std::string error;
    // After "--", an argument that starts with dashes is taken as the project name.
    ASSERT_TRUE(parse({"--", "--odd-folder"}, &o, &error));
    EXPECT_EQ(o.project, "--odd-folder");
    // An empty name is a project given (and refused at start-up), not none.
    ASSERT_TRUE(parse({"--headless", ""}, &o, &error));
    EXPECT_TRUE(o.hasProject);
    EXPECT_EQ(o.project, "");
}
