/*
 * Resolves each listed name, with "dbus_" prepended, from a library kept open for the process,
 * into the table that dbusapi() returns.
 */
#include "dbusapi.h"

#include "lazylibrary.h"

namespace {

LazyApi<DBusApi> s_api;

} // namespace

bool dbusapi_load(std::string* error)
{
    return s_api.load(
        [](DBusApi& api, std::string* why) {
            static LazyLibrary library(VELMORA_SONAME_DBUS);
            bool ok = true;
#define VELMORA_DBUS_RESOLVE(name) ok = ok && library.resolve(api.name, "dbus_" #name, why);
            VELMORA_DBUS_FUNCTIONS(VELMORA_DBUS_RESOLVE)
#undef VELMORA_DBUS_RESOLVE
            return ok;
        },
        error);
}

const DBusApi& dbusapi()
{
    return s_api.api();
}
