#include "scriptinterrupt.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "luautil.h"
#include "outofmemory.h"

namespace {

// Each level of coroutine nesting is a native call, which Lua bounds.
constexpr int kMaxDepth = LUAI_MAXCCALLS;

// The coroutines of a state that run, outermost first, each resumed by the
// one before it (the first by the main state or a listener on it). Only the
// thread that runs the state writes it; the interrupt hooks the entries
// below `depth`.
//
// So that the interrupt never hooks a thread the collector freed, a
// coroutine is held by the record's table of pins while it is an entry,
// also once its resume has returned (an interrupt that read the depth
// before may still be hooking it) and until an interrupt under way has
// surely ended. Waiting for that (a read-modify-write shared with the
// interrupt's thread) is too dear for each resume: the pins are a ring that
// takes each new entry, and only when it comes round (and between
// steps, scriptinterrupt_stepEnded) does the thread wait (waitForInterrupt)
// and carry the entries' pins over, letting go of the rest. The same
// coroutine resumed again at the same level within a step costs no pin;
// each step ends with the record emptied and its pins let go, so that a
// coroutine a listener resumes every frame takes one pin a frame.
//
// An error that the library's resume raises after its coroutine ran (too
// many results, no memory) skips the update of `depth`: the entries above
// the next resumer that no longer run are dropped then.
constexpr int kPins = 2 * kMaxDepth;

struct Record
{
    std::atomic<int> depth;
    std::atomic<lua_State*> entries[kMaxDepth]; // set from 0 up
    int pinOf[kMaxDepth]; // the ring's slot that holds each entry
    int nextPin;          // the ring's slot for the next new entry
    int pinsUsed;         // slots written since the ring was last cleared
    // The last "interrupted" the hook raised: a resume that ends with this
    // error raises it again. Error values are not kept outside Lua, so the
    // text is compared (as far as it fits).
    bool raised;
    size_t length;
    char message[240];
};

std::mutex s_mutex;
lua_State* s_target = nullptr;
// An interrupt set and not yet raised: a hook left on a coroutine that
// stopped running meanwhile (it yielded before the interrupt reached it)
// only removes itself once another thread has raised this one.
bool s_pending = false;
Record* s_record = nullptr; // the target's
// The step the last interrupt was meant for, and the caller's counter of
// steps. Written before the hook is set; the hook reads them on the thread
// that advances the counter.
std::atomic<const std::atomic<uint64_t>*> s_steps{nullptr};
std::atomic<uint64_t> s_step{0};
// True while the interrupt reads the record and hooks its entries. The
// thread that runs the state changes entries, then reads this with a
// read-modify-write (waitForInterrupt); the interrupt sets it with one,
// then reads the record. The two are ordered: either the interrupt comes
// after and sees the change, or the thread sees it under way and waits for
// its end.
std::atomic<int> s_hooking{0};

// Lua's own, the same in every state of the process.
std::atomic<lua_CFunction> s_luaResume{nullptr};
std::atomic<lua_CFunction> s_luaCreate{nullptr};

char s_recordKey;

void interruptHook(lua_State* L, lua_Debug*);

void setHook(lua_State* L)
{
    if (L)
        lua_sethook(L, interruptHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

// A script's own hook stays.
void clearHook(lua_State* L)
{
    if (L && lua_gethook(L) == interruptHook)
        lua_sethook(L, nullptr, 0, 0);
}

void waitForInterrupt()
{
    // A read-modify-write: ordered with the interrupt's own on the flag.
    if (s_hooking.fetch_add(0, std::memory_order_acq_rel))
        std::lock_guard<std::mutex> wait(s_mutex);
}

// Pushes the state's record (nil without one).
Record* pushRecord(lua_State* L)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &s_recordKey);
    return static_cast<Record*>(lua_touserdata(L, -1));
}

void interruptHook(lua_State* L, lua_Debug*)
{
    Record* record = nullptr;
    {
        // One interrupt, one error: the other threads it was set on lose it.
        std::lock_guard<std::mutex> lock(s_mutex);
        lua_sethook(L, nullptr, 0, 0);
        if (!s_pending)
            return;
        s_pending = false;
        if (s_target)
            clearHook(s_target);
        record = s_record;
        if (record) {
            const int depth = record->depth.load(std::memory_order_relaxed);
            for (int i = 0; i < depth; ++i)
                clearHook(record->entries[i].load(std::memory_order_relaxed));
        }
    }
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
    if (record) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        record->raised = true;
        record->length = length;
        std::memcpy(record->message, text, std::min(length, sizeof(record->message)));
    }
    lua_error(L);
}

// The error at the top of L is the interrupt's.
bool isInterrupt(lua_State* L, const Record* record)
{
    if (!record->raised || lua_type(L, -1) != LUA_TSTRING)
        return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return length == record->length &&
           std::memcmp(text, record->message, std::min(length, sizeof(record->message))) == 0;
}

// Running, or waiting for the coroutine it resumed.
bool isActive(lua_State* co)
{
    lua_Debug ar;
    return lua_status(co) == 0 && lua_getstack(co, 0, &ar);
}

// Records `co`, argument 1, as resumed by L: returns its entry, -1 when
// nesting is deeper than the record.
[[gnu::noinline]] int healDepth(lua_State* L, Record* record, int depth)
{
    // Entries left by a resume that raised an error run no more. One that
    // still runs is below a listener that runs on the main state for it.
    while (depth > 0) {
        lua_State* top = record->entries[depth - 1].load(std::memory_order_relaxed);
        if (top == L || isActive(top))
            break;
        --depth;
    }
    record->depth.store(depth, std::memory_order_relaxed);
    return depth;
}

int entriesSet(const Record* record)
{
    int set = 0;
    while (set < kMaxDepth && record->entries[set].load(std::memory_order_relaxed))
        ++set;
    return set;
}

// With the ring at index `pins`: once no interrupt can be hooking a former
// entry, the entries' pins move to the ring's first slots, so that the
// others may be written over; between steps (`clear`) those are let go.
// False, and nothing changed, without stack room for that.
bool restartPins(lua_State* L, Record* record, int pins, bool clear)
{
    const int set = entriesSet(record);
    if (!lua_checkstack(L, set + 1))
        return false;
    waitForInterrupt();
    for (int i = 0; i < set; ++i)
        lua_rawgeti(L, pins, record->pinOf[i]);
    for (int i = set - 1; i >= 0; --i) {
        record->pinOf[i] = i + 1;
        lua_rawseti(L, pins, i + 1);
    }
    if (clear) {
        for (int slot = set + 1; slot <= record->pinsUsed; ++slot) {
            lua_pushnil(L);
            lua_rawseti(L, pins, slot);
        }
        record->pinsUsed = set;
    }
    record->nextPin = set;
    return true;
}

// `co`, argument 1, takes the place of the entry at `depth` (or of none);
// false when it cannot be pinned.
[[gnu::noinline]] bool replaceEntry(lua_State* L, Record* record, int pins, int depth, lua_State* co)
{
    if (record->nextPin == kPins && !restartPins(L, record, pins, false))
        return false;
    const int slot = ++record->nextPin;
    record->pinsUsed = std::max(record->pinsUsed, slot);
    lua_pushvalue(L, 1);
    lua_rawseti(L, pins, slot);
    record->pinOf[depth] = slot;
    record->entries[depth].store(co, std::memory_order_relaxed);
    return true;
}

inline int pushEntry(lua_State* L, Record* record, int pins, lua_State* co)
{
    int depth = record->depth.load(std::memory_order_relaxed);
    if (depth > 0 && record->entries[depth - 1].load(std::memory_order_relaxed) != L)
        depth = healDepth(L, record, depth);
    if (depth == kMaxDepth)
        return -1;
    if (record->entries[depth].load(std::memory_order_relaxed) != co &&
        !replaceEntry(L, record, pins, depth, co))
        return -1;
    record->depth.store(depth + 1, std::memory_order_release);
    return depth;
}

// Lua's coroutine.resume on the stack as it stands (the coroutine at 1),
// with the coroutine on the record meanwhile; the interrupt's error goes on
// in L.
inline int resumeRecorded(lua_State* L, int recordIndex, int pins)
{
    const lua_CFunction resume = s_luaResume.load(std::memory_order_relaxed);
    lua_State* co = lua_tothread(L, 1);
    auto* record = static_cast<Record*>(lua_touserdata(L, recordIndex));
    if (!co || !record)
        return resume(L); // its own argument error
    const int entry = pushEntry(L, record, pins, co);
    const int statusBefore = lua_status(co);
    const unsigned failuresBefore = outofmemory_failures();
    const int results = resume(L);
    if (entry >= 0)
        record->depth.store(entry, std::memory_order_release);
    if (!lua_toboolean(L, -results))
        outofmemory_settleResume(L, co, statusBefore, failuresBefore);
    if (record->raised && !lua_toboolean(L, -results) && isInterrupt(L, record))
        lua_error(L);
    return results;
}

int coroutineWrap(lua_State* L)
{
    // Lua's coroutine.create: its argument check, the new coroutine on top.
    s_luaCreate.load(std::memory_order_relaxed)(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushcclosure(L, scriptinterrupt_wrapped, 3);
    return 1;
}

} // namespace

void scriptinterrupt_setTarget(lua_State* L)
{
    Record* record = pushRecord(L);
    lua_pop(L, 1);
    std::lock_guard<std::mutex> lock(s_mutex);
    s_target = L;
    s_record = record;
}

void scriptinterrupt_forget(lua_State* L)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_target == L) {
        s_target = nullptr;
        s_record = nullptr;
    }
}

void scriptinterrupt_interrupt(const std::atomic<uint64_t>& steps, uint64_t step)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_target)
        return;
    s_steps.store(&steps);
    s_step.store(step);
    s_pending = true;
    setHook(s_target);
    if (!s_record)
        return;
    s_hooking.exchange(1, std::memory_order_acq_rel);
    const int depth = s_record->depth.load(std::memory_order_acquire);
    for (int i = 0; i < depth; ++i)
        setHook(s_record->entries[i].load(std::memory_order_relaxed));
    s_hooking.store(0, std::memory_order_release);
}

bool scriptinterrupt_isHook(lua_Hook hook)
{
    return hook && hook == interruptHook;
}

void scriptinterrupt_openCoroutines(lua_State* L)
{
    lua_getglobal(L, LUA_COLIBNAME);
    const int library = lua_gettop(L);
    lua_CFunction resume = nullptr;
    lua_CFunction create = nullptr;
    if (lua_istable(L, library)) {
        lua_getfield(L, library, "resume");
        resume = lua_tocfunction(L, -1);
        lua_getfield(L, library, "create");
        create = lua_tocfunction(L, -1);
    }
    if (!resume || !create || resume == scriptinterrupt_resume) {
        lua_settop(L, library - 1);
        return;
    }
    s_luaResume.store(resume);
    s_luaCreate.store(create);

    new (lua_newuserdata(L, sizeof(Record))) Record();
    const int record = lua_gettop(L);
    lua_pushvalue(L, record);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &s_recordKey);
    // The ring of pins, sized: pinning allocates nothing. The record holds
    // it too, whatever becomes of the functions.
    lua_createtable(L, kPins, 0);
    const int pins = lua_gettop(L);
    lua_pushvalue(L, pins);
    lua_setfenv(L, record);

    lua_pushvalue(L, record);
    lua_pushvalue(L, pins);
    lua_pushcclosure(L, scriptinterrupt_resume, 2);
    lua_setfield(L, library, "resume");
    lua_pushvalue(L, record);
    lua_pushvalue(L, pins);
    lua_pushcclosure(L, coroutineWrap, 2);
    lua_setfield(L, library, "wrap");
    lua_settop(L, library - 1);
}

void scriptinterrupt_stepEnded(lua_State* L)
{
    Record* record = pushRecord(L);
    if (record && record->pinsUsed > 0) {
        const int set = entriesSet(record);
        record->depth.store(0, std::memory_order_relaxed);
        for (int i = 0; i < set; ++i)
            record->entries[i].store(nullptr, std::memory_order_relaxed);
        lua_getfenv(L, -1);
        restartPins(L, record, lua_gettop(L), true);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

int scriptinterrupt_resume(lua_State* L)
{
    return resumeRecorded(L, lua_upvalueindex(1), lua_upvalueindex(2));
}

int scriptinterrupt_wrapped(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    const int results = resumeRecorded(L, lua_upvalueindex(2), lua_upvalueindex(3));
    if (lua_toboolean(L, -results))
        return results - 1;
    // As Lua's own wrap functions: the error goes on in the caller, a text
    // prefixed with the caller's position.
    if (lua_isstring(L, -1)) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}
