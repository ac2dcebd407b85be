#pragma once

// "vrkb".http: HTTP requests whose whole life one Lua table describes (URL,
// method, headers, body or pull source, time-outs, certificate handling, a
// file to download into, a sink for the body as it arrives). Transfers run
// on the engine's network layer; the result reaches Lua on the main thread
// through the event queue, after the sink's pieces, which the frame hands over
// a bounded share at a time.

#include <lua.hpp>

#include <string>

#include "ghttp.h"

// One call of request, as read from its options table.
struct HTTPRequest
{
    std::string url;
    std::string method = "GET";
    ghttp_Headers headers; // in the order given, plus the default User-Agent
    std::string content;
    double connectTimeout = 0; // seconds; 0: the default
    double readTimeout = 0;    // seconds without a byte; 0: the default
    bool trusted = true;       // false: any certificate is accepted
    std::string filename;      // as the script gave it; empty: keep the body
    std::string nativePath;    // of filename
    bool hasSink = false;
    g_id id = 0;
};

// What the network layer is asked to do for the request (without the
// consumers of the body and of the result).
ghttp_Request vrkb_httpTransfer(const HTTPRequest& request);

// Remembers the state, creates its callback table and sets
// table.http = {GET = "GET", ..., request = ...}.
void vrkb_registerHttp(lua_State* L, int table);

// Each frame, after the queued events: the sinks get their share of the
// frame (pieces waiting beyond it hold their transfer), and then the results
// that waited for them.
void vrkb_httpEnterFrame(lua_State* L);

// The state is closing: every live request is cancelled without a callback,
// the callback table goes and the state is forgotten.
void vrkb_unloadHttp(lua_State* L);
