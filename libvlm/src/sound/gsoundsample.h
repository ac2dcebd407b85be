#pragma once

#include <AL/al.h>

#include <map>
#include <set>

#include "gsoundchannels.h"
#include "gsoundinterface.h"

struct GGSampleChannel;

struct GGSampleSound
{
    g_id gid;
    ALuint buffer;
    unsigned int length;
    std::set<GGSampleChannel*> channels;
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
class GGSampleOpenALManager : public GGSoundChannelPlayer<GGSampleInterface, GGSampleChannel>
{
public:
    GGSampleOpenALManager() = default;
    ~GGSampleOpenALManager() override;

    g_id SoundCreateFromBuffer(const void* data, int numChannels, int sampleRate, int bitsPerSample,
                               unsigned int numSamples, int* error) override;
    void SoundDelete(g_id sound) override;
    unsigned int SoundGetLength(g_id sound) override;
    g_id SoundPlay(g_id sound, int paused) override;

    void ChannelStop(g_id channel) override;
    void ChannelSetPosition(g_id channel, unsigned int position) override;
    unsigned int ChannelGetPosition(g_id channel) override;
    void ChannelSetPaused(g_id channel, int paused) override;
    int ChannelIsPlaying(g_id channel) override;
    void ChannelSetVolume(g_id channel, float volume) override;
    void ChannelSetPitch(g_id channel, float pitch) override;
    void ChannelSetLooping(g_id channel, int looping) override;

    void beforeDelivery() override;
    void afterDelivery() override;

    static constexpr size_t kMaxChannels = 31;

private:
    using Channel = GGSampleChannel;
    using Sound = GGSampleSound;

    void tick(Channel* channel);
    void deleteChannel(Channel* channel);

    std::map<g_id, Sound*> sounds_;
};
