#include "openalapi.h"

#include <atomic>
#include <mutex>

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
OpenAlApi s_loaded;
// Published whole: a thread never sees a table half filled.
std::atomic<const OpenAlApi*> s_api{&s_absent};
std::string s_error;

} // namespace

bool openal_load(std::string* error)
{
    static std::once_flag once;
    std::call_once(once, [] {
        static LazyLibrary library(VELMORA_SONAME_OPENAL);
        OpenAlApi api;
        bool ok = true;
#define VELMORA_OPENAL_RESOLVE(name) ok = ok && library.resolve(api.name, #name, &s_error);
        VELMORA_OPENAL_FUNCTIONS(VELMORA_OPENAL_RESOLVE)
#undef VELMORA_OPENAL_RESOLVE
        if (ok) {
            s_loaded = api;
            s_api.store(&s_loaded, std::memory_order_release);
        }
    });
    const bool loaded = s_api.load(std::memory_order_acquire) == &s_loaded;
    if (!loaded && error)
        *error = s_error;
    return loaded;
}

const OpenAlApi& openal()
{
    return *s_api.load(std::memory_order_acquire);
}
