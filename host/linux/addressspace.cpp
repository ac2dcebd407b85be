#include "addressspace.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "addressroom.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kBaseMiB = 560;
constexpr uint64_t kPerThreadMiB = 150;
constexpr int kMostThreads = 32;

} // namespace

uint64_t addressspace_atRestMiB(int rasterThreads)
{
    return kBaseMiB + kPerThreadMiB * static_cast<uint64_t>(std::max(rasterThreads, 0));
}

uint64_t addressspace_neededMiB(int rasterThreads)
{
    return addressspace_atRestMiB(rasterThreads) + kAddressRoomLeft / kMiB;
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

bool addressspace_check(std::string* error)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const int threads = addressspace_rasterThreads(std::getenv("LP_NUM_THREADS"), sysconf(_SC_NPROCESSORS_ONLN));
    const uint64_t needed = addressspace_neededMiB(threads);
    const uint64_t given = static_cast<uint64_t>(limit.rlim_cur) / kMiB;
    if (given >= needed)
        return true;
    *error = "the address-space limit (ulimit -v) of " + std::to_string(given) + " MiB is below the " +
             std::to_string(needed) + " MiB the player needs: " + std::to_string(addressspace_atRestMiB(threads)) +
             " MiB at rest (with " + std::to_string(threads) + " rendering threads, LP_NUM_THREADS) and the " +
             std::to_string(kAddressRoomLeft / kMiB) + " MiB it leaves the GL driver to draw in; raise or lift it";
    return false;
}
