/*
 * Declares the background music records and their manager. A sound record holds its transformed
 * path and length. A channel record holds its platform player and an interruption mark. The
 * manager answers the background-music contract from a lock-free channel table and acts as the
 * delegate of every player it opens.
 */
#pragma once

#include <string>

#include "audio/audioplayer.h"
#include "gsoundchannels.h"
#include "gsoundinterface.h"

struct GGMusicChannel;

struct GGMusicSound : GGSound<GGMusicChannel>
{
    // Each play opens this path again.
    std::string path;
};

struct GGMusicChannel : GGSoundChannel
{
    GGMusicSound* sound = nullptr;
    // After a finish, BackgroundChannelGetPosition returns lastPosition.
    AudioPlayer* player = nullptr; // null once finished
    // Set when an interruption begins and cleared when it ends; only a marked channel resumes.
    bool interrupted = false;
};

// Background music: one platform music player per channel, no pitch. Main
// thread only: its table has no lock.
class GGBackgroundAVAudioPlayerManager : public GGBackgroundMusicInterface, private AudioPlayerDelegate
{
public:
    GGBackgroundAVAudioPlayerManager() = default;
    ~GGBackgroundAVAudioPlayerManager() override;

    g_id BackgroundMusicCreateFromFile(const char* fileName, int* error) override;
    void BackgroundMusicDelete(g_id sound) override;
    unsigned int BackgroundMusicGetLength(g_id sound) override;
    g_id BackgroundMusicPlay(g_id sound, int paused) override;

    void BackgroundChannelStop(g_id channel) override;
    void BackgroundChannelSetPosition(g_id channel, unsigned int position) override;
    unsigned int BackgroundChannelGetPosition(g_id channel) override;
    void BackgroundChannelSetPaused(g_id channel, int paused) override;
    int BackgroundChannelIsPaused(g_id channel) override;
    int BackgroundChannelIsPlaying(g_id channel) override;
    void BackgroundChannelSetVolume(g_id channel, float volume) override;
    float BackgroundChannelGetVolume(g_id channel) override;
    void BackgroundChannelSetLooping(g_id channel, int looping) override;
    int BackgroundChannelIsLooping(g_id channel) override;
    g_id BackgroundChannelAddCallback(g_id channel, gevent_Callback callback, void* udata) override;
    void BackgroundChannelRemoveCallback(g_id channel, gevent_Callback callback, void* udata) override;
    void BackgroundChannelRemoveCallbackWithGid(g_id channel, g_id gid) override;

    void beforeDelivery() override;
    void afterDelivery() override;

    // The private delegate overrides map a player to its channel, then call these by handle.
    void audioPlayerDidFinishPlaying(g_id channel);
    void audioPlayerEndInterruption(g_id channel);
    void audioPlayerEndInterruption_withFlags(g_id channel, int flags);

    // The channel's platform player (null once finished or stopped); tests.
    AudioPlayer* player(g_id channel);

private:
    using Channel = GGMusicChannel;
    using Sound = GGMusicSound;

    // Linear scan; null when no channel holds the player.
    Channel* channelOf(AudioPlayer* player);
    void releasePlayer(Channel* channel);
    void deleteChannel(Channel* channel);

    // The platform player's delegate.
    void audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully) override;
    void audioPlayerBeginInterruption(AudioPlayer* player) override;
    void audioPlayerEndInterruption(AudioPlayer* player) override;
    void audioPlayerEndInterruptionWithFlags(AudioPlayer* player, int flags) override;

    // Built without a mutex, so its Lock does nothing.
    GGSoundChannelTable<Channel> channels_;
};
