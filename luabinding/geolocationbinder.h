#pragma once

#include <lua.hpp>

// The Lua class "Geolocation": an event dispatcher of location fixes
// ("locationUpdate"), headings ("headingUpdate") and failures ("error").
// Accuracy and threshold are settings of the one location service, shared
// by every object.
class GeolocationBinder
{
public:
    explicit GeolocationBinder(lua_State* L);
};
