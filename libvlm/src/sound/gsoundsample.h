#pragma once

#include <AL/al.h>

#include "gsoundchannels.h"
#include "gsoundinterface.h"
#include "gsoundsource.h"

struct GGSampleChannel;

struct GGSampleSound : GGSound<GGSampleChannel>
{
    ALuint buffer = 0; // 0 without an output
    ~GGSampleSound();
};

struct GGSampleChannel : GGSoundChannel
{
    GGSampleSound* sound = nullptr;
    ALuint source = 0; // 0 once finished
    // A source that has not started reports 0 until it plays; the offset
    // given meanwhile, in ms (-1: none).
    long long startOffset = -1;
};

// Sounds decoded whole into one OpenAL buffer; every channel is a source of
// its own, at most 31 at once. Main thread only: its table has no lock.
class GGSampleOpenALManager final : public GGSourceChannelPlayer<GGSampleInterface, GGSampleChannel>
{
public:
    GGSampleOpenALManager() = default;
    ~GGSampleOpenALManager() override;

    g_id SoundCreateFromBuffer(const void* data, int numChannels, int sampleRate, int bitsPerSample,
                               unsigned int numSamples, int* error) override;
    g_id SoundPlay(g_id sound, int paused) override;

    void ChannelSetPosition(g_id channel, unsigned int position) override;
    unsigned int ChannelGetPosition(g_id channel) override;
    void ChannelSetLooping(g_id channel, int looping) override;

    void beforeDelivery() override;
    void afterDelivery() override;

    static constexpr size_t kMaxChannels = 31;

private:
    using Channel = GGSampleChannel;
    using Sound = GGSampleSound;

    void refresh(Channel* channel) override;
    void deleteChannel(Channel* channel) override;
};
