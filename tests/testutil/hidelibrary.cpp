// Preloaded into the player by tests that play a machine without a library:
// opening the library VELMORA_HIDE_LIBRARY names fails as it does where the
// library is not installed.
//
//   LD_PRELOAD=libhidelibrary.so VELMORA_HIDE_LIBRARY=libopenal.so.1 velmora-player ...

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" void* dlopen(const char* file, int mode)
{
    using Open = void* (*)(const char*, int);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    const char* hidden = std::getenv("VELMORA_HIDE_LIBRARY");
    if (file && hidden && std::strcmp(file, hidden) == 0) {
        // A path that names no file: the loader's own error.
        const std::string nowhere = std::string("velmora-hidden/") + file;
        return real(nowhere.c_str(), mode);
    }
    return real(file, mode);
}
