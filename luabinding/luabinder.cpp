#include "luabinder.h"

#include "luaapplicationbase.h"
#include "luastate.h"
#include "luautil.h"

#include <cstring>

namespace {

// Only skips the class test of the instance table. The userdata's own class
// is always checked, so a native object is never used as another class.
bool s_typeCheckingDisabled = false;

int absIndex(lua_State* L, int index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// True when the metatable chain of the value at `index` reaches the table at
// `klass` (both absolute). The stack is unchanged.
bool chainReaches(lua_State* L, int index, int klass)
{
    if (!lua_getmetatable(L, index))
        return false;
    for (;;) {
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

} // namespace

void binder_createClass(lua_State* L, const char* classname, const char* basename,
                        lua_CFunction constructor, lua_CFunction destructor,
                        const luaL_Reg* functionlist)
{
    int top = lua_gettop(L);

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

void* binder_getInstance(lua_State* L, const char* classname, int index)
{
    index = absIndex(L, index);
    if (lua_type(L, index) != LUA_TTABLE)
        luaL_typerror(L, index, classname);

    luaL_getmetatable(L, classname);
    int klass = lua_gettop(L);
    if (!s_typeCheckingDisabled && !chainReaches(L, index, klass))
        luaL_typerror(L, index, classname);

    lua_getfield(L, index, "__userdata");
    if (lua_isnil(L, -1))
        luaL_error(L, "index '__userdata' cannot be found");

    // Only the engine's own userdata, made for this class or a subclass,
    // carries a pointer of the asked class; anything a script put there
    // instead is refused before it is read.
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) != sizeof(void*) ||
        !chainReaches(L, lua_gettop(L), klass))
        luaL_typerror(L, index, classname);

    void* ptr = *static_cast<void**>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return ptr;
}

void binder_setInstance(lua_State* L, int index, void* ptr)
{
    index = absIndex(L, index);
    lua_getfield(L, index, "__userdata");
    if (lua_isnil(L, -1))
        luaL_error(L, "index '__userdata' cannot be found");
    // Writing through anything but the engine's userdata would corrupt it.
    int userdata = lua_gettop(L);
    luaL_getmetatable(L, "Object");
    if (lua_type(L, userdata) != LUA_TUSERDATA || lua_objlen(L, userdata) != sizeof(void*) ||
        !chainReaches(L, userdata, userdata + 1))
        luaL_error(L, "index '__userdata' is not a native instance");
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
