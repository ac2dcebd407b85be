#include "openalapi.h"


#include "lazylibrary.h"

namespace {

// What OpenAL answers without a device or context: zero, null, AL_NO_ERROR,
// ALC_FALSE; output arguments are left as they are.
template <typename Function>
struct Absent;

template <typename Result, typename... Args>
struct Absent<Result (*)(Args...)>
{
    static Result call(Args...) { return Result(); }
};

template <typename Result, typename... Args>
struct Absent<Result (*)(Args...) noexcept>
{
    static Result call(Args...) noexcept { return Result(); }
};

// Constant: ready before any code runs.
constexpr OpenAlApi s_absent = {
#define VELMORA_OPENAL_ABSENT(name) .name = &Absent<decltype(&::name)>::call,
    VELMORA_OPENAL_FUNCTIONS(VELMORA_OPENAL_ABSENT)
#undef VELMORA_OPENAL_ABSENT
};
LazyApi<OpenAlApi> s_api;

} // namespace

bool openal_load(std::string* error)
{
    return s_api.load(
        [](OpenAlApi& api, std::string* why) {
            static LazyLibrary library(VELMORA_SONAME_OPENAL);
            bool ok = true;
#define VELMORA_OPENAL_RESOLVE(name) ok = ok && library.resolve(api.name, #name, why);
            VELMORA_OPENAL_FUNCTIONS(VELMORA_OPENAL_RESOLVE)
#undef VELMORA_OPENAL_RESOLVE
            return ok;
        },
        error);
}

const OpenAlApi& openal()
{
    // A thread never sees a table half filled: it is published whole.
    return s_api.loaded() ? s_api.api() : s_absent;
}
