/*
 * Streams sounds from files through OpenAL: a sound keeps only a file's name, format and length,
 * and each play opens its own reader and source, which queueNextBuffer feeds with decoded chunks.
 * refresh runs on every channel in each worker pass and at the start of most channel calls, all
 * under the table's lock. It either tops up the queue or, once the reader is exhausted and the
 * source has stopped, calls complete. complete frees the source and queues a single completion
 * event, and afterDelivery later deletes channels that have no source and whose event has been
 * delivered.
 */
#include "gsoundstream.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "audio/audiooutput.h"
#include "audio/openalapi.h"
#include "gprint.h"
#include "gsound.h"
#include "gsoundsource.h"

namespace {

// Counters for the whole process, shared by every manager and bumped on the worker thread, hence
// atomic: generated counts buffers made by alGenBuffers, and filled counts buffers queued with
// data.
std::atomic<long> generated{0};
std::atomic<long> filled{0};

} // namespace

long GGStreamOpenALManager::buffersGenerated()
{
    return generated;
}

long GGStreamOpenALManager::buffersFilled()
{
    return filled;
}

// The base player is handed mutex_, so channels_.lock() and the worker's own unique_lock guard the
// same records.
GGStreamOpenALManager::GGStreamOpenALManager() : GGSourceChannelPlayer(&mutex_)
{
}

void GGStreamOpenALManager::startWorker()
{
    // With the first stream played: most games have none. A stopped worker
    // (the exit rule) stays stopped.
    if (workerStarted_ || !running_)
        return;
    // Set before the thread is made, so a failed start is not retried on later plays.
    workerStarted_ = true;
    // Without the thread (out of memory or thread limits) streamed sounds
    // only play what was queued at their start; the player goes on.
    try {
        worker_ = std::thread([this] { workerLoop(); });
    } catch (const std::system_error& e) {
        gprint_error("Streamed sounds cannot be refilled: the stream thread did not start (%s).", e.what());
    }
}

GGStreamOpenALManager::~GGStreamOpenALManager()
{
    // The worker is joined before any sound is deleted, so no refresh pass can run on a channel
    // being freed.
    stopWorker();
    deleteSounds();
}

void GGStreamOpenALManager::stopWorker()
{
    {
        const auto held = channels_.lock();
        // running_ changes under the lock, so the worker, which reads it while holding the mutex,
        // cannot miss it between its check and its wait; notify_all then cuts the current wait
        // short.
        running_ = false;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void GGStreamOpenALManager::workerLoop()
{
    // The table's mutex itself: the wait lets it go between passes.
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        // A pass without a current context makes no AL calls. wait_for releases the mutex while it
        // sleeps, for up to kWorkerPeriodUs (16 ms) or until stopWorker notifies, so main-thread
        // calls can run between passes.
        if (openal().alcGetCurrentContext())
            channels_.forEach([this](Channel* c) { refresh(c); });
        wake_.wait_for(lock, std::chrono::microseconds(kWorkerPeriodUs));
    }
}

void GGStreamOpenALManager::workerPass()
{
    // The same work as one loop iteration, with the lock taken here; it needs no worker thread.
    const auto held = channels_.lock();
    if (openal().alcGetCurrentContext())
        channels_.forEach([this](Channel* c) { refresh(c); });
}

g_id GGStreamOpenALManager::SoundCreateFromFile(const char* fileName, const GGAudioLoader& loader, int* error)
{
    int numChannels = 0, sampleRate = 0, bitsPerSample = 0;
    unsigned int numSamples = 0;
    // The reader is opened only to learn the format and length, then closed; each play reopens the
    // file. On a failed open, 0 is returned and the loader's error is left in *error.
    void* reader = loader.open(fileName, &numChannels, &sampleRate, &bitsPerSample, &numSamples, error);
    if (!reader)
        return 0;
    loader.close(reader);

    const auto held = channels_.lock();
    const g_id gid = gid_next();
    // The length is derived from numSamples and sampleRate. A format of 0 (no AL format for these
    // bits and channels) is stored as is and refused at play time.
    channels_.addSound(new Sound{{gid, gsound_lengthMs(numSamples, sampleRate), {}}, fileName, loader, numChannels,
                                 sampleRate, bitsPerSample, numSamples, gsound_alFormat(bitsPerSample, numChannels)});
    return gid;
}

// Under the mutex.
void GGStreamOpenALManager::releaseSource(Channel* c)
{
    if (!c->source)
        return;
    // Stopping first takes the buffers out of use, so every buffer the channel recorded, processed
    // or still queued, can be deleted.
    openal().alSourceStop(c->source);
    openal().alDeleteSources(1, &c->source);
    c->source = 0;
    for (size_t i = 0; i < c->buffers.size(); ++i) {
        ALuint buffer = c->buffers.at(i).buffer;
        openal().alDeleteBuffers(1, &buffer);
    }
    c->buffers.clear();
}

// Under the mutex.
void GGStreamOpenALManager::deleteChannel(Channel* c)
{
    releaseSource(c);
    c->sound->loader.close(c->reader);
    channels_.dropChannel(c);
}

// Under the mutex: the channel has ended; it reports that once.
void GGStreamOpenALManager::complete(Channel* c)
{
    releaseSource(c);
    // The position is pinned to the end, so ChannelGetPosition reports the full length once the
    // source is gone.
    c->lastPosition = c->sound->length;
    if (c->completionQueued)
        return;
    // A repeat call only releases again: the event is queued at most once. If it cannot be queued,
    // completionDelivered is set at once so afterDelivery still frees the channel.
    c->completionQueued = true;
    if (!gsound_queueChannelComplete(c->gid, channels_.deliver, c))
        c->completionDelivered = true; // nothing will come: free it
}

// Under the mutex.
void GGStreamOpenALManager::refresh(Channel* c)
{
    if (!c->source)
        return;
    // While data remains, each refresh queues at most one buffer. The end is checked only after
    // the reader has run dry, when the source has played everything and stopped.
    if (!c->endOfData) {
        queueNextBuffer(c);
        return;
    }
    // A query that fails (no context during an interruption) is not "stopped".
    ALint state = AL_INITIAL;
    openal().alGetError();
    openal().alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (openal().alGetError() == AL_NO_ERROR && state == AL_STOPPED)
        complete(c);
}

// Under the mutex.
void GGStreamOpenALManager::queueNextBuffer(Channel* c)
{
    Sound* sound = c->sound;
    openal().alGetError();
    ALint queued = 0;
    openal().alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
    if (openal().alGetError() != AL_NO_ERROR)
        return;
    ALuint buffer = 0;
    // Buffers are recycled. With kMaxBuffers (4) queued, one processed buffer is unqueued and
    // refilled; below that a new one is generated. With 4 queued and none processed, this pass
    // does nothing.
    if (queued >= static_cast<ALint>(kMaxBuffers) || c->buffers.size() >= kMaxBuffers) {
        ALint processed = 0;
        openal().alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
        if (openal().alGetError() != AL_NO_ERROR || processed == 0)
            return;
        openal().alSourceUnqueueBuffers(c->source, 1, &buffer);
        if (openal().alGetError() != AL_NO_ERROR)
            return;
        // The record of the unqueued buffer is dropped before the buffer is pushed again with its
        // new start.
        c->buffers.pop();
    } else {
        openal().alGenBuffers(1, &buffer);
        if (openal().alGetError() != AL_NO_ERROR)
            return;
        ++generated;
    }

    // The chunk's start in ms comes from the reader's frame position: frame 88200 at 44100 Hz
    // gives 2000 ms. long long keeps the multiply by 1000 from overflowing.
    long long start = static_cast<long long>(sound->loader.tell(c->reader)) * 1000 / sound->sampleRate;
    size_t bytes = sound->loader.read(c->reader, sizeof(scratch_), scratch_);
    // A looping stream that reaches the end rewinds and reads again in the same pass, so the end
    // of data is never recorded for it.
    if (bytes == 0 && c->looping) {
        sound->loader.seek(c->reader, 0, 0);
        start = 0;
        bytes = sound->loader.read(c->reader, sizeof(scratch_), scratch_);
    }
    // With no data, the buffer (new or just unqueued) is discarded and endOfData is set, so later
    // refreshes only watch for the stop.
    if (bytes == 0) {
        openal().alDeleteBuffers(1, &buffer);
        c->endOfData = true;
        return;
    }
    openal().alBufferData(buffer, sound->format, scratch_, static_cast<ALsizei>(bytes), sound->sampleRate);
    openal().alSourceQueueBuffers(c->source, 1, &buffer);
    // On error the buffer is deleted and not recorded; the next refresh tries again.
    if (openal().alGetError() != AL_NO_ERROR) {
        openal().alDeleteBuffers(1, &buffer);
        return;
    }
    c->buffers.push(buffer, start);
    ++filled;

    // A source that drained before this buffer arrived sits in AL_STOPPED and does not resume by
    // itself, so an unpaused channel is restarted.
    if (!c->paused) {
        ALint state = AL_PLAYING;
        openal().alGetSourcei(c->source, AL_SOURCE_STATE, &state);
        if (openal().alGetError() == AL_NO_ERROR && state == AL_STOPPED)
            openal().alSourcePlay(c->source); // it ran dry
    }
}

g_id GGStreamOpenALManager::SoundPlay(g_id gid, int paused)
{
    const auto held = channels_.lock();
    Sound* sound = channels_.findSound(gid);
    if (!sound)
        return 0;
    // Without an output context or a usable format, nothing is created and no-output is reported.
    if (!audiooutput_currentContext() || sound->format == 0) {
        gsound_reportNoOutput();
        return 0;
    }
    // The source comes first and then the reader; if the reader fails, the source is deleted
    // again.
    const ALuint source = gsoundsource_generate();
    if (!source)
        return 0;
    void* reader = sound->loader.open(sound->fileName.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!reader) {
        openal().alDeleteSources(1, &source);
        return 0;
    }

    Channel* c = channels_.newChannel(sound);
    c->reader = reader;
    c->source = source;

    // One buffer is queued before play starts; the worker's passes queue the rest.
    queueNextBuffer(c);
    c->paused = paused;
    if (!paused)
        openal().alSourcePlay(source);
    // The worker starts only after a channel exists. The new thread blocks on the mutex until this
    // call releases it.
    startWorker();
    return c->gid;
}

void GGStreamOpenALManager::ChannelSetPosition(g_id gid, unsigned int position)
{
    const auto held = channels_.lock();
    Channel* c = channels_.find(gid);
    if (!c)
        return;
    refresh(c);
    // An ended channel (source 0) ignores the seek. Otherwise the source is replaced rather than
    // rewound, which drops every queued buffer. Gain and pitch are copied across because a fresh
    // source has its defaults.
    if (!c->source)
        return;
    releaseSource(c);
    c->source = gsoundsource_generate();
    if (!c->source) {
        // With no source free, the channel ends as if it had played out.
        complete(c);
        return;
    }
    openal().alSourcef(c->source, AL_GAIN, c->volume);
    openal().alSourcef(c->source, AL_PITCH, c->pitch);
    c->endOfData = false;
    // Milliseconds to frames: 1500 ms at 44100 Hz is frame 66150.
    const long long frame = static_cast<long long>(position) * c->sound->sampleRate / 1000;
    c->sound->loader.seek(c->reader, static_cast<long>(frame), 0);
    queueNextBuffer(c);
    if (!c->paused)
        openal().alSourcePlay(c->source);
}

unsigned int GGStreamOpenALManager::ChannelGetPosition(g_id gid)
{
    const auto held = channels_.lock();
    Channel* c = channels_.find(gid);
    if (!c)
        return 0;
    refresh(c);
    // An ended channel, or one with nothing queued, reports whatever lastPosition holds (the full
    // length after complete).
    if (!c->source || c->buffers.empty())
        return c->lastPosition;
    ALfloat offset = 0;
    openal().alGetSourcef(c->source, AL_SEC_OFFSET, &offset);
    // The position is the start of the oldest recorded buffer plus the source's offset into its
    // queue. A start of 2000 ms and an offset of 0.25 s give 2250. Negative offsets count as 0.
    const double ms = static_cast<double>(c->buffers.front().start) + (offset > 0 ? offset * 1000.0 : 0.0);
    return static_cast<unsigned int>(ms);
}

void GGStreamOpenALManager::ChannelSetLooping(g_id gid, int looping)
{
    const auto held = channels_.lock();
    Channel* c = channels_.find(gid);
    if (!c)
        return;
    refresh(c);
    c->looping = looping != 0;
    // A stream that had run out goes on from the start.
    if (c->source && c->looping)
        c->endOfData = false;
}

int GGStreamOpenALManager::queuedBuffers(g_id gid)
{
    const auto held = channels_.lock();
    Channel* c = channels_.find(gid);
    return c ? static_cast<int>(c->buffers.size()) : 0;
}

void GGStreamOpenALManager::beforeDelivery()
{
}

void GGStreamOpenALManager::afterDelivery()
{
    const auto held = channels_.lock();
    // The worker may queue an end after this frame's delivery: such a
    // channel waits for the next one, so no event reaches a freed channel.
    channels_.sweep([](Channel* c) { return !c->source && c->completionDelivered; },
                    [this](Channel* c) { deleteChannel(c); });
}
