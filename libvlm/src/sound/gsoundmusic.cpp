/*
 * Manages background music with one platform player per channel. Creating a sound opens a player
 * only to read its duration, then keeps the path and length; each play opens a fresh player for
 * that path, with this manager as its delegate. The delegate callbacks find the player's channel
 * by scanning the table. On a finish, the player is released, the end position is recorded and the
 * end is queued. beforeDelivery has the players report their finishes on the main thread, and
 * afterDelivery then frees every channel left without a player; the table has no mutex, so every
 * call stays on the main thread.
 */
#include "gsoundmusic.h"

#include <cstdlib>

#include "gpath.h"
#include "gsound.h"

// deleteChannel clears each player's delegate before freeing it, so no player reports to this
// manager once it is gone.
GGBackgroundAVAudioPlayerManager::~GGBackgroundAVAudioPlayerManager()
{
    channels_.deleteSounds([this](Channel* c) { deleteChannel(c); });
}

g_id GGBackgroundAVAudioPlayerManager::BackgroundMusicCreateFromFile(const char* fileName, int* error)
{
    // An empty transformed path skips opening, and the error stays GSOUND_CANNOT_OPEN_FILE.
    const std::string path = gpath_transform(fileName);
    int code = GSOUND_CANNOT_OPEN_FILE;
    AudioPlayer* player = path.empty() ? nullptr : AudioPlayer::create(path, &code);
    if (!player) {
        if (error)
            *error = code;
        return 0;
    }
    // This player only measures the sound; every play opens its own.
    const double seconds = player->duration();
    delete player;

    const g_id gid = gid_next();
    // For example, 2.5 s gives 2500 ms. A zero, negative or too-large duration is stored as length
    // 0, so the cast stays in range.
    const double ms = seconds * 1000;
    channels_.addSound(new Sound{{gid, ms > 0 && ms < 4294967295.0 ? static_cast<unsigned int>(ms) : 0, {}}, path});
    if (error)
        *error = GSOUND_NO_ERROR;
    return gid;
}

void GGBackgroundAVAudioPlayerManager::releasePlayer(Channel* c)
{
    if (!c->player)
        return;
    // The delegate is cleared before the delete. The null left behind marks the channel finished,
    // for afterDelivery's sweep and for BackgroundChannelGetPosition.
    c->player->setDelegate(nullptr);
    delete c->player;
    c->player = nullptr;
}

void GGBackgroundAVAudioPlayerManager::deleteChannel(Channel* c)
{
    // The player goes before dropChannel frees the record that holds it.
    releasePlayer(c);
    channels_.dropChannel(c);
}

void GGBackgroundAVAudioPlayerManager::BackgroundMusicDelete(g_id gid)
{
    channels_.deleteSound(gid, [this](Channel* c) { deleteChannel(c); });
}

unsigned int GGBackgroundAVAudioPlayerManager::BackgroundMusicGetLength(g_id gid)
{
    return channels_.soundLength(gid);
}

g_id GGBackgroundAVAudioPlayerManager::BackgroundMusicPlay(g_id gid, int paused)
{
    Sound* sound = channels_.findSound(gid);
    if (!sound)
        return 0;
    // No error is reported here; a player that cannot be opened just yields 0.
    AudioPlayer* player = AudioPlayer::create(sound->path, nullptr);
    if (!player)
        return 0;
    // Without an output nothing could be heard: no channel.
    if (!player->prepareToPlay()) {
        delete player;
        gsound_reportNoOutput();
        return 0;
    }

    // The channel exists only once its player is prepared, so every new channel starts with a
    // player.
    player->setDelegate(this);
    Channel* c = channels_.newChannel(sound);
    c->player = player;
    c->paused = paused;
    if (!paused)
        player->play();
    return c->gid;
}

// The delegate gets only the player pointer, so this scans every channel; it returns null once the
// player is released.
GGBackgroundAVAudioPlayerManager::Channel* GGBackgroundAVAudioPlayerManager::channelOf(AudioPlayer* player)
{
    Channel* found = nullptr;
    channels_.forEach([&](Channel* c) {
        if (c->player == player)
            found = c;
    });
    return found;
}

AudioPlayer* GGBackgroundAVAudioPlayerManager::player(g_id gid)
{
    Channel* c = channels_.find(gid);
    return c ? c->player : nullptr;
}

// The channel is freed at once and no end is queued; dropChannel also removes any end already
// queued for it.
void GGBackgroundAVAudioPlayerManager::BackgroundChannelStop(g_id gid)
{
    if (Channel* c = channels_.find(gid))
        deleteChannel(c);
}

void GGBackgroundAVAudioPlayerManager::BackgroundChannelSetPosition(g_id gid, unsigned int position)
{
    Channel* c = channels_.find(gid);
    if (!c || !c->player)
        return;
    // Milliseconds become seconds, so 1500 becomes 1.5. A paused channel is prepared again after
    // the seek.
    c->player->setCurrentTime(position / 1000.0);
    if (c->paused)
        c->player->prepareToPlay();
}

unsigned int GGBackgroundAVAudioPlayerManager::BackgroundChannelGetPosition(g_id gid)
{
    Channel* c = channels_.find(gid);
    if (!c)
        return 0;
    // A finished channel keeps reporting the sound's length.
    if (!c->player)
        return c->lastPosition;
    const double ms = c->player->currentTime() * 1000;
    return ms > 0 && ms < 4294967295.0 ? static_cast<unsigned int>(ms) : 0;
}

void GGBackgroundAVAudioPlayerManager::BackgroundChannelSetPaused(g_id gid, int paused)
{
    Channel* c = channels_.find(gid);
    if (!c)
        return;
    // The flag is stored even when the player is gone.
    c->paused = paused;
    if (c->player) {
        if (paused)
            c->player->pause();
        else
            c->player->play();
    }
}

int GGBackgroundAVAudioPlayerManager::BackgroundChannelIsPaused(g_id gid)
{
    return channels_.isPaused(gid);
}

int GGBackgroundAVAudioPlayerManager::BackgroundChannelIsPlaying(g_id gid)
{
    Channel* c = channels_.find(gid);
    // A finished channel reports not playing, even while it waits to be freed.
    return c && c->player && c->player->isPlaying();
}

void GGBackgroundAVAudioPlayerManager::BackgroundChannelSetVolume(g_id gid, float volume)
{
    if (Channel* c = channels_.find(gid)) {
        c->volume = volume;
        if (c->player)
            c->player->setVolume(volume);
    }
}

float GGBackgroundAVAudioPlayerManager::BackgroundChannelGetVolume(g_id gid)
{
    return channels_.volume(gid);
}

void GGBackgroundAVAudioPlayerManager::BackgroundChannelSetLooping(g_id gid, int looping)
{
    if (Channel* c = channels_.find(gid)) {
        // The flag is stored as a bool. The player gets -1 for looping and 0 otherwise.
        c->looping = looping != 0;
        if (c->player)
            c->player->setNumberOfLoops(looping ? -1 : 0);
    }
}

int GGBackgroundAVAudioPlayerManager::BackgroundChannelIsLooping(g_id gid)
{
    return channels_.isLooping(gid);
}

g_id GGBackgroundAVAudioPlayerManager::BackgroundChannelAddCallback(g_id gid, gevent_Callback callback, void* udata)
{
    return channels_.addCallback(gid, callback, udata);
}

void GGBackgroundAVAudioPlayerManager::BackgroundChannelRemoveCallback(g_id gid, gevent_Callback callback, void* udata)
{
    channels_.removeCallback(gid, callback, udata);
}

void GGBackgroundAVAudioPlayerManager::BackgroundChannelRemoveCallbackWithGid(g_id gid, g_id callback)
{
    channels_.removeCallbackWithGid(gid, callback);
}

// An unknown handle is ignored. Releasing the player makes later position reads return
// lastPosition. The end goes to deliver with the channel as udata, and deliver then sets
// completionDelivered.
void GGBackgroundAVAudioPlayerManager::audioPlayerDidFinishPlaying(g_id gid)
{
    Channel* c = channels_.find(gid);
    if (!c)
        return;
    releasePlayer(c);
    c->lastPosition = c->sound->length;
    gsound_queueChannelComplete(gid, channels_.deliver, c);
}

// Only a channel marked by audioPlayerBeginInterruption resumes, and the mark is cleared even when
// no player is left.
void GGBackgroundAVAudioPlayerManager::audioPlayerEndInterruption(g_id gid)
{
    Channel* c = channels_.find(gid);
    if (!c || !c->interrupted)
        return;
    if (c->player)
        c->player->play();
    c->interrupted = false;
}

void GGBackgroundAVAudioPlayerManager::audioPlayerEndInterruption_withFlags(g_id gid, int flags)
{
    Channel* c = channels_.find(gid);
    if (!c || !c->interrupted)
        return;
    // Playback resumes only when the lowest bit of flags is set.
    if ((flags & 1) && c->player)
        c->player->play();
    c->interrupted = false;
}

// The success flag is ignored, so a failed finish also ends the channel.
void GGBackgroundAVAudioPlayerManager::audioPlayerDidFinishPlaying(AudioPlayer* player, bool)
{
    if (Channel* c = channelOf(player))
        audioPlayerDidFinishPlaying(c->gid);
}

void GGBackgroundAVAudioPlayerManager::audioPlayerBeginInterruption(AudioPlayer* player)
{
    if (Channel* c = channelOf(player))
        c->interrupted = true;
}

void GGBackgroundAVAudioPlayerManager::audioPlayerEndInterruption(AudioPlayer* player)
{
    if (Channel* c = channelOf(player))
        audioPlayerEndInterruption(c->gid);
}

void GGBackgroundAVAudioPlayerManager::audioPlayerEndInterruptionWithFlags(AudioPlayer* player, int flags)
{
    if (Channel* c = channelOf(player))
        audioPlayerEndInterruption_withFlags(c->gid, flags);
}

void GGBackgroundAVAudioPlayerManager::beforeDelivery()
{
    // The players' ends reach their delegate here, on the main thread, so
    // the completion goes out in this frame's delivery. A finish releases
    // only its own player; the map does not change.
    channels_.forEach([](Channel* c) {
        if (c->player)
            c->player->deliverFinish();
    });
}

// Runs after the frame's delivery, so the listeners have already seen each end. Channels stopped
// by the caller are already gone; only finished ones, which have no player, remain to be freed.
void GGBackgroundAVAudioPlayerManager::afterDelivery()
{
    channels_.sweep([](Channel* c) { return !c->player; }, [this](Channel* c) { deleteChannel(c); });
}
