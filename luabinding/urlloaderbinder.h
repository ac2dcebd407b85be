#pragma once

#include <lua.hpp>

// The Lua class "UrlLoader": one HTTP request at a time per object, its
// answer delivered as "complete", "error" and "progress" events. While a
// request is in flight the loader's Lua object is kept alive by the
// registry, so a script may start a load and forget the loader.
class UrlLoaderBinder
{
public:
    explicit UrlLoaderBinder(lua_State* L);
};
