/*
 * Plays sounds held whole in one OpenAL buffer, with a source per channel. Loading fills the
 * buffer when an output context exists; otherwise the sound keeps only its length. Channels are
 * polled through refresh before each delivery: a stopped source is deleted, its end position
 * recorded and its end queued. afterDelivery frees a channel only once that end has been
 * delivered. startOffset covers seeks on a source that has not started yet.
 */
#include "gsoundsample.h"

#include <algorithm>
#include <cstdlib>

#include "audio/audiooutput.h"
#include "audio/openalapi.h"
#include "gsound.h"
#include "gsoundsource.h"

// The buffer is 0 for a sound loaded without an output, and nothing is deleted then.
GGSampleSound::~GGSampleSound()
{
    if (buffer)
        openal().alDeleteBuffers(1, &buffer);
}

GGSampleOpenALManager::~GGSampleOpenALManager()
{
    // deleteChannel stops and deletes each channel's source before its record is dropped.
    deleteSounds();
}

g_id GGSampleOpenALManager::SoundCreateFromBuffer(const void* data, int numChannels, int sampleRate,
                                                  int bitsPerSample, unsigned int numSamples, int* error)
{
    const int format = gsound_alFormat(bitsPerSample, numChannels);
    // For example, 1000 frames of 16-bit stereo give 4000 bytes. Computing in 64 bits keeps the
    // product from wrapping before the check that it fits ALsizei.
    const unsigned long long bytes = 1ull * numSamples * numChannels * (bitsPerSample / 8);
    ALuint buffer = 0;
    // Without an output the sound still loads: it has a length and plays
    // silently nowhere.
    if (audiooutput_currentContext()) {
        // Clears any earlier error, so the next check sees only alGenBuffers.
        openal().alGetError();
        openal().alGenBuffers(1, &buffer);
        if (openal().alGetError() == AL_NO_ERROR && format != 0 && bytes <= 0x7fffffff) {
            openal().alBufferData(buffer, format, data, static_cast<ALsizei>(bytes), sampleRate);
            if (openal().alGetError() != AL_NO_ERROR) {
                openal().alDeleteBuffers(1, &buffer);
                buffer = 0;
            }
        } else {
            buffer = 0;
        }
        // Any failure while an output exists means no sound and GSOUND_INTERNAL_ERROR.
        if (buffer == 0) {
            if (error)
                *error = GSOUND_INTERNAL_ERROR;
            return 0;
        }
    }

    const g_id gid = gid_next();
    // For example, 44100 frames at 44100 Hz give 1000 ms.
    channels_.addSound(new Sound{{gid, gsound_lengthMs(numSamples, sampleRate), {}}, buffer});
    if (error)
        *error = GSOUND_NO_ERROR;
    return gid;
}

void GGSampleOpenALManager::deleteChannel(Channel* channel)
{
    // A finished channel's source was already deleted in refresh and is 0.
    if (channel->source) {
        openal().alSourceStop(channel->source);
        openal().alDeleteSources(1, &channel->source);
    }
    channels_.dropChannel(channel);
}

g_id GGSampleOpenALManager::SoundPlay(g_id gid, int paused)
{
    Sound* sound = channels_.findSound(gid);
    if (!sound)
        return 0;
    // Finished channels count until they are freed after the delivery.
    if (channels_.size() >= kMaxChannels)
        return 0;
    // A sound loaded without an output can never play, even once a context exists.
    if (!audiooutput_currentContext() || !sound->buffer) {
        gsound_reportNoOutput();
        return 0;
    }
    const ALuint source = gsoundsource_generate();
    // 0 means no source could be made, and no channel is created.
    if (!source)
        return 0;
    openal().alSourcei(source, AL_BUFFER, static_cast<ALint>(sound->buffer));

    Channel* channel = channels_.newChannel(sound);
    channel->source = source;
    channel->paused = paused;
    if (!paused)
        openal().alSourcePlay(source);
    return channel->gid;
}

void GGSampleOpenALManager::refresh(Channel* channel)
{
    if (!channel->source)
        return;
    // Without a context (an interruption) the query fails: not stopped.
    ALint state = AL_INITIAL;
    openal().alGetError();
    openal().alGetSourcei(channel->source, AL_SOURCE_STATE, &state);
    if (openal().alGetError() != AL_NO_ERROR || state != AL_STOPPED)
        return;
    openal().alDeleteSources(1, &channel->source);
    channel->source = 0;
    channel->lastPosition = channel->sound->length;
    if (!gsound_queueChannelComplete(channel->gid, channels_.deliver, channel))
        channel->completionDelivered = true; // nothing will come: free it
}

void GGSampleOpenALManager::ChannelSetPosition(g_id gid, unsigned int position)
{
    Channel* c = channels_.find(gid);
    if (!c)
        return;
    refresh(c);
    if (!c->source)
        return;
    openal().alSourcef(c->source, AL_SEC_OFFSET, static_cast<float>(position / 1000.0));
    // While the source has not started, the requested offset is kept, clamped to the length: 5000
    // on a 3000 ms sound keeps 3000. Otherwise it is -1.
    c->startOffset = gsoundsource_state(c->source) == AL_INITIAL ? std::min<long long>(position, c->sound->length) : -1;
}

unsigned int GGSampleOpenALManager::ChannelGetPosition(g_id gid)
{
    Channel* c = channels_.find(gid);
    if (!c)
        return 0;
    refresh(c);
    if (!c->source)
        return c->lastPosition;
    // Reported until the source leaves its initial state; after that the source's own offset is
    // used.
    if (c->startOffset >= 0) {
        if (gsoundsource_state(c->source) == AL_INITIAL)
            return static_cast<unsigned int>(c->startOffset);
        c->startOffset = -1;
    }
    ALfloat offset = 0;
    openal().alGetSourcef(c->source, AL_SEC_OFFSET, &offset);
    // Seconds are truncated to milliseconds, so 1.2345 gives 1234.
    return offset > 0 ? static_cast<unsigned int>(offset * 1000) : 0;
}

void GGSampleOpenALManager::ChannelSetLooping(g_id gid, int looping)
{
    Channel* c = channels_.find(gid);
    if (!c)
        return;
    // The refresh first retires a source that has stopped, so a finished channel only stores the
    // flag.
    refresh(c);
    c->looping = looping != 0;
    if (c->source)
        openal().alSourcei(c->source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

void GGSampleOpenALManager::beforeDelivery()
{
    // Each channel is polled before the queue delivers, so ends found now go out in this frame.
    channels_.forEach([this](Channel* c) { refresh(c); });
}

// A channel whose end could not be queued was marked delivered in refresh, so it is still freed
// here.
void GGSampleOpenALManager::afterDelivery()
{
    // Only once its end has been delivered, so no queued event outlives it.
    channels_.sweep([](Channel* c) { return !c->source && c->completionDelivered; },
                    [this](Channel* c) { deleteChannel(c); });
}
