// The browser sign-in listener's request head, which any local process can
// send: the request line, the callback address and the query's parameters.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "browsersignin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string head(reinterpret_cast<const char*>(data), std::min(size, BrowserSignIn::kMaxRequestBytes));
    std::vector<std::pair<std::string, std::string>> params;
    if (!BrowserSignIn::parseRedirect(head, &params)) {
        // What was read goes back out encoded without harm.
        BrowserSignIn::formEncode(params);
    }
    BrowserSignIn::parseQuery(head);
    return 0;
}
