#include "sdlapi.h"

#include <atomic>
#include <mutex>

#include "lazylibrary.h"

namespace {

SdlApi s_api;
std::atomic<bool> s_loaded{false};
std::string s_error;

} // namespace

bool sdlapi_load(std::string* error)
{
    static std::once_flag once;
    std::call_once(once, [] {
        static LazyLibrary library(VELMORA_SONAME_SDL2);
        SdlApi api;
        bool ok = true;
#define VELMORA_SDL_RESOLVE(name) ok = ok && library.resolve(api.name, "SDL_" #name, &s_error);
        VELMORA_SDL_FUNCTIONS(VELMORA_SDL_RESOLVE)
#undef VELMORA_SDL_RESOLVE
        ok = ok && library.resolve(api.GetWindowWMInfo, "SDL_GetWindowWMInfo", &s_error);
        if (ok) {
            s_api = api;
            s_loaded = true;
        }
    });
    if (!s_loaded && error)
        *error = s_error;
    return s_loaded;
}

bool sdlapi_loaded()
{
    return s_loaded;
}

const SdlApi& sdlapi()
{
    return s_api;
}
