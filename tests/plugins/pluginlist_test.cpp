/*
 * Checks, from a running script host, which plugins register and in what order, that their modules
 * wait in package.preload until required, and that json, bit, mime, socket and lfs answer scripts
 * as expected. Other tests hold require to project files and preloads, keep lfs writers out of the
 * read-only resource folder, rule out native loading and a second Lua library, and restart the
 * state. Every test builds on PluginTest and reads what its scripts print through output().
 */
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ggplugin.h"
#include "gvfs.h"
#include "plugintestutil.h"
#include "rawserver.h"

namespace {

// A plugin's reported name and version; the defaulted == lets the whole collected list be compared
// at once.
struct Identity
{
    std::string name;
    std::string version;
    bool operator==(const Identity&) const = default;
};

} // namespace

using PluginListTest = PluginTest;

// Walks ggplugin_plugins() in its own order, so the expected list pins the order as well as the
// identities; selector 4 must get null from every plugin.
TEST_F(PluginListTest, OrderNamesAndVersions)
{
    // SetUp already registered the plugins, so an exact match of twelve entries shows that
    // registering again lists none twice.
    plugins_registerAll(); // a second call adds nothing
    std::vector<Identity> identities;
    for (GGPlugin& plugin : ggplugin_plugins()) {
        const char* name = plugin.main(L, GGPLUGIN_NAME);
        const char* version = plugin.main(L, GGPLUGIN_VERSION);
        EXPECT_EQ(plugin.main(L, 4), nullptr);
        // A std::string cannot be built from a null pointer, so a missing answer is kept as
        // "(null)" and shows as a mismatch.
        identities.push_back({name ? name : "(null)", version ? version : "(null)"});
    }
    const std::vector<Identity> want = {
        {"vrkb", "1.0"},   {"GMedia", "1.0"}, {"Game Kit", "1.0"}, {"iAd", "1.0"}, {"LuaSQLite3", "1.0"},
        {"LuaSocket", "1.1"}, {"LuaFileSystem", "1.0"}, {"QSAccountForVelmora", "1.0"}, {"BitOp", "1.0"},
        {"tunelua", "1.0"}, {"tapjoylua", "1.0"}, {"Json", "1.0"},
    };
    EXPECT_EQ(identities, want);
}

TEST_F(PluginListTest, PreloadedButNotLoadedUntilRequired)
{
    // Keys are sorted so the pairs order cannot matter; none may be in package.loaded yet, and the
    // globals bit, lfs, socket, mime and json must be nil, so no module opens before a script
    // requires it.
    EXPECT_EQ(output(R"(
        local keys = {}
        for key in pairs(package.preload) do keys[#keys + 1] = key end
        table.sort(keys)
        print(table.concat(keys, " "))
        for _, key in ipairs(keys) do
            if package.loaded[key] ~= nil then print("loaded early: " .. key) end
        end
        print(bit, lfs, socket, mime, json)
    )"),
              "accelerometer bit box2d gamekit geolocation gyroscope iad json json.safe lfs lsqlite3 ltn12 media mime "
              "mime.core qsaccount socket socket.core socket.ftp socket.headers socket.http socket.mbox socket.smtp "
              "socket.tp socket.url tapjoylua tunelua vrkb\n"
              "nil\tnil\tnil\tnil\tnil\n");

    // Each opener is required twice and rawequal must hold, so require keeps the first result in
    // package.loaded instead of running the preload again.
    EXPECT_EQ(output(R"(
        for _, key in ipairs{"vrkb", "lsqlite3", "socket.core", "mime.core", "lfs", "qsaccount", "bit", "json",
                             "json.safe"} do
            local first = require(key)
            print(key, type(first), rawequal(first, require(key)))
        end
    )"),
              "vrkb\ttable\ttrue\nlsqlite3\ttable\ttrue\nsocket.core\ttable\ttrue\nmime.core\ttable\ttrue\n"
              "lfs\ttable\ttrue\nqsaccount\ttable\ttrue\nbit\ttable\ttrue\njson\ttable\ttrue\njson.safe\ttable\ttrue\n");
}

// Each library answers through its own opener, in this one interpreter.
TEST_F(PluginListTest, LibrariesWork)
{
    // Five bytes, the size lfs.attributes must report on the last line.
    documents_.write("seen.txt", "12345");
    const std::string documents = documents_.path();
    // Worked values: bit.band(0xff00, 0x0ff0) is 0x0f00, printed as 3840; bxor(5, 3) is 6, which
    // tohex pads to eight digits; lshift(1, 31) prints -2147483648, a signed 32-bit result.
    // safe.decode returns nil and the message where json.decode raises. The parentheses around
    // mime.unb64 keep only its first result.
    EXPECT_EQ(output(R"(
        local json, safe = require "json", require "json.safe"
        print(json.encode({1, "two", {three = 3}}), json.decode('{"a":[1,null]}').a[1])
        print(safe.decode("{broken"))
        print(pcall(json.decode, "{broken") == false)
        local bit = require "bit"
        print(bit.band(0xff00, 0x0ff0), bit.tohex(bit.bxor(5, 3)), bit.lshift(1, 31))
        local mime = require "mime.core"
        print(mime.b64("hello"), (mime.unb64("aGVsbG8=")))
        local socket = require "socket.core"
        print(type(socket.gettime()), type(socket.tcp))
        local lfs = require "lfs"
        print(lfs.attributes(")" + documents + R"(/seen.txt", "size"))
    )"),
              "[1,\"two\",{\"three\":3}]\t1\n"
              "nil\tExpected object key string but found invalid token at character 2\n"
              "true\n"
              "3840\t00000006\t-2147483648\n"
              "aGVsbG8=\thello\n"
              "number\tfunction\n"
              "5\n");
}

// A UTF-8 byte order mark opening a text (Windows editors write one) is
// skipped by every decoder, also those json.new() makes; anywhere else it is
// the invalid token it always was. Errors stay cjson's, with the script's
// position and the name "decode".
TEST_F(PluginListTest, JsonSkipsAByteOrderMark)
{
    // Five decoders read the same texts: both modules, an instance from each new(), and new() on
    // an instance. Positions count from after a skipped mark, so the mark alone gives T_END at
    // character 1 and bom.."[1" ends at character 3. Called from a Lua function, decode's error
    // carries "test:" and the line; called straight by pcall, it carries none. The number 12 is
    // read as the text "12".
    EXPECT_EQ(output(R"(
        local json, safe = require "json", require "json.safe"
        local bom = "\239\187\191"
        for _, m in ipairs{json, safe, json.new(), safe.new(), json.new().new()} do
            local value = m.decode(bom .. '{"a": [1, 2]}')
            print(value.a[2], m.decode(bom .. "7"), m.decode("[3]")[1])
        end
        print(pcall(json.decode, bom))
        print(safe.decode(bom .. "[1"))
        print(pcall(json.decode, "[" .. bom .. "1]"))
        print(safe.decode(" " .. bom .. "1"))
        print(pcall(function() return json.decode(bom .. "[1,") end))
        print(pcall(function() return json.decode() end))
        print(pcall(function() return json.decode({}) end))
        print(pcall(function() return safe.decode(1, 2) end))
        print(safe.decode({}))
        print(json.decode(12), safe.decode(12))
    )"),
              "2\t7\t3\n2\t7\t3\n2\t7\t3\n2\t7\t3\n2\t7\t3\n"
              "false\tExpected value but found T_END at character 1\n"
              "nil\tExpected comma or array end but found T_END at character 3\n"
              "false\tExpected value but found invalid token at character 2\n"
              "nil\tExpected value but found invalid token at character 2\n"
              "false\ttest:12: Expected value but found T_END at character 4\n"
              "false\ttest:13: bad argument #1 to 'decode' (expected 1 argument)\n"
              "false\ttest:14: bad argument #1 to 'decode' (string expected, got table)\n"
              "false\ttest:15: bad argument #1 to 'decode' (expected 1 argument)\n"
              "nil\tbad argument #1 to '?' (string expected, got table)\n"
              "12\t12\n");
}

// lfs's writers refuse the read-only project folder however it is spelled,
// as os.remove does; elsewhere they work. Its locks refuse the engine's
// streams, which are no C library files.
TEST_F(PluginListTest, LfsWritersRefuseTheProject)
{
    resource_.write("kept.txt", "x");
    ASSERT_TRUE(std::filesystem::create_directory(resource_.file("sub")));
    // show prints how many values came back before the values, so each refusal must be exactly
    // nil, the message and the numeric code. Afterwards nothing new exists in P and sub is still a
    // directory, while in D the same writers succeed and a link named in D may point into P.
    const std::string out = output("local P, D = '" + resource_.path() + "', '" + documents_.path() + "'\n" + R"(
        local lfs = require "lfs"
        local function show(...) print(select('#', ...), ...) end
        show(lfs.mkdir(P .. "/new"))
        show(lfs.mkdir(P .. "/sub/../new"))
        show(lfs.rmdir(P .. "/sub"))
        show(lfs.touch(P .. "/kept.txt"))
        show(lfs.link(P .. "/kept.txt", P .. "/link", true))
        show(lfs.link(P .. "/kept.txt", P .. "/hard"))
        show(lfs.lock_dir(P))
        print(lfs.attributes(P .. "/new"), lfs.attributes(P .. "/sub", "mode"), (lfs.attributes(P .. "/link")))
        print(lfs.mkdir(D .. "/made"), lfs.touch(D .. "/made"), lfs.rmdir(D .. "/made"))
        print(lfs.link(P .. "/kept.txt", D .. "/link", true))
        print(lfs.lock(io.stdout, "w"))
        print(lfs.unlock(io.stdout))
        print(pcall(lfs.lock, {}, "w"))
    )");
    const std::string P = resource_.path();
    EXPECT_EQ(out, "3\tnil\t" + P + "/new: Permission denied\t13\n"
                   "3\tnil\t" + P + "/sub/../new: Permission denied\t13\n"
                   "3\tnil\t" + P + "/sub: Permission denied\t13\n"
                   "3\tnil\t" + P + "/kept.txt: Permission denied\t13\n"
                   "3\tnil\t" + P + "/link: Permission denied\t13\n"
                   "3\tnil\t" + P + "/hard: Permission denied\t13\n"
                   "3\tnil\t" + P + ": Permission denied\t13\n"
                   "nil\tdirectory\tnil\n"
                   "true\ttrue\ttrue\n"
                   "true\n"
                   "nil\tfiles opened with io cannot be locked\n"
                   "nil\tfiles opened with io cannot be locked\n"
                   "false\tbad argument #1 to '?' (FILE* expected, got table)\n");
}

// require finds the project's own files and the preloaded modules, never the
// machine's Lua folders, whatever LUA_PATH and LUA_CPATH say.
class ModulePathTest : public PluginListTest
{
protected:
    // Set before the base SetUp builds the state, so the state starts with these system folders in
    // the environment and must ignore them.
    void SetUp() override
    {
        setenv("LUA_PATH", "/usr/share/lua/5.1/?.lua;/usr/local/share/lua/5.1/?.lua", 1);
        setenv("LUA_CPATH", "/usr/lib/x86_64-linux-gnu/lua/5.1/?.so", 1);
        PluginListTest::SetUp();
        gvfs_init(); // the file layer, as the player opens project files
    }
    // Undoes SetUp in reverse, unsetting the variables last so no later test inherits them.
    void TearDown() override
    {
        gvfs_cleanup();
        PluginListTest::TearDown();
        unsetenv("LUA_PATH");
        unsetenv("LUA_CPATH");
    }
};

// require passes the module name as the chunk's argument, so mine.arg is "mine"; kit is found
// through the ?/init.lua template.
TEST_F(ModulePathTest, ProjectFilesAndPreloadsOnly)
{
    resource_.write("mine.lua", "return {name = 'mine', arg = ...}");
    std::filesystem::create_directories(resource_.path() + "/kit");
    resource_.write("kit/init.lua", "return 'kit'");
    const std::string out = output(R"(
        print(package.path, package.cpath == "")
        print(require("mine").name, require("mine").arg, require("kit"))
        print(pcall(require, "cjson.util"))
    )");
    // Only the text up to the first "no file" is compared exactly; the searched files are checked
    // below, and none may lie under /usr/.
    EXPECT_EQ(out.substr(0, out.find("no file")),
              "|R|?.lua;|R|?/init.lua\ttrue\n"
              "mine\tmine\tkit\n"
              "false\tmodule 'cjson.util' not found:\n"
              "\tno field package.preload['cjson.util']\n\t") << out;
    EXPECT_NE(out.find("no file '|R|cjson/util.lua'\n\tno file '|R|cjson/util/init.lua'"), std::string::npos) << out;
    EXPECT_EQ(out.find("/usr/"), std::string::npos) << out;
}

// LuaSocket's Lua half is in the player: socket.http reaches a local server.
TEST_F(ModulePathTest, LuaSocketLuaModulesWork)
{
    // Whatever arrives, the server answers with the same five-byte body and an X-Seen header.
    RawServer server([](const std::string&, int) {
        return RawServer::Answer{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nX-Seen: yes\r\n\r\nhello"};
    });
    // require "socket" must yield the socket.core table itself; ltn12.pump.all returns 1 once the
    // source is drained, and the header is looked up as "x-seen", the lowercase name socket.http
    // stores.
    EXPECT_EQ(output(R"(
        local http, url, ltn12, mime = require "socket.http", require "socket.url", require "ltn12", require "mime"
        local socket = require "socket"
        print(rawequal(socket, require "socket.core"), type(socket.connect4))
        local parts = url.parse("http://user@example.org:8080/a/b?q=1#f")
        print(parts.host, parts.port, parts.path, parts.query, parts.fragment, parts.user)
        print(mime.b64("hello"), (mime.unb64("aGVsbG8=")))
        local chunks = {}
        print(ltn12.pump.all(ltn12.source.string("abc"), (ltn12.sink.table(chunks))), table.concat(chunks))
        local body, code, headers = http.request(")" + server.url("/x") + R"(")
        print(body, code, headers["x-seen"])
    )"),
              "true\tfunction\n"
              "example.org\t8080\t/a/b\tq=1\tf\tuser\n"
              "aGVsbG8=\thello\n"
              "1\tabc\n"
              "hello\t200\tyes\n");
    ASSERT_EQ(server.heads().size(), 1u);
    // rfind from position 0 tests that the single request head starts with the GET line for /x.
    EXPECT_EQ(server.heads()[0].rfind("GET /x HTTP/1.1\r\n", 0), 0u) << server.heads()[0];
}

// Native modules come only through package.preload: no C searchers and no
// loadlib, which could bring a second interpreter into the process.
TEST_F(PluginListTest, NoNativeLoading)
{
    // Two searchers are left in package.loaders and loadlib is nil; socket.unix is not preloaded,
    // so require must fail.
    const std::string out = output(R"(
        print(package.loadlib, #package.loaders)
        print(pcall(require, "socket.unix"))
    )");
    // The 44 characters are "nil\t2\n", 6, plus the 38 of the not-found header; the searched
    // places follow, and none may name a .so file.
    EXPECT_EQ(out.substr(0, 44), "nil\t2\nfalse\tmodule 'socket.unix' not found:\n") << out;
    EXPECT_EQ(out.find(".so'"), std::string::npos) << out;
}

// The process holds one Lua: the C++ build, linked into the program with the
// modules' openers; no interpreter library is mapped beside it.
TEST_F(PluginListTest, OneInterpreter)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        EXPECT_EQ(line.find("liblua"), std::string::npos) << line;

    // The program's own functions are found in no shared object.
    Dl_info info{};
    // dladdr returns 0 for an address in no loaded object, leaving dli_fname unset, hence the
    // ASSERT; the object holding lua_pushnil must not be a shared library.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&lua_pushnil), &info), 0);
    EXPECT_EQ(std::string(info.dli_fname).find(".so"), std::string::npos) << info.dli_fname;
}

// Unloading drops what the module keeps; a new state starts afresh.
TEST_F(PluginListTest, UnloadAndRestart)
{
    // An empty string from run means the require succeeded. After the restart L is fetched again,
    // as the old pointer belonged to the closed state; package.loaded has lost vrkb while its
    // preload entry remains, and requiring it again gives a working module.
    ASSERT_EQ(run("vrkb = require 'vrkb'"), "");
    app_->deinitialize();
    app_->initialize();
    L = app_->getLuaState();
    EXPECT_EQ(output("print(package.loaded.vrkb, type(package.preload.vrkb), type(require('vrkb').log))"),
              "nil\tfunction\tfunction\n");
}
