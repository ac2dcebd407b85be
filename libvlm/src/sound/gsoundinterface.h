#pragma once

#include <cstddef>

#include "gevent.h"

// A file format's reader. open reports the PCM layout (every out pointer may
// be null) and returns null with the error code on failure; read returns
// whole sample frames' bytes, 0 at the end; seek (whence 0 start, 1
// current, 2 back from the end) and tell count sample frames.
struct GGAudioLoader
{
    void* (*open)(const char* fileName, int* numChannels, int* sampleRate, int* bitsPerSample,
                  unsigned int* numSamples, int* error);
    void (*close)(void* handle);
    size_t (*read)(void* handle, size_t size, void* data);
    long (*seek)(void* handle, long offset, int whence);
    long (*tell)(void* handle);
};

// The audio module's players, side by side: this contract, the channel
// table they share (gsoundchannels.h) and the three players (gsoundsample:
// decoded whole; gsoundstream: decoded while playing, on a worker;
// gsoundmusic: compressed music through the platform's player). The module's
// entry points (gsound.h) choose a player per sound.

// A player of sounds and their channels. Every channel operation on an
// unknown handle does nothing and returns 0.
class GGSoundInterface
{
public:
    virtual ~GGSoundInterface() = default;

    virtual void SoundDelete(g_id sound) = 0;
    virtual unsigned int SoundGetLength(g_id sound) = 0;
    virtual g_id SoundPlay(g_id sound, int paused) = 0;

    virtual void ChannelStop(g_id channel) = 0;
    virtual void ChannelSetPosition(g_id channel, unsigned int position) = 0;
    virtual unsigned int ChannelGetPosition(g_id channel) = 0;
    virtual void ChannelSetPaused(g_id channel, int paused) = 0;
    virtual int ChannelIsPaused(g_id channel) = 0;
    virtual int ChannelIsPlaying(g_id channel) = 0;
    virtual void ChannelSetVolume(g_id channel, float volume) = 0;
    virtual float ChannelGetVolume(g_id channel) = 0;
    virtual void ChannelSetPitch(g_id channel, float pitch) = 0;
    virtual float ChannelGetPitch(g_id channel) = 0;
    virtual void ChannelSetLooping(g_id channel, int looping) = 0;
    virtual int ChannelIsLooping(g_id channel) = 0;
    virtual g_id ChannelAddCallback(g_id channel, gevent_Callback callback, void* udata) = 0;
    virtual void ChannelRemoveCallback(g_id channel, gevent_Callback callback, void* udata) = 0;
    virtual void ChannelRemoveCallbackWithGid(g_id channel, g_id gid) = 0;
    // The player still holds the channel: it plays, or its end has not been
    // delivered yet.
    virtual bool ChannelIsActive(g_id channel) = 0;

    // Around the queue's delivery of a frame's events.
    virtual void beforeDelivery() = 0;
    virtual void afterDelivery() = 0;
};

class GGSampleInterface : public GGSoundInterface
{
public:
    // Interleaved PCM, copied. 0 with error 5 when a device is open and
    // refuses the data.
    virtual g_id SoundCreateFromBuffer(const void* data, int numChannels, int sampleRate, int bitsPerSample,
                                       unsigned int numSamples, int* error) = 0;
};

class GGStreamInterface : public GGSoundInterface
{
public:
    virtual g_id SoundCreateFromFile(const char* fileName, const GGAudioLoader& loader, int* error) = 0;
};

class GGBackgroundMusicInterface
{
public:
    virtual ~GGBackgroundMusicInterface() = default;

    virtual g_id BackgroundMusicCreateFromFile(const char* fileName, int* error) = 0;
    virtual void BackgroundMusicDelete(g_id sound) = 0;
    virtual unsigned int BackgroundMusicGetLength(g_id sound) = 0;
    virtual g_id BackgroundMusicPlay(g_id sound, int paused) = 0;

    virtual void BackgroundChannelStop(g_id channel) = 0;
    virtual void BackgroundChannelSetPosition(g_id channel, unsigned int position) = 0;
    virtual unsigned int BackgroundChannelGetPosition(g_id channel) = 0;
    virtual void BackgroundChannelSetPaused(g_id channel, int paused) = 0;
    virtual int BackgroundChannelIsPaused(g_id channel) = 0;
    virtual int BackgroundChannelIsPlaying(g_id channel) = 0;
    virtual void BackgroundChannelSetVolume(g_id channel, float volume) = 0;
    virtual float BackgroundChannelGetVolume(g_id channel) = 0;
    virtual void BackgroundChannelSetLooping(g_id channel, int looping) = 0;
    virtual int BackgroundChannelIsLooping(g_id channel) = 0;
    virtual g_id BackgroundChannelAddCallback(g_id channel, gevent_Callback callback, void* udata) = 0;
    virtual void BackgroundChannelRemoveCallback(g_id channel, gevent_Callback callback, void* udata) = 0;
    virtual void BackgroundChannelRemoveCallbackWithGid(g_id channel, g_id gid) = 0;

    virtual void beforeDelivery() = 0;
    virtual void afterDelivery() = 0;
};

// The OpenAL format of a PCM layout; 0 for one OpenAL cannot take.
int gsound_alFormat(int bitsPerSample, int numChannels);
// Sample frames as milliseconds, truncated.
unsigned int gsound_lengthMs(unsigned long long frames, int sampleRate);
// Queues the end of a channel (type 23, a record the queue frees) to be
// delivered to callback with udata. False when out of memory: nothing will
// come.
bool gsound_queueChannelComplete(g_id channel, gevent_Callback callback, void* udata);
// Logged once per process: no output device, so nothing is heard.
void gsound_reportNoOutput();

// The module's players, for tests (null outside gsound_init/cleanup).
class GGStreamOpenALManager;
class GGBackgroundAVAudioPlayerManager;
GGStreamOpenALManager* gsound_streamPlayer();
GGBackgroundAVAudioPlayerManager* gsound_backgroundMusicPlayer();
