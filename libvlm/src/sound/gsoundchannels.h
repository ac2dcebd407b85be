#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <type_traits>

#include "gevent.h"

// What every sound keeps whichever player plays it: its handle, its length
// in ms and the channels playing it. A player's own record derives from it
// and frees what it adds in its destructor.
template <class Channel>
struct GGSound
{
    g_id gid = 0;
    unsigned int length = 0;
    std::set<Channel*> channels;
};

// What every channel keeps whichever player plays it. A player's own record
// derives from it and adds only what differs (a source, a reader, buffers).
struct GGSoundChannel
{
    g_id gid = 0;
    int paused = 1;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool looping = false;
    // The position reported once the channel has finished.
    unsigned int lastPosition = 0;
    // Its end went through the queue: after the frame's delivery the channel
    // can be freed with no event left to reach it.
    bool completionDelivered = false;
    gevent_CallbackList callbacks;
};

// One player's sounds and channels by handle, and the operations every
// player answers the same way (the stored values, the callback lists, the
// lookup, a channel's and a sound's end). A channel record has a `sound`
// member pointing to its player's sound record.
//
// The lock rule, kept here and nowhere else: a player whose records another
// thread touches (the stream player's worker) gives the table its mutex, and
// every read or write of a channel or sound record, a plain getter included,
// happens under lock() or inside with() (the calls below that say they lock
// take it themselves); a player that lives on the main thread only gives
// none and the lock costs nothing. Only the main thread adds or removes
// records. The one exception is the queue's delivery of an end (deliver): it
// runs without the lock, so that a listener may call back into the player,
// and touches only what no other thread does (the callbacks, the delivered
// mark).
template <class Channel>
class GGSoundChannelTable
{
public:
    using Sound = std::remove_pointer_t<decltype(Channel::sound)>;

    explicit GGSoundChannelTable(std::mutex* mutex = nullptr) : mutex_(mutex) {}
    GGSoundChannelTable(const GGSoundChannelTable&) = delete;
    GGSoundChannelTable& operator=(const GGSoundChannelTable&) = delete;

    class [[nodiscard]] Lock
    {
    public:
        explicit Lock(std::mutex* mutex) : mutex_(mutex)
        {
            if (mutex_)
                mutex_->lock();
        }
        ~Lock()
        {
            if (mutex_)
                mutex_->unlock();
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        std::mutex* mutex_;
    };

    Lock lock() const { return Lock(mutex_); }

    // Under the lock.
    Channel* find(g_id gid) const
    {
        const auto it = channels_.find(gid);
        return it == channels_.end() ? nullptr : it->second;
    }
    Sound* findSound(g_id gid) const
    {
        const auto it = sounds_.find(gid);
        return it == sounds_.end() ? nullptr : it->second;
    }
    // Takes the record, whose gid is set.
    void addSound(Sound* sound) { sounds_[sound->gid] = sound; }
    // A new channel of the sound, with a fresh handle, in the table and in
    // the sound's set; the player fills in the rest.
    Channel* newChannel(Sound* sound)
    {
        auto* channel = new Channel;
        channel->gid = gid_next();
        channel->sound = sound;
        sound->channels.insert(channel);
        channels_[channel->gid] = channel;
        return channel;
    }
    // The channel leaves its sound and the table, its queued events go, and
    // it is freed: the player has released what it held for it.
    void dropChannel(Channel* channel)
    {
        channel->sound->channels.erase(channel);
        channels_.erase(channel->gid);
        gevent_removeEventsWithGid(channel->gid);
        delete channel;
    }
    size_t size() const { return channels_.size(); }
    bool empty() const { return channels_.empty(); }
    // In handle order; fn may not add or remove channels.
    template <class Fn>
    void forEach(Fn fn) const
    {
        for (const auto& entry : channels_)
            fn(entry.second);
    }
    // Frees, through release, every channel that done says is over.
    template <class Done, class Release>
    void sweep(Done done, Release release)
    {
        for (auto it = channels_.begin(); it != channels_.end();) {
            Channel* channel = it->second;
            ++it;
            if (done(channel))
                release(channel);
        }
    }

    // fn on the channel under the lock; none for an unknown handle.
    template <class R, class Fn>
    R with(g_id gid, R none, Fn fn)
    {
        Lock held = lock();
        Channel* channel = find(gid);
        return channel ? fn(channel) : none;
    }
    template <class Fn>
    void with(g_id gid, Fn fn)
    {
        Lock held = lock();
        if (Channel* channel = find(gid))
            fn(channel);
    }

    // Locks. Frees the sound after its every channel through deleteChannel
    // (the player's: it releases its part, then calls dropChannel); nothing
    // for an unknown handle.
    template <class DeleteChannel>
    void deleteSound(g_id gid, DeleteChannel deleteChannel)
    {
        Lock held = lock();
        const auto it = sounds_.find(gid);
        if (it != sounds_.end())
            eraseSound(it, deleteChannel);
    }
    // Locks. Every sound, as deleteSound (the player's destructor).
    template <class DeleteChannel>
    void deleteSounds(DeleteChannel deleteChannel)
    {
        Lock held = lock();
        while (!sounds_.empty())
            eraseSound(sounds_.begin(), deleteChannel);
    }
    // Locks. 0 for an unknown handle.
    unsigned int soundLength(g_id gid)
    {
        Lock held = lock();
        const Sound* sound = findSound(gid);
        return sound ? sound->length : 0;
    }

    bool contains(g_id gid) { return with(gid, false, [](Channel*) { return true; }); }
    int isPaused(g_id gid) { return with(gid, 0, [](Channel* c) { return c->paused; }); }
    float volume(g_id gid) { return with(gid, 0.0f, [](Channel* c) { return c->volume; }); }
    float pitch(g_id gid) { return with(gid, 0.0f, [](Channel* c) { return c->pitch; }); }
    int isLooping(g_id gid) { return with(gid, 0, [](Channel* c) { return c->looping ? 1 : 0; }); }
    g_id addCallback(g_id gid, gevent_Callback callback, void* udata)
    {
        return with(gid, g_id(0), [&](Channel* c) { return c->callbacks.addCallback(callback, udata); });
    }
    void removeCallback(g_id gid, gevent_Callback callback, void* udata)
    {
        with(gid, [&](Channel* c) { c->callbacks.removeCallback(callback, udata); });
    }
    void removeCallbackWithGid(g_id gid, g_id callback)
    {
        with(gid, [&](Channel* c) { c->callbacks.removeCallbackWithGid(callback); });
    }

    // The queue's callback for a channel's end (udata: the channel), on the
    // main thread without the lock.
    static void deliver(int type, void* event, void* udata)
    {
        auto* channel = static_cast<Channel*>(udata);
        channel->completionDelivered = true;
        channel->callbacks.dispatchEvent(type, event);
    }

private:
    template <class DeleteChannel>
    void eraseSound(typename std::map<g_id, Sound*>::iterator it, DeleteChannel deleteChannel)
    {
        Sound* sound = it->second;
        while (!sound->channels.empty())
            deleteChannel(*sound->channels.begin());
        sounds_.erase(it);
        delete sound;
    }

    std::mutex* mutex_;
    std::map<g_id, Sound*> sounds_;
    std::map<g_id, Channel*> channels_;
};

// The operations of GGSoundInterface that every sound player answers from
// its table alone, or with its own deleteChannel.
template <class Interface, class Channel>
class GGSoundChannelPlayer : public Interface
{
public:
    void SoundDelete(g_id sound) override
    {
        channels_.deleteSound(sound, [this](Channel* c) { deleteChannel(c); });
    }
    unsigned int SoundGetLength(g_id sound) override { return channels_.soundLength(sound); }
    void ChannelStop(g_id channel) override
    {
        channels_.with(channel, [this](Channel* c) { deleteChannel(c); });
    }
    int ChannelIsPaused(g_id channel) override { return channels_.isPaused(channel); }
    float ChannelGetVolume(g_id channel) override { return channels_.volume(channel); }
    float ChannelGetPitch(g_id channel) override { return channels_.pitch(channel); }
    int ChannelIsLooping(g_id channel) override { return channels_.isLooping(channel); }
    g_id ChannelAddCallback(g_id channel, gevent_Callback callback, void* udata) override
    {
        return channels_.addCallback(channel, callback, udata);
    }
    void ChannelRemoveCallback(g_id channel, gevent_Callback callback, void* udata) override
    {
        channels_.removeCallback(channel, callback, udata);
    }
    void ChannelRemoveCallbackWithGid(g_id channel, g_id gid) override
    {
        channels_.removeCallbackWithGid(channel, gid);
    }
    bool ChannelIsActive(g_id channel) override { return channels_.contains(channel); }

protected:
    explicit GGSoundChannelPlayer(std::mutex* mutex = nullptr) : channels_(mutex) {}

    // Under the lock: releases what the player holds for the channel, then
    // channels_.dropChannel.
    virtual void deleteChannel(Channel* channel) = 0;
    // For the player's destructor, which alone still reaches deleteChannel.
    void deleteSounds()
    {
        channels_.deleteSounds([this](Channel* c) { deleteChannel(c); });
    }

    GGSoundChannelTable<Channel> channels_;
};
