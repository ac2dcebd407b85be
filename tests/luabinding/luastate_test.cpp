/*
 * Tests the engine's Lua state by running scripts that assert inside Lua, so runLua returning an
 * empty message means every check held. Each test gets a fresh pool-allocated state with the
 * engine libraries opened. The state's output function feeds a vector, and three new temporary
 * folders act as the drives: unprefixed and |R| paths reach the assets folder, |D| the docs folder
 * and |T| the tmp folder. SetUp must register the drives, start gvfs and set the code key before
 * the state opens its libraries. TearDown closes the state before cleaning up gvfs and gpath and
 * deleting the folder tree. Several tests compare the engine's output with a stock Lua state's
 * output for the same script.
 */
#include "luastate.h"
#include "luapool.h"
#include "outofmemory.h"
#include "luatestutil.h"

#include "gclock.h"
#include "gpath.h"
#include "gvfs.h"
#include "memoryrelease.h"
#include "testutil/drives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One call of the output function: the text it received and the raw length argument, so a test can
// tell counted writes (length 0 or more) from NUL-terminated ones (-1 from print).
struct Piece
{
    std::string text;
    int length;
};

// Output function given to lua_setoutputfunc, with data pointing at the fixture's output_ vector.
// A negative length reads the text up to its first NUL. Otherwise exactly length bytes are copied,
// so io.write('\0b') arrives as two bytes with its zero intact.
void capture(const char* text, int length, void* data)
{
    static_cast<std::vector<Piece>*>(data)->push_back(
        {length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length)), length});
}

// A script's first line: add(...) puts its values, as text, in one line of
// the table "out".
const std::string kAddLine = "local out = {} local function add(...) local t = {...} "
                             "for i = 1, select('#', ...) do t[i] = tostring(t[i]) end "
                             "out[#out + 1] = table.concat(t, ' ') end";

// Key used both to scramble files written with scramble = true and as the key gvfs reads project
// code with, so such files read back as their plain text.
const unsigned char kCodeKey[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                    0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf0, 0x0f};

// Fixture giving each test its own drive folders, vfs setup and Lua state; output_ collects
// everything the state prints.
class LuaState : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six trailing X characters in place, so the template must be a
        // writable array rather than a string literal.
        char pattern[] = "/tmp/velmora-luastate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The lib folder is where require finds modules once a script sets package.path to
        // '|R|lib/?.lua'.
        fs::create_directories(root_ / "app" / "assets" / "lib");
        fs::create_directories(root_ / "docs");
        fs::create_directories(root_ / "tmp");

        // Argument order decides the mapping: assets first, docs second, tmp third, matching |R|,
        // |D| and |T| in the scripts.
        testutil::setUpDrives((root_ / "app" / "assets").c_str(), (root_ / "docs").c_str(), (root_ / "tmp").c_str());
        gvfs_init();
        gvfs_setCodeKey(kCodeKey);

        // An ASSERT failure here only returns from SetUp, which is why TearDown checks L before
        // closing it.
        L = lua_newstate(luaPoolAlloc, nullptr);
        ASSERT_NE(L, nullptr);
        // The output function is installed before the libraries open, so every print from the
        // first script on goes to output_.
        lua_setoutputfunc(L, capture, &output_);
        luastate_openlibs(L);
    }

    void TearDown() override
    {
        // L stays null when SetUp failed before creating the state.
        if (L)
            lua_close(L);
        gvfs_cleanup();
        gpath_cleanup();
        // Also removes whatever the scripts wrote, including the links made by the
        // remove-and-rename test.
        fs::remove_all(root_);
    }

    // content is taken by value because scrambling works in place on that copy, from offset 0.
    // Binary mode writes the scrambled bytes and newlines without any translation.
    void writeFile(const fs::path& path, std::string content, bool scramble = false)
    {
        if (scramble)
            gvfs_scramble(kCodeKey, 0, content.data(), content.size());
        std::ofstream(path, std::ios::binary) << content;
    }

    // Pieces with length -1 were already cut at their first NUL by capture, so the joined text
    // shows what print delivered.
    std::string joined() const
    {
        std::string s;
        for (const Piece& p : output_)
            s += p.text;
        return s;
    }

    fs::path assets() const { return root_ / "app" / "assets"; }
    fs::path docs() const { return root_ / "docs"; }

    // Owned by the fixture and closed in TearDown.
    lua_State* L = nullptr;
    fs::path root_;
    // Appended to by capture and cleared by tests that check separate runs.
    std::vector<Piece> output_;
};

} // namespace

// print makes one call per argument, one per tab between arguments and one for the final newline,
// all with length -1. For example, three arguments give six pieces: "1", tab, "a", tab, "nil",
// newline.
TEST_F(LuaState, PrintGoesThroughTheOutputFunction)
{
    ASSERT_EQ(runLua(L, "print(1, 'a', nil)"), "");
    const std::vector<std::string> want = {"1", "\t", "a", "\t", "nil", "\n"};
    ASSERT_EQ(output_.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(output_[i].text, want[i]) << i;
        EXPECT_EQ(output_[i].length, -1) << i;
    }

    output_.clear();
    ASSERT_EQ(runLua(L, "print()"), "");
    ASSERT_EQ(output_.size(), 1u);
    EXPECT_EQ(output_[0].text, "\n");

    // Coroutines share the main state's output; embedded zeros cut the text.
    output_.clear();
    // The C++ escape produces a real NUL in the Lua string. Because the call uses length -1, only
    // "co" reaches the output before the newline.
    ASSERT_EQ(runLua(L, "coroutine.wrap(function() print('co\\0tail') end)()"), "");
    EXPECT_EQ(joined(), "co\n");

    EXPECT_EQ(lua_getoutputfunc(L), capture);
    // A __tostring that returns a table must make print fail with this message rather than print
    // anything.
    EXPECT_NE(runLua(L, "print(setmetatable({}, {__tostring = function() return {} end}))")
                  .find("'tostring' must return a string to 'print'"),
              std::string::npos);
}

// Before luastate_openlibs a new state already uses the default output, and print then writes to
// the process's standard output.
TEST_F(LuaState, DefaultOutputIsStandardOutput)
{
    lua_State* fresh = lua_newstate(luaPoolAlloc, nullptr);
    EXPECT_EQ(lua_getoutputfunc(fresh), lua_defaultoutput);
    luastate_openlibs(fresh);
    testing::internal::CaptureStdout();
    EXPECT_EQ(runLua(fresh, "print('hello', 2)"), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\t2\n");
    lua_close(fresh);
}

namespace {

// An engine finalizer that calls back into Lua, where a script asks for
// collections.
int probeFinalizer(lua_State* L)
{
    // Calls the script's global onFinalize with no arguments when it is a function. Otherwise it
    // pops the looked-up value so the finalizer leaves the stack balanced.
    lua_getglobal(L, "onFinalize");
    if (lua_isfunction(L, -1))
        lua_call(L, 0, 0);
    else
        lua_pop(L, 1);
    return 0;
}

} // namespace

// The probe userdata is dropped at once, so the first full collection runs its finalizer. Inside
// the finalizer, the script's and the engine's collections must do nothing: collect gives 0, step
// gives true, the memory count does not drop, and luastate_gc returns 0.
TEST_F(LuaState, FinalizerGuardIgnoresCollections)
{
    lua_newtable(L);
    // The metatable's __gc is the engine's wrapper around probeFinalizer, kept in a global so
    // newProbe can find it.
    luastate_pushfinalizer(L, probeFinalizer);
    lua_setfield(L, -2, "__gc");
    lua_setglobal(L, "probeMeta");
    // A one-byte userdata is enough: only its metatable matters.
    lua_pushcfunction(L, [](lua_State* L) {
        lua_newuserdata(L, 1);
        lua_getglobal(L, "probeMeta");
        lua_setmetatable(L, -2);
        return 1;
    });
    lua_setglobal(L, "newProbe");
    // Reports from inside the finalizer whether the guard is active and what an engine-side
    // collection returns.
    lua_pushcfunction(L, [](lua_State* L) {
        lua_pushboolean(L, luastate_inFinalizer(L));
        lua_pushinteger(L, luastate_gc(L, LUA_GCCOLLECT, 0));
        return 2;
    });
    lua_setglobal(L, "engineCollect");

    ASSERT_EQ(runLua(L, R"(
        results = {}
        function onFinalize()
            local garbage = {}
            for i = 1, 1000 do garbage[i] = {} end
            garbage = nil
            local before = collectgarbage('count')
            results.collect = collectgarbage('collect')
            results.step = collectgarbage('step')
            results.kept = collectgarbage('count') >= before
            results.inside, results.engine = engineCollect()
            results.runs = (results.runs or 0) + 1
        end
        newProbe()
        collectgarbage('collect')
        collectgarbage('collect')
        assert(results.runs == 1, 'finalizer did not run')
        assert(results.collect == 0, 'collect returned ' .. tostring(results.collect))
        assert(results.step == true, 'step returned ' .. tostring(results.step))
        assert(results.kept, 'a collection ran inside the finalizer')
        assert(results.inside == true and results.engine == 0)
        -- outside a finalizer everything works as usual
        assert(select('#', collectgarbage('step')) == 1)
        assert(collectgarbage('collect') == 0)
        assert(type(collectgarbage('count')) == 'number')
    )"), "");
    // The guard must be off again once the finalizer has returned.
    EXPECT_FALSE(luastate_inFinalizer(L));
}

// A script's own finalizer is guarded the same way, and a debug hook the
// script set survives the guard's look.
TEST_F(LuaState, FinalizerGuardCoversScriptFinalizers)
{
    // Forty proxies dropped together make one collection run their finalizers back to back. The
    // running and nested flags would catch a finalizer started inside another. The call hook
    // counts calls, and a count above zero proves the guard left the script's hook in place.
    ASSERT_EQ(runLua(L, R"(
        local calls = 0
        debug.sethook(function() calls = calls + 1 end, 'c')
        results = {}
        local running, nested = false, false
        for i = 1, 40 do
            getmetatable(newproxy(true)).__gc = function()
                -- A collection that ran here would run the next finalizer
                -- inside this one.
                nested = nested or running
                running = true
                results[#results + 1] = {collectgarbage('step'), collectgarbage('collect')}
                running = false
            end
        end
        collectgarbage('collect')
        debug.sethook()
        assert(#results == 40, 'finalizers run: ' .. #results)
        assert(not nested, 'a collection ran inside a finalizer')
        for _, r in ipairs(results) do
            assert(r[1] == true and r[2] == 0, 'step ' .. tostring(r[1]) .. ', collect ' .. tostring(r[2]))
        end
        assert(calls > 0, 'the script hook was lost')
        assert(collectgarbage('step') ~= nil)
    )"), "");
    EXPECT_FALSE(luastate_inFinalizer(L));
}

// Native memory told to the collector drives it as that much Lua memory
// would: a dropped object is collected right away, not when Lua's own
// small allocations add up. A stopped collector stays stopped.
TEST_F(LuaState, ExternalMemoryStepsTheCollector)
{
    // The byte count arrives as a Lua number and is truncated to long long before it is reported.
    lua_pushcfunction(L, [](lua_State* L) {
        luastate_gcExternal(L, static_cast<long long>(luaL_checknumber(L, 1)));
        return 0;
    });
    lua_setglobal(L, "external");
    // 512 bytes stays under the one-kilobyte threshold, so the proxy survives. 64 MiB drives a
    // collection that finalizes it. While the collector is stopped, the same amount changes
    // nothing until restart.
    ASSERT_EQ(runLua(L, R"(
        collected = 0
        local function drop()
            getmetatable(newproxy(true)).__gc = function() collected = collected + 1 end
        end
        collectgarbage('collect')
        drop()
        external(512) -- under a kilobyte: no step
        assert(collected == 0, 'collected too early')
        external(64 * 1024 * 1024)
        assert(collected == 1, 'not collected: ' .. collected)

        collectgarbage('stop')
        drop()
        external(64 * 1024 * 1024)
        assert(collected == 1, 'a stopped collector ran')
        collectgarbage('restart')
        external(64 * 1024 * 1024)
        assert(collected == 2, 'not collected after restart: ' .. collected)
    )"), "");
}

// A collection every frame must not give memory back every frame: only one
// that freed much asks (the release policy is memoryrelease's).
TEST_F(LuaState, OnlyACollectionThatFreedMuchAsksForARelease)
{
    // With the manual clock far ahead, no earlier release can hold a new one back. The loop drains
    // requests left by setup so that the next take reflects only this test.
    clockSetManualTime(1e6); // long after any release
    while (memoryrelease_take()) {
    }
    // A thousand small tables freed is not enough to ask for a release.
    ASSERT_EQ(runLua(L, "local t = {} for i = 1, 1000 do t[i] = {} end t = nil collectgarbage('collect')"), "");
    EXPECT_FALSE(memoryrelease_take());
    // A million-entry array freed is expected to ask for a release.
    ASSERT_EQ(runLua(L, "local t = {} for i = 1, 1000000 do t[i] = i end t = nil collectgarbage('collect')"), "");
    EXPECT_TRUE(memoryrelease_take());
    // Returns the clock to real time for the tests that follow. An EXPECT failure above does not
    // skip this line.
    clockClearManualTime();
}

// The script reads and writes through the drives and checks Lua's io results. The errno codes
// checked are 13 (permission denied), 2 (no such file), 22 (invalid mode), 36 (name too long) and
// 9 (bad descriptor, standard input).
TEST_F(LuaState, IoOpensThroughTheDrives)
{
    writeFile(assets() / "data.txt", "line one\nline two\n42 7.5\n");
    // seek('set', 18) skips "line one\n" and "line two\n", nine bytes each, landing on "42 7.5".
    // The two '*n' reads then give 42 and 7.5, and only the final newline is left for '*a'.
    ASSERT_EQ(runLua(L, R"(
        local f = assert(io.open('|D|out.txt', 'w'))
        assert(f:write('alpha', 1, '\n', 'beta\n') == true)
        assert(f:close())
        assert(io.type(f) == 'closed file')
        local lines = {}
        for l in io.lines('|D|out.txt') do lines[#lines + 1] = l end
        assert(#lines == 2 and lines[1] == 'alpha1' and lines[2] == 'beta', table.concat(lines, '|'))

        local r = assert(io.open('data.txt'))
        assert(io.type(r) == 'file')
        assert(r:read('*l') == 'line one')
        assert(r:read(4) == 'line')
        assert(r:seek('set', 18) == 18)
        local a, b = r:read('*n', '*n')
        assert(a == 42 and b == 7.5, tostring(a) .. ' ' .. tostring(b))
        assert(r:read('*a') == '\n')
        assert(r:read('*l') == nil and r:read(0) == nil)
        r:close()

        local f2, message, code = io.open('|R|data.txt', 'w')
        assert(f2 == nil and code == 13, tostring(message))
        assert(message == '|R|data.txt: Permission denied', message)
        local f3, m3, c3 = io.open('|D|missing/none.txt')
        assert(f3 == nil and c3 == 2, m3)
        local bad = select(3, io.open('|D|x', 'q'))
        assert(bad == 22)

        assert(io.tmpfile() == nil)
        local p, pm = pcall(io.popen, 'ls')
        assert(p == false and pm == "'popen' not supported", tostring(pm))
        assert(select(2, pcall(function() io.popen('ls') end)):find(":%d+: 'popen' not supported$"))
        assert(io.stdout:close() == nil)
        -- standard input stays closed to scripts
        local ok, m, c = io.read()
        assert(ok == nil and c == 9, tostring(m))
        assert(io.flush() == true)

        io.output('|D|default.txt')
        io.write('via default')
        io.close()
        io.input('|D|default.txt')
        assert(io.read('*a') == 'via default')
        assert(not pcall(io.input, '|D|nothing-here'))
    )"), "");
    // The file written through |D| must be in the docs folder.
    std::ifstream in(docs() / "out.txt");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "alpha1");
    // The refused open of |R|data.txt for writing must leave no data.txt.tmp beside the original.
    EXPECT_FALSE(fs::exists(assets() / "data.txt.tmp"));
}

// io.write and io.stdout write as print does (through the output function,
// embedded zeros and all); io.stderr reaches the process's standard error.
TEST_F(LuaState, StandardOutputAndErrorReachTheirStreams)
{
    // Captured before the script runs, because io.stderr writes straight to the process's standard
    // error rather than through the output function.
    testing::internal::CaptureStderr();
    const std::string error = runLua(L, R"(
        assert(io.write('a', 1.5, '\0b') == true)
        assert(io.stdout:write('c\n') == true)
        assert(io.output() == io.stdout and io.stdout:flush() == true)
        assert(io.stderr:write('to stderr ', 42, '\n') == true)
        assert(io.stdout:seek() == nil)
    )");
    const std::string stderrText = testing::internal::GetCapturedStderr();
    ASSERT_EQ(error, "");
    std::string written;
    // Writes through io.write and io.stdout come with counted lengths, so substr keeps embedded
    // zeros that a NUL-terminated copy would lose.
    for (const Piece& p : output_) {
        EXPECT_GE(p.length, 0);
        written += p.text.substr(0, static_cast<size_t>(p.length));
    }
    // 'a' (1 byte), '1.5' (3), '\0b' (2) and 'c\n' (2) add up to these 8 bytes.
    EXPECT_EQ(written, std::string("a1.5\0bc\n", 8));
    EXPECT_EQ(stderrText, "to stderr 42\n");
}

TEST_F(LuaState, ScriptsLoadThroughTheDrivesScrambledOrNot)
{
    writeFile(assets() / "main.lua", "#!/usr/bin/env lua\nvalue = 'main'\nerror('at line three')\n", true);
    writeFile(assets() / "lib" / "util.lua", "return { name = ... }\n", true);
    // Written unscrambled to the docs folder, and it must still load: the scrambled and plain
    // files load the same way. loadfile(...)(2) gives 1 + 2 = 3; dofile passes no arguments,
    // giving 1 + 0 = 1.
    writeFile(docs() / "plain.lua", "return 1 + (... or 0)\n");

    ASSERT_EQ(runLua(L, R"(
        local chunk, message = loadfile('main.lua')
        assert(chunk, message)
        local ok, err = pcall(chunk)
        assert(not ok and err == 'main.lua:3: at line three', err)
        assert(value == 'main')

        assert(loadfile('|D|plain.lua')(2) == 3)
        assert(dofile('|D|plain.lua') == 1)

        -- standard input is closed to scripts
        local stdin, err0 = loadfile()
        assert(stdin == nil and err0:find('^cannot read stdin: '), err0)

        local none, why = loadfile('|D|absent.lua')
        assert(none == nil and why:find('cannot open |D|absent.lua', 1, true), why)
        local ok2, err2 = pcall(dofile, '|D|absent.lua')
        assert(not ok2 and err2:find('cannot open', 1, true))

        package.path = '|R|?.lua;|R|lib/?.lua'
        local util = require('util')
        assert(util.name == 'util')
        local ok3, err3 = pcall(require, 'nowhere')
        assert(not ok3 and err3:find("no file '|R|lib/nowhere.lua'", 1, true), err3)

        -- native modules come only through package.preload
        assert(package.loadlib == nil)
        assert(#package.loaders == 2)
        package.preload.native = function() return 'preloaded' end
        assert(require('native') == 'preloaded')
    )"), "");
}

// Code read with another key than its own is random bytes to the parser:
// its error says so and names the setting. Text that does not parse (UTF-8
// included) gets the parser's error alone.
TEST_F(LuaState, ScrambledWithAnotherKeyIsNamed)
{
    // The text is scrambled twice, first with another key and then by writeFile with the project
    // key. Loading removes only the project key's layer, so the parser sees random bytes and the
    // error gets the scramble note.
    std::string code = "print('scrambled with another key')\n";
    const unsigned char otherKey[16] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    gvfs_scramble(otherKey, 0, code.data(), code.size());
    writeFile(assets() / "other.lua", code, true);
    writeFile(assets() / "typo.lua", "x = = 1\n", true);
    writeFile(assets() / "accents.lua", "x = \xc2\xbfqu\xc3\xa9?\n", true);

    ASSERT_EQ(runLua(L, R"lua(
        local note = "(the file looks scrambled: VELMORA_CODE_KEY holds the key to the project's code)"
        local chunk, message = loadfile('other.lua')
        assert(chunk == nil and message:find('^other%.lua:%d+: ') and message:sub(-#note) == note, message)
        for _, name in ipairs({'typo.lua', 'accents.lua'}) do
            local c, m = loadfile(name)
            assert(c == nil and m:find('^' .. name:gsub('%.', '%%.') .. ':1: ') and not m:find('scrambled'), m)
        end
    )lua"), "");
}

// A crafted precompiled chunk can crash the interpreter: only the project's
// own files may hold one; loadstring, load and writable drives refuse them.
TEST_F(LuaState, PrecompiledChunksOnlyFromTheProject)
{
    // string.dump produces a precompiled chunk, which every loading route must refuse. The load
    // reader sees refusal after its first three-byte piece, so one piece is left over. Text chunks
    // still load through loadstring and through load with a reader.
    ASSERT_EQ(runLua(L, R"(
        local refused = "precompiled chunks are accepted only from the project's own files"
        local code = string.dump(function(x) return x * 2 end)
        local f = assert(io.open('|D|compiled.luac', 'wb'))
        f:write(code)
        f:close()
        local chunk, err = loadfile('|D|compiled.luac')
        assert(chunk == nil and err == '|D|compiled.luac: ' .. refused, err)
        local ok, err2 = pcall(dofile, '|D|compiled.luac')
        assert(not ok and err2 == '|D|compiled.luac: ' .. refused, err2)
        package.path = '|D|?.luac'
        local ok3, err3 = pcall(require, 'compiled')
        assert(not ok3 and err3:find(refused, 1, true), err3)

        chunk, err = loadstring(code)
        assert(chunk == nil and err == refused, err)
        local pieces = {code:sub(1, 3), code:sub(4)}
        chunk, err = load(function() return table.remove(pieces, 1) end)
        assert(chunk == nil and err == refused, err)
        assert(#pieces == 1, "the reader stops at the first piece")

        -- text still loads every way
        assert(loadstring('return 1 + ...', 'x')(1) == 2)
        pieces = {'return ', '4'}
        assert(load(function() return table.remove(pieces, 1) end)() == 4)
        local c4, err4 = load(function() return {} end)
        assert(c4 == nil and err4:find('reader function must return a string', 1, true), err4)
        chunk, err = loadstring('return +', '=bad')
        assert(chunk == nil and err:find('^bad:1:'), err)
    )"), "");
    // The project's own files may hold one.
    fs::copy_file(docs() / "compiled.luac", assets() / "compiled.luac");
    // Copied into the assets folder, the same bytes load both unprefixed and through |R|: 21 * 2 =
    // 42 and 5 * 2 = 10.
    ASSERT_EQ(runLua(L, R"(
        assert(loadfile('compiled.luac')(21) == 42)
        assert(loadfile('|R|compiled.luac')(5) == 10)
    )"), "");
}

TEST_F(LuaState, RemoveAndRenameAreVetted)
{
    writeFile(assets() / "keep.txt", "resource");
    writeFile(docs() / "a.txt", "a");
    // A link is an entry of its own folder; a linked folder is followed.
    fs::create_symlink(assets() / "keep.txt", docs() / "link.txt");
    // A linked folder is followed, so paths through assetsdir reach the assets and must be refused
    // with code 13.
    fs::create_symlink(assets(), docs() / "assetsdir");
    // 5000 characters plus the prefix, which must be refused with code 36 (name too long) rather
    // than reach the file system.
    const std::string longName = "|D|" + std::string(5000, 'n');
    lua_pushstring(L, longName.c_str());
    lua_setglobal(L, "longName");

    ASSERT_EQ(runLua(L, R"(
        assert(os.rename('|D|a.txt', '|T|b.txt') == true)
        assert(io.open('|T|b.txt'):read('*a') == 'a')
        assert(os.remove('|T|b.txt') == true)
        local r, m, c = os.remove('|T|b.txt')
        assert(r == nil and c == 2 and m:find('^|T|b.txt: '), m)

        r, m, c = os.remove('|R|keep.txt')
        assert(r == nil and c == 13, m)
        r, m, c = os.remove('|D|../app/assets/keep.txt')
        assert(r == nil and c == 13, m)
        r, m, c = os.rename('|R|keep.txt', '|D|stolen.txt')
        assert(r == nil and c == 13, m)
        local f = assert(io.open('|D|new.txt', 'w')); f:close()
        r, m, c = os.rename('|D|new.txt', '|D|../app/assets/keep.txt')
        assert(r == nil and c == 13, m)

        r, m, c = os.remove('|D|assetsdir/keep.txt')
        assert(r == nil and c == 13, m)
        r, m, c = os.rename('|D|assetsdir/keep.txt', '|D|stolen.txt')
        assert(r == nil and c == 13, m)
        assert(os.remove('|D|link.txt') == true)

        r, m, c = os.remove(longName)
        assert(r == nil and c == 36, m)
    )"), "");
    // Every refused remove and rename left the resource file in place.
    EXPECT_TRUE(fs::exists(assets() / "keep.txt"));
    EXPECT_FALSE(fs::is_symlink(docs() / "link.txt"));
}

// Standard input is closed to scripts, so debug.debug reads nothing and returns; the test only
// needs the call to come back without an error.
TEST_F(LuaState, DebugDebugReadsTheStreamsStandardInput)
{
    // Standard input is closed to scripts: debug.debug returns at once.
    ASSERT_EQ(runLua(L, "debug.debug()"), "");
}

// coroutine.resume and coroutine.wrap, replaced for the interrupt, give
// what Lua's own give: results, yields through nested coroutines, status,
// errors and their positions, argument errors.
TEST_F(LuaState, CoroutinesBehaveAsLuasOwn)
{
    const std::string script = kAddLine + R"(
        local co
        co = coroutine.create(function(a, b)
            add('inside', coroutine.status(co), coroutine.running() == co)
            local c = coroutine.yield(a + b)
            local inner = coroutine.create(function()
                add('outer is', coroutine.status(co))
                coroutine.yield('in')
                error('inner')
            end)
            add(coroutine.resume(inner))
            add(coroutine.resume(inner))
            add(coroutine.resume(inner))
            return c * 2, 'done'
        end)
        add(coroutine.resume(co, 1, 2))
        add(coroutine.status(co))
        add(coroutine.resume(co, 5))
        add(coroutine.resume(co))
        add(coroutine.running())
        add(select('#', coroutine.resume(coroutine.create(function() end))))
        local double = coroutine.wrap(function(x) while true do x = coroutine.yield(x * 2) end end)
        add(double(1), double(2))
        local outer = coroutine.wrap(function()
            local inner = coroutine.wrap(function() coroutine.yield(1) coroutine.yield(2) end)
            coroutine.yield(inner() + inner())
        end)
        add(outer())
        local failing = coroutine.wrap(function() error('boom') end)
        add(pcall(function() failing() end))
        add(pcall(function() failing() end))
        local object = setmetatable({}, {__tostring = function() return 'object' end})
        add(pcall(function() coroutine.wrap(function() error(object) end)() end))
        add(pcall(function() coroutine.wrap(function() error(42) end)() end))
        add(pcall(function() coroutine.resume(1) end))
        add(pcall(function() coroutine.wrap(print) end))
        add(pcall(coroutine.resume))
        result = table.concat(out, '\n')
    )";
    const std::string expected = runStockLuaResult(script);
    // Proves that the stock run reached the resume of the dead coroutine, so the comparison is not
    // between two early failures.
    EXPECT_NE(expected.find("test:31: cannot resume dead coroutine"), std::string::npos) << expected;
    EXPECT_EQ(runLuaResult(L, script), expected);
}

// A pattern that would nest the matcher past the bound is an error that
// pcall catches, from each of the functions, as a method too and inside a
// coroutine; the state goes on.
TEST_F(LuaState, TooDeepAPatternIsAnErrorPcallCatches)
{
    const std::string script = R"lua(
        local s, p = string.rep("a", 300000), string.rep("a?", 300000)
        local out = {}
        local function try(f, ...)
            local ok, message = pcall(f, ...)
            out[#out + 1] = tostring(ok) .. " " .. tostring(message)
        end
        try(string.find, s, p)
        try(function() return s:match(p) end)
        try(string.gmatch, s, p)
        try(string.gfind, s, p)
        try(string.gsub, s, p, "")
        try(string.find, s, string.rep("a*", 10001))
        try(string.find, "", string.rep("a-", 10001))
        try(coroutine.wrap(function() return string.find(s, p) end))
        try(string.find, 3, string.rep("3?", 10001) .. "()")
        out[#out + 1] = tostring(string.find("abc", "b"))
        result = table.concat(out, "\n")
    )lua";
    const std::string result = runLuaResult(L, script);
    // Eight failures in the order of the try calls, then the number-subject find giving start 1,
    // then find("abc", "b") giving 2.
    const char* lines[] = {"false test:5: pattern too complex",  "false test:9: pattern too complex",
                           "false test:5: pattern too complex",  "false test:5: pattern too complex",
                           "false test:5: pattern too complex",  "false test:5: pattern too complex",
                           "false test:5: pattern too complex",  "false test:15: pattern too complex",
                           "true 1", "2"};
    std::string expected;
    for (const char* line : lines)
        expected += std::string(expected.empty() ? "" : "\n") + line;
    EXPECT_EQ(result, expected);
}

// The check reads a pattern as Lua 5.1 does: "^" is the anchor of find,
// match and gsub (and a character to gmatch), the pattern ends at a NUL,
// and find and match search from their start. At and around the bound,
// each case gives stock Lua 5.1's answer (written here as its interpreter
// gives it) or, past the bound, "pattern too complex": never a crash.
TEST_F(LuaState, APatternIsReadAsLuaReadsIt)
{
    // The row function strips each "chunk:line: " prefix so that only the messages are compared.
    // Each case is a closure run through pcall, giving one row per case.
    const std::string script = R"lua(
        local out = {}
        local R = string.rep
        local function g(s, p) local r = {} for m in string.gmatch(s, p) do r[#r + 1] = m end return #r, table.concat(r, ",") end
        local cases = {
            function() return string.find("", "^" .. R("?*", 10000)) end,
            function() return string.find("", "^" .. R("?*", 10001)) end,
            function() return string.find("", "^" .. R("?*", 100000)) end,
            function() return string.match("??", "^" .. R("?*", 10000)) end,
            function() return string.match("??", "^" .. R("?*", 10001)) end,
            function() return string.gsub("??x", "^" .. R("?*", 10000), "-") end,
            function() return string.gsub("??x", "^" .. R("?*", 10001), "-") end,
            function() return g("^?^", "^" .. R("?*", 10001)) end,
            function() return g("^?", "^" .. R("?*", 100000) .. "?") end,
            function() return g("^^*", "^*" .. R("?*", 9999)) end,
            function() return g("^^*", "^*" .. R("?*", 10000)) end,
            function() return string.find("a?", "a\0" .. R("?*", 20000)) end,
            function() return string.match("a?", "a\0" .. R("?*", 20000)) end,
            function() return string.match("a?", "a?*\0" .. R("?*", 20000)) end,
            function() return string.gsub("aaa", "a\0" .. R("?*", 20000), "b") end,
            function() return g("aba", "a\0" .. R("?*", 20000)) end,
            function() return string.find("x", R("?*", 10000) .. "\0" .. R("?*", 10000)) end,
            function() return string.find("x", R("?*", 10001) .. "\0") end,
            function() return string.find(R("a", 20000), R("a?", 10001) .. "$", 10001) end,
            function() return string.find(R("a", 20000), R("a?", 10001) .. "$", 10000) end,
            function() return string.find(R("a", 20000), R("a?", 10001) .. "$", -9999) end,
            function() return #string.match(R("a", 20000), R("a?", 10001) .. "$", 10001) end,
            function() return string.find(R("a", 20000), R("a?", 10001) .. "$", "x") end,
        }
        local function row(...)
            local t = {...}
            for j = 1, select("#", ...) do t[j] = (tostring(t[j]):gsub("^[^:]*:%d+: ", "")) end
            return table.concat(t, " ", 1, select("#", ...))
        end
        for _, case in ipairs(cases) do out[#out + 1] = row(pcall(case)) end
        result = table.concat(out, "\n")
    )lua";
    // The row a case gives when pcall catches the bound's error after the prefix has been
    // stripped.
    const char* tooComplex = "false pattern too complex";
    // One line per case, in order.
    const char* lines[] = {
        "true 1 0", tooComplex, tooComplex, "true ??", tooComplex, "true -x 1", tooComplex,
        "true 0 ", "true 3 ^,,", "true 3 ^^,,", tooComplex,
        "true nil", "true a", "true nil", "true bbb 3", "true 2 a,a", "true 1 0", tooComplex,
        "true 10001 20000", tooComplex, "true 10002 20000", "true 10000",
        "false bad argument #3 to 'find' (number expected, got string)",
    };
    std::string expected;
    for (const char* line : lines)
        expected += std::string(expected.empty() ? "" : "\n") + line;
    EXPECT_EQ(runLuaResult(L, script), expected);
}

// Everything else is Lua's own: long literal patterns, quantified items past
// the bound against a subject too short to nest them, a plain find, a
// nesting at the bound, Lua's own errors and argument errors, the same
// results and messages as a stock state's.
TEST_F(LuaState, OtherPatternsAreLuas)
{
    // Patterns the bound must leave alone, run in both states, with their outputs compared whole.
    const std::string script = kAddLine + R"lua(
        local long = string.rep("x", 200000)
        add(string.find(long .. "yz", long .. "y"))
        add(#string.gsub(long, "x", "ab"))
        add(string.find(string.rep("a", 300000), "^a*.?$"))
        add(string.find(string.rep("a", 300000), "^a-.?$"))
        add(string.find("aaa", string.rep("a?", 300000)))
        add(string.find(string.rep("a?", 20000), string.rep("a?", 20000), 1, true))
        add(string.find(string.rep("a", 10000), string.rep("a?", 10000) .. "$"))
        add(string.match("key = value", "^(%w+)%s*=%s*(.-)$"))
        for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do add(k, v) end
        add(pcall(string.find, "x", "[a"))
        add(pcall(string.find, string.rep("x", 20000), string.rep("(", 20000)))
        add(pcall(string.find, nil, "a"))
        add(pcall(string.gsub, "a", string.rep("a?", 20000)))
        add(pcall(string.find, "a", {}))
        result = table.concat(out, "\n")
    )lua";
    const std::string expected = runStockLuaResult(script);
    // The stock run must have reached the 20000-parenthesis case, so the comparison covers Lua's
    // own errors too.
    EXPECT_NE(expected.find("too many captures"), std::string::npos) << expected;
    EXPECT_EQ(runLuaResult(L, script), expected);
}

// An exception crossing a protected call is the memory error only when
// operator new failed during that call: a failure handled earlier changes
// nothing for a later exception of another kind.
namespace {

// A global volatile target prevents the allocation in failNew from being optimized away.
char* volatile s_kept = nullptr; // so that the compiler keeps the allocation

// The volatile size stops the request from being folded at compile time. The test expects new[]
// for SIZE_MAX / 2 bytes to throw std::bad_alloc.
int failNew(lua_State*)
{
    volatile size_t huge = SIZE_MAX / 2;
    s_kept = new char[huge];
    delete[] s_kept;
    return 0;
}

} // namespace

// The first failure happens outside any protected call and is caught here. The later runtime_error
// must therefore not be reported as a memory error. Only the failure that happens inside
// outofmemory_pcallText turns into LUA_ERRMEM with Lua's usual message.
TEST(OutOfMemory, OnlyAFailureDuringTheCallIsTheMemoryError)
{
    // Watching starts before the first failure, so that failure is recorded and the test can show
    // it does not leak into later calls.
    outofmemory_watchNew();
    try {
        failNew(nullptr); // handled by its caller, as the font loader does
    } catch (const std::bad_alloc&) {
    }
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, [](lua_State*) -> int { throw std::runtime_error("another fault"); });
    EXPECT_NE(outofmemory_pcallText(L, 0, 0, 0), LUA_ERRMEM);
    // Drops the first call's error value before the next function is pushed.
    lua_settop(L, 0);
    lua_pushcfunction(L, failNew);
    EXPECT_EQ(outofmemory_pcallText(L, 0, 0, 0), LUA_ERRMEM);
    EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    lua_close(L);
}
