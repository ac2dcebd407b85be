#include "outofmemory.h"

#include <lua.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "gprint.h"
#include "hostservices.h"

namespace {

std::atomic<bool> s_newFailed{false};

void onNewFailure()
{
    s_newFailed = true;
    throw std::bad_alloc();
}

} // namespace

void outofmemory_watchNew()
{
    std::set_new_handler(onNewFailure);
}

bool outofmemory_newFailed()
{
    return s_newFailed;
}

void outofmemory_notePosition(lua_State* L, char* out, size_t size)
{
    out[0] = '\0';
    // Reads what every runtime error reads for its position.
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            std::snprintf(out, size, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
}

void outofmemory_end(const char* position)
{
    gprint_error("%snot enough memory", position);
    host_exit(1);
    std::exit(1); // an exit handler must not come back here
}
