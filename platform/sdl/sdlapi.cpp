/*
 * Loads SDL2 lazily into one shared SdlApi table: the resolver given to LazyApi opens the library
 * once and looks up each listed function by its SDL_ name, stopping at the first one missing.
 */
#include "sdlapi.h"

#include "lazylibrary.h"

namespace {

LazyApi<SdlApi> s_api;

} // namespace

bool sdlapi_load(std::string* error)
{
    return s_api.load(
        [](SdlApi& api, std::string* why) {
            static LazyLibrary library(VELMORA_SONAME_SDL2);
            bool ok = true;
#define VELMORA_SDL_RESOLVE(name) ok = ok && library.resolve(api.name, "SDL_" #name, why);
            VELMORA_SDL_FUNCTIONS(VELMORA_SDL_RESOLVE)
#undef VELMORA_SDL_RESOLVE
            ok = ok && library.resolve(api.GetWindowWMInfo, "SDL_GetWindowWMInfo", why);
            return ok;
        },
        error);
}

bool sdlapi_loaded()
{
    return s_api.loaded();
}

const SdlApi& sdlapi()
{
    return s_api.api();
}
