/*
 * Hands one queued platform event, chosen by its type, to the plugins or the scene. Lifecycle
 * events run the matching plugin hook first and then broadcast an Event to the application's
 * listeners, while a URL open reaches only the plugins' openUrl hooks. A low-memory warning is
 * broadcast before the state is collected and memory release is requested. Input records go to the
 * Application's touch, mouse and key handlers. The void* record is cast to the type that the event
 * type names.
 */
#include "platformevents.h"

#include <lua.hpp>

#include "application.h"
#include "event.h"
#include "gdevice.h"
#include "ggplugin.h"
#include "ginput.h"
#include "luastate.h"
#include "memoryrelease.h"

namespace {

void broadcast(Application* app, const Event::Type& type)
{
    // The event lives on this stack only for the broadcast, so no listener can use the pointer
    // after the call returns.
    Event event(type);
    app->broadcastEvent(&event);
}

} // namespace

void platformevents_deliver(lua_State* L, Application* application, int type, void* event)
{
    switch (type) {
    case GAPPLICATION_OPEN_URL_EVENT: {
        const char* url = static_cast<const gdevice_OpenUrlEvent*>(event)->url;
        for (GGPlugin& plugin : ggplugin_plugins())
            if (plugin.openUrl)
                plugin.openUrl(L, url);
        break;
    }
    case GAPPLICATION_START_EVENT:
        broadcast(application, Event::APPLICATION_START);
        break;
    case GAPPLICATION_EXIT_EVENT:
        broadcast(application, Event::APPLICATION_EXIT);
        break;
    case GAPPLICATION_PAUSE_EVENT:
        // The hook runs before the broadcast, so scripts' listeners see the plugins already
        // suspended; resume, background and foreground keep the same order.
        ggplugin_runHooks(&GGPlugin::suspend, L);
        broadcast(application, Event::APPLICATION_SUSPEND);
        break;
    case GAPPLICATION_RESUME_EVENT:
        ggplugin_runHooks(&GGPlugin::resume, L);
        broadcast(application, Event::APPLICATION_RESUME);
        break;
    case GAPPLICATION_BACKGROUND_EVENT:
        ggplugin_runHooks(&GGPlugin::background, L);
        broadcast(application, Event::APPLICATION_BACKGROUND);
        break;
    case GAPPLICATION_FOREGROUND_EVENT:
        ggplugin_runHooks(&GGPlugin::foreground, L);
        broadcast(application, Event::APPLICATION_FOREGROUND);
        break;
    case GAPPLICATION_MEMORY_LOW_EVENT:
        // Listeners hear the warning first, so what they drop is unreachable when the collections
        // run; a second full collection frees what finalizers run by the first one let go.
        broadcast(application, Event::MEMORY_WARNING);
        luastate_gc(L, LUA_GCCOLLECT, 0);
        luastate_gc(L, LUA_GCCOLLECT, 0);
        // Whatever the collections freed and whenever the last release was.
        memoryrelease_request();
        break;
    case GAPPLICATION_ORIENTATION_CHANGE_EVENT: {
        StageOrientationEvent e(StageOrientationEvent::ORIENTATION_CHANGE,
                                static_cast<Orientation>(*static_cast<const int*>(event)));
        application->broadcastEvent(&e);
        break;
    }
    case GINPUT_TOUCH_BEGIN_EVENT:
        // Touch handlers get the whole record, while mouse and key handlers get only the
        // coordinates or codes read out of it.
        application->touchesBegin(static_cast<ginput_TouchEvent*>(event));
        break;
    case GINPUT_TOUCH_MOVE_EVENT:
        application->touchesMove(static_cast<ginput_TouchEvent*>(event));
        break;
    case GINPUT_TOUCH_END_EVENT:
        application->touchesEnd(static_cast<ginput_TouchEvent*>(event));
        break;
    case GINPUT_TOUCH_CANCEL_EVENT:
        application->touchesCancel(static_cast<ginput_TouchEvent*>(event));
        break;
    case GINPUT_MOUSE_DOWN_EVENT: {
        const auto* e = static_cast<const ginput_MouseEvent*>(event);
        application->mouseDown(e->x, e->y);
        break;
    }
    case GINPUT_MOUSE_MOVE_EVENT: {
        const auto* e = static_cast<const ginput_MouseEvent*>(event);
        application->mouseMove(e->x, e->y);
        break;
    }
    case GINPUT_MOUSE_UP_EVENT: {
        const auto* e = static_cast<const ginput_MouseEvent*>(event);
        application->mouseUp(e->x, e->y);
        break;
    }
    case GINPUT_KEY_DOWN_EVENT: {
        const auto* e = static_cast<const ginput_KeyEvent*>(event);
        application->keyDown(e->keyCode, e->realCode);
        break;
    }
    case GINPUT_KEY_UP_EVENT: {
        const auto* e = static_cast<const ginput_KeyEvent*>(event);
        application->keyUp(e->keyCode, e->realCode);
        break;
    }
    default:
        break;
    }
}
