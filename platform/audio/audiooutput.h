#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

// The OpenAL output device the audio module plays through. Normally the
// default device (OpenAL Soft's driver as ALSOFT_DRIVERS says); on a machine
// without one (no sound card, a server, a remote desktop), a silent output
// instead: a loopback device mixed into nothing as the engine's clock
// advances (audiooutput_advance), so sounds still play, end and complete at
// their time. Tests may choose the silent output directly, a loopback device
// that mixes only when they render it, so that playback time advances
// exactly as far as a test says, or no device at all. One device at a time;
// main thread.
enum
{
    AUDIOOUTPUT_DEFAULT = 0,
    AUDIOOUTPUT_LOOPBACK = 1,
    AUDIOOUTPUT_NONE = 2,
    AUDIOOUTPUT_SILENT = 3,
};

// Takes effect at the next audiooutput_openDevice.
void audiooutput_setMode(int mode);
int audiooutput_mode();

// Null when no device can be opened (or in AUDIOOUTPUT_NONE). The sound
// system's own complaints while it looks for a device (ALSA's) are kept off
// standard error.
ALCdevice* audiooutput_openDevice();
// The open device is the silent output.
bool audiooutput_silent();
// Silent output only: mixes the time from the previous call to now (engine
// clock seconds), at most one second of it; the first call, and the first
// after a pause, only take the time.
void audiooutput_advance(double now);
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
