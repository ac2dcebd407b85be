#pragma once

#include <lua.hpp>

#include "binderutil.h"
#include "luabinder.h"
#include "refptr.h"

// What the Lua classes of the polled motion sensors share: each object
// starts its sensor at most once and gives that start back when stopped or
// collected; the platform layer counts the starts of every object.
struct MotionSensor
{
    const char* className; // a string literal
    int (*isAvailable)();
    void (*start)();
    void (*stop)();
    void (*read)(double* x, double* y, double* z);
};

template <const MotionSensor& S>
class MotionSensorObject : public GReferenced
{
public:
    ~MotionSensorObject() override { stop(); }

    void start()
    {
        if (!started_) {
            S.start();
            started_ = true;
        }
    }

    void stop()
    {
        if (started_) {
            S.stop();
            started_ = false;
        }
    }

private:
    bool started_ = false;
};

template <const MotionSensor& S>
struct MotionSensorBinder
{
    typedef MotionSensorObject<S> Object;

    static Object* toObject(lua_State* L) { return static_cast<Object*>(binderutil_checkInstance(L, S.className, 1)); }

    static int create(lua_State* L)
    {
        LuaBinder(L).pushInstance(S.className, new Object);
        return 1;
    }

    // Reads no object, so that it can be called on the class.
    static int isAvailable(lua_State* L)
    {
        lua_pushboolean(L, S.isAvailable());
        return 1;
    }

    static int start(lua_State* L)
    {
        toObject(L)->start();
        return 0;
    }

    static int stop(lua_State* L)
    {
        toObject(L)->stop();
        return 0;
    }

    // The latest values of the sensor, whoever started it.
    static int read(lua_State* L)
    {
        toObject(L);
        double x, y, z;
        S.read(&x, &y, &z);
        lua_pushnumber(L, x);
        lua_pushnumber(L, y);
        lua_pushnumber(L, z);
        return 3;
    }

    static void createClass(lua_State* L, const char* readName)
    {
        const luaL_Reg functions[] = {
            {"isAvailable", isAvailable},
            {"start", start},
            {"stop", stop},
            {readName, read},
            {nullptr, nullptr},
        };
        LuaBinder(L).createClass(S.className, nullptr, create, binderutil_unrefFinalizer, functions);
    }
};
