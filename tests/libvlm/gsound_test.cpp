/*
 * Exercises the sound module against WAV and MP3 files built by fixtures: load lengths and
 * rejection codes, the WAV reader's seeking and buffered chunk scan, sample, streamed and
 * background-music channels, completion events, channel limits, session interruptions, and
 * playback through a real driver. The GSound fixture picks an output mode and starts events, then
 * sound, in SetUp, and tears them down in reverse in TearDown, so each test begins with fresh
 * module state. Its run helper moves playback forward in 10 ms steps: a stream worker pass, a
 * player pump, a render, then delivery of queued events, in that order. Most tests check the
 * file-level completed and positions vectors, which onComplete fills and SetUp clears.
 */
#include "gsound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "audio/audiooutput.h"
#include "audio/audioplayer.h"
#include "audio/audiosession.h"
#include "audio/openalapi.h"
#include "fixtures/images/imagefixtures.h"
#include "fixtures/sound/soundfixtures.h"
#include "sound/gsoundinterface.h"
#include "sound/gsoundmusic.h"
#include "sound/gsoundsample.h"
#include "sound/gsoundstream.h"
#include "gclock.h"
#include "gvfs.h"
#include "gwavreader.h"

using namespace soundfixtures;

namespace {

// Completions heard, by channel, with the channel's position then.
std::vector<g_id> completed;
// Kept parallel to completed: positions[i] is the position completed[i] reported inside its
// callback, before the frame freed it, so a sound that ends normally shows its full length (20 for
// a 20 ms sound).
std::vector<unsigned> positions;

// udata non-null: a background-music channel.
void onComplete(int type, void* event, void* udata)
{
    // Any other event type is ignored, so only completions reach the two vectors.
    if (type != GSOUND_CHANNEL_COMPLETE_EVENT)
        return;
    const g_id gid = static_cast<gsound_ChannelCompleteEvent*>(event)->gid;
    completed.push_back(gid);
    // Background-music channels answer a different getter, so music tests register this callback
    // with a non-null udata (they pass this) and sample and stream channels register it with
    // nullptr.
    positions.push_back(udata ? gsound_BackgroundChannelGetPosition(gid) : gsound_ChannelGetPosition(gid));
}

// Counts calls to the session's sleep hook, which SetUp installs, so interruption tests can count
// activation attempts without really waiting.
int sleeps = 0;
void countSleep(unsigned)
{
    ++sleeps;
}

// The audio module on a loopback output: playback time moves only as far
// as render() says, so nothing waits for the clock.
class GSound : public ::testing::Test
{
protected:
    // The globals are cleared and the session hooks set before either init runs; the
    // refused-activation count is zeroed because SessionInterruptions raises it and TearDown
    // leaves it.
    void SetUp() override
    {
        completed.clear();
        positions.clear();
        sleeps = 0;
        AudioSession::shared().setSleepFunction(countSleep);
        AudioSession::shared().setRefusedActivations(0);
        audiooutput_setMode(mode());
        gevent_init();
        gsound_init();
    }

    // Cleanup runs in the reverse order of SetUp; the default mode and a null sleep hook are
    // restored so fixtures that do not set them, such as the wave-output one, do not inherit
    // loopback or the counter.
    void TearDown() override
    {
        gsound_cleanup();
        gevent_cleanup();
        audiooutput_setMode(AUDIOOUTPUT_DEFAULT);
        AudioSession::shared().setSleepFunction(nullptr);
    }

    // Virtual so a subclass can run the same setup on a different output; GSoundWithoutOutput
    // returns AUDIOOUTPUT_NONE here.
    virtual int mode() const { return AUDIOOUTPUT_LOOPBACK; }

    // Writes the bytes into the fixture's resource drive and hands back the bare name, which is
    // what the sound and WAV-reader calls below are given to open.
    std::string put(const std::string& name, const std::string& bytes)
    {
        writeFile(drives.resource(name), bytes);
        return name;
    }

    // error starts at -1 so a call that never writes it still fails the check; stream 1 asks for a
    // streamed sound, 0 for one held in memory.
    g_id load(const std::string& name, const std::string& bytes, int stream = 0)
    {
        int error = -1;
        const g_id sound = gsound_SoundCreateFromFile(put(name, bytes).c_str(), stream, &error);
        EXPECT_EQ(error, 0) << name;
        return sound;
    }

    // The callback is added only when a channel was granted; a 0 id means the play was refused, as
    // it is at the channel limit, with no output, or for an unknown sound.
    g_id play(g_id sound, int paused = 0)
    {
        const g_id channel = gsound_SoundPlay(sound, paused);
        if (channel)
            gsound_ChannelAddCallback(channel, onComplete, nullptr);
        return channel;
    }

    // Mixes ms of output in frame-sized steps; each step feeds the workers
    // and delivers the queue as a frame would.
    void run(int ms)
    {
        // Steps are 10 ms each, so a count that is not a multiple of 10 rounds up: run(15) renders
        // 20 ms. The worker pass comes first so buffers are filled before the render uses them,
        // and gevent_tick last so ends queued during the render are heard in the same step.
        for (int t = 0; t < ms; t += 10) {
            if (GGStreamOpenALManager* s = gsound_streamPlayer())
                s->workerPass();
            AudioPlayer::pumpAll();
            audiooutput_renderMilliseconds(10);
            gevent_tick();
        }
    }

    // Each test writes its files under this drive, so names repeat across tests without clashing
    // with other suites.
    imagefixtures::Drives drives{"gsound"};
};

} // namespace

// Lengths are in milliseconds, frames over rate: 22050 frames at 22050 Hz give 1000, 400 at 8000
// Hz give 50, 800 at 8000 Hz give 100.
TEST_F(GSound, WavFilesLoadWithTheirLength)
{
    // A chunk the reader does not know, placed before fmt, must be skipped by its size.
    const std::string list = chunk("LIST", std::string(10, 'x'));
    const std::string odd = chunk("junk", "abc");           // padded to 4
    const std::string oddNoPad = chunk("junk", "abc", -1, false);
    struct Case { const char* name; std::string bytes; unsigned length; };
    // In the truncated case the file stops 3 bytes into a frame after 44 header bytes and 250
    // stereo 16-bit frames of 4 bytes; those 250 whole frames at 1000 Hz give 250 ms.
    const Case cases[] = {
        {"mono8.wav", wav(1, 22050, 8, 22050), 1000},
        {"stereo16.wav", wav(2, 44100, 16, 44100), 1000},
        {"short.WAV", wav(1, 8000, 16, 400), 50},
        {"list.wav", riff(list + chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("data", samples(1, 8000, 8, 800))), 100},
        {"odd-padded.wav", riff(odd + chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("data", samples(1, 8000, 8, 800))), 100},
        {"odd-unpadded.wav", riff(oddNoPad + chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("data", samples(1, 8000, 8, 800))), 100},
        {"extensible16.wav", riff(chunk("fmt ", extensibleFmtBody(1, 2, 8000, 16, 16)) + chunk("data", samples(2, 8000, 16, 800))), 100},
        {"extensible12in16.wav", riff(chunk("fmt ", extensibleFmtBody(1, 1, 8000, 16, 12)) + chunk("data", samples(1, 8000, 16, 800))), 100},
        {"extensible8.wav", riff(chunk("fmt ", extensibleFmtBody(1, 1, 8000, 8, 8)) + chunk("data", samples(1, 8000, 8, 800))), 100},
        // A partial last frame is left out.
        {"partial.wav", riff(chunk("fmt ", fmtBody(1, 2, 1000, 16)) + chunk("data", samples(2, 1000, 16, 500) + "xy")), 500},
        // Sizes a writer could not go back to fill in (a pipe), or more data
        // claimed than the file holds: the frames the file holds.
        {"pipe.wav", pipeWav(1, 8000, 16, 800), 100},
        {"bigdata.wav", riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("data", samples(1, 8000, 8, 800), 0x7fffff00)), 100},
        {"truncated.wav", wav(2, 1000, 16, 500).substr(0, 44 + 4 * 250 + 3), 250},
    };
    // Each case must give both a non-zero sound id and the expected length.
    for (const Case& c : cases) {
        const g_id sound = load(c.name, c.bytes);
        EXPECT_NE(sound, 0) << c.name;
        EXPECT_EQ(gsound_SoundGetLength(sound), c.length) << c.name;
    }
}

// Files that fail must return a 0 id and a code; the missing file below gives 1.
TEST_F(GSound, BrokenWavFilesFailWithTheirStatus)
{
    const std::string fmt8 = chunk("fmt ", fmtBody(1, 1, 8000, 8));
    const std::string data = chunk("data", samples(1, 8000, 8, 100));
    struct Case { const char* name; std::string bytes; int error; };
    const Case cases[] = {
        {"text.wav", "this is not a sound file", 2},
        {"empty.wav", "", 2},
        {"header.wav", "RIFF\x10\0\0\0WAV", 2},
        {"nodata.wav", riff(fmt8), 2},
        {"emptydata.wav", riff(fmt8 + chunk("data", "")), 2},
        {"nofmt.wav", riff(data), 4},
        {"shortfmt.wav", riff(chunk("fmt ", fmtBody(1, 1, 8000, 8).substr(0, 10)) + data), 3},
        {"cutfmt.wav", riff("fmt " + le32(16) + "\x01\0\x01\0"), 3},
        {"24bit.wav", riff(chunk("fmt ", fmtBody(1, 1, 8000, 24)) + data), 4},
        {"float.wav", riff(chunk("fmt ", fmtBody(3, 1, 8000, 16)) + data), 4},
        {"extensible-float.wav", riff(chunk("fmt ", extensibleFmtBody(3, 1, 8000, 16, 16)) + data), 4},
        {"extensible24.wav", riff(chunk("fmt ", extensibleFmtBody(1, 1, 8000, 24, 24)) + data), 4},
        {"extensible-17of16.wav", riff(chunk("fmt ", extensibleFmtBody(1, 1, 8000, 16, 17)) + data), 4},
        {"extensible-other-guid.wav", riff(chunk("fmt ", extensibleFmtBody(1, 1, 8000, 16, 16).substr(0, 39) + "x") + data), 4},
        {"extensible-short.wav", riff(chunk("fmt ", extensibleFmtBody(1, 1, 8000, 16, 16).substr(0, 18)) + data), 3},
        {"nochannels.wav", riff(chunk("fmt ", fmtBody(1, 0, 8000, 8)) + data), 4},
        {"3channels.wav", riff(chunk("fmt ", fmtBody(1, 3, 8000, 8)) + data), 4},
        {"norate.wav", riff(chunk("fmt ", fmtBody(1, 1, 0, 8)) + data), 4},
        // Not one whole sample: cut short.
        {"nosample.wav", riff(fmt8 + chunk("data", "", 200)), 3},
        {"halfsample.wav", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", "x", -1, false)), 3},
        {"pipe-cut.wav", pipeWav(2, 8000, 16, 100).substr(0, 44 + 3), 3},
        {"hugechunk.wav", riff(chunk("LIST", "ab", 0xffffffff) + fmt8 + data), 2},
        {"noise.ogg", wav(1, 8000, 8, 100), 4},
        {"noextension", wav(1, 8000, 8, 100), 4},
    };
    // Each file is tried in memory and streamed, and both modes must report the same code for it.
    for (const Case& c : cases) {
        int error = -1;
        for (int stream = 0; stream < 2; ++stream) {
            EXPECT_EQ(gsound_SoundCreateFromFile(put(c.name, c.bytes).c_str(), stream, &error), 0) << c.name;
            EXPECT_EQ(error, c.error) << c.name << (stream ? " streamed" : "");
        }
    }
    // A name never written to the drive.
    int error = -1;
    EXPECT_EQ(gsound_SoundCreateFromFile("missing.wav", 0, &error), 0);
    EXPECT_EQ(error, 1);
}

// The message of an unsupported file names what it holds, so that the
// developer knows what to convert; other files have nothing to name.
TEST_F(GSound, UnsupportedWavFilesNameTheirEncoding)
{
    const std::string data = chunk("data", samples(1, 8000, 8, 100));
    struct Case { const char* name; std::string bytes; const char* format; };
    const Case cases[] = {
        {"adpcm.wav", riff(chunk("fmt ", fmtBody(2, 1, 8000, 4)) + data), "MS-ADPCM"},
        {"ima.wav", riff(chunk("fmt ", fmtBody(0x11, 1, 8000, 4)) + data), "IMA ADPCM"},
        {"float.wav", riff(chunk("fmt ", fmtBody(3, 1, 8000, 32)) + data), "IEEE float"},
        {"extensible-float.wav", riff(chunk("fmt ", extensibleFmtBody(3, 1, 8000, 16, 16)) + data), "IEEE float"},
        {"24bit.wav", riff(chunk("fmt ", fmtBody(1, 1, 8000, 24)) + data), "24-bit PCM"},
        {"3channels.wav", riff(chunk("fmt ", fmtBody(1, 3, 8000, 8)) + data), "PCM in 3 channels"},
        {"norate.wav", riff(chunk("fmt ", fmtBody(1, 1, 0, 8)) + data), "PCM at 0 samples a second"},
        {"odd.wav", riff(chunk("fmt ", fmtBody(0x1234, 1, 8000, 8)) + data), "format 0x1234"},
        {"nofmt.wav", riff(data), "no format"},
        {"pcm.wav", wav(1, 8000, 8, 100), ""},
        {"text.wav", "this is not a sound file", ""},
        {"cutfmt.wav", riff("fmt " + le32(16) + "\x01\0\x01\0"), ""},
    };
    // Only files whose format chunk is readable but unsupported get a name; a playable file, a
    // non-WAV file and a cut-short format chunk all give an empty string, and an unknown tag is
    // shown in hex after the word format.
    for (const Case& c : cases)
        EXPECT_EQ(wavReaderUnsupportedFormat(put(c.name, c.bytes).c_str()), c.format) << c.name;
    EXPECT_EQ(wavReaderUnsupportedFormat("missing.wav"), "");
}

namespace {

// Reads and seeks the engine's hooks see.
int hookCalls = 0;
// Forwards to gvfs and counts the call, so the test sees each read the reader asks of the file
// layer.
long countedRead(int fd, void* buf, size_t count)
{
    ++hookCalls;
    return gvfs_read(fd, buf, count);
}
// Forwards to gvfs and counts the call, so seeks are counted with reads.
int64_t countedSeek(int fd, int64_t offset, int whence)
{
    ++hookCalls;
    return gvfs_lseek(fd, offset, whence);
}

} // namespace

// Chunk headers come through a buffer: two million empty chunks before the
// format cost a read per kilobyte, not a seek and a read each.
TEST_F(GSound, ManyChunksAreReadThroughABuffer)
{
    // Two million 8-byte empty chunks put 16,000,000 bytes before fmt; a seek and a read per chunk
    // would be 4,000,000 hook calls, while a read per kilobyte is about 16,000, well under the
    // bound of 100,000.
    std::string empties;
    for (int i = 0; i < 2000000; ++i)
        empties += "junk" + le32(0);
    put("chunks.wav", riff(empties + chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("data", samples(1, 8000, 8, 800))));
    hookCalls = 0;
    // Hooks go in after put so writing the fixture is not counted.
    gvfs_setHooks(gvfs_open, gvfs_close, countedRead, gvfs_write, countedSeek);
    int error = -1, channels = 0;
    unsigned frames = 0;
    // Null pointers are passed for the outputs this test does not read.
    void* wav = wavReaderOpen("chunks.wav", &channels, nullptr, nullptr, &frames, &error);
    // The plain hooks are restored before any ASSERT, so a failing assertion cannot return with
    // the counting hooks still installed.
    gvfs_setHooks(gvfs_open, gvfs_close, gvfs_read, gvfs_write, gvfs_lseek);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(frames, 800u);
    EXPECT_LT(hookCalls, 100000);
    wavReaderClose(wav);
}

// Positions are in frames; this file holds 100 stereo 16-bit frames of 4 bytes each.
TEST_F(GSound, WavReaderSeeksWithinTheData)
{
    put("seek.wav", wav(2, 1000, 16, 100));
    int error = -1;
    void* wav = wavReaderOpen("seek.wav", nullptr, nullptr, nullptr, nullptr, &error);
    ASSERT_NE(wav, nullptr);
    struct Case { long offset; int whence; long want; };
    // Every result is clamped to 0..100. Whence 0 counts from the start, 1 from the current
    // position, 2 back from the end: 10 from the end gives 90, and -10 from the end clamps to 100.
    // Whence 7 returns -1.
    const Case cases[] = {
        {10, 0, 10}, {5, 1, 15}, {-5, 0, 0}, {1000, 0, 100}, {-1000, 1, 0}, {10, 2, 90}, {-10, 2, 100},
        {0x7fffffffL, 1, 100}, {3, 7, -1},
    };
    // Tracks the last successful seek, since a -1 result must leave wavReaderTell where it was.
    long position = 0;
    for (const Case& c : cases) {
        const long got = wavReaderSeek(wav, c.offset, c.whence);
        EXPECT_EQ(got, c.want) << c.offset << "/" << c.whence;
        if (got >= 0)
            position = got;
        EXPECT_EQ(wavReaderTell(wav), position);
    }
    char buf[64];
    wavReaderSeek(wav, 98, 0);
    // From frame 98 only 2 frames, 8 bytes, remain, though the buffer has room for 64.
    EXPECT_EQ(wavReaderRead(wav, sizeof(buf), buf), 8u); // two frames left
    EXPECT_EQ(wavReaderRead(wav, sizeof(buf), buf), 0u);
    wavReaderSeek(wav, 0, 0);
    // 7 bytes hold one 4-byte frame and part of another; only the whole frame is returned.
    EXPECT_EQ(wavReaderRead(wav, 7, buf), 4u); // whole frames only
    wavReaderClose(wav);
}

// A WAV written to a pipe hands out exactly the samples it holds, and plays
// them to its end, in memory and streamed.
TEST_F(GSound, PipeWrittenWavPlaysItsFrames)
{
    // 160 frames at 8000 Hz are 20 ms.
    put("pipe.wav", pipeWav(2, 8000, 16, 160) + "x"); // 20 ms and half a frame
    int error = -1;
    unsigned frames = 0;
    void* wav = wavReaderOpen("pipe.wav", nullptr, nullptr, nullptr, &frames, &error);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(frames, 160u);
    std::string read;
    char buf[100];
    // Reads until a call returns 0; the stray trailing byte must never be handed out, so the bytes
    // equal the fixture's samples exactly.
    while (const size_t n = wavReaderRead(wav, sizeof(buf), buf))
        read.append(buf, n);
    EXPECT_EQ(read, samples(2, 8000, 16, 160));
    wavReaderClose(wav);

    // Both passes rewrite pipe.wav without the stray byte and must end once at position 20, its
    // full length.
    for (int stream = 0; stream < 2; ++stream) {
        completed.clear();
        positions.clear();
        const g_id sound = load("pipe.wav", pipeWav(2, 8000, 16, 160), stream);
        ASSERT_NE(sound, 0);
        EXPECT_EQ(gsound_SoundGetLength(sound), 20u);
        const g_id channel = play(sound);
        ASSERT_NE(channel, 0);
        run(100);
        EXPECT_EQ(completed, std::vector<g_id>{channel}) << (stream ? "streamed" : "in memory");
        EXPECT_EQ(positions, std::vector<unsigned>{20}) << (stream ? "streamed" : "in memory");
        // Deleted each pass so the next pass starts with only its own sound.
        gsound_SoundDelete(sound);
    }
}

// 160 frames at 8000 Hz are 20 ms.
TEST_F(GSound, SampleChannelEndsOnceWithItsLengthAndIsFreedAfterTheFrame)
{
    const g_id sound = load("tick.wav", wav(1, 8000, 16, 160)); // 20 ms
    const g_id channel = play(sound);
    ASSERT_NE(channel, 0);
    EXPECT_EQ(gsound_ChannelIsPlaying(channel), 1);
    // Rendered directly rather than through run, so the end is queued but nothing is delivered
    // until the gevent_tick below.
    audiooutput_renderMilliseconds(60);
    // Heard in the frame's delivery, which still finds it at its end.
    gevent_tick();
    ASSERT_EQ(completed, std::vector<g_id>{channel});
    EXPECT_EQ(positions, std::vector<unsigned>{20});
    EXPECT_EQ(gsound_ChannelIsPlaying(channel), 0);
    EXPECT_EQ(gsound_ChannelGetPosition(channel), 0u); // freed: unknown handle
    // Further frames must not deliver the end a second time.
    run(50);
    EXPECT_EQ(completed.size(), 1u);
}

TEST_F(GSound, SampleChannelControls)
{
    // 8000 frames at 8000 Hz: one second.
    const g_id sound = load("second.wav", wav(1, 8000, 16, 8000));
    const g_id channel = play(sound, 1);
    EXPECT_EQ(gsound_ChannelIsPaused(channel), 1);
    EXPECT_EQ(gsound_ChannelIsPlaying(channel), 0);
    EXPECT_EQ(gsound_ChannelGetPosition(channel), 0u);
    // Set while paused; the position counts from here once it is unpaused.
    gsound_ChannelSetPosition(channel, 500);
    gsound_ChannelSetPaused(channel, 0);
    EXPECT_EQ(gsound_ChannelIsPlaying(channel), 1);
    audiooutput_renderMilliseconds(100);
    // From 500, 100 ms of playing at pitch 1 reach about 600.
    EXPECT_NEAR(gsound_ChannelGetPosition(channel), 600, 12);
    // Fractions of a second are kept.
    gsound_ChannelSetPosition(channel, 250);
    EXPECT_NEAR(gsound_ChannelGetPosition(channel), 250, 1);

    gsound_ChannelSetVolume(channel, 0.5f);
    gsound_ChannelSetPitch(channel, 2.0f);
    EXPECT_FLOAT_EQ(gsound_ChannelGetVolume(channel), 0.5f);
    EXPECT_FLOAT_EQ(gsound_ChannelGetPitch(channel), 2.0f);
    audiooutput_renderMilliseconds(100);
    // From 250, 100 ms at pitch 2 cover 200 ms of sound: about 450.
    EXPECT_NEAR(gsound_ChannelGetPosition(channel), 450, 25); // twice as fast

    gsound_ChannelSetLooping(channel, 1);
    EXPECT_EQ(gsound_ChannelIsLooping(channel), 1);
    // 1500 ms exceeds the one-second sound, so without looping it would have ended; looping it
    // never completes.
    run(1500);
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(gsound_ChannelIsPlaying(channel), 1);
    gsound_ChannelSetLooping(channel, 0);
    // With looping off, the pass it is in ends within the next 1000 ms, and the end is heard once.
    run(1000);
    EXPECT_EQ(completed, std::vector<g_id>{channel});

    // Unknown handles answer 0 and change nothing.
    EXPECT_EQ(gsound_ChannelIsPaused(12345), 0);
    EXPECT_EQ(gsound_ChannelAddCallback(12345, onComplete, nullptr), 0);
    EXPECT_EQ(gsound_SoundPlay(12345, 0), 0);
}

TEST_F(GSound, AtMost31SampleChannels)
{
    // long.wav lasts 1 s; short.wav, 80 frames at 8000 Hz, lasts 10 ms.
    const g_id longSound = load("long.wav", wav(1, 8000, 8, 8000));
    const g_id shortSound = load("short.wav", wav(1, 8000, 8, 80));
    std::vector<g_id> channels;
    channels.push_back(play(shortSound));
    for (int i = 1; i < 31; ++i)
        channels.push_back(play(longSound));
    for (g_id c : channels)
        EXPECT_NE(c, 0);
    // The 32nd play is refused.
    EXPECT_EQ(play(longSound), 0);
    // 30 ms lets the 10 ms channel reach its end while the 1 s channels keep playing.
    audiooutput_renderMilliseconds(30);
    // Finished but not yet freed: it still counts.
    EXPECT_EQ(gsound_ChannelIsPlaying(channels[0]), 0);
    EXPECT_EQ(play(longSound), 0);
    // Delivering the frame frees the finished channel, and its slot takes the next play.
    gevent_tick();
    EXPECT_NE(play(longSound), 0);
}

TEST_F(GSound, DeletingASoundStopsItsChannelsAndDropsTheirQueuedEnds)
{
    // 80 frames at 8000 Hz: both channels end after 10 ms.
    const g_id sound = load("pair.wav", wav(1, 8000, 8, 80));
    const g_id a = play(sound);
    const g_id b = play(sound);
    audiooutput_renderMilliseconds(30);
    // The checks queue both ends; the delete takes them back.
    EXPECT_EQ(gsound_ChannelIsPlaying(a), 0);
    EXPECT_EQ(gsound_ChannelIsPlaying(b), 0);
    gsound_SoundDelete(sound);
    gevent_tick();
    EXPECT_TRUE(completed.empty());
    // A deleted sound is an unknown handle, so its length reads 0.
    EXPECT_EQ(gsound_SoundGetLength(sound), 0u);

    // Likewise a stop with its end still queued.
    const g_id again = load("pair.wav", wav(1, 8000, 8, 80));
    const g_id c = play(again);
    audiooutput_renderMilliseconds(30);
    EXPECT_EQ(gsound_ChannelIsPlaying(c), 0);
    gsound_ChannelStop(c);
    gevent_tick();
    EXPECT_TRUE(completed.empty());
}

// The player is built on its own, outside gsound_init, to call SoundCreateFromBuffer directly.
TEST_F(GSound, DeviceRefusingTheDataIsAnInternalError)
{
    GGSampleOpenALManager player;
    const std::string pcm = samples(1, 8000, 16, 10);
    int error = -1;
    // A rate of 0 gives a 0 id and GSOUND_INTERNAL_ERROR; the same data at 8000 Hz is accepted and
    // clears the code.
    EXPECT_EQ(player.SoundCreateFromBuffer(pcm.data(), 1, 0, 16, 10, &error), 0); // no rate
    EXPECT_EQ(error, GSOUND_INTERNAL_ERROR);
    EXPECT_NE(player.SoundCreateFromBuffer(pcm.data(), 1, 8000, 16, 10, &error), 0);
    EXPECT_EQ(error, GSOUND_NO_ERROR);
}

TEST_F(GSound, StreamedSoundFillsFourBuffersAndSeeks)
{
    // 2 s of 16-bit stereo at 44100 Hz: 44 buffers of 16 KB.
    const g_id sound = load("music.wav", wav(2, 44100, 16, 88200), 1);
    ASSERT_NE(sound, 0);
    // 88200 frames at 44100 Hz give 2000 ms.
    EXPECT_EQ(gsound_SoundGetLength(sound), 2000u);
    GGStreamOpenALManager* stream = gsound_streamPlayer();

    const g_id channel = play(sound, 1);
    ASSERT_NE(channel, 0);
    // A new channel starts with one buffer queued; worker passes top it up to four and no further,
    // as ten passes show.
    EXPECT_EQ(stream->queuedBuffers(channel), 1);
    for (int i = 0; i < 10; ++i)
        stream->workerPass();
    EXPECT_EQ(stream->queuedBuffers(channel), 4);
    // Paused: nothing is played, so nothing is refilled.
    audiooutput_renderMilliseconds(200);
    stream->workerPass();
    EXPECT_EQ(gsound_ChannelGetPosition(channel), 0u);

    gsound_ChannelSetVolume(channel, 0.25f);
    gsound_ChannelSetPitch(channel, 1.5f);
    // A seek on a streamed channel reads back exactly at once, before any worker pass refills from
    // the new place.
    gsound_ChannelSetPosition(channel, 1500);
    EXPECT_EQ(gsound_ChannelGetPosition(channel), 1500u);
    EXPECT_FLOAT_EQ(gsound_ChannelGetVolume(channel), 0.25f);
    EXPECT_FLOAT_EQ(gsound_ChannelGetPitch(channel), 1.5f);
    gsound_ChannelSetPitch(channel, 1.0f);
    gsound_ChannelSetPaused(channel, 0);
    // At pitch 1, 100 ms from 1500 reach about 1600.
    run(100);
    EXPECT_NEAR(gsound_ChannelGetPosition(channel), 1600, 15);
    EXPECT_LE(stream->queuedBuffers(channel), 4);
    // 600 ms cover the 400 ms left plus margin; the end reports 2000, the full length.
    run(600);
    EXPECT_EQ(completed, std::vector<g_id>{channel});
    EXPECT_EQ(positions, std::vector<unsigned>{2000});
    // Extra frames after the end must not deliver it again.
    run(30);
    EXPECT_EQ(completed.size(), 1u);
}

TEST_F(GSound, LoopingStreamCompletesOnlyOnceLoopingEnds)
{
    // 800 frames at 8000 Hz: 100 ms.
    const g_id sound = load("loop.wav", wav(1, 8000, 16, 800), 1); // 100 ms
    const g_id channel = play(sound);
    gsound_ChannelSetLooping(channel, 1);
    // 500 ms are five passes of the sound; while looping none of them completes.
    run(500);
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(gsound_ChannelIsPlaying(channel), 1);
    gsound_ChannelSetLooping(channel, 0);
    // 400 ms leave time to finish the pass it is in and deliver its end.
    run(400);
    EXPECT_EQ(completed, std::vector<g_id>{channel});
}

// The worker may queue an end after the frame's delivery, just before the
// frame frees finished channels: the channel waits for its event.
TEST_F(GSound, StreamEndQueuedAfterTheDeliveryIsStillDelivered)
{
    // 80 frames at 8000 Hz: 10 ms.
    const g_id sound = load("late.wav", wav(1, 8000, 16, 80), 1);
    GGStreamOpenALManager* stream = gsound_streamPlayer();
    const g_id channel = play(sound);
    // Five steps of worker pass and 10 ms render play it past its end, with no event delivery in
    // between.
    for (int i = 0; i < 5; ++i) {
        stream->workerPass();
        audiooutput_renderMilliseconds(10);
    }
    stream->workerPass(); // queues the end
    // The step that frees finished channels after a frame's delivery must keep this one, because
    // its end is still queued.
    stream->afterDelivery();
    EXPECT_TRUE(stream->ChannelIsActive(channel));
    // Delivery now brings the end and frees the channel.
    gevent_tick();
    EXPECT_EQ(completed, std::vector<g_id>{channel});
    EXPECT_EQ(gsound_ChannelGetPosition(channel), 0u); // freed now
    EXPECT_FALSE(stream->ChannelIsActive(channel));
}

// The worker refills the channel while the main thread changes it and a
// third thread reads it back: every value read is one that was written, and
// the stream keeps playing. (Run it under the sanitizer build as well.)
TEST_F(GSound, StreamChannelReadWhileItsWorkerRefills)
{
    // 4410 frames at 44100 Hz: 100 ms of stereo.
    const g_id sound = load("busy.wav", wav(2, 44100, 16, 4410), 1); // 100 ms: a refill every few frames
    GGStreamOpenALManager* stream = gsound_streamPlayer();
    const g_id channel = play(sound);
    ASSERT_NE(channel, 0);
    gsound_ChannelSetLooping(channel, 1);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    // Reads volume and paused state without stopping until done; any value that was never written
    // counts as wrong.
    std::thread reader([&] {
        while (!done) {
            const float volume = stream->ChannelGetVolume(channel);
            const int paused = stream->ChannelIsPaused(channel);
            if ((volume != 1.0f && volume != 0.5f) || (paused != 0 && paused != 1))
                ++wrong;
            ++reads;
        }
    });
    // A static count of filled buffers; rising across the loop shows the worker kept refilling.
    const long filledBefore = GGStreamOpenALManager::buffersFilled();
    // 400 steps of 5 ms render 2 s, over twenty passes of the looping sound; the channel is paused
    // on steps where i % 7 is 3.
    for (int i = 0; i < 400; ++i) {
        gsound_ChannelSetVolume(channel, i % 2 ? 0.5f : 1.0f);
        gsound_ChannelSetPaused(channel, i % 7 == 3);
        audiooutput_renderMilliseconds(5); // the worker thread refills meanwhile
        gevent_tick();
        if (i % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(reads, 0);
    EXPECT_GT(GGStreamOpenALManager::buffersFilled(), filledBefore);
    // Looping, so no end is ever heard, and the channel must still be active.
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(stream->ChannelIsActive(channel));
}

TEST_F(GSound, ManyShortChannelsComeAndGo)
{
    // 40 frames at 8000 Hz: 5 ms each, one in memory and one streamed.
    const g_id sample = load("blip.wav", wav(1, 8000, 8, 40));
    const g_id streamed = load("blip2.wav", wav(1, 8000, 8, 40), 1);
    std::vector<g_id> channels;
    // Plays alternate between the two sounds; every third channel is stopped at once, and every
    // tenth play runs 20 ms.
    for (int i = 0; i < 200; ++i) {
        const g_id c = play(i % 2 ? streamed : sample);
        ASSERT_NE(c, 0);
        channels.push_back(c);
        if (i % 3 == 0)
            gsound_ChannelStop(c);
        if (i % 10 == 9)
            run(20);
    }
    run(50);
    // No id may appear twice among the ends heard.
    for (g_id c : completed)
        EXPECT_EQ(std::count(completed.begin(), completed.end(), c), 1);
    // 67 of the 200 channels are stopped, leaving 133 that play out, so more than 100 ends are
    // expected.
    EXPECT_GT(completed.size(), 100u);
}

TEST_F(GSound, BackgroundMusic)
{
    const std::string path = drives.resource("tone.mp3");
    // The fixture MP3 is copied in, and its bytes are also read for cut-down cases.
    std::filesystem::copy_file(mp3Fixture(), path, std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(mp3Fixture(), std::ios::binary);
    const std::string tone((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case { const char* name; const char* bytes; size_t size; int error; };
    const std::string garbage(5000, 'g');
    const std::string pcm = wav(1, 8000, 8, 8000);
    const Case cases[] = {
        {"missing.mp3", nullptr, 0, 1},
        {"empty.mp3", "", 0, 2},
        {"garbage.mp3", garbage.data(), garbage.size(), 2},
        {"header.mp3", tone.data(), 4, 2},
        {"sound.mp3", pcm.data(), pcm.size(), 2},
    };
    int error = -1;
    for (const Case& c : cases) {
        // The missing case writes nothing; a size of 0 writes an empty file.
        if (c.bytes)
            put(c.name, c.size ? std::string(c.bytes, c.size) : std::string(c.bytes));
        EXPECT_EQ(gsound_BackgroundMusicCreateFromFile(c.name, &error), 0) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Cut short, it plays what is there.
    put("half.mp3", tone.substr(0, tone.size() / 2));
    // Half the file loads, and its length lies between 0 and 600 ms.
    const g_id half = gsound_BackgroundMusicCreateFromFile("half.mp3", &error);
    EXPECT_EQ(error, 0);
    EXPECT_GT(gsound_BackgroundMusicGetLength(half), 0u);
    EXPECT_LT(gsound_BackgroundMusicGetLength(half), 600u);

    const g_id sound = gsound_BackgroundMusicCreateFromFile("tone.mp3", &error);
    ASSERT_NE(sound, 0);
    EXPECT_EQ(error, 0);
    const unsigned length = gsound_BackgroundMusicGetLength(sound);
    // 41 frames of 576 samples at 22050 Hz: the file has no gapless tag, so
    // the encoder's delay and padding count too.
    EXPECT_EQ(length, 1071u);

    GGBackgroundAVAudioPlayerManager* music = gsound_backgroundMusicPlayer();
    // Two channels of one sound, a paused and b playing, must each get their own player.
    const g_id a = gsound_BackgroundMusicPlay(sound, 1);
    const g_id b = gsound_BackgroundMusicPlay(sound, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, a);
    EXPECT_NE(music->player(a), music->player(b));
    // Passing this as udata makes onComplete read the background-channel position.
    gsound_BackgroundChannelAddCallback(a, onComplete, this);
    gsound_BackgroundChannelAddCallback(b, onComplete, this);
    EXPECT_EQ(gsound_BackgroundChannelIsPlaying(a), 0);
    EXPECT_EQ(gsound_BackgroundChannelIsPlaying(b), 1);

    gsound_BackgroundChannelSetPosition(a, 500);
    // Set while paused, the position reads back within 1 ms.
    EXPECT_NEAR(gsound_BackgroundChannelGetPosition(a), 500, 1);
    gsound_BackgroundChannelSetPaused(a, 0);
    gsound_BackgroundChannelSetVolume(a, 0.5f);
    EXPECT_FLOAT_EQ(gsound_BackgroundChannelGetVolume(a), 0.5f);
    run(200);
    // From 500, 200 ms of playing reach about 700.
    EXPECT_NEAR(gsound_BackgroundChannelGetPosition(a), 700, 30);

    gsound_BackgroundChannelSetLooping(b, 1);
    // Looping is passed to the player as numberOfLoops -1, and turning it off gives 0.
    EXPECT_EQ(music->player(b)->numberOfLoops(), -1);
    // From about 700, a reaches 1071 within 600 ms and ends there; b, looping, does not end.
    run(600);
    EXPECT_EQ(completed, std::vector<g_id>{a});
    EXPECT_EQ(positions, std::vector<unsigned>{length});
    EXPECT_EQ(gsound_BackgroundChannelIsPlaying(a), 0);
    // After its end is delivered the channel is freed, so its position reads 0.
    EXPECT_EQ(gsound_BackgroundChannelGetPosition(a), 0u); // gone after its frame
    run(1500);
    EXPECT_EQ(completed.size(), 1u); // b loops
    gsound_BackgroundChannelSetLooping(b, 0);
    EXPECT_EQ(music->player(b)->numberOfLoops(), 0);
    // 1100 ms exceed the 1071 ms of one pass, so b finishes the pass it was in.
    run(1100); // to the end of the pass it was in

    EXPECT_EQ(completed, (std::vector<g_id>{a, b}));
    EXPECT_EQ(positions, (std::vector<unsigned>{length, length}));

    // Stopped with its end queued: the end never comes.
    const g_id c = gsound_BackgroundMusicPlay(sound, 0);
    gsound_BackgroundChannelAddCallback(c, onComplete, this);
    gsound_BackgroundChannelStop(c);
    run(1500);
    EXPECT_EQ(completed.size(), 2u);
    gsound_BackgroundMusicDelete(sound);
    // No player is left after the sound is deleted, stopped channels' players included.
    EXPECT_EQ(AudioPlayer::count(), 0);
}

// Music over a damaged frame and over channel-mode switches plays to the end,
// and its length is what plays.
TEST_F(GSound, MusicPlaysToItsEndOverDamagedFramesAndChannelSwitches)
{
    struct Case { const char* name; std::string bytes; unsigned atLeast; };
    // The bounds are whole frames of 576 samples at 22050 Hz: 51 frames give 1332 ms, 37 give 966
    // ms.
    const Case cases[] = {
        {"switching.mp3", mp3SwitchingChannels(), 51 * 576 * 1000 / 22050},
        {"damaged.mp3", mp3WithDamagedFrame(), 37 * 576 * 1000 / 22050},
    };
    for (const Case& c : cases) {
        completed.clear();
        put(c.name, c.bytes);
        int error = -1;
        const g_id sound = gsound_BackgroundMusicCreateFromFile(c.name, &error);
        ASSERT_NE(sound, 0) << c.name;
        const unsigned length = gsound_BackgroundMusicGetLength(sound);
        EXPECT_GE(length, c.atLeast) << c.name;
        const g_id channel = gsound_BackgroundMusicPlay(sound, 0);
        gsound_BackgroundChannelAddCallback(channel, onComplete, this);
        unsigned played = 0;
        // Steps 10 ms at a time until the end is heard, capped at 5000 ms; played is then the time
        // it took, which must match the reported length within 60 ms.
        for (; completed.empty() && played < 5000; played += 10)
            run(10);
        EXPECT_EQ(completed, std::vector<g_id>{channel}) << c.name;
        EXPECT_NEAR(played, length, 60) << c.name;
        gsound_BackgroundMusicDelete(sound);
    }
}

TEST_F(GSound, SessionInterruptions)
{
    // 160 frames at 8000 Hz: 20 ms.
    const g_id sound = load("quiet.wav", wav(1, 8000, 16, 160)); // 20 ms
    struct Case
    {
        const char* name;
        bool begin;
        void (*end)();
        bool resumed;
    };
    // resumed says whether the end call alone restores the output; ending without flags leaves it
    // interrupted until a plain end follows.
    const Case cases[] = {
        {"end", true, [] { audiosession_endInterruption(); }, true},
        {"end with resume flag", true, [] { audiosession_endInterruptionWithFlags(AUDIOSESSION_SHOULD_RESUME); }, true},
        {"end without flags", true, [] { audiosession_endInterruptionWithFlags(0); }, false},
        {"becoming active", true, [] { audiosession_applicationDidBecomeActive(); }, true},
        {"end without begin", false, [] { audiosession_endInterruption(); }, true},
    };
    for (const Case& c : cases) {
        completed.clear();
        sleeps = 0;
        const g_id channel = play(sound);
        if (c.begin)
            audiosession_beginInterruption();
        EXPECT_EQ(gsound_isInterrupted(), c.begin ? 1 : 0) << c.name;
        // Silent: nothing is mixed, and no failed query reads as an end.
        run(100);
        EXPECT_EQ(completed.empty(), c.begin) << c.name;
        c.end();
        EXPECT_EQ(gsound_isInterrupted(), c.begin && !c.resumed) << c.name;
        // Resuming calls the sleep hook once, for the activation that succeeds at once; a case
        // that does not resume never calls it.
        EXPECT_EQ(sleeps, c.begin && c.resumed ? 1 : 0) << c.name;
        if (gsound_isInterrupted())
            audiosession_endInterruption();
        // With the output back, the 20 ms sound plays out and ends once.
        run(100);
        EXPECT_EQ(completed, std::vector<g_id>{channel}) << c.name;
    }
    // Activation is retried ten times at most, then the output comes back
    // anyway.
    for (int refused : {3, 20}) {
        sleeps = 0;
        AudioSession::shared().setRefusedActivations(refused);
        audiosession_beginInterruption();
        audiosession_endInterruption();
        // One sleep per attempt, including the one that succeeds: 3 refusals give 4 sleeps, while
        // 20 refusals stop at 10.
        EXPECT_EQ(sleeps, std::min(refused + 1, 10));
        EXPECT_EQ(gsound_isInterrupted(), 0);
        // A current OpenAL context shows the output came back even after refused attempts.
        EXPECT_NE(openal().alcGetCurrentContext(), nullptr);
    }
    // Reset here as well so the rest of the test run does not see refusals.
    AudioSession::shared().setRefusedActivations(0);
}

TEST_F(GSound, MusicPlayersResumeAfterInterruptionsAsTheirEndSays)
{
    const std::string path = drives.resource("tone.mp3");
    std::filesystem::copy_file(mp3Fixture(), path, std::filesystem::copy_options::overwrite_existing);
    // A null error pointer is accepted.
    const g_id sound = gsound_BackgroundMusicCreateFromFile("tone.mp3", nullptr);
    struct Case
    {
        const char* name;
        void (*end)();
        bool playing;
    };
    const Case cases[] = {
        {"end", [] { audiosession_endInterruption(); }, true},
        {"end with resume flag", [] { audiosession_endInterruptionWithFlags(AUDIOSESSION_SHOULD_RESUME); }, true},
        {"end without flags", [] { audiosession_endInterruptionWithFlags(0); }, false},
    };
    for (const Case& c : cases) {
        const g_id playing = gsound_BackgroundMusicPlay(sound, 0);
        const g_id paused = gsound_BackgroundMusicPlay(sound, 1);
        audiosession_beginInterruption();
        // The interruption pauses a playing music channel.
        EXPECT_EQ(gsound_BackgroundChannelIsPlaying(playing), 0) << c.name;
        c.end();
        if (gsound_isInterrupted())
            audiosession_endInterruption(); // the output back; the player stays as its end left it
        EXPECT_EQ(gsound_BackgroundChannelIsPlaying(playing), c.playing ? 1 : 0) << c.name;
        // A channel that was paused stays paused however the interruption ends.
        EXPECT_EQ(gsound_BackgroundChannelIsPlaying(paused), 0) << c.name;
        // Both are stopped so each case starts with fresh channels.
        gsound_BackgroundChannelStop(playing);
        gsound_BackgroundChannelStop(paused);
    }
    // The application becoming active restores the output, not the players.
    const g_id channel = gsound_BackgroundMusicPlay(sound, 0);
    audiosession_beginInterruption();
    audiosession_applicationDidBecomeActive();
    EXPECT_EQ(gsound_isInterrupted(), 0);
    // The output returns, but the player stays paused until the interruption ends.
    EXPECT_EQ(gsound_BackgroundChannelIsPlaying(channel), 0);
    audiosession_endInterruption();
    EXPECT_EQ(gsound_BackgroundChannelIsPlaying(channel), 1);
}

namespace {

// Runs the same setup and helpers with no audio output at all.
class GSoundWithoutOutput : public GSound
{
protected:
    int mode() const override { return AUDIOOUTPUT_NONE; }
};

} // namespace

// Sounds and music still load and report lengths, but every play returns 0.
TEST_F(GSoundWithoutOutput, SoundsLoadButDoNotPlay)
{
    const g_id sound = load("mute.wav", wav(1, 8000, 8, 800));
    EXPECT_EQ(gsound_SoundGetLength(sound), 100u);
    EXPECT_EQ(gsound_SoundPlay(sound, 0), 0);
    const g_id streamed = load("mute2.wav", wav(1, 8000, 8, 800), 1);
    EXPECT_EQ(gsound_SoundPlay(streamed, 0), 0);
    std::filesystem::copy_file(mp3Fixture(), drives.resource("tone.mp3"), std::filesystem::copy_options::overwrite_existing);
    const g_id music = gsound_BackgroundMusicCreateFromFile("tone.mp3", nullptr);
    EXPECT_NE(gsound_BackgroundMusicGetLength(music), 0u);
    EXPECT_EQ(gsound_BackgroundMusicPlay(music, 0), 0);
    // A frame with nothing queued must deliver nothing.
    gevent_tick();
}

namespace {

// The loudest sample of the wave driver's file, as a part of full scale: it
// writes 16-bit or float samples, in a plain or an extensible format chunk.
double loudestInWaveFile(const char* path)
{
    // Reads the whole file, then walks its chunks from byte 12, past the RIFF header.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Little-endian 16 and 32 bit reads at a byte offset.
    auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    unsigned bits = 0;
    bool isFloat = false;
    double loudest = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string tag = bytes.substr(at, 4);
        // A size larger than what is left is cut to the bytes present, so a header claiming more
        // than the file holds still has what is there scanned.
        const size_t size = std::min<size_t>(u32(at + 4), bytes.size() - at - 8);
        // The format tag is at chunk offset 8 and bits per sample at 22; an extensible chunk's
        // sub-format starts at 32.
        if (tag == "fmt " && size >= 16) {
            const unsigned format = u16(at + 8);
            bits = u16(at + 22);
            // WAVE_FORMAT_IEEE_FLOAT, or an extensible chunk whose sub-format is.
            isFloat = format == 3 || (format == 0xfffe && size >= 26 && u16(at + 32) == 3);
        } else if (tag == "data") {
            // Steps one sample at a time; bits of 0, as when no fmt came first, skips the scan.
            // Samples that are neither 16-bit nor 32-bit float count as 0.
            for (size_t i = at + 8; i + bits / 8 <= at + 8 + size && bits; i += bits / 8) {
                double v = 0;
                if (isFloat && bits == 32) {
                    const uint32_t raw = u32(i);
                    float f;
                    std::memcpy(&f, &raw, sizeof f);
                    v = f;
                } else if (bits == 16) {
                    // 16-bit samples are divided by 32768, so -32768 gives exactly -1.0.
                    v = static_cast<int16_t>(u16(i)) / 32768.0;
                }
                loudest = std::max(loudest, std::abs(v));
            }
            // Only the first data chunk is scanned.
            break;
        }
        // An odd-sized chunk is followed by a pad byte.
        at += 8 + size + (size & 1);
    }
    return loudest;
}

// On the wave driver (a ctest run of its own): what is played reaches the
// output. That driver mixes in real time, so these tests wait for the
// output, however long the machine takes.
class GSoundWaveOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* drivers = std::getenv("ALSOFT_DRIVERS");
        output_ = std::getenv("VELMORA_WAVE_OUTPUT");
        // Skipped unless the driver variable is exactly "wave" and the output-path variable names
        // the file the driver writes.
        if (!drivers || std::string(drivers) != "wave" || !output_)
            GTEST_SKIP() << "runs on the wave driver only";
        // An old file is removed so a test never measures a previous run's output.
        std::filesystem::remove(output_);
        audiooutput_setMode(AUDIOOUTPUT_DEFAULT);
    }

    void TearDown() override
    {
        // Puts back what UnpacedTheCardPlaysTheMix changes.
        audiooutput_setUnpaced(false);
        clockClearManualTime();
    }

    // A quarter-scale sine of that many samples at 44100 Hz, played.
    g_id playTone(uint32_t frames)
    {
        // Events and sound are started here rather than in SetUp, after SetUp has chosen the
        // default mode; a failed load gives a 0 id, and playing it returns 0.
        writeFile(drives.resource("tone.wav"), wav(1, 44100, 16, frames));
        gevent_init();
        gsound_init();
        completed.clear();
        const g_id channel = gsound_SoundPlay(gsound_SoundCreateFromFile("tone.wav", 0, nullptr), 0);
        if (channel)
            gsound_ChannelAddCallback(channel, onComplete, nullptr);
        return channel;
    }

    // Closes the device, which finishes the file; the loudest it holds, a
    // sine panned to the middle being above 0.1.
    double close()
    {
        gsound_cleanup();
        gevent_cleanup();
        return loudestInWaveFile(output_);
    }

    const char* output_ = nullptr;
    imagefixtures::Drives drives{"gsound-wave"};
};

} // namespace

TEST_F(GSoundWaveOutput, PlayedSoundIsMixed)
{
    // 8820 frames at 44100 Hz: 200 ms.
    const g_id channel = playTone(8820); // 200 ms
    ASSERT_NE(channel, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Real-time mixing: events are delivered every 5 ms until the end arrives or 60 s pass.
    while (completed.empty() && std::chrono::steady_clock::now() < deadline) {
        gevent_tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(completed, std::vector<g_id>{channel});
    EXPECT_GT(close(), 0.1);
}

// Unpaced, the card plays the mix of the engine's clock: a sound played and
// mixed in a moment of real time is heard all the same, as far as the card
// had room for it.
TEST_F(GSoundWaveOutput, UnpacedTheCardPlaysTheMix)
{
    // Unpaced with a manual clock at 0, mixing follows the clock set below rather than real time.
    audiooutput_setUnpaced(true);
    clockSetManualTime(0);
    // 4410 frames at 44100 Hz: 100 ms.
    const g_id channel = playTone(4410); // 100 ms
    ASSERT_NE(channel, 0);
    EXPECT_TRUE(audiooutput_card());
    // It ends at its length of the clock, in the sixth frame.
    for (int frame = 1; frame <= 6; ++frame) {
        EXPECT_TRUE(completed.empty()) << frame;
        clockSetManualTime(frame / 60.0);
        gevent_tick();
    }
    EXPECT_EQ(completed, std::vector<g_id>{channel});
    // The card takes real time to play what it holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits up to 60 s for the card to drain what was mixed before the device closes.
    while (audiooutput_cardQueued() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(audiooutput_cardQueued(), 0);
    EXPECT_GT(close(), 0.1);
}
