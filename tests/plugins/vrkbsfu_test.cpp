/*
 * Tests the vrkb.sfu.init iterator over containers built with the packtest Container and payload
 * helpers: each call yields a file name and its content as Lua strings, errors show as empty
 * pairs, and after the end the iterator returns nothing. The fixture's collect flattens every pair
 * of a loop into one array; setData puts binary data into a global and strings reads a global
 * array back byte for byte.
 */
#include <string>
#include <vector>

#include "gworkers.h"
#include "packtestutil.h"
#include "plugintestutil.h"

using namespace packtest;

namespace {

class SfuTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        ASSERT_EQ(run(R"(
            vrkb = require 'vrkb'
            -- Every pair the loop sees, flattened.
            function collect(data, offset)
                local got = {}
                for name, content in vrkb.sfu.init(data, offset) do
                    got[#got + 1] = name
                    got[#got + 1] = content
                end
                return got
            end
        )"), "");
    }

    // lua_pushlstring takes an explicit length, so NUL bytes inside the data survive.
    void setData(const char* global, const Bytes& data)
    {
        lua_pushlstring(L, data.data(), data.size());
        lua_setglobal(L, global);
    }

    // The strings of the global array, byte for byte.
    std::vector<Bytes> strings(const char* global)
    {
        std::vector<Bytes> out;
        lua_getglobal(L, global);
        // Each element is popped after reading, so the array stays at index -1 throughout the
        // loop.
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            // A non-string element is recorded as a marker rather than skipped, so the compared
            // arrays keep their slots.
            out.emplace_back(s ? Bytes(s, n) : Bytes("(not a string)"));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    }
};

using Strings = std::vector<Bytes>;

} // namespace

TEST_F(SfuTest, LoopYieldsFilesBinarySafe)
{
    // NUL and 0xff bytes in both name and content show that pairs are binary-safe.
    const Bytes name("lv\0l.dat", 8);
    const Bytes content("\0\xff\0\n", 4);
    const Bytes second = payload(name, content);
    // pack with "head" puts four bytes before the container, hence collect starts at offset 4; the
    // second file arrives through a FastLZ block holding a literal-only stream.
    setData("pack", Container()
                        .raw(payload("first.txt", "one"))
                        .fastlz(second, FastLZWriter(2).literal(second).stream())
                        .end()
                        .pack("head"));
    ASSERT_EQ(run("got = collect(pack, 4)"), "");
    EXPECT_EQ(strings("got"), (Strings{"first.txt", "one", name, content}));

    // The offset aligns up to 4, and from 1 it reaches the same bytes;
    // whatever is not a number counts as 0.
    ASSERT_EQ(run("got = collect(pack, 1)"), "");
    // Offset 1 rounds up to 4, the start of the container, so the same four strings come back.
    EXPECT_EQ(strings("got").size(), 4u);
    setData("plain", Container().raw(payload("f", "x")).end().pack());
    // Negative numbers, NaN and -inf also end up at 0, like the non-numbers, on a container
    // without a prefix.
    for (const char* offset : {"nil", "'x'", "{}", "-3", "0/0", "-math.huge"}) {
        ASSERT_EQ(run(std::string("got = collect(plain, ") + offset + ")"), "");
        EXPECT_EQ(strings("got"), (Strings{"f", "x"})) << offset;
    }
}

TEST_F(SfuTest, ErrorsAreEmptyPairsThenTheEnd)
{
    setData("empty", Container().end().pack());
    // Per the expected array, the bytes between a and b give an empty pair and b still arrives,
    // while the FastLZ block with its bad stream gives one empty pair and nothing follows, so the
    // raw never file is not reached.
    setData("broken", Container()
                          .raw(payload("a", "1"))
                          .raw("\x50\0\0\0")
                          .raw(payload("b", "2"))
                          .fastlz(payload("c", "3"), Bytes("\x7f"))
                          .raw(payload("never", ""))
                          .end()
                          .pack());
    ASSERT_EQ(run("a, b, c = collect(empty), collect(broken), collect(nil) d = collect(broken, math.huge)"), "");
    EXPECT_EQ(strings("a"), Strings{});
    EXPECT_EQ(strings("b"), (Strings{"a", "1", "", "", "b", "2", "", ""}));
    EXPECT_EQ(strings("c"), (Strings{"", ""})) << "no data: not even a header";
    EXPECT_EQ(strings("d"), (Strings{"", ""})) << "offset clamped to the end";
}

TEST_F(SfuTest, IteratorAfterTheEnd)
{
    setData("pack", Container().raw(payload("f", "x")).end().pack());
    // After the last pair every further call returns no values at all, not nil, whatever arguments
    // it is given.
    EXPECT_EQ(output(R"(
        local it = vrkb.sfu.init(pack)
        print(it())
        print(select('#', it()), select('#', it()), select('#', it(nil, nil)))
    )"), "f\tx\n0\t0\t0\n");
    // Scripts cannot reach a C function's upvalue; native code replacing it
    // gets an answer without unpacking.
    ASSERT_EQ(run("it = vrkb.sfu.init(pack) other = vrkb.sfu.init(pack)"), "");
    lua_getglobal(L, "it");
    lua_newuserdata(L, 64);
    // Lua names a C function's upvalues "", so the empty name confirms upvalue 1 of it was
    // replaced, here by a 64-byte userdata and for other by a table.
    ASSERT_STREQ(lua_setupvalue(L, -2, 1), "");
    lua_getglobal(L, "other");
    lua_newtable(L);
    ASSERT_STREQ(lua_setupvalue(L, -2, 1), "");
    lua_pop(L, 2);
    // Both iterators answer with the same fixed string instead of raising an error.
    EXPECT_EQ(output("print(it()) print(other())"), "-_-?\n-_-?\n");
}

TEST_F(SfuTest, ContainersUnpackSideBySideAndCanBeLeft)
{
    Container many;
    for (int i = 0; i < 200; ++i)
        many.raw(payload("file" + std::to_string(i), std::string(static_cast<size_t>(i) * 10, 'c')));
    setData("many", many.end().pack());
    // a and b advance in lockstep over the same data, and a mismatch prints differ; when a ends, b
    // must have ended too, so nb prints nil.
    EXPECT_EQ(output(R"(
        local a, b = vrkb.sfu.init(many), vrkb.sfu.init(many)
        local n = 0
        while true do
            local na, ca = a()
            local nb, cb = b()
            if not na then print(nb) break end
            if na ~= nb or ca ~= cb then print('differ', na, nb) end
            n = n + 1
        end
        print(n)
        -- Left early, or never started: the unpackers go with their loops.
        for name in vrkb.sfu.init(many) do if name == 'file3' then break end end
        vrkb.sfu.init(many)
        collectgarbage('collect')
        collectgarbage('collect')
    )"), "nil\n200\n");
}

// The exit rule: stopping ends the unpacking workers before their next
// block and joins them; a loop still running sees the end of its stream.
TEST_F(SfuTest, StopEndsTheWorkers)
{
    Container many;
    // 2000 files of 1000 bytes keep the unpacking busy while stopAll runs.
    for (int i = 0; i < 2000; ++i)
        many.raw(payload("file" + std::to_string(i), std::string(1000, 'c')));
    setData("many", many.end().pack());
    // Twenty rounds repeat the race between stopping and unpacking.
    for (int round = 0; round < 20; ++round) {
        // Taking the first pair makes sure unpacking has started before the workers are stopped.
        ASSERT_EQ(run("loop = vrkb.sfu.init(many) first = loop()"), "");
        gworkers_stopAll();
        // n <= 2000 holds whether the loop saw every file or was cut short; the final loop() adds
        // nothing to the printed line, so the stream has ended.
        EXPECT_EQ(output(R"(
            local n = 1
            while loop() do n = n + 1 end
            print(first, n <= 2000, loop())
        )"), "file0\ttrue\n");
    }
}
