// The development link's client asking a hostile player for its file list:
// the input is everything the player sends back (acknowledgements, printed
// output, the list, in any framing), read from a socket as the client reads
// it. Every file named must come with a 16-byte digest.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "linkclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "w");
    // The whole answer waits in the socket's buffer before the client reads.
    if (size > 64 * 1024)
        return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        __builtin_trap();
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(ends[1], data + written, size - written);
        if (n <= 0)
            __builtin_trap();
        written += static_cast<size_t>(n);
    }
    shutdown(ends[1], SHUT_WR);
    {
        Link link(ends[0], sink);
        std::map<std::string, std::string> files;
        std::set<std::string> folders;
        if (linkFileList(link, &files, &folders)) {
            for (const auto& [name, digest] : files)
                if (digest.size() != 16)
                    __builtin_trap();
        }
    }
    close(ends[1]);
    return 0;
}
