#pragma once

struct lua_State;
class Application;

// The script host's consumer of queued platform events (ginput.h's input,
// gdevice.h's application events): one switch over the type, each case
// handing the record to the scene or its plugins' hooks (ggplugin.h) and
// broadcasting the matching event. Types outside both tables are ignored.
// Runs inside gevent_tick, on the thread of the Lua state.
void platformevents_deliver(lua_State* L, Application* application, int type, void* event);
