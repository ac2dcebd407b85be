// Preloaded into velmora-player by bench/run.sh to see inside a normal run
// without changing the player:
// - frames are counted at glClear (the render thread clears once per frame);
// - the end of the first frame is its first glFinish after a clear (the
//   off-screen surface presents with glFinish);
// - heap allocations (malloc family, so operator new too) are counted from
//   the clear of frame VELMORA_HOOK_WARM on, up to the last clear; each is
//   the player's own (called from player code) or a library's (the GL driver
//   ...), and is listed under the player call site it came through.
// - the process's peak resident memory when it ends, and its resident memory
//   at the last clear (after the scripts' last frame);
// - with VELMORA_HOOK_SMAPS=FILE and VELMORA_HOOK_SMAPS_CLEAR=N, a copy of
//   /proc/self/smaps taken at clear N (what holds the resident memory).
// The figures go to the file named by VELMORA_HOOK_REPORT when the process ends.
//
//   VELMORA_HOOK_REPORT=FILE [VELMORA_HOOK_WARM=N] LD_PRELOAD=libbenchhook.so velmora-player ...

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <execinfo.h>
#include <link.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

using GLClearFn = void (*)(unsigned int);
using GLGetStringFn = const unsigned char* (*)(unsigned int);
char s_renderer[256];
using GLFinishFn = void (*)();

std::atomic<long> s_frames{0};
long s_warm = -1;                     // -1: allocations not counted
std::atomic<bool> s_counting{false};
std::atomic<long> s_allocations{0};   // since the warm clear
std::atomic<long> s_inPlayer{0};
std::atomic<long> s_atLastClear{0};
std::atomic<long> s_inPlayerAtLastClear{0};
std::atomic<long> s_countedFrames{0};
std::atomic<bool> s_firstFrameDone{false};
double s_firstFrameTime = 0;          // CLOCK_REALTIME seconds
uintptr_t s_exeStart = 0, s_exeEnd = 0, s_exeBase = 0;
uintptr_t s_cxxStart = 0, s_cxxEnd = 0;     // libstdc++ (operator new)
thread_local bool t_inHook = false;

constexpr int kSites = 64;
constexpr uintptr_t kLibraryFlag = uintptr_t(1) << 62;
struct Site { std::atomic<uintptr_t> address{0}; std::atomic<long> count{0}; std::atomic<long> atLastClear{0}; };
Site s_sites[kSites];

std::atomic<long> s_lastRssKb{0};
const char* s_smapsPath = nullptr;
long s_smapsClear = -1;

// Copies /proc/self/smaps to s_smapsPath without allocating.
void copySmaps()
{
    const int in = open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
    const int out = open(s_smapsPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char buffer[16384];
    ssize_t n;
    while (in >= 0 && out >= 0 && (n = read(in, buffer, sizeof buffer)) > 0)
        if (write(out, buffer, static_cast<size_t>(n)) != n)
            break;
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
}

// Resident size from /proc/self/statm, read without allocating.
long residentKb()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    const char* p = text;
    while (*p && *p != ' ')
        ++p;
    return std::strtol(p, nullptr, 10) * (sysconf(_SC_PAGESIZE) / 1024);
}

double realtimeSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

int findObjects(dl_phdr_info* info, size_t, void* data)
{
    // The first object listed is the program itself.
    int& index = *static_cast<int*>(data);
    const bool exe = index++ == 0;
    const bool cxx = info->dlpi_name && std::strstr(info->dlpi_name, "libstdc++");
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X))
            continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (exe) {
            s_exeBase = info->dlpi_addr;
            s_exeStart = start;
            s_exeEnd = start + ph.p_memsz;
        } else if (cxx) {
            s_cxxStart = start;
            s_cxxEnd = start + ph.p_memsz;
        }
    }
    return 0;
}

bool inExe(uintptr_t a) { return a >= s_exeStart && a < s_exeEnd; }
bool inCxx(uintptr_t a) { return a >= s_cxxStart && a < s_cxxEnd; }

void noteSite(uintptr_t address)
{
    for (Site& site : s_sites) {
        uintptr_t expected = 0;
        if (site.address.load() == address ||
            site.address.compare_exchange_strong(expected, address) || expected == address) {
            ++site.count;
            return;
        }
    }
}

void count()
{
    if (!s_counting.load(std::memory_order_relaxed) || t_inHook)
        return;
    t_inHook = true;
    ++s_allocations;
    void* frames[16];
    const int n = backtrace(frames, 16);
    // Our own allocation: the caller (past operator new) is in the player.
    // Anything else is a library's (the GL driver's, mostly), even when our
    // code called into it; it is listed under the player frame that did.
    int i = 1;
    while (i < n && inCxx(reinterpret_cast<uintptr_t>(frames[i])))
        ++i;
    const bool ours = i < n && inExe(reinterpret_cast<uintptr_t>(frames[i]));
    if (ours)
        ++s_inPlayer;
    for (; i < n; ++i) {
        const auto a = reinterpret_cast<uintptr_t>(frames[i]);
        if (inExe(a)) {
            noteSite((a - s_exeBase - 1) | (ours ? 0 : kLibraryFlag));
            break;
        }
    }
    t_inHook = false;
}

void report()
{
    const char* path = std::getenv("VELMORA_HOOK_REPORT");
    if (!path)
        return;
    s_counting = false;
    FILE* f = std::fopen(path, "w");
    if (!f)
        return;
    std::fprintf(f, "frames %ld\n", s_frames.load());
    if (s_renderer[0])
        std::fprintf(f, "renderer %s\n", s_renderer);
    if (s_firstFrameDone)
        std::fprintf(f, "first_frame_realtime %.6f\n", s_firstFrameTime);
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        std::fprintf(f, "peak_rss_kb %ld\n", usage.ru_maxrss);
    if (s_lastRssKb)
        std::fprintf(f, "last_frame_rss_kb %ld\n", s_lastRssKb.load());
    if (s_warm >= 0) {
        std::fprintf(f, "counted_frames %ld\n", s_countedFrames.load());
        std::fprintf(f, "allocations %ld\n", s_atLastClear.load());
        std::fprintf(f, "allocations_in_player %ld\n", s_inPlayerAtLastClear.load());
        for (Site& site : s_sites)
            if (site.address && site.atLastClear)
                std::fprintf(f, "site %s 0x%lx %ld\n", (site.address & kLibraryFlag) ? "library" : "player",
                             static_cast<unsigned long>(site.address & ~kLibraryFlag), site.atLastClear.load());
    }
    std::fclose(f);
}

__attribute__((constructor)) void start()
{
    int index = 0;
    dl_iterate_phdr(findObjects, &index);
    if (const char* warm = std::getenv("VELMORA_HOOK_WARM"))
        s_warm = std::atol(warm);
    s_smapsPath = std::getenv("VELMORA_HOOK_SMAPS");
    if (const char* clear = std::getenv("VELMORA_HOOK_SMAPS_CLEAR"))
        s_smapsClear = std::atol(clear);
    // The first backtrace loads the unwinder; do it before counting starts.
    void* frames[2];
    backtrace(frames, 2);
    std::atexit(report);
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size)
{
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size)
{
    count();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    count();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void glClear(unsigned int mask)
{
    static GLClearFn real = reinterpret_cast<GLClearFn>(dlsym(RTLD_NEXT, "glClear"));
    const long frame = s_frames++;
    s_lastRssKb = residentKb();
    if (s_smapsPath && frame == s_smapsClear)
        copySmaps();
    if (frame == 0) {
        // GL_RENDERER; the context is current while a frame is drawn.
        auto getString = reinterpret_cast<GLGetStringFn>(dlsym(RTLD_NEXT, "glGetString"));
        if (const unsigned char* name = getString ? getString(0x1F01) : nullptr)
            std::snprintf(s_renderer, sizeof(s_renderer), "%s", reinterpret_cast<const char*>(name));
    }
    if (s_warm >= 0) {
        if (frame == s_warm) {
            s_allocations = 0;
            s_inPlayer = 0;
            s_counting = true;
        } else if (frame > s_warm) {
            s_atLastClear = s_allocations.load();
            s_inPlayerAtLastClear = s_inPlayer.load();
            s_countedFrames = frame - s_warm;
            for (Site& site : s_sites)
                site.atLastClear = site.count.load();
        }
    }
    real(mask);
}

void glFinish()
{
    static GLFinishFn real = reinterpret_cast<GLFinishFn>(dlsym(RTLD_NEXT, "glFinish"));
    real();
    if (!s_firstFrameDone && s_frames > 0) {
        s_firstFrameTime = realtimeSeconds();
        s_firstFrameDone = true;
    }
}

} // extern "C"
