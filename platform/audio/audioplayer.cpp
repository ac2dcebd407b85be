/*
 * Streams MPEG audio files through OpenAL for any number of players: each player reads its file
 * with system calls, decodes it into a bounded queue of buffers on one source, and recycles played
 * buffers through a spare list. One shared pump thread refills every registered player about every
 * 16 ms while a context is current, and pumpAll runs the same pass on demand. One mutex guards the
 * player list, the pump flag, the shared scratch buffer and each player's playback state; refill,
 * releaseBuffers and positionSeconds expect it held. An end of playback is only noted under the
 * lock and reaches the delegate through deliverFinish, and interruption delegates are told outside
 * the lock after checking the player is still registered.
 */
#include "audioplayer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "audiooutput.h"
#include "gvfsread.h"
#include "gworkers.h"
#include "mp3decoder.h"
#include "openalapi.h"

namespace {

// Per player: at most this many buffers of this many bytes queued, refilled
// about every 16 ms.
constexpr size_t kBuffers = AudioBufferQueue::kCapacity;
// One decoder read fills one buffer, so this is also the size of scratch.
constexpr size_t kBufferBytes = 16384;
constexpr auto kPumpPeriod = std::chrono::milliseconds(16);

std::mutex mutex;
std::vector<AudioPlayer*> players;
std::condition_variable pumpWake;
// Never destroyed (gworkers.h): joined by stopPump.
std::thread& pump = *new std::thread;
bool pumpRunning = false;
// Shared by every player's refill, which is only sound because each refill runs with mutex held.
unsigned char scratch[kBufferBytes];

// Linear search over the live players; the caller holds mutex.
bool registered(AudioPlayer* player)
{
    return std::find(players.begin(), players.end(), player) != players.end();
}

// The exit rule: the pump ends and is joined; players keep what they have
// queued, and the next player made starts it again.
void stopPump()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        pumpRunning = false;
    }
    // The notify and join happen after the lock is released: the pump needs the mutex to return
    // from wait_for, so joining while holding it would never finish.
    pumpWake.notify_all();
    if (pump.joinable())
        pump.join();
}

} // namespace

// The file through system calls: music is never scrambled, and the engine's
// streams are not for other threads. Only a regular file is read: a FIFO
// would hold the reads for ever, a device never ends.
class AudioPlayer::FileSource : public Mp3Decoder::Source
{
public:
    explicit FileSource(const std::string& path) : fd_(gvfs_openForReading(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        // errno is captured at once so later calls cannot overwrite it; create hands it back
        // through errno.
        error_ = fd_ < 0 ? errno : 0;
    }
    ~FileSource() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }
    long read(void* buf, size_t count) override { return static_cast<long>(::read(fd_, buf, count)); }
    // Succeeds only when lseek lands exactly on the requested offset.
    bool seek(int64_t offset) override { return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset; }

private:
    int fd_;
    int error_;
};

AudioPlayer* AudioPlayer::create(const std::string& path, int* error)
{
    auto player = std::unique_ptr<AudioPlayer>(new AudioPlayer(path));
    if (!player->file_->isOpen()) {
        // The cause is saved before reset, because destroying the player closes the descriptor and
        // close may change errno.
        const int cause = player->file_->error();
        player.reset();
        if (error)
            *error = 1;
        errno = cause;
        return nullptr;
    }
    // Returning here destroys the unregistered player, whose destructor then touches nothing
    // shared.
    if (!player->decoder_->open()) {
        if (error)
            *error = 2;
        return nullptr;
    }
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        players.push_back(player.get());
        // Only the creation that finds the pump stopped starts a new one.
        start = !pumpRunning;
        pumpRunning = true;
    }
    if (start) {
        gworkers_onStop(stopPump);
        // A thread that has stopped but was not joined must be joined first, since assigning over
        // a joinable std::thread terminates the process.
        if (pump.joinable())
            pump.join();
        try {
            pump = std::thread([] {
                // The pump holds the lock for a whole refill pass and gives it up only inside
                // wait_for, so it and the main thread never refill at once.
                std::unique_lock<std::mutex> lock(mutex);
                while (pumpRunning) {
                    if (openal().alcGetCurrentContext())
                        for (AudioPlayer* p : players)
                            p->refill();
                    pumpWake.wait_for(lock, kPumpPeriod);
                }
            });
        } catch (const std::system_error&) {
            // No room for the thread (memory or thread limits): the player
            // cannot play, and says so instead of ending the process. Its
            // destructor takes it off the list.
            {
                std::lock_guard<std::mutex> lock(mutex);
                pumpRunning = false;
            }
            if (error)
                *error = 5; // GSOUND_INTERNAL_ERROR
            return nullptr;
        }
    }
    if (error)
        *error = 0;
    // The caller owns the player from here and deletes it to stop playback.
    return player.release();
}

AudioPlayer::AudioPlayer(const std::string& path)
    : path_(path), file_(std::make_unique<FileSource>(path)), decoder_(std::make_unique<Mp3Decoder>(file_.get()))
{
    spare_.reserve(kBuffers);
}

AudioPlayer::~AudioPlayer()
{
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!registered(this))
            return; // never completed create()
        std::erase(players, this);
        // Buffers still queued go back to spare_ first, so one alDeleteBuffers call below frees
        // them all.
        releaseBuffers();
        if (source_)
            openal().alDeleteSources(1, &source_);
        if (!spare_.empty())
            openal().alDeleteBuffers(static_cast<ALsizei>(spare_.size()), spare_.data());
        // The last player out stops the pump; it is notified and joined below, outside the lock.
        last = players.empty();
        if (last)
            pumpRunning = false;
    }
    if (last) {
        pumpWake.notify_all();
        if (pump.joinable())
            pump.join();
    }
}

void AudioPlayer::setDelegate(AudioPlayerDelegate* delegate)
{
    delegate_ = delegate;
}

double AudioPlayer::duration()
{
    if (duration_ < 0) {
        // A second descriptor is used so counting frames leaves the playing decoder's position
        // alone; e.g. 2,646,000 frames at 44100 Hz caches 60 seconds, and an unreadable file
        // caches 0.
        FileSource file(path_);
        const int64_t frames = file.isOpen() ? Mp3Decoder::countFrames(&file) : -1;
        duration_ = frames > 0 && decoder_->rate() > 0 ? static_cast<double>(frames) / decoder_->rate() : 0;
    }
    return duration_;
}

// Under the lock. Moves every queued buffer back to the spares.
void AudioPlayer::releaseBuffers()
{
    if (!source_)
        return;
    openal().alSourceStop(source_);
    // Detaching the buffer unqueues every buffer from the stopped source at once, so all of
    // queued_ can return to the spares.
    openal().alSourcei(source_, AL_BUFFER, 0);
    for (size_t i = 0; i < queued_.size(); ++i)
        spare_.push_back(queued_.at(i).buffer);
    queued_.clear();
    // No pass boundary remains queued, so any pending end at a wrap is dropped too.
    wrapBuffer_ = 0;
    endAtWrap_ = false;
}

// Under the lock, with a current context.
void AudioPlayer::refill()
{
    if (!source_)
        return;
    // Clears any earlier error so the check below reflects only this query.
    openal().alGetError();
    ALint processed = 0;
    openal().alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    if (openal().alGetError() != AL_NO_ERROR)
        return;
    // Processed buffers leave the source oldest first, the same order queued_ keeps them in.
    for (; processed > 0 && !queued_.empty(); --processed) {
        ALuint buffer = 0;
        openal().alSourceUnqueueBuffers(source_, 1, &buffer);
        queued_.pop();
        spare_.push_back(buffer);
    }
    // The wrap buffer reaching the front means every buffer of the previous pass has been played.
    if (wrapBuffer_ && !queued_.empty() && queued_.front().buffer == wrapBuffer_) {
        wrapBuffer_ = 0;
        if (endAtWrap_) {
            // The pass that was playing when looping was turned off is over.
            endAtWrap_ = false;
            releaseBuffers();
            atEnd_ = true;
            if (playing_) {
                playing_ = false;
                finished_ = true;
            }
            position_ = wrapEnd_;
            return;
        }
    }

    const ALenum format = decoder_->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    while (!atEnd_ && queued_.size() < kBuffers) {
        ALuint buffer = 0;
        if (!spare_.empty()) {
            buffer = spare_.back();
            spare_.pop_back();
        } else {
            openal().alGenBuffers(1, &buffer);
            if (openal().alGetError() != AL_NO_ERROR)
                break;
        }
        // The frame each buffer starts at is stored with it, so positionSeconds can add the
        // source's offset to it.
        int64_t first = decoder_->tell();
        size_t n = decoder_->read(scratch, sizeof(scratch));
        // At the end of the file with loops left, reading restarts at frame 0; a negative count is
        // never decremented. With 2 loops: the first end leaves 1, the second 0, and the third end
        // stops.
        if (n == 0 && loopsLeft_ != 0) {
            const int64_t end = decoder_->tell();
            if (decoder_->seek(0)) {
                if (loopsLeft_ > 0)
                    --loopsLeft_;
                first = 0;
                n = decoder_->read(scratch, sizeof(scratch));
                // Only the earliest pass boundary in the queue is tracked; wrapEnd_ keeps the
                // frame where the previous pass ended.
                if (n > 0 && !wrapBuffer_) {
                    wrapBuffer_ = buffer;
                    wrapEnd_ = end;
                }
            }
        }
        // Nothing decoded: the buffer returns unused and no further reads happen until a seek or
        // loop change clears atEnd_.
        if (n == 0) {
            spare_.push_back(buffer);
            atEnd_ = true;
            break;
        }
        openal().alBufferData(buffer, format, scratch, static_cast<ALsizei>(n), static_cast<ALsizei>(decoder_->rate()));
        openal().alSourceQueueBuffers(source_, 1, &buffer);
        // The error also covers alBufferData above; the buffer goes back to the spares and this
        // pass stops filling.
        if (openal().alGetError() != AL_NO_ERROR) {
            spare_.push_back(buffer);
            break;
        }
        queued_.push(buffer, first);
    }

    if (!playing_)
        return;
    ALint state = AL_PLAYING;
    openal().alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (openal().alGetError() != AL_NO_ERROR || state == AL_PLAYING)
        return;
    if (!queued_.empty()) {
        // A stopped source with buffers queued has run dry or never started, and is restarted.
        openal().alSourcePlay(source_); // ran dry, or not started yet
    } else if (atEnd_) {
        // Nothing left to queue or play: the end is recorded for deliverFinish, and position_
        // keeps the final frame since the queue is empty.
        playing_ = false;
        finished_ = true;
        position_ = decoder_->tell();
    }
}

bool AudioPlayer::prepareToPlay()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!source_) {
        // The source is made once and keeps the volume already set.
        source_ = audiooutput_createSource();
        if (!source_)
            return false;
        openal().alSourcef(source_, AL_GAIN, volume_);
    }
    refill();
    return true;
}

bool AudioPlayer::play()
{
    // prepareToPlay takes and releases the lock itself, so it runs before the lock below is taken.
    if (!prepareToPlay())
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    playing_ = true;
    finished_ = false;
    if (!queued_.empty())
        openal().alSourcePlay(source_);
    else
        refill();
    return true;
}

void AudioPlayer::pause()
{
    std::lock_guard<std::mutex> lock(mutex);
    playing_ = false;
    if (source_)
        openal().alSourcePause(source_);
}

bool AudioPlayer::isPlaying()
{
    std::lock_guard<std::mutex> lock(mutex);
    return playing_;
}

double AudioPlayer::positionSeconds()
{
    const long rate = decoder_->rate();
    if (rate <= 0)
        return 0;
    if (source_ && !queued_.empty()) {
        ALint offset = 0;
        openal().alGetError();
        openal().alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
        if (openal().alGetError() == AL_NO_ERROR)
            return static_cast<double>(queued_.front().start + offset) / rate;
        return static_cast<double>(queued_.front().start) / rate;
    }
    return static_cast<double>(position_) / rate;
}

double AudioPlayer::currentTime()
{
    std::lock_guard<std::mutex> lock(mutex);
    return positionSeconds();
}

void AudioPlayer::setCurrentTime(double seconds)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Negative and NaN times both fail this test and become 0.
    if (!(seconds > 0))
        seconds = 0;
    releaseBuffers();
    const double frame = seconds * static_cast<double>(decoder_->rate());
    finished_ = false;
    // Frame counts of 9e15 or more are capped before the cast; a seek that fails ends playback and
    // cancels remaining loops.
    if (decoder_->seek(frame < 9e15 ? static_cast<int64_t>(frame) : INT64_MAX / 2)) {
        atEnd_ = false;
    } else {
        atEnd_ = true;
        loopsLeft_ = 0;
    }
    position_ = decoder_->tell();
    // Without a current context (interrupted) buffers are left for the next refill.
    if (source_ && openal().alcGetCurrentContext()) {
        refill();
        if (playing_ && !queued_.empty())
            openal().alSourcePlay(source_);
    }
}

void AudioPlayer::setVolume(float volume)
{
    std::lock_guard<std::mutex> lock(mutex);
    volume_ = volume;
    if (source_)
        openal().alSourcef(source_, AL_GAIN, volume);
}

void AudioPlayer::setNumberOfLoops(int loops)
{
    std::lock_guard<std::mutex> lock(mutex);
    loops_ = loops;
    // Setting a count restarts it: the player goes round loops more times from now.
    loopsLeft_ = loops;
    // A player that has read its last bytes goes round again; one that has
    // queued the start of another pass ends before it.
    if (loops != 0 && atEnd_ && !finished_)
        atEnd_ = false;
    // Turning looping off while the next pass is already queued makes refill stop at wrapBuffer_,
    // and atEnd_ prevents decoding any further.
    endAtWrap_ = loops == 0 && wrapBuffer_ != 0;
    if (endAtWrap_)
        atEnd_ = true;
}

bool AudioPlayer::deliverFinish()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!finished_)
            return false;
        // The flag is cleared under the lock but the delegate is called outside it, so the
        // delegate may call back into this or any player.
        finished_ = false;
    }
    if (delegate_)
        delegate_->audioPlayerDidFinishPlaying(this, true);
    return true;
}

void AudioPlayer::pumpAll()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Goes through audiooutput_currentContext, which is null while interrupted, so nothing is
    // refilled then.
    if (!audiooutput_currentContext())
        return;
    for (AudioPlayer* p : players)
        p->refill();
}

int AudioPlayer::count()
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(players.size());
}

void audioplayer_beginInterruption()
{
    std::vector<AudioPlayer*> paused;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (AudioPlayer* p : players) {
            if (!p->playing_)
                continue;
            p->playing_ = false;
            // interrupted_ marks the players audioplayer_endInterruption will report on; their
            // playback is not resumed there.
            p->interrupted_ = true;
            if (p->source_)
                openal().alSourcePause(p->source_);
            paused.push_back(p);
        }
    }
    for (AudioPlayer* p : paused) {
        // A delegate may release another player while it is told.
        bool alive;
        {
            std::lock_guard<std::mutex> lock(mutex);
            alive = registered(p);
        }
        if (alive && p->delegate_)
            p->delegate_->audioPlayerBeginInterruption(p);
    }
}

void audioplayer_endInterruption(bool withFlags, int flags)
{
    std::vector<AudioPlayer*> interrupted;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (AudioPlayer* p : players) {
            if (p->interrupted_) {
                p->interrupted_ = false;
                // Each interrupted player is reported once; its delegate decides whether to play
                // again.
                interrupted.push_back(p);
            }
        }
    }
    for (AudioPlayer* p : interrupted) {
        bool alive;
        {
            std::lock_guard<std::mutex> lock(mutex);
            alive = registered(p);
        }
        if (!alive || !p->delegate_)
            continue;
        if (withFlags)
            p->delegate_->audioPlayerEndInterruptionWithFlags(p, flags);
        else
            p->delegate_->audioPlayerEndInterruption(p);
    }
}
