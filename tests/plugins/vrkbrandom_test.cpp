/*
 * Tests the scripting random generator against std::mt19937, its single-precision uniform and
 * paired normal draws, and its save/restore array: a leading 1, the seed at entry 2, the draw
 * index at entry 3 and 624 state words from entry 4. The fixture defines the Lua helpers again
 * before each test. untemper builds state words whose tempered outputs are chosen, so restore can
 * force exact values through the float conversions.
 */
#include <cstdint>
#include <random>
#include <string>

#include "plugintestutil.h"

namespace {

class RandomTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // draws formats each value with %.14g so integers and floats compare as text; method
        // defaults to getu32, and seq draws from a fresh generator with the given seed.
        ASSERT_EQ(run(R"(
            vrkb = require 'vrkb'
            function draws(r, n, method)
                local t = {}
                for i = 1, n do t[i] = string.format('%.14g', r[method or 'getu32'](r)) end
                return table.concat(t, ' ')
            end
            function seq(seed, n) return draws(vrkb.random.new(seed), n) end
        )"), "");
    }
};

// The inverse of MT19937's tempering: the state word that draws y.
uint32_t untemper(uint32_t y)
{
    // Undoes the last tempering step, y ^= y >> 18; one pass is enough because the shift is more
    // than half the word.
    y ^= y >> 18;
    // Undoes the << 15 step in one pass: the mask touches only bits 17 and up, and their sources,
    // bits 2 to 16, are left unchanged by that step.
    y ^= (y << 15) & 0xefc60000u;
    uint32_t t = y;
    // The << 7 step needs repeated substitution: each pass recovers 7 more low bits, so five
    // passes cover 35 bits, more than 32.
    for (int i = 0; i < 5; ++i)
        t = y ^ ((t << 7) & 0x9d2c5680u);
    y = t;
    // Likewise each pass undoing >> 11 recovers 11 more high bits; three passes cover 33 bits.
    for (int i = 0; i < 3; ++i)
        t = y ^ (t >> 11);
    return t;
}

} // namespace

TEST_F(RandomTest, ReferenceOutputs)
{
    EXPECT_EQ(output("print(seq(5489, 3)) print(seq(1, 1))"), "3499211612 581869302 3890346734\n1791095845\n");
    // Across several regenerations of the state.
    std::mt19937 oracle(20260);
    // 2000 draws cross the 624-word regeneration boundary several times, each draw checked against
    // std::mt19937 with the same seed.
    std::string want;
    for (int i = 0; i < 2000; ++i)
        want += (i ? " " : "") + std::to_string(oracle());
    EXPECT_EQ(output("print(seq(20260, 2000))"), want + "\n");

    // The float results are printed widened to double, so the digits past single precision are the
    // float's exact value.
    EXPECT_EQ(output("print(draws(vrkb.random.new(7), 3, 'getf32'))"),
              "0.076308287680149 0.22733907401562 0.77991878986359\n");
    // Cosine then sine half of each pair.
    EXPECT_EQ(output("print(draws(vrkb.random.new(7), 4, 'getf32normal'))"),
              "0.32190039753914 2.2455127239227 -0.29608049988747 0.63989633321762\n");
}

TEST_F(RandomTest, UniformRoundsInSinglePrecision)
{
    // A state whose next outputs are chosen: 0 gives 0, the largest outputs
    // round up to 1, just below them to the largest float under 1.
    const uint32_t outputs[] = {0u, 0xffffffffu, 0xffffff80u, 0xffffff7fu, 1u};
    // Each wanted output is untempered, so the restored state holds the word that tempers back to
    // it.
    std::string words;
    for (uint32_t o : outputs)
        words += std::to_string(untemper(o)) + ",";
    // chosen follows the save layout: a leading 1, seed 0 and index 0, so the next five draws read
    // these words in order; entries up to 627 are zero.
    ASSERT_EQ(run("chosen = {1, 0, 0, " + words + "} for i = #chosen + 1, 627 do chosen[i] = 0 end"), "");
    EXPECT_EQ(output("local r = vrkb.random.new(0) print(r:restore(chosen), draws(r, 5))"),
              "true\t0 4294967295 4294967168 4294967167 1\n");
    // The expected values match the 32-bit output times 2^-32 rounded to float: 0xffffff80 = 2^32
    // - 128 lies halfway to 2^32 and gives 1, 0xffffff7f gives 1 - 2^-24, about 0.99999994, and 1
    // gives 2^-32, about 2.33e-10.
    EXPECT_EQ(output("local r = vrkb.random.new(0) r:restore(chosen) print(draws(r, 5, 'getf32'))"),
              "0 1 1 0.99999994039536 2.3283064365387e-10\n");
}

TEST_F(RandomTest, NormalPairsBelongToTheirGenerator)
{
    // seq is defined, so the and yields the draws: four normals from an undisturbed generator
    // seeded with 7.
    const std::string lone = output("print(seq and draws(vrkb.random.new(7), 4, 'getf32normal'))");
    // Three normals drawn from b between each of a's draws must leave a's values unchanged, so the
    // pending half of a pair belongs to its own generator.
    EXPECT_EQ(output(R"(
        local a, b = vrkb.random.new(7), vrkb.random.new(8)
        local t = {}
        for i = 1, 4 do t[i] = string.format('%.14g', a:getf32normal()) b:getf32normal() b:getf32normal() b:getf32normal() end
        print(table.concat(t, ' '))
    )"), lone);
    // Re-seeding or restoring mid-pair starts a new pair.
    EXPECT_EQ(output(R"(
        local r = vrkb.random.new(7)
        local saved = r:save()
        local first = r:getf32normal()
        r:setseed(7)
        local again = r:getf32normal()
        r:restore(saved)
        print(first == again, first == r:getf32normal())
    )"), "true\ttrue\n");
}

// Besides the round trip, a restored {1, 0, 625} is the not-seeded state that saves as three
// entries, and an array shorter than 627 entries applies what it holds yet returns false.
TEST_F(RandomTest, SaveAndRestore)
{
    // A fresh generator seeded 99 saves index 624, so its next draw regenerates; after 700 draws
    // the index is 700 - 624 = 76, and b restored from mid continues exactly like a.
    EXPECT_EQ(output(R"(
        local a = vrkb.random.new(99)
        local s = a:save()
        print(#s, s[1], s[2], s[3])
        for i = 1, 700 do a:getu32() end
        local mid = a:save()
        local b = vrkb.random.new(1)
        print(mid[3], b:restore(mid), b:getseed(), draws(a, 5) == draws(b, 5))
    )"), "627\t1\t99\t624\n76\ttrue\t99\ttrue\n");

    // The not-seeded state: seeds itself with 5489 at the first draw.
    EXPECT_EQ(output(R"(
        local r = vrkb.random.new(3)
        print(r:restore({1, 0, 625}), r:getseed(), #r:save())
        print(draws(r, 3) == seq(5489, 3), r:getseed(), #r:save())
    )"), "true\t0\t3\ntrue\t5489\t627\n");

    // A short array applies what it holds and says false.
    EXPECT_EQ(output(R"(
        local full = vrkb.random.new(1):save()
        local short = {}
        for i = 1, 100 do short[i] = full[i] end
        local r = vrkb.random.new(2)
        local before = r:save()
        print(r:restore(short), r:getseed())
        local after = r:save()
        local same = 0
        for i = 4, 627 do if after[i] == (i <= 100 and full or before)[i] then same = same + 1 end end
        print(same, after[3])
        print(r:restore({1, 5}), r:getseed(), r:save()[3], r:restore({}), r:getseed())
    )"), "false\t1\n624\t624\nfalse\t5\t624\tfalse\t5\n");
}

TEST_F(RandomTest, SeedAndEntryConversions)
{
    struct Case { const char* seed; const char* want; };
    // Seeds: negatives, NaN and -inf become 0, 3.9 truncates to 3, 2^32 + 7 and 2^40 + 2^31 wrap
    // modulo 2^32 to 7 and 2147483648, 2^64 and 1e300 saturate at 4294967295, and a numeric string
    // converts.
    const Case seeds[] = {
        {"-5", "0"}, {"2^32 + 7", "7"}, {"3.9", "3"}, {"2^32 - 1", "4294967295"}, {"2^40 + 2^31", "2147483648"},
        {"0/0", "0"}, {"-math.huge", "0"}, {"2^64", "4294967295"}, {"1e300", "4294967295"}, {"'12'", "12"},
    };
    // new and setseed must convert alike, and the draws must equal those of a generator seeded
    // with the converted value.
    for (const Case& c : seeds) {
        EXPECT_EQ(output(std::string("local r = vrkb.random.new(") + c.seed + ") local s = vrkb.random.new(5) s:setseed(" +
                         c.seed + ") print(r:getseed(), s:getseed(), draws(r, 2) == seq(r:getseed(), 2))"),
                  std::string(c.want) + "\t" + c.want + "\ttrue\n")
            << c.seed;
    }
    // Saved entries saturate instead.
    const Case entries[] = {
        {"-5", "0"}, {"2^32 + 7", "4294967295"}, {"7.9", "7"}, {"0/0", "0"}, {"'9'", "9"}, {"{}", "0"},
    };
    // Entry 2 of a restored array clamps to 0 to 4294967295 instead of wrapping, and a non-number
    // such as {} gives 0; index 625 keeps the not-seeded state, so only the seed applies.
    for (const Case& c : entries)
        EXPECT_EQ(output(std::string("local r = vrkb.random.new(1) r:restore({1, ") + c.seed + ", 625}) print(r:getseed())"),
                  std::string(c.want) + "\n")
            << c.seed;
}

TEST_F(RandomTest, RefusesIndexOutsideTheState)
{
    // An index of 626 or more, even far beyond 32 bits, rejects the whole array: restore returns
    // false, seed 4 and index 1 stay, and the generator goes on from its second draw.
    for (const char* index : {"626", "2^40", "1e300"}) {
        // The match drops the first of four fresh draws, leaving draws 2 to 4 to compare with r's
        // next three.
        EXPECT_EQ(output(std::string(R"(
            local r = vrkb.random.new(4)
            r:getu32()
            local saved = r:save()
            saved[2], saved[3] = 77, )") + index + R"(
            print(r:restore(saved), r:getseed(), r:save()[3], draws(r, 3) == draws(vrkb.random.new(4), 4):match('%S+ (.*)'))
        )"), "false\t4\t1\ttrue\n") << index;
    }
}

TEST_F(RandomTest, ArgumentErrors)
{
    struct Case { const char* code; const char* error; };
    const Case cases[] = {
        {"vrkb.random.new()", "bad argument #1 to 'new' (number expected, got no value)"},
        {"vrkb.random.new('x')", "bad argument #1 to 'new' (number expected, got string)"},
        {"vrkb.random.new(1):setseed()", "bad argument #1 to 'setseed' (number expected, got no value)"},
        {"local r = vrkb.random.new(1) r.getu32({})", "bad argument #1 to 'getu32' (Morfel.random expected, got table)"},
        {"local r = vrkb.random.new(1) r.save(io.stdout)", "bad argument #1 to 'save' (Morfel.random expected, got userdata)"},
        {"vrkb.random.new(1):restore(5)", "bad argument #1 to 'restore' (table expected, got number)"},
        {"vrkb.random.new(1):restore()", "bad argument #1 to 'restore' (table expected, got no value)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), std::string("test:1: ") + c.error) << c.code;
}
