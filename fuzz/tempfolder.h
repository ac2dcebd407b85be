#pragma once

// A folder of the fuzz run's own under /tmp, made once, for targets whose
// input must be a real file.

#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string fuzzTempFolder(const char* target)
{
    std::string pattern = std::string("/tmp/") + target + ".XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}
