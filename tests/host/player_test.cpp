// The velmora-player command, run as a separate process.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/frame.h>
}

#include "addressspace.h"
#include "fixtures/sound/soundfixtures.h"
#include "hosttestutil.h"
#include "kitserver.h"
#include "qsaprefctl.h"
#include "qsconfig.h"
#include "qsrequest.h"
#include "qvdata.h"
#include "qvmpcrypto.h"
#include "videoclip.h"
#include "windowtestutil.h"
#include "xwindow.h"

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

// env: NAME=value entries put in place of the test's own.
// The command on a virtual X server of its own. Sanitizer builds: the X
// and D-Bus client libraries keep blocks of their own at exit; leaks of
// ours are checked by the off-screen runs.
std::vector<std::string> underXvfb(const std::vector<std::string>& command, const std::string& screen = "640x480x24")
{
    std::vector<std::string> args{"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0"};
    const std::vector<std::string> xvfb = xvfbRunArgs(screen);
    args.insert(args.end(), xvfb.begin(), xvfb.end());
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

Result run(const std::vector<std::string>& args, const TempDir& work, const std::vector<std::string>& env = {})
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
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& mine : env)
            replaced = replaced || entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
        if (!replaced)
            envp.push_back(*e);
    }
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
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

// Each channel within 2 of the reference, each of its pixels scale x scale
// pixels (the unfiltered sprite maps pixel to pixels, so only rounding may
// differ).
void expectMatchesReference(const std::string& path, int scale = 1)
{
    Png got, want;
    ASSERT_TRUE(readPng(path, &got)) << path;
    ASSERT_TRUE(readPng(std::string(VELMORA_FIXTURES) + "/host/sprite-reference-40x60.png", &want));
    ASSERT_EQ(got.width, want.width * scale);
    ASSERT_EQ(got.height, want.height * scale);
    int bad = 0;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const uint32_t g = got.pixels[static_cast<size_t>(y) * got.width + x];
            const uint32_t w = want.pixels[static_cast<size_t>(y / scale) * want.width + x / scale];
            for (int shift = 0; shift < 32; shift += 8) {
                if (std::abs(static_cast<int>((g >> shift) & 0xff) - static_cast<int>((w >> shift) & 0xff)) > 2) {
                    if (bad++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << g << " != " << w;
                    break;
                }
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

struct PipedPlayer;
struct WindowedPlayer;

class PlayerCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("EGL_PLATFORM", "surfaceless", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        // Sanitizer builds: the window system's libraries keep a few blocks.
        setenv("LSAN_OPTIONS", "suppressions=" VELMORA_FIXTURES "/lsan.supp", 0);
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

    // The same, under a resource limit of prlimit's ("--nofile=64").
    std::vector<std::string> limitedPlayerArgs(const char* limit, std::vector<std::string> extra)
    {
        std::vector<std::string> args{"/usr/bin/prlimit", limit, "--"};
        for (std::string& a : playerArgs(std::move(extra)))
            args.push_back(std::move(a));
        return args;
    }

    // The account kit of a player against a local server: the common key,
    // here and in the player's environment, and a store of the game's own
    // (the bundle's) that holds a guest's session.
    static constexpr const char* kKitKey = "00112233445566778899AABBCCDDEEFF";
    static void useKitKey()
    {
        QSConfigValues config;
        config.commonKeyHex = kKitKey;
        QSConfig::set(config);
    }
    static std::string kitAnswer(const QVBytes& cipherKey, const nlohmann::json& answer)
    {
        return qvdata_toString(
            *QVMPCrypto::encAES128EncryptToDataWithKey(cipherKey, qvdata_fromString(answer.dump())));
    }
    // The store's path.
    std::string guestStore(const std::string& bundle)
    {
        const std::string store = work_.file("config/velmora/" + bundle + "/userdefaults.json");
        EXPECT_TRUE(std::filesystem::create_directories(std::filesystem::path(store).parent_path()));
        std::ofstream(store) << R"({"qssn":5001,"qsToken":"guest-token","masterKey":"guest-key","loginType":9999})";
        return store;
    }
    std::vector<std::string> kitEnvironment(const KitServer& server, const std::string& bundle)
    {
        return {"XDG_CONFIG_HOME=" + work_.file("config"),
                "XDG_DATA_HOME=" + work_.file("data"),
                "QSA_BUNDLE_ID=" + bundle,
                "QSA_GLOBAL_HOST=" + server.host(),
                "QSA_DOMESTIC_HOST=" + server.host(),
                "QSA_CA_FILE=" + work_.file("ca.pem"),
                "QSA_COMMON_KEY=" + std::string(kKitKey),
                "ASAN_OPTIONS=detect_leaks=0"};
    }
    // The n-th new guest's sign-in answer: serial 100 + n, token "t<n>".
    static nlohmann::json newGuestAnswer(std::atomic<int>& guests)
    {
        const int guest = ++guests;
        return {{"errorCode", 0}, {"result", {{"qsSN", 100 + guest}, {"qsToken", "t" + std::to_string(guest)}}}};
    }
    // The environment with every sync of the disk slowed by ms.
    static std::vector<std::string> onSlowDisk(std::vector<std::string> env, int ms)
    {
        env.push_back("LD_PRELOAD=" + std::string(VELMORA_SLOW_SYNC));
        env.push_back("VELMORA_SLOW_SYNC_MS=" + std::to_string(ms));
        return env;
    }
    // A store file's values; none while it is not there.
    static nlohmann::json storeValues(const std::string& file)
    {
        const nlohmann::json values = nlohmann::json::parse(slurp(file), nullptr, false);
        return values.is_object() ? values : nlohmann::json::object();
    }
    // The server of guests: each sign-in a new guest's (newGuestAnswer);
    // for the guest of guestStore restoring by code, every code valid, the
    // account 7001 handed over with the token "restored", the guest signed
    // out.
    static KitServer::Answer guestsServer(const KitServer::Received& r, std::atomic<int>& guests)
    {
        nlohmann::json answer = {{"errorCode", 9}};
        QVBytes key = QSRequest::commonKey();
        if (r.path == "/sdk/signIn.qv") {
            answer = newGuestAnswer(guests);
        } else if (r.path == "/sdk/validateMGToken.qv") {
            answer = {{"errorCode", 0}};
        } else if (r.path == "/sdk/migration.qv") {
            answer = {{"errorCode", 0}, {"result", {{"qssn", 7001}, {"qsToken", "restored"}}}};
        } else if (r.path == "/sdk/logoutSVC.qv") {
            answer = {{"errorCode", 0}};
            key = QSAPrefCtl::qssnKeyFor(5001);
        }
        return KitServer::Answer{200, kitAnswer(key, answer)};
    }
    // The server of guests up, for the players of a test.
    struct GuestsServer
    {
        std::atomic<int> guests{0};
        KitServer server;

        explicit GuestsServer(const std::string& caFile) : server(caFile)
        {
            server.setHandler([this](const KitServer::Received& r, int) { return guestsServer(r, guests); });
        }
    };
    // The guest's session, as the store holds it.
    static void expectGuestStored(const std::string& store)
    {
        const nlohmann::json stored = nlohmann::json::parse(slurp(store), nullptr, false);
        EXPECT_EQ(stored.value("qssn", 0), 5001);
        EXPECT_EQ(stored.value("qsToken", ""), "guest-token");
        EXPECT_EQ(stored.value("masterKey", ""), "guest-key");
        EXPECT_EQ(stored.value("loginType", 0), 9999);
        EXPECT_FALSE(stored.contains("sessionAside")) << stored.dump();
    }
    // The project run again headless, as the next start: with the variable
    // set to "next" beside the environment.
    Result runNext(const std::string& variable, const std::vector<std::string>& env)
    {
        std::vector<std::string> args{"/usr/bin/env", variable + "=next"};
        args.insert(args.end(), env.begin(), env.end());
        for (const std::string& a : playerArgs({"--headless", "--frames", "3000", project_.path()}))
            args.push_back(a);
        return run(args, work_);
    }
    // Once the project has printed "started": the player's window, focused;
    // 0 when it does not come.
    static unsigned long focusedWindow(PipedPlayer& player, std::string* out);
    // A player of the project started in a window beside others, its
    // standard error in "<name>-stderr.txt" of the work folder.
    WindowedPlayer startWindowed(const std::vector<std::string>& env, const std::string& name);
    // On the restore screen: a code typed and, once checked, confirmed by
    // keys (false when a step does not come).
    static bool confirmRestoreByCode(const WindowedPlayer& player, const std::function<bool()>& checked);
    // The maker account's form in place: its Login button's teal, the
    // panel's white under it.
    static bool makerFormShown(unsigned long window)
    {
        GLImage image;
        if (!xwindow_read(window, &image))
            return false;
        const uint8_t* button = image.pixel(160, 217);
        const uint8_t* panel = image.pixel(160, 400);
        return button[0] < 120 && button[1] > 150 && button[2] > 150 && panel[0] == 0xff && panel[1] == 0xff &&
               panel[2] == 0xff;
    }
    // The blinking caret's blue at the start of its identifier field.
    static bool caretInMakerIdentifier(unsigned long window)
    {
        GLImage image;
        if (!xwindow_read(window, &image))
            return false;
        const uint8_t* p = image.pixel(34, 110);
        return p[0] == 0x33 && p[1] == 0x66 && p[2] == 0xff;
    }
    // Waits, 30 s at most, on what a player reports: its window's pixels,
    // the server's requests.
    static bool waitFor(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    TempDir project_, work_;
};

// Starts the command with env's NAME=value entries put before the test's
// own environment; actions give it its standard output and error. -1 when
// it cannot start.
pid_t spawnWithEnv(const std::vector<std::string>& env, const std::vector<std::string>& command,
                   const posix_spawn_file_actions_t* actions)
{
    std::vector<std::string> args{"/usr/bin/env"};
    args.insert(args.end(), env.begin(), env.end());
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Hang-ups reach it whether or not the tests run under nohup.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &hangUp);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    const bool spawned = posix_spawn(&pid, argv[0], actions, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    return spawned ? pid : -1;
}

// The same with its standard output a pipe, whose reading end goes to *out,
// and its standard error the file at errPath.
pid_t spawnWithEnvPiped(const std::vector<std::string>& env, const std::vector<std::string>& command,
                        const std::string& errPath, int* out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnWithEnv(env, command, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid < 0)
        close(fds[0]);
    else
        *out = fds[0];
    return pid;
}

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

// A bad folder or file name is refused before the project plays (it would
// print): a project, documents or pictures name that is no folder with
// status 1, as a missing project; a screenshot that could not be written at
// the end with status 2, as a bad option, and nothing written.
TEST_F(PlayerCommand, BadFolderArgumentsAreRefusedBeforeTheRun)
{
    work_.write("a-file", "x");
    const std::string file = work_.file("a-file");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{""}, 1, "the project folder \"\" does not exist or is not a folder"},
        {{"--pictures", file, project_.path()}, 1, "the pictures folder \"" + file + "\" is not a folder"},
        {{"--documents", file, project_.path()}, 1, "the documents folder \"" + file + "\" is not a folder"},
        {{"--screenshot", work_.file("missing/shot.png"), project_.path()}, 2,
         "cannot write the screenshot \"" + work_.file("missing/shot.png") + "\": the folder \"" +
             work_.file("missing") + "\" does not exist or is not a folder"},
        {{"--screenshot", file + "/shot.png", project_.path()}, 2,
         "the folder \"" + file + "\" does not exist or is not a folder"},
        {{"--screenshot", work_.path(), project_.path()}, 2,
         "cannot write the screenshot \"" + work_.path() + "\": it is a folder"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = playerArgs({"--headless", "--frames", "1"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args, work_);
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_TRUE(r.err.starts_with("velmora-player: ")) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << "\n" << r.err;
    }
    EXPECT_FALSE(work_.exists("missing"));
    EXPECT_EQ(slurp(file), "x");
}

// --help, --version and a refused option answer and do nothing else: no
// folder is made (the homes and the temporary folder stay empty) and no
// library is opened beyond those linked.
TEST_F(PlayerCommand, AnswersWithoutStartingAnything)
{
    TempDir home, loader;
    const std::vector<std::string> env = {"HOME=" + home.path(),
                                          "XDG_DATA_HOME=" + home.file("data"),
                                          "XDG_CONFIG_HOME=" + home.file("config"),
                                          "XDG_CACHE_HOME=" + home.file("cache"),
                                          "TMPDIR=" + home.file("tmp"),
                                          "LD_DEBUG=files",
                                          "LD_DEBUG_OUTPUT=" + loader.file("log")};
    for (const char* option : {"--help", "--version", "--bogus"}) {
        const Result r = run({kPlayer, option}, work_, env);
        EXPECT_EQ(r.status, option == std::string("--bogus") ? 2 : 0) << option;
        EXPECT_TRUE(std::filesystem::is_empty(home.path())) << option;
        // The loader's log (one file per process) names each library and
        // who loaded it.
        std::string log;
        for (const auto& entry : std::filesystem::directory_iterator(loader.path())) {
            log += slurp(entry.path());
            std::filesystem::remove(entry.path());
        }
        EXPECT_NE(log.find("needed by"), std::string::npos) << option;
        EXPECT_EQ(log.find("dynamically loaded"), std::string::npos) << option << "\n" << log;
    }
}

// Off-screen drawing needs Mesa's EGL. Made while the scripts start, the
// surface's failure ends the run at the first frame (the scripts' textures
// are recorded for it; a size out of range ends it at once), with the reason
// and status 1.
TEST_F(PlayerCommand, OffScreenSurfaceThatCannotBeMade)
{
    project_.write("main.lua", "print('before')\nTexture.new('sprite.png')\nprint('after')\n");
    std::vector<std::string> args{"/usr/bin/env", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl.json"};
    for (const std::string& a : playerArgs({"--headless", "--frames", "1", project_.path()}))
        args.push_back(a);
    Result r = run(args, work_);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "before\nafter\n");
    EXPECT_NE(r.err.find("velmora-player: cannot render off-screen: EGL has no surfaceless platform"), std::string::npos)
        << r.err;

    r = run(playerArgs({"--headless", "--frames", "1", "--size", "16384x100", "--scale", "2", project_.path()}), work_);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("velmora-player: cannot render off-screen: surface size out of range"), std::string::npos)
        << r.err;
}

// A display named where no X server answers, one that takes the
// connection and never answers, and one that sends the first byte of its
// reply and stalls: the run goes on off-screen and says why.
TEST_F(PlayerCommand, DisplayThatDoesNotAnswer)
{
    enum class Server
    {
        None,
        Silent,
        OneByte,
    };
    for (const Server server : {Server::None, Server::Silent, Server::OneByte}) {
        const bool silent = server != Server::None;
        const LoopbackDisplay display(silent);
        ASSERT_NE(display.number, 0);
        OpeningServer stalling;
        if (server == Server::OneByte)
            stalling.serve(display.fd, std::string(1, '\1'), false);
        const std::string named = display.name();
        // A start held without end is ended past two minutes.
        std::vector<std::string> args{"timeout", "-k", "5", "120", "/usr/bin/env", "-u", "WAYLAND_DISPLAY", "-u",
                                      "SDL_VIDEODRIVER", "DISPLAY=" + named, "ASAN_OPTIONS=detect_leaks=0"};
        const std::string shot = work_.file("shot.png");
        for (const std::string& a : playerArgs({"--frames", "2", "--size", "40x60", "--screenshot", shot, project_.path()}))
            args.push_back(a);
        const Result r = run(args, work_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "hello\t42\n");
        const std::string why = silent ? "the display server at DISPLAY=" + named + " has not answered in 5 seconds"
                                       : "no display server answers at DISPLAY=" + named;
        EXPECT_NE(r.err.find("velmora-player: no window (" + why + "); rendering off-screen"), std::string::npos)
            << r.err;
        expectMatchesReference(shot);
    }
}

// The libraries most games never touch are mapped only once a game uses
// them: none for a headless frame that needs none (no window, so no SDL),
// then each with its first use: D-Bus with the first question about
// location, SQLite with require "lsqlite3", mpg123 with the first MP3 file,
// GLU with the first shape filled, libcurl with the first request.
TEST_F(PlayerCommand, HeavyLibrariesLoadOnFirstUse)
{
    project_.write("tone.mp3", slurp(std::string(VELMORA_FIXTURES) + "/sound/tone1s.mp3"));
    project_.write("main.lua", R"(
        local function mapped()
            local maps = io.open("/proc/self/maps"):read("*a")
            local names = {}
            for _, name in ipairs({"libWPEWebKit", "libavcodec", "libSDL2", "libdbus-1", "libsqlite3", "libmpg123",
                                   "libGLU", "libcurl"}) do
                if maps:find(name, 1, true) then names[#names + 1] = name end
            end
            return table.concat(names, " ")
        end
        print("start:" .. mapped())
        Geolocation.isAvailable()
        print("location:" .. mapped())
        require "lsqlite3"
        print("database:" .. mapped())
        Sound.new("tone.mp3")
        print("mp3:" .. mapped())
        local shape = Shape.new()
        shape:setFillStyle(Shape.SOLID, 0xff0000)
        shape:beginPath()
        shape:moveTo(0, 0)
        shape:lineTo(10, 0)
        shape:lineTo(0, 10)
        shape:closePath()
        shape:endPath()
        print("shape:" .. mapped())
        local loader = UrlLoader.new("http://127.0.0.1:1/")
        loader:addEventListener("error", function()
            print("request:" .. mapped())
            application:exit()
        end)
    )");
    Result r = run(playerArgs({"--headless", "--unpaced", "--frames", "600", project_.path()}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "start:\n"
                     "location:libdbus-1\n"
                     "database:libdbus-1 libsqlite3\n"
                     "mp3:libdbus-1 libsqlite3 libmpg123\n"
                     "shape:libdbus-1 libsqlite3 libmpg123 libGLU\n"
                     "request:libdbus-1 libsqlite3 libmpg123 libGLU libcurl\n")
        << r.err;
}

// Every event the engine raises carries its name in event.type, as getType()
// answers it, so that one listener can switch on it: a loader's answer, its
// progress and its failure (with the reason), and a world's contacts.
TEST_F(PlayerCommand, EveryEngineEventHasItsType)
{
    KitServer server;
    server.setHandler([](const KitServer::Received&, int) {
        return KitServer::Answer{200, "abcdefghij", KitServer::Answer::Chunked};
    });
    project_.write("main.lua", R"LUA(
        require "box2d"
        local seen, count = {}, 0
        local function note(event)
            if not seen[event:getType()] then
                count = count + 1
                seen[event:getType()] = tostring(event.type) .. (event.error and " (" .. event.error .. ")" or "")
            end
        end
        local answered = UrlLoader.new(os.getenv("SERVER") .. "/chunked")
        answered:addEventListener(Event.COMPLETE, note)
        answered:addEventListener(Event.PROGRESS, note)
        -- Port 1 on the loopback: nothing listens there.
        local refused = UrlLoader.new("http://127.0.0.1:1/")
        refused:addEventListener(Event.ERROR, note)

        local world = b2.World.new(0, 10)
        local box = b2.PolygonShape.new()
        box:setAsBox(40, 5)
        world:createBody{position = {x = 50, y = 60}}:createFixture{shape = box}
        local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 50, y = 40}}
        ball:createFixture{shape = b2.CircleShape.new(0, 0, 8), density = 1}
        for _, name in ipairs{Event.BEGIN_CONTACT, Event.END_CONTACT, Event.PRE_SOLVE, Event.POST_SOLVE} do
            world:addEventListener(name, note)
        end
        stage:addEventListener(Event.ENTER_FRAME, function()
            if ball then
                world:step(1 / 60, 8, 3)
                -- Taken away once it lies on the box, which ends its contact.
                if seen.postSolve then world:destroyBody(ball) ball = nil end
            end
            if count == 7 then
                for name, text in pairs(seen) do print(name .. ": " .. text) end
                application:exit()
            end
        end)
    )LUA");
    Result r = run(playerArgs({"--headless", "--unpaced", "--frames", "100000", project_.path()}), work_,
                   {"SERVER=" + server.url("")});
    EXPECT_EQ(r.status, 0) << r.err;
    const char* const events[] = {
        "complete: complete\n",
        "progress: progress\n",
        "error: error (Couldn't connect to server",
        "beginContact: beginContact\n",
        "endContact: endContact\n",
        "preSolve: preSolve\n",
        "postSolve: postSolve\n",
    };
    for (const char* line : events)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out << r.err;
}

// Headless: standard output holds only the script's print; the start-up
// lines and the missing properties warning go to standard error; the
// screenshot is the last frame at the screen size times the scale, the
// stage enlarged to fill it (no retina setting: a point is a game pixel).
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
    expectMatchesReference(shot, 2);
    EXPECT_TRUE(work_.exists("documents"));

    // At scale 1 the frame is the reference image.
    r = run(playerArgs({"--headless", "--frames", "3", "--size", "40x60", "--screenshot", shot, project_.path()}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    expectMatchesReference(shot);
}

// A landscape project that turns with the device, on a screen wider than
// tall from the start, is drawn upright, as after the window was turned:
// the stage's top-left corner is the screen's.
TEST_F(PlayerCommand, LandscapeScreenFromTheStart)
{
    // properties.bin: letterbox, 320x480, no image scales; landscape left,
    // 60 fps, retina off, turning on every device, the input defaults.
    const int32_t fields[] = {3, 320, 480, 0, 1, 60, 0, 3, 1, 1, 0};
    project_.write("properties.bin", std::string(reinterpret_cast<const char*>(fields), sizeof fields));
    project_.write("main.lua", "application:setBackgroundColor(0x0000ff)\n"
                               "local corner = Shape.new()\n"
                               "corner:setFillStyle(Shape.SOLID, 0xff0000)\n"
                               "corner:beginPath() corner:moveTo(0, 0) corner:lineTo(40, 0) corner:lineTo(40, 40)\n"
                               "corner:lineTo(0, 40) corner:closePath() corner:endPath()\n"
                               "stage:addChild(corner)\n"
                               "print(application:getContentWidth(), application:getContentHeight())\n");
    const std::string shot = work_.file("landscape.png");
    Result r = run(playerArgs({"--headless", "--frames", "2", "--size", "480x320", "--screenshot", shot,
                               project_.path()}),
                   work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "480\t320\n");
    Png png;
    ASSERT_TRUE(readPng(shot, &png));
    ASSERT_EQ(png.width, 480);
    ASSERT_EQ(png.height, 320);
    const auto at = [&](int x, int y) { return png.pixels[static_cast<size_t>(y) * png.width + x]; };
    EXPECT_EQ(at(10, 10), 0xff0000ffu);
    EXPECT_EQ(at(470, 10), 0x0000ffffu);
    EXPECT_EQ(at(10, 310), 0x0000ffffu);
    EXPECT_EQ(at(470, 310), 0x0000ffffu);
}

// The stage's mapping and the device are settled before the project's
// first line: the main chunk sees what its frames see, and a TrueType font
// made there measures and draws as one made in frame 2, whatever the
// orientation, the turning, the screen and the scale mode.
TEST_F(PlayerCommand, StageSettledBeforeTheScriptsRun)
{
    project_.write("DejaVuSans.ttf", slurp(std::string(VELMORA_SOURCE_DIR) + "/examples/showcase/DejaVuSans.ttf"));
    project_.write("main.lua",
                   "local function mapping()\n"
                   "  return application:getLogicalScaleX(), application:getLogicalScaleY(),\n"
                   "    application:getLogicalTranslateX(), application:getLogicalTranslateY(),\n"
                   "    application:getDeviceWidth(), application:getDeviceHeight(), application:getDeviceOrientation()\n"
                   "end\n"
                   "local function size(font)\n"
                   "  return font:getAdvanceX('HELLO 123'), TextField.new(font, 'HELLO 123'):getWidth()\n"
                   "end\n"
                   "local early = TTFont.new('DejaVuSans.ttf', 20)\n"
                   "print('main', mapping())\n"
                   "print('main', size(early))\n"
                   "local frames = 0\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frames = frames + 1\n"
                   "  if frames ~= 2 then return end\n"
                   "  print('frame', mapping())\n"
                   "  print('frame', size(TTFont.new('DejaVuSans.ttf', 20)))\n"
                   "  print('early', size(early))\n"
                   "end)\n");
    struct Case
    {
        int scaleMode, orientation, retina, autorotation;
        const char* size;
        const char* scale;
    };
    const Case cases[] = {
        {3, 1, 0, 1, "480x320", "1"}, // landscape as getting-started sets it up
        {4, 3, 0, 3, "480x320", "1"},
        {7, 1, 3, 3, "400x300", "2"},
        {3, 1, 0, 0, "480x320", "1"}, // not turning: drawn on its side
        {5, 0, 0, 3, "480x320", "1"}, // portrait: stays upright
        {2, 2, 0, 3, "320x480", "1"},
        {6, 0, 0, 0, "320x480", "1"},
    };
    // The portrait project on its own screen: the font's plain size.
    std::string plainSize, landscapeSize;
    for (const Case& c : cases) {
        const int32_t fields[] = {c.scaleMode, 320, 480, 0, c.orientation, 60, c.retina, c.autorotation, 1, 1, 0};
        project_.write("properties.bin", std::string(reinterpret_cast<const char*>(fields), sizeof fields));
        const std::string label = std::to_string(c.scaleMode) + "/" + std::to_string(c.orientation) + "/" +
                                  std::to_string(c.autorotation) + " " + c.size;
        const Result r = run(playerArgs({"--headless", "--unpaced", "--frames", "3", "--size", c.size, "--scale",
                                         c.scale, project_.path()}),
                             work_);
        ASSERT_EQ(r.status, 0) << label << "\n" << r.err;
        std::istringstream lines(r.out);
        std::map<std::string, std::vector<std::string>> seen;
        for (std::string line; std::getline(lines, line);)
            seen[line.substr(0, line.find('\t'))].push_back(line.substr(line.find('\t')));
        ASSERT_EQ(seen["main"].size(), 2u) << label << "\n" << r.out;
        ASSERT_EQ(seen["frame"].size(), 2u) << label << "\n" << r.out;
        EXPECT_EQ(seen["main"][0], seen["frame"][0]) << label << ": the mapping";
        EXPECT_EQ(seen["main"][1], seen["frame"][1]) << label << ": the font made in the main chunk";
        EXPECT_EQ(seen["early"], std::vector<std::string>{seen["frame"][1]}) << label << ": measured in frame 2";
        if (c.scaleMode == 6) {
            plainSize = seen["frame"][1];
        } else if (c.scaleMode == 3 && c.autorotation != 0) {
            EXPECT_EQ(seen["main"][0], "\t1\t1\t0\t0\t320\t480\tlandscapeLeft") << label;
            landscapeSize = seen["main"][1];
        }
    }
    EXPECT_EQ(landscapeSize, plainSize) << "a landscape screen at scale 1 draws text at its size";
}

// A URL opened by the main chunk of a headless run is only recorded: the
// desktop's opener never runs.
TEST_F(PlayerCommand, HeadlessRunOpensNoBrowser)
{
    const std::string bin = work_.file("bin");
    std::filesystem::create_directories(bin);
    const std::string marker = work_.file("opened.txt");
    {
        std::ofstream opener(bin + "/xdg-open");
        opener << "#!/bin/sh\necho \"$1\" >> '" << marker << "'\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    project_.write("main.lua", "application:openUrl('https://example.com/main')\n"
                               "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                               "  application:openUrl('https://example.com/frame')\n"
                               "end)\n");
    const Result r = run(playerArgs({"--headless", "--frames", "2", project_.path()}), work_,
                         {"PATH=" + bin + ":" + std::getenv("PATH")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(work_.exists("opened.txt")) << slurp(marker);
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
    Result r = run(underXvfb({kPlayer, "--documents",
                    work_.file("documents"), "--temp", work_.file("temp"), "--frames", "5", "--size", "40x60",
                    "--screenshot", shot, project_.path()}),
                   work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("off-screen"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "hello\t42\n");
    expectMatchesReference(shot);
}

// A text dialog the script shows while its files run takes what is typed
// on the window's keyboard (real X key presses through XTest).
TEST_F(PlayerCommand, StartUpTextDialogTakesTypedText)
{
    if (access("/usr/bin/xvfb-run", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    project_.write("main.lua", "local d = TextInputDialog.new('Name', 'Your name', '', 'Cancel', 'OK')\n"
                               "d:addEventListener(Event.COMPLETE, function(e)\n"
                               "  print(e.buttonText, e.text) application:exit()\n"
                               "end)\n"
                               "d:show()\n");
    const std::string script =
        std::string("'") + kPlayer + "' --documents '" + work_.file("documents") + "' --temp '" + work_.file("temp") +
        "' --frames 1200 '" + project_.path() + "' & "
        "xdotool search --sync --name '^Velmora$' windowfocus --sync %1 && sleep 0.5 && "
        "xdotool type --delay 30 Ann && sleep 0.3 && xdotool key Return; wait $!";
    Result r = run(underXvfb({"/bin/sh", "-c", script}),
                   work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK\tAnn\n") << r.err;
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
    Result r = run(underXvfb({kPlayer, "--documents", work_.file("documents"), "--temp",
                    work_.file("temp"), "--pictures", pictures.path(), "--frames", "30", "--screenshot", shot,
                    project_.path()}),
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

// The scenario of screenshots asked in consecutive frames
// (tests/lua/media_screenshot_frames, which checks each file is the frame it
// was asked in), paced, off-screen and in a window: the same output as
// unpaced, "mediaReceive" in the same frames. The shot asked in the last
// frame leaves the player's own screenshot that frame.
TEST_F(PlayerCommand, ScreenshotsOfTheirFramePacedAndInAWindow)
{
    const std::string project = std::string(VELMORA_SOURCE_DIR) + "/tests/lua/media_screenshot_frames";
    const std::string shot = work_.file("last.png");
    std::string unpaced;
    for (const char* mode : {"--unpaced", "--headless", "window"}) {
        SCOPED_TRACE(mode);
        const bool window = std::string(mode) == "window";
        if (window && !hasXvfbRun())
            continue;
        std::filesystem::remove_all(work_.file("documents"));
        std::vector<std::string> args = playerArgs({"--frames", "12", "--size", "40x30", "--screenshot", shot});
        if (!window)
            args.push_back(mode);
        if (std::string(mode) == "--unpaced")
            args.push_back("--headless");
        args.push_back(project);
        const Result r = run(window ? underXvfb(args) : args, work_);
        EXPECT_EQ(r.status, 0) << r.err;
        if (unpaced.empty())
            unpaced = r.out;
        else
            EXPECT_EQ(r.out, unpaced) << r.err;
        Png png;
        ASSERT_TRUE(readPng(shot, &png));
        EXPECT_EQ(png.pixels[15 * 40 + 20] >> 8, 0xC080FFu); // frame 12's colour
    }
    EXPECT_NE(unpaced.find("in frame 7\tasked in 5\tshows 5"), std::string::npos) << unpaced;
}

// Folders given relative to where the player starts: a picture posted
// from the documents folder lands in the pictures folder.
TEST_F(PlayerCommand, PostPictureWithRelativeFolders)
{
    project_.write("main.lua", "local f = io.open('|D|shot.png', 'wb') f:write('png') f:close()\n"
                               "require('media'):postPicture('|D|shot.png')\n");
    const std::string command = "cd '" + work_.path() + "' && exec '" + kPlayer +
                                "' --headless --documents docs --temp tmp --pictures pics --frames 2 '" +
                                project_.path() + "'";
    Result r = run({"/bin/sh", "-c", command}, work_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("media:"), std::string::npos) << r.err;
    EXPECT_TRUE(work_.exists("docs/shot.png"));
    EXPECT_EQ(slurp(work_.file("pics/shot.png")), "png");
}

// Videos of the usual sizes and of those whose last line the scaler writes
// in blocks, H.264 from the documents folder, played one after another to
// their end.
TEST_F(PlayerCommand, VideosOfEverySizePlayToTheirEnd)
{
    const std::pair<int, int> sizes[] = {{2, 16},  {8, 16},   {24, 16},  {30, 32},
                                         {58, 64}, {72, 16}, {426, 240}, {416, 240}};
    std::filesystem::create_directories(work_.file("documents"));
    std::string names, expected;
    for (const auto& [width, height] : sizes) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height) + ".mp4";
        ASSERT_TRUE(writeClip(work_.file("documents/" + name),
                              {.width = width, .height = height, .frames = 10, .container = "mp4",
                               .codec = clipCommonCodec(), .paint = paintRamps}));
        names += "'" + name + "', ";
        expected += "complete\t" + name + "\n";
    }
    project_.write("main.lua", "local clips = {" + names + "}\n"
                               "local media, at = require('media'), 1\n"
                               "media:addEventListener(Event.VIDEO_COMPLETE, function()\n"
                               "  print('complete', clips[at])\n"
                               "  at = at + 1\n"
                               "  if clips[at] then media:playVideo('|D|' .. clips[at]) else application:exit() end\n"
                               "end)\n"
                               "media:playVideo('|D|' .. clips[at])\n");
    const Result r = run(playerArgs({"--headless", "--frames", "3000", project_.path()}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected) << r.err;
}

// A phone's portrait clip (a quarter turn in its display matrix) and a PAL
// DVD clip (pixels of aspect 64:45) drawn at their display size, fitted to
// the 320 x 480 screen over black: the portrait one fills it, the DVD one
// is 180 high.
TEST_F(PlayerCommand, VideosAreDrawnAtTheirDisplaySize)
{
    int32_t quarter[9];
    av_display_rotation_set(quarter, 90);
    auto light = [](AVFrame* frame, int) {
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? (frame->height + 1) / 2 : frame->height); ++y)
                std::memset(frame->data[plane] + y * frame->linesize[plane], plane ? 128 : 200,
                            plane ? (frame->width + 1) / 2 : frame->width);
    };
    struct Case
    {
        const char* name;
        ClipFormat clip;
        int top, bottom; // the picture's rows
    };
    const Case cases[] = {
        {"portrait.mp4", {.width = 48, .height = 32, .frames = 50, .container = "mp4", .codec = clipCommonCodec(),
                          .paint = light, .displayMatrix = quarter}, 0, 480},
        {"dvd.mp4", {.width = 720, .height = 576, .frames = 50, .container = "mp4", .codec = clipCommonCodec(),
                     .paint = light, .pixelAspect = {64, 45}}, 150, 330},
    };
    std::filesystem::create_directories(work_.file("documents"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeClip(work_.file(std::string("documents/") + c.name), c.clip));
        project_.write("main.lua", std::string("require('media'):playVideo('|D|") + c.name + "')\n");
        const std::string shot = work_.file("video.png");
        const Result r = run(playerArgs({"--headless", "--frames", "10", "--unpaced", "--screenshot", shot,
                                         project_.path()}),
                             work_);
        ASSERT_EQ(r.status, 0) << r.err;
        Png png;
        ASSERT_TRUE(readPng(shot, &png));
        ASSERT_EQ(png.width, 320);
        ASSERT_EQ(png.height, 480);
        // Down the middle and near the left edge: light inside the
        // picture, black outside it.
        for (const int x : {4, 160}) {
            for (int y = 2; y < 480; y += 4) {
                if (std::abs(y - c.top) <= 2 || std::abs(y - c.bottom) <= 2)
                    continue;
                const uint32_t p = png.pixels[static_cast<size_t>(y) * 320 + x];
                const int red = static_cast<int>(p >> 24);
                EXPECT_EQ(red > 150, y > c.top && y < c.bottom) << x << ", " << y << ": " << std::hex << p;
            }
        }
    }
}

// Off-screen the screenshot shows the kit's screens too: the picture
// picker over the game, white with its blue Cancel.
TEST_F(PlayerCommand, HeadlessScreenshotShowsKitScreens)
{
    TempDir pictures;
    project_.write("main.lua", "application:setBackgroundColor(0x000000)\nrequire('media'):getPicture()\n");
    const std::string shot = work_.file("headless-picker.png");
    Result r = run(playerArgs({"--headless", "--pictures", pictures.path(), "--frames", "30", "--unpaced",
                               "--screenshot", shot, project_.path()}),
                   work_);
    ASSERT_EQ(r.status, 0) << r.err;
    Png png;
    ASSERT_TRUE(readPng(shot, &png));
    ASSERT_EQ(png.width, 320);
    EXPECT_EQ(png.pixels[5 * 320 + 5], 0xFFFFFFFFu);
    int blue = 0;
    for (int y = 20; y < 60; ++y)
        for (int x = 230; x < 320; ++x) {
            const uint32_t p = png.pixels[static_cast<size_t>(y) * png.width + x];
            blue += (p >> 8 & 0xff) > 200 && (p >> 24) < 100;
        }
    EXPECT_GT(blue, 10);
}

namespace {

// The development link's port is fixed: the host tests' shards run at once,
// so a test whose player listens holds this lock across processes.
class LinkPortLock
{
public:
    LinkPortLock()
    {
        const char* dir = std::getenv("TMPDIR");
        fd_ = open((std::string(dir && *dir ? dir : "/tmp") + "/velmora-test-link-port.lock").c_str(),
                   O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    ~LinkPortLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    LinkPortLock(const LinkPortLock&) = delete;
    LinkPortLock& operator=(const LinkPortLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

// The development player starts without a project and waits for one; another
// address than the loopback is taken with a warning.
TEST_F(PlayerCommand, DevelopmentPlayer)
{
    LinkPortLock port;
    Result r = run(playerArgs({"--headless", "--frames", "3", "--unpaced", "--player"}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

    r = run(playerArgs({"--headless", "--frames", "1", "--unpaced", "--player", "--listen", "0.0.0.0"}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: the development link listens on 0.0.0.0"), std::string::npos) << r.err;
}

namespace {

// A development player in the background, its standard error in a file;
// `prefix` goes before the player's command (a limit, say).
pid_t startDevelopmentPlayer(const std::vector<std::string>& prefix, const std::vector<std::string>& playerArgs,
                             const std::string& errPath)
{
    std::vector<std::string> args = prefix;
    args.insert(args.end(), playerArgs.begin(), playerArgs.end());
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t player = -1;
    if (posix_spawnp(&player, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        player = -1;
    posix_spawn_file_actions_destroy(&actions);
    return player;
}

// Waits for the process within the limit (killing it past that, false).
bool waitpidWithin(pid_t pid, std::chrono::steady_clock::time_point end, int* wstatus)
{
    while (waitpid(pid, wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        usleep(20'000);
    }
    return true;
}

// One session of the link's client: the player listens once it has started,
// and again a frame after a client has gone, so it tries for a while.
Result linkSession(const std::vector<std::string>& clientArgs, const TempDir& work)
{
    std::vector<std::string> args{std::string(VELMORA_BINARY_DIR) + "/tools/velmora-link", "--once", "--seconds", "1"};
    args.insert(args.end(), clientArgs.begin(), clientArgs.end());
    Result r;
    for (int attempt = 0; attempt < 100; ++attempt) {
        r = run(args, work);
        if (r.err.find("cannot connect") == std::string::npos)
            break;
        usleep(100 * 1000);
    }
    return r;
}

void stopPlayer(pid_t player)
{
    kill(player, SIGTERM);
    int wstatus = 0;
    waitpid(player, &wstatus, 0);
}

} // namespace

// The link's client sends a project to a development player, plays it and
// prints the scripts' output; sent again unchanged, no file travels.
TEST_F(PlayerCommand, LinkClientSendsPlaysAndPrints)
{
    LinkPortLock port;
    const pid_t player = startDevelopmentPlayer({}, playerArgs({"--headless", "--player", "--frames", "100000"}),
                                                work_.file("player-stderr.txt"));
    ASSERT_GT(player, 0);
    Result r = linkSession({project_.path()}, work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello\t42\n");
    EXPECT_NE(r.err.find("3 files sent"), std::string::npos) << r.err;

    r = linkSession({project_.path()}, work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello\t42\n");
    EXPECT_NE(r.err.find("0 files sent"), std::string::npos) << r.err;
    stopPlayer(player);

    // A folder that is not there, and a port that is no number, are named.
    r = linkSession({work_.file("missing")}, work_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"" + work_.file("missing") + "\" does not exist"), std::string::npos) << r.err;
    r = linkSession({"--port", "15OOO", project_.path()}, work_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--port needs a port number"), std::string::npos) << r.err;
}

// The development player moved to the next project while the kit's writer,
// asked at the first project's start to put back a session that an ended
// run set aside, waits for the store's lock, which another run holds: the
// move waits for the writer, and the writer, once the lock is let go, puts
// the session back without asking the game's side for anything. The next
// project plays.
TEST_F(PlayerCommand, DevelopmentPlayerMovesOnWhileASessionAsideComesBack)
{
    LinkPortLock port;
    const std::string folder = work_.file("config/velmora/com.example.link");
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    std::ofstream(folder + "/userdefaults.json")
        << R"({"sessionAside": {"qssn": 5001, "qsToken": "guest-token", "loginType": 9999,)"
           R"( "owner": "sessionaside-Ended1.lock"}})";
    // Another run holds the store's lock.
    const int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    project_.write("main.lua", "require('qsaccount'):getLoginType()\nprint('first')\n");
    TempDir next, nextWork;
    next.write("luafiles.txt", "main.lua\n");
    next.write("main.lua", "print('second')\n");

    std::vector<std::string> env{"/usr/bin/env", "XDG_CONFIG_HOME=" + work_.file("config"),
                                 "XDG_DATA_HOME=" + work_.file("data"), "QSA_BUNDLE_ID=com.example.link",
                                 "VELMORA_STORE_WAIT=120", "ASAN_OPTIONS=detect_leaks=0"};
    const pid_t player = startDevelopmentPlayer(env, playerArgs({"--headless", "--player", "--frames", "1000000"}),
                                                work_.file("player-stderr.txt"));
    ASSERT_GT(player, 0);
    const Result first = linkSession({project_.path()}, work_);
    EXPECT_EQ(first.out, "first\n") << first.err << slurp(work_.file("player-stderr.txt"));

    // The link's client under a bound: a player that hangs would hold it.
    auto second = std::async(std::launch::async, [&] {
        Result r;
        for (int attempt = 0; attempt < 100; ++attempt) {
            r = run({"/usr/bin/timeout", "90", std::string(VELMORA_BINARY_DIR) + "/tools/velmora-link", "--once",
                     "--seconds", "1", next.path()},
                    nextWork);
            if (r.err.find("cannot connect") == std::string::npos)
                break;
            usleep(100 * 1000);
        }
        return r;
    });
    // The player moves the store: it has made the next project's folders.
    const std::string named =
        work_.file("documents/velmora/" + std::filesystem::path(next.path()).filename().string() + "/resource");
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(named); }));
    close(lock);
    const bool played = second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(played) << slurp(work_.file("player-stderr.txt"));
    kill(player, played ? SIGTERM : SIGKILL);
    int status = 0;
    waitpidWithin(player, std::chrono::steady_clock::now() + std::chrono::seconds(60), &status);
    if (!played)
        return; // the link's client ends with the player
    const Result r = second.get();
    EXPECT_EQ(r.out, "second\n") << r.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const nlohmann::json stored = nlohmann::json::parse(slurp(folder + "/userdefaults.json"), nullptr, false);
    EXPECT_EQ(stored.value("qssn", 0), 5001) << stored.dump();
    EXPECT_EQ(stored.value("loginType", 0), 9999);
    EXPECT_FALSE(stored.contains("sessionAside"));
}

// Under a file-size limit, a file the link cannot write whole is the link's
// write error: the player goes on, the half file is removed and the next file
// list does not claim it, so it travels again.
TEST_F(PlayerCommand, LinkFileOverTheFileSizeLimit)
{
    LinkPortLock port;
    project_.write("big.bin", std::string(2 * 1024 * 1024, 'x'));
    const pid_t player =
        startDevelopmentPlayer({"/usr/bin/prlimit", "--fsize=1048576", "--"},
                               playerArgs({"--headless", "--player", "--frames", "100000"}),
                               work_.file("player-stderr.txt"));
    ASSERT_GT(player, 0);
    const std::string kept = work_.file("documents") + "/velmora/limited/resource/big.bin";
    for (const char* sent : {"4 files sent", "1 file sent"}) {
        Result r = linkSession({"--name", "limited", project_.path()}, work_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "hello\t42\n");
        EXPECT_NE(r.err.find(sent), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(kept));
    }
    EXPECT_TRUE(std::filesystem::exists(work_.file("documents") + "/velmora/limited/resource/main.lua"));
    stopPlayer(player);
    EXPECT_NE(slurp(work_.file("player-stderr.txt")).find("development link: cannot write \"big.bin\""),
              std::string::npos)
        << slurp(work_.file("player-stderr.txt"));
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

// An error names where it happened: a contact listener's, raised by step
// once the step is over, with the listener's frame; a listed file that is
// missing, as the list's fault; a required module's file as a listed
// file's is named, without the drive that require's path gives it.
TEST_F(PlayerCommand, ScriptErrorsNameWhereTheyHappened)
{
    const std::string contacts = "require 'box2d'\n"
                                 "local world = b2.World.new(0, 9.8)\n"
                                 "world:createBody{}:createFixture{shape = b2.EdgeShape.new(0, 100, 320, 100)}\n"
                                 "local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 160, y = 90}}\n"
                                 "ball:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}\n"
                                 "local function onContact(event)\n"
                                 "\tworld:createBody{}\n"
                                 "end\n"
                                 "world:addEventListener(Event.BEGIN_CONTACT, onContact)\n"
                                 "stage:addEventListener(Event.ENTER_FRAME, function() world:step(1 / 60, 8, 3) end)\n";
    const std::string requiring = "local enemies = require 'enemies'\nenemies.spawn()\n";
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> said; // each in standard error
    };
    const Case cases[] = {
        {"contact listener",
         {{"main.lua", contacts}},
         {"main.lua:7: World is locked.\nstack traceback:\n\tmain.lua:7: in function <main.lua:6>\n",
          "\tmain.lua:10: in function <main.lua:10>"}},
        {"missing listed file",
         {{"luafiles.txt", "main.lua\nenemies.lua\n"}, {"main.lua", "print('main ran')\n"}},
         {"luafiles.txt lists enemies.lua: No such file or directory\n"}},
        {"error in a required module",
         {{"main.lua", requiring},
          {"enemies.lua", "local M = {}\nfunction M.spawn()\n\terror('no spawn point')\nend\nreturn M\n"}},
         {"enemies.lua:3: no spawn point\nstack traceback:\n\tenemies.lua:3: in function 'spawn'\n"
          "\tmain.lua:2: in main chunk"}},
        {"required module that does not compile",
         {{"main.lua", requiring}, {"enemies.lua", "local M = = {}\n"}},
         {"error loading module 'enemies' from file 'enemies.lua':\n\tenemies.lua:1: unexpected symbol "
          "near '='\n"}},
    };
    for (const Case& c : cases) {
        TempDir project;
        project.write("luafiles.txt", "main.lua\n");
        for (const auto& [name, text] : c.files)
            project.write(name, text);
        Result r = run(playerArgs({"--headless", "--unpaced", "--frames", "3", project.path()}), work_);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        for (const std::string& text : c.said)
            EXPECT_NE(r.err.find(text), std::string::npos) << c.name << ": lacks\n" << text << "\nin\n" << r.err;
        EXPECT_EQ(r.err.find("|R|enemies"), std::string::npos) << c.name << "\n" << r.err;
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
    int out = -1;
    const pid_t pid = spawnWithEnvPiped({"TMPDIR=" + tmp},
                                        {kPlayer, "--headless", "--frames", "5", "--documents",
                                         work_.file("documents"), project_.path()},
                                        work_.file("stderr.txt"), &out);
    ASSERT_GT(pid, 0);

    // The script has written and is looping once "busy" arrives.
    std::string got;
    char c;
    while (got.find("busy\n") == std::string::npos && read(out, &c, 1) == 1)
        got += c;
    ASSERT_EQ(got, "busy\n") << slurp(work_.file("stderr.txt"));
    kill(pid, SIGINT);
    kill(pid, SIGTERM);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    close(out);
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

namespace {

// How a run with busy workers ends.
struct WorkersEnd
{
    const char* mode;
    const char* frames;
    int status;
};

class PlayerWorkers : public PlayerCommand, public ::testing::WithParamInterface<WorkersEnd>
{
};

} // namespace

// Every worker thread stops before the exit handlers run, whichever way the
// run ends: with hashes queued, unpackers at work, a transfer waiting on a
// silent server and a stream playing, the exit handlers would otherwise free
// what the workers still use. One instance a way of ending, so that the
// suite's shards share them.
TEST_P(PlayerWorkers, StopBeforeTheExitHandlers)
{
    project_.write("tone.mp3", slurp(std::string(VELMORA_FIXTURES) + "/sound/tone1s.mp3"));
    project_.write("main.lua",
                   "local vrkb = require 'vrkb'\n"
                   "local mode = os.getenv('EXIT_MODE')\n"
                   "local f = assert(io.open('|D|big.bin', 'wb'))\n"
                   "f:write(string.rep('x', 262144)) f:close()\n"
                   "for i = 1, 400 do vrkb.md5.hash('|D|big.bin', function() end) end\n"
                   "local pack = string.rep('x', 8388608)\n"
                   "for i = 1, 8 do vrkb.sfu.init(pack, 0) end\n"
                   "vrkb.http.request({url = 'http://127.0.0.1:' .. os.getenv('SILENT_PORT') .. '/'}, function() end)\n"
                   "Sound.new('tone.mp3'):play(0, math.huge)\n"
                   "local frame = 0\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frame = frame + 1\n"
                   "  if frame ~= 2 then return end\n"
                   "  if mode == 'exit' then application:exit() end\n"
                   "  if mode == 'error' then application:showErrorInGL(false) error('boom') end\n"
                   "  if mode == 'signal' then print('ready') io.stdout:flush() end\n"
                   "end)\n");
    // Accepted by the kernel, never answered: the transfer stays open.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(silent, 64), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = "SILENT_PORT=" + std::to_string(ntohs(address.sin_port));

    const WorkersEnd& c = GetParam();
    for (int round = 0; round < 20; ++round) {
        int out = -1;
        const pid_t pid = spawnWithEnvPiped(
            {port, std::string("EXIT_MODE=") + c.mode},
            playerArgs({"--headless", "--unpaced", "--frames", c.frames, project_.path()}), work_.file("stderr.txt"),
            &out);
        ASSERT_GT(pid, 0);
        std::string got;
        char ch;
        while (read(out, &ch, 1) == 1) {
            got += ch;
            if (got == "ready\n")
                kill(pid, SIGTERM);
        }
        close(out);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        const std::string err = slurp(work_.file("stderr.txt"));
        ASSERT_EQ(status, c.status) << c.mode << " round " << round << "\n" << err;
        // A sanitizer's report ends the run with 1, the error case's own status.
        ASSERT_EQ(err.find("Sanitizer"), std::string::npos) << c.mode << " round " << round << "\n" << err;
    }
    close(silent);
}

INSTANTIATE_TEST_SUITE_P(Exit, PlayerWorkers,
                         ::testing::Values(WorkersEnd{"frames", "3", 0}, WorkersEnd{"exit", "100", 0},
                                           WorkersEnd{"error", "100", 1}, WorkersEnd{"signal", "100000", 0}),
                         [](const ::testing::TestParamInfo<WorkersEnd>& info) { return std::string(info.param.mode); });

// An address-space limit the start accepts leaves the GL driver its room,
// whatever the renderer's threads and the screen's size: pictures and render
// targets are made in every frame under the lowest one accepted, headless
// and in a window of 2800x1800 pixels, whose frames map some 77 MiB more.
// One a MiB below it is refused at the start, naming both (the default
// screen's bound once passed for that window, with one thread or none, and
// then refused every picture). With one thread 900 MiB, 92 above the bound
// then, once did too, and draws now that every thread allocates from one
// arena under a limit (1220 MiB since the bound counts a video).
TEST_F(PlayerCommand, AddressSpaceLimitAcceptedLeavesTheDriverItsRoom)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs far more address space";
#endif
    project_.write("main.lua", R"(
        local refused, frames = 0, 0
        stage:addEventListener(Event.ENTER_FRAME, function()
            frames = frames + 1
            local picture = pcall(Texture.new, "sprite.png")
            local ok, target = pcall(RenderTarget.new, 256, 256)
            if ok then target:draw(Bitmap.new(Texture.new("sprite.png"))) end
            if not (picture and ok) then refused = refused + 1 end
            if frames == 120 then print("refused in " .. refused .. " frames") application:exit() end
        end)
    )");
    struct Case
    {
        int threads;
        bool window; // of 1400x900 at scale 2, else headless at 320x480
        int64_t limit; // MiB; 0 the bound, -1 a MiB below it
        bool runs;
    };
    const Case cases[] = {
        {1, false, 1220, true},
        {1, false, -1, false},
        {1, false, 0, true},
        {0, false, -1, false},
        {0, false, 0, true},
        {0, true, -1, false},
        {0, true, 0, true},
        {1, true, 0, true},
    };
    const bool xvfb = access("/usr/bin/xvfb-run", X_OK) == 0;
    for (const Case& c : cases) {
        if (c.window && !xvfb)
            continue;
        const int width = c.window ? 2800 : 320, height = c.window ? 1800 : 480;
        const uint64_t needed = addressspace_neededMiB(c.threads, width, height);
        const uint64_t limitMiB = c.limit > 0 ? static_cast<uint64_t>(c.limit) : needed - (c.limit < 0 ? 1 : 0);
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(limitMiB) + " MiB" +
                     (c.window ? ", window" : ""));
        const std::string limit = "--as=" + std::to_string(limitMiB << 20);
        std::vector<std::string> args;
        if (c.window) {
            args = limitedPlayerArgs(limit.c_str(), {"--unpaced", "--frames", "200", "--size", "1400x900", "--scale",
                                                     "2", project_.path()});
            args = underXvfb(args, "2800x1800x24");
        } else {
            args = limitedPlayerArgs(limit.c_str(), {"--headless", "--unpaced", "--frames", "200", project_.path()});
        }
        Result r = run(args, work_, {"LP_NUM_THREADS=" + std::to_string(c.threads)});
        if (c.runs) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "refused in 0 frames\n") << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("the address-space limit (ulimit -v) of " + std::to_string(limitMiB) +
                                 " MiB is below the " + std::to_string(needed) + " MiB the player needs"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("a screen of 2800x1800 pixels") != std::string::npos, c.window) << r.err;
        }
    }
}

// Under the lowest limit the start accepts, a game that uses the kit and
// the network plays a 3840 x 2160 video and still has its room after it: a
// render target is made and the exit listener writes its save. (The video's
// libraries and decoding once went past the bound: every render target
// after it was refused, and the save with "not enough memory".)
TEST_F(PlayerCommand, AVideoFitsTheAddressSpaceBound)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs far more address space";
#endif
    std::filesystem::create_directories(work_.file("documents"));
    ASSERT_TRUE(writeClip(work_.file("documents/large.mp4"),
                          {.width = 3840, .height = 2160, .frames = 6, .container = "mp4",
                           .codec = clipCommonCodec(), .sound = ClipSound::Tone, .paint = paintRamps}));
    project_.write("main.lua", R"(
        local media = require("media")
        if os.getenv("WITH_KIT") then
            require("qsaccount")
            require("vrkb").http.request({url = "http://127.0.0.1:1/"}, function() print("answered") end)
        end
        media:addEventListener(Event.VIDEO_COMPLETE, function(event)
            print("complete", event.error)
            local target = RenderTarget.new(256, 256)
            target:draw(Bitmap.new(Texture.new("sprite.png")))
            print("render target")
            application:exit()
        end)
        stage:addEventListener(Event.APPLICATION_EXIT, function()
            local lines = {}
            for i = 1, 100000 do lines[i] = "entry " .. i end
            local save = assert(io.open("|D|save.txt", "w"))
            assert(save:write(table.concat(lines, "\n")))
            assert(save:close())
            print("saved")
        end)
        media:playVideo("|D|large.mp4", true)
    )");
    struct Case
    {
        int threads;
        bool kit;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        const uint64_t needed = addressspace_neededMiB(c.threads, 320, 480);
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(needed) + " MiB");
        std::filesystem::remove(work_.file("documents/save.txt"));
        const std::string limit = "--as=" + std::to_string(needed << 20);
        std::vector<std::string> environment = {"LP_NUM_THREADS=" + std::to_string(c.threads),
                                                "XDG_CONFIG_HOME=" + work_.file("config"),
                                                "XDG_DATA_HOME=" + work_.file("data")};
        if (c.kit)
            environment.push_back("WITH_KIT=1");
        const Result r = run(limitedPlayerArgs(limit.c_str(), {"--headless", "--unpaced", "--frames", "600",
                                                               project_.path()}),
                             work_, environment);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.kit ? "answered\n" : "") + "complete\tnil\nrender target\nsaved\n") << r.err;
        EXPECT_EQ(std::filesystem::file_size(work_.file("documents/save.txt")), 1188894u);
    }
}

// A video decoded on the decoder's threads, frames ahead, shows the frames
// of game time alone: unpaced runs draw the same picture in the same frame,
// and end it in the same frame.
TEST_F(PlayerCommand, AVideoPlaysTheSameOnEveryUnpacedRun)
{
    std::filesystem::create_directories(work_.file("documents"));
    ASSERT_TRUE(writeClip(work_.file("documents/clip.mp4"), {.width = 1280, .height = 720, .frames = 15,
                                                             .container = "mp4", .codec = clipCommonCodec(),
                                                             .paint = paintRamps}));
    project_.write("main.lua", R"(
        local frame = 0
        local media = require("media")
        media:addEventListener(Event.VIDEO_COMPLETE, function()
            print("complete in frame", frame, collectgarbage("count"))
        end)
        stage:addEventListener(Event.ENTER_FRAME, function() frame = frame + 1 end)
        media:playVideo("|D|clip.mp4")
    )");
    std::string firstOut, firstShot;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string shot = work_.file("shot.png");
        // The picture halfway through; the end in frame 38.
        const Result r = run(playerArgs({"--headless", "--unpaced", "--frames", round < 2 ? "20" : "60",
                                         "--screenshot", shot, project_.path()}),
                             work_);
        ASSERT_EQ(r.status, 0) << r.err;
        if (round == 2) {
            EXPECT_EQ(r.out.find("complete in frame\t38\t"), 0u) << r.out;
            const Result again = run(playerArgs({"--headless", "--unpaced", "--frames", "60", project_.path()}), work_);
            EXPECT_EQ(again.out, r.out);
            break;
        }
        const std::string picture = slurp(shot);
        if (round == 0)
            firstShot = picture;
        else
            EXPECT_TRUE(picture == firstShot) << "the picture of frame 20 differs";
    }
}

// Under a file-size limit a write past it is the writer's error (EFBIG), not
// the end of the player.
TEST_F(PlayerCommand, FileSizeLimitIsAWriteError)
{
    project_.write("main.lua",
                   "local f = assert(io.open('|D|big.bin', 'wb'))\n"
                   "print(f:write(string.rep('x', 2097152)))\n"
                   "print(f:close())\n"
                   "print('after')\n");
    Result r = run(limitedPlayerArgs("--fsize=1048576", {"--headless", "--frames", "1", project_.path()}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("after\n"), std::string::npos) << r.out;
}

// Only a regular file is read: a FIFO or a link to a device under an
// asset's name is refused by every reader at once, naming the file, instead
// of blocking the main thread, reading for ever or copying without end.
TEST_F(PlayerCommand, ReadersReadOnlyRegularFiles)
{
    ASSERT_EQ(mkdir(work_.file("documents").c_str(), 0700), 0);
    for (const std::string kind : {"fifo", "zero"}) {
        for (const char* extension : {".png", ".ttf", ".wav", ".mp3", ".mp4", ".jpg", ".json"}) {
            const std::string name = project_.file(kind + extension);
            ASSERT_EQ(kind == "fifo" ? mkfifo(name.c_str(), 0600) : symlink("/dev/zero", name.c_str()), 0) << name;
        }
    }
    ASSERT_EQ(symlink("/dev/urandom", project_.file("random.mp3").c_str()), 0);
    std::filesystem::remove(project_.file("properties.bin"));
    ASSERT_EQ(symlink("/dev/zero", project_.file("properties.bin").c_str()), 0);
    project_.write("main.lua",
                   "local function try(f) local ok, e = pcall(f) print(e) end\n"
                   "require 'media'\n"
                   "local vrkb = require 'vrkb'\n"
                   "for _, kind in ipairs({'fifo', 'zero'}) do\n"
                   "  try(function() return Texture.new(kind .. '.png') end)\n"
                   "  try(function() return TTFont.new(kind .. '.ttf', 12) end)\n"
                   "  try(function() return Sound.new(kind .. '.wav') end)\n"
                   "  try(function() return Sound.new(kind .. '.mp3') end)\n"
                   "  try(function() return Media.new(kind .. '.jpg') end)\n"
                   "  try(function() return Media.new('" + project_.path() + "/' .. kind .. '.png') end)\n"
                   "  print(vrkb.md5.hash(kind .. '.png', function() print('hashed') end))\n"
                   "  mediamanager:playVideo(kind .. '.mp4')\n"
                   "  try(function() SpineClip.new(kind .. '.json'):createSpine() end)\n"
                   "end\n"
                   "try(function() return Sound.new('random.mp3') end)\n"
                   "print('done')\n");
    Result r = run(playerArgs({"--headless", "--frames", "3", project_.path()}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want;
    for (const std::string kind : {"fifo", "zero"})
        want += "main.lua:5: " + kind + ".png: Not a regular file.\n" +
                "main.lua:6: " + kind + ".ttf: Not a regular file.\n" +
                "main.lua:7: " + kind + ".wav: Not a regular file.\n" +
                "main.lua:8: " + kind + ".mp3: Not a regular file.\n" +
                "main.lua:9: cannot read " + kind + ".jpg: Not a regular file\n" +
                "main.lua:10: cannot load " + project_.path() + "/" + kind + ".png: Not a regular file\n" +
                "nil\n" + "main.lua:13: Failed to read the json file.\n";
    want += "main.lua:15: random.mp3: Not a regular file.\ndone\n";
    EXPECT_EQ(r.out, want) << r.err;
    for (const std::string kind : {"fifo", "zero"})
        EXPECT_NE(r.err.find("cannot play " + project_.file(kind + ".mp4") + ": Not a regular file"), std::string::npos)
            << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(work_.file("documents"))) << "nothing copied";
    EXPECT_NE(r.err.find("properties.bin: the file cannot be opened (Not a regular file); using the default settings"),
              std::string::npos)
        << r.err;
}

// A file that is there but cannot be opened is named with the system's
// reason: out of descriptors, "Too many open files", and the next load,
// with descriptors free again, opens it. The descriptors are taken in the
// third frame, and again before each load: the player's threads open and
// close files of their libraries while they start, which would give one
// back.
TEST_F(PlayerCommand, ReadersNameWhyAFileCannotBeOpened)
{
    for (const char* name : {"picture.png", "beep.wav", "tune.mp3", "face.ttf"})
        project_.write(name, "not what it claims to be");
    ASSERT_EQ(symlink("loop-b.png", project_.file("loop-a.png").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.png", project_.file("loop-b.png").c_str()), 0);
    project_.write("main.lua",
                   "local function try(f) local ok, e = pcall(f) print(e) end\n"
                   "try(function() return Texture.new('loop-a.png') end)\n"
                   "local function probe() local held = {}\n"
                   "local function fill() while true do local f = io.open('main.lua') if not f then break end "
                   "held[#held + 1] = f end end\n"
                   "fill() try(function() return Texture.new('picture.png') end)\n"
                   "fill() try(function() return Sound.new('beep.wav') end)\n"
                   "fill() try(function() return Sound.new('tune.mp3') end)\n"
                   "fill() try(function() return TTFont.new('face.ttf', 12) end)\n"
                   "for _, f in ipairs(held) do f:close() end\n"
                   "try(function() return Texture.new('picture.png') end)\n"
                   "end\n"
                   "local frames = 0\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frames = frames + 1 if frames == 3 then probe() application:exit() end\n"
                   "end)\n");
    Result r = run(limitedPlayerArgs("--nofile=64", {"--headless", "--frames", "10", project_.path()}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "main.lua:2: loop-a.png: Too many levels of symbolic links.\n"
                     "main.lua:5: picture.png: Too many open files.\n"
                     "main.lua:6: beep.wav: Too many open files.\n"
                     "main.lua:7: tune.mp3: Too many open files.\n"
                     "main.lua:8: face.ttf: Too many open files.\n"
                     "main.lua:10: picture.png: Image format is not supported.\n")
        << r.err;
}

// A machine without a sound device: the player falls back to a silent output
// that keeps time, from the scripts' start even when the output is slow to
// open; ALSA's complaints stay off standard error, one line says sounds are
// not heard, and application:exit() closes the device.
TEST_F(PlayerCommand, SoundWithoutAnOutputDevice)
{
    project_.write("beep.wav", soundfixtures::wav(1, 8000, 16, 4000)); // 500 ms
    project_.write("main.lua",
                   "local started = os.timer()\n"
                   "local channel = Sound.new('beep.wav'):play()\n"
                   "channel:setVolume(0.5)\n"
                   "print('playing', channel:isPlaying(), channel:getVolume())\n"
                   "local halfway\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  if not halfway and os.timer() - started > 0.25 then\n"
                   "    halfway = channel:getPosition()\n"
                   "    print('advancing', halfway > 0 and halfway <= 500)\n"
                   "  end\n"
                   "end)\n"
                   "channel:addEventListener('complete', function()\n"
                   "  local took = os.timer() - started\n"
                   "  print('complete', took >= 0.49, took < 30, channel:getPosition())\n"
                   "  application:exit()\n"
                   "end)\n");
    project_.write("asound.conf", "");
    const char* saved = std::getenv("ALSOFT_DRIVERS");
    const std::string drivers = saved ? saved : "";
    setenv("ALSOFT_DRIVERS", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", project_.file("asound.conf").c_str(), 1);
    for (const bool slow : {false, true}) {
        std::vector<std::string> args{"/usr/bin/env"};
        if (slow) {
            args.push_back("LD_PRELOAD=" VELMORA_HIDE_LIBRARY);
            args.push_back("VELMORA_SLOW_LIBRARY=libopenal.so.1");
            // Sanitizer builds: the preloaded library comes before the runtime.
            args.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        }
        for (const std::string& a : playerArgs({"--headless", "--frames", "600", project_.path()}))
            args.push_back(a);
        const Result r = run(args, work_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "playing\ttrue\t0.5\nadvancing\ttrue\ncomplete\ttrue\ttrue\t500\n") << slow;
        EXPECT_EQ(r.err.find("ALSA"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not closed"), std::string::npos) << r.err;
        const std::string line = "gsound: no audio output device; sounds play silently and will not be heard\n";
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
    }
    unsetenv("ALSA_CONFIG_PATH");
    if (saved)
        setenv("ALSOFT_DRIVERS", drivers.c_str(), 1);
    else
        unsetenv("ALSOFT_DRIVERS");
}

// Music on that silent output keeps the engine's clock as sounds do: its
// position advances a frame's time a frame, it completes at its length, and
// two unpaced runs hear the very same.
TEST_F(PlayerCommand, MusicWithoutAnOutputDeviceKeepsTheEngineClock)
{
    project_.write("tone.mp3", slurp(std::string(VELMORA_FIXTURES) + "/sound/tone1s.mp3"));
    project_.write("main.lua",
                   "local music = Sound.new('tone.mp3')\n"
                   "local length = music:getLength()\n"
                   "local channel = music:play()\n"
                   "local frames = 0\n"
                   "local function near(ms, to) return math.abs(ms - to) <= 2 * 1000 / 60 end\n"
                   "channel:addEventListener('complete', function()\n"
                   "  print('complete', frames, near(frames * 1000 / 60, length), channel:getPosition() == length)\n"
                   "end)\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frames = frames + 1\n"
                   "  if frames % 20 == 0 and frames < 60 then\n"
                   "    print(frames, near(channel:getPosition(), frames * 1000 / 60), channel:isPlaying())\n"
                   "  end\n"
                   "end)\n");
    project_.write("asound.conf", "");
    const char* saved = std::getenv("ALSOFT_DRIVERS");
    const std::string drivers = saved ? saved : "";
    setenv("ALSOFT_DRIVERS", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", project_.file("asound.conf").c_str(), 1);
    std::vector<std::string> outputs;
    for (int i = 0; i < 2; ++i) {
        const Result r = run(playerArgs({"--headless", "--unpaced", "--frames", "90", project_.path()}), work_);
        EXPECT_EQ(r.status, 0) << r.err;
        outputs.push_back(r.out);
    }
    unsetenv("ALSA_CONFIG_PATH");
    if (saved)
        setenv("ALSOFT_DRIVERS", drivers.c_str(), 1);
    else
        unsetenv("ALSOFT_DRIVERS");
    EXPECT_EQ(outputs[0], outputs[1]);
    const std::string& out = outputs[0];
    const size_t complete = out.find("complete\t");
    ASSERT_NE(complete, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, complete), "20\ttrue\ttrue\n40\ttrue\ttrue\n") << out;
    EXPECT_NE(out.find("\ttrue\ttrue\n", complete), std::string::npos) << out;
}

// OpenAL is opened with the audio output, not mapped with the player; where
// it is missing, sounds load (their length is known) and play nowhere, and
// the one line about the output names the library.
TEST_F(PlayerCommand, SoundWithoutOpenAl)
{
    Result r = run({"/usr/bin/env", "LD_TRACE_LOADED_OBJECTS=1", kPlayer}, work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libopenal"), std::string::npos) << r.out;

    project_.write("beep.wav", soundfixtures::wav(1, 8000, 16, 4000)); // 500 ms
    project_.write("tone.mp3", slurp(std::string(VELMORA_FIXTURES) + "/sound/tone1s.mp3"));
    project_.write("main.lua",
                   "local beep = Sound.new('beep.wav')\n"
                   "print(beep:getLength(), beep:play() ~= nil, Sound.new('tone.mp3'):play() ~= nil)\n"
                   "local maps = io.open('/proc/self/maps'):read('*a')\n"
                   "print(maps:find('libopenal', 1, true) ~= nil)\n");
    for (const bool hidden : {false, true}) {
        std::vector<std::string> args{"/usr/bin/env"};
        if (hidden) {
            args.push_back("LD_PRELOAD=" VELMORA_HIDE_LIBRARY);
            args.push_back("VELMORA_HIDE_LIBRARY=libopenal.so.1");
            // Sanitizer builds: the preloaded library comes before the runtime.
            args.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        }
        for (const std::string& a : playerArgs({"--headless", "--frames", "2", project_.path()}))
            args.push_back(a);
        r = run(args, work_);
        EXPECT_EQ(r.status, 0) << r.err;
        if (!hidden) {
            EXPECT_EQ(r.out, "500\ttrue\ttrue\ntrue\n") << r.err;
            EXPECT_EQ(r.err.find("audio output"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.out, "500\tfalse\tfalse\nfalse\n") << r.err;
        const std::string line = "gsound: cannot open the audio output (libopenal.so.1 cannot be loaded (";
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("install it to use this feature); sounds will not be heard\n"), std::string::npos) << r.err;
    }
}

// --location: the scripts' Geolocation is available and a started listener
// gets the given fix.
TEST_F(PlayerCommand, FixedLocationReachesGeolocation)
{
    project_.write("main.lua",
                   "print(Geolocation.isAvailable())\n"
                   "local geo = Geolocation.new()\n"
                   "geo:addEventListener(Event.LOCATION_UPDATE, function(e)\n"
                   "  print(e.latitude, e.longitude, e.altitude, e.time > 1.7e9)\n"
                   "  application:exit()\n"
                   "end)\n"
                   "geo:start()\n");
    const Result r =
        run(playerArgs({"--headless", "--frames", "100", "--location", "48.5,2.25,35", project_.path()}), work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "true\n48.5\t2.25\t35\ttrue\n");
}

// A system bus that takes the player's connection and never says a word:
// the first question about location answers "not available" at once, the
// first frame comes, and the run ends on time with the bus still silent.
TEST_F(PlayerCommand, SilentSystemBusHoldsNoFrame)
{
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = work_.file("bus");
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0); // connections wait in the backlog, unread
    project_.write("main.lua",
                   "local started = os.timer()\n"
                   "print(Geolocation.isAvailable())\n"
                   "geo = Geolocation.new()\n"
                   "geo:start()\n"
                   "local frames = 0\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frames = frames + 1\n"
                   "  if frames == 1 then print('first frame', os.timer() - started < 5) end\n"
                   "end)\n");
    const auto start = std::chrono::steady_clock::now();
    const Result r = run(playerArgs({"--headless", "--frames", "10", project_.path()}), work_,
                         {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socketPath});
    // Generous bounds: libdbus's own time-out would be 25 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "false\nfirst frame\ttrue\n") << r.err;
    close(listener);
}

// The account kit's threads follow the exit rule: a script that queues kit
// requests and ends at the first answer, the others in flight, ends cleanly
// every time, the kit's worker stopped before the exit handlers free the
// cipher library's state.
TEST_F(PlayerCommand, KitRequestsInFlightAtExit)
{
    KitServer server(work_.file("ca.pem"));
    server.setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "not enciphered"}; });
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "qs:addEventListener('getUserinfo', function() application:exit() end)\n"
                   "for i = 1, 300 do qs:getUserinfo() end\n");
    std::vector<std::string> args{"/usr/bin/env",
                                  "XDG_CONFIG_HOME=" + work_.file("config"),
                                  "XDG_DATA_HOME=" + work_.file("data"),
                                  "QSA_GLOBAL_HOST=" + server.host(),
                                  "QSA_DOMESTIC_HOST=" + server.host(),
                                  "QSA_CA_FILE=" + work_.file("ca.pem")};
    for (const std::string& a : playerArgs({"--headless", "--unpaced", "--frames", "1000", project_.path()}))
        args.push_back(a);
    for (int round = 0; round < 50; ++round) {
        const Result r = run(args, work_);
        ASSERT_EQ(r.status, 0) << "round " << round << "\n" << r.err;
    }
    EXPECT_FALSE(server.received().empty());
}

// A run that ends while the kit's banner comes in (application:exit() 0.2
// to 2 s after showBanner: during its slide-in, its page's load or at rest)
// ends as any run: status 0 and the exit listener's save, every time; the
// kit's screens, its web engine and its notifications end in that order.
TEST_F(PlayerCommand, ExitWhileTheKitsBannerComesIn)
{
    KitServer server(work_.file("ca.pem"));
    const std::string commonKey = "00112233445566778899AABBCCDDEEFF";
    const nlohmann::json banners = {
        {"errorCode", 0},
        {"result", {{"bannerList", {{{"sn", 1}, {"landType", 0}, {"imgURL", server.url("/banner.png")}}}}}}};
    const QVOptBytes answer = QVMPCrypto::encAES128EncryptToDataWithKey(QVMPCrypto::hexToData(commonKey),
                                                                        qvdata_fromString(banners.dump()));
    ASSERT_TRUE(answer);
    const std::string enciphered = qvdata_toString(*answer);
    server.setHandler([&enciphered](const KitServer::Received& r, int) {
        if (r.path == "/sdk/getBannerList.qv")
            return KitServer::Answer{200, enciphered};
        return KitServer::Answer{404, ""};
    });
    project_.write("main.lua",
                   "stage:addEventListener(Event.APPLICATION_EXIT, function()\n"
                   "  local f = assert(io.open('|D|save.txt', 'w')) f:write('saved') f:close()\n"
                   "end)\n"
                   "require('qsaccount'):showBanner(1)\n"
                   "Timer.delayedCall(tonumber(os.getenv('EXIT_AFTER')), function() application:exit() end)\n");
    for (int round = 0; round < 12; ++round) {
        const std::string after = std::to_string(0.2 + 1.8 * round / 11);
        std::filesystem::remove_all(work_.file("documents"));
        std::vector<std::string> args{"/usr/bin/env",
                                      "EXIT_AFTER=" + after,
                                      "XDG_CONFIG_HOME=" + work_.file("config"),
                                      "XDG_DATA_HOME=" + work_.file("data"),
                                      "QSA_GLOBAL_HOST=" + server.host(),
                                      "QSA_DOMESTIC_HOST=" + server.host(),
                                      "QSA_CA_FILE=" + work_.file("ca.pem"),
                                      "QSA_COMMON_KEY=" + commonKey};
        for (const std::string& a : playerArgs({"--headless", "--frames", "600", project_.path()}))
            args.push_back(a);
        const Result r = run(args, work_);
        ASSERT_EQ(r.status, 0) << "exit after " << after << " s\n" << r.err;
        EXPECT_EQ(slurp(work_.file("documents") + "/save.txt"), "saved") << "exit after " << after << " s";
    }
    EXPECT_FALSE(server.received().empty());
}

// Kit store files that are no files (a FIFO would hold the start for ever,
// a link to /dev/zero would be read until memory runs out): the start goes
// on and each is set aside as damaged.
TEST_F(PlayerCommand, StoreFilesThatAreNoFilesHoldNoStart)
{
    TempDir config;
    const std::string store = config.file("velmora/com.example.game");
    ASSERT_TRUE(std::filesystem::create_directories(store));
    ASSERT_EQ(mkfifo((store + "/userdefaults.json").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (store + "/keychain.json").c_str()), 0);
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "qs:getLoginType()\n" // the session
                   "qs:getUUID()\n"      // the device identifier in the keychain
                   "print('started')\n");
    std::vector<std::string> args{"/usr/bin/env", "XDG_CONFIG_HOME=" + config.path(),
                                  "XDG_DATA_HOME=" + work_.file("data"), "QSA_BUNDLE_ID=com.example.game"};
    for (const std::string& a : playerArgs({"--headless", "--frames", "3", project_.path()}))
        args.push_back(a);
    const Result r = run(args, work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "started\n") << r.err;
    for (const char* file : {"/userdefaults.json", "/keychain.json"}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(store + file + ".damaged"))) << file;
        EXPECT_NE(r.err.find(store + file + " is not a regular file: damaged, set aside"), std::string::npos)
            << r.err;
    }
}

// Two games on one machine: each has its own kit store, chosen by its
// bundle identifier, so the second never sends the first one's serial.
TEST_F(PlayerCommand, EachGameHasItsOwnKitStore)
{
    KitServer server(work_.file("ca.pem"));
    server.setHandler([](const KitServer::Received&, int) { return KitServer::Answer{500, ""}; });
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "qs:addEventListener('getUserinfo', function() application:exit() end)\n"
                   "qs:getUserinfo()\n");
    TempDir config;
    config.write("velmora/com.example.first/userdefaults.json", R"({"qssn":77,"qsToken":"first-token"})");
    // The serials each game's requests carried.
    std::vector<std::set<std::string>> sent;
    for (const char* game : {"com.example.first", "com.example.second"}) {
        std::vector<std::string> args{"/usr/bin/env",
                                      "XDG_CONFIG_HOME=" + config.path(),
                                      "XDG_DATA_HOME=" + work_.file("data"),
                                      std::string("QSA_BUNDLE_ID=") + game,
                                      "QSA_GLOBAL_HOST=" + server.host(),
                                      "QSA_DOMESTIC_HOST=" + server.host(),
                                      "QSA_CA_FILE=" + work_.file("ca.pem")};
        for (const std::string& a : playerArgs({"--headless", "--unpaced", "--frames", "3000", project_.path()}))
            args.push_back(a);
        const size_t before = server.received().size();
        const Result r = run(args, work_);
        ASSERT_EQ(r.status, 0) << game << "\n" << r.err;
        const auto received = server.received();
        ASSERT_GT(received.size(), before) << game;
        sent.emplace_back();
        for (size_t i = before; i < received.size(); ++i)
            sent.back().insert(received[i].headers.at("qssn"));
    }
    EXPECT_EQ(sent[0], std::set<std::string>{"77"});
    EXPECT_EQ(sent[1], std::set<std::string>{"0"});
    EXPECT_TRUE(std::filesystem::is_directory(config.file("velmora/com.example.second")));
}

namespace {

// A player whose standard output the test reads through a pipe, its
// standard error in a file; env: NAME=value entries before the command.
struct PipedPlayer
{
    pid_t pid = -1;
    int out = -1;

    PipedPlayer(const std::vector<std::string>& env, const std::vector<std::string>& playerArgs,
                const std::string& errPath)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid = spawnWithEnv(env, playerArgs, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
    }
    ~PipedPlayer()
    {
        closeOutput();
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Reads standard output up to and including the line (false at its end).
    bool readUntil(const std::string& line, std::string* got)
    {
        char c;
        while (got->size() < line.size() || got->compare(got->size() - line.size(), line.size(), line) != 0) {
            if (read(out, &c, 1) != 1)
                return false;
            *got += c;
        }
        return true;
    }
    void readAll(std::string* got)
    {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out, buffer, sizeof buffer)) > 0)
            got->append(buffer, size_t(n));
    }
    void closeOutput()
    {
        if (out >= 0)
            close(out);
        out = -1;
    }
    // Reads standard output to its end and takes the exit status, as wait()
    // does, within the limit; past it the player is killed and -2 returned.
    int waitWithin(std::chrono::seconds limit, std::string* got)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        const auto left = [&] {
            return static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                       .count()));
        };
        char buffer[4096];
        int wstatus = 0;
        for (;;) {
            pollfd readable{out, POLLIN, 0};
            if (poll(&readable, 1, left()) <= 0) {
                // Past the limit: the player goes, killed.
                waitpidWithin(pid, end, &wstatus);
                pid = -1;
                return -2;
            }
            const ssize_t n = read(out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got->append(buffer, size_t(n));
        }
        const bool ended = waitpidWithin(pid, end, &wstatus);
        pid = -1;
        if (!ended)
            return -2;
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    // The exit status, 128 + the signal for a killed player.
    int wait()
    {
        int wstatus = 0;
        const pid_t waited = waitpid(pid, &wstatus, 0);
        pid = -1;
        if (waited < 0)
            return -1;
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
};

unsigned long PlayerCommand::focusedWindow(PipedPlayer& player, std::string* out)
{
    unsigned long window = 0;
    if (!player.readUntil("started\n", out) || !waitFor([&] { return (window = xwindow_find("Velmora")) != 0; }) ||
        !xwindow_focus("Velmora"))
        return 0;
    return window;
}

// The players' X windows.
std::set<unsigned long> playerWindows()
{
    std::set<unsigned long> windows;
    FILE* found = popen("xdotool search --name '^Velmora$' 2>/dev/null", "r");
    if (!found)
        return windows;
    unsigned long window = 0;
    while (fscanf(found, "%lu", &window) == 1)
        windows.insert(window);
    pclose(found);
    return windows;
}

// A player among several on one display, driven by keys to its own window.
struct WindowedPlayer
{
    std::unique_ptr<PipedPlayer> player;
    unsigned long window = 0;
    std::string out;

    // Reads the player's output on, up to the line, 30 s at most.
    bool readLine(const std::string& line)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const size_t from = out.size();
        while (out.size() - from < line.size() || out.compare(out.size() - line.size(), line.size(), line) != 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd readable{player->out, POLLIN, 0};
            char c;
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
                read(player->out, &c, 1) != 1)
                return false;
            out += c;
        }
        return true;
    }
    // Keys to its window, raised over the others (its pixels are read) and
    // with the keyboard.
    bool keys(const std::string& names) const
    {
        const std::string id = std::to_string(window);
        return xdotool("windowraise " + id) && xdotool("windowfocus " + id) && xdotool("key --delay 60 " + names);
    }
    // Whether its window shows a colour there.
    bool shows(int x, int y, const std::function<bool(const uint8_t*)>& colour) const
    {
        GLImage image;
        return xwindow_read(window, &image) && colour(image.pixel(x, y));
    }
    // The same, with nothing moving: two reads a tenth of a second apart
    // are alike (a screen going may show the colour on its way).
    bool settledOn(int x, int y, const std::function<bool(const uint8_t*)>& colour) const
    {
        GLImage before, after;
        if (!xwindow_read(window, &before))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return xwindow_read(window, &after) && before.rgba == after.rgba && colour(after.pixel(x, y));
    }
    static bool xdotool(const std::string& arguments)
    {
        return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }
};

WindowedPlayer PlayerCommand::startWindowed(const std::vector<std::string>& env, const std::string& name)
{
    WindowedPlayer s;
    s.player = std::make_unique<PipedPlayer>(env, playerArgs({"--frames", "100000", project_.path()}),
                                             work_.file(name + "-stderr.txt"));
    // Its window: the one the players before it do not have.
    const std::set<unsigned long> before = playerWindows();
    if (s.player->pid > 0 && s.readLine("started\n"))
        waitFor([&] {
            for (unsigned long window : playerWindows())
                if (!before.count(window))
                    s.window = window;
            return s.window != 0;
        });
    return s;
}

bool PlayerCommand::confirmRestoreByCode(const WindowedPlayer& s, const std::function<bool()>& checked)
{
    // Box A has the keyboard: the screen has risen by the keyboard's shift,
    // box A's grey where the heading was.
    if (!waitFor([&] {
            return s.shows(35, 88, [](const uint8_t* p) { return p[0] == 0xd9 && p[1] == 0xd9 && p[2] == 0xd9; });
        }))
        return false;
    if (!WindowedPlayer::xdotool("type --delay 40 abcdefghijklmnop") ||
        !WindowedPlayer::xdotool("key --delay 60 Return") || !waitFor(checked))
        return false;
    // The confirmation in place: its Restore button's teal, the panel's
    // white under it.
    if (!waitFor([&] {
            return s.shows(227, 295, [](const uint8_t* p) { return p[0] < 120 && p[1] > 150 && p[2] > 150; }) &&
                   s.shows(227, 318, [](const uint8_t* p) { return p[0] == 0xff && p[1] == 0xff && p[2] == 0xff; });
        }))
        return false;
    return WindowedPlayer::xdotool("key --delay 60 shift+Tab Return");
}

} // namespace

// In a window, losing the focus suspends the game and having it again
// resumes it; a click on the window and a key sent to it meanwhile come
// after the resume, as nothing reaches the game between the two. The resume
// also comes once at the start, after "applicationStart", with no suspend
// before it.
TEST_F(PlayerCommand, InputWithoutTheFocusComesAfterTheResume)
{
    if (!runsInWindowByXdotool("VELMORA_FOCUS_INPUT_INNER"))
        return;
    project_.write("main.lua",
                   "for _, name in ipairs{'APPLICATION_START', 'APPLICATION_SUSPEND', 'APPLICATION_RESUME',\n"
                   "                      'KEY_DOWN', 'KEY_UP', 'MOUSE_DOWN', 'MOUSE_UP'} do\n"
                   "  stage:addEventListener(Event[name], function(e) print(e.type, e.keyCode or e.x or '') end)\n"
                   "end\n"
                   "print('started')\n");
    WindowedPlayer s = startWindowed({}, "focus");
    const auto err = [&] { return s.out + "\n" + slurp(work_.file("focus-stderr.txt")); };
    ASSERT_NE(s.window, 0u) << err();
    const std::string id = std::to_string(s.window);
    ASSERT_TRUE(s.keys("a"));
    ASSERT_TRUE(s.readLine("keyUp\t65\n")) << err();
    ASSERT_TRUE(xwindow_focus(nullptr));
    ASSERT_TRUE(s.readLine("applicationSuspend\t\n")) << err();
    ASSERT_TRUE(WindowedPlayer::xdotool("mousemove --window " + id + " 100 100 click 1"));
    ASSERT_TRUE(WindowedPlayer::xdotool("key --window " + id + " b"));
    ASSERT_TRUE(s.keys("c"));
    ASSERT_TRUE(s.readLine("keyUp\t67\n")) << err();
    EXPECT_EQ(s.out, "started\napplicationStart\t\napplicationResume\t\nkeyDown\t65\nkeyUp\t65\n"
                     "applicationSuspend\t\napplicationResume\t\nmouseDown\t100\nmouseUp\t100\nkeyDown\t66\nkeyUp\t66\n"
                     "keyDown\t67\nkeyUp\t67\n");
    ASSERT_TRUE(xwindow_closeWindow(s.window));
    std::string rest;
    EXPECT_EQ(s.player->waitWithin(std::chrono::seconds(30), &rest), 0) << err();
}

// Every way a run ends: its status, whether the game's exit listener ran
// (its save) and whether the screenshot was written. A signal, a closed
// output or a closed window comes once the line `at` has been printed. The
// window's case runs on a virtual X server (the rest off-screen there too).
TEST_F(PlayerCommand, WaysOut)
{
    const bool inner = std::getenv("VELMORA_WAYS_OUT_INNER") != nullptr;
    if (!inner && hasXvfbRun()) {
        runUnderXvfb("VELMORA_WAYS_OUT_INNER");
        return;
    }
    project_.write("main.lua",
                   "local mode = os.getenv('END_MODE')\n"
                   "if mode == 'restart' then\n"
                   "  application:setRestartAfterErrorFound(true)\n"
                   "  local f = io.open('|D|restarted')\n"
                   "  if f then f:close() mode = 'exit' else assert(io.open('|D|restarted', 'w')):close() mode = 'error' end\n"
                   "end\n"
                   "if mode == 'error-ends' then application:showErrorInGL(false) mode = 'error' end\n"
                   "local frames = 0\n"
                   "stage:addEventListener(Event.APPLICATION_EXIT, function()\n"
                   "  local f = assert(io.open('|D|save.txt', 'w'))\n"
                   "  f:write('saved after ', frames)\n"
                   "  f:close()\n"
                   "end)\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frames = frames + 1\n"
                   "  print('frame ' .. frames)\n"
                   "  if mode == 'pipe' then repeat until io.open('|D|closed') return end\n"
                   "  if frames < 3 then return end\n"
                   "  if mode == 'exit' then application:exit() print('after exit') end\n"
                   "  if mode == 'error' then error('boom') end\n"
                   "  if mode == 'loop' then\n"
                   "    print('looping')\n"
                   "    while true do end\n"  // line 23
                   "  end\n"
                   "  local function loop() print('looping') while true do end end\n"  // line 25
                   "  if mode == 'loop-resume' then coroutine.resume(coroutine.create(loop)) end\n"
                   "  if mode == 'loop-wrap' then coroutine.wrap(loop)() end\n"
                   "  if mode == 'loop-nested' then\n"
                   "    coroutine.wrap(function() coroutine.resume(coroutine.create(loop)) end)()\n"
                   "  end\n"
                   "end)\n");
    // Not a signal: the window is closed.
    constexpr int kCloseWindow = -1;
    struct Case
    {
        const char* mode;
        int signal;         // sent once `at` is printed; 0 for none
        const char* at;
        int status;
        const char* save;   // the exit listener's save, "" when it never ran
        bool screenshot;
        const char* error;  // found in standard error
    };
    const Case cases[] = {
        {"frames", 0, nullptr, 0, "saved after 5", true, nullptr},
        {"exit", 0, nullptr, 0, "saved after 3", true, nullptr},
        {"signal", SIGINT, "frame 3\n", 0, "saved after", true, nullptr},
        {"signal", SIGTERM, "frame 3\n", 0, "saved after", true, nullptr},
        // The frames after the first print to the closed output.
        {"pipe", SIGPIPE, "frame 1\n", 0, "saved after 5", true, nullptr},
        {"signal", kCloseWindow, "frame 3\n", 0, "saved after", true, nullptr},
        // The error is shown on a fresh stage: the game's listeners are gone.
        {"error", 0, nullptr, 1, "", true, "main.lua:20: boom"},
        {"error-ends", 0, nullptr, 1, "", false, "main.lua:20: boom"},
        {"restart", 0, nullptr, 1, "saved after 3", true, "main.lua:20: boom"},
        {"loop", SIGTERM, "looping\n", 1, "saved after 3", true, "main.lua:23: interrupted"},
        // Inside coroutines: the result of a resume ignored, a wrap function,
        // two deep.
        {"loop-resume", SIGINT, "looping\n", 1, "saved after 3", true, "main.lua:25: interrupted"},
        {"loop-wrap", SIGTERM, "looping\n", 1, "saved after 3", true, "main.lua:25: interrupted"},
        {"loop-nested", SIGINT, "looping\n", 1, "saved after 3", true, "main.lua:25: interrupted"},
    };
    for (const Case& c : cases) {
        const bool window = c.signal == kCloseWindow;
        if (window && !inner)
            continue; // no X server to close a window on
        const std::string what = std::string(c.mode) + (window ? " window closed"
                                                        : c.signal ? std::string(" ") + strsignal(c.signal)
                                                                   : "");
        std::filesystem::remove_all(work_.file("documents"));
        const std::string shot = work_.file("shot.png");
        std::filesystem::remove(shot);
        // Only the frame count ends these two; the others end before it.
        const std::string mode = c.mode;
        const char* frames = mode == "frames" || mode == "pipe" ? "5" : "100000";
        std::vector<std::string> args{"--unpaced", "--frames", frames, "--screenshot", shot, project_.path()};
        if (!window)
            args.insert(args.begin(), "--headless");
        PipedPlayer player({std::string("END_MODE=") + c.mode}, playerArgs(args), work_.file("stderr.txt"));
        ASSERT_GT(player.pid, 0) << what;
        std::string out;
        if (c.signal) {
            ASSERT_TRUE(player.readUntil(c.at, &out)) << what << "\n" << out << slurp(work_.file("stderr.txt"));
            if (c.signal == SIGPIPE) {
                player.closeOutput();
                std::ofstream(work_.file("documents") + "/closed").put('\n');
            }
            else if (window)
                EXPECT_TRUE(xwindow_close("Velmora")) << what;
            else
                kill(player.pid, c.signal);
        }
        player.readAll(&out);
        const int status = player.wait();
        const std::string err = slurp(work_.file("stderr.txt"));
        EXPECT_EQ(status, c.status) << what << "\n" << err;
        const std::string save = slurp(work_.file("documents") + "/save.txt");
        EXPECT_EQ(save.rfind(c.save, 0), 0u) << what << ": " << save;
        EXPECT_EQ(save.empty(), *c.save == '\0') << what << ": " << save;
        EXPECT_EQ(std::filesystem::exists(shot), c.screenshot) << what << "\n" << err;
        const std::string error = c.error ? c.error : "main.lua";
        EXPECT_EQ(err.find(error) != std::string::npos, c.error != nullptr) << what << "\n" << err;
        if (mode == "exit") {
            EXPECT_NE(out.find("frame 3\nafter exit\n"), std::string::npos) << out;
        }
        // Nothing was printed about the closed output.
        EXPECT_EQ(err.find("Broken pipe"), std::string::npos) << what << "\n" << err;
    }
}

// The exit listeners run to their end after one signal, however long they
// save; a second signal ends them at once with what was written so far. A
// signal relayed by `timeout` (to the player, then to its process group) is
// one signal, and so is a SIGTERM with a SIGHUP right after it (a session's
// end); a hang-up alone is a first signal, a later one a second, and under
// nohup none.
TEST_F(PlayerCommand, ExitListenersRunToTheirEnd)
{
    project_.write("main.lua",
                   "local socket = require 'socket'\n"
                   "local slow = os.getenv('SLOW_SAVE') == '1'\n"
                   "stage:addEventListener(Event.APPLICATION_EXIT, function()\n"
                   "  local f = assert(io.open('|D|save.txt', 'w'))\n"
                   "  f:write('begun')\n"
                   "  print('saving')\n"
                   "  -- written over 3 seconds, as a large save on a slow disk is\n"
                   "  if slow then for i = 1, 6 do socket.sleep(0.5) f:write(' ', i) end end\n"
                   "  f:write(' done')\n"
                   "  f:close()\n"
                   "end)\n"
                   "local frames = 0\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frames = frames + 1\n"
                   "  if frames == 2 then print('ready') end\n"
                   "end)\n");
    struct Case
    {
        const char* what;
        bool slow;
        // The player's command before it: the first signal goes to
        // `timeout`, which relays it; nohup leaves SIGHUP ignored.
        std::vector<std::string> wrapper;
        int first;
        int follow;   // sent `after` ms after the first; 0 for none
        int after;
        int second;   // sent once "saving" is printed; 0 for none
        int rounds;
        int status;
        const char* save;
    };
    const char* const whole = "begun 1 2 3 4 5 6 done";
    const Case cases[] = {
        {"one signal, a slow save", true, {}, SIGTERM, 0, 0, 0, 1, 0, whole},
        {"a hang-up", false, {}, SIGHUP, 0, 0, 0, 1, 0, "begun done"},
        {"SIGTERM, SIGHUP 5 ms later, a slow save", true, {}, SIGTERM, SIGHUP, 5, 0, 1, 0, whole},
        {"under nohup: a hang-up, SIGTERM later, a slow save", true, {"nohup"}, SIGHUP, SIGTERM, 300, 0, 1, 0, whole},
        {"a second signal", true, {}, SIGTERM, 0, 0, SIGINT, 1, 128 + SIGINT, "begun"},
        {"a hang-up 0.4 s later", true, {}, SIGTERM, SIGHUP, 400, 0, 1, 128 + SIGHUP, "begun"},
        {"relayed by timeout", false, {"timeout", "600"}, SIGTERM, 0, 0, 0, 5, 0, "begun done"},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            const std::string what = std::string(c.what) + " round " + std::to_string(round);
            std::filesystem::remove_all(work_.file("documents"));
            std::vector<std::string> args = playerArgs({"--headless", "--unpaced", "--frames", "100000", project_.path()});
            args.insert(args.begin(), c.wrapper.begin(), c.wrapper.end());
            PipedPlayer player({std::string("SLOW_SAVE=") + (c.slow ? "1" : "0")}, args, work_.file("stderr.txt"));
            ASSERT_GT(player.pid, 0) << what;
            std::string out;
            ASSERT_TRUE(player.readUntil("ready\n", &out)) << what << "\n" << slurp(work_.file("stderr.txt"));
            kill(player.pid, c.first);
            if (c.follow) {
                usleep(static_cast<useconds_t>(c.after) * 1000);
                kill(player.pid, c.follow);
            }
            ASSERT_TRUE(player.readUntil("saving\n", &out)) << what << "\n" << slurp(work_.file("stderr.txt"));
            if (c.second)
                kill(player.pid, c.second);
            player.readAll(&out);
            const int status = player.wait();
            const std::string err = slurp(work_.file("stderr.txt"));
            EXPECT_EQ(status, c.status) << what << "\n" << err;
            const std::string save = slurp(work_.file("documents") + "/save.txt");
            if (c.status != 0) {
                // Cut in its first half second: the start reached the file, the end never.
                EXPECT_EQ(save.rfind(c.save, 0), 0u) << what << ": " << save;
                EXPECT_EQ(save.find("done"), std::string::npos) << what << ": " << save;
            } else {
                EXPECT_EQ(save, c.save) << what;
            }
            EXPECT_EQ(err.find("interrupted"), std::string::npos) << what << "\n" << err;
        }
    }
}

// os.exit ends the run at once with the status asked (0 without one), in
// the files, in a frame or in a timer, with music streaming (the audio
// pump's thread at work): what the script wrote to the file it left open is
// on disk, nothing of the C++ runtime is said, and the exit listeners do not
// run.
TEST_F(PlayerCommand, OsExitEndsTheRunWithItsStatus)
{
    project_.write("tone.mp3", slurp(std::string(VELMORA_FIXTURES) + "/sound/tone1s.mp3"));
    project_.write("main.lua",
                   "local mode = os.getenv('EXIT_MODE')\n"
                   "stage:addEventListener(Event.APPLICATION_EXIT, function()\n"
                   "  assert(io.open('|D|listener.txt', 'w')):close()\n"
                   "end)\n"
                   "Sound.new('tone.mp3'):play(0, math.huge)\n"
                   "local f = assert(io.open('|D|save.txt', 'w'))\n"
                   "f:write(string.rep('x', 100000), ' end')\n"
                   "if mode == 'files' then os.exit(0) end\n"
                   "if mode == 'no status' then os.exit() end\n"
                   "if mode == 'timer' then Timer.delayedCall(50, function() os.exit(7) end) end\n"
                   "local frames = 0\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frames = frames + 1\n"
                   "  if mode == 'frame' and frames == 3 then os.exit(3) end\n"
                   "end)\n");
    const struct
    {
        const char* mode;
        int status;
    } cases[] = {{"files", 0}, {"no status", 0}, {"frame", 3}, {"timer", 7}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(work_.file("documents"));
        std::vector<std::string> args{"/usr/bin/env", std::string("EXIT_MODE=") + c.mode};
        for (const std::string& a : playerArgs({"--headless", "--unpaced", "--frames", "600", project_.path()}))
            args.push_back(a);
        const Result r = run(args, work_);
        EXPECT_EQ(r.status, c.status) << c.mode << "\n" << r.err;
        EXPECT_EQ(slurp(work_.file("documents") + "/save.txt"), std::string(100000, 'x') + " end") << c.mode;
        EXPECT_FALSE(std::filesystem::exists(work_.file("documents") + "/listener.txt")) << c.mode;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << c.mode << "\n" << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.mode << "\n" << r.err;
    }
}

// Started with standard descriptors closed, as launchers and daemonising
// wrappers do, the game runs to its frame count: neither a log line nor a
// print is taken for a signal.
TEST_F(PlayerCommand, ClosedStandardDescriptors)
{
    project_.write("main.lua",
                   "local frames = 0\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frames = frames + 1\n"
                   "  print('frame', frames)\n"
                   "end)\n"
                   "stage:addEventListener(Event.APPLICATION_EXIT, function()\n"
                   "  local f = assert(io.open('|D|save.txt', 'w')) f:write('frames ', frames) f:close()\n"
                   "end)\n");
    std::string command = "exec";
    for (const std::string& a : playerArgs({"--headless", "--unpaced", "--frames", "30", project_.path()}))
        command += " '" + a + "'";
    for (const char* closed : {">&- 2>&-", "<&- >&-", "<&- >&- 2>&-"}) {
        std::filesystem::remove_all(work_.file("documents"));
        const Result r = run({"/bin/sh", "-c", command + " " + closed}, work_);
        EXPECT_EQ(r.status, 0) << closed << "\n" << r.err;
        EXPECT_EQ(slurp(work_.file("documents") + "/save.txt"), "frames 30") << closed;
    }
}

// A virtual X server of its own, on the first free display, which it
// names; ended (woken first) when it goes.
struct OwnXServer
{
    pid_t pid = -1;
    std::string display;

    OwnXServer()
    {
        int named[2];
        if (pipe(named) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, named[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(named[1]);
        const char* const server[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                                      "-nolisten", "tcp", nullptr};
        if (posix_spawn(&pid, server[0], &actions, nullptr, const_cast<char* const*>(server), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(named[1]);
        char c;
        while (read(named[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(named[0]);
    }
    ~OwnXServer() { end(); }
    void end()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGCONT);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// The X server going away under the window (ended here, as at a log-out or
// a crash) ends the run as a signal does: no further frame, the exit
// listener's 3-second save whole, one line that says so, status 1. So does
// a server that goes half a second into that save, whichever way the run
// was ending (the window's teardown would wait on the dead connection),
// and one that stops answering before a SIGTERM: the run ends within the
// display's bound, its window left to the process's end.
TEST_F(PlayerCommand, LostDisplayEndsTheRun)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    project_.write("main.lua",
                   "local socket = require 'socket'\n"
                   "local frames = 0\n"
                   "stage:addEventListener(Event.APPLICATION_EXIT, function()\n"
                   "  local f = assert(io.open('|D|save.txt', 'w'))\n"
                   "  f:write('begun')\n"
                   "  print('saving')\n"
                   "  for i = 1, 6 do socket.sleep(0.5) f:write(' ', i) end\n"
                   "  f:write(' done')\n"
                   "  f:close()\n"
                   "end)\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  frames = frames + 1\n"
                   "  if frames == 2 then print('ready') end\n"
                   "  if frames == 3 and os.getenv('END_MODE') == 'exit' then application:exit() end\n"
                   "end)\n");
    enum class Server
    {
        GoesInAFrame,
        GoesInTheSave,
        Stops,
    };
    enum class End
    {
        ByTheLoss,
        Signal,
        WindowClosed,
        Script,
    };
    struct Case
    {
        const char* what;
        Server server;
        End end;
        const char* said;
    };
    const Case cases[] = {
        {"gone in a frame", Server::GoesInAFrame, End::ByTheLoss, "was lost"},
        {"gone in the save after SIGTERM", Server::GoesInTheSave, End::Signal, "was lost"},
        {"gone in the save after the window's close", Server::GoesInTheSave, End::WindowClosed, "was lost"},
        {"gone in the save after application:exit()", Server::GoesInTheSave, End::Script, "was lost"},
        {"stopped, then SIGTERM", Server::Stops, End::Signal, "does not answer"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(work_.file("documents"));
        OwnXServer x;
        ASSERT_FALSE(x.display.empty()) << c.what;
        const std::string display = ":" + x.display;
        PipedPlayer player({"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0",
                            std::string("END_MODE=") + (c.end == End::Script ? "exit" : "")},
                           playerArgs({"--frames", "100000", project_.path()}), work_.file("stderr.txt"));
        std::string out;
        ASSERT_TRUE(player.readUntil("ready\n", &out)) << c.what << "\n" << slurp(work_.file("stderr.txt"));
        if (c.server == Server::Stops)
            kill(x.pid, SIGSTOP);
        if (c.end == End::Signal) {
            kill(player.pid, SIGTERM);
        } else if (c.end == End::WindowClosed) {
            setenv("DISPLAY", display.c_str(), 1);
            EXPECT_TRUE(xwindow_close("Velmora")) << c.what;
            unsetenv("DISPLAY");
        }
        if (c.server == Server::GoesInTheSave) {
            ASSERT_TRUE(player.readUntil("saving\n", &out)) << c.what << "\n" << slurp(work_.file("stderr.txt"));
            usleep(500'000);
        }
        if (c.server != Server::Stops)
            x.end();
        // The save's 3 seconds and the display's bound of 5, many times over.
        const int status = player.waitWithin(std::chrono::seconds(60), &out);
        x.end();
        const std::string err = slurp(work_.file("stderr.txt"));
        EXPECT_EQ(status, 1) << c.what << "\n" << err;
        EXPECT_EQ(slurp(work_.file("documents") + "/save.txt"), "begun 1 2 3 4 5 6 done") << c.what;
        EXPECT_NE(err.find("velmora-player: the X display " + display + " " + c.said + "; the run ends"),
                  std::string::npos)
            << c.what << "\n" << err;
        EXPECT_EQ(err.find("off-screen"), std::string::npos) << c.what << "\n" << err;
        EXPECT_EQ(err.find("terminate"), std::string::npos) << c.what << "\n" << err;
    }
}

// The X server going away while the player starts (a log-out as a game
// opens), at moments from the display's first answer to the first frames:
// every run ends, with status 0 (no window was had: off-screen) or 1 (the
// display was lost, said in the player's words, not Xlib's exit), and a
// game that started keeps its exit save.
// The runs go side by side, each on a server of its own; under load the
// moments are approximate, which matters not: the run must end whenever.
TEST_F(PlayerCommand, DisplayLostWhileStarting)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    project_.write("main.lua",
                   "print('started')\n"
                   "stage:addChild(Bitmap.new(Texture.new('sprite.png')))\n"
                   "stage:addEventListener(Event.APPLICATION_EXIT, function()\n"
                   "  local f = assert(io.open('|D|save.txt', 'w'))\n"
                   "  f:write('saved')\n"
                   "  f:close()\n"
                   "end)\n");
    struct Run
    {
        std::chrono::milliseconds after;
        std::unique_ptr<OwnXServer> x;
        std::unique_ptr<TempDir> folders;
        std::unique_ptr<PipedPlayer> player;
    };
    std::vector<Run> runs;
    for (const int ms : {100, 200, 300, 500, 800, 1200})
        runs.push_back(
            {std::chrono::milliseconds(ms), std::make_unique<OwnXServer>(), std::make_unique<TempDir>(), {}});
    for (Run& r : runs) {
        ASSERT_FALSE(r.x->display.empty());
        r.player = std::make_unique<PipedPlayer>(
            std::vector<std::string>{"DISPLAY=:" + r.x->display, "SDL_VIDEODRIVER=x11", "WAYLAND_DISPLAY=",
                                     "ASAN_OPTIONS=detect_leaks=0"},
            std::vector<std::string>{kPlayer, "--documents", r.folders->file("documents"), "--temp",
                                     r.folders->file("temp"), "--frames", "120", project_.path()},
            r.folders->file("stderr.txt"));
        ASSERT_GT(r.player->pid, 0);
    }
    const auto start = std::chrono::steady_clock::now();
    for (Run& r : runs) {
        std::this_thread::sleep_until(start + r.after);
        kill(r.x->pid, SIGTERM);
    }
    // Many times what a start and an end take on a loaded machine.
    const auto guard = start + std::chrono::seconds(60);
    for (Run& r : runs) {
        const std::string what = "gone " + std::to_string(r.after.count()) + " ms in";
        std::string out;
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(guard - std::chrono::steady_clock::now());
        const int status = r.player->waitWithin(std::max(left, std::chrono::seconds(1)), &out);
        r.x->end();
        const std::string err = slurp(r.folders->file("stderr.txt"));
        const std::string said = status == 1
                                     ? "velmora-player: the X display :" + r.x->display + " was lost; the run ends"
                                     : "; rendering off-screen";
        EXPECT_TRUE(status == 0 || status == 1) << what << ": status " << status << "\n" << err;
        EXPECT_NE(err.find(said), std::string::npos) << what << "\n" << err;
        if (out.find("started\n") != std::string::npos) {
            EXPECT_EQ(slurp(r.folders->file("documents") + "/save.txt"), "saved") << what << "\n" << err;
        }
    }
}

// A signal while the player starts, before the project's files run, ends
// the start as a normal end: none of the game runs, the temporary folder
// goes, status 0. The player names its drives on standard error before
// the files run: with that output full it waits there until the test has
// signalled it.
TEST_F(PlayerCommand, SignalWhileStarting)
{
    project_.write("main.lua",
                   "print('started')\n"
                   "assert(io.open('|D|started', 'w')):close()\n");
    const std::string tmp = work_.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    // The player's handlers are in place once it has made its temporary folder.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, tmp.c_str(), IN_CREATE), 0);

    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(err[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, '.');
    while (write(err[1], filler.data(), filler.size()) > 0) {
    }
    while (write(err[1], filler.data(), 1) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(err[1], F_SETFL, 0), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, work_.file("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // No --temp: the player makes its temporary folder under TMPDIR.
    const pid_t pid = spawnWithEnv({"TMPDIR=" + tmp},
                                   {kPlayer, "--headless", "--documents", work_.file("documents"), project_.path()},
                                   &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    ASSERT_GT(pid, 0);

    char event[sizeof(inotify_event) + NAME_MAX + 1];
    ASSERT_GT(read(watch, event, sizeof event), 0);
    close(watch);
    kill(pid, SIGTERM);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(err[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(n));
    close(err[0]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    const std::string said = output.substr(std::min(output.find_first_not_of('.'), output.size()));
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus) << "\n" << said;
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << said;
    EXPECT_EQ(slurp(work_.file("stdout.txt")), "");
    EXPECT_FALSE(std::filesystem::exists(work_.file("documents") + "/started"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary folder is left behind";
}

// A display that takes the connection and never answers holds the start
// for its bound: a first signal meanwhile ends the start there, as at any
// other moment of it (none of the game runs, the temporary folder goes,
// status 0), also one that `timeout` relays to the player and its group.
TEST_F(PlayerCommand, SignalWhileTheDisplayHoldsTheStart)
{
    const LoopbackDisplay display(true);
    ASSERT_NE(display.number, 0);
    const std::string tmp = work_.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    for (const bool relayed : {false, true}) {
        std::vector<std::string> command{kPlayer, "--documents", work_.file("documents"), project_.path()};
        // Held without end, the player is killed (status 137) past 50 s more.
        if (relayed)
            command.insert(command.begin(), {"timeout", "-k", "50", "3"});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, work_.file("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, work_.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const pid_t pid = spawnWithEnv({"TMPDIR=" + tmp, "DISPLAY=" + display.name(), "SDL_VIDEODRIVER=",
                                        "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"},
                                       command, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_GT(pid, 0);
        if (!relayed) {
            // The player's connection waits in the queue.
            pollfd pending{display.fd, POLLIN, 0};
            ASSERT_EQ(poll(&pending, 1, 30000), 1);
            kill(pid, SIGINT);
        }
        // A start held without end is killed past a minute and a half.
        int wstatus = 0;
        const bool ended = waitpidWithin(pid, std::chrono::steady_clock::now() + std::chrono::seconds(90), &wstatus);
        const std::string err = slurp(work_.file("stderr.txt"));
        ASSERT_TRUE(ended) << "still running\n" << err;
        ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus) << "\n" << err;
        // timeout's own status for a command it had to end.
        EXPECT_EQ(WEXITSTATUS(wstatus), relayed ? 124 : 0) << err;
        EXPECT_EQ(slurp(work_.file("stdout.txt")), "");
        EXPECT_EQ(err.find("rendering off-screen"), std::string::npos) << err;
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary folder is left behind";
        // The connection the player left in the queue.
        const int left = accept(display.fd, nullptr, nullptr);
        if (left >= 0)
            close(left);
    }
}

// Once the reader of standard output has gone, io.write, io.stdout:write
// and io.stdout:flush answer nil, "Broken pipe" and the errno as soon as
// the buffered write fails; print goes on silently.
TEST_F(PlayerCommand, ClosedStandardOutputIsAWriteError)
{
    project_.write("main.lua",
                   "print('first')\n"
                   "repeat until io.open('|D|closed')\n"
                   "local lines = {}\n"
                   "local function note(name, ...)\n"
                   "  local a, b, c = ...\n"
                   "  lines[#lines + 1] = name .. ': ' .. tostring(a) .. ' ' .. tostring(b) .. ' ' .. tostring(c)\n"
                   "end\n"
                   "note('print', pcall(print, 'lost'))\n"
                   "note('io.write', io.write('lost\\n'))\n"
                   "note('io.stdout:write', io.stdout:write('lost\\n'))\n"
                   "note('unfinished line', io.write('lost'))\n"
                   "note('io.stdout:flush', io.stdout:flush())\n"
                   "local f = assert(io.open('|D|results.txt', 'w'))\n"
                   "f:write(table.concat(lines, '\\n'))\n"
                   "f:close()\n");
    PipedPlayer player({}, playerArgs({"--headless", "--frames", "1", project_.path()}), work_.file("stderr.txt"));
    ASSERT_GT(player.pid, 0);
    std::string out;
    ASSERT_TRUE(player.readUntil("first\n", &out)) << slurp(work_.file("stderr.txt"));
    player.closeOutput();
    std::ofstream(work_.file("documents") + "/closed").put('\n');
    const int status = player.wait();
    const std::string err = slurp(work_.file("stderr.txt"));
    EXPECT_EQ(status, 0) << err;
    const std::string broken = std::string("nil Broken pipe ") + std::to_string(EPIPE);
    EXPECT_EQ(slurp(work_.file("documents") + "/results.txt"),
              "print: true nil nil\n"
              "io.write: " + broken + "\n"
              "io.stdout:write: " + broken + "\n"
              "unfinished line: true nil nil\n"
              "io.stdout:flush: " + broken);
}

// A guest restores by code in a window, by keys alone, while the server
// holds the migration: Escape twice does nothing under the loading view,
// and the window is closed. The next start finds the guest's session.
TEST_F(PlayerCommand, QuitWhileRestoringKeepsTheGuestsSession)
{
    if (!runsInWindowByXdotool("VELMORA_RESTORE_QUIT_INNER"))
        return;
    useKitKey();
    const auto encipher = kitAnswer;
    KitServer server(work_.file("ca.pem"));
    server.setHandler([&](const KitServer::Received& r, int) {
        if (r.path == "/sdk/migration.qv")
            return KitServer::Answer{200, "", KitServer::Answer::Hold};
        if (r.path == "/sdk/logoutSVC.qv")
            return KitServer::Answer{200, encipher(QSAPrefCtl::qssnKeyFor(5001), {{"errorCode", 0}})};
        const int code = r.path == "/sdk/validateMGToken.qv" ? 0 : 9;
        return KitServer::Answer{200, encipher(QSRequest::commonKey(), {{"errorCode", code}})};
    });
    const std::string store = guestStore("com.example.restore");
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "qs:addEventListener('dataRestore', function(e) print('dataRestore', e.data.errorCode) end)\n"
                   "qs:addEventListener('getLoginType', function(e)\n"
                   "  print('loginType', e.data.result.loginType) application:exit()\n"
                   "end)\n"
                   "if os.getenv('RESTORE_RUN') == 'next' then qs:getLoginType() else qs:showDataRestore() end\n"
                   "print('started')\n");
    const std::vector<std::string> env = kitEnvironment(server, "com.example.restore");
    auto sent = [&](const std::string& path) { return server.receivedCount(path); };
    const auto until = waitFor;
    auto shows = [](unsigned long window, int x, int y, auto&& colour) {
        GLImage image;
        return xwindow_read(window, &image) && colour(image.pixel(x, y));
    };
    auto keys = [](const std::string& names) {
        return std::system(("xdotool key --delay 60 " + names + " >/dev/null 2>&1").c_str()) == 0;
    };

    std::string out;
    {
        PipedPlayer player(env, playerArgs({"--frames", "100000", project_.path()}), work_.file("stderr.txt"));
        ASSERT_GT(player.pid, 0);
        const unsigned long window = focusedWindow(player, &out);
        ASSERT_NE(window, 0u) << slurp(work_.file("stderr.txt"));
        // Box A has the keyboard: the screen has risen by the keyboard's
        // shift, box A's grey where the heading was.
        ASSERT_TRUE(until([&] {
            return shows(window, 35, 88, [](const uint8_t* p) { return p[0] == 0xd9 && p[1] == 0xd9 && p[2] == 0xd9; });
        })) << slurp(work_.file("stderr.txt"));
        ASSERT_EQ(std::system("xdotool type --delay 40 abcdefghijklmnop >/dev/null 2>&1"), 0);
        ASSERT_TRUE(keys("Return"));
        ASSERT_TRUE(until([&] { return sent("/sdk/validateMGToken.qv"); }));
        // The confirmation in place: its Restore button's teal, the panel's
        // white under it.
        ASSERT_TRUE(until([&] {
            return shows(window, 227, 295, [](const uint8_t* p) { return p[0] < 120 && p[1] > 150 && p[2] > 150; }) &&
                   shows(window, 227, 318, [](const uint8_t* p) { return p[0] == 0xff && p[1] == 0xff && p[2] == 0xff; });
        }));
        ASSERT_TRUE(keys("shift+Tab Return"));
        ASSERT_TRUE(until([&] { return sent("/sdk/migration.qv"); }));
        ASSERT_TRUE(keys("Escape Escape"));
        ASSERT_TRUE(xwindow_close("Velmora"));
        player.readAll(&out);
        EXPECT_EQ(player.wait(), 0) << slurp(work_.file("stderr.txt"));
    }
    server.releaseHeld();
    EXPECT_EQ(out, "started\n"); // no outcome: the flow never ended

    const Result next = runNext("RESTORE_RUN", env);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "started\nloginType\t9999\n") << next.err;
    expectGuestStored(store);
}

namespace {

// How the sign-in of an account switch ends.
enum class SwitchEnd
{
    Refused,      // the server answers 9
    TimedOut,     // the server keeps the answer past QSA_TIMEOUT
    WindowClosed, // the window is closed while the server keeps it
};

class PlayerSwitch : public PlayerCommand, public ::testing::WithParamInterface<SwitchEnd>
{
};

} // namespace

// A guest finds the maker account's number in the kit's form, typed in a
// window by real keys, and switches to it: the sign-out is answered, the
// sign-in is refused, times out, or the window is closed while the server
// keeps it. The guest's session is in the store at once (at the next start
// after the close), the game hears the failure, and getLoginType answers
// the guest.
TEST_P(PlayerSwitch, AGuestSwitchingByAQueriedNumberKeepsItsSession)
{
    if (!runsInWindowByXdotool("VELMORA_SWITCH_INNER"))
        return;
    const SwitchEnd end = GetParam();
    useKitKey();
    const auto encipher = kitAnswer;
    KitServer server(work_.file("ca.pem"));
    server.setHandler([&](const KitServer::Received& r, int) {
        if (r.path == "/sdk/getQSSN.qv")
            return KitServer::Answer{
                200, encipher(QSRequest::commonKey(), {{"errorCode", 0}, {"result", {{"qssn", 9}}}})};
        if (r.path == "/sdk/logoutSVC.qv")
            return KitServer::Answer{200, encipher(QSAPrefCtl::qssnKeyFor(5001), {{"errorCode", 0}})};
        if (r.path == "/sdk/signIn.qv" && end != SwitchEnd::Refused)
            return KitServer::Answer{200, "", KitServer::Answer::Hold};
        return KitServer::Answer{200, encipher(QSRequest::commonKey(), {{"errorCode", 9}, {"errorText", "refused"}})};
    });
    const std::string store = guestStore("com.example.switch");
    // The game asks the login type once the sign-in has ended, or when the
    // test leaves "ask.txt" in its documents while the sign-in waits.
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "local ended, asked = false, false\n"
                   "qs:addEventListener('queryQssnByLoginType', function(e)\n"
                   "  print('queried', e.data.errorCode, e.data.result.qssn)\n"
                   "  qs:loginByQueriedQssn(tostring(e.data.result.qssn))\n"
                   "end)\n"
                   "qs:addEventListener('login', function(e)\n"
                   "  print('login', e.data.errorCode) ended = true qs:getLoginType()\n"
                   "end)\n"
                   "qs:addEventListener('getLoginType', function(e)\n"
                   "  print('loginType', e.data.result.loginType)\n"
                   "  if ended then application:exit() end\n"
                   "end)\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  local f = not asked and io.open('|D|ask.txt')\n"
                   "  if f then f:close() asked = true qs:getLoginType() end\n"
                   "end)\n"
                   "if os.getenv('SWITCH_RUN') == 'next' then ended = true qs:getLoginType()\n"
                   "else qs:queryQssnByLoginType(1) end\n"
                   "print('started')\n");
    std::vector<std::string> env = kitEnvironment(server, "com.example.switch");
    env.push_back("QSA_TIMEOUT=5");
    auto sent = [&](const std::string& path) {
        nlohmann::json body;
        for (const auto& r : server.received())
            if (r.path == path) {
                const auto plain = QVMPCrypto::decAES128DecryptToDataWithKey(QSRequest::commonKey(),
                                                                             qvdata_fromString(r.body));
                body = plain ? nlohmann::json::parse(qvdata_toString(*plain), nullptr, false) : nlohmann::json("?");
            }
        return body;
    };
    const auto until = waitFor;
    const auto formShown = makerFormShown;
    const auto caretInIdentifier = caretInMakerIdentifier;
    auto xdotool = [](const std::string& arguments) {
        return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    };

    std::string out;
    {
        PipedPlayer player(env, playerArgs({"--frames", "100000", project_.path()}), work_.file("stderr.txt"));
        ASSERT_GT(player.pid, 0);
        const unsigned long window = focusedWindow(player, &out);
        ASSERT_NE(window, 0u) << slurp(work_.file("stderr.txt"));
        // The maker account's form; its identifier field has the keyboard.
        ASSERT_TRUE(until([&] { return formShown(window); })) << slurp(work_.file("stderr.txt"));
        ASSERT_TRUE(until([&] { return caretInIdentifier(window); }));
        ASSERT_TRUE(xdotool("type --delay 40 maker"));
        ASSERT_TRUE(xdotool("key --delay 60 Return"));
        ASSERT_TRUE(xdotool("type --delay 40 secret"));
        ASSERT_TRUE(xdotool("key --delay 60 Return"));
        ASSERT_TRUE(player.readUntil("queried\t0\t9\n", &out)) << out << slurp(work_.file("stderr.txt"));
        EXPECT_EQ(sent("/sdk/getQSSN.qv").value("userID", ""), "maker");
        EXPECT_EQ(sent("/sdk/getQSSN.qv").value("passwd", ""), "secret");
        ASSERT_TRUE(until([&] { return sent("/sdk/signIn.qv").is_object(); }));
        EXPECT_EQ(sent("/sdk/signIn.qv").value("userID", ""), "maker");
        EXPECT_EQ(sent("/sdk/signIn.qv").value("memType", 0), 1);
        if (end == SwitchEnd::WindowClosed) {
            // Signed out in the store, the guest is still the player the
            // game is told of.
            std::ofstream(work_.file("documents/ask.txt")) << "ask\n";
            ASSERT_TRUE(player.readUntil("loginType\t", &out) && player.readUntil("\n", &out)) << out;
            ASSERT_TRUE(xwindow_close("Velmora"));
            player.readAll(&out);
            EXPECT_EQ(player.wait(), 0) << slurp(work_.file("stderr.txt"));
            EXPECT_EQ(out, "started\nqueried\t0\t9\nloginType\t9999\n"); // the sign-in never ended
        } else {
            // The game hears the sign-in's failure, and the guest is back.
            player.readAll(&out);
            EXPECT_EQ(player.wait(), 0) << slurp(work_.file("stderr.txt"));
            EXPECT_EQ(out, std::string("started\nqueried\t0\t9\nlogin\t") +
                               (end == SwitchEnd::Refused ? "9" : "10008") + "\nloginType\t9999\n");
            expectGuestStored(store);
        }
    }
    server.releaseHeld();
    if (end != SwitchEnd::WindowClosed)
        return;

    // The next start finds the guest.
    const Result next = runNext("SWITCH_RUN", env);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "started\nloginType\t9999\n") << next.err;
    expectGuestStored(store);
}

INSTANTIATE_TEST_SUITE_P(Kit, PlayerSwitch,
                         ::testing::Values(SwitchEnd::Refused, SwitchEnd::TimedOut, SwitchEnd::WindowClosed),
                         [](const ::testing::TestParamInfo<SwitchEnd>& info) {
                             switch (info.param) {
                             case SwitchEnd::Refused: return std::string("Refused");
                             case SwitchEnd::TimedOut: return std::string("TimedOut");
                             case SwitchEnd::WindowClosed: return std::string("WindowClosed");
                             }
                             return std::string();
                         });

namespace {

// Why the kit's store cannot be written.
enum class StoreBlocked
{
    Full,     // a small file system with no space left
    ReadOnly, // a folder mounted read-only
};

class PlayerStoreBlocked : public PlayerCommand, public ::testing::WithParamInterface<StoreBlocked>
{
};

// The game's store folder mounted over for the test, holding the store
// file: a small tmpfs filled up, or the folder bound read-only onto itself.
// Unmounted when it goes; error says why it could not be mounted (a run
// without the right to mount).
struct BlockedStore
{
    std::string folder, error;
    bool mounted = false;

    BlockedStore(const std::string& folder, StoreBlocked how, const std::string& storeText) : folder(folder)
    {
        std::filesystem::create_directories(folder);
        if (how == StoreBlocked::Full) {
            if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
                error = std::string("cannot mount a tmpfs: ") + strerror(errno);
                return;
            }
            mounted = true;
            std::ofstream(folder + "/userdefaults.json") << storeText;
            const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string block(4096, 'x');
            while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
            }
            if (fd >= 0)
                close(fd);
            return;
        }
        std::ofstream(folder + "/userdefaults.json") << storeText;
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error = std::string("cannot bind the folder: ") + strerror(errno);
            return;
        }
        mounted = true;
        if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            error = std::string("cannot make the folder read-only: ") + strerror(errno);
    }
    // Space again, or the folder writable again.
    void free()
    {
        if (std::filesystem::exists(folder + "/filler"))
            std::filesystem::remove(folder + "/filler");
        else if (mounted && umount2(folder.c_str(), MNT_DETACH) == 0)
            mounted = false;
    }
    ~BlockedStore()
    {
        if (mounted)
            umount2(folder.c_str(), MNT_DETACH);
    }
};

} // namespace

// A guest's store that cannot be written: a guest sign-in, then a switch to
// the maker account found by its form (typed by real keys), each answer
// "login" with the system's reason while getLoginType answers the guest;
// the switch asks nothing of the server but the number, and the file is
// as it was. The next start finds the guest; once the store can be written
// the sign-in works.
TEST_P(PlayerStoreBlocked, SignInAndSwitchFailWithTheReason)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    {
        // Mounting needs its right (root here, as in CI): asked before the
        // run on the virtual X server, which must not skip.
        const BlockedStore probe(work_.file("probe"), GetParam(), "{}");
        if (!probe.error.empty())
            GTEST_SKIP() << probe.error;
    }
    if (!runsInWindow("VELMORA_STORE_BLOCKED_INNER"))
        return;
    const bool full = GetParam() == StoreBlocked::Full;
    useKitKey();
    const auto encipher = kitAnswer;
    KitServer server(work_.file("ca.pem"));
    server.setHandler([&](const KitServer::Received& r, int) {
        if (r.path == "/sdk/getQSSN.qv")
            return KitServer::Answer{
                200, encipher(QSRequest::commonKey(), {{"errorCode", 0}, {"result", {{"qssn", 9}}}})};
        if (r.path == "/sdk/signIn.qv")
            return KitServer::Answer{
                200, encipher(QSRequest::commonKey(), {{"errorCode", 0}, {"result", {{"qsSN", 77}, {"qsToken", "t77"}}}})};
        return KitServer::Answer{200, encipher(QSRequest::commonKey(), {{"errorCode", 9}, {"errorText", "refused"}})};
    });
    const std::string guest = R"({"qssn":5001,"qsToken":"guest-token","masterKey":"guest-key","loginType":9999})";
    BlockedStore store(work_.file("config/velmora/com.example.blocked"), GetParam(), guest);
    if (!store.error.empty())
        GTEST_SKIP() << store.error;
    const std::string file = store.folder + "/userdefaults.json";
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "local run = os.getenv('STORE_RUN') or 'first'\n"
                   "local switched = false\n"
                   "qs:addEventListener('login', function(e)\n"
                   "  print('login', e.data.errorCode, e.data.errorCode ~= 0 and e.data.errorText or '')\n"
                   "  qs:getLoginType()\n"
                   "end)\n"
                   "qs:addEventListener('queryQssnByLoginType', function(e)\n"
                   "  print('queried', e.data.errorCode, e.data.result.qssn)\n"
                   "  switched = true qs:loginByQueriedQssn(tostring(e.data.result.qssn))\n"
                   "end)\n"
                   "qs:addEventListener('getLoginType', function(e)\n"
                   "  print('loginType', e.data.result.loginType)\n"
                   "  if run == 'first' and not switched then qs:queryQssnByLoginType(1) else application:exit() end\n"
                   "end)\n"
                   "if run == 'next' then qs:getLoginType() else qs:login(9999) end\n"
                   "print('started')\n");
    const std::vector<std::string> env = kitEnvironment(server, "com.example.blocked");
    auto sent = [&](const std::string& path) { return server.receivedCount(path); };
    auto xdotool = [](const std::string& arguments) {
        return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    };
    const std::string reason =
        std::string("The session could not be saved: ") + strerror(full ? ENOSPC : EROFS);

    std::string out;
    {
        PipedPlayer player(env, playerArgs({"--frames", "100000", project_.path()}), work_.file("stderr.txt"));
        ASSERT_GT(player.pid, 0);
        const unsigned long window = focusedWindow(player, &out);
        ASSERT_NE(window, 0u) << slurp(work_.file("stderr.txt"));
        ASSERT_TRUE(waitFor([&] { return makerFormShown(window) && caretInMakerIdentifier(window); }))
            << out << slurp(work_.file("stderr.txt"));
        ASSERT_TRUE(xdotool("type --delay 40 maker"));
        ASSERT_TRUE(xdotool("key --delay 60 Return"));
        ASSERT_TRUE(xdotool("type --delay 40 secret"));
        ASSERT_TRUE(xdotool("key --delay 60 Return"));
        player.readAll(&out);
        EXPECT_EQ(player.wait(), 0) << slurp(work_.file("stderr.txt"));
    }
    EXPECT_EQ(out, "started\nlogin\t10013\t" + reason + "\nloginType\t9999\nqueried\t0\t9\nlogin\t10013\t" + reason +
                       "\nloginType\t9999\n")
        << slurp(work_.file("stderr.txt"));
    EXPECT_EQ(sent("/sdk/signIn.qv"), 1); // the guest's: the switch sent none
    EXPECT_EQ(sent("/sdk/logoutSVC.qv"), 0);
    EXPECT_EQ(slurp(file), guest);

    const Result next = runNext("STORE_RUN", env);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "started\nloginType\t9999\n") << next.err;
    EXPECT_EQ(slurp(file), guest);

    store.free();
    std::vector<std::string> again{"/usr/bin/env", "STORE_RUN=again"};
    again.insert(again.end(), env.begin(), env.end());
    for (const std::string& a : playerArgs({"--headless", "--frames", "3000", project_.path()}))
        again.push_back(a);
    const Result later = run(again, work_);
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(later.out, "started\nlogin\t0\t\nloginType\t9999\n") << later.err;
    const nlohmann::json stored = nlohmann::json::parse(slurp(file), nullptr, false);
    EXPECT_EQ(stored.value("qssn", 0), 77);
}

// A guest's store that cannot be written, a player driving the kit's
// screens by keys and clicks: each screen shows the system's reason, and
// when the player closes it the game hears that failure, not a cancel: the
// maker form, the login choice (its maker form closed, then the choice) and
// a restore by code (its page of the reason, the confirmation and the
// restore screen closed in turn). A sign-out asks the server nothing. The
// file is as it was.
TEST_P(PlayerStoreBlocked, ScreensClosedAfterTheFailureTellTheGameWhy)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    {
        const BlockedStore probe(work_.file("probe"), GetParam(), "{}");
        if (!probe.error.empty())
            GTEST_SKIP() << probe.error;
    }
    if (!runsInWindow("VELMORA_STORE_SCREENS_INNER"))
        return;
    useKitKey();
    const auto encipher = kitAnswer;
    KitServer server(work_.file("ca.pem"));
    server.setHandler([&](const KitServer::Received& r, int) {
        nlohmann::json answer = {{"errorCode", 9}, {"errorText", "refused"}};
        if (r.path == "/sdk/getSvcInfo.qv")
            answer = {{"errorCode", 0}, {"result", {{"useQuarnCom", 1}, {"useFacebook", 1}, {"loginUIType", 0}}}};
        else if (r.path == "/sdk/signIn.qv")
            answer = {{"errorCode", 0}, {"result", {{"qsSN", 77}, {"qsToken", "t77"}}}};
        else if (r.path == "/sdk/validateMGToken.qv")
            answer = {{"errorCode", 0}};
        return KitServer::Answer{200, encipher(QSRequest::commonKey(), answer)};
    });
    const std::string guest = R"({"qssn":5001,"qsToken":"guest-token","masterKey":"guest-key","loginType":9999})";
    BlockedStore store(work_.file("config/velmora/com.example.blocked"), GetParam(), guest);
    if (!store.error.empty())
        GTEST_SKIP() << store.error;
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "for _, name in ipairs{'login', 'logout', 'dataRestore'} do\n"
                   "  qs:addEventListener(name, function(e) print(name, e.data.errorCode, e.data.errorText) end)\n"
                   "end\n"
                   "stage:addEventListener(Event.KEY_DOWN, function(e)\n"
                   "  if e.keyCode == KeyCode.O then qs:logout()\n"
                   "  elseif e.keyCode == KeyCode.M then qs:login(1)\n"
                   "  elseif e.keyCode == KeyCode.C then qs:login(0)\n"
                   "  elseif e.keyCode == KeyCode.R then qs:showDataRestore()\n"
                   "  elseif e.keyCode == KeyCode.Q then application:exit() end\n"
                   "end)\n"
                   "print('started')\n");
    const std::vector<std::string> env = kitEnvironment(server, "com.example.blocked");
    auto sent = [&](const std::string& path) { return server.receivedCount(path); };
    const std::string reason =
        std::string("The session could not be saved: ") + strerror(GetParam() == StoreBlocked::Full ? ENOSPC : EROFS);
    const auto teal = [](const uint8_t* p) { return p[0] < 200 && p[1] > 150 && p[2] > 150; };
    const auto white = [](const uint8_t* p) { return p[0] == 0xff && p[1] == 0xff && p[2] == 0xff; };
    // The kit's alert, its panel's grey.
    const auto alert = [](const uint8_t* p) { return p[0] == 0xf7 && p[1] == 0xf7 && p[2] == 0xf7; };
    const auto noAlert = [&](const uint8_t* p) { return !alert(p); };
    // The list of login ways: the maker account's orange row.
    const auto orange = [](const uint8_t* p) { return p[0] > 200 && p[1] > 100 && p[1] < 150 && p[2] < 40; };

    WindowedPlayer player = startWindowed(env, "player");
    ASSERT_NE(player.window, 0u) << slurp(work_.file("player-stderr.txt"));
    const auto until = [&](int x, int y, const std::function<bool(const uint8_t*)>& colour) {
        return waitFor([&] { return player.shows(x, y, colour); });
    };
    // The maker form's sign-in, typed, fails with the reason in an alert;
    // Escape closes the alert, then the form.
    const auto signInOnTheForm = [&] {
        return waitFor([&] { return makerFormShown(player.window) && caretInMakerIdentifier(player.window); }) &&
               WindowedPlayer::xdotool("type --delay 40 maker") && player.keys("Return") &&
               WindowedPlayer::xdotool("type --delay 40 secret") && player.keys("Return") &&
               until(32, 200, alert) && player.keys("Escape") && until(32, 200, noAlert) &&
               waitFor([&] { return makerFormShown(player.window); }) && player.keys("Escape");
    };

    ASSERT_TRUE(player.keys("o"));
    ASSERT_TRUE(player.readLine("logout\t10013\t" + reason + "\n")) << player.out;

    ASSERT_TRUE(player.keys("m"));
    ASSERT_TRUE(signInOnTheForm()) << slurp(work_.file("player-stderr.txt"));
    ASSERT_TRUE(player.readLine("login\t10013\t" + reason + "\n")) << player.out;

    ASSERT_TRUE(player.keys("c"));
    ASSERT_TRUE(until(100, 220, orange));
    ASSERT_TRUE(WindowedPlayer::xdotool("mousemove --window " + std::to_string(player.window) + " 160 220 click 1"));
    ASSERT_TRUE(signInOnTheForm());
    // The choice shows what the form reported.
    ASSERT_TRUE(until(32, 200, alert) && player.keys("Escape") && until(100, 220, orange));
    ASSERT_TRUE(player.keys("Escape"));
    ASSERT_TRUE(player.readLine("login\t10013\t" + reason + "\n")) << player.out;

    ASSERT_TRUE(player.keys("r"));
    ASSERT_TRUE(confirmRestoreByCode(player, [&] { return sent("/sdk/validateMGToken.qv") == 1; }));
    // The reason's page, its one OK; then the confirmation, its two buttons.
    ASSERT_TRUE(until(160, 290, teal)) << slurp(work_.file("player-stderr.txt"));
    ASSERT_TRUE(player.keys("Escape"));
    ASSERT_TRUE(waitFor([&] { return player.settledOn(160, 290, white) && player.shows(227, 290, teal); }));
    ASSERT_TRUE(player.keys("Escape"));
    // The restore screen again, not dimmed: one of its two buttons there,
    // whether or not a box has the keyboard (and the screen its shift).
    ASSERT_TRUE(waitFor([&] { return player.settledOn(160, 240, teal); }));
    ASSERT_TRUE(player.keys("Escape"));
    ASSERT_TRUE(player.readLine("dataRestore\t10013\t" + reason + "\n")) << player.out;

    ASSERT_TRUE(player.keys("q"));
    EXPECT_EQ(player.player->waitWithin(std::chrono::seconds(60), &player.out), 0);
    EXPECT_EQ(player.out, "started\nlogout\t10013\t" + reason + "\nlogin\t10013\t" + reason + "\nlogin\t10013\t" +
                              reason + "\ndataRestore\t10013\t" + reason + "\n");
    EXPECT_EQ(sent("/sdk/logoutSVC.qv"), 0);
    EXPECT_EQ(sent("/sdk/signIn.qv"), 2);
    EXPECT_EQ(sent("/sdk/migration.qv"), 0);
    EXPECT_EQ(slurp(store.folder + "/userdefaults.json"), guest);
}

INSTANTIATE_TEST_SUITE_P(Kit, PlayerStoreBlocked, ::testing::Values(StoreBlocked::Full, StoreBlocked::ReadOnly),
                         [](const ::testing::TestParamInfo<StoreBlocked>& info) {
                             return std::string(info.param == StoreBlocked::Full ? "Full" : "ReadOnly");
                         });

// The start of a kit game of the window tests: it prints each sign-in's
// code, and the login type once asked, then exits.
const char* const kPrintsSignIns = "local qs = require 'qsaccount'\n"
                                   "qs:addEventListener('login', function(e) print('login', e.data.errorCode) end)\n"
                                   "qs:addEventListener('getLoginType', function(e)\n"
                                   "  print('loginType', e.data.result.loginType) application:exit()\n"
                                   "end)\n";

// Two players of one game on one store, each in its window and driven by
// real keys, as a game started twice: what one of them changes, the other's
// later writes keep. A restore in one, then a store write in the other: the
// third start finds the restored account. A guest's sign-in in each, then a
// write in the first: the third start finds the last guest, and both
// writes.
TEST_F(PlayerCommand, TwoPlayersOnOneStoreLoseNothing)
{
    if (!runsInWindowByXdotool("VELMORA_TWO_PLAYERS_INNER"))
        return;
    useKitKey();
    GuestsServer kit(work_.file("ca.pem"));
    KitServer& server = kit.server;
    project_.write("main.lua", std::string(kPrintsSignIns) +
                   "stage:addEventListener(Event.KEY_DOWN, function(e)\n"
                   "  if e.keyCode == KeyCode.G then qs:login(9999)\n"
                   "  elseif e.keyCode == KeyCode.C then qs:setCountry('KR') print('country')\n"
                   "  elseif e.keyCode == KeyCode.R then qs:showDataRestore()\n"
                   "  elseif e.keyCode == KeyCode.Q then application:exit() end\n"
                   "end)\n"
                   "if os.getenv('PAIR_RUN') == 'next' then qs:getLoginType() end\n"
                   "print('started')\n");
    const std::vector<std::string> env = kitEnvironment(server, "com.example.pair");
    const std::string file = work_.file("config/velmora/com.example.pair/userdefaults.json");
    auto stored = [&] { return nlohmann::json::parse(slurp(file), nullptr, false); };
    auto sent = [&](const std::string& path) { return server.receivedCount(path); };
    // A guest restores in the first window; the second writes after it.
    guestStore("com.example.pair");
    {
        WindowedPlayer first = startWindowed(env, "first");
        WindowedPlayer second = startWindowed(env, "second");
        ASSERT_NE(first.window, 0u) << slurp(work_.file("first-stderr.txt"));
        ASSERT_NE(second.window, 0u) << slurp(work_.file("second-stderr.txt"));
        ASSERT_TRUE(first.keys("r"));
        ASSERT_TRUE(confirmRestoreByCode(first, [&] { return sent("/sdk/validateMGToken.qv"); }))
            << slurp(work_.file("first-stderr.txt"));
        ASSERT_TRUE(waitFor([&] { return stored().value("qssn", 0) == 7001; })) << stored().dump();

        ASSERT_TRUE(second.keys("c"));
        ASSERT_TRUE(second.readLine("country\n")) << second.out;
        ASSERT_TRUE(second.keys("q"));
        EXPECT_EQ(second.player->waitWithin(std::chrono::seconds(60), &second.out), 0);
        // The first, its restore done, ends here (killed).
    }
    Result next = runNext("PAIR_RUN", env);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "started\nloginType\t9999\n") << next.err;
    EXPECT_EQ(stored().value("qssn", 0), 7001) << stored().dump();
    EXPECT_EQ(stored().value("qsToken", ""), "restored");
    EXPECT_TRUE(stored().contains("country")) << stored().dump();

    // A guest's sign-in in each window, then a write in the first.
    std::filesystem::remove(file);
    {
        WindowedPlayer first = startWindowed(env, "first");
        WindowedPlayer second = startWindowed(env, "second");
        ASSERT_NE(first.window, 0u) << slurp(work_.file("first-stderr.txt"));
        ASSERT_NE(second.window, 0u) << slurp(work_.file("second-stderr.txt"));
        ASSERT_TRUE(first.keys("g"));
        ASSERT_TRUE(first.readLine("login\t0\n")) << first.out;
        ASSERT_TRUE(second.keys("g"));
        ASSERT_TRUE(second.readLine("login\t0\n")) << second.out;
        EXPECT_EQ(stored().value("qssn", 0), 100 + kit.guests);
        ASSERT_TRUE(first.keys("c"));
        ASSERT_TRUE(first.readLine("country\n")) << first.out;
        for (WindowedPlayer* s : {&first, &second}) {
            ASSERT_TRUE(s->keys("q"));
            EXPECT_EQ(s->player->waitWithin(std::chrono::seconds(60), &s->out), 0);
        }
    }
    next = runNext("PAIR_RUN", env);
    EXPECT_EQ(next.out, "started\nloginType\t9999\n") << next.err;
    EXPECT_EQ(stored().value("qssn", 0), 100 + kit.guests) << stored().dump();
    EXPECT_TRUE(stored().contains("country")) << stored().dump();
}

namespace {

// How the first of two players leaves its switch.
enum class SwitchLeft
{
    WindowClosed,
    Killed,
};

class PlayerLeavesItsSwitch : public PlayerCommand, public ::testing::WithParamInterface<SwitchLeft>
{
};

} // namespace

// Two players of one game on one store, both in their windows and driven by
// keys; the first restores its guest by code, and while the server holds
// the migration its window is closed (its sign, the lock file, goes with it)
// or its run killed (the sign stays). The second, started before: while the
// first lives, the guest set aside is the player it tells of and a guest's
// sign-in there is refused as during a switch of its own; once the first has
// gone, its next call puts the guest back (and removes a sign left), and the
// guest's sign-in signs that guest in again (the server knows it by its
// number), which the file and the next start hold.
TEST_P(PlayerLeavesItsSwitch, TheOtherKeepsTheGuestSetAside)
{
    if (!runsInWindowByXdotool("VELMORA_SWITCH_LEFT_INNER"))
        return;
    useKitKey();
    const auto encipher = kitAnswer;
    std::mutex signedIn;
    std::vector<std::string> signInNumbers;
    KitServer server(work_.file("ca.pem"));
    server.setHandler([&](const KitServer::Received& r, int) {
        nlohmann::json answer = {{"errorCode", 9}};
        QVBytes key = QSRequest::commonKey();
        if (r.path == "/sdk/migration.qv")
            return KitServer::Answer{200, "", KitServer::Answer::Hold};
        if (r.path == "/sdk/signIn.qv") {
            // A guest signed in is itself again; a device without one gets a new guest.
            const std::string number = r.headers.count("qssn") ? r.headers.at("qssn") : "0";
            {
                std::lock_guard<std::mutex> lock(signedIn);
                signInNumbers.push_back(number);
            }
            const int64_t guest = number == "0" ? 5009 : std::stoll(number);
            answer = {{"errorCode", 0}, {"result", {{"qsSN", guest}, {"qsToken", "t" + std::to_string(guest)}}}};
        } else if (r.path == "/sdk/validateMGToken.qv") {
            answer = {{"errorCode", 0}};
        } else if (r.path == "/sdk/logoutSVC.qv") {
            answer = {{"errorCode", 0}};
            key = QSAPrefCtl::qssnKeyFor(5001);
        }
        return KitServer::Answer{200, encipher(key, answer)};
    });
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "qs:addEventListener('login', function(e) print('login', e.data.errorCode) end)\n"
                   "qs:addEventListener('getLoginType', function(e)\n"
                   "  print('loginType', e.data.result.loginType)\n"
                   "  if os.getenv('LEFT_RUN') == 'next' then application:exit() end\n"
                   "end)\n"
                   "stage:addEventListener(Event.KEY_DOWN, function(e)\n"
                   "  if e.keyCode == KeyCode.G then qs:login(9999)\n"
                   "  elseif e.keyCode == KeyCode.L then qs:getLoginType()\n"
                   "  elseif e.keyCode == KeyCode.R then qs:showDataRestore()\n"
                   "  elseif e.keyCode == KeyCode.Q then application:exit() end\n"
                   "end)\n"
                   "if os.getenv('LEFT_RUN') == 'next' then qs:getLoginType() end\n"
                   "print('started')\n");
    const std::vector<std::string> env = kitEnvironment(server, "com.example.left");
    const std::string file = guestStore("com.example.left");
    auto stored = [&] { return nlohmann::json::parse(slurp(file), nullptr, false); };
    auto sent = [&](const std::string& path) { return server.receivedCount(path); };
    auto signs = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
            n += entry.path().filename().string().rfind("sessionaside-", 0) == 0;
        return n;
    };
    {
        WindowedPlayer first = startWindowed(env, "first");
        WindowedPlayer second = startWindowed(env, "second");
        ASSERT_NE(first.window, 0u) << slurp(work_.file("first-stderr.txt"));
        ASSERT_NE(second.window, 0u) << slurp(work_.file("second-stderr.txt"));
        ASSERT_TRUE(first.keys("r"));
        ASSERT_TRUE(confirmRestoreByCode(first, [&] { return sent("/sdk/validateMGToken.qv"); }))
            << slurp(work_.file("first-stderr.txt"));
        ASSERT_TRUE(waitFor([&] { return sent("/sdk/migration.qv"); }));
        EXPECT_FALSE(stored().contains("loginType")) << stored().dump(); // signed out, the guest aside
        EXPECT_EQ(signs(), 1);

        // The first's switch runs.
        ASSERT_TRUE(second.keys("l"));
        ASSERT_TRUE(second.readLine("loginType\t9999\n")) << second.out;
        ASSERT_TRUE(second.keys("g"));
        ASSERT_TRUE(second.readLine("login\t10012\n")) << second.out;

        if (GetParam() == SwitchLeft::WindowClosed) {
            ASSERT_TRUE(xwindow_closeWindow(first.window));
            EXPECT_EQ(first.player->waitWithin(std::chrono::seconds(60), &first.out), 0)
                << slurp(work_.file("first-stderr.txt"));
            // Its sign went with it, the guest still aside.
            EXPECT_EQ(signs(), 0);
            EXPECT_TRUE(stored().contains("sessionAside")) << stored().dump();
        } else {
            kill(first.player->pid, SIGKILL);
            EXPECT_EQ(first.player->wait(), 128 + SIGKILL);
            EXPECT_EQ(signs(), 1);
        }

        ASSERT_TRUE(second.keys("l"));
        ASSERT_TRUE(second.readLine("loginType\t9999\n")) << second.out;
        // Written behind the call.
        EXPECT_TRUE(waitFor([&] { return !stored().contains("sessionAside"); })) << stored().dump();
        EXPECT_EQ(stored().value("qssn", 0), 5001) << stored().dump();
        EXPECT_EQ(stored().value("loginType", 0), 9999);
        EXPECT_EQ(signs(), 0);
        ASSERT_TRUE(second.keys("g"));
        ASSERT_TRUE(second.readLine("login\t0\n")) << second.out;
        ASSERT_TRUE(second.keys("q"));
        EXPECT_EQ(second.player->waitWithin(std::chrono::seconds(60), &second.out), 0);
        EXPECT_EQ(second.out, "started\nloginType\t9999\nlogin\t10012\nloginType\t9999\nlogin\t0\n");
    }
    server.releaseHeld();
    {
        std::lock_guard<std::mutex> lock(signedIn);
        EXPECT_EQ(signInNumbers, std::vector<std::string>{"5001"});
    }
    const Result next = runNext("LEFT_RUN", env);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "started\nloginType\t9999\n") << next.err;
    EXPECT_EQ(stored().value("qssn", 0), 5001) << stored().dump();
    EXPECT_EQ(stored().value("qsToken", ""), "t5001");
    EXPECT_FALSE(stored().contains("sessionAside"));
}

INSTANTIATE_TEST_SUITE_P(Kit, PlayerLeavesItsSwitch,
                         ::testing::Values(SwitchLeft::WindowClosed, SwitchLeft::Killed),
                         [](const ::testing::TestParamInfo<SwitchLeft>& info) {
                             return std::string(info.param == SwitchLeft::WindowClosed ? "WindowClosed" : "Killed");
                         });

// Two players of one game on a store whose disk is slow (each sync 700 ms
// longer), the second stopped (SIGSTOP, as Ctrl+Z or a debugger) in the
// middle of a write of the store. The first's sign-in then cannot have the
// store's lock within its bound: it answers 10013 with that reason, and
// writes nothing over the other's copy. Every sign-in answered 0 is the
// session the next start finds.
TEST_F(PlayerCommand, PlayersOnASlowStoreLoseNoSignIn)
{
    useKitKey();
    const auto encipher = kitAnswer;
    std::atomic<int> guests{0};
    KitServer server(work_.file("ca.pem"));
    server.setHandler([&](const KitServer::Received& r, int) {
        nlohmann::json answer = {{"errorCode", 9}};
        if (r.path == "/sdk/signIn.qv")
            answer = newGuestAnswer(guests);
        return KitServer::Answer{200, encipher(QSRequest::commonKey(), answer)};
    });
    // Each player takes the commands the test leaves in its documents, one
    // file a command: "<n>.txt" holding login, country or exit.
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "qs:addEventListener('login', function(e)\n"
                   "  local r = e.data.result\n"
                   "  print('login', e.data.errorCode, e.data.errorCode == 0 and r.qsSN or e.data.errorText)\n"
                   "end)\n"
                   "qs:addEventListener('getLoginType', function(e)\n"
                   "  print('loginType', e.data.result.loginType) application:exit()\n"
                   "end)\n"
                   "local n = 1\n"
                   "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "  local f = io.open('|D|' .. n .. '.txt')\n"
                   "  if not f then return end\n"
                   "  local command = f:read('*l') f:close() n = n + 1\n"
                   "  if command == 'login' then qs:login(9999)\n"
                   "  elseif command == 'country' then qs:setCountry('KR') print('country')\n"
                   "  elseif command == 'exit' then application:exit() end\n"
                   "end)\n"
                   "if os.getenv('SLOW_RUN') == 'next' then qs:getLoginType() end\n"
                   "print('started')\n");
    std::vector<std::string> env = kitEnvironment(server, "com.example.slow");
    for (const std::string& e : {"LD_PRELOAD=" + std::string(VELMORA_SLOW_SYNC), std::string("VELMORA_SLOW_SYNC_MS=700"),
                                 "VELMORA_SLOW_SYNC_MARK=" + work_.path(), std::string("VELMORA_STORE_WAIT=2")})
        env.push_back(e);
    const std::string folder = work_.file("config/velmora/com.example.slow");
    auto stored = [&] { return nlohmann::json::parse(slurp(folder + "/userdefaults.json"), nullptr, false); };
    // Whether some run holds the store's lock now.
    auto locked = [&] {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return held;
    };
    auto syncing = [&](pid_t pid) { return std::filesystem::exists(work_.file("syncing." + std::to_string(pid))); };
    struct Player
    {
        std::string name;
        std::unique_ptr<PipedPlayer> process;
        std::string out;
        int commands = 0;
    };
    auto start = [&](const std::string& name) {
        Player p{name, nullptr, "", 0};
        std::filesystem::create_directories(work_.file("docs-" + name));
        p.process = std::make_unique<PipedPlayer>(
            env,
            std::vector<std::string>{kPlayer, "--documents", work_.file("docs-" + name), "--temp", work_.file("temp"),
                                     "--headless", "--frames", "100000", project_.path()},
            work_.file(name + "-stderr.txt"));
        return p;
    };
    // Written aside and renamed into place: the player looks for the next
    // file every frame, and would read one made but not yet written as
    // empty, its command lost.
    auto command = [&](Player& p, const std::string& what) {
        const std::string file = work_.file("docs-" + p.name + "/" + std::to_string(++p.commands) + ".txt");
        std::ofstream(file + ".part") << what << "\n";
        std::filesystem::rename(file + ".part", file);
    };
    auto line = [](Player& p, const std::string& prefix) {
        std::string got;
        if (!p.process->readUntil(prefix, &got) || !p.process->readUntil("\n", &got))
            return std::string("(ended)");
        p.out += got;
        return got.substr(got.rfind(prefix));
    };

    Player first = start("first");
    Player second = start("second");
    ASSERT_EQ(line(first, "started"), "started\n") << slurp(work_.file("first-stderr.txt"));
    ASSERT_EQ(line(second, "started"), "started\n") << slurp(work_.file("second-stderr.txt"));
    command(first, "login");
    ASSERT_EQ(line(first, "login"), "login\t0\t101\n") << slurp(work_.file("first-stderr.txt"));
    // The first idle, the second changes a setting, written behind: stopped
    // while it holds the lock in a sync.
    ASSERT_TRUE(waitFor([&] { return !locked() && !syncing(first.process->pid); }));
    command(second, "country");
    ASSERT_EQ(line(second, "country"), "country\n");
    bool stopped = false;
    ASSERT_TRUE(waitFor([&] {
        if (!syncing(second.process->pid) || !locked())
            return false;
        // The lock seen held once the stop has taken hold, not before it
        // (the player is left waitable whatever came).
        siginfo_t info{};
        kill(second.process->pid, SIGSTOP);
        stopped = waitid(P_PID, static_cast<id_t>(second.process->pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
                  info.si_code == CLD_STOPPED && locked();
        if (!stopped)
            kill(second.process->pid, SIGCONT);
        return stopped;
    }));

    command(first, "login");
    EXPECT_EQ(line(first, "login"), "login\t10013\tThe session could not be saved: another run of the game kept the "
                                    "store locked past 2 s (" + folder + ")\n");
    EXPECT_EQ(guests, 2);
    kill(second.process->pid, SIGCONT);
    command(second, "exit");
    EXPECT_EQ(second.process->waitWithin(std::chrono::seconds(60), &second.out), 0)
        << slurp(work_.file("second-stderr.txt"));
    EXPECT_EQ(stored().value("qssn", 0), 101) << stored().dump();
    EXPECT_TRUE(stored().contains("country")) << stored().dump();

    command(first, "login");
    EXPECT_EQ(line(first, "login"), "login\t0\t103\n");
    command(first, "exit");
    EXPECT_EQ(first.process->waitWithin(std::chrono::seconds(60), &first.out), 0)
        << slurp(work_.file("first-stderr.txt"));
    const Result next = runNext("SLOW_RUN", env);
    EXPECT_EQ(next.out, "started\nloginType\t9999\n") << next.err;
    EXPECT_EQ(stored().value("qssn", 0), 103) << stored().dump();
    EXPECT_EQ(stored().value("qsToken", ""), "t3");
}

// Three players of one game on a store whose disk is slow (each sync 300 ms
// longer): two set a setting every frame, so that each always has its next
// write queued and takes the store's lock again as soon as it lets it go.
// The third schedules a local notification and exits: its write has the
// lock in its turn, and the notification is in the file; no write of any of
// them is refused.
TEST_F(PlayerCommand, EveryPlayerOnABusyStoreGetsItsTurn)
{
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "if os.getenv('TURN_RUN') == 'busy' then\n"
                   "  local n = 0\n"
                   "  stage:addEventListener(Event.ENTER_FRAME, function()\n"
                   "    n = n + 1\n"
                   "    qs:setCountry(n % 2 == 0 and 'KR' or 'US')\n"
                   "    if n == 2 then print('busy') end\n"
                   "  end)\n"
                   "else\n"
                   "  qs:dispatchLocalPushWithJson('{\"pushType\":1,\"notificationID\":7,\"message\":\"third\",'\n"
                   "    .. '\"time\":{\"hour\":1}}')\n"
                   "  print('scheduled')\n"
                   "  application:exit()\n"
                   "end\n");
    const std::string folder = work_.file("config/velmora/com.example.turns");
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + work_.file("config"), "XDG_DATA_HOME=" + work_.file("data"),
                                    "QSA_BUNDLE_ID=com.example.turns", "ASAN_OPTIONS=detect_leaks=0",
                                    "LD_PRELOAD=" + std::string(VELMORA_SLOW_SYNC), "VELMORA_SLOW_SYNC_MS=300",
                                    "VELMORA_STORE_WAIT=10"};
    auto start = [&](const std::string& name, const char* role) {
        std::vector<std::string> withRole = env;
        withRole.push_back(std::string("TURN_RUN=") + role);
        return std::make_unique<PipedPlayer>(
            withRole,
            std::vector<std::string>{kPlayer, "--documents", work_.file("docs-" + name), "--temp", work_.file("temp"),
                                     "--headless", "--frames", "100000", project_.path()},
            work_.file(name + "-stderr.txt"));
    };
    std::unique_ptr<PipedPlayer> busy[] = {start("first", "busy"), start("second", "busy")};
    for (auto& player : busy) {
        std::string out;
        ASSERT_TRUE(player->readUntil("busy\n", &out)) << out;
    }
    // Both have written, and go on.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(folder + "/userdefaults.json"); }));

    std::unique_ptr<PipedPlayer> third = start("third", "third");
    std::string out;
    EXPECT_EQ(third->waitWithin(std::chrono::seconds(60), &out), 0) << slurp(work_.file("third-stderr.txt"));
    EXPECT_EQ(out, "scheduled\n");
    const nlohmann::json scheduled = nlohmann::json::parse(slurp(folder + "/localnotifications.json"), nullptr, false);
    ASSERT_TRUE(scheduled.is_array()) << slurp(work_.file("third-stderr.txt"));
    ASSERT_EQ(scheduled.size(), 1u) << scheduled.dump();
    EXPECT_EQ(scheduled[0].value("alertBody", ""), "third");

    for (auto& player : busy) {
        kill(player->pid, SIGTERM);
        std::string rest;
        EXPECT_EQ(player->waitWithin(std::chrono::seconds(60), &rest), 0);
    }
    for (const char* name : {"first", "second", "third"}) {
        const std::string said = slurp(work_.file(std::string(name) + "-stderr.txt"));
        EXPECT_EQ(said.find("cannot write"), std::string::npos) << name << ": " << said;
    }
}

// Two players of one game on a store whose disk is slow (each sync 1 s
// longer), each in its window and driven by keys. The first restores its
// guest by code; the second's sign-in and sign-out, asked in the seconds
// after the first's Restore, while nothing of the restore has reached the
// file, are refused with 10012 and reach no server. The file, and the next
// start, hold the account restored.
TEST_F(PlayerCommand, TheOtherWindowIsRefusedFromTheMomentOfRestore)
{
    if (!runsInWindowByXdotool("VELMORA_RESTORE_MARK_INNER"))
        return;
    useKitKey();
    GuestsServer kit(work_.file("ca.pem"));
    KitServer& server = kit.server;
    project_.write("main.lua",
                   "local qs = require 'qsaccount'\n"
                   "qs:addEventListener('login', function(e) print('login', e.data.errorCode) end)\n"
                   "qs:addEventListener('logout', function(e) print('logout', e.data.errorCode) end)\n"
                   "qs:addEventListener('getLoginType', function(e)\n"
                   "  print('loginType', e.data.result.loginType) application:exit()\n"
                   "end)\n"
                   "stage:addEventListener(Event.KEY_DOWN, function(e)\n"
                   "  if e.keyCode == KeyCode.G then qs:login(9999)\n"
                   "  elseif e.keyCode == KeyCode.O then qs:logout()\n"
                   "  elseif e.keyCode == KeyCode.R then qs:showDataRestore()\n"
                   "  elseif e.keyCode == KeyCode.Q then application:exit() end\n"
                   "end)\n"
                   "if os.getenv('MARK_RUN') == 'next' then qs:getLoginType() end\n"
                   "print('started')\n");
    const std::vector<std::string> env = kitEnvironment(server, "com.example.mark");
    const std::vector<std::string> slowEnv = onSlowDisk(env, 2000);
    const std::string file = guestStore("com.example.mark");
    auto stored = [&] { return storeValues(file); };
    auto sent = [&](const std::string& path) { return server.receivedCount(path); };
    {
        WindowedPlayer first = startWindowed(slowEnv, "first");
        WindowedPlayer second = startWindowed(slowEnv, "second");
        ASSERT_NE(first.window, 0u) << slurp(work_.file("first-stderr.txt"));
        ASSERT_NE(second.window, 0u) << slurp(work_.file("second-stderr.txt"));
        ASSERT_TRUE(first.keys("r"));
        ASSERT_TRUE(confirmRestoreByCode(first, [&] { return sent("/sdk/validateMGToken.qv"); }))
            << slurp(work_.file("first-stderr.txt"));
        // Restore pressed: the second asks at once, and again once answered.
        ASSERT_TRUE(second.keys("g"));
        ASSERT_TRUE(second.readLine("login\t10012\n")) << second.out << slurp(work_.file("second-stderr.txt"));
        EXPECT_FALSE(stored().contains("sessionAside")) << "asked before the restore reached the file";
        ASSERT_TRUE(second.keys("o"));
        ASSERT_TRUE(second.readLine("logout\t10012\n")) << second.out;
        // The first, paused while the second had the focus, goes on.
        const std::string firstWindow = std::to_string(first.window);
        ASSERT_TRUE(WindowedPlayer::xdotool("windowraise " + firstWindow + " windowfocus " + firstWindow));

        // Five writes of the restore, each two slow syncs.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (stored().value("qssn", 0) != 7001 || stored().contains("sessionAside")) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << stored().dump();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(sent("/sdk/signIn.qv"), 0);
        EXPECT_EQ(sent("/sdk/logoutSVC.qv"), 1) << "the restore's own";
        ASSERT_TRUE(second.keys("q"));
        EXPECT_EQ(second.player->waitWithin(std::chrono::seconds(60), &second.out), 0);
        EXPECT_EQ(second.out, "started\nlogin\t10012\nlogout\t10012\n");
        ASSERT_TRUE(xwindow_closeWindow(first.window));
        EXPECT_EQ(first.player->waitWithin(std::chrono::seconds(60), &first.out), 0)
            << slurp(work_.file("first-stderr.txt"));
    }
    const Result next = runNext("MARK_RUN", env);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "started\nloginType\t9999\n") << next.err;
    EXPECT_EQ(stored().value("qssn", 0), 7001) << stored().dump();
    EXPECT_EQ(stored().value("qsToken", ""), "restored");
}

// A guest's sign-in in a window on a store whose disk is slow (each sync
// 1.5 s longer): the window is closed once the server has answered, while
// the store's writes go on. The run's end makes the sign-in's session, and
// the next start holds the new guest.
TEST_F(PlayerCommand, ClosingTheWindowAfterTheServersAnswerKeepsTheSignIn)
{
    if (!runsInWindowByXdotool("VELMORA_SIGNIN_CLOSE_INNER"))
        return;
    useKitKey();
    GuestsServer kit(work_.file("ca.pem"));
    KitServer& server = kit.server;
    // The country is asked after the sign-in, so the server has it once the
    // game has taken the sign-in's answer (the kit's requests go one at a
    // time).
    project_.write("main.lua", std::string(kPrintsSignIns) +
                   "stage:addEventListener(Event.KEY_DOWN, function(e)\n"
                   "  if e.keyCode == KeyCode.G then qs:login(9999) qs:getCountryFromServer() end\n"
                   "end)\n"
                   "if os.getenv('CLOSE_RUN') == 'next' then qs:getLoginType() end\n"
                   "print('started')\n");
    const std::vector<std::string> env = kitEnvironment(server, "com.example.close");
    const std::vector<std::string> slowEnv = onSlowDisk(env, 1500);
    const std::string file = work_.file("config/velmora/com.example.close/userdefaults.json");
    auto stored = [&] { return storeValues(file); };
    std::string out;
    {
        PipedPlayer player(slowEnv, playerArgs({"--frames", "100000", project_.path()}), work_.file("stderr.txt"));
        ASSERT_GT(player.pid, 0);
        const unsigned long window = focusedWindow(player, &out);
        ASSERT_NE(window, 0u) << slurp(work_.file("stderr.txt"));
        ASSERT_EQ(std::system("xdotool key --delay 60 g >/dev/null 2>&1"), 0);
        ASSERT_TRUE(waitFor([&] { return server.receivedCount("/sdk/getCountry.qv") > 0; }))
            << slurp(work_.file("stderr.txt"));
        EXPECT_NE(stored().value("loginType", 0), 9999) << "not yet written when the window closes";
        ASSERT_TRUE(xwindow_closeWindow(window));
        EXPECT_EQ(player.waitWithin(std::chrono::seconds(90), &out), 0) << slurp(work_.file("stderr.txt"));
    }
    EXPECT_EQ(server.receivedCount("/sdk/signIn.qv"), 1);
    const Result next = runNext("CLOSE_RUN", env);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "started\nloginType\t9999\n") << next.err;
    EXPECT_EQ(stored().value("qssn", 0), 101) << stored().dump();
    EXPECT_EQ(stored().value("qsToken", ""), "t1");
}
