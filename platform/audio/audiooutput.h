#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <string>

// The OpenAL output the audio module plays through. Normally the default
// device (OpenAL Soft's driver as ALSOFT_DRIVERS says); on a machine without
// one (no sound card, a server, a remote desktop), a silent output instead:
// a loopback device mixed into nothing as the engine's clock advances
// (audiooutput_advance), so sounds still play, end and complete at their
// time. Unpaced runs (audiooutput_setUnpaced) mix the silent output, card
// or not, so that what the scripts see of sound keeps the game's time; a
// card, when there is one, plays that mix as it is made. Tests may choose the
// silent output directly, a loopback device that mixes only when they render
// it, so that playback time advances exactly as far as a test says, or no
// device at all. One output at a time; main thread, unless a function says
// otherwise.
enum
{
    AUDIOOUTPUT_DEFAULT = 0,
    AUDIOOUTPUT_LOOPBACK = 1,
    AUDIOOUTPUT_NONE = 2,
    AUDIOOUTPUT_SILENT = 3,
};

// Takes effect at the next audiooutput_open.
void audiooutput_setMode(int mode);
int audiooutput_mode();
// The default mode's output when the engine's clock is the frames' own
// (--unpaced): the silent output, whose positions, ends and free channels
// follow that clock alone, and the card found, if any, playing its mix.
// Frames faster than the card leave no room for some of the mix, which is
// dropped (sounds cut short or missing); frames slower let the card run dry
// between them (gaps). Takes effect at the next audiooutput_open.
void audiooutput_setUnpaced(bool unpaced);

// Opening takes a while (OpenAL is loaded, a device looked for, a mixer set
// up), so it runs on a thread of its own and start-up goes on meanwhile:
// audiooutput_open starts it and returns at once (nothing when an output is
// open or opening). It makes a context for the device, current for the
// process. Every function below waits for an opening in flight first (code
// that asks OpenAL itself calls audiooutput_wait before). The sound system's own complaints while it looks
// for a device (ALSA's) are kept off standard error.
void audiooutput_open();
// Any thread; also the stop function of the exit rule.
void audiooutput_wait();
// The output's context and device, null when none could be made.
ALCcontext* audiooutput_context();
// OpenAL's current context (null while interrupted): what players check
// before they make anything.
ALCcontext* audiooutput_currentContext();
ALCdevice* audiooutput_device();
// Why there is no context when OpenAL itself is missing; empty otherwise.
std::string audiooutput_error();
// The open device is the silent output (which a card may be playing).
bool audiooutput_silent();
// A card plays the silent output's mix (unpaced).
bool audiooutput_card();
// The chunks of the mix the card has still to play, at most
// kAudioOutputCardChunks of kAudioOutputCardChunkFrames sample frames, and
// the sample frames dropped so far for want of room.
int audiooutput_cardQueued();
int64_t audiooutput_cardDropped();
// Destroys the context and closes the device.
void audiooutput_close();

// Silent output only: mixes the time from the previous call (or from
// audiooutput_open) to now, in engine clock seconds, at most one second of
// it, and hands it to the card; the first call after a pause only takes the
// time.
void audiooutput_advance(double now);
// Called before each slice the silent output mixes and after the last one,
// on the main thread: the players refill their streamed sources there, so a
// stream never runs dry between frames whatever the pace of the frames, and
// plays, ends and completes at the engine's clock, the same in every run.
// One function (null: none).
void audiooutput_setRefill(void (*refill)());

// Stops and restarts the mixing of the device: without a current context
// OpenAL Soft keeps mixing, so an interruption pauses the device itself.
void audiooutput_pauseDevice();
void audiooutput_resumeDevice();
bool audiooutput_devicePaused();

// The loopback device's format.
constexpr int kAudioOutputLoopbackRate = 44100;
// What the card holds of the mix: 8 chunks of 1024 sample frames, 186 ms.
constexpr int kAudioOutputCardChunks = 8;
constexpr int kAudioOutputCardChunkFrames = 1024;

// Loopback only: mixes frames of stereo 16-bit samples into out (frames * 2
// values; null discards them). Returns false (nothing mixed) for another
// device, while it is paused, or without an open device.
bool audiooutput_render(int frames, int16_t* out);
// The same for a time span in milliseconds.
bool audiooutput_renderMilliseconds(int milliseconds);

// A new source of the current context; 0 without a context or when no
// source is left.
ALuint audiooutput_createSource();
