/*
 * Binds sound loading and playback to Lua. Sound_create turns a file name into a cache key and
 * reuses the live GGSound that the registry cache points at, or loads a new one through the sample
 * or background-music entry points. Sound_play makes a GGSoundChannel that copies the sound's
 * operation table and keeps the sound alive, then parks the channel's Lua object in the
 * playing-channels table. A channel's handle is zero once it stops or completes; from then on
 * setters only store their values and getters answer from the stored fields. Until the constructor
 * has created both registry tables, caching and keeping channels alive are skipped rather than
 * failing.
 */
#include "audiobinder.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "binderutil.h"
#include "event.h"
#include "eventdispatcher.h"
#include "gpath.h"
#include "gsound.h"
#include "gvfs.h"
#include "gvfsread.h"
#include "gwavreader.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luastatelink.h"
#include "luautil.h"
#include "refptr.h"
#include "stringutil.h"

namespace {

// Registry keys: only their addresses matter.
char kPlayingChannels;
// Maps a cache key to a light userdata of the live GGSound. The entry holds no reference, so the
// sound's destructor must remove it.
char kSoundCache;

// The audio entry points of one kind of sound; background music has no
// pitch.
struct SoundOperations
{
    void (*deleteSound)(g_id);
    unsigned int (*getLength)(g_id);
    g_id (*play)(g_id, int);
    void (*stop)(g_id);
    void (*setPosition)(g_id, unsigned int);
    unsigned int (*getPosition)(g_id);
    void (*setPaused)(g_id, int);
    int (*isPaused)(g_id);
    int (*isPlaying)(g_id);
    void (*setVolume)(g_id, float);
    float (*getVolume)(g_id);
    void (*setPitch)(g_id, float);
    float (*getPitch)(g_id);
    void (*setLooping)(g_id, int);
    int (*isLooping)(g_id);
    g_id (*addCallback)(g_id, gevent_Callback, void*);
    void (*removeCallback)(g_id, gevent_Callback, void*);
    void (*removeCallbackWithGid)(g_id, g_id);
};

const SoundOperations kSampleOperations = {
    gsound_SoundDelete,          gsound_SoundGetLength,     gsound_SoundPlay,
    gsound_ChannelStop,          gsound_ChannelSetPosition, gsound_ChannelGetPosition,
    gsound_ChannelSetPaused,     gsound_ChannelIsPaused,    gsound_ChannelIsPlaying,
    gsound_ChannelSetVolume,     gsound_ChannelGetVolume,   gsound_ChannelSetPitch,
    gsound_ChannelGetPitch,      gsound_ChannelSetLooping,  gsound_ChannelIsLooping,
    gsound_ChannelAddCallback,   gsound_ChannelRemoveCallback, gsound_ChannelRemoveCallbackWithGid,
};

// The pitch slots are null; checkPitch tests setPitch to refuse pitch calls on channels that use
// this table.
const SoundOperations kBackgroundMusicOperations = {
    gsound_BackgroundMusicDelete,         gsound_BackgroundMusicGetLength,     gsound_BackgroundMusicPlay,
    gsound_BackgroundChannelStop,         gsound_BackgroundChannelSetPosition, gsound_BackgroundChannelGetPosition,
    gsound_BackgroundChannelSetPaused,    gsound_BackgroundChannelIsPaused,    gsound_BackgroundChannelIsPlaying,
    gsound_BackgroundChannelSetVolume,    gsound_BackgroundChannelGetVolume,   nullptr,
    nullptr,                              gsound_BackgroundChannelSetLooping,  gsound_BackgroundChannelIsLooping,
    gsound_BackgroundChannelAddCallback,  gsound_BackgroundChannelRemoveCallback,
    gsound_BackgroundChannelRemoveCallbackWithGid,
};

class GGSound : public GReferenced
{
public:
    GGSound(lua_State* L, const std::string& key) : link_(RefPtr<LuaStateLink>::take(LuaStateLink::of(L))), key_(key)
    {
    }

    // Removes its own cache entry, so a later Sound.new of the same key loads afresh instead of
    // finding a freed pointer. This is skipped when the key is empty (never cached) or the Lua
    // state is gone.
    ~GGSound() override
    {
        lua_State* L = link_ ? link_->state() : nullptr;
        if (!key_.empty() && L) {
            luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kSoundCache);
            if (lua_istable(L, -1)) {
                lua_pushlstring(L, key_.data(), key_.size());
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
        // A failed load leaves handle 0, so there is nothing to delete.
        if (handle != 0)
            operations->deleteSound(handle);
    }

    g_id handle = 0;
    // Sound_create switches this to the background-music table for mp3 files when that player is
    // available.
    const SoundOperations* operations = &kSampleOperations;

private:
    RefPtr<LuaStateLink> link_;
    std::string key_;
};

class GGSoundChannel : public EventDispatcher
{
public:
    // Copies the operation table by value and holds a reference to the sound, so the sound's
    // handle outlives every channel playing it.
    GGSoundChannel(lua_State* L, GGSound* sound)
        : operations(*sound->operations), link_(RefPtr<LuaStateLink>::take(LuaStateLink::of(L))),
          sound_(RefPtr<GGSound>::take(sound))
    {
    }

    // A channel that is still playing when its last reference goes is stopped here.
    ~GGSoundChannel() override
    {
        if (handle != 0)
            operations.stop(handle);
    }

    lua_State* state() const { return link_ ? link_->state() : nullptr; }

    g_id handle = 0;
    SoundOperations operations;
    // These are stored so that getters answer without asking the engine and values survive once
    // the handle is zero.
    float volume = 1.0f;
    float pitch = 1.0f;
    unsigned int lastPosition = 0;
    bool paused = false;
    bool looping = false;

private:
    RefPtr<LuaStateLink> link_;
    RefPtr<GGSound> sound_;
};

// Milliseconds from a script: negative or NaN is 0; beyond the range, its
// end.
unsigned int checkMilliseconds(lua_State* L, int index, bool optional)
{
    // Examples: -5 or NaN gives 0 (NaN fails value > 0), 1500.7 gives 1500, and 5e9 gives
    // 4294967295.
    const double value = optional ? binderutil_optNumber(L, index, 0) : binderutil_checkNumber(L, index);
    if (!(value > 0))
        return 0;
    if (value >= 4294967295.0)
        return 4294967295u;
    return static_cast<unsigned int>(value);
}

// Resource files never change; files on writable drives are keyed with
// their modification time too, so a rewritten file loads afresh.
std::string cacheKey(const char* name)
{
    // There are three cases. A read-only drive keys by name alone. A drive without a real file
    // system gives an empty key, which Sound_create treats as not cacheable. Any other drive gives
    // the name plus four bytes of the modification time, lowest byte first.
    const int flags = gpath_getDriveFlags(gpath_getPathDrive(name));
    if (flags & GPATH_RO)
        return name;
    if (!(flags & GPATH_REAL))
        return "";
    struct stat st{};
    const std::string path = gpath_transform(name);
    // A path that cannot be transformed or stat'ed is keyed with time 0.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        st.st_mtime = 0;
    // Only the low 32 bits of the time go into the key.
    const auto time = static_cast<uint32_t>(static_cast<int32_t>(st.st_mtime));
    std::string key = name;
    for (int i = 0; i < 4; ++i)
        key += static_cast<char>((time >> (8 * i)) & 0xff);
    return key;
}

void SoundChannel_callback(int type, void* event, void* udata);

int Sound_create(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::Sound_create", 1);
    const char* name = binderutil_checkString(L, 1);
    const std::string key = cacheKey(name);

    GGSound* cached = nullptr;
    if (!key.empty()) {
        luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kSoundCache);
        if (lua_istable(L, -1)) {
            lua_pushlstring(L, key.data(), key.size());
            lua_rawget(L, -2);
            // A missing key reads nil, which gives a null pointer and so a fresh load.
            cached = static_cast<GGSound*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    RefPtr<GGSound> sound;
    if (cached) {
        // This is a new reference to the cached sound, and the pushed instance will own it.
        sound = RefPtr<GGSound>::take(cached);
    } else {
        sound = adoptRef(new GGSound(L, key));
        int error = GSOUND_NO_ERROR;
        const std::string extension = lowerExtension(name);
        // The extension picks the loader. Wav loads as a sample. Mp3 loads as background music
        // when that player is available, otherwise as a sample with flag 1. Any other file that
        // opens is an unsupported format, and one that does not open is an open failure.
        if (extension == "wav") {
            sound->handle = gsound_SoundCreateFromFile(name, 0, &error);
        } else if (extension == "mp3" && gsound_BackgroundMusicIsAvailable()) {
            sound->handle = gsound_BackgroundMusicCreateFromFile(name, &error);
            sound->operations = &kBackgroundMusicOperations;
        } else if (extension == "mp3") {
            sound->handle = gsound_SoundCreateFromFile(name, 1, &error);
        } else if (GFILE* file = gvfs_fopen(name, "rb")) {
            gvfs_fclose(file);
            error = GSOUND_UNSUPPORTED_FORMAT;
        } else {
            error = GSOUND_CANNOT_OPEN_FILE;
        }
        // Why it could not be opened, before anything else can change errno.
        const int cause = error == GSOUND_CANNOT_OPEN_FILE ? errno : 0;
        // A loader that reports no error but returns handle 0 still counts as a failure.
        if (error == GSOUND_NO_ERROR && sound->handle == 0)
            error = GSOUND_INTERNAL_ERROR;

        if (!key.empty()) {
            // Stack order is pointer, table, key; pushvalue(-3) copies the pointer as the value,
            // and the final pop removes the table and the pointer.
            lua_pushlightuserdata(L, sound.get());
            luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kSoundCache);
            if (lua_istable(L, -1)) {
                lua_pushlstring(L, key.data(), key.size());
                lua_pushvalue(L, -3);
                lua_rawset(L, -3);
            }
            lua_pop(L, 2);
        }
        // The entry written above is removed again by the destructor that the reset runs.
        if (error != GSOUND_NO_ERROR) {
            sound.reset(); // its destructor takes the cache entry back
            const std::string format = error == GSOUND_UNSUPPORTED_FORMAT && extension == "wav"
                                           ? wavReaderUnsupportedFormat(name)
                                           : std::string();
            // The WAV reader refuses a file for reading only when it holds
            // no format or no whole sample.
            const GStatus status = !format.empty() ? GStatus(6022, name, format.c_str())
                                   : error == GSOUND_ERROR_WHILE_READING && extension == "wav" ? GStatus(6023, name)
                                   : error == GSOUND_CANNOT_OPEN_FILE ? gvfs_openStatus(name, cause)
                                                                      : GStatus(8004 + error, name);
            binderutil_raise(L, status);
        }
    }

    // release hands this reference to the instance, and binderutil_unrefFinalizer drops it when
    // the instance is collected.
    LuaBinder(L).pushInstance("Sound", sound.release());
    return 1;
}

} // namespace

BINDERUTIL_CLASS(GGSound, "Sound");
BINDERUTIL_CLASS(GGSoundChannel, "SoundChannel");

namespace {

int Sound_play(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::Sound_play", 1);
    GGSound* sound = binderutil_check<GGSound>(L, 1);
    const unsigned int startTime = checkMilliseconds(L, 2, true);
    // A number loops only above 1 (1 does not loop, 2 does), since lua_toboolean would call 0
    // true. Any other value goes by its truthiness.
    const bool looping = lua_type(L, 3) == LUA_TNUMBER ? lua_tonumber(L, 3) > 1 : lua_toboolean(L, 3) != 0;
    const bool paused = lua_toboolean(L, 4) != 0;

    RefPtr<GGSoundChannel> channel = adoptRef(new GGSoundChannel(L, sound));
    // The channel is played with 1 and unpaused only at the end, and only when not asked to be
    // paused, so position and looping are set before that.
    channel->handle = channel->operations.play(sound->handle, 1);
    // With no channel, nil is returned and the local RefPtr deletes the channel, which releases
    // its hold on the sound.
    if (channel->handle == 0) {
        lua_pushnil(L);
        return 1;
    }
    // The callback receives the raw pointer and holds no reference of its own.
    channel->operations.addCallback(channel->handle, SoundChannel_callback, channel.get());
    if (startTime != 0)
        channel->operations.setPosition(channel->handle, startTime);
    channel->looping = looping;
    channel->operations.setLooping(channel->handle, looping);
    channel->paused = paused;
    if (!paused)
        channel->operations.setPaused(channel->handle, 0);

    // The instance is pushed and then copied; setInRegistryTable pops the copy into the playing
    // table, leaving the instance as the single result.
    GGSoundChannel* pushed = channel.release();
    LuaBinder(L).pushInstance("SoundChannel", pushed);
    lua_pushvalue(L, -1);
    binderutil_setInRegistryTable(L, &kPlayingChannels, pushed);
    return 1;
}

int Sound_getLength(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::Sound_getLength", 1);
    GGSound* sound = binderutil_check<GGSound>(L, 1);
    lua_pushinteger(L, sound->operations->getLength(sound->handle));
    return 1;
}

int SoundChannel_stop(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_stop");
    GGSoundChannel* channel = binderutil_check<GGSoundChannel>(L, 1);
    if (channel->handle != 0) {
        // The position is read before stopping so that getPosition keeps reporting where playback
        // stopped.
        channel->lastPosition = channel->operations.getPosition(channel->handle);
        channel->operations.stop(channel->handle);
        channel->handle = 0;
    }
    // nil removes the channel from the playing table, so a stopped channel that the script no
    // longer holds can be collected.
    lua_pushnil(L);
    binderutil_setInRegistryTable(L, &kPlayingChannels, channel);
    return 0;
}

int SoundChannel_setPosition(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_setPosition");
    GGSoundChannel* channel = binderutil_check<GGSoundChannel>(L, 1);
    const unsigned int position = checkMilliseconds(L, 2, false);
    // Unlike volume, a position given to a stopped channel is not stored.
    if (channel->handle != 0)
        channel->operations.setPosition(channel->handle, position);
    return 0;
}

int SoundChannel_getPosition(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_getPosition", 1);
    GGSoundChannel* channel = binderutil_check<GGSoundChannel>(L, 1);
    lua_pushinteger(L, channel->handle != 0 ? channel->operations.getPosition(channel->handle) : channel->lastPosition);
    return 1;
}

int SoundChannel_setVolume(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_setVolume");
    GGSoundChannel* channel = binderutil_check<GGSoundChannel>(L, 1);
    channel->volume = static_cast<float>(binderutil_checkNumber(L, 2));
    if (channel->handle != 0)
        channel->operations.setVolume(channel->handle, channel->volume);
    return 0;
}

int SoundChannel_getVolume(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_getVolume", 1);
    lua_pushnumber(L, binderutil_check<GGSoundChannel>(L, 1)->volume);
    return 1;
}

void checkPitch(lua_State* L, GGSoundChannel* channel)
{
    // This runs for both setPitch and getPitch, so background-music channels refuse both.
    if (!channel->operations.setPitch)
        luautil_error(L, "Sound pitching is not supported for background music.");
}

int SoundChannel_setPitch(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_setPitch");
    GGSoundChannel* channel = binderutil_check<GGSoundChannel>(L, 1);
    checkPitch(L, channel);
    channel->pitch = static_cast<float>(binderutil_checkNumber(L, 2));
    if (channel->handle != 0)
        channel->operations.setPitch(channel->handle, channel->pitch);
    return 0;
}

int SoundChannel_getPitch(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_getPitch", 1);
    GGSoundChannel* channel = binderutil_check<GGSoundChannel>(L, 1);
    checkPitch(L, channel);
    lua_pushnumber(L, channel->pitch);
    return 1;
}

int SoundChannel_isPlaying(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_isPlaying", 1);
    GGSoundChannel* channel = binderutil_check<GGSoundChannel>(L, 1);
    lua_pushboolean(L, channel->handle != 0 && channel->operations.isPlaying(channel->handle));
    return 1;
}

int SoundChannel_setPaused(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_setPaused");
    GGSoundChannel* channel = binderutil_check<GGSoundChannel>(L, 1);
    channel->paused = luautil_checkBoolean(L, 2) != 0;
    if (channel->handle != 0)
        channel->operations.setPaused(channel->handle, channel->paused);
    return 0;
}

int SoundChannel_isPaused(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_isPaused", 1);
    lua_pushboolean(L, binderutil_check<GGSoundChannel>(L, 1)->paused);
    return 1;
}

int SoundChannel_setLooping(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_setLooping");
    GGSoundChannel* channel = binderutil_check<GGSoundChannel>(L, 1);
    channel->looping = luautil_checkBoolean(L, 2) != 0;
    if (channel->handle != 0)
        channel->operations.setLooping(channel->handle, channel->looping);
    return 0;
}

int SoundChannel_isLooping(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::SoundChannel_isLooping", 1);
    lua_pushboolean(L, binderutil_check<GGSoundChannel>(L, 1)->looping);
    return 1;
}

void SoundChannel_callback(int type, void*, void* udata)
{
    if (type != GSOUND_CHANNEL_COMPLETE_EVENT)
        return;
    auto* channel = static_cast<GGSoundChannel*>(udata);
    // A channel already stopped by SoundChannel_stop has nothing to report.
    if (channel->handle == 0)
        return;
    // Alive through the listeners, which may drop the script's last hold.
    const RefPtr<GGSoundChannel> alive = RefPtr<GGSoundChannel>::take(channel);
    // The handle is zeroed before dispatch so that listeners see a stopped channel (isPlaying
    // false, getPosition the final position), and a stop called from a listener does nothing more.
    channel->lastPosition = channel->operations.getPosition(channel->handle);
    channel->handle = 0;
    CompleteEvent event(CompleteEvent::COMPLETE);
    channel->dispatchEvent(&event);
    // The channel leaves the playing table only after the listeners have run; this is skipped when
    // the Lua state no longer exists.
    if (lua_State* L = channel->state()) {
        lua_pushnil(L);
        binderutil_setInRegistryTable(L, &kPlayingChannels, channel);
    }
}

} // namespace

AudioBinder::AudioBinder(lua_State* L)
{
    LuaStackGuard guard(L, "AudioBinder::AudioBinder");
    static const luaL_Reg soundFunctions[] = {
        {"play", Sound_play},
        {"getLength", Sound_getLength},
        {nullptr, nullptr},
    };
    // Sound has a constructor (Sound.new runs Sound_create). SoundChannel has none, so channels
    // come only from Sound:play, and it inherits EventDispatcher for "complete" listeners.
    LuaBinder(L).createClass("Sound", nullptr, Sound_create, binderutil_unrefFinalizer, soundFunctions);

    static const luaL_Reg channelFunctions[] = {
        {"stop", SoundChannel_stop},
        {"setPosition", SoundChannel_setPosition},
        {"getPosition", SoundChannel_getPosition},
        {"setVolume", SoundChannel_setVolume},
        {"getVolume", SoundChannel_getVolume},
        {"setPitch", SoundChannel_setPitch},
        {"getPitch", SoundChannel_getPitch},
        {"isPlaying", SoundChannel_isPlaying},
        {"setPaused", SoundChannel_setPaused},
        {"isPaused", SoundChannel_isPaused},
        {"setLooping", SoundChannel_setLooping},
        {"isLooping", SoundChannel_isLooping},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("SoundChannel", "EventDispatcher", nullptr, binderutil_unrefFinalizer, channelFunctions);

    // Existing tables are kept, so building the binder again on the same state does not drop
    // cached sounds or playing channels.
    binderutil_newRegistryTable(L, &kPlayingChannels);
    binderutil_newRegistryTable(L, &kSoundCache);
}
