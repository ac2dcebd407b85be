#pragma once

#include <lua.hpp>

#include <string>
#include <vector>

// Publishing native classes to Lua. A class is one table, registered in the
// registry under its full name and published as a global: it is the
// metatable and method table of its instances and the class object scripts
// call. An instance is a table with the class as metatable whose field
// "__userdata" holds a full userdata carrying the native pointer.
//
// Stack indices may be absolute, relative or pseudo-indices.

void binder_createClass(lua_State* L, const char* classname, const char* basename,
                        lua_CFunction constructor, lua_CFunction destructor,
                        const luaL_Reg* functionlist);
void binder_pushInstance(lua_State* L, const char* classname, void* ptr);
int binder_isInstanceOf(lua_State* L, const char* classname, int index);
void* binder_getInstance(lua_State* L, const char* classname, int index);
// The same, for a name whose text never changes at its address (a string
// literal): a remembered lookup then skips comparing the text.
void* binder_getInstanceFixedName(lua_State* L, const char* classname, int index);
void binder_setInstance(lua_State* L, int index, void* ptr);
void binder_disableTypeChecking();
// Process-wide: whoever turns checking off for a while turns it back on.
void binder_enableTypeChecking();
int binder_reportError(lua_State* L, const char* error);

// "Class.method" of a native function registered by binder_createClass
// ("Class.new" for a constructor); null for any other function. Process-wide:
// the first class that registered a function names it.
const char* binder_functionName(lua_CFunction function);


// A class finds the native methods of its bases in its own table: each is a
// copy that calls the base's function while no class on its way was changed
// (and looks the method up as Lua would otherwise). Between frames the
// copies are brought up to date with what scripts changed.
void binder_refreshClasses(lua_State* L);

// The native function of the function value at index: for a copy of an
// inherited method, the function it was copied from; else lua_tocfunction's
// answer (so a copy is where the two differ).
lua_CFunction binder_nativeFunction(lua_State* L, int index);

// Every class registered so far in this process, its functions' names and,
// with a constructor, "new".
struct BinderClassFunctions
{
    std::string name;
    std::vector<std::string> functions;
};
std::vector<BinderClassFunctions> binder_registeredClasses();

class LuaBinder
{
public:
    explicit LuaBinder(lua_State* L) : L(L) {}

    void createClass(const char* classname, const char* basename, lua_CFunction constructor,
                     lua_CFunction destructor, const luaL_Reg* functionlist)
    {
        binder_createClass(L, classname, basename, constructor, destructor, functionlist);
    }
    void pushInstance(const char* classname, void* ptr) { binder_pushInstance(L, classname, ptr); }
    bool isInstanceOf(const char* classname, int index) const { return binder_isInstanceOf(L, classname, index) != 0; }
    void* getInstance(const char* classname, int index) const { return binder_getInstance(L, classname, index); }
    void setInstance(int index, void* ptr) { binder_setInstance(L, index, ptr); }
    static void disableTypeChecking() { binder_disableTypeChecking(); }

private:
    lua_State* L;
};
