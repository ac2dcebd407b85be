#include "dbusapi.h"

#include <mutex>

#include "lazylibrary.h"

namespace {

DBusApi s_api;
bool s_loaded = false;
std::string s_error;

} // namespace

bool dbusapi_load(std::string* error)
{
    static std::once_flag once;
    std::call_once(once, [] {
        static LazyLibrary library(VELMORA_SONAME_DBUS);
        DBusApi api;
        bool ok = true;
#define VELMORA_DBUS_RESOLVE(name) ok = ok && library.resolve(api.name, "dbus_" #name, &s_error);
        VELMORA_DBUS_FUNCTIONS(VELMORA_DBUS_RESOLVE)
#undef VELMORA_DBUS_RESOLVE
        if (ok) {
            s_api = api;
            s_loaded = true;
        }
    });
    if (!s_loaded && error)
        *error = s_error;
    return s_loaded;
}

const DBusApi& dbusapi()
{
    return s_api;
}
