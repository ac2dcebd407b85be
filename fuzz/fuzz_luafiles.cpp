// "luafiles.txt" read through an engine stream: every name is one non-empty
// line without its line end or a NUL byte, never longer than the line
// buffer; a refused file yields no names and says why.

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
    std::vector<std::string> names;
    std::string error;
    const bool read = readLuaFileNames(file, &names, &error);
    gvfs_fclose(file);
    if (read != error.empty() || (!read && !names.empty()))
        __builtin_trap();

    size_t total = 0;
    for (const std::string& name : names) {
        if (name.empty() || name.size() > kMaxLuaFileNameLength || name.find('\n') != std::string::npos ||
            name.find('\0') != std::string::npos)
            __builtin_trap();
        total += name.size();
    }
    if (total > size)
        __builtin_trap();
    return 0;
}
