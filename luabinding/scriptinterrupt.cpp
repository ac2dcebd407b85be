#include "scriptinterrupt.h"

#include <lua.hpp>

#include <mutex>

#include "luautil.h"

namespace {

std::mutex s_mutex;
lua_State* s_target = nullptr;
// The step the last interrupt was meant for, and the caller's counter of
// steps. Written before the hook is set; the hook reads them on the thread
// that advances the counter.
std::atomic<const std::atomic<uint64_t>*> s_steps{nullptr};
std::atomic<uint64_t> s_step{0};

void interruptHook(lua_State* L, lua_Debug*)
{
    lua_sethook(L, nullptr, 0, 0);
    // Set for a step that has ended since: the script now running is not
    // the one found stuck.
    const std::atomic<uint64_t>* steps = s_steps.load();
    if (steps && steps->load(std::memory_order_relaxed) != s_step.load())
        return;
    // Level 0 is the running function (a call hook may fire on entering a
    // native one: the script's position is further up).
    luautil_location(L, 0);
    lua_pushliteral(L, "interrupted");
    lua_concat(L, 2);
    lua_error(L);
}

} // namespace

void scriptinterrupt_setTarget(lua_State* L)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_target = L;
}

void scriptinterrupt_forget(lua_State* L)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_target == L)
        s_target = nullptr;
}

void scriptinterrupt_interrupt(const std::atomic<uint64_t>& steps, uint64_t step)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_target)
        return;
    s_steps.store(&steps);
    s_step.store(step);
    lua_sethook(s_target, interruptHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}
