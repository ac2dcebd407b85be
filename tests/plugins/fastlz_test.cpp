/*
 * Checks fastlz_decompress against streams built by FastLZWriter at both levels, whose decoded()
 * bytes are the expected output, and against hand-cut broken streams that must decode to nothing.
 * Every decode goes through decode(), which also checks that nothing is written past the capacity
 * it was given, so each case tests both the result and the bound.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fastlz.h"
#include "packtestutil.h"

using packtest::Bytes;
using packtest::FastLZWriter;

namespace {

// Decodes into exactly the given capacity; "" for a failure.
Bytes decode(const Bytes& stream, size_t capacity)
{
    // The extra byte past capacity keeps its 0xee fill, because the decoder is only told about
    // capacity bytes; a changed guard means it wrote out of bounds.
    std::vector<uint8_t> out(capacity + 1, 0xee); // one guard byte
    const size_t n = fastlz_decompress(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(),
                                       out.data(), capacity);
    EXPECT_EQ(out[capacity], 0xee) << "wrote past the capacity";
    return Bytes(out.begin(), out.begin() + static_cast<long>(n));
}

// Bytes without long exact repeats: i*7 alone would repeat every 256 bytes, and the i/251 term
// shifts each later cycle by 1 or 2. For example, i = 1 gives 7 and i = 251 gives (1757 + 1) &
// 0xff = 222.
Bytes pattern(size_t n)
{
    Bytes b;
    for (size_t i = 0; i < n; ++i)
        b.push_back(static_cast<char>((i * 7 + i / 251) & 0xff));
    return b;
}

} // namespace

TEST(FastLZ, DecodesBothLevels)
{
    struct Case { const char* label; FastLZWriter w; };
    // Longer than the 73727-byte distance of the last level-2 case, so that match reaches back
    // into real output.
    const Bytes far = pattern(74000);
    const Case cases[] = {
        {"l1 literal", FastLZWriter(1).literal("hello")},
        {"l1 literal runs of 32 and more", FastLZWriter(1).literal(pattern(100))},
        {"l1 run through an overlapping match", FastLZWriter(1).literal("a").match(3, 1).match(264, 1)},
        {"l1 lengths in the control byte", FastLZWriter(1).literal("abcdefgh").match(3, 8).match(8, 5).literal("z")},
        {"l1 extended lengths", FastLZWriter(1).literal("xyz").match(9, 3).match(200, 2)},
        {"l1 farthest distance", FastLZWriter(1).literal(pattern(8192)).match(40, 8192).literal("end")},
        {"l1 distances across the high byte", FastLZWriter(1).literal(pattern(600)).match(5, 256).match(5, 257)},
        {"l2 literal", FastLZWriter(2).literal(Bytes("a\0b", 3))},
        {"l2 length runs of 255s", FastLZWriter(2).literal("q").match(9 + 255 + 255 + 10, 1).match(9 + 254, 1)},
        {"l2 length ending in a zero byte", FastLZWriter(2).literal("q").match(9 + 255, 1)},
        {"l2 nearest short distance", FastLZWriter(2).literal(pattern(8191)).match(4, 8191)},
        {"l2 first far distance", FastLZWriter(2).literal(pattern(8192)).match(4, 8192)},
        {"l2 farthest distance, long", FastLZWriter(2).literal(far).match(1000, 73727).literal("!")},
    };
    // Each case is decoded three ways: into exactly its size, into ten spare bytes that must not
    // change the result, and into one byte too few, which must fail as a whole rather than return
    // a prefix. Every case decodes to at least one byte, so want.size() - 1 never wraps.
    for (const Case& c : cases) {
        const Bytes& want = c.w.decoded();
        EXPECT_EQ(decode(c.w.stream(), want.size()), want) << c.label;
        EXPECT_EQ(decode(c.w.stream(), want.size() + 10), want) << c.label;
        EXPECT_EQ(decode(c.w.stream(), want.size() - 1), "") << c.label << ": one byte short of room";
    }
}

TEST(FastLZ, RefusesBrokenStreams)
{
    struct Case { const char* label; Bytes stream; size_t capacity; };
    const Case cases[] = {
        {"empty", "", 16},
        {"level 3", Bytes("\x40" "a"), 16},
        {"level 8", Bytes("\xe0" "a"), 16},
        {"literal cut short", FastLZWriter(1).raw(Bytes("\x04" "ab")).stream(), 16},
        {"literal run past the end", FastLZWriter(2).literal("abc").raw("\x1f" "xy").stream(), 64},
        {"match before the start", FastLZWriter(1).literal("ab").match(3, 3).stream(), 16},
        {"match far before the start (l1)", FastLZWriter(1).literal("ab").raw("\x3f\xff").stream(), 16},
        {"far match before the start (l2)", FastLZWriter(2).literal(pattern(100)).match(4, 9000).stream(), 200},
        {"match without its distance", FastLZWriter(1).literal("ab").raw("\x20").stream(), 16},
        {"l1 long match without its length", FastLZWriter(1).literal("ab").raw("\xe0").stream(), 16},
        {"l2 length run cut inside its 255s", FastLZWriter(2).literal("ab").raw("\xe0\xff\xff").stream(), 4000},
        {"l2 far distance cut short", FastLZWriter(2).literal("ab").raw("\x3f\xff\x01").stream(), 99999},
        {"lone control byte at the end", FastLZWriter(1).literal("ab").raw(Bytes(1, 0)).stream(), 16},
    };
    // None may yield any bytes, whatever room it is given, and decode() still checks the guard
    // byte.
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.stream, c.capacity), "") << c.label;
}
