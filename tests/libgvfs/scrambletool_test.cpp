/*
 * Runs the velmora-scramble tool as a child process and compares its output with fixture files or
 * with gvfs_scramble applied in the test. Keys come from --code-key and --asset-key or from
 * VELMORA_CODE_KEY and VELMORA_ASSET_KEY. TearDown unsets those variables so they do not reach
 * later tests. The exit code shows the kind of refusal: 2 for bad options or keys, 1 for unusable
 * paths.
 */
#include "gvfs_testutil.h"

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace gvfstest;

namespace {

const fs::path kFixtures = fs::path(VELMORA_FIXTURES) / "gvfs";
const char kCode[] = "0123456789abcdeffedcba9876543210";
const char kAsset[] = "a5c3e1f00f1e3c5a99887766554433ee";

// args is taken by value, so its strings stay alive and writable while posix_spawn uses pointers
// into them; stderr goes to /dev/null, and the result is the exit code, or -1 if the spawn fails
// or the child did not exit normally.
int runTool(std::vector<std::string> args)
{
    args.insert(args.begin(), std::string(VELMORA_BINARY_DIR) + "/tools/velmora-scramble");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScrambleTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/gvfs-tool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        unsetenv("VELMORA_CODE_KEY");
        unsetenv("VELMORA_ASSET_KEY");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(ScrambleTool, ProjectRoundTrip)
{
    const fs::path out = dir / "out";
    ASSERT_EQ(runTool({"--code-key", kCode, "--asset-key", kAsset, (kFixtures / "plain").string(), out.string()}), 0);
    for (const char* name : {"main.lua", "image.png", "notes.txt"})
        EXPECT_EQ(readAll(out / name), readAll(kFixtures / "scrambled" / name)) << name;

    // Keys from the environment; scrambling twice gives the plain files back.
    setenv("VELMORA_CODE_KEY", kCode, 1);
    setenv("VELMORA_ASSET_KEY", kAsset, 1);
    const fs::path back = dir / "back";
    // Scrambling the scrambled output again with the same keys gives the plain files back.
    ASSERT_EQ(runTool({out.string(), back.string()}), 0);
    for (const char* name : {"main.lua", "image.png", "notes.txt"})
        EXPECT_EQ(readAll(back / name), readAll(kFixtures / "plain" / name)) << name;
}

TEST_F(ScrambleTool, SingleFilesAndTypes)
{
    writeAll(dir / "Sub.LUA", "print('x')");
    // The upper-case ".LUA" extension is still handled as code: the output matches the text
    // scrambled with kCodeKey from offset 0.
    ASSERT_EQ(runTool({"--code-key", kCode, (dir / "Sub.LUA").string(), (dir / "a").string()}), 0);
    std::string expect = "print('x')";
    gvfs_scramble(kCodeKey, 0, expect.data(), expect.size());
    EXPECT_EQ(readAll(dir / "a"), expect);

    // --type overrides the extension.
    writeAll(dir / "data.bin", "0123456789abcdefXYZ");
    // --type asset makes the tool scramble this .bin file with the asset key.
    ASSERT_EQ(runTool({"--asset-key", kAsset, "--type", "asset", (dir / "data.bin").string(), (dir / "b").string()}), 0);
    expect = "0123456789abcdefXYZ";
    gvfs_scramble(kAssetKey, 0, expect.data(), expect.size());
    EXPECT_EQ(readAll(dir / "b"), expect);
}

TEST_F(ScrambleTool, Refusals)
{
    writeAll(dir / "a.lua", "x");
    const std::string a = (dir / "a.lua").string();
    // Code 2 covers the key "123", an unknown --type, a missing output path and an unknown option;
    // code 1 covers the input used as output, an output inside the input folder, and a missing
    // input.
    EXPECT_EQ(runTool({"--code-key", "123", a, (dir / "o").string()}), 2);
    EXPECT_EQ(runTool({"--type", "other", a, (dir / "o").string()}), 2);
    EXPECT_EQ(runTool({a}), 2);
    EXPECT_EQ(runTool({"--bogus", a, (dir / "o").string()}), 2);
    EXPECT_EQ(runTool({a, a}), 1);
    EXPECT_EQ(readAll(a), "x");
    EXPECT_EQ(runTool({dir.string(), (dir / "inside").string()}), 1);
    EXPECT_EQ(runTool({(dir / "missing").string(), (dir / "o").string()}), 1);
    setenv("VELMORA_CODE_KEY", "nothex", 1);
    // A non-hex key from the environment is refused with 2, and none of the refused runs created
    // the output.
    EXPECT_EQ(runTool({a, (dir / "o").string()}), 2);
    EXPECT_FALSE(fs::exists(dir / "o"));
}

} // namespace
