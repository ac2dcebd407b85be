// Frames while "vrkb".http downloads a large answer from 127.0.0.1 into a
// slow sink (one that works the given milliseconds on each piece). Frames are
// paced at 60 a second, as the display would; each frame is the script host's
// enter-frame step (queued events, plugin hooks, timers), no drawing. Prints
// the frame times (median, 99th percentile, largest), the longest gap between
// two frame starts (the display's frame, 16.7 ms, at best), how many frames
// the download spanned, its time, and the main thread's heap allocations per
// frame once warm, while pieces are handed over.
//
//   sink_frames [MB] [ms per piece]   (default: 48 1)

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "allocationcounter.h"
#include "gdevice.h"
#include "gevent.h"
#include "ginput.h"
#include "gstatus.h"
#include "luaapplication.h"
#include "pluginlist.h"
#include "rawserver.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// spin(ms): busy for that long, as a sink that decodes or writes would be.
int spin(lua_State* L)
{
    const auto end = Clock::now() + std::chrono::microseconds(static_cast<long>(luaL_checknumber(L, 1) * 1000));
    while (Clock::now() < end) {
    }
    return 0;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 48;
    const double msPerPiece = argc > 2 ? std::atof(argv[2]) : 1.0;
    const std::string body(megabytes << 20, 'x');
    RawServer server([&](const std::string&, int) {
        return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
    });

    plugins_registerAll();
    gevent_init();
    gdevice_init();
    ginput_init();
    auto* app = new LuaApplication;
    app->initialize();
    lua_State* L = app->getLuaState();
    lua_register(L, "spin", spin);
    lua_pushnumber(L, msPerPiece);
    lua_setglobal(L, "msPerPiece");
    const std::string script = "vrkb = require 'vrkb'\n"
                               "received, pieces, status = 0, 0, nil\n"
                               "vrkb.http.request({url = '" + server.url("/big") + "', sink = function(chunk)\n"
                               "    if chunk then spin(msPerPiece) received = received + #chunk pieces = pieces + 1 end\n"
                               "    return 1\n"
                               "end}, function(result) status = result.status end)\n";
    if (luaL_loadstring(L, script.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::fprintf(stderr, "sink_frames: %s\n", lua_tostring(L, -1));
        return 1;
    }

    const auto frameLength = std::chrono::microseconds(16667);
    std::vector<double> frames;
    std::vector<double> gaps;
    const auto begin = Clock::now();
    auto lastStart = begin;
    long allocations = 0;
    long countedFrames = 0;
    const int warm = 30;
    bool done = false;
    for (int frame = 0; !done && Clock::now() - begin < std::chrono::minutes(5); ++frame) {
        const auto start = Clock::now();
        if (frame > 0)
            gaps.push_back(msBetween(lastStart, start));
        lastStart = start;
        ThreadAllocations counted;
        GStatus status;
        app->enterFrame(&status);
        if (status.error()) {
            std::fprintf(stderr, "sink_frames: %s\n", status.errorString());
            return 1;
        }
        const long allocated = counted.count();
        const auto end = Clock::now();
        frames.push_back(msBetween(start, end));
        lua_getglobal(L, "status");
        done = !lua_isnil(L, -1);
        lua_pop(L, 1);
        // The frames that hand pieces over (the result's own frame aside).
        if (frame >= warm && !done) {
            allocations += allocated;
            ++countedFrames;
        }
        if (end - start < frameLength)
            std::this_thread::sleep_until(start + frameLength);
    }
    gaps.push_back(msBetween(lastStart, Clock::now())); // the last frame's, to its end
    const double seconds = msBetween(begin, Clock::now()) / 1000;
    lua_getglobal(L, "status");
    lua_getglobal(L, "received");
    lua_getglobal(L, "pieces");
    std::printf("answer %zu MB, sink %.1f ms a piece: status %s, %.0f bytes in %.0f pieces\n", megabytes, msPerPiece,
                lua_isnil(L, -3) ? "none" : lua_tostring(L, -3), lua_tonumber(L, -2), lua_tonumber(L, -1));
    lua_pop(L, 3);
    std::printf("  %zu frames in %.1f s; frame ms: median %.2f, p99 %.2f, largest %.1f; longest gap %.1f ms\n",
                frames.size(), seconds, percentile(frames, 0.5), percentile(frames, 0.99),
                frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end()),
                gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()));
    if (allocationsCounted() && countedFrames > 0)
        std::printf("  main thread heap allocations once warm: %.2f per frame (%ld frames)\n",
                    static_cast<double>(allocations) / static_cast<double>(countedFrames), countedFrames);
    delete app;
    ginput_cleanup();
    gdevice_cleanup();
    gevent_cleanup();
    return 0;
}
