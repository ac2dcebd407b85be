// "luafiles.txt" read through an engine stream: every name is one non-empty
// line without its line end, never longer than the line buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gvfs.h"
#include "memfiles.h"
#include "projectfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (memfiles::install(), true);
    (void)installed;
    memfiles::put("luafiles.txt", data, size);

    GFILE* file = gvfs_fopen("luafiles.txt", "r");
    if (!file)
        __builtin_trap();
    const std::vector<std::string> names = readLuaFileNames(file);
    gvfs_fclose(file);

    size_t total = 0;
    for (const std::string& name : names) {
        if (name.empty() || name.size() > 1023 || name.find('\n') != std::string::npos)
            __builtin_trap();
        total += name.size();
    }
    if (total > size)
        __builtin_trap();
    return 0;
}
