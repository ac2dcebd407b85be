#include "webkitmodule.h"

#include "gworkers.h"
#include "webkitpage.h"

// The module's side: webkitpage.cpp calls these engine functions as it would
// inside the player; here they go to the player's own through the host table.
namespace {

const WebKitModuleHost* s_host = nullptr;

} // namespace

void gworkers_onStop(void (*stop)())
{
    s_host->onStop(stop);
}

namespace kitui {

void webEngineShutdown()
{
    s_host->engineShutdown();
}

const WebTrust& webTrust()
{
    return s_host->webTrust();
}

} // namespace kitui

extern "C" __attribute__((visibility("default"))) const WebKitModule* velmora_webkitModule(const WebKitModuleHost* host)
{
    static const WebKitModule module = {&webkitpage_create, &webkitpage_pump, &webkitpage_shutdown};
    s_host = host;
    return &module;
}
