/*
 * Implements the gsound C interface over a sample player, a streaming player and a background
 * music player, all owned by one process-wide GGAudioManager. The constructor activates the
 * session and starts opening the output on its own thread. It then builds a GGSoundManager and
 * hooks a frame callback. The pre-tick waits for the output, advances the silent output to the
 * clock and lets players prepare; the post-tick lets them finish and drops ended channels.
 * GGSoundManager records which player made each sound and channel, so channel calls reach the
 * right one.
 */
#include "gsound.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/audiooutput.h"
#include "audio/audioplayer.h"
#include "audio/audiosession.h"
#include "audio/openalapi.h"
#include "gclock.h"
#include "gprint.h"
#include "sound/gsoundmusic.h"
#include "sound/gsoundsample.h"
#include "sound/gsoundstream.h"
#include "gwavreader.h"
#include "gworkers.h"

int gsound_alFormat(int bitsPerSample, int numChannels)
{
    // Only 8 or 16 bits with one or two channels map to a format; any other pair, such as 24 bits
    // or six channels, gives 0.
    if (bitsPerSample == 8 && numChannels == 1)
        return AL_FORMAT_MONO8;
    if (bitsPerSample == 8 && numChannels == 2)
        return AL_FORMAT_STEREO8;
    if (bitsPerSample == 16 && numChannels == 1)
        return AL_FORMAT_MONO16;
    if (bitsPerSample == 16 && numChannels == 2)
        return AL_FORMAT_STEREO16;
    return 0;
}

unsigned int gsound_lengthMs(unsigned long long frames, int sampleRate)
{
    // A rate of zero or below gives 0 instead of dividing by zero. Otherwise the result truncates:
    // 22050 frames at 44100 Hz give 22050000 / 44100 = 500 ms, and 100 frames give 2 ms.
    if (sampleRate <= 0)
        return 0;
    return static_cast<unsigned int>(frames * 1000 / static_cast<unsigned long long>(sampleRate));
}

bool gsound_queueChannelComplete(g_id channel, gevent_Callback callback, void* udata)
{
    auto* event = static_cast<gsound_ChannelCompleteEvent*>(std::malloc(sizeof(gsound_ChannelCompleteEvent)));
    // On a failed allocation nothing is queued and false is returned.
    if (!event)
        return false;
    event->gid = channel;
    // The event is queued under the channel's gid, so removing events by that gid drops it.
    gevent_enqueueEvent(channel, callback, GSOUND_CHANNEL_COMPLETE_EVENT, event, 1, udata);
    return true;
}

void gsound_reportNoOutput()
{
    // The static flag prints the message at most once per process, however many callers report.
    static bool reported = false;
    if (!reported) {
        reported = true;
        gprint_error("gsound: no audio output; sounds load but are not heard");
    }
}

namespace {

class GGSoundManager
{
public:
    GGSoundManager()
    {
        // Only "wav" is registered, so SoundCreateFromFile accepts that extension alone, in any
        // case.
        loaders_["wav"] = GGAudioLoader{wavReaderOpen, wavReaderClose, wavReaderRead, wavReaderSeek, wavReaderTell};
        sample_ = new GGSampleOpenALManager;
        stream_ = new GGStreamOpenALManager;
    }

    ~GGSoundManager()
    {
        // SoundDelete erases its entry, so taking begin() each time walks the map to empty; sounds
        // go before the players they point to are deleted.
        while (!sounds_.empty())
            SoundDelete(sounds_.begin()->first);
        delete sample_;
        delete stream_;
    }

    g_id SoundCreateFromFile(const char* fileName, bool stream, int* error)
    {
        // The extension is what follows the last dot, lowercased, so "A.WAV" matches "wav". A null
        // name or one without a dot is unsupported.
        const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
        std::string extension = dot ? dot + 1 : "";
        for (char& ch : extension)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto loader = loaders_.find(extension);
        if (!dot || loader == loaders_.end()) {
            if (error)
                *error = GSOUND_UNSUPPORTED_FORMAT;
            return 0;
        }

        GGSoundInterface* player = nullptr;
        g_id gid = 0;
        // The gid is recorded with the player that made it, so later calls route without knowing
        // whether it streams.
        if (stream) {
            gid = stream_->SoundCreateFromFile(fileName, loader->second, error);
            player = stream_;
        } else {
            gid = loadSample(fileName, loader->second, error);
            player = sample_;
        }
        // A gid of 0 is failure, and nothing is recorded.
        if (gid == 0)
            return 0;
        sounds_[gid] = Sound{gid, player, {}};
        return gid;
    }

    void SoundDelete(g_id gid)
    {
        const auto it = sounds_.find(gid);
        if (it == sounds_.end())
            return;
        Sound& sound = it->second;
        // Channels are stopped and erased from channels_ directly, not through dropChannel, which
        // would erase from the set being iterated.
        for (g_id channel : sound.channels) {
            sound.player->ChannelStop(channel);
            channels_.erase(channel);
        }
        // The player deletes the sound only after all its channels are stopped.
        sound.player->SoundDelete(gid);
        sounds_.erase(it);
    }

    unsigned int SoundGetLength(g_id gid)
    {
        const auto it = sounds_.find(gid);
        return it == sounds_.end() ? 0 : it->second.player->SoundGetLength(gid);
    }

    g_id SoundPlay(g_id gid, int paused)
    {
        const auto it = sounds_.find(gid);
        if (it == sounds_.end())
            return 0;
        const g_id channel = it->second.player->SoundPlay(gid, paused);
        // A channel of 0 means the player could not play; it is not recorded and 0 is returned.
        if (channel != 0) {
            it->second.channels.insert(channel);
            channels_[channel] = Channel{channel, gid, it->second.player};
        }
        return channel;
    }

    GGSoundInterface* playerOf(g_id channel)
    {
        const auto it = channels_.find(channel);
        // An unknown or already dropped channel gives null, and the gsound channel calls then
        // return their defaults.
        return it == channels_.end() ? nullptr : it->second.player;
    }

    void ChannelStop(g_id channel)
    {
        const auto it = channels_.find(channel);
        if (it == channels_.end())
            return;
        it->second.player->ChannelStop(channel);
        // Removes the channel from channels_ and from its sound's set.
        dropChannel(it);
    }

    void beforeDelivery()
    {
        sample_->beforeDelivery();
        stream_->beforeDelivery();
    }

    void afterDelivery()
    {
        sample_->afterDelivery();
        stream_->afterDelivery();
        // After the players finish the frame, each channel its player reports inactive is dropped.
        // next is taken first because erasing invalidates it.
        for (auto it = channels_.begin(); it != channels_.end();) {
            auto next = std::next(it);
            if (!it->second.player->ChannelIsActive(it->first))
                dropChannel(it);
            it = next;
        }
    }

    GGStreamOpenALManager* streamPlayer() { return stream_; }

private:
    // channels holds each live channel started from this sound, kept in step with channels_ by
    // SoundPlay, dropChannel and SoundDelete.
    struct Sound
    {
        g_id gid;
        GGSoundInterface* player;
        std::set<g_id> channels;
    };

    struct Channel
    {
        g_id gid;
        g_id sound;
        GGSoundInterface* player;
    };

    void dropChannel(std::map<g_id, Channel>::iterator it)
    {
        // The sound may already be gone, so its set is cleaned only if it is found.
        const auto sound = sounds_.find(it->second.sound);
        if (sound != sounds_.end())
            sound->second.channels.erase(it->first);
        channels_.erase(it);
    }

    g_id loadSample(const char* fileName, const GGAudioLoader& loader, int* error)
    {
        int numChannels = 0, sampleRate = 0, bitsPerSample = 0;
        unsigned int numSamples = 0;
        void* handle = loader.open(fileName, &numChannels, &sampleRate, &bitsPerSample, &numSamples, error);
        if (!handle)
            return 0;
        // The reader vouches that the data chunk fits in the file, so the
        // size is bounded by the file's.
        const size_t bytes = static_cast<size_t>(numChannels) * (bitsPerSample / 8) * numSamples;
        // For example, 2 channels at 16 bits with 44100 samples give 2 * 2 * 44100 = 176400 bytes.
        // An empty sound still gets one byte, so a null result always means allocation failed.
        void* data = std::malloc(bytes ? bytes : 1);
        const size_t got = data ? loader.read(handle, bytes, data) : 0;
        // The handle is closed before the checks, so neither failure path keeps it open.
        loader.close(handle);
        // A short read counts as a reading error, and the buffer is freed.
        if (!data || got != bytes) {
            std::free(data);
            if (error)
                *error = GSOUND_ERROR_WHILE_READING;
            return 0;
        }
        const g_id gid = sample_->SoundCreateFromBuffer(data, numChannels, sampleRate, bitsPerSample, numSamples, error);
        // The buffer is freed as soon as SoundCreateFromBuffer returns, so that call must not keep
        // the pointer.
        std::free(data);
        return gid;
    }

    GGSampleOpenALManager* sample_;
    GGStreamOpenALManager* stream_;
    // Keyed by the lowercased extension without its dot.
    std::map<std::string, GGAudioLoader> loaders_;
    std::map<g_id, Sound> sounds_;
    std::map<g_id, Channel> channels_;
};

class GGAudioManager;

// The session's events reach the audio manager through it.
class GGAVAudioSessionDelegate : public AudioSessionDelegate
{
public:
    // Not owned; GGAudioManager creates and deletes it.
    explicit GGAVAudioSessionDelegate(GGAudioManager* manager) : audioManager_(manager) {}
    void beginInterruption() override;
    void endInterruption() override;
    void endInterruptionWithFlags(int flags) override;
    void applicationDidBecomeActive() override;

private:
    GGAudioManager* audioManager_;
};

class GGAudioManager
{
public:
    // The output starts opening before the players are built. The refill is installed last, after
    // everything refill_s calls exists.
    GGAudioManager()
    {
        AudioSession& session = AudioSession::shared();
        session.setActive(true);
        delegate_ = new GGAVAudioSessionDelegate(this);
        session.setDelegate(delegate_);
        session.addBecomeActiveObserver(delegate_);
        // On a thread of its own: start-up goes on meanwhile.
        audiooutput_open();
        soundManager_ = new GGSoundManager;
        createBackgroundMusicPlayer();
        callback_ = gevent_addCallback(tick_s, this);
        audiooutput_setRefill(refill_s);
    }

    // The refill and tick are removed before the sound manager is deleted, so neither runs into
    // it. The output closes after all players are gone.
    ~GGAudioManager()
    {
        audiooutput_setRefill(nullptr);
        gevent_removeCallback(tick_s, this);
        delete soundManager_;
        deleteBackgroundMusicPlayer();
        closeAudioSystem();
    }

    GGSoundManager* soundManager() { return soundManager_; }
    GGBackgroundMusicInterface* backgroundMusic() { return backgroundMusic_; }
    bool interrupted() const { return interrupted_; }

    // Everything that plays, or asks about the device, waits here for the
    // output's opening. Main thread.
    void takeOutput()
    {
        // Only the first call waits and reports; later calls return at once, even when opening
        // failed.
        if (outputTaken_)
            return;
        outputTaken_ = true;
        joinOutput();
        // A null context is an error, with the reason in parentheses when one is given. A silent
        // output without a card in the default mode is only reported as info.
        if (!audiooutput_context()) {
            const std::string reason = audiooutput_error();
            gprint_error("gsound: cannot open the audio output%s%s%s; sounds will not be heard",
                         reason.empty() ? "" : " (", reason.c_str(), reason.empty() ? "" : ")");
        } else if (audiooutput_silent() && !audiooutput_card() && audiooutput_mode() == AUDIOOUTPUT_DEFAULT) {
            gprint_info("gsound: no audio output device; sounds play silently and will not be heard");
        }
    }

    // The opening thread has ended (also the exit rule's stop).
    static void joinOutput()
    {
        // Blocks until the opening thread has ended.
        audiooutput_wait();
        // Registered once OpenAL is loaded, so that it runs before the
        // library's own exit handlers: a script's application:exit() ends
        // the process from inside a frame, and the players' threads stop and
        // the device closes all the same.
        static bool closeAtExit = std::atexit(gsound_cleanup) == 0;
        (void)closeAtExit;
    }

    void beginInterruption()
    {
        takeOutput();
        // A second begin without an end does nothing. The context is detached before the device
        // pauses.
        if (interrupted_)
            return;
        openal().alcMakeContextCurrent(nullptr);
        // Without a current context OpenAL Soft would go on mixing.
        audiooutput_pauseDevice();
        interrupted_ = true;
    }

    void resumeAudioSession()
    {
        takeOutput();
        // Nothing happens unless interrupted.
        if (!interrupted_)
            return;
        AudioSession& session = AudioSession::shared();
        // Up to ten tries to reactivate the session, sleeping before each. The device and context
        // are restored even if every try fails.
        for (int i = 0; i < 10; ++i) {
            session.sleep(100000);
            if (session.setActive(true))
                break;
        }
        audiooutput_resumeDevice();
        openal().alcMakeContextCurrent(audiooutput_context());
        interrupted_ = false;
    }

private:
    // The silent output's refill: the worker's and the music pump's pass,
    // on the main thread between the slices it mixes.
    static void refill_s();

    static void tick_s(int type, void*, void* udata)
    {
        // udata is the manager given to gevent_addCallback. Any type other than the pre-tick is
        // handled as the post-tick.
        auto* manager = static_cast<GGAudioManager*>(udata);
        if (type == GEVENT_PRE_TICK_EVENT) {
            manager->takeOutput();
            // The silent output mixes the frame's time first, so that what
            // ended in it completes in this frame.
            audiooutput_advance(clockSeconds());
            manager->soundManager_->beforeDelivery();
            manager->backgroundMusic_->beforeDelivery();
        } else {
            manager->soundManager_->afterDelivery();
            manager->backgroundMusic_->afterDelivery();
        }
    }

    void closeAudioSystem()
    {
        // The output closes before the session is deactivated. The delegate is detached and
        // unobserved before it is deleted, so the session cannot call into freed memory.
        audiooutput_close();
        AudioSession& session = AudioSession::shared();
        session.setDelegate(nullptr);
        session.removeBecomeActiveObserver(delegate_);
        delete delegate_;
        delegate_ = nullptr;
        session.setActive(false);
    }

    void createBackgroundMusicPlayer() { backgroundMusic_ = new GGBackgroundAVAudioPlayerManager; }
    void deleteBackgroundMusicPlayer()
    {
        delete backgroundMusic_;
        backgroundMusic_ = nullptr;
    }

    AudioSessionDelegate* delegate_ = nullptr;
    bool outputTaken_ = false;
    bool interrupted_ = false;
    GGSoundManager* soundManager_ = nullptr;
    GGBackgroundMusicInterface* backgroundMusic_ = nullptr;
    g_id callback_ = 0;
};

void GGAVAudioSessionDelegate::beginInterruption()
{
    audioManager_->beginInterruption();
}

void GGAVAudioSessionDelegate::endInterruption()
{
    audioManager_->resumeAudioSession();
}

void GGAVAudioSessionDelegate::endInterruptionWithFlags(int flags)
{
    // Resumes only when the flags carry AUDIOSESSION_SHOULD_RESUME. Otherwise the sound stays
    // interrupted until the app becomes active or a plain end arrives.
    if (flags & AUDIOSESSION_SHOULD_RESUME)
        audioManager_->resumeAudioSession();
}

void GGAVAudioSessionDelegate::applicationDidBecomeActive()
{
    audioManager_->resumeAudioSession();
}

// Null before gsound_init and after gsound_cleanup, which every entry point checks.
GGAudioManager* manager = nullptr;

void GGAudioManager::refill_s()
{
    // The stream worker pass needs the manager and its sound manager. pumpAll runs either way.
    if (manager && manager->soundManager_)
        manager->soundManager_->streamPlayer()->workerPass();
    AudioPlayer::pumpAll();
}

// The manager, once the output it plays through has opened.
GGAudioManager* ready()
{
    // Waits for the output before handing the manager out; null before init.
    if (manager)
        manager->takeOutput();
    return manager;
}

GGSoundInterface* channelPlayer(g_id channel)
{
    GGAudioManager* m = ready();
    // Null before init or for an unknown channel.
    return m ? m->soundManager()->playerOf(channel) : nullptr;
}

GGBackgroundMusicInterface* music()
{
    GGAudioManager* m = ready();
    return m ? m->backgroundMusic() : nullptr;
}

} // namespace

namespace {

void stopWorkers()
{
    // The join comes first, and it also registers the exit handler; then the stream worker stops,
    // if there is one.
    GGAudioManager::joinOutput();
    if (GGStreamOpenALManager* stream = gsound_streamPlayer())
        stream->stopWorker();
}

} // namespace

void gsound_init()
{
    // Registered on every call, before the manager is created.
    gworkers_onStop(stopWorkers);
    if (!manager)
        manager = new GGAudioManager;
}

void gsound_waitOutput()
{
    ready();
}

void gsound_cleanup()
{
    // joinOutput also registers this with atexit. A second run finds manager null and deletes
    // nothing.
    delete manager;
    manager = nullptr;
}

int gsound_isInterrupted()
{
    // 0 before init.
    return manager && manager->interrupted();
}

GGStreamOpenALManager* gsound_streamPlayer()
{
    return manager ? manager->soundManager()->streamPlayer() : nullptr;
}

GGBackgroundAVAudioPlayerManager* gsound_backgroundMusicPlayer()
{
    // The cast relies on createBackgroundMusicPlayer creating only this type.
    return manager ? static_cast<GGBackgroundAVAudioPlayerManager*>(manager->backgroundMusic()) : nullptr;
}

g_id gsound_SoundCreateFromFile(const char* fileName, int stream, int* error)
{
    GGAudioManager* m = ready();
    // Before init, creation reports an internal error and returns 0.
    if (!m) {
        if (error)
            *error = GSOUND_INTERNAL_ERROR;
        return 0;
    }
    return m->soundManager()->SoundCreateFromFile(fileName, stream != 0, error);
}

void gsound_SoundDelete(g_id sound)
{
    if (GGAudioManager* m = ready())
        m->soundManager()->SoundDelete(sound);
}

unsigned int gsound_SoundGetLength(g_id sound)
{
    GGAudioManager* m = ready();
    return m ? m->soundManager()->SoundGetLength(sound) : 0;
}

namespace {

// The silent output mixes at frames: what came before a start is mixed
// first, so that a sound starts at the moment it is started.
void catchUp(int paused)
{
    // A paused start makes nothing audible, so nothing needs mixing first.
    if (!paused)
        audiooutput_advance(clockSeconds());
}

} // namespace

g_id gsound_SoundPlay(g_id sound, int paused)
{
    GGAudioManager* m = ready();
    // ready() runs before catchUp, so the output is open when it advances.
    catchUp(paused);
    return m ? m->soundManager()->SoundPlay(sound, paused ? 1 : 0) : 0;
}

void gsound_ChannelStop(g_id channel)
{
    if (GGAudioManager* m = ready())
        m->soundManager()->ChannelStop(channel);
}

// void() as the none value lets void calls share this form. An unknown channel returns 0 or
// nothing without reaching a player.
#define GSOUND_CHANNEL_CALL(call, none)             \
    GGSoundInterface* player = channelPlayer(channel); \
    return player ? player->call : none

void gsound_ChannelSetPosition(g_id channel, unsigned int position)
{
    GSOUND_CHANNEL_CALL(ChannelSetPosition(channel, position), void());
}

unsigned int gsound_ChannelGetPosition(g_id channel)
{
    GSOUND_CHANNEL_CALL(ChannelGetPosition(channel), 0u);
}

void gsound_ChannelSetPaused(g_id channel, int paused)
{
    catchUp(paused);
    GSOUND_CHANNEL_CALL(ChannelSetPaused(channel, paused ? 1 : 0), void());
}

int gsound_ChannelIsPaused(g_id channel)
{
    GSOUND_CHANNEL_CALL(ChannelIsPaused(channel), 0);
}

int gsound_ChannelIsPlaying(g_id channel)
{
    GSOUND_CHANNEL_CALL(ChannelIsPlaying(channel), 0);
}

void gsound_ChannelSetVolume(g_id channel, float volume)
{
    GSOUND_CHANNEL_CALL(ChannelSetVolume(channel, volume), void());
}

float gsound_ChannelGetVolume(g_id channel)
{
    GSOUND_CHANNEL_CALL(ChannelGetVolume(channel), 0.0f);
}

void gsound_ChannelSetPitch(g_id channel, float pitch)
{
    GSOUND_CHANNEL_CALL(ChannelSetPitch(channel, pitch), void());
}

float gsound_ChannelGetPitch(g_id channel)
{
    GSOUND_CHANNEL_CALL(ChannelGetPitch(channel), 0.0f);
}

void gsound_ChannelSetLooping(g_id channel, int looping)
{
    GSOUND_CHANNEL_CALL(ChannelSetLooping(channel, looping ? 1 : 0), void());
}

int gsound_ChannelIsLooping(g_id channel)
{
    GSOUND_CHANNEL_CALL(ChannelIsLooping(channel), 0);
}

g_id gsound_ChannelAddCallback(g_id channel, gevent_Callback callback, void* udata)
{
    GSOUND_CHANNEL_CALL(ChannelAddCallback(channel, callback, udata), 0);
}

void gsound_ChannelRemoveCallback(g_id channel, gevent_Callback callback, void* udata)
{
    GSOUND_CHANNEL_CALL(ChannelRemoveCallback(channel, callback, udata), void());
}

void gsound_ChannelRemoveCallbackWithGid(g_id channel, g_id gid)
{
    GSOUND_CHANNEL_CALL(ChannelRemoveCallbackWithGid(channel, gid), void());
}

#undef GSOUND_CHANNEL_CALL

int gsound_BackgroundMusicIsAvailable()
{
    // music() waits for the output first; this is 0 only before init.
    return music() != nullptr;
}

g_id gsound_BackgroundMusicCreateFromFile(const char* fileName, int* error)
{
    GGBackgroundMusicInterface* m = music();
    if (!m) {
        // Before init this reports an unsupported format, unlike sound creation, which reports an
        // internal error.
        if (error)
            *error = GSOUND_UNSUPPORTED_FORMAT;
        return 0;
    }
    return m->BackgroundMusicCreateFromFile(fileName, error);
}

// The same form as the channel macro, routed to the single music player.
#define GSOUND_MUSIC_CALL(call, none)          \
    GGBackgroundMusicInterface* m = music(); \
    return m ? m->call : none

void gsound_BackgroundMusicDelete(g_id sound)
{
    GSOUND_MUSIC_CALL(BackgroundMusicDelete(sound), void());
}

unsigned int gsound_BackgroundMusicGetLength(g_id sound)
{
    GSOUND_MUSIC_CALL(BackgroundMusicGetLength(sound), 0u);
}

g_id gsound_BackgroundMusicPlay(g_id sound, int paused)
{
    catchUp(paused);
    GSOUND_MUSIC_CALL(BackgroundMusicPlay(sound, paused ? 1 : 0), 0);
}

void gsound_BackgroundChannelStop(g_id channel)
{
    GSOUND_MUSIC_CALL(BackgroundChannelStop(channel), void());
}

void gsound_BackgroundChannelSetPosition(g_id channel, unsigned int position)
{
    GSOUND_MUSIC_CALL(BackgroundChannelSetPosition(channel, position), void());
}

unsigned int gsound_BackgroundChannelGetPosition(g_id channel)
{
    GSOUND_MUSIC_CALL(BackgroundChannelGetPosition(channel), 0u);
}

void gsound_BackgroundChannelSetPaused(g_id channel, int paused)
{
    catchUp(paused);
    GSOUND_MUSIC_CALL(BackgroundChannelSetPaused(channel, paused ? 1 : 0), void());
}

int gsound_BackgroundChannelIsPaused(g_id channel)
{
    GSOUND_MUSIC_CALL(BackgroundChannelIsPaused(channel), 0);
}

int gsound_BackgroundChannelIsPlaying(g_id channel)
{
    GSOUND_MUSIC_CALL(BackgroundChannelIsPlaying(channel), 0);
}

void gsound_BackgroundChannelSetVolume(g_id channel, float volume)
{
    GSOUND_MUSIC_CALL(BackgroundChannelSetVolume(channel, volume), void());
}

float gsound_BackgroundChannelGetVolume(g_id channel)
{
    GSOUND_MUSIC_CALL(BackgroundChannelGetVolume(channel), 0.0f);
}

void gsound_BackgroundChannelSetLooping(g_id channel, int looping)
{
    GSOUND_MUSIC_CALL(BackgroundChannelSetLooping(channel, looping ? 1 : 0), void());
}

int gsound_BackgroundChannelIsLooping(g_id channel)
{
    GSOUND_MUSIC_CALL(BackgroundChannelIsLooping(channel), 0);
}

g_id gsound_BackgroundChannelAddCallback(g_id channel, gevent_Callback callback, void* udata)
{
    GSOUND_MUSIC_CALL(BackgroundChannelAddCallback(channel, callback, udata), 0);
}

void gsound_BackgroundChannelRemoveCallback(g_id channel, gevent_Callback callback, void* udata)
{
    GSOUND_MUSIC_CALL(BackgroundChannelRemoveCallback(channel, callback, udata), void());
}

void gsound_BackgroundChannelRemoveCallbackWithGid(g_id channel, g_id gid)
{
    GSOUND_MUSIC_CALL(BackgroundChannelRemoveCallbackWithGid(channel, gid), void());
}

#undef GSOUND_MUSIC_CALL
