#include "addressspace.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "addressroom.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kBaseMiB = 400;
constexpr uint64_t kPerThreadMiB = 24;
constexpr int kMostThreads = 32;
// The screen kBaseMiB was measured with, and what each further pixel maps.
constexpr uint64_t kBasePixels = 320 * 480;
constexpr uint64_t kBytesPerPixel = 18;

uint64_t pixels(int width, int height)
{
    return static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0));
}

} // namespace

uint64_t addressspace_atRestMiB(int rasterThreads, int pixelWidth, int pixelHeight)
{
    const uint64_t more = pixels(pixelWidth, pixelHeight) - std::min(pixels(pixelWidth, pixelHeight), kBasePixels);
    return kBaseMiB + kPerThreadMiB * static_cast<uint64_t>(std::max(rasterThreads, 0)) +
           (more * kBytesPerPixel + kMiB - 1) / kMiB;
}

uint64_t addressspace_neededMiB(int rasterThreads, int pixelWidth, int pixelHeight)
{
    return addressspace_atRestMiB(rasterThreads, pixelWidth, pixelHeight) + kAddressRoomVideo / kMiB +
           kAddressRoomLeft / kMiB;
}

int addressspace_rasterThreads(const char* setting, long processors)
{
    long threads = processors > 1 ? processors : 0;
    if (setting) {
        char* end = nullptr;
        const long value = std::strtol(setting, &end, 0);
        if (end != setting)
            threads = value;
    }
    return static_cast<int>(std::clamp<long>(threads, 0, kMostThreads));
}

bool addressspace_check(int pixelWidth, int pixelHeight, std::string* error)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const int threads = addressspace_rasterThreads(std::getenv("LP_NUM_THREADS"), sysconf(_SC_NPROCESSORS_ONLN));
    const uint64_t needed = addressspace_neededMiB(threads, pixelWidth, pixelHeight);
    const uint64_t given = static_cast<uint64_t>(limit.rlim_cur) / kMiB;
    if (given >= needed) {
        // glibc gives a thread that meets another in malloc an arena of its
        // own, 64 MiB of address space each: how many a run makes follows
        // its threads' timing, so one run would draw where the next of the
        // same game is refused. Under a limit, one arena for all.
        mallopt(M_ARENA_MAX, 1);
        return true;
    }
    const std::string screen = pixels(pixelWidth, pixelHeight) > kBasePixels
                                   ? " and a screen of " + std::to_string(pixelWidth) + "x" +
                                         std::to_string(pixelHeight) + " pixels"
                                   : "";
    *error = "the address-space limit (ulimit -v) of " + std::to_string(given) + " MiB is below the " +
             std::to_string(needed) + " MiB the player needs: " +
             std::to_string(addressspace_atRestMiB(threads, pixelWidth, pixelHeight)) + " MiB at rest (with " +
             std::to_string(threads) + (threads == 1 ? " rendering thread" : " rendering threads") + ", LP_NUM_THREADS" +
             screen + "), the " + std::to_string(kAddressRoomVideo / kMiB) + " MiB a video maps and the " +
             std::to_string(kAddressRoomLeft / kMiB) + " MiB it leaves the GL driver to draw in; raise or lift it";
    return false;
}
