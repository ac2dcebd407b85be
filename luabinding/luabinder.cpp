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
    lua_pushlightuserdata(L, &s_classCacheKey);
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
        lua_pushlightuserdata(L, &s_classCacheKey);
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
    lua_pushlightuserdata(L, &s_classCacheKey);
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
// `klass` or a class below it, else null (and *matched false).
inline void* instancePointer(const Value* value, const void* klass, bool* matched)
{
    if (!value || value->tt != LUA_TUSERDATA)
        return *matched = false, nullptr;
    const auto* udata = reinterpret_cast<const Udata*>(value->gc);
    if (udata->uv.len != sizeof(void*) || !chainReaches(udata->uv.metatable, klass))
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
            void* ptr = lua51::instancePointer(
                lua51::field(table, lua51::stringOf(cache->userdataString)), klass, &matched);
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
