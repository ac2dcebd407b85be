#pragma once

#include <AL/al.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audiobufferqueue.h"

class AudioPlayer;

// What a player tells its owner. Called on the main thread.
class AudioPlayerDelegate
{
public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully) = 0;
    virtual void audioPlayerBeginInterruption(AudioPlayer* player) = 0;
    virtual void audioPlayerEndInterruption(AudioPlayer* player) = 0;
    virtual void audioPlayerEndInterruptionWithFlags(AudioPlayer* player, int flags) = 0;
};

// A music player for one compressed file: the file is read with system
// calls and decoded by mpg123 into a short queue of OpenAL buffers on one
// streaming source, refilled by a pump thread that all players share
// (started with the first player, ended with the last). Every operation is
// for the main thread; the pump only refills and notes the end.
class AudioPlayer
{
public:
    // Null with error 1 when the file cannot be opened (errno says why;
    // only a regular file is), 2 when it is not MPEG audio.
    static AudioPlayer* create(const std::string& path, int* error);
    ~AudioPlayer();

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void setDelegate(AudioPlayerDelegate* delegate);

    // Seconds; the first call decodes the file once to count its samples.
    double duration();

    // The source and the first buffers; false without an audio output.
    bool prepareToPlay();
    bool play();
    void pause();
    bool isPlaying();

    double currentTime();
    // Negative times start at 0; a time past the end ends playback.
    void setCurrentTime(double seconds);

    void setVolume(float volume);
    float volume() const { return volume_; }
    // -1 loops for ever, n > 0 plays n more times, 0 once.
    void setNumberOfLoops(int loops);
    int numberOfLoops() const { return loops_; }

    // Main thread: tells the delegate that playback reached the end, once,
    // if it did since the last call. Returns whether it did.
    bool deliverFinish();

    // One refill pass over every player (the pump thread's work; tests on
    // a loopback output call it directly).
    static void pumpAll();
    // Players alive in the process.
    static int count();

private:
    class FileSource;
    explicit AudioPlayer(const std::string& path);

    void refill();
    void releaseBuffers();
    double positionSeconds();

    std::string path_;
    std::unique_ptr<FileSource> file_;
    std::unique_ptr<class Mp3Decoder> decoder_;
    AudioPlayerDelegate* delegate_ = nullptr;
    double duration_ = -1;

    ALuint source_ = 0;
    AudioBufferQueue queued_; // first sample frames
    std::vector<ALuint> spare_;
    bool playing_ = false;
    bool atEnd_ = false;
    bool finished_ = false;
    bool interrupted_ = false;
    int loops_ = 0;
    int loopsLeft_ = 0;
    float volume_ = 1.0f;
    int64_t position_ = 0; // frames, while nothing is queued
    // The queued buffer that starts the next pass of a loop, and the frame
    // the pass before it ends at; a loop turned off ends there.
    ALuint wrapBuffer_ = 0;
    int64_t wrapEnd_ = 0;
    bool endAtWrap_ = false;

    friend void audioplayer_beginInterruption();
    friend void audioplayer_endInterruption(bool withFlags, int flags);
};

// Session interruptions (see audiosession.h).
void audioplayer_beginInterruption();
void audioplayer_endInterruption(bool withFlags, int flags);
