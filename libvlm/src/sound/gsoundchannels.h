#pragma once

#include <cstddef>
#include <map>
#include <mutex>

#include "gevent.h"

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

// One player's channels by handle, and the operations every player answers
// the same way (the stored values, the callback lists, the lookup).
//
// The lock rule, kept here and nowhere else: a player whose records another
// thread touches (the stream player's worker) gives the table its mutex, and
// every read or write of a channel record, a plain getter included, happens
// under lock() or inside with(); a player that lives on the main thread only
// gives none and the lock costs nothing. Only the main thread adds or removes
// records. The one exception is the queue's delivery of an end (deliver): it
// runs without the lock, so that a listener may call back into the player,
// and touches only what no other thread does (the callbacks, the delivered
// mark).
template <class Channel>
class GGSoundChannelTable
{
public:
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
    void insert(Channel* channel) { channels_[channel->gid] = channel; }
    void erase(const Channel* channel) { channels_.erase(channel->gid); }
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
    std::mutex* mutex_;
    std::map<g_id, Channel*> channels_;
};

// The channel operations of GGSoundInterface that every sound player
// answers from its table alone.
template <class Interface, class Channel>
class GGSoundChannelPlayer : public Interface
{
public:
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

    GGSoundChannelTable<Channel> channels_;
};
