#pragma once

// What the sample and stream players do to a channel's OpenAL source in the
// same way. A channel without a source (never started, or none was free) has
// nothing to change: each call leaves source 0 alone.

#include "audio/openalapi.h"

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
