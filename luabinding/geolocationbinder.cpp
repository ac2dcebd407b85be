/*
 * Exposes the platform location service to Lua as Geolocation objects that are event dispatchers.
 * Each native object adds itself as a glocation callback and tracks whether it has started
 * location and heading updates. The static callback first checks the object against a live list.
 * It then finds the object's Lua object through a weak registry table and calls that object's
 * dispatchEvent with a reused event table. The binder's constructor must run before create,
 * because only then does the weak table exist; objects created without it never receive events.
 */
#include "geolocationbinder.h"

#include <algorithm>
#include <vector>

#include "binderutil.h"
#include "eventdispatcher.h"
#include "glocation.h"
#include "luabinder.h"
#include "luastatelink.h"
#include "luautil.h"

namespace {

// Registry key of the weak table from each object to its Lua object: the
// registry must not keep a dropped object (and its updates) alive.
char kObjectTable;

// Used only to ask whether a listener exists. The names match the event tables made in create and
// the Event constants set by the binder.
const EventTypeBase kLocationUpdate("locationUpdate");
const EventTypeBase kHeadingUpdate("headingUpdate");
const EventTypeBase kError("error");

class GGGeolocation : public EventDispatcher
{
public:
    // The link is referenced so that callbacks can ask it for the state later. A null link makes
    // every callback return before touching Lua.
    explicit GGGeolocation(lua_State* L) : link_(LuaStateLink::of(L))
    {
        if (link_)
            link_->ref();
        // Joins the live list before adding its callback, so the first event already passes the
        // check in callback_s.
        live().push_back(this);
        glocation_addCallback(callback_s, this);
    }

    ~GGGeolocation() override
    {
        // Stops only the updates this object started, and leaves the live list so that a dispatch
        // already in progress skips it.
        stop();
        glocation_removeCallback(callback_s, this);
        std::erase(live(), this);
        if (link_)
            link_->unref();
    }

    void start()
    {
        startUpdatingLocation();
        startUpdatingHeading();
    }

    void stop()
    {
        stopUpdatingLocation();
        stopUpdatingHeading();
    }

    void startUpdatingLocation()
    {
        // The flag keeps repeated calls on one object from sending the service a second start;
        // stop sends a stop only for an update this object started.
        if (!location_) {
            glocation_startUpdatingLocation();
            location_ = true;
        }
    }

    void stopUpdatingLocation()
    {
        if (location_) {
            glocation_stopUpdatingLocation();
            location_ = false;
        }
    }

    void startUpdatingHeading()
    {
        if (!heading_) {
            glocation_startUpdatingHeading();
            heading_ = true;
        }
    }

    void stopUpdatingHeading()
    {
        if (heading_) {
            glocation_stopUpdatingHeading();
            heading_ = false;
        }
    }

private:
    // A callback removed during a dispatch is still called later in that
    // dispatch, so a listener that collects another object would otherwise
    // have its callback run on freed memory.
    static std::vector<GGGeolocation*>& live()
    {
        static std::vector<GGGeolocation*> objects;
        return objects;
    }

    // Ignores udata that is no longer in the live list. The search walks the whole list once per
    // event.
    static void callback_s(int type, void* event, void* udata)
    {
        auto* self = static_cast<GGGeolocation*>(udata);
        if (std::find(live().begin(), live().end(), self) != live().end())
            self->callback(type, event);
    }

    void callback(int type, void* event);

    LuaStateLink* link_;
    // Besides guarding start and stop, the flags decide in callback whether an event reaches the
    // script.
    bool location_ = false;
    bool heading_ = false;
};

// Sets the field on the table just below the pushed number, which is the event table on top.
void setNumber(lua_State* L, const char* field, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, field);
}

// The event is dropped unless this object started the matching update and a listener for that type
// exists. Error events follow the location flag.
void GGGeolocation::callback(int type, void* event)
{
    const char* field;
    switch (type) {
    case GLOCATION_LOCATION_UPDATE_EVENT:
        if (!location_ || !hasEventListener(kLocationUpdate))
            return;
        field = "__updateLocationEvent";
        break;
    case GLOCATION_HEADING_UPDATE_EVENT:
        if (!heading_ || !hasEventListener(kHeadingUpdate))
            return;
        field = "__updateHeadingEvent";
        break;
    case GLOCATION_ERROR_EVENT:
        if (!location_ || !hasEventListener(kError))
            return;
        field = "__errorEvent";
        break;
    default:
        return;
    }

    lua_State* L = link_ ? link_->state() : nullptr;
    if (!L)
        return;
    // The stack gains the weak table, then the Lua object. Every return path pops exactly what it
    // pushed.
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kObjectTable);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    luautil_rawGetByPointer(L, -1, this);
    if (lua_isnil(L, -1)) { // collected, its finalizer still to come
        lua_pop(L, 2);
        return;
    }

    // Builds the stack dispatchEvent, object, event field. The call consumes those three and
    // leaves the weak table and the object for the final pop.
    lua_getfield(L, -1, "dispatchEvent");
    lua_pushvalue(L, -2);
    lua_getfield(L, -1, field);
    // A field that a script replaced with a non-table is passed as it is, with no fields set.
    // Error events never get extra fields.
    if (lua_istable(L, -1)) {
        if (type == GLOCATION_LOCATION_UPDATE_EVENT) {
            const auto* e = static_cast<const glocation_LocationUpdateEvent*>(event);
            setNumber(L, "latitude", e->latitude);
            setNumber(L, "longitude", e->longitude);
            setNumber(L, "altitude", e->altitude);
            setNumber(L, "time", e->time);
            // The service's integer flags become Lua booleans: any nonzero value is true.
            lua_pushboolean(L, e->lastKnown != 0);
            lua_setfield(L, -2, "lastKnown");
            lua_pushboolean(L, e->mock != 0);
            lua_setfield(L, -2, "mock");
        } else if (type == GLOCATION_HEADING_UPDATE_EVENT) {
            const auto* e = static_cast<const glocation_HeadingUpdateEvent*>(event);
            setNumber(L, "magneticHeading", e->magneticHeading);
            setNumber(L, "trueHeading", e->trueHeading);
        }
    }
    // A listener's error unwinds to the protected call that runs the queue.
    lua_call(L, 2, 0);
    lua_pop(L, 2);
}

} // namespace

// Ties GGGeolocation to the Lua class name "Geolocation", so that binderutil_check<GGGeolocation>
// in call accepts its instances.
BINDERUTIL_CLASS(GGGeolocation, "Geolocation");

namespace {

int create(lua_State* L)
{
    auto* geolocation = new GGGeolocation(L);
    LuaBinder(L).pushInstance("Geolocation", geolocation);

    // One event table per kind, reused by every event of that kind.
    static const struct { const char* field; const char* type; } events[] = {
        {"__updateLocationEvent", "locationUpdate"},
        {"__updateHeadingEvent", "headingUpdate"},
        {"__errorEvent", "error"},
    };
    // Each field is set on the instance on top of the stack, under the names that callback later
    // reads.
    for (const auto& e : events) {
        luautil_pushNewEvent(L, e.type);
        lua_setfield(L, -2, e.field);
    }

    // If the weak table exists, it maps the native pointer to the instance. The final pop removes
    // the table, or the non-table value, and leaves the instance as the result.
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kObjectTable);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        luautil_rawSetByPointer(L, -2, geolocation);
    }
    lua_pop(L, 1);
    return 1;
}

// The settings and queries read no object: they can be called on the class.
template <int (*Query)()>
int query(lua_State* L)
{
    // Query returns an int; any nonzero value is pushed as true.
    lua_pushboolean(L, Query());
    return 1;
}

template <double (*Get)()>
int get(lua_State* L)
{
    lua_pushnumber(L, Get());
    return 1;
}

template <void (*Set)(double)>
int set(lua_State* L)
{
    // The value is argument 2, because argument 1 is the object or class the method is called on.
    Set(binderutil_checkNumber(L, 2));
    return 0;
}

// Runs the member function on the Geolocation at argument 1; other values fail binderutil_check.
template <void (GGGeolocation::*F)()>
int call(lua_State* L)
{
    (binderutil_check<GGGeolocation>(L, 1)->*F)();
    return 0;
}

} // namespace

GeolocationBinder::GeolocationBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"isAvailable", query<glocation_isAvailable>},
        {"isHeadingAvailable", query<glocation_isHeadingAvailable>},
        {"setAccuracy", set<glocation_setAccuracy>},
        {"getAccuracy", get<glocation_getAccuracy>},
        {"setThreshold", set<glocation_setThreshold>},
        {"getThreshold", get<glocation_getThreshold>},
        {"start", call<&GGGeolocation::start>},
        {"stop", call<&GGGeolocation::stop>},
        {"startUpdatingLocation", call<&GGGeolocation::startUpdatingLocation>},
        {"stopUpdatingLocation", call<&GGGeolocation::stopUpdatingLocation>},
        {"startUpdatingHeading", call<&GGGeolocation::startUpdatingHeading>},
        {"stopUpdatingHeading", call<&GGGeolocation::stopUpdatingHeading>},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("Geolocation", "EventDispatcher", create, binderutil_unrefFinalizer, functions);

    // Adds string constants equal to the event type names used in create to the global Event
    // table.
    lua_getglobal(L, "Event");
    lua_pushstring(L, "locationUpdate");
    lua_setfield(L, -2, "LOCATION_UPDATE");
    lua_pushstring(L, "headingUpdate");
    lua_setfield(L, -2, "HEADING_UPDATE");
    lua_pop(L, 1);

    // Creates the weak table that create and callback look up under &kObjectTable.
    luautil_newWeakTable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &kObjectTable);
}
