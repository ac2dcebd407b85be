#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audiobufferqueue.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// How far a stamp may lie from where its stream stood before it is taken
// for damage (a frame hours ahead, a clock that jumped back), the stream
// going on at its own rate from there: 10 s back; ahead, 10 s in a container
// whose clock may jump (MPEG-TS and -PS, HLS, Ogg), an hour in the others,
// whose stamps hold pauses on purpose (a screen recording's still screen,
// a long slide, a sound that starts late, or a picture that starts late,
// the sound before it dropped).
constexpr double kMediaStampDamage = 10;
double gmedia_stampDamageAhead(const AVFormatContext& format);
// Whether the container's clock may jump (MPEG-TS and -PS, HLS, Ogg).
bool gmedia_clockMayJump(const AVFormatContext& format);

// The jumps back of a clip's clock where it may jump, as a join of two
// recordings makes them: a stamp more than two frames behind where its
// stream stood starts a new origin. Picture and sound meet a jump each on
// its own demuxer; the one that meets it first says how far the clip's time
// moves there (its stream goes on from where it stood), and the other,
// meeting the jump at stamps near the same, moves as far. So the two stay in
// step as the file has them, join after join, however their lengths differ
// before each. Its calls are serialised: the two need not be decoded on one
// thread.
class GMediaClockJumps
{
public:
    enum Stream { Picture, Sound };

    explicit GMediaClockJumps(double frameInterval) : back_(2 * frameInterval) {}

    // How far back (seconds) a stamp goes before it is a jump of the clock.
    double back() const { return back_; }
    // The stream stood at `from` and its next stamp is `to` (seconds of the
    // file's clock): how far its origin moves, the other stream's move at
    // that jump, or `own` when it meets the jump first.
    double shift(Stream stream, double from, double to, double own);

private:
    // Stamps of the two streams this near are one jump.
    static constexpr double kSameJump = 1;
    static constexpr size_t kKept = 8;
    struct Jump
    {
        Stream metBy;
        double from, to, shift;
    };

    const double back_;
    std::mutex mutex_;
    // Jumps one stream met and the other not yet, oldest first.
    Jump jumps_[kKept] = {};
    size_t count_ = 0;
};

// The sound track of a video, decoded on the main thread in step with the
// picture's clock, resampled to 16-bit and queued on one streaming source of
// the engine's OpenAL context. It reads the file through a demuxer of its
// own, so the picture's packets never wait for it. Each piece plays at its
// stamp's time: sound not due yet is held, a track that starts late or has
// a hole in its stamps has silence queued before what follows, and sound
// already late when it is decoded (the clock jumped) is dropped, so the
// track keeps to the clock.
class GMediaSound
{
public:
    // Parts of a second.
    static constexpr double kChunkSeconds = 0.05;
    static constexpr double kLeadSeconds = 0.15;
    // How far the output may lag behind the clock.
    static constexpr double kLateSeconds = 0.1;
    // Stamps further apart than the sound between them make a hole.
    static constexpr double kHoleSeconds = 0.02;

    ~GMediaSound();

    // The sound of the file read from source (a name of the file the video
    // opened); null when it has no sound track or none to be played (the
    // reason is logged, naming path, unless the file simply has none). The
    // track's time origin (seconds, the picture's first stamp) is the clock's
    // 0: sound before it is not played. jumps: the picture's record of the
    // clock's jumps back, where the container's clock may jump.
    static GMediaSound* open(const std::string& source, const std::string& path, double origin = 0,
                             std::shared_ptr<GMediaClockJumps> jumps = nullptr);

    // Queues the sound due before elapsed + kLeadSeconds.
    void advance(double elapsed);
    // Whether the track has been decoded to its end and the clock has passed
    // its last sound; a track the output cannot play now (interrupted) is
    // waited for no longer.
    bool finished(double elapsed) const;

    int channels() const { return channels_; }
    int sampleRate() const { return rate_; }
    // Buffers queued on the source, and the track time of the oldest one.
    size_t buffersQueued() const { return queue_.size(); }
    double queuedFrom() const;

private:
    GMediaSound() = default;
    bool openStreams(const std::string& path, std::string* error);
    // Decodes into pcm_ until it holds a chunk, or the sound before a hole;
    // false once the track is over.
    bool fill();
    int64_t place();
    bool convert();
    void recycle();
    void resync(double elapsed);
    bool queueChunk(double elapsed);
    ALuint freeBuffer();

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwrContext* resample_ = nullptr;
    int inFormat_ = -1, inRate_ = 0, inChannels_ = 0; // what resample_ converts
    int stream_ = -1;
    bool ended_ = false;
    bool drained_ = false;

    int channels_ = 0;
    int rate_ = 0;
    ALenum alFormat_ = 0;
    int chunkFrames_ = 0;
    std::vector<int16_t> pcm_; // interleaved, pcmFrames_ of them used
    int pcmFrames_ = 0;
    int64_t pcmStart_ = 0; // track frame of pcm_[0], counted from the origin
    double origin_ = 0;
    // Seconds of damaged stamps and of the clock's jumps back (see place)
    // left out of the track's time.
    double skipped_ = 0;
    double damageAhead_ = kMediaStampDamage;
    std::shared_ptr<GMediaClockJumps> jumps_;
    bool placed_ = false; // a frame has had its place
    // frame_ is decoded and placed but not converted yet (it waits there
    // while the sound before a hole goes out).
    bool held_ = false;
    int64_t heldAt_ = 0;
    std::vector<int16_t> silence_; // what a hole is filled with, in pieces

    ALCcontext* context_ = nullptr;
    ALuint source_ = 0;
    AudioBufferQueue queue_; // start frames of the queued buffers
    int64_t queueEnd_ = 0;   // the track frame after the last queued one
    ALuint buffers_[AudioBufferQueue::kCapacity] = {}; // generated so far
    ALuint spare_[AudioBufferQueue::kCapacity] = {};
    size_t spares_ = 0;
    size_t generated_ = 0;
};
