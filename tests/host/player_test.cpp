// The velmora-player command, run as a separate process.

#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosttestutil.h"

extern char** environ;

namespace {

const std::string kPlayer = std::string(VELMORA_BINARY_DIR) + "/host/velmora-player";

struct Result
{
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result run(const std::vector<std::string>& args, const TempDir& work)
{
    Result r;
    const std::string outPath = work.file("stdout.txt");
    const std::string errPath = work.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

struct Png
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBBAA
};

bool readPng(const std::string& path, Png* png);

// Each channel within 2 of the reference (the scale-1 sprite maps pixel to
// pixel, so only rounding may differ).
void expectMatchesReference(const std::string& path)
{
    Png got, want;
    ASSERT_TRUE(readPng(path, &got)) << path;
    ASSERT_TRUE(readPng(std::string(VELMORA_FIXTURES) + "/host/sprite-reference-40x60.png", &want));
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    int bad = 0;
    for (size_t i = 0; i < want.pixels.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = (got.pixels[i] >> shift) & 0xff;
            const int b = (want.pixels[i] >> shift) & 0xff;
            if (std::abs(a - b) > 2) {
                if (bad++ < 5)
                    ADD_FAILURE() << "pixel " << i % want.width << "," << i / want.width << ": " << std::hex
                                  << got.pixels[i] << " != " << want.pixels[i];
                break;
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

bool readPng(const std::string& path, Png* png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> data(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, data.data(), 0, nullptr))
        return false;
    png->width = image.width;
    png->height = image.height;
    png->pixels.resize(data.size() / 4);
    for (size_t i = 0; i < png->pixels.size(); ++i)
        png->pixels[i] = uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 | uint32_t(data[4 * i + 2]) << 8 |
                         data[4 * i + 3];
    return true;
}

class PlayerCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("EGL_PLATFORM", "surfaceless", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        // Sanitizer builds: the window system's libraries keep a few blocks.
        setenv("LSAN_OPTIONS", "suppressions=" VELMORA_FIXTURES "/host/lsan.supp", 0);
        project_.write("luafiles.txt", "main.lua\n");
        project_.write("main.lua",
                       "local bitmap = Bitmap.new(Texture.new('sprite.png'))\n"
                       "bitmap:setPosition(10, 20)\n"
                       "stage:addChild(bitmap)\n"
                       "print('hello', 42)\n");
        project_.write("sprite.png", slurp(std::string(VELMORA_FIXTURES) + "/host/sprite-8x8.png"));
    }

    std::vector<std::string> playerArgs(std::vector<std::string> extra)
    {
        std::vector<std::string> args{kPlayer, "--documents", work_.file("documents"), "--temp", work_.file("temp")};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    TempDir project_, work_;
};

} // namespace

TEST_F(PlayerCommand, HelpVersionAndRefusals)
{
    Result r = run({kPlayer, "--help"}, work_);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: velmora-player"), std::string::npos);

    r = run({kPlayer, "--version"}, work_);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("velmora-player ", 0), 0u);

    for (const std::vector<std::string>& args : {std::vector<std::string>{kPlayer, "--bogus"},
                                                 std::vector<std::string>{kPlayer, "--frames", "x"},
                                                 std::vector<std::string>{kPlayer, "--player", "game"},
                                                 std::vector<std::string>{kPlayer, "--listen", "127.0.0.1"}}) {
        r = run(args, work_);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_TRUE(r.out.empty()) << args[1];
        EXPECT_NE(r.err.find("velmora-player: "), std::string::npos) << args[1];
    }

    r = run(playerArgs({"--headless", "--frames", "1", work_.file("no-such-project")}), work_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no-such-project"), std::string::npos);
}

// Headless: standard output holds only the script's print; the start-up
// lines and the missing properties warning go to standard error; the
// screenshot is the last frame at the screen size times the scale.
TEST_F(PlayerCommand, HeadlessRunWithScreenshot)
{
    const std::string shot = work_.file("shot.png");
    Result r = run(playerArgs({"--headless", "--frames", "3", "--size", "40x60", "--scale", "2", "--screenshot", shot,
                               project_.path()}),
                   work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello\t42\n");
    EXPECT_NE(r.err.find(project_.path()), std::string::npos);
    EXPECT_NE(r.err.find("properties.bin"), std::string::npos);
    Png png;
    ASSERT_TRUE(readPng(shot, &png));
    EXPECT_EQ(png.width, 80);
    EXPECT_EQ(png.height, 120);
    EXPECT_TRUE(work_.exists("documents"));

    // At scale 1 the frame is the reference image.
    r = run(playerArgs({"--headless", "--frames", "3", "--size", "40x60", "--screenshot", shot, project_.path()}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    expectMatchesReference(shot);
}

TEST_F(PlayerCommand, BundledExampleRuns)
{
    Result r = run(playerArgs({"--headless", "--frames", "2", "--unpaced"}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
}

// In a window on a virtual X server: the same frame as off-screen.
TEST_F(PlayerCommand, WindowUnderXvfb)
{
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const std::string shot = work_.file("window.png");
    // Sanitizer builds: the X and D-Bus client libraries keep blocks of
    // their own at exit; leaks of ours are checked by the off-screen runs.
    Result r = run({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/xvfb-run", "-a", "-s",
                    "-screen 0 640x480x24", kPlayer, "--documents",
                    work_.file("documents"), "--temp", work_.file("temp"), "--frames", "5", "--size", "40x60",
                    "--screenshot", shot, project_.path()},
                   work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("off-screen"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "hello\t42\n");
    expectMatchesReference(shot);
}

// The media plugin's picture picker over the game, in a window: white, a
// Cancel title in blue at the top right and the folder's picture by name.
// 30 frames at 60 Hz: the 0.3 s slide-up has ended well before the last.
TEST_F(PlayerCommand, MediaPickerUnderXvfb)
{
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    TempDir pictures;
    pictures.write("a.png", "listed by name, decoded only when chosen");
    project_.write("main.lua", "application:setBackgroundColor(0x000000)\nrequire('media'):getPicture()\n");
    const std::string shot = work_.file("picker.png");
    Result r = run({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/xvfb-run", "-a", "-s",
                    "-screen 0 640x480x24", kPlayer, "--documents", work_.file("documents"), "--temp",
                    work_.file("temp"), "--pictures", pictures.path(), "--frames", "30", "--screenshot", shot,
                    project_.path()},
                   work_);
    ASSERT_EQ(r.status, 0) << r.err;
    Png png;
    ASSERT_TRUE(readPng(shot, &png));
    ASSERT_EQ(png.width, 320);
    auto count = [&](int x0, int y0, int x1, int y1, auto&& wanted) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += wanted(png.pixels[static_cast<size_t>(y) * png.width + x]) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(png.pixels[5 * 320 + 5], 0xFFFFFFFFu);
    EXPECT_GT(count(230, 20, 320, 60, [](uint32_t p) { return (p >> 8 & 0xff) > 200 && (p >> 24) < 100; }), 10);
    EXPECT_GT(count(0, 64, 160, 108, [](uint32_t p) { return (p >> 24) < 100 && (p >> 16 & 0xff) < 100; }), 10);
}

// The development player starts without a project and waits for one; another
// address than the loopback is taken with a warning.
TEST_F(PlayerCommand, DevelopmentPlayer)
{
    Result r = run(playerArgs({"--headless", "--frames", "3", "--unpaced", "--player"}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

    r = run(playerArgs({"--headless", "--frames", "1", "--unpaced", "--player", "--listen", "0.0.0.0"}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: the development link listens on 0.0.0.0"), std::string::npos) << r.err;
}

// The link's client sends a project to a development player, plays it and
// prints the scripts' output; sent again unchanged, no file travels.
TEST_F(PlayerCommand, LinkClientSendsPlaysAndPrints)
{
    const std::string client = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-link";
    std::vector<std::string> args = playerArgs({"--headless", "--player", "--frames", "100000"});
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, work_.file("player-stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t player;
    ASSERT_EQ(posix_spawnp(&player, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The player listens once it has started, and again a frame after a
    // client has gone: try for a while.
    auto session = [&] {
        Result r;
        for (int attempt = 0; attempt < 100; ++attempt) {
            r = run({client, "--once", "--seconds", "1", project_.path()}, work_);
            if (r.err.find("cannot connect") == std::string::npos)
                break;
            usleep(100 * 1000);
        }
        return r;
    };
    Result r = session();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello\t42\n");
    EXPECT_NE(r.err.find("3 files sent"), std::string::npos) << r.err;

    r = session();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello\t42\n");
    EXPECT_NE(r.err.find("0 files sent"), std::string::npos) << r.err;

    kill(player, SIGTERM);
    int wstatus = 0;
    waitpid(player, &wstatus, 0);
}

// A listed name that is not a regular file fails the start with a message
// naming it; a FIFO must not block the player.
TEST_F(PlayerCommand, ListedNameNotARegularFile)
{
    ASSERT_EQ(mkfifo(project_.file("fifo.lua").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(project_.file("folder.lua").c_str(), 0700), 0);
    struct Case
    {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"fifo.lua", "luafiles.txt: \"fifo.lua\" is not a regular file"},
        {"folder.lua", "luafiles.txt: \"folder.lua\" is a folder"},
    };
    for (const Case& c : cases) {
        project_.write("luafiles.txt", std::string(c.name) + "\nmain.lua\n");
        Result r = run(playerArgs({"--headless", "--frames", "1", project_.path()}), work_);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

// A second SIGINT/SIGTERM ends a script busy in one frame for ever at once;
// what it wrote reaches its file and the temporary folder goes.
TEST_F(PlayerCommand, SecondSignalSavesWritesAndRemovesTheTemporaryFolder)
{
    project_.write("main.lua",
                   "local f = assert(io.open('|D|save.txt', 'w'))\n"
                   "f:write('saved')\n"
                   "print('busy')\n"
                   "io.stdout:flush()\n"
                   "while true do end\n");
    const std::string tmp = work_.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, work_.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string tmpdir = "TMPDIR=" + tmp;
    std::vector<std::string> args{"/usr/bin/env", tmpdir, kPlayer, "--headless", "--frames", "5", "--documents",
                                  work_.file("documents"), project_.path()};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    // The script has written and is looping once "busy" arrives.
    std::string got;
    char c;
    while (got.find("busy\n") == std::string::npos && read(out[0], &c, 1) == 1)
        got += c;
    ASSERT_EQ(got, "busy\n") << slurp(work_.file("stderr.txt"));
    kill(pid, SIGINT);
    kill(pid, SIGTERM);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    close(out[0]);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_TRUE(WEXITSTATUS(wstatus) == 128 + SIGINT || WEXITSTATUS(wstatus) == 128 + SIGTERM) << WEXITSTATUS(wstatus);
    EXPECT_EQ(slurp(work_.file("documents") + "/save.txt"), "saved");
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary folder is left behind";
}

// A writable drive inside the read-only project would fail every write.
TEST_F(PlayerCommand, WritableFolderInsideTheProjectIsRefused)
{
    for (const char* option : {"--documents", "--temp"}) {
        const std::string inside = project_.file("saves");
        std::vector<std::string> args{kPlayer, "--headless", "--frames", "1", option, inside};
        args.push_back(option == std::string("--documents") ? "--temp" : "--documents");
        args.push_back(work_.file(option + 2));
        args.push_back(project_.path());
        Result r = run(args, work_);
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.out, "") << option;
        EXPECT_NE(r.err.find("folder \"" + inside + "\" lies inside the project folder"), std::string::npos) << r.err;
        EXPECT_FALSE(project_.exists("saves")) << "nothing is made in the project";
    }
}
