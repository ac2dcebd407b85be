#pragma once

// What the sample and stream players do to a channel's OpenAL source in the
// same way. A channel without a source (never started, or none was free) has
// nothing to change: each call leaves source 0 alone.

#include "audio/openalapi.h"
#include "gsoundchannels.h"

// A new source; 0 when OpenAL gives none (all are in use).
inline ALuint gsoundsource_generate()
{
    ALuint source = 0;
    openal().alGetError();
    openal().alGenSources(1, &source);
    return openal().alGetError() == AL_NO_ERROR ? source : 0;
}

inline ALint gsoundsource_state(ALuint source)
{
    ALint state = AL_INITIAL;
    openal().alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

inline bool gsoundsource_isPlaying(ALuint source)
{
    return source && gsoundsource_state(source) == AL_PLAYING;
}

inline void gsoundsource_setPaused(ALuint source, bool paused)
{
    if (!source)
        return;
    if (paused)
        openal().alSourcePause(source);
    else
        openal().alSourcePlay(source);
}

// AL_GAIN or AL_PITCH.
inline void gsoundsource_setFloat(ALuint source, ALenum parameter, float value)
{
    if (source)
        openal().alSourcef(source, parameter, value);
}

// The channel operations the sample and stream players answer the same way
// on a channel's source (a member `source`), once refresh has brought the
// channel up to date. Each runs under the table's lock.
template <class Interface, class Channel>
class GGSourceChannelPlayer : public GGSoundChannelPlayer<Interface, Channel>
{
public:
    void ChannelSetPaused(g_id channel, int paused) override
    {
        this->channels_.with(channel, [&](Channel* c) {
            if (c->paused == paused)
                return;
            refresh(c);
            c->paused = paused;
            gsoundsource_setPaused(c->source, paused);
        });
    }
    int ChannelIsPlaying(g_id channel) override
    {
        return this->channels_.with(channel, 0, [this](Channel* c) {
            refresh(c);
            return gsoundsource_isPlaying(c->source) ? 1 : 0;
        });
    }
    void ChannelSetVolume(g_id channel, float volume) override
    {
        this->channels_.with(channel, [&](Channel* c) {
            c->volume = volume;
            gsoundsource_setFloat(c->source, AL_GAIN, volume);
        });
    }
    void ChannelSetPitch(g_id channel, float pitch) override
    {
        this->channels_.with(channel, [&](Channel* c) {
            c->pitch = pitch;
            gsoundsource_setFloat(c->source, AL_PITCH, pitch);
        });
    }

protected:
    using GGSoundChannelPlayer<Interface, Channel>::GGSoundChannelPlayer;

    // Under the lock: notices the channel's end (its source stopped), so a
    // call sees what the next frame would.
    virtual void refresh(Channel* channel) = 0;
};
