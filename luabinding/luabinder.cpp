#include "luabinder.h"

#include "luaapplicationbase.h"
#include "luastate.h"
#include "luautil.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace {

// Only skips the class test of the instance table. The userdata's own class
// is always checked, so a native object is never used as another class.
bool s_typeCheckingDisabled = false;

int absIndex(lua_State* L, int index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// A chain of metatables a script made into a cycle ends the walk: no class
// chain is this long.
constexpr int kMaxChain = 64;

// True when the metatable chain of the value at `index` reaches the table at
// `klass` (both absolute). The stack is unchanged.

bool chainReaches(lua_State* L, int index, int klass)
{
    if (!lua_getmetatable(L, index))
        return false;
    for (int depth = 0;; ++depth) {
        if (depth == kMaxChain) {
            lua_pop(L, 1);
            return false;
        }
        if (lua_rawequal(L, -1, klass)) {
            lua_pop(L, 1);
            return true;
        }
        if (!lua_getmetatable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        lua_remove(L, -2);
    }
}

// Per state, the class tables binder_getInstance has looked up, so that a
// call finds its class without hashing the name: a table's address is
// compared with the metatables on the chain. A slot is keyed by the caller's
// name pointer and confirmed by the name's text (a pointer may be reused for
// another name). The block is a userdata in the registry; its environment
// table keeps the class tables and names alive, so their addresses stay
// valid. The block last used from a main thread is remembered per process
// (Lua runs on one thread); its finalizer, which lua_close runs too, forgets
// it.
struct ClassSlot
{
    const char* key;
    const char* name;
    const void* table;
};

struct ClassCache
{
    static constexpr int kSlots = 32;
    bool closed;
    int userdataKey; // registry reference of the string "__userdata"
    const void* userdataString; // that string's object
    int next; // the slot to fill next
    ClassSlot slots[kSlots];
};

namespace lua51 {
bool probe(lua_State* L);
}
// -1 untried, 0 refused, 1 confirmed; per process, as the interpreter is.
int s_layoutConfirmed = -1;

char s_classCacheKey;
lua_State* s_cacheState = nullptr;
ClassCache* s_cache = nullptr;
// A copy of the slot of s_cache found last (binders tend to ask for one
// class many times in a row), read straight from here: a chain of loads
// through the block is slower than the rest of the lookup.
ClassSlot s_recent = {nullptr, nullptr, nullptr};

int closeClassCache(lua_State* L)
{
    auto* cache = static_cast<ClassCache*>(lua_touserdata(L, 1));
    cache->closed = true;
    if (cache == s_cache) {
        s_cache = nullptr;
        s_cacheState = nullptr;
        s_recent = ClassSlot{nullptr, nullptr, nullptr};
    }
    return 0;
}

// The state's cache, made on first use; null while the state is closing.
ClassCache* classCacheSlow(lua_State* L)
{
    luautil_pushPointerKey(L, &s_classCacheKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* cache = static_cast<ClassCache*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!cache) {
        cache = static_cast<ClassCache*>(lua_newuserdata(L, sizeof(ClassCache)));
        cache->closed = false;
        cache->next = 0;
        for (ClassSlot& slot : cache->slots)
            slot = ClassSlot{nullptr, nullptr, nullptr};
        lua_pushliteral(L, "__userdata");
        cache->userdataString = lua_tostring(L, -1);
        cache->userdataKey = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        lua_setfenv(L, -2);
        lua_newtable(L);
        lua_pushcfunction(L, closeClassCache);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        luautil_pushPointerKey(L, &s_classCacheKey);
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    if (cache->closed)
        return nullptr;
    if (s_layoutConfirmed < 0)
        s_layoutConfirmed = lua51::probe(L) ? 1 : 0;
    // Only a main thread is unique to its state while the state lives (a
    // coroutine's address may come back in another state).
    if (lua_pushthread(L)) {
        if (cache != s_cache)
            s_recent = ClassSlot{nullptr, nullptr, nullptr};
        s_cacheState = L;
        s_cache = cache;
    }
    lua_pop(L, 1);
    return cache;
}

inline ClassCache* classCache(lua_State* L)
{
    return L == s_cacheState ? s_cache : classCacheSlow(L);
}

// Class names are short: a plain loop beats a call to strcmp here.
inline bool sameName(const char* a, const char* b)
{
    for (; *a == *b; ++a, ++b) {
        if (!*a)
            return true;
    }
    return false;
}

// The address of the class table registered as `classname`, remembered in
// the cache; null when there is no such table.
const void* cachedClass(lua_State* L, ClassCache* cache, const char* classname)
{
    for (const ClassSlot& slot : cache->slots) {
        if (slot.key == classname && sameName(slot.name, classname)) {
            if (cache == s_cache)
                s_recent = slot;
            return slot.table;
        }
    }
    luaL_getmetatable(L, classname);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    // Keeps the table and the name alive: the slot's entries in the block's
    // environment are replaced along with the slot.
    const int table = lua_gettop(L);
    const int n = cache->next;
    cache->next = (n + 1) % ClassCache::kSlots;
    luautil_pushPointerKey(L, &s_classCacheKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_getfenv(L, -1);
    lua_pushvalue(L, table);
    lua_rawseti(L, -2, 2 * n + 1);
    lua_pushstring(L, classname);
    const char* name = lua_tostring(L, -1);
    lua_rawseti(L, -2, 2 * n + 2);
    cache->slots[n] = ClassSlot{classname, name, lua_topointer(L, table)};
    if (cache == s_cache)
        s_recent = cache->slots[n];
    lua_settop(L, table - 1);
    return cache->slots[n].table;
}

// True when the metatable chain of the value at `index` (absolute) reaches
// the table at address `klass`. The stack is unchanged.
bool chainReachesTable(lua_State* L, int index, const void* klass)
{
    if (!lua_getmetatable(L, index))
        return false;
    for (int depth = 0;; ++depth) {
        if (depth == kMaxChain) {
            lua_pop(L, 1);
            return false;
        }
        if (lua_topointer(L, -1) == klass) {
            lua_pop(L, 1);
            return true;
        }
        if (!lua_getmetatable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        lua_remove(L, -2);
    }
}

// The common call, read straight from the interpreter's objects: the
// instance table's own metatable is the class, its "__userdata" field (a
// string key in the table's hash part) holds a full userdata of one pointer
// whose metatable is the class too. The C API answers the same in eleven
// calls; this reads a few words. The interpreter is Lua 5.1, whose object
// layout has not changed since its last release; a probe confirms it on the
// linked interpreter before the first use, and without its confirmation every
// check takes the API path.
namespace lua51 {

struct Object; // GCObject: any collectable object

struct Value
{
    union {
        Object* gc;
        void* p;
        lua_Number n;
        int b;
    };
    int tt;
};

struct Node
{
    Value value;
    Value key;
    Node* next;
};

struct Table
{
    Object* next;
    unsigned char tt, marked, flags, lsizenode;
    Table* metatable;
    Value* array;
    Node* node;
    Node* lastfree;
    Object* gclist;
    int sizearray;
};

// Strings and userdata: a header padded to the largest alignment, then the
// bytes.
union alignas(alignof(double)) String
{
    struct
    {
        Object* next;
        unsigned char tt, marked, reserved;
        unsigned int hash;
        size_t len;
    } tsv;
    double align;
};

union alignas(alignof(double)) Udata
{
    struct
    {
        Object* next;
        unsigned char tt, marked;
        Table* metatable;
        Table* env;
        size_t len;
    } uv;
    double align;
};

// A C closure and the head of a thread, as far as a native function reads
// them to find its own upvalues: the function being called sits just below
// its first argument (the thread's base).
struct CClosure
{
    Object* next;
    unsigned char tt, marked, isC, nupvalues;
    Object* gclist;
    Table* env;
    lua_CFunction f;
    Value upvalue[1];
};

struct ThreadHead
{
    Object* next;
    unsigned char tt, marked, status;
    Value* top;
    Value* base;
};

// The first upvalue of the running C closure, read from the objects.
inline const Value* firstUpvalue(lua_State* L)
{
    const Value* function = reinterpret_cast<const ThreadHead*>(L)->base - 1;
    return &reinterpret_cast<const CClosure*>(function->gc)->upvalue[0];
}

// The string object of the bytes lua_tostring returned.
inline const String* stringOf(const void* bytes)
{
    return static_cast<const String*>(bytes) - 1;
}

inline const Udata* udataOf(const void* block)
{
    return static_cast<const Udata*>(block) - 1;
}

// The value of the string key in the table's hash part, or null.
inline const Value* field(const Table* table, const String* key)
{
    const Node* node = table->node + (key->tsv.hash & ((1u << table->lsizenode) - 1));
    do {
        if (node->key.tt == LUA_TSTRING && node->key.gc == reinterpret_cast<const Object*>(key))
            return &node->value;
        node = node->next;
    } while (node);
    return nullptr;
}

// Whether `klass` is on the metatable chain that starts at `table`, walked
// as far as the API path walks it.
inline bool chainReaches(const Table* table, const void* klass)
{
    for (int depth = 0; table && depth <= kMaxChain; ++depth, table = table->metatable) {
        if (table == klass)
            return true;
    }
    return false;
}

// The pointer of the engine's userdata at `value` when its metatable is
// `klass` or a class below it, else null (and *matched false). `reaches`:
// a table already known to be such a class (the instance table's own class,
// which is the userdata's too unless a script subclassed it).
inline void* instancePointer(const Value* value, const void* klass, bool* matched, const Table* reaches = nullptr)
{
    if (!value || value->tt != LUA_TUSERDATA)
        return *matched = false, nullptr;
    const auto* udata = reinterpret_cast<const Udata*>(value->gc);
    if (udata->uv.len != sizeof(void*) ||
        ((!reaches || udata->uv.metatable != reaches) && !chainReaches(udata->uv.metatable, klass)))
        return *matched = false, nullptr;
    *matched = true;
    return *reinterpret_cast<void* const*>(udata + 1);
}

// Whether the layout above is the linked interpreter's: tables of every size
// up to a few hundred fields, with and without the key, and userdata of two
// sizes, read both ways. The stack is unchanged.
bool probe(lua_State* L)
{
    const int top = lua_gettop(L);
    bool ok = true;
    lua_newtable(L); // the class
    const int klass = top + 1;
    lua_pushliteral(L, "__userdata");
    const int key = top + 2;
    const String* keyString = stringOf(lua_tostring(L, key));
    ok = ok && keyString->tsv.tt == LUA_TSTRING && keyString->tsv.len == 10;
    void** block = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *block = &ok;
    lua_pushvalue(L, klass);
    lua_setmetatable(L, -2);
    const int userdata = top + 3;
    const Udata* udata = udataOf(block);
    ok = ok && udata->uv.tt == LUA_TUSERDATA && udata->uv.len == sizeof(void*) &&
         udata->uv.metatable == lua_topointer(L, klass);
    ok = ok && udataOf(lua_newuserdata(L, 3))->uv.len == 3 && !udataOf(lua_touserdata(L, -1))->uv.metatable;
    lua_pop(L, 1);
    for (int fields = 0; ok && fields < 300; fields += fields < 40 ? 1 : 37) {
        lua_newtable(L);
        const int t = lua_gettop(L);
        for (int i = 0; i < fields; ++i) {
            lua_pushinteger(L, i);
            lua_setfield(L, t, ("f" + std::to_string(i)).c_str());
            if (i % 3 == 0) {
                lua_pushboolean(L, 1);
                lua_rawseti(L, t, i + 1);
            }
        }
        const auto* table = static_cast<const Table*>(lua_topointer(L, t));
        bool matched = true;
        ok = ok && !table->metatable && !instancePointer(field(table, keyString), &ok, &matched) && !matched;
        lua_pushvalue(L, klass);
        lua_setmetatable(L, t);
        lua_pushvalue(L, key);
        lua_pushvalue(L, userdata);
        lua_rawset(L, t);
        ok = ok && table->metatable == lua_topointer(L, klass) &&
             instancePointer(field(table, keyString), lua_topointer(L, klass), &matched) == &ok && matched;
        lua_pushvalue(L, key);
        lua_pushboolean(L, 1);
        lua_rawset(L, t);
        ok = ok && !instancePointer(field(table, keyString), lua_topointer(L, klass), &matched) && !matched &&
             field(table, keyString) && field(table, keyString)->tt == LUA_TBOOLEAN;
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return ok;
}

// Read by the probe's closure: where its upvalue and its first argument
// are, and what the objects say they are.
int probeClosureCall(lua_State* L)
{
    const Value* upvalue = firstUpvalue(L);
    const Value* first = reinterpret_cast<const ThreadHead*>(L)->base;
    const bool ok = upvalue->tt == LUA_TLIGHTUSERDATA && upvalue->p == lua_touserdata(L, lua_upvalueindex(1)) &&
                    first->tt == LUA_TTABLE && first->gc == lua_topointer(L, 1);
    lua_pushboolean(L, ok);
    return 1;
}

// Whether a native closure finds its upvalue as firstUpvalue reads it, in
// the main thread and in a coroutine, and whether every write of a field
// through the interpreter clears a table's flags, which only the
// interpreter's own lookups set again (bit by bit, below kSealed). The
// stack is unchanged.
bool probeClosures(lua_State* L, unsigned char sealed)
{
    const int top = lua_gettop(L);
    bool ok = true;
    lua_State* threads[2] = {L, lua_newthread(L)};
    for (lua_State* T : threads) {
        int marker = 0;
        lua_pushlightuserdata(T, &marker);
        lua_pushliteral(T, "second");
        lua_pushcclosure(T, probeClosureCall, 2);
        lua_newtable(T);
        lua_call(T, 1, 1);
        ok = ok && lua_toboolean(T, -1);
        lua_pop(T, 1);
    }
    lua_newtable(L);
    auto* table = static_cast<Table*>(const_cast<void*>(lua_topointer(L, -1)));
    lua_pushinteger(L, 1);
    lua_setfield(L, -2, "field");
    table->flags |= sealed;
    lua_getfield(L, -1, "field");
    lua_getfield(L, -2, "missing");
    lua_pop(L, 2);
    ok = ok && (table->flags & sealed);
    lua_pushinteger(L, 2);
    lua_setfield(L, -2, "field");
    ok = ok && !(table->flags & sealed);
    table->flags |= sealed;
    lua_pushliteral(L, "other");
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    ok = ok && !(table->flags & sealed);
    lua_settop(L, top);
    return ok;
}

} // namespace lua51

int newInstance(lua_State* L)
{
    int n = lua_gettop(L);
    luaL_checkstack(L, n + 3, "too many arguments");
    lua_getfield(L, lua_upvalueindex(1), "__new");
    for (int i = 1; i <= n; ++i)
        lua_pushvalue(L, i);
    lua_call(L, n, 1);
    if (lua_isnil(L, -1))
        return 1;
    lua_getfield(L, -1, "postInit");
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, -2);
        for (int i = 1; i <= n; ++i)
            lua_pushvalue(L, i);
        lua_call(L, n + 1, 0);
    } else {
        lua_pop(L, 1);
    }
    return 1;
}

// binder_getInstance without the cache: the class table and the key are
// looked up by name.
void* getInstanceByName(lua_State* L, const char* classname, int index)
{
    luaL_getmetatable(L, classname);
    int klass = lua_gettop(L);
    if (!s_typeCheckingDisabled && !chainReaches(L, index, klass))
        luautil_typeError(L, index, classname);

    lua_getfield(L, index, "__userdata");
    if (lua_isnil(L, -1))
        luautil_error(L, "index '__userdata' cannot be found");

    // Only the engine's own userdata, made for this class or a subclass,
    // carries a pointer of the asked class; anything a script put there
    // instead is refused before it is read.
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) != sizeof(void*) ||
        !chainReaches(L, lua_gettop(L), klass))
        luautil_typeError(L, index, classname);

    void* ptr = *static_cast<void**>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return ptr;
}

// What binder_createClass registered, for error messages and the API
// listing. Filled while classes are created, read when an error is raised:
// never on a call's path.
struct Registrations
{
    std::mutex mutex;
    std::unordered_map<lua_CFunction, std::string> names;
    std::map<std::string, std::set<std::string>> classes;
};

Registrations& registrations()
{
    static Registrations* r = new Registrations; // outlives every state
    return *r;
}

void recordClass(const char* classname, lua_CFunction constructor, const luaL_Reg* functionlist)
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::set<std::string>& functions = r.classes[classname];
    if (constructor) {
        r.names.emplace(constructor, std::string(classname) + ".new");
        functions.insert("new");
    }
    for (const luaL_Reg* f = functionlist; f && f->name; ++f) {
        if (f->func)
            r.names.emplace(f->func, std::string(classname) + "." + f->name);
        functions.insert(f->name);
    }
}

} // namespace

const char* binder_functionName(lua_CFunction function)
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.names.find(function);
    return it == r.names.end() ? nullptr : it->second.c_str();
}

std::vector<BinderClassFunctions> binder_registeredClasses()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<BinderClassFunctions> out;
    for (const auto& [name, functions] : r.classes)
        out.push_back({name, std::vector<std::string>(functions.begin(), functions.end())});
    return out;
}

namespace {

// Inherited methods in one lookup. Lua finds a method of a base class by
// walking the class chain, a table lookup for every class on the way
// (Sprite's setPosition on a Bitmap: Bitmap, then Sprite). Each class table
// is given copies of the native methods it inherits, so that an instance
// finds them in its own class.
//
// A script may change a class table at any time: add a method to Sprite,
// override or remove one, and a class below must then see it. A copy is a
// small closure, not the function itself: before it calls the function it
// checks that no class on its way up to the one it was copied from was
// written since the copies were made, and that the chain is still the same.
// Every field written through the interpreter clears a table's flags, whose
// top bit the interpreter never sets on a table that has been written: the
// copies are made, then that bit is set on every class table ("sealed"). A
// copy that finds a class on its way unsealed looks the method up as Lua
// would have without any copies, and calls what it finds; between frames
// the copies are made again. A script that keeps writing class tables
// frame after frame (more than kMaxRefreshes in a row) makes the engine
// give the copies up.
//
// Only native functions without upvalues are copied, never "new" nor
// fields named "__...": Lua functions and other values are found along the
// chain as before. All this reads the interpreter's objects, and is used
// only once a probe has confirmed their layout.

constexpr unsigned char kSealed = 0x80;
// The longest way from a class up to the one a method is copied from.
constexpr int kMaxHops = 8;
// Rounds of copies made again, in frames one after another, before the
// engine gives them up.
constexpr int kMaxRefreshes = 32;
constexpr int kEntriesPerBlock = 32;

struct InheritedEntry
{
    lua_CFunction function;
    const lua51::Table* klass; // the class holding the copy
    int hops;
    const lua51::Table* chain[kMaxHops]; // the classes above it, nearest first
};

// Per state, in the registry; its environment holds the class tables (a
// list, and a set of the same tables) and the blocks of entries, which live
// as long as the state, since scripts may keep a copy anywhere.
struct InheritedCopies
{
    bool enabled;
    int refreshes;
    InheritedEntry* block;
    int used;
};

enum
{
    kClassList = 1,
    kClassSet = 2,
    kEntryBlocks = 3,
};

char s_copiesKey;
// -1 untried, 0 refused, 1 confirmed; per process, as the interpreter is.
int s_closureLayoutConfirmed = -1;

int inheritedMethod(lua_State* L);

// The state's record, made on first use when the layout allows it (null
// otherwise).
InheritedCopies* inheritedCopies(lua_State* L, bool make)
{
    luautil_pushPointerKey(L, &s_copiesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* copies = static_cast<InheritedCopies*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (copies || !make)
        return copies;
    if (s_layoutConfirmed < 0)
        s_layoutConfirmed = lua51::probe(L) ? 1 : 0;
    if (s_closureLayoutConfirmed < 0)
        s_closureLayoutConfirmed = lua51::probeClosures(L, kSealed) ? 1 : 0;
    if (s_layoutConfirmed != 1 || s_closureLayoutConfirmed != 1)
        return nullptr;
    luautil_pushPointerKey(L, &s_copiesKey);
    copies = static_cast<InheritedCopies*>(lua_newuserdata(L, sizeof(InheritedCopies)));
    *copies = InheritedCopies{true, 0, nullptr, kEntriesPerBlock};
    lua_createtable(L, 3, 0);
    for (int i = kClassList; i <= kEntryBlocks; ++i) {
        lua_newtable(L);
        lua_rawseti(L, -2, i);
    }
    lua_setfenv(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return copies;
}

// Pushes one of the record's tables.
void pushCopiesTable(lua_State* L, int which)
{
    luautil_pushPointerKey(L, &s_copiesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_getfenv(L, -1);
    lua_rawgeti(L, -1, which);
    lua_replace(L, -3);
    lua_pop(L, 1);
}

InheritedEntry* newEntry(lua_State* L, InheritedCopies* copies)
{
    if (copies->used == kEntriesPerBlock) {
        pushCopiesTable(L, kEntryBlocks);
        copies->block = static_cast<InheritedEntry*>(lua_newuserdata(L, sizeof(InheritedEntry) * kEntriesPerBlock));
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        lua_pop(L, 1);
        copies->used = 0;
    }
    return &copies->block[copies->used++];
}

inline const lua51::Table* tableAt(lua_State* L, int index)
{
    return static_cast<const lua51::Table*>(lua_topointer(L, index));
}

// Whether the value at `value` is the copy the engine made for the key at
// `key` in the table at `table` (all absolute).
bool isCopyIn(lua_State* L, int value, int table, int key)
{
    if (lua_tocfunction(L, value) != inheritedMethod)
        return false;
    lua_getupvalue(L, value, 2);
    lua_getupvalue(L, value, 3);
    const bool ours = lua_rawequal(L, -2, key) && lua_rawequal(L, -1, table);
    lua_pop(L, 2);
    return ours;
}

bool hasUpvalues(lua_State* L, int function)
{
    if (!lua_getupvalue(L, function, 1))
        return false;
    lua_pop(L, 1);
    return true;
}

// A native function a class can share with the classes below it.
bool copyable(lua_State* L, int key, int value)
{
    if (!lua_iscfunction(L, value) || hasUpvalues(L, value))
        return false;
    const char* name = lua_tostring(L, key);
    return !(name[0] == '_' && name[1] == '_') && std::strcmp(name, "new") != 0;
}

// Takes from the table at `table` every key of the table at `keys` (both
// absolute): after a walk, since a table being walked must not change.
void removeKeys(lua_State* L, int keys, int table)
{
    lua_pushnil(L);
    while (lua_next(L, keys)) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, table);
    }
}

// Makes the copies of the class at `klass` (absolute) match its bases as
// they stand: each native method it inherits, from the nearest class that
// has the name, through classes that are their own "__index".
void copyInherited(lua_State* L, InheritedCopies* copies, int klass)
{
    const int top = lua_gettop(L);
    pushCopiesTable(L, kClassSet);
    const int classSet = top + 1;
    const lua51::Table* chain[kMaxHops];
    int hops = 0;
    // The classes above, pushed in order from top + 2.
    for (int t = klass; hops < kMaxHops && lua_getmetatable(L, t); t = lua_gettop(L)) {
        const int base = lua_gettop(L);
        lua_pushvalue(L, base);
        lua_rawget(L, classSet);
        lua_pushliteral(L, "__index");
        lua_rawget(L, base);
        const bool usable = lua_toboolean(L, -2) && lua_rawequal(L, -1, base);
        lua_pop(L, 2);
        if (!usable) {
            lua_pop(L, 1);
            break;
        }
        chain[hops++] = tableAt(L, base);
    }
    const int firstBase = classSet + 1;
    lua_newtable(L); // name -> true: found nearer, not copied from further up
    const int decided = lua_gettop(L);
    lua_newtable(L); // name -> the number of the class to copy it from
    const int wanted = decided + 1;

    lua_pushnil(L);
    while (lua_next(L, klass)) {
        if (lua_type(L, -2) == LUA_TSTRING && !isCopyIn(L, lua_gettop(L), klass, lua_gettop(L) - 1)) {
            lua_pushvalue(L, -2);
            lua_pushboolean(L, 1);
            lua_rawset(L, decided);
        }
        lua_pop(L, 1);
    }
    for (int i = 0; i < hops; ++i) {
        const int base = firstBase + i;
        lua_pushnil(L);
        while (lua_next(L, base)) {
            const int key = lua_gettop(L) - 1;
            const int value = key + 1;
            if (lua_type(L, key) == LUA_TSTRING && !isCopyIn(L, value, base, key)) {
                lua_pushvalue(L, key);
                lua_rawget(L, decided);
                const bool found = lua_toboolean(L, -1);
                lua_pop(L, 1);
                if (!found) {
                    lua_pushvalue(L, key);
                    lua_pushboolean(L, 1);
                    lua_rawset(L, decided);
                    if (copyable(L, key, value)) {
                        lua_pushvalue(L, key);
                        lua_pushinteger(L, i + 1);
                        lua_rawset(L, wanted);
                    }
                }
            }
            lua_pop(L, 1);
        }
    }

    // Copies that still stand are kept; the others go (after the walk: a
    // table being walked must not change).
    lua_newtable(L);
    const int stale = wanted + 1;
    lua_pushnil(L);
    while (lua_next(L, klass)) {
        const int key = lua_gettop(L) - 1;
        const int value = key + 1;
        if (lua_type(L, key) == LUA_TSTRING && isCopyIn(L, value, klass, key)) {
            lua_getupvalue(L, value, 1);
            const auto* entry = static_cast<const InheritedEntry*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            lua_pushvalue(L, key);
            lua_rawget(L, wanted);
            const int from = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            bool same = from > 0 && entry->hops == from;
            if (same) {
                lua_pushvalue(L, key);
                lua_rawget(L, firstBase + from - 1);
                same = lua_tocfunction(L, -1) == entry->function;
                lua_pop(L, 1);
                for (int i = 0; same && i < from; ++i)
                    same = entry->chain[i] == chain[i];
            }
            lua_pushvalue(L, key);
            if (same) {
                lua_pushnil(L);
                lua_rawset(L, wanted);
            } else {
                lua_pushboolean(L, 1);
                lua_rawset(L, stale);
            }
        }
        lua_pop(L, 1);
    }
    removeKeys(L, stale, klass);

    lua_pushnil(L);
    while (lua_next(L, wanted)) {
        const int from = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        const int key = lua_gettop(L);
        InheritedEntry* entry = newEntry(L, copies);
        lua_pushvalue(L, key);
        lua_rawget(L, firstBase + from - 1);
        entry->function = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        entry->klass = tableAt(L, klass);
        entry->hops = from;
        for (int i = 0; i < from; ++i)
            entry->chain[i] = chain[i];
        lua_pushvalue(L, key);
        lua_pushlightuserdata(L, entry);
        lua_pushvalue(L, key);
        lua_pushvalue(L, klass);
        lua_pushcclosure(L, inheritedMethod, 3);
        lua_rawset(L, klass);
    }
    lua_settop(L, top);
}

void seal(lua_State* L, int klass)
{
    const_cast<lua51::Table*>(tableAt(L, klass))->flags |= kSealed;
}

// Calls fn for each class table, pushed.
template <class Fn>
void forEachClass(lua_State* L, Fn fn)
{
    pushCopiesTable(L, kClassList);
    const int list = lua_gettop(L);
    const int n = static_cast<int>(lua_objlen(L, list));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, list, i);
        fn(lua_gettop(L));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Pushes what looking the key at `key` up from the table at `table` finds
// when the copies are left out: Lua's own lookup (both absolute).
void lookUpWithoutCopies(lua_State* L, int table, int key)
{
    lua_pushvalue(L, table);
    for (int depth = 0; depth < kMaxChain; ++depth) {
        const int t = lua_gettop(L);
        lua_pushvalue(L, key);
        lua_rawget(L, t);
        if (!lua_isnil(L, -1) && !isCopyIn(L, t + 1, t, key)) {
            lua_remove(L, t);
            return;
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, t)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_insert(L, t);
            lua_pushvalue(L, key);
            lua_call(L, 2, 1);
            return;
        }
        if (!lua_istable(L, -1)) {
            // Nothing further, or a value with a metatable of its own.
            if (!lua_isnil(L, -1)) {
                lua_pushvalue(L, key);
                lua_gettable(L, -2);
                lua_remove(L, -2);
            }
            lua_remove(L, t);
            return;
        }
        lua_remove(L, t);
    }
    lua_pop(L, 1);
    lua_pushnil(L);
}

// A copy that cannot vouch for itself: a class on its way was written since
// the copies were made, or the chain changed. Kept out of the copy's own
// body, which then costs a few instructions and a jump.
[[gnu::noinline, gnu::cold]] int inheritedMethodSlow(lua_State* L, const InheritedEntry* entry)
{
    // Called as a method or field of that name, it stands for what the
    // lookup finds now; kept by a script (in a local, say), for the function
    // it was copied from, as the function itself would have been.
    const InheritedCopies* copies = inheritedCopies(L, false);
    const char* key = lua_tostring(L, lua_upvalueindex(2));
    lua_Debug ar;
    const bool lookedUp = copies && copies->enabled && lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) &&
                          ar.name && ar.namewhat &&
                          (std::strcmp(ar.namewhat, "method") == 0 || std::strcmp(ar.namewhat, "field") == 0) &&
                          std::strcmp(ar.name, key) == 0;
    if (!lookedUp)
        return entry->function(L);
    const int n = lua_gettop(L);
    lookUpWithoutCopies(L, lua_upvalueindex(3), lua_upvalueindex(2));
    // The function it was copied from, still: called here, as the copy
    // would have.
    if (lua_tocfunction(L, -1) == entry->function && !hasUpvalues(L, lua_gettop(L))) {
        lua_pop(L, 1);
        return entry->function(L);
    }
    if (lua_isnil(L, -1))
        return luaL_error(L, "attempt to call method '%s' (a nil value)", key);
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

int inheritedMethod(lua_State* L)
{
    const auto* entry = static_cast<const InheritedEntry*>(lua51::firstUpvalue(L)->p);
    const lua51::Table* t = entry->klass;
    for (int i = 0; i < entry->hops; ++i) {
        t = t->metatable;
        if (t != entry->chain[i] || !(t->flags & kSealed))
            return inheritedMethodSlow(L, entry);
    }
    return entry->function(L);
}

// A class just registered (absolute index): listed, given its copies and,
// when new, sealed (a class registered again may have classes below it
// whose copies must see the change).
void addClass(lua_State* L, int klass)
{
    InheritedCopies* copies = inheritedCopies(L, true);
    if (!copies)
        return;
    pushCopiesTable(L, kClassSet);
    lua_pushvalue(L, klass);
    lua_rawget(L, -2);
    const bool known = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!known) {
        lua_pushvalue(L, klass);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        pushCopiesTable(L, kClassList);
        lua_pushvalue(L, klass);
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!copies->enabled)
        return;
    copyInherited(L, copies, klass);
    if (!known)
        seal(L, klass);
}

} // namespace

void binder_refreshClasses(lua_State* L)
{
    InheritedCopies* copies = inheritedCopies(L, false);
    if (!copies || !copies->enabled)
        return;
    bool changed = false;
    forEachClass(L, [&](int klass) { changed = changed || !(tableAt(L, klass)->flags & kSealed); });
    if (!changed) {
        // Only writes in frames one after another count.
        copies->refreshes = 0;
        return;
    }
    if (++copies->refreshes > kMaxRefreshes) {
        // Given up: every class finds its methods along the chain again.
        copies->enabled = false;
        forEachClass(L, [&](int klass) {
            lua_newtable(L);
            const int ours = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, klass)) {
                if (lua_type(L, -2) == LUA_TSTRING && isCopyIn(L, lua_gettop(L), klass, lua_gettop(L) - 1)) {
                    lua_pushvalue(L, -2);
                    lua_pushboolean(L, 1);
                    lua_rawset(L, ours);
                }
                lua_pop(L, 1);
            }
            removeKeys(L, ours, klass);
            lua_pop(L, 1);
        });
        return;
    }
    forEachClass(L, [&](int klass) { copyInherited(L, copies, klass); });
    forEachClass(L, [&](int klass) { seal(L, klass); });
}

lua_CFunction binder_nativeFunction(lua_State* L, int index)
{
    const lua_CFunction function = lua_tocfunction(L, index);
    if (function != inheritedMethod)
        return function;
    lua_getupvalue(L, index, 1);
    const auto* entry = static_cast<const InheritedEntry*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return entry ? entry->function : function;
}

void binder_createClass(lua_State* L, const char* classname, const char* basename,
                        lua_CFunction constructor, lua_CFunction destructor,
                        const luaL_Reg* functionlist)
{
    int top = lua_gettop(L);
    recordClass(classname, constructor, functionlist);

    luaL_newmetatable(L, classname);
    int klass = lua_gettop(L);
    lua_pushvalue(L, klass);
    lua_setfield(L, klass, "__index");
    if (destructor) {
        luastate_pushfinalizer(L, destructor);
        lua_setfield(L, klass, "__gc");
    }
    if (functionlist)
        luaL_register(L, nullptr, functionlist);

    luaL_getmetatable(L, basename ? basename : "Object");
    lua_setmetatable(L, klass);

    if (constructor) {
        lua_pushcfunction(L, constructor);
        lua_setfield(L, klass, "__new");
        lua_pushvalue(L, klass);
        lua_pushcclosure(L, newInstance, 1);
        lua_setfield(L, klass, "new");
    }

    // "a.b.C": C goes into the global table a.b, made when missing.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* name = classname;
    while (const char* dot = std::strchr(name, '.')) {
        lua_pushlstring(L, name, size_t(dot - name));
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, name, size_t(dot - name));
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        name = dot + 1;
    }
    lua_pushvalue(L, klass);
    lua_setfield(L, -2, name);
    lua_settop(L, klass);

    addClass(L, klass);
    lua_settop(L, top);
}

void binder_pushInstance(lua_State* L, const char* classname, void* ptr)
{
    lua_newtable(L);
    luaL_getmetatable(L, classname);
    lua_setmetatable(L, -2);

    void** userdata = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *userdata = ptr;
    luaL_getmetatable(L, classname);
    lua_setmetatable(L, -2);

    lua_setfield(L, -2, "__userdata");
}

int binder_isInstanceOf(lua_State* L, const char* classname, int index)
{
    index = absIndex(L, index);
    if (lua_type(L, index) != LUA_TTABLE)
        return 0;
    luaL_getmetatable(L, classname);
    bool result = chainReaches(L, index, lua_gettop(L));
    lua_pop(L, 1);
    return result;
}

namespace {

template <bool fixedName>
inline void* getInstance(lua_State* L, const char* classname, int index)
{
    index = absIndex(L, index);
    if (lua_type(L, index) != LUA_TTABLE)
        luautil_typeError(L, index, classname);

    // The checks below, with the class table and the key string taken from
    // the cache instead of being looked up by name. The common case comes
    // first: the value's own metatable is the class asked for. Whatever is
    // pushed on the way goes at the end.
    ClassCache* cache;
    const void* klass;
    if (L == s_cacheState && s_recent.key == classname && (fixedName || sameName(s_recent.name, classname))) {
        cache = s_cache;
        klass = s_recent.table;
    } else {
        cache = classCache(L);
        klass = cache ? cachedClass(L, cache, classname) : nullptr;
    }
    if (klass && s_layoutConfirmed == 1) {
        // A method of a base class (Sprite's setPosition on a Bitmap) walks
        // the class chain the same way.
        const auto* table = static_cast<const lua51::Table*>(lua_topointer(L, index));
        if (lua51::chainReaches(table->metatable, klass)) {
            bool matched;
            void* ptr = lua51::instancePointer(lua51::field(table, lua51::stringOf(cache->userdataString)), klass,
                                               &matched, table->metatable);
            if (matched)
                return ptr;
        }
    }
    if (klass) {
        const bool checkTable = !s_typeCheckingDisabled;
        if (checkTable && !(lua_getmetatable(L, index) && lua_topointer(L, -1) == klass) &&
            !chainReachesTable(L, index, klass))
            luautil_typeError(L, index, classname);
        // A passed class check leaves the instance's metatable pushed, a
        // passed userdata check the userdata's.
        // A raw hit is what lua_gettable would return; only a miss goes
        // through the metamethods.
        lua_rawgeti(L, LUA_REGISTRYINDEX, cache->userdataKey);
        lua_rawget(L, index);
        int type = lua_type(L, -1);
        if (type == LUA_TNIL) {
            lua_pop(L, 1);
            lua_rawgeti(L, LUA_REGISTRYINDEX, cache->userdataKey);
            lua_gettable(L, index);
            type = lua_type(L, -1);
        }
        if (type == LUA_TNIL)
            luautil_error(L, "index '__userdata' cannot be found");
        if (type != LUA_TUSERDATA || lua_objlen(L, -1) != sizeof(void*) || !lua_getmetatable(L, -1) ||
            (lua_topointer(L, -1) != klass && !chainReachesTable(L, lua_gettop(L) - 1, klass)))
            luautil_typeError(L, index, classname);
        void* ptr = *static_cast<void**>(lua_touserdata(L, -2));
        lua_pop(L, checkTable ? 3 : 2);
        return ptr;
    }

    return getInstanceByName(L, classname, index);
}

} // namespace

void* binder_getInstance(lua_State* L, const char* classname, int index)
{
    return getInstance<false>(L, classname, index);
}

void* binder_getInstanceFixedName(lua_State* L, const char* classname, int index)
{
    return getInstance<true>(L, classname, index);
}

void binder_setInstance(lua_State* L, int index, void* ptr)
{
    index = absIndex(L, index);
    lua_getfield(L, index, "__userdata");
    if (lua_isnil(L, -1))
        luautil_error(L, "index '__userdata' cannot be found");
    // Writing through anything but the engine's userdata would corrupt it.
    int userdata = lua_gettop(L);
    luaL_getmetatable(L, "Object");
    if (lua_type(L, userdata) != LUA_TUSERDATA || lua_objlen(L, userdata) != sizeof(void*) ||
        !chainReaches(L, userdata, userdata + 1))
        luautil_error(L, "index '__userdata' is not a native instance");
    *static_cast<void**>(lua_touserdata(L, userdata)) = ptr;
    lua_pop(L, 2);
}

void binder_disableTypeChecking()
{
    s_typeCheckingDisabled = true;
}

void binder_enableTypeChecking()
{
    s_typeCheckingDisabled = false;
}

int binder_reportError(lua_State* L, const char* error)
{
    if (LuaApplicationBase* application = luautil_getApplication(L))
        application->setError(error);
    return 0;
}
