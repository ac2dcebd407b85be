/*
 * Tests SmallFileUnpacker, which reads a container of blocks from a byte vector at an offset, each
 * block raw or FastLZ-compressed, and yields name and content items. A fault inside one payload
 * costs only that block, while a cut, a bad block size or a wrong decoded size ends the stream
 * with an error item. Containers are built with packtest's Container and FastLZWriter, and
 * unpack() turns the items into comparable lines. Unscramble's keystream and ConcurrentQueue's end
 * rule are checked too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "concurrentqueue.h"
#include "packtestutil.h"
#include "smallfileunpacker.h"

using namespace packtest;

namespace {

// What the unpacker yields, one line per item: "name=content", or
// "error: text". The worker runs on this thread.
std::vector<std::string> unpack(const Bytes& data, size_t offset = 0)
{
    SmallFileUnpacker unpacker(std::vector<uint8_t>(data.begin(), data.end()), offset);
    unpacker.Run();
    std::vector<std::string> items;
    while (auto item = unpacker.Next()) {
        if (item->error.empty()) {
            items.push_back(item->name + "=" + item->content);
        } else {
            // An error item carries neither a name nor content.
            EXPECT_TRUE(item->name.empty() && item->content.empty()) << item->error;
            items.push_back("error: " + item->error);
        }
    }
    EXPECT_EQ(unpacker.Next(), nullptr) << "the end is the end";
    return items;
}

using Items = std::vector<std::string>;

// Error lines the cases expect, compared whole.
const char* const kSize = "error: actualDecompressedSize != blockSize";
const char* const kEnd = "error: block end mismatch";
const char* const kCut = "error: data ends inside a block";

} // namespace

// Zero bytes in make the output the keystream itself: byte i is byte i % 4, low first, of word (i
// / 4) % 43 from an mt19937 seeded with the range length. Length 179, 4 * 44 + 3, runs past word
// 42, so bytes 172 to 175 reuse word 0; 10 and 11 end inside a word and 0 is empty. A second pass
// restores the zeros.
TEST(Unscramble, KeystreamOfTheRangeLength)
{
    for (size_t length : {10u, 11u, 4u * 44 + 3, 0u}) {
        std::vector<uint8_t> data(length, 0);
        Unscramble(data.data(), data.size());
        std::mt19937 mt(static_cast<uint32_t>(length));
        std::vector<uint32_t> key(43);
        for (uint32_t& k : key)
            k = static_cast<uint32_t>(mt());
        for (size_t i = 0; i < length; ++i)
            ASSERT_EQ(data[i], static_cast<uint8_t>(key[(i / 4) % 43] >> (8 * (i % 4)))) << length << " @" << i;
        Unscramble(data.data(), data.size());
        EXPECT_EQ(data, std::vector<uint8_t>(length, 0)) << "its own inverse";
    }
}

TEST(SmallFileUnpacker, RawAndCompressedBlocks)
{
    // Built with explicit lengths so the NUL bytes stay inside the four-byte name and content.
    const Bytes name2("b\0in", 4);
    const Bytes content2("\0\1\2\0", 4);
    const Bytes p2 = payload(name2, content2);
    // Only literals, and a payload with matches, at both levels.
    const Bytes big = Bytes(300, 'z') + "tail";
    const Bytes p3 = payload("big", big);
    // Level 2: the first 13 payload bytes as literals, then 299 bytes copied from distance 1, then
    // the rest from byte 312 on; the ASSERT proves the stream decodes to p3 before it is packed.
    FastLZWriter w3(2);
    w3.literal(p3.substr(0, 13)).match(299, 1).literal(p3.substr(13 + 299));
    ASSERT_EQ(w3.decoded(), p3);

    // Raw, level-1 literals, level-2 with a match, and a raw payload with empty name and content,
    // which yields "="; an empty container yields no items and no error.
    const Bytes data = Container()
                           .raw(payload("a.txt", "hello"))
                           .fastlz(p2, FastLZWriter(1).literal(p2).stream())
                           .fastlz(p3, w3.stream())
                           .raw(payload("", ""))
                           .end()
                           .pack();
    EXPECT_EQ(unpack(data), (Items{"a.txt=hello", name2 + "=" + content2, "big=" + big, "="}));
    EXPECT_EQ(unpack(Container().end().pack()), Items{});
}

// The five prefix bytes put the body at 8, and offsets 5 to 8 must all land there. Offset 99 lies
// past the end and is clamped, leaving no data, so the only item is the cut error.
TEST(SmallFileUnpacker, OffsetsAlignAndSeedTheRange)
{
    const Container c = Container().raw(payload("one", "1")).raw(payload("two", "22")).end();
    const Bytes data = c.pack("junk5"); // the body starts at 8
    const Items want{"one=1", "two=22"};
    for (size_t offset : {5u, 6u, 7u, 8u})
        EXPECT_EQ(unpack(data, offset), want) << offset;
    // From 4 the range is 4 bytes longer: other keystream, other bytes.
    EXPECT_NE(unpack(data, 4), want);
    EXPECT_EQ(unpack(data, 99), Items{kCut}) << "clamped to the end";
    EXPECT_EQ(unpack(c.pack(), 0), want);
}

// Each header is two int32s, blockSize then compressedSize, with 0 or a negative compressedSize
// meaning raw. After a payload fault reading goes on, but a wrong decoded size stops it, so the
// good block after "decodes short" is never yielded.
TEST(SmallFileUnpacker, CorruptContainersEndWithAnError)
{
    const Bytes good = payload("ok", "fine");
    const Bytes pz = payload("z", "zz");
    struct Case { const char* label; Container c; Items want; };
    const Case cases[] = {
        {"no data", Container(), {kCut}},
        {"cut inside the first header", Container().bytes("\xff\xff"), {kCut}},
        {"cut after blockSize", Container().int32(12), {kCut}},
        {"no end mark", Container().raw(good), {"ok=fine", kCut}},
        {"padding cut off", Container().int32(5).int32(0).bytes("abcde"), {kEnd, kCut}},
        {"raw payload past the end", Container().raw(good).int32(100).int32(0).bytes("short"), {"ok=fine", kCut}},
        {"compressed payload past the end", Container().int32(20).int32(50).bytes("short"), {kCut}},
        {"negative blockSize", Container().int32(-2).int32(0).end(), {"error: bad block size"}},
        {"blockSize over the cap", Container().int32(int32_t(SmallFileUnpacker::kMaxBlockSize + 1)).int32(0),
         {"error: bad block size"}},
        {"more than FastLZ can expand to", Container().int32(1 << 20).int32(4).bytes("\x00zzz").end(), {kSize}},
        {"bad FastLZ level", Container().fastlz(pz, Bytes("\x5f") + pz).end(), {kSize}},
        {"reference before the start", Container().fastlz(pz, FastLZWriter(1).literal("ab").match(4, 5).stream()).end(),
         {kSize}},
        {"decodes short", Container().raw(good).fastlz(pz, FastLZWriter(1).literal(pz.substr(1)).stream()).raw(good).end(),
         {"ok=fine", kSize}},
        {"decodes long", Container().fastlz(pz, FastLZWriter(2).literal(pz + "x").stream()).end(), {kSize}},
        {"negative compressedSize is raw", Container().int32(int32_t(good.size())).int32(-7).bytes(good).end(),
         {"ok=fine"}},
        // Inside a payload the fault is the block's alone.
        {"name past the payload", Container().raw(Bytes("\x40\0\0\0abcd", 8)).raw(good).end(), {kEnd, "ok=fine"}},
        {"negative content length", Container().raw(Bytes("\1\0\0\0a\0\0\0\xfe\xff\xff\xff", 12)).raw(good).end(),
         {kEnd, "ok=fine"}},
        {"bytes after the content", Container().raw(good + "more").raw(good).end(), {kEnd, "ok=fine"}},
        {"empty payload", Container().raw("").raw(good).end(), {kEnd, "ok=fine"}},
        {"empty compressed payload", Container().fastlz("", "\x01" "ab").raw(good).end(), {kEnd, "ok=fine"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unpack(c.c.pack()), c.want) << c.label;
}

// Pop with a zero wait fails while the queue is open and empty. Close does not refuse later
// pushes: item 3 still comes out, and only once the queue is closed and empty does Pop succeed
// with a null item, on every call.
TEST(ConcurrentQueue, ItemsThenTheEnd)
{
    ConcurrentQueue<std::unique_ptr<int>> queue;
    std::unique_ptr<int> item;
    EXPECT_FALSE(queue.Pop(&item, std::chrono::microseconds(0))) << "nothing yet";
    queue.Push(std::make_unique<int>(1));
    queue.Push(std::make_unique<int>(2));
    queue.Close();
    queue.Push(std::make_unique<int>(3)); // pushed late, still taken before the end
    for (int want : {1, 2, 3}) {
        ASSERT_TRUE(queue.Pop(&item, std::chrono::microseconds(0)));
        ASSERT_TRUE(item);
        EXPECT_EQ(*item, want);
    }
    for (int i = 0; i < 2; ++i) {
        // Preset to 9 so the check shows Pop overwrites the item with null.
        item = std::make_unique<int>(9);
        EXPECT_TRUE(queue.Pop(&item, std::chrono::microseconds(0)));
        EXPECT_EQ(item, nullptr) << "closed and empty: the end, every time";
    }
    queue.Push(std::make_unique<int>(4)); // left in the queue: freed with it
}
