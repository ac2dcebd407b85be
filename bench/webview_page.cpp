// The kit's web view on the web engine, headless: first paint of a page
// served over HTTP on this machine, from the call that opens the screen to
// the first frame that shows the page's content, for each of three screens
// opened one after another as a player opens them (engine cold, or the
// kit started earlier with its page made ahead); the engine's cost per
// frame with a page shown and with none; the memory of the player's process
// and the engine's.
//
//   webview_page [--made-ahead | --at-once] [--busy N]
//
// --made-ahead: the kit started two seconds before its first screen;
// --at-once: the kit started in the same frame as its first screen (a
// script that requires the kit and opens a page at once); --busy N: N
// threads spin meanwhile, a machine under load.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// The page's ground is orange (green at an address with "green" in it):
// its first frame with content is the first whose corner has that colour.
const char* const kPage =
    "<html><head><title>Bench</title><style>body{margin:0;font:16px sans-serif;background:#ff8000}</style></head>"
    "<body><h1>Notices</h1><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>"
    "<img width=\"64\" height=\"64\" src=\"data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' "
    "width='64' height='64'><rect width='64' height='64' fill='red'/></svg>\">"
    "<form><input name=\"q\"></form><script>document.title = 'Bench page';</script></body></html>";

// Answers every request with the page, one connection at a time.
class PageServer
{
public:
    PageServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(fd_, 16) != 0) {
            std::perror("webview_page: the page server");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~PageServer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{client, POLLIN, 0};
                if (poll(&c, 1, 2000) <= 0)
                    break;
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string body = kPage;
            const size_t line = request.find("\r\n");
            if (request.substr(0, line).find("green") != std::string::npos)
                body.replace(body.find("#ff8000"), 7, "#00ff80");
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            size_t sent = 0;
            while (sent < answer.size()) {
                const ssize_t n = write(client, answer.data() + sent, answer.size() - sent);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Threads that spin until it goes: a machine under load.
class Load
{
public:
    explicit Load(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop_)
                    spin = spin + 1;
            });
    }
    ~Load()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Resident memory in KiB of this process and of its WebKit children:
// resident, or proportional (each shared page counted once over the
// processes that map it).
long residentKiB(pid_t pid, bool proportional = false)
{
    std::ifstream status("/proc/" + std::to_string(pid) + (proportional ? "/smaps_rollup" : "/status"));
    std::string line;
    const char* key = proportional ? "Pss:" : "VmRSS:";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    }
    return 0;
}

long engineKiB(bool proportional = false)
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
            total += residentKiB(pid, proportional);
    }
    if (proc)
        closedir(proc);
    return total;
}

// The longest engine tick while screens open, show and close (making a
// page ahead happens in one).
double worstTick = 0;

// One frame of the player's loop at 60 Hz: the engine's tick, the clock.
void frame()
{
    const auto start = Clock::now();
    kitui::webEngineTick();
    worstTick = std::max(worstTick, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    kitui::clock().advance(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::microseconds(16000));
}

void frames(double seconds)
{
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i)
        frame();
}

// Whether the view's last frame shows the page's ground: orange, or green.
bool showsPage(const kitui::WebView& web, bool green)
{
    const auto& pixels = web.pixels();
    if (!pixels || pixels->width < 8 || pixels->height < 8)
        return false;
    const uint8_t* p = &pixels->rgba[(static_cast<size_t>(4) * pixels->width + 4) * 4];
    // Premultiplied BGRA, opaque.
    const uint8_t high = green ? p[1] : p[2], half = green ? p[0] : p[1], none = green ? p[2] : p[0];
    return none < 0x10 && half > 0x70 && half < 0x90 && high > 0xf0 && p[3] == 0xff;
}

// Opens a page in the view (the screen's call) and runs frames until the
// page's content is in a frame; ms.
double firstPaint(kitui::WebView& web, const std::string& url)
{
    const auto start = Clock::now();
    web.loadRequest({url});
    const bool green = url.find("green") != std::string::npos;
    while (!showsPage(web, green) && Clock::now() - start < std::chrono::seconds(30))
        frame();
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
    bool madeAhead = false, atOnce = false;
    int busy = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--made-ahead") == 0)
            madeAhead = true;
        else if (std::strcmp(argv[i], "--at-once") == 0)
            atOnce = true;
        else if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)
            busy = std::atoi(argv[++i]);
    }
    PageServer server;
    const std::string origin = server.url("/");
    kitui::WebTrust trust;
    trust.trusted = [origin](const std::string& url) { return url.rfind(origin, 0) == 0; };
    kitui::setWebTrust(trust);
    const long before = residentKiB(getpid());
    frameCost("no page (engine not started)", 120);

    const char* how = "cold engine";
    if (madeAhead) {
        how = "the kit started 2 s before";
        kitui::webEngineWarmUp();
        const auto start = Clock::now();
        kitui::webEngineTick();
        std::printf("the tick that makes the page ahead: %.1f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        frameCost("the kit's first two seconds, no page shown", 120);
    } else if (atOnce) {
        how = "the kit started in the same frame";
        kitui::webEngineWarmUp();
    }
    std::unique_ptr<Load> load = busy > 0 ? std::make_unique<Load>(busy) : nullptr;
    if (busy > 0)
        std::printf("under load: %d threads spinning\n", busy);
    // Three screens, each closed a second after its page shows, the next
    // opened two seconds later, as a player reads a notice and opens the next.
    double paints[3] = {};
    for (int screen = 0; screen < 3; ++screen) {
        auto web = std::make_unique<kitui::WebView>(kitui::Rect{0, 0, 320, 436});
        paints[screen] = firstPaint(*web, server.url("/notice/" + std::to_string(screen + 1)));
        if (screen == 0)
            std::printf("first paint, the same view again: %.0f ms\n",
                        firstPaint(*web, server.url("/notice/green")));
        if (screen == 2) {
            load.reset();
            frameCost("a steady page shown", 300);
            std::printf("memory: player %ld KiB before the engine; with a page: player %ld KiB + engine "
                        "processes %ld KiB (proportional %ld KiB)\n",
                        before, residentKiB(getpid()), engineKiB(), engineKiB(true));
            web.reset();
            load = busy > 0 ? std::make_unique<Load>(busy) : nullptr;
            break;
        }
        frames(1);
        web.reset();
        frames(2);
    }
    load.reset();
    std::printf("first paint, %s: first screen %.0f ms, second %.0f ms, third %.0f ms\n", how, paints[0], paints[1],
                paints[2]);
    std::printf("the longest tick while the screens came and went: %.1f ms\n", worstTick);
    for (int i = 0; i < 30; ++i)
        kitui::webEngineTick();
    frameCost("no page (engine started, page closed)", 120);
    std::printf("memory, no page shown: engine processes %ld KiB (proportional %ld KiB)\n", engineKiB(),
                engineKiB(true));
    kitui::webEngineShutdown();
    return 0;
}
