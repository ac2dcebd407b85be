#pragma once

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audiobufferqueue.h"
#include "gsoundchannels.h"
#include "gsoundinterface.h"
#include "gsoundsource.h"

struct GGStreamChannel;

struct GGStreamSound : GGSound<GGStreamChannel>
{
    std::string fileName;
    GGAudioLoader loader;
    int numChannels;
    int sampleRate;
    int bitsPerSample;
    unsigned int numSamples;
    int format;
};

struct GGStreamChannel : GGSoundChannel
{
    void* reader = nullptr;
    GGStreamSound* sound = nullptr;
    ALuint source = 0; // 0 once finished
    bool endOfData = false;
    bool completionQueued = false;
    AudioBufferQueue buffers; // start times in ms
};

// Sounds decoded while they play: each channel opens its own reader and a
// worker thread (started with the first stream played) keeps up to 4
// buffers of 16 KB queued on its source, refilling about every 16 ms. The
// worker and the main thread share the records under the one mutex the
// channel table holds (its lock rule), taken before the event queue's.
class GGStreamOpenALManager final : public GGSourceChannelPlayer<GGStreamInterface, GGStreamChannel>
{
public:
    GGStreamOpenALManager();
    ~GGStreamOpenALManager() override;

    g_id SoundCreateFromFile(const char* fileName, const GGAudioLoader& loader, int* error) override;
    g_id SoundPlay(g_id sound, int paused) override;

    void ChannelSetPosition(g_id channel, unsigned int position) override;
    unsigned int ChannelGetPosition(g_id channel) override;
    void ChannelSetLooping(g_id channel, int looping) override;

    void beforeDelivery() override;
    void afterDelivery() override;

    // One pass of the worker (tests on a loopback output call it directly).
    void workerPass();
    // Ends and joins the refilling thread (the exit rule); streams play on
    // only what they have queued.
    void stopWorker();

    // Buffers queued on the channel's source (tests).
    int queuedBuffers(g_id channel);
    // Buffers generated and buffers filled since start-up, over every
    // stream player (benchmarks: refills reuse their buffers).
    static long buffersGenerated();
    static long buffersFilled();

    static constexpr size_t kMaxBuffers = 4;
    static constexpr size_t kBufferBytes = 16384;
    static constexpr unsigned kWorkerPeriodUs = 16000;

private:
    using Channel = GGStreamChannel;
    using Sound = GGStreamSound;

    // Refills the channel's source, or notices its end.
    void refresh(Channel* channel) override;
    void queueNextBuffer(Channel* channel);
    void releaseSource(Channel* channel);
    void complete(Channel* channel);
    void deleteChannel(Channel* channel) override;
    void startWorker();
    void workerLoop();

    bool running_ = true;
    bool workerStarted_ = false;
    std::thread worker_;
    // The table's lock: the channels, the sounds and the worker's state.
    std::mutex mutex_;
    std::condition_variable wake_;
    unsigned char scratch_[kBufferBytes];
};
