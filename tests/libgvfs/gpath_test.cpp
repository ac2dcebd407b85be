/*
 * Checks the drive table behind gpath. A path prefix such as "|D|" picks a drive. A plain name
 * falls to the default drive, and an absolute path gets drive -1. The transformed path is the
 * drive's root joined to the rest of the name. The fixture sets up three drives and gpath_cleanup
 * clears them afterwards. Tests without the fixture call gpath_init or gpath_cleanup themselves.
 */
#include "gpath.h"
#include "testutil/drives.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

namespace {

class Drives : public ::testing::Test
{
protected:
    // The roots belong to drives 0, 1 and 2 in this order, as the cases below show. The second
    // root ends in "/" so the tests can check that no second separator is added.
    void SetUp() override { testutil::setUpDrives("/app/assets", "/home/p/docs/", "/tmp"); }
    void TearDown() override { gpath_cleanup(); }
};

TEST_F(Drives, TransformAndDriveTable)
{
    // Drive -1 is expected only for the absolute path. An unknown prefix such as "|X|" stays part
    // of a plain name, so the whole string lands under drive 0's root.
    struct Case { const char* path; int drive; const char* real; };
    const Case cases[] = {
        {"|R|images/a.png", 0, "/app/assets/images/a.png"},
        {"|r|images/a.png", 0, "/app/assets/images/a.png"},
        {"images/a.png", 0, "/app/assets/images/a.png"},
        {"save.dat", 0, "/app/assets/save.dat"},
        {"|D|save.dat", 1, "/home/p/docs/save.dat"}, // root ends in "/": no second one
        {"|d|save.dat", 1, "/home/p/docs/save.dat"},
        {"|D|", 1, "/home/p/docs/"},
        {"|T|x", 2, "/tmp/x"},
        {"|t|", 2, "/tmp/"},
        {"/tmp/x", -1, "/tmp/x"},
        {"|X|a", 0, "/app/assets/|X|a"}, // unknown prefix: a plain name
        {"", 0, "/app/assets/"},
    };
    // For every case, gpath_getNativePath is expected to give the same real path as
    // gpath_transform.
    for (const Case& c : cases) {
        EXPECT_EQ(gpath_getPathDrive(c.path), c.drive) << c.path;
        EXPECT_EQ(gpath_transform(c.path), c.real) << c.path;
        EXPECT_EQ(gpath_getNativePath(c.path), c.real) << c.path;
    }
}

TEST_F(Drives, Flags)
{
    // Absolute paths report the same flags as drives 1 and 2. An id with no entry (7) reports 0.
    // Only drive 0's root is listed as read-only.
    EXPECT_EQ(gpath_getDriveFlags(0), 5);
    EXPECT_EQ(gpath_getDriveFlags(1), 6);
    EXPECT_EQ(gpath_getDriveFlags(2), 6);
    EXPECT_EQ(gpath_getDriveFlags(-1), 6);
    EXPECT_EQ(gpath_getDriveFlags(gpath_getPathDrive("/tmp/x")), 6);
    EXPECT_EQ(gpath_getDriveFlags(7), 0);
    EXPECT_EQ(gpath_getReadOnlyRoots(), std::vector<std::string>{"/app/assets"});
}

TEST_F(Drives, FirstDriveAndPrefixWin)
{
    // Drive 3 also claims "|D|" but drive 1 has the lower id.
    gpath_addDrivePrefix(3, "|D|");
    gpath_setDriveRoot(3, "/elsewhere");
    EXPECT_EQ(gpath_getPathDrive("|D|a"), 1);
    // A prefix is matched by its bytes only.
    gpath_addDrivePrefix(3, "da");
    // Trace: "data.bin" starts with the bytes "da" and drive 3 claims that prefix, so the prefix
    // is stripped and "ta.bin" is joined to "/elsewhere".
    EXPECT_EQ(gpath_getPathDrive("data.bin"), 3);
    EXPECT_EQ(gpath_transform("data.bin"), "/elsewhere/ta.bin");
    // Added twice, kept once.
    gpath_addDrivePrefix(1, "|D|");
    EXPECT_EQ(gpath_transform("|D|a"), "/home/p/docs/a");
}

TEST(GpathJoin, Cases)
{
    struct Case { const char* dir; const char* name; const char* want; };
    const Case cases[] = {
        {"", "a.txt", "a.txt"},
        {"/d", "a.txt", "/d/a.txt"},
        {"/d/", "a.txt", "/d/a.txt"},
        {"c:\\d\\", "a.txt", "c:\\d\\a.txt"},
        {"/d", "", "/d/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gpath_join(c.dir, c.name), c.want) << c.dir << " + " << c.name;
}

TEST_F(Drives, ResultsAreOwnedPerCall)
{
    // Both results are kept as strings, so the second call must not change what the first one
    // returned.
    const std::string a = gpath_transform("|D|first");
    const std::string b = gpath_transform("|T|second");
    EXPECT_EQ(a, "/home/p/docs/first");
    EXPECT_EQ(b, "/tmp/second");
}

TEST_F(Drives, TooLongIsAnErrorNotACut)
{
    // With PATH_MAX at 4096, this is 4096 - 1 - 12 = 4083 "a"s, and the result is exactly 4095
    // bytes, one short of the limit. One more byte gives an empty result with ENAMETOOLONG, not a
    // shortened path.
    const std::string fits(PATH_MAX - 1 - std::string("/app/assets/").size(), 'a');
    EXPECT_EQ(gpath_transform(fits.c_str()).size(), size_t(PATH_MAX - 1));

    const std::string name = fits + "b";
    errno = 0;
    EXPECT_EQ(gpath_transform(name.c_str()), "");
    EXPECT_EQ(errno, ENAMETOOLONG);

    const std::string absolute = "/" + std::string(PATH_MAX, 'x');
    errno = 0;
    EXPECT_EQ(gpath_transform(absolute.c_str()), "");
    EXPECT_EQ(errno, ENAMETOOLONG);

    errno = 0;
    EXPECT_EQ(gpath_join("/d", std::string(PATH_MAX, 'n').c_str()), "");
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(GpathDeath, PlainNameWithoutDefaultDriveAsserts)
{
    // The threadsafe style re-runs the test binary for the child. The regex matches the text of
    // the assert message, so it breaks if the asserting function or its condition changes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            gpath_init();
            gpath_transform("a.png");
        },
        "gpath.cpp:[0-9]+: gpath_transform: Assertion `iter != s_drives.end\\(\\)' failed");
}

TEST(GpathInit, ResetsTheTable)
{
    gpath_addDrivePrefix(1, "|D|");
    gpath_setDriveFlags(1, 6);
    gpath_setAbsolutePathFlags(6);
    gpath_setDefaultDrive(1);
    // gpath_init is expected to drop prefixes, drive flags, absolute-path flags and the default
    // drive, so "|D|x" is no longer drive 1.
    gpath_init();
    EXPECT_EQ(gpath_getDriveFlags(1), 0);
    EXPECT_EQ(gpath_getDriveFlags(-1), 0);
    EXPECT_EQ(gpath_getPathDrive("x"), 0);
    EXPECT_EQ(gpath_getPathDrive("|D|x"), 0);
    gpath_cleanup();
}

} // namespace
