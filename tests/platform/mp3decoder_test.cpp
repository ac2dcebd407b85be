/*
 * These tests run Mp3Decoder over an in-memory Mp3Decoder::Source so that every byte it sees,
 * including broken ones, is chosen by the test. MemorySource serves reads and seeks from a string,
 * and decodeAll opens a decoder on such a source and reads it to the end. While reading, decodeAll
 * checks that each read returns whole frames and that tell() agrees with the total. The tests
 * cover the fixture tone's format, length and seeking, damaged or foreign input, and streams that
 * change channel mode or hold a damaged frame, where countFrames must match what is decoded.
 */
#include "audio/mp3decoder.h"
#include "fixtures/sound/soundfixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Bytes served from memory.
class MemorySource : public Mp3Decoder::Source
{
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    long read(void* buf, size_t count) override
    {
        // Clamps the copy to the bytes left after pos_, so at the end it copies nothing and
        // returns 0, which callers take as end of stream.
        const size_t n = std::min(count, bytes_.size() - pos_);
        std::memcpy(buf, bytes_.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }
    bool seek(int64_t offset) override
    {
        // Negative offsets and offsets past the end are refused; an offset equal to the size is
        // allowed and leaves the source at its end.
        if (offset < 0 || static_cast<size_t>(offset) > bytes_.size())
            return false;
        pos_ = static_cast<size_t>(offset);
        return true;
    }

private:
    std::string bytes_;
    size_t pos_ = 0;
};

std::string fixture()
{
    std::ifstream in(std::string(VELMORA_FIXTURES) + "/sound/tone1s.mp3", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns -1 when open() fails, otherwise the number of frames read before read() returned 0.
int64_t decodeAll(const std::string& bytes)
{
    MemorySource source(bytes);
    Mp3Decoder decoder(&source);
    if (!decoder.open())
        return -1;
    unsigned char buf[4096];
    int64_t frames = 0;
    while (const size_t n = decoder.read(buf, sizeof(buf))) {
        // Each read must return whole frames, never a partial sample group.
        EXPECT_EQ(n % decoder.frameBytes(), 0u);
        frames += static_cast<int64_t>(n) / decoder.frameBytes();
    }
    // After a full read the position must equal the frames counted, so tell() is counted in
    // frames, not bytes.
    EXPECT_EQ(decoder.tell(), frames);
    return frames;
}

} // namespace

TEST(Mp3Decoder, DecodesTheToneAndSeeks)
{
    MemorySource source(fixture());
    Mp3Decoder decoder(&source);
    ASSERT_TRUE(decoder.open());
    EXPECT_EQ(decoder.channels(), 1);
    EXPECT_EQ(decoder.rate(), 22050);
    // A fresh decoder over a second copy of the fixture, so this full read does not move the
    // decoder being tested; 41 blocks of 576 make 23616 frames, a little over one second at 22050
    // Hz.
    EXPECT_EQ(decodeAll(fixture()), 41 * 576);

    // 11025 frames is half a second at 22050 Hz.
    ASSERT_TRUE(decoder.seek(11025));
    EXPECT_EQ(decoder.tell(), 11025);
    int16_t buf[1000];
    // Mono 16-bit samples make 1000 frames in these 2000 bytes, all of which must still be there
    // after the seek.
    EXPECT_EQ(decoder.read(buf, sizeof(buf)), sizeof(buf));
    // A negative target is clamped rather than refused.
    EXPECT_TRUE(decoder.seek(-10)); // from the start
    EXPECT_EQ(decoder.tell(), 0);
}

// Broken files end early or are refused, never hang or overrun.
TEST(Mp3Decoder, BrokenStreams)
{
    const std::string good = fixture();
    std::string flipped = good;
    // The first 600 bytes are left whole, and one byte in every 97 after them is XORed with 0x5a.
    for (size_t i = 600; i < flipped.size(); i += 97)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    struct Case { const char* name; std::string bytes; int64_t atMost; };
    const Case cases[] = {
        {"empty", "", -1},
        {"garbage", std::string(100000, 'g'), -1},
        {"zeros", std::string(100000, '\0'), -1},
        {"a tag and nothing", "ID3\x04\0\0\0\0\0\x10" + std::string(16, '\0'), -1},
        {"header only", good.substr(0, 4), -1},
        {"truncated", good.substr(0, good.size() / 2), 41 * 576},
        // Frames misread at a lower rate come out resampled to the stream's.
        {"flipped bytes", flipped, 2 * 41 * 576},
    };
    for (const Case& c : cases) {
        const int64_t frames = decodeAll(c.bytes);
        // A negative bound means the stream must be refused; for other cases a refusal's -1 also
        // satisfies the upper bound.
        if (c.atMost < 0)
            EXPECT_EQ(frames, -1) << c.name;
        else
            EXPECT_LE(frames, c.atMost) << c.name;
    }
}

// A stream that switches channel mode, and one with a damaged frame, decode
// to their end in the first frame's format, and the counted length is what
// is decoded.
TEST(Mp3Decoder, GoesOnOverChannelSwitchesAndDamagedFrames)
{
    // Bounds on decoded length; for the damaged frame, 37 to 41 blocks of 576 allow up to four
    // blocks to be lost around the damage.
    struct Case { const char* name; std::string bytes; int64_t atLeast; int64_t atMost; };
    const Case cases[] = {
        {"mono, stereo, mono", soundfixtures::mp3SwitchingChannels(), 51 * 576, 51 * 576},
        {"damaged frame", soundfixtures::mp3WithDamagedFrame(), 37 * 576, 41 * 576},
    };
    for (const Case& c : cases) {
        MemorySource source(c.bytes);
        Mp3Decoder decoder(&source);
        ASSERT_TRUE(decoder.open()) << c.name;
        EXPECT_EQ(decoder.channels(), 1) << c.name;
        const int64_t frames = decodeAll(c.bytes);
        EXPECT_GE(frames, c.atLeast) << c.name;
        EXPECT_LE(frames, c.atMost) << c.name;
        MemorySource again(c.bytes);
        // countFrames on a fresh source must give exactly the length the decoder produced, not
        // just a figure inside the bounds.
        EXPECT_EQ(Mp3Decoder::countFrames(&again), frames) << c.name;
    }
}
