#include "vrkbsfu.h"

#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "binderutil.h"
#include "gworkers.h"
#include "smallfileunpacker.h"

namespace {

// The unpacking workers, one per packed file, and their unpackers while
// they run; never destroyed, as the exit rule stops them on the way out.
struct Workers
{
    std::mutex mutex;
    std::list<std::weak_ptr<SmallFileUnpacker>> running;
    GThreadSet threads;
};

Workers& workers()
{
    static auto* instance = new Workers;
    return *instance;
}

// An unpacker cut short still ends its stream: a loop that goes on sees the
// end.
void stopWorkers()
{
    Workers& w = workers();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        for (const auto& weak : w.running)
            if (auto unpacker = weak.lock())
                unpacker->Cancel();
        w.running.clear();
    }
    w.threads.joinAll();
}

void startWorker(const std::shared_ptr<SmallFileUnpacker>& unpacker)
{
    Workers& w = workers();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.running.remove_if([](const std::weak_ptr<SmallFileUnpacker>& weak) { return weak.expired(); });
    w.running.push_back(unpacker);
    try {
        w.threads.start([unpacker] { unpacker->Run(); });
    } catch (...) {
        w.running.pop_back();
        throw;
    }
}

// The iterator's state: a userdata holding the unpacker, shared with its
// worker so that either may end first. Its finaliser releases an unpacker
// whose loop was left early.
const char* const kIteratorName = "vrkb.sfu.iterator";
using Holder = std::shared_ptr<SmallFileUnpacker>;

Holder* iteratorHolder(lua_State* L)
{
    void* data = lua_touserdata(L, lua_upvalueindex(1));
    if (!data || !lua_getmetatable(L, lua_upvalueindex(1)))
        return nullptr;
    luaL_getmetatable(L, kIteratorName);
    const bool ours = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return ours ? static_cast<Holder*>(data) : nullptr;
}

int iteratorGc(lua_State* L)
{
    static_cast<Holder*>(lua_touserdata(L, 1))->~Holder();
    return 0;
}

// Blocks until the worker has the next file. Returns name and content, two
// empty strings for a block that could not be unpacked, and nothing at the
// end (and on every call after it).
int iterate(lua_State* L)
{
    Holder* holder = iteratorHolder(L);
    if (!holder) {
        lua_pushliteral(L, "-_-?");
        return 1;
    }
    if (!*holder)
        return 0;
    std::unique_ptr<SmallFileUnpacker::Decompressed> item = (*holder)->Next();
    if (!item) {
        holder->reset();
        return 0;
    }
    lua_pushlstring(L, item->name.data(), item->name.size());
    lua_pushlstring(L, item->content.data(), item->content.size());
    return 2;
}

size_t offsetArgument(lua_State* L, int index, size_t length)
{
    const lua_Number n = lua_tonumber(L, index);
    if (!(n > 0))
        return 0;
    return n < static_cast<lua_Number>(length) ? static_cast<size_t>(n) : length;
}

int init(lua_State* L)
{
    size_t length = 0;
    const char* bytes = "";
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
        bytes = lua_tolstring(L, 1, &length);
    const size_t offset = offsetArgument(L, 2, length);
    void* slot = lua_newuserdata(L, sizeof(Holder));

    const char* failure = nullptr;
    try {
        auto unpacker = std::make_shared<SmallFileUnpacker>(
            std::vector<uint8_t>(bytes, bytes + length), offset);
        startWorker(unpacker);
        new (slot) Holder(std::move(unpacker));
    } catch (const std::system_error&) {
        failure = "cannot start the unpacking thread";
    } catch (const std::bad_alloc&) {
        failure = "not enough memory for the packed data";
    }
    if (failure)
        return luautil_error(L, "%s", failure);

    luaL_getmetatable(L, kIteratorName);
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, iterate, 1);
    return 1;
}

} // namespace

void vrkb_registerSfu(lua_State* L, int table)
{
    gworkers_onStop(stopWorkers);
    luaL_newmetatable(L, kIteratorName);
    lua_pushcfunction(L, iteratorGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);

    lua_newtable(L);
    lua_pushcfunction(L, init);
    lua_setfield(L, -2, "init");
    lua_setfield(L, table, "sfu");
}
