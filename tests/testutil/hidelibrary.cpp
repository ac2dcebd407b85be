// Preloaded into the player by tests that play a machine without a library,
// or a slow one: opening the library VELMORA_HIDE_LIBRARY names fails as it
// does where the library is not installed, and opening the one
// VELMORA_SLOW_LIBRARY names takes 300 ms more.
//
//   LD_PRELOAD=libhidelibrary.so VELMORA_HIDE_LIBRARY=libopenal.so.1 velmora-player ...

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool named(const char* file, const char* variable)
{
    const char* name = std::getenv(variable);
    return file && name && std::strcmp(file, name) == 0;
}

} // namespace

extern "C" void* dlopen(const char* file, int mode)
{
    using Open = void* (*)(const char*, int);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (named(file, "VELMORA_HIDE_LIBRARY")) {
        // A path that names no file: the loader's own error.
        const std::string nowhere = std::string("velmora-hidden/") + file;
        return real(nowhere.c_str(), mode);
    }
    if (named(file, "VELMORA_SLOW_LIBRARY"))
        usleep(300000);
    return real(file, mode);
}
