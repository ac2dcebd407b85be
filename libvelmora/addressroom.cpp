/*
 * Decides whether a mapping would leave kAddressRoomLeft free under the soft address-space limit,
 * comparing that limit with the process size read from /proc/self/statm.
 */
#include "addressroom.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The process's mapped bytes (what the limit counts); 0 when unknown.
size_t mappedBytes()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64];
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    // statm's first field is the size in pages, multiplied here by the page size.
    return size_t(std::strtoull(text, nullptr, 10)) * size_t(sysconf(_SC_PAGESIZE));
}

} // namespace

bool addressroom_allows(size_t bytes)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const size_t cap = size_t(limit.rlim_cur);
    const size_t mapped = mappedBytes();
    // bytes is checked first so cap - bytes cannot wrap. With a 1024 MiB cap, 500 MiB mapped and
    // 100 asked: 884 <= 924, allowed.
    return bytes <= cap && mapped + kAddressRoomLeft <= cap - bytes;
}

bool addressroom_limited()
{
    struct rlimit limit;
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}
