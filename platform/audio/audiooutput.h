#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

// The OpenAL output device the audio module plays through. Normally the
// default device (OpenAL Soft's driver as ALSOFT_DRIVERS says). Tests may
// choose instead a loopback device that mixes only when they render it, so
// that playback time advances exactly as far as a test says, or no device at
// all. One device at a time; main thread.
enum
{
    AUDIOOUTPUT_DEFAULT = 0,
    AUDIOOUTPUT_LOOPBACK = 1,
    AUDIOOUTPUT_NONE = 2,
};

// Takes effect at the next audiooutput_openDevice.
void audiooutput_setMode(int mode);
int audiooutput_mode();

// Null when no device can be opened (or in AUDIOOUTPUT_NONE).
ALCdevice* audiooutput_openDevice();
// Context attributes for the device (null for the default ones).
const ALCint* audiooutput_contextAttributes(ALCdevice* device);
void audiooutput_closeDevice(ALCdevice* device);

// Stops and restarts the mixing of the device: without a current context
// OpenAL Soft keeps mixing, so an interruption pauses the device itself.
void audiooutput_pauseDevice(ALCdevice* device);
void audiooutput_resumeDevice(ALCdevice* device);
bool audiooutput_devicePaused(ALCdevice* device);

// The loopback device's format.
constexpr int kAudioOutputLoopbackRate = 44100;

// Loopback only: mixes frames of stereo 16-bit samples into out (frames * 2
// values; null discards them). Returns false (nothing mixed) for another
// device, while it is paused, or without an open device.
bool audiooutput_render(int frames, int16_t* out);
// The same for a time span in milliseconds.
bool audiooutput_renderMilliseconds(int milliseconds);

// A new source of the current context; 0 without a context or when no
// source is left.
ALuint audiooutput_createSource();
