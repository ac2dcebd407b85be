// The kit's web view on the web engine, headless: first paint of a page
// (engine cold, or the page made ahead when the kit starts; then again),
// the engine's cost per frame with a page shown and with none, and the
// memory of the player's process and the engine's.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uiclock.h"
#include "uiwebview.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPage =
    "<html><head><title>Bench</title><style>body{margin:0;font:16px sans-serif}</style></head><body>"
    "<h1>Notices</h1><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>"
    "<img width=\"64\" height=\"64\" src=\"data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' "
    "width='64' height='64'><rect width='64' height='64' fill='red'/></svg>\">"
    "<form><input name=\"q\"></form><script>document.title = 'Bench page';</script></body></html>";

// Resident memory in KiB of this process and of its WebKit children.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

long engineKiB()
{
    long total = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        if (std::atoi(text.c_str() + close + 4) == getpid())
            total += residentKiB(pid);
    }
    if (proc)
        closedir(proc);
    return total;
}

// Ticks as the frame loop does until the view has a frame; ms.
double firstPaint(kitui::WebView& web)
{
    const auto start = Clock::now();
    const uint64_t before = web.pixelsVersion();
    web.loadHTMLString(kPage, "");
    while (web.pixelsVersion() == before && Clock::now() - start < std::chrono::seconds(30)) {
        kitui::webEngineTick();
        kitui::clock().advance(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Mean and worst engine tick over n frames at 60 Hz; ms.
void frameCost(const char* what, int n)
{
    double total = 0, worst = 0;
    for (int i = 0; i < n; ++i) {
        const auto start = Clock::now();
        kitui::webEngineTick();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += ms;
        worst = std::max(worst, ms);
        kitui::clock().advance(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::microseconds(16000));
    }
    std::printf("frame cost, %s: mean %.3f ms, worst %.3f ms over %d frames\n", what, total / n, worst, n);
}

} // namespace

int main(int argc, char** argv)
{
    // --made-ahead: the kit started two seconds before its first page.
    const bool madeAhead = argc > 1 && std::strcmp(argv[1], "--made-ahead") == 0;
    kitui::WebTrust trust;
    trust.trusted = [](const std::string&) { return false; };
    kitui::setWebTrust(trust);
    const long before = residentKiB(getpid());
    frameCost("no page (engine not started)", 120);

    if (madeAhead) {
        kitui::webEngineWarmUp();
        const auto start = Clock::now();
        kitui::webEngineTick();
        std::printf("the tick that makes the page ahead: %.1f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        frameCost("the kit's first two seconds, no page shown", 120);
    }
    auto first = std::make_unique<kitui::WebView>(kitui::Rect{0, 0, 320, 436});
    std::printf("first paint, %s: %.0f ms\n", madeAhead ? "the page made ahead" : "cold", firstPaint(*first));
    std::printf("first paint, the same view again: %.0f ms\n", firstPaint(*first));
    auto second = std::make_unique<kitui::WebView>(kitui::Rect{0, 0, 320, 436});
    std::printf("first paint, warm engine, new view: %.0f ms\n", firstPaint(*second));
    second.reset();
    frameCost("a steady page shown", 300);
    std::printf("memory: player %ld KiB before the engine; with a page: player %ld KiB + engine processes %ld KiB\n",
                before, residentKiB(getpid()), engineKiB());
    first.reset();
    for (int i = 0; i < 30; ++i)
        kitui::webEngineTick();
    frameCost("no page (engine started, page closed)", 120);
    kitui::webEngineShutdown();
    return 0;
}
