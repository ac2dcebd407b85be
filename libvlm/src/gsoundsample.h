/*
 * Declares the OpenAL side of sample playback, in which two maps keyed by g_id hold every Sound
 * and Channel record. Each Sound and its channels point at one another: the Sound through a set of
 * Channel pointers and each Channel through its sound field. Beside its OpenAL source, a Channel
 * keeps the values last set on it (paused, volume, pitch, looping) and the bookkeeping fields
 * lastPosition, completionDelivered and startOffset.
 */
#pragma once

#include <AL/al.h>

#include <map>
#include <set>

#include "gsoundinterface.h"

// Sounds decoded whole into one OpenAL buffer; every channel is a source of
// its own, at most 31 at once. Main thread only.
class GGSampleOpenALManager : public GGSampleInterface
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
    int ChannelIsPaused(g_id channel) override;
    int ChannelIsPlaying(g_id channel) override;
    void ChannelSetVolume(g_id channel, float volume) override;
    float ChannelGetVolume(g_id channel) override;
    void ChannelSetPitch(g_id channel, float pitch) override;
    float ChannelGetPitch(g_id channel) override;
    void ChannelSetLooping(g_id channel, int looping) override;
    int ChannelIsLooping(g_id channel) override;
    g_id ChannelAddCallback(g_id channel, gevent_Callback callback, void* udata) override;
    void ChannelRemoveCallback(g_id channel, gevent_Callback callback, void* udata) override;
    void ChannelRemoveCallbackWithGid(g_id channel, g_id gid) override;
    bool ChannelIsActive(g_id channel) override;

    void beforeDelivery() override;
    void afterDelivery() override;

    static constexpr size_t kMaxChannels = 31;

private:
    // Forward-declared because Sound's set names Channel* before Channel is defined.
    struct Channel;

    struct Sound
    {
        g_id gid;
        ALuint buffer;
        unsigned int length;
        // A std::set holds each Channel pointer at most once, so inserting the same channel twice
        // still leaves one entry.
        std::set<Channel*> channels;
    };

    struct Channel
    {
        g_id gid;
        Sound* sound;
        ALuint source;
        int paused;
        float volume;
        float pitch;
        int looping;
        unsigned int lastPosition;
        bool completionDelivered;
        // A source that has not started reports 0 until it plays; the
        // offset given meanwhile, in ms (-1: none).
        long long startOffset;
        gevent_CallbackList callbacks;
    };

    Channel* channel(g_id gid);
    void tick(Channel* channel);
    void deleteChannel(Channel* channel);
    // Static, so it has no this and fits where a plain function pointer is needed; the object has
    // to come in through udata.
    static void callback_s(int type, void* event, void* udata);

    // The maps hold raw pointers and never free their records, so whatever erases an entry must
    // also delete the record it pointed to.
    std::map<g_id, Sound*> sounds_;
    std::map<g_id, Channel*> channels_;
};
