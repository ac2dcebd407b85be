#pragma once

#include "gevent.h"

// The audio module: sounds and their channels by handle, played through
// OpenAL (decoded samples, or streamed by a worker thread) or by the
// background-music player. Every entry point is for the main thread, between
// gsound_init and gsound_cleanup. A finished channel reports through the
// event queue (type 23, a gsound_ChannelCompleteEvent) to the callbacks added
// to it.

// Out error codes of the create entry points.
enum
{
    GSOUND_NO_ERROR = 0,
    GSOUND_CANNOT_OPEN_FILE = 1,
    GSOUND_UNRECOGNIZED_FORMAT = 2,
    GSOUND_ERROR_WHILE_READING = 3,
    GSOUND_UNSUPPORTED_FORMAT = 4,
    GSOUND_INTERNAL_ERROR = 5,
};

enum
{
    GSOUND_CHANNEL_COMPLETE_EVENT = 23,
};

struct gsound_ChannelCompleteEvent
{
    g_id gid;
};

// gsound_init starts opening the audio output on a thread of its own;
// every entry point that plays waits for it. gsound_waitOutput waits too:
// the host calls it before the project's scripts run, so that the clock
// they start and the sounds' time agree however long the opening takes.
void gsound_init();
void gsound_waitOutput();
void gsound_cleanup();

// stream non-zero: decoded while playing, on the worker thread.
g_id gsound_SoundCreateFromFile(const char* fileName, int stream, int* error);
void gsound_SoundDelete(g_id sound);
unsigned int gsound_SoundGetLength(g_id sound);
g_id gsound_SoundPlay(g_id sound, int paused);

void gsound_ChannelStop(g_id channel);
void gsound_ChannelSetPosition(g_id channel, unsigned int position);
unsigned int gsound_ChannelGetPosition(g_id channel);
void gsound_ChannelSetPaused(g_id channel, int paused);
int gsound_ChannelIsPaused(g_id channel);
int gsound_ChannelIsPlaying(g_id channel);
void gsound_ChannelSetVolume(g_id channel, float volume);
float gsound_ChannelGetVolume(g_id channel);
void gsound_ChannelSetPitch(g_id channel, float pitch);
float gsound_ChannelGetPitch(g_id channel);
void gsound_ChannelSetLooping(g_id channel, int looping);
int gsound_ChannelIsLooping(g_id channel);
g_id gsound_ChannelAddCallback(g_id channel, gevent_Callback callback, void* udata);
void gsound_ChannelRemoveCallback(g_id channel, gevent_Callback callback, void* udata);
void gsound_ChannelRemoveCallbackWithGid(g_id channel, g_id gid);

int gsound_BackgroundMusicIsAvailable();
g_id gsound_BackgroundMusicCreateFromFile(const char* fileName, int* error);
void gsound_BackgroundMusicDelete(g_id sound);
unsigned int gsound_BackgroundMusicGetLength(g_id sound);
g_id gsound_BackgroundMusicPlay(g_id sound, int paused);

void gsound_BackgroundChannelStop(g_id channel);
void gsound_BackgroundChannelSetPosition(g_id channel, unsigned int position);
unsigned int gsound_BackgroundChannelGetPosition(g_id channel);
void gsound_BackgroundChannelSetPaused(g_id channel, int paused);
int gsound_BackgroundChannelIsPaused(g_id channel);
int gsound_BackgroundChannelIsPlaying(g_id channel);
void gsound_BackgroundChannelSetVolume(g_id channel, float volume);
float gsound_BackgroundChannelGetVolume(g_id channel);
void gsound_BackgroundChannelSetLooping(g_id channel, int looping);
int gsound_BackgroundChannelIsLooping(g_id channel);
g_id gsound_BackgroundChannelAddCallback(g_id channel, gevent_Callback callback, void* udata);
void gsound_BackgroundChannelRemoveCallback(g_id channel, gevent_Callback callback, void* udata);
void gsound_BackgroundChannelRemoveCallbackWithGid(g_id channel, g_id gid);

// Whether an audio-session interruption holds the output stopped.
int gsound_isInterrupted();
