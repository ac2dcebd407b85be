/*
 * Binds the Lua class "UrlLoader" over ghttp, with one native GGUrlLoader per Lua object and at
 * most one request per loader. Both create and load parse their arguments with readLoad, start the
 * request through startLoad and then record in the loading table whether it is still in flight.
 * ghttp answers through callback_s, which finds the Lua object through the object table, clears
 * the loading entry on a final event and dispatches a cached event table to listeners. The
 * UrlLoaderBinder constructor must run first, because it makes both registry tables that every
 * other path reads.
 */
#include "urlloaderbinder.h"

#include <cstring>
#include <string>

#include "binderutil.h"
#include "eventdispatcher.h"
#include "ghttp.h"
#include "gstatus.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luautil.h"

namespace {

// The loaders whose request may still answer (strong: keeps them alive),
// and every loader's Lua object by native pointer (weak values).
char kLoadingKey;
char kObjectKey;

// Native side of one loader; id_ is the ghttp request in flight, 0 when there is none.
class GGUrlLoader : public EventDispatcher
{
public:
    // create passes the application's main state when there is one, so callbacks always work on
    // that state.
    explicit GGUrlLoader(lua_State* L) : L_(L) {}
    // Closing here ends any request that still carries this pointer as its callback data.
    ~GGUrlLoader() override { close(); }

    void get(const std::string& url, const ghttp_Headers& headers) { start("GET", url, headers, nullptr, 0); }
    void post(const std::string& url, const ghttp_Headers& headers, const char* body, size_t size)
    {
        start("POST", url, headers, body, size);
    }
    void put(const std::string& url, const ghttp_Headers& headers, const char* body, size_t size)
    {
        start("PUT", url, headers, body, size);
    }
    void deleteResource(const std::string& url, const ghttp_Headers& headers) { start("DELETE", url, headers, nullptr, 0); }

    void close()
    {
        // Calling close again, or with nothing loading, does nothing.
        if (id_ != 0) {
            ghttp_close(id_);
            id_ = 0;
        }
    }

    bool loading() const { return id_ != 0; }

    // udata is the loader that start passed to ghttp_load.
    static void callback_s(int type, void* event, void* udata) { static_cast<GGUrlLoader*>(udata)->callback(type, event); }

private:
    void start(const char* method, const std::string& url, const ghttp_Headers& headers, const char* body, size_t size)
    {
        // Closing first is what keeps one request per loader: a new load replaces the one in
        // flight.
        close();
        id_ = ghttp_load(method, escapeUrl(url.data(), url.size()), headers, body, size, callback_s, this);
    }

    void callback(int type, void* record);
    // The event table cached in the object's field, made on first need.
    void pushEvent(int object, const char* field, const char* type);

    lua_State* L_;
    g_id id_ = 0;
};

// A negative index is made absolute because pushing the table shifts relative ones: with a top of
// 5, -1 becomes 5. Storing nil instead of false removes the entry, so the object is no longer
// anchored.
void setLoading(lua_State* L, int object, bool loading)
{
    if (object < 0)
        object = lua_gettop(L) + object + 1;
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kLoadingKey);
    lua_pushvalue(L, object);
    if (loading)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Either way exactly one value is left on the stack, the cached table or the new one just stored,
// so a loader reuses one event table per event type.
void GGUrlLoader::pushEvent(int object, const char* field, const char* type)
{
    lua_getfield(L_, object, field);
    if (!lua_isnil(L_, -1))
        return;
    lua_pop(L_, 1);
    luautil_pushNewEvent(L_, type);
    lua_pushvalue(L_, -1);
    lua_setfield(L_, object, field);
}

void GGUrlLoader::callback(int type, void* record)
{
    // Clearing id_ before anything else makes loading() false and keeps close() from closing a
    // finished request.
    const bool final = type == GHTTP_RESPONSE_EVENT || type == GHTTP_ERROR_EVENT;
    if (final)
        id_ = 0;
    lua_State* L = L_;
    const int top = lua_gettop(L);
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kObjectKey);
    luautil_rawGetByPointer(L, -1, this);
    // Nil means the loader has no Lua object left to notify; the stack is restored and the event
    // is dropped.
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int object = lua_gettop(L);
    // Only a response or an error releases the anchor; progress events leave the loader kept
    // alive.
    if (final)
        setLoading(L, object, false);

    // Both arrays are indexed by the ghttp event type itself, so their order follows the response,
    // error and progress constants.
    static const char* const types[] = {"complete", "error", "progress"};
    static const char* const fields[] = {"__completeEvent", "__errorEvent", "__progressEvent"};
    // Without a listener no event table is built or filled.
    if (type < GHTTP_RESPONSE_EVENT || type > GHTTP_PROGRESS_EVENT || !hasEventListener(EventType<Event>(types[type]))) {
        lua_settop(L, top);
        return;
    }
    pushEvent(object, fields[type], types[type]);
    if (type == GHTTP_RESPONSE_EVENT) {
        const auto* r = static_cast<const ghttp_ResponseEvent*>(record);
        // Copied with its size, so a body containing zero bytes arrives whole.
        lua_pushlstring(L, static_cast<const char*>(r->data), static_cast<size_t>(r->size));
        lua_setfield(L, -2, "data");
        // A status code of -1 means there is none, and the field is not set.
        if (r->httpStatusCode != -1) {
            lua_pushinteger(L, r->httpStatusCode);
            lua_setfield(L, -2, "httpStatusCode");
        }
    } else if (type == GHTTP_ERROR_EVENT) {
        lua_pushstring(L, static_cast<const ghttp_ErrorEvent*>(record)->description);
        lua_setfield(L, -2, "error");
    } else if (type == GHTTP_PROGRESS_EVENT) {
        const auto* p = static_cast<const ghttp_ProgressEvent*>(record);
        lua_pushinteger(L, p->bytesLoaded);
        lua_setfield(L, -2, "bytesLoaded");
        lua_pushinteger(L, p->bytesTotal);
        lua_setfield(L, -2, "bytesTotal");
    }
    luautil_dispatchEvent(L, object, -1);
    lua_settop(L, top);
}

// The order matches the words array in readLoad, whose index is cast straight to Method.
enum class Method { Get, Post, Put, Delete };

// A request as the arguments from base on describe it, all checked before
// anything starts.
struct Load
{
    // False when the url argument is nil or absent; startLoad then starts nothing.
    bool hasUrl = false;
    std::string url;
    Method method = Method::Get;
    ghttp_Headers headers;
    // Points into the Lua string argument, which stays on the stack for the whole call that uses
    // it.
    const char* body = nullptr;
    size_t size = 0;
};

// Built with the explicit length, so embedded zero bytes are kept.
std::string checkText(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = binderutil_checkLString(L, index, &length);
    return std::string(text, length);
}

// Arguments from base are url, method, an optional headers table, then the body. For load(url,
// "post", {a = "b"}, "x") the body is read at base + 3; without the table, it is read at base + 2.
Load readLoad(lua_State* L, int base)
{
    Load load;
    if (lua_isnoneornil(L, base))
        return load;
    load.hasUrl = true;
    load.url = checkText(L, base);

    if (!lua_isnoneornil(L, base + 1)) {
        static const char* const words[] = {"get", "post", "put", "delete"};
        const char* word = binderutil_checkString(L, base + 1);
        int found = -1;
        // The match is exact: "POST" raises, and the class constants hold the lowercase words.
        for (int i = 0; i < 4; ++i) {
            if (std::strcmp(word, words[i]) == 0)
                found = i;
        }
        if (found < 0)
            binderutil_raise(L, GStatus(2010, "method"));
        load.method = static_cast<Method>(found);
    }

    int bodyIndex = base + 2;
    if (lua_istable(L, base + 2)) {
        bodyIndex = base + 3;
        const int table = base + 2;
        lua_pushnil(L);
        while (lua_next(L, table)) {
            // Copies, so that turning a number key into text cannot upset
            // the traversal.
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            const int top = lua_gettop(L);
            std::string name = checkText(L, top - 1);
            std::string value = checkText(L, top);
            load.headers.emplace_back(std::move(name), std::move(value));
            // Pops both copies and the value, leaving the original key for the next lua_next.
            lua_pop(L, 3);
        }
    }
    // Only post and put read a body; for get and delete a body argument is ignored, and a nil body
    // leaves size 0.
    if ((load.method == Method::Post || load.method == Method::Put) && !lua_isnoneornil(L, bodyIndex))
        load.body = binderutil_checkLString(L, bodyIndex, &load.size);
    return load;
}

void startLoad(GGUrlLoader* loader, const Load& load)
{
    if (!load.hasUrl)
        return;
    switch (load.method) {
    case Method::Get: loader->get(load.url, load.headers); break;
    case Method::Post: loader->post(load.url, load.headers, load.body, load.size); break;
    case Method::Put: loader->put(load.url, load.headers, load.body, load.size); break;
    case Method::Delete: loader->deleteResource(load.url, load.headers); break;
    }
}

} // namespace

BINDERUTIL_CLASS(GGUrlLoader, "UrlLoader");

namespace {

lua_State* mainState(lua_State* L)
{
    auto* application = static_cast<LuaApplication*>(luautil_getApplication(L));
    lua_State* main = application ? application->getLuaState() : nullptr;
    return main ? main : L;
}

// readLoad runs first, so a bad argument raises before any loader is allocated.
int create(lua_State* L)
{
    const Load load = readLoad(L, 1);
    auto* loader = new GGUrlLoader(mainState(L));
    startLoad(loader, load);

    LuaBinder(L).pushInstance("UrlLoader", loader);
    // pushInstance left the object at -1; after the object table is pushed it sits at -2 and is
    // stored under the loader pointer.
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kObjectKey);
    lua_pushvalue(L, -2);
    luautil_rawSetByPointer(L, -2, loader);
    // Popping the table leaves the object on top, where setLoading and the return expect it.
    lua_pop(L, 1);
    // Only a loader with a request in flight is kept alive for its answer.
    setLoading(L, -1, loader->loading());
    return 1;
}

int load(lua_State* L)
{
    GGUrlLoader* loader = binderutil_check<GGUrlLoader>(L, 1);
    const Load load = readLoad(L, 2);
    // Without a url nothing starts, and a request in flight goes on.
    startLoad(loader, load);
    // Reflects whatever startLoad left, including a replaced request.
    setLoading(L, 1, loader->loading());
    return 0;
}

int close(lua_State* L)
{
    GGUrlLoader* loader = binderutil_check<GGUrlLoader>(L, 1);
    loader->close();
    // The anchor is dropped even when nothing was loading.
    setLoading(L, 1, false);
    return 0;
}

} // namespace

UrlLoaderBinder::UrlLoaderBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"load", load},
        {"close", close},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("UrlLoader", "EventDispatcher", create, binderutil_unrefFinalizer, functions);

    // The constants hold the same words readLoad accepts, so UrlLoader.POST equals "post".
    lua_getglobal(L, "UrlLoader");
    static const struct { const char* name; const char* value; } constants[] = {
        {"GET", "get"}, {"POST", "post"}, {"PUT", "put"}, {"DELETE", "delete"},
    };
    for (const auto& c : constants) {
        lua_pushstring(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    lua_pop(L, 1);

    // The loading table is an ordinary one, so its entries keep their objects alive.
    lua_newtable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &kLoadingKey);
    luautil_newWeakTable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &kObjectKey);
}
