#pragma once

#include <lua.hpp>

// The Lua classes "Sound" (a loaded sound file, shared by every Sound.new
// of the same file while it lives) and "SoundChannel" (one playback, an
// event dispatcher that sends "complete" when it ends). A playing channel's
// Lua object is kept by the playing-channels table of the registry until it
// stops or completes, so that a script may play a sound and forget it.
class AudioBinder
{
public:
    explicit AudioBinder(lua_State* L);
};
