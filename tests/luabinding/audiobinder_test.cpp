/*
 * Drives the script's Sound and SoundChannel classes end to end on an audio output whose time the
 * test moves by hand. SetUp writes one fixture file per load outcome, and `play()` advances sound
 * in 10 ms steps. Each step feeds the stream worker and the players, renders, and then runs one
 * engine frame so that queued completions reach Lua listeners. The silent-output fixtures at the
 * end let the engine clock carry sound time instead, one frame at a time. They check that the
 * script sees the same positions and completions whether or not a card is also playing the mix.
 */
#include "bindertestutil.h"

#include <filesystem>

#include "audio/audiooutput.h"
#include "audio/audioplayer.h"
#include "fixtures/images/imagefixtures.h"
#include "fixtures/sound/soundfixtures.h"
#include "gsound.h"
#include "sound/gsoundinterface.h"
#include "sound/gsoundstream.h"

using namespace soundfixtures;

namespace {

// The script host with the audio module on a loopback output: sound time
// moves only as far as the test renders it.
class AudioBinderTest : public BinderTest
{
protected:
    void SetUp() override
    {
        // The mode is chosen before the base SetUp and `gsound_init`, so the sound system comes up
        // on the loopback output and sound time moves only when this test renders.
        audiooutput_setMode(AUDIOOUTPUT_LOOPBACK);
        BinderTest::SetUp();
        gsound_init();
        writeFile(drives.resource("short.wav"), wav(1, 8000, 16, 160));   // 20 ms
        writeFile(drives.resource("second.wav"), wav(1, 8000, 16, 8000)); // 1 s
        // A text file under a `.wav` name: the extension is known, but the content is not a WAV,
        // so the load reports "not recognized" rather than "not supported".
        writeFile(drives.resource("text.wav"), "not a sound");
        // The RIFF file holds only the first 14 bytes of its fmt chunk, so the reader runs out
        // before the format is complete.
        writeFile(drives.resource("cut.wav"), riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)).substr(0, 14)) );
        // The data chunk has no bytes behind it, so there is a format but no first sample to read;
        // the expected error is the same one as for `cut.wav`.
        writeFile(drives.resource("nosample.wav"), riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", "", 800)));
        writeFile(drives.resource("x.ogg"), "OggS");
        // Format tag 2 is MS-ADPCM in the WAV standard, and the expected error names it while
        // pointing to 8- and 16-bit PCM.
        writeFile(drives.resource("adpcm.wav"), riff(chunk("fmt ", fmtBody(2, 1, 8000, 4)) + chunk("data", std::string(64, '\0'))));
        // 3000 bytes that are not MP3 frames under an `.mp3` name, expected to give "not
        // recognized".
        writeFile(drives.resource("garbage.mp3"), std::string(3000, 'g'));
        // A real MP3 fixture; `overwrite_existing` lets a rerun reuse the same drive folder.
        std::filesystem::copy_file(mp3Fixture(), drives.resource("tone.mp3"),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    void TearDown() override
    {
        // The application, and with it every Lua-held Sound, is destroyed before `gsound_cleanup`.
        // Setting `app_` to null makes the base TearDown's `delete` a no-op.
        delete app_;
        app_ = nullptr;
        gsound_cleanup();
        BinderTest::TearDown();
        // The default mode is restored only after everything else is torn down, so later tests
        // start on the normal output.
        audiooutput_setMode(AUDIOOUTPUT_DEFAULT);
    }

    // ms of sound, then a frame.
    void play(int ms)
    {
        // Each 10 ms step pumps the stream worker and the players before rendering. Then a frame
        // at the advanced clock delivers what the step queued. A count that is not a multiple of
        // 10 rounds up: `play(25)` runs steps at t = 0, 10 and 20, which is 30 ms.
        for (int t = 0; t < ms; t += 10) {
            gsound_streamPlayer()->workerPass();
            AudioPlayer::pumpAll();
            audiooutput_renderMilliseconds(10);
            // The engine clock moves by the same 0.01 s as the rendered sound, so frame time and
            // sound time stay in step.
            t_ += 0.01;
            // An ASSERT failure inside this helper returns only from `play`, not from the calling
            // test body.
            ASSERT_EQ(frameAt(t_), "");
        }
    }

    imagefixtures::Drives drives{"audiobinder"};
    // Starts at 1000 to match the manual clock the base SetUp sets.
    double t_ = 1000;
};

} // namespace

TEST_F(AudioBinderTest, LoadsAndTheirErrors)
{
    // Names are matched with their case: `SHORT.wav` fails even though `short.wav` exists. The
    // error aborts the whole chunk, so nothing is printed even though the first `Sound.new`
    // succeeded.
    EXPECT_EQ(output("print(Sound.new('second.wav'):getLength(), Sound.new('SHORT.wav'):getLength())"),
              "error: test:1: SHORT.wav: No such file or directory.");
    // Lengths are in milliseconds; 8000 frames at 8000 Hz give 1000.
    EXPECT_EQ(output("print(Sound.new('second.wav'):getLength(), Sound.new('tone.mp3'):getLength())"), "1000\t1071\n");
    struct Case { const char* file; const char* error; };
    const Case cases[] = {
        {"x.ogg", "x.ogg: Sound format is not supported."},
        {"adpcm.wav", "adpcm.wav: Sound format is not supported: MS-ADPCM; WAV files are read as 8- or 16-bit PCM."},
        {"y.ogg", "y.ogg: No such file or directory."},
        {"noextension", "noextension: No such file or directory."},
        {"missing.wav", "missing.wav: No such file or directory."},
        {"missing.mp3", "missing.mp3: No such file or directory."},
        {"text.wav", "text.wav: Sound format is not recognized."},
        {"garbage.mp3", "garbage.mp3: Sound format is not recognized."},
        {"cut.wav", "cut.wav: Error while reading: the WAV file is cut short before its format or its first sample."},
        {"nosample.wav", "nosample.wav: Error while reading: the WAV file is cut short before its format or its first sample."},
    };
    // Only the end of each message is compared, so the chunk-position prefix does not matter.
    for (const Case& c : cases) {
        const std::string error = run(std::string("Sound.new('") + c.file + "')");
        EXPECT_TRUE(error.ends_with(c.error)) << c.file << ": " << error;
    }
    EXPECT_NE(run("Sound.new()").find("string expected"), std::string::npos);
}

TEST_F(AudioBinderTest, OneLoadPerFileWhileItLives)
{
    // A resource file is keyed by its name: rewritten, it is still the
    // loaded one until every Sound of it is gone.
    ASSERT_EQ(run("a = Sound.new('second.wav')"), "");
    // The file now holds 4000 frames, which is 500 ms, while `a` still holds the first load.
    writeFile(drives.resource("second.wav"), wav(1, 8000, 16, 4000));
    EXPECT_EQ(output("b = Sound.new('second.wav') print(a:getLength(), b:getLength())"), "1000\t1000\n");
    // Both references are dropped and collected, so the next `Sound.new` reads the rewritten file
    // again: 4000 / 8000 gives 500.
    ASSERT_EQ(run("a = nil b = nil"), "");
    collect();
    EXPECT_EQ(output("print(Sound.new('second.wav'):getLength())"), "500\n");

    // A documents file is keyed with its modification time too.
    const std::string path = drives.documents("save.wav");
    writeFile(path, wav(1, 8000, 16, 800));
    ASSERT_EQ(run("c = Sound.new('|D|save.wav')"), "");
    writeFile(path, wav(1, 8000, 16, 1600));
    // The modification time is moved forward 5 s so that the two writes cannot share a timestamp
    // at the file system's resolution. Without that, the second load could hit the old key; with
    // it, `c` stays at 800 frames (100 ms) and `d` gets 1600 frames (200 ms).
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(output("d = Sound.new('|D|save.wav') print(c:getLength(), d:getLength())"), "100\t200\n");
}

TEST_F(AudioBinderTest, ChannelOptionsOfPlay)
{
    // Looping is read from `play`'s second argument: the number 2 turned looping on and 1 did not.
    // A third argument of true starts the channel paused. Positions clamp at 0, both for a
    // negative start and for a negative `setPosition`, and drop their fraction: 750.5 reads back
    // as 750.
    EXPECT_EQ(output(R"(
        local s = Sound.new('second.wav')
        local looping = {}
        for _, v in ipairs({2, 1, true, false}) do
            local c = s:play(0, v)
            looping[#looping + 1] = tostring(c:isLooping())
            c:stop()
        end
        print(table.concat(looping, ' '))
        c = s:play(500, false, true)
        print(c:isPaused(), c:isPlaying(), c:getPosition())
        c:setPaused(false)
        print(c:isPaused(), c:isPlaying())
        local early = s:play(-300, false, true)
        print(early:getPosition())
        early:setPosition(-20)
        print(early:getPosition())
        early:setPosition(750.5)
        print(early:getPosition())
    )"), "true false true false\ntrue\tfalse\t500\nfalse\ttrue\n0\n0\n750\n");
    // `c` was unpaused at 500 ms, so 100 ms of sound brings it to about 600. The 590 to 620 range
    // allows for the 10 ms step grain.
    play(100);
    EXPECT_EQ(output("print(c:getPosition() >= 590 and c:getPosition() <= 620)"), "true\n");
    EXPECT_EQ(output(R"(
        c:setVolume(0.5) c:setPitch(2)
        print(c:getVolume(), c:getPitch())
    )"), "0.5\t2\n");
}

TEST_F(AudioBinderTest, CompleteOnceAtTheEnd)
{
    // Three channels of the 20 ms sound: `kept` is held in a global, one has only its listener,
    // and one loops.
    ASSERT_EQ(run(R"(
        log = {}
        local s = Sound.new('short.wav')
        kept = s:play()
        kept:addEventListener("complete", function(e)
            log[#log + 1] = e:getType() .. " " .. tostring(kept:isPlaying()) .. " " .. kept:getPosition()
        end)
        -- dropped by the script while it plays
        s:play():addEventListener("complete", function() log[#log + 1] = "dropped" end)
        looping = s:play(0, true)
        looping:addEventListener("complete", function() log[#log + 1] = "looping" end)
    )"), "");
    // The collection runs before any sound is played, so the channel the script dropped must still
    // be kept alive by its playing.
    collect();
    play(100);
    // A second collection and 100 more ms check that each channel's completion comes once and only
    // once. The kept listener already sees its channel stopped at position 20, which is the
    // length. The looping channel never completes.
    collect();
    play(100);
    EXPECT_EQ(output("print(table.concat(log, ', '))"), "complete false 20, dropped\n");
    EXPECT_EQ(output("print(kept:isPlaying(), kept:getPosition(), looping:isPlaying())"), "false\t20\ttrue\n");
}

TEST_F(AudioBinderTest, StopKeepsThePositionAndSilencesAQueuedEnd)
{
    ASSERT_EQ(run(R"(
        log = {}
        c = Sound.new('second.wav'):play(250)
        c:addEventListener("complete", function() log[#log + 1] = "complete" end)
    )"), "");
    // Starting at 250 ms, 50 ms of sound puts the channel near 300; the check allows 290 to 320.
    play(50);
    // A second stop changes nothing. On a stopped channel `setPosition` is ignored, while
    // `setVolume` still takes the new value.
    EXPECT_EQ(output(R"(
        c:stop()
        local p = c:getPosition()
        c:stop()
        print(p >= 290 and p <= 320, c:getPosition() == p, c:isPlaying())
        c:setPosition(10) c:setVolume(0.25)
        print(c:getPosition() == p, c:getVolume())
    )"), "true\ttrue\tfalse\ntrue\t0.25\n");

    // The end is queued by the check, then the channel is stopped.
    ASSERT_EQ(run("d = Sound.new('short.wav'):play() d:addEventListener('complete', function() log[#log + 1] = 'd' end)"), "");
    // Rendering without a worker pass, a pump or a frame: the 20 ms sound ends here, but its
    // completion is not delivered yet, even though `isPlaying` already reads false.
    audiooutput_renderMilliseconds(50);
    EXPECT_EQ(output("print(d:isPlaying()) d:stop()"), "false\n");
    // The frames in `play` would deliver anything still queued. The log stays empty because
    // stopping `d` dropped its end, and `c` was stopped before it reached its end.
    play(50);
    EXPECT_EQ(output("print(#log)"), "0\n");
}

TEST_F(AudioBinderTest, AtMost31SampleChannels)
{
    // The 32nd `play` returns nil instead of raising. The 31 channels are kept in a global so that
    // collection cannot free any of them during the chunk.
    EXPECT_EQ(output(R"(
        local s = Sound.new('second.wav')
        channels = {}
        for i = 1, 31 do channels[i] = s:play() end
        print(#channels, s:play())
    )"), "31\tnil\n");
}

TEST_F(AudioBinderTest, BackgroundMusic)
{
    EXPECT_EQ(output(R"(
        m = Sound.new('tone.mp3'):play(0, false, true)
        m:setVolume(0.5)
        print(m:getVolume(), m:isPaused(), m:isPlaying())
        print(pcall(m.setPitch, m, 2))
        print(pcall(m.getPitch, m))
        m:setPosition(1000.5)
        print(m:getPosition())
        m:addEventListener("complete", function() print("music complete", m:getPosition()) end)
        m:setPaused(false)
    )"), "0.5\ttrue\tfalse\n"
         "false\ttest:5: Sound pitching is not supported for background music.\n"
         "false\ttest:6: Sound pitching is not supported for background music.\n"
         "1000\n");
    // The captured output is cleared, so only the completion listener's print is left to compare.
    out_.clear();
    // From 1000 ms, 200 ms of sound passes the 1071 ms length; the completion then reports the
    // position as the length.
    play(200);
    EXPECT_EQ(out_, "music complete\t1071\n");
}

TEST_F(AudioBinderTest, Misuse)
{
    ASSERT_EQ(run("c = Sound.new('second.wav'):play()"), "");
    struct Case { const char* code; const char* error; };
    const Case cases[] = {
        {"c:setPaused()", "test:1: bad argument #1 to 'setPaused' (boolean expected, got no value)"},
        {"c:setLooping()", "test:1: bad argument #1 to 'setLooping' (boolean expected, got no value)"},
        {"c:setVolume('loud')", "test:1: bad argument #1 to 'setVolume' (number expected, got string)"},
        {"c:setPosition()", "test:1: bad argument #1 to 'setPosition' (number expected, got no value)"},
        {"Sound.getLength(c)", "test:1: bad argument #1 to 'getLength' (Sound expected, got table)"},
        {"SoundChannel.stop(EventDispatcher.new())", "test:1: bad argument #1 to 'stop' (SoundChannel expected, got table)"},
    };
    // Each message is matched exactly, including the argument number and the type names.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.error) << c.code;
}

namespace {

// The output of a machine without a sound device: sound time follows the
// engine clock, one frame at a time, with no test rendering it.
class SilentOutputTest : public AudioBinderTest
{
protected:
    void SetUp() override
    {
        // Mode and pacing come from the fields, which a derived fixture can change in its
        // constructor. `BinderTest::SetUp` is called directly, which skips `AudioBinderTest`'s
        // loopback mode and its full set of fixture files.
        audiooutput_setMode(mode_);
        audiooutput_setUnpaced(unpaced_);
        BinderTest::SetUp();
        gsound_init();
        writeFile(drives.resource("second.wav"), wav(1, 8000, 16, 8000)); // 1 s
        // 800 frames at 8000 Hz.
        writeFile(drives.resource("short.wav"), wav(1, 8000, 16, 800));    // 100 ms
    }

    void TearDown() override
    {
        // The audio teardown restores the default mode. Pacing is reset afterwards because
        // `AudioBinderTest` knows nothing of it.
        AudioBinderTest::TearDown();
        audiooutput_setUnpaced(false);
    }

    // A long and a short sound over 70 frames at 60 a second of the engine
    // clock: what the script saw of them.
    std::string playSeventyFrames()
    {
        // Frame i runs at 1000 + i/60 s. The short 100 ms sound completes at frame 6, since 6/60 =
        // 0.1 s. The long sound prints every 15 frames: frame 15 is 0.25 s, read as 249. At frame
        // 60 the enter-frame print still sees the long channel playing at 999, and its completion
        // follows within the same frame.
        EXPECT_EQ(run(R"(
            frame = 0
            local long = Sound.new("second.wav"):play()
            long:setVolume(0.5)
            local short = Sound.new("short.wav"):play()
            long:addEventListener("complete", function() print("long complete", frame) end)
            short:addEventListener("complete", function() print("short complete", frame, short:isPlaying()) end)
            stage:addEventListener(Event.ENTER_FRAME, function()
                frame = frame + 1
                if frame % 15 == 0 then print(frame, long:isPlaying(), long:getPosition(), long:getVolume()) end
            end)
        )"), "");
        out_.clear();
        // Each frame's time is computed from i rather than added up, so no rounding error builds
        // up over 70 frames.
        for (int i = 1; i <= 70; ++i)
            EXPECT_EQ(frameAt(1000 + i / 60.0), "");
        return out_;
    }

    // Positions trail the clock by less than a millisecond (they are cut to
    // whole ones); a sound completes in the frame that reaches its length.
    static constexpr const char* kKeptTime = "short complete\t6\tfalse\n"
                                             "15\ttrue\t249\t0.5\n"
                                             "30\ttrue\t499\t0.5\n"
                                             "45\ttrue\t749\t0.5\n"
                                             "60\ttrue\t999\t0.5\n"
                                             "long complete\t60\n";

    int mode_ = AUDIOOUTPUT_SILENT;
    bool unpaced_ = false;
};

// An unpaced run on a machine with a sound card (OpenAL Soft's null driver
// under ctest, which plays in real time as a card does).
class UnpacedCardTest : public SilentOutputTest
{
protected:
    // Runs before SetUp, so the inherited SetUp reads these values.
    UnpacedCardTest()
    {
        mode_ = AUDIOOUTPUT_DEFAULT;
        unpaced_ = true;
    }
};

} // namespace

TEST_F(SilentOutputTest, ChannelsPositionsAndCompletionsKeepTime)
{
    // In silent mode the output reports itself silent and without a card.
    ASSERT_TRUE(audiooutput_silent());
    EXPECT_FALSE(audiooutput_card());
    EXPECT_EQ(playSeventyFrames(), kKeptTime);
}

TEST_F(UnpacedCardTest, TheScriptSeesTheSilentOutputsTimeAndTheCardPlaysItsMix)
{
    // On a machine where the output stays silent with no card behind it, the card half of this
    // test has nothing to check.
    if (audiooutput_silent() && !audiooutput_card())
        GTEST_SKIP() << "no sound card: ctest runs this on OpenAL Soft's null driver";
    EXPECT_TRUE(audiooutput_silent());
    EXPECT_TRUE(audiooutput_card());
    // Frames far faster than the card plays: the channels keep the engine's
    // clock all the same.
    EXPECT_EQ(playSeventyFrames(), kKeptTime);
    // Some of the mix reached the card while the script's clock ran ahead of it.
    EXPECT_GT(audiooutput_cardQueued(), 0);

    // Ten more seconds of a looping sound in a moment: the card holds what
    // it has room for, the rest is dropped.
    ASSERT_EQ(run("Sound.new('second.wav'):play(0, true)"), "");
    // 600 frames is 10 s of engine clock, run as fast as the loop goes. The card's queue must
    // never grow past its chunk limit.
    for (int i = 71; i <= 670; ++i) {
        ASSERT_EQ(frameAt(1000 + i / 60.0), "");
        ASSERT_LE(audiooutput_cardQueued(), kAudioOutputCardChunks);
    }
    // Mix that found no room was counted as dropped rather than queued.
    EXPECT_GT(audiooutput_cardDropped(), 0);
}
