#pragma once

// OpenAL Soft is loaded when the audio output opens (on its own thread, see
// audiooutput.h): the player does not map it, and the sound-system libraries
// under it, at start-up. Code calls it through openal(). Until the library
// is loaded, and for good when it cannot be, openal() answers as OpenAL does
// without a device: no current context, no error, nothing made, so that
// every caller's "no output" path applies and nothing calls a missing
// function.

#include <string>

#include <AL/al.h>
#include <AL/alc.h>

#define VELMORA_OPENAL_FUNCTIONS(X)                                                                                    \
    X(alBufferData)                                                                                                    \
    X(alDeleteBuffers)                                                                                                 \
    X(alDeleteSources)                                                                                                 \
    X(alGenBuffers)                                                                                                    \
    X(alGenSources)                                                                                                    \
    X(alGetError)                                                                                                      \
    X(alGetSourcef)                                                                                                    \
    X(alGetSourcei)                                                                                                    \
    X(alSourcePause)                                                                                                   \
    X(alSourcePlay)                                                                                                    \
    X(alSourceQueueBuffers)                                                                                            \
    X(alSourceStop)                                                                                                    \
    X(alSourceUnqueueBuffers)                                                                                          \
    X(alSourcef)                                                                                                       \
    X(alSourcei)                                                                                                       \
    X(alcCloseDevice)                                                                                                  \
    X(alcCreateContext)                                                                                                \
    X(alcDestroyContext)                                                                                               \
    X(alcGetCurrentContext)                                                                                            \
    X(alcGetProcAddress)                                                                                               \
    X(alcIsExtensionPresent)                                                                                           \
    X(alcMakeContextCurrent)                                                                                           \
    X(alcOpenDevice)

struct OpenAlApi
{
#define VELMORA_OPENAL_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_OPENAL_FUNCTIONS(VELMORA_OPENAL_POINTER)
#undef VELMORA_OPENAL_POINTER
};

// Loads the library and its functions once (any thread; the first call does
// the work); false, with a message naming the missing library or function,
// when OpenAL cannot be used.
bool openal_load(std::string* error);
// The functions: the library's once openal_load has succeeded, before that
// (or without the library) those of an OpenAL without any device. Any
// thread.
const OpenAlApi& openal();
