#include "lazylibrary.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace {

thread_local unsigned t_passingFailures = 0;

} // namespace

bool LazyLibrary::isPassing(const std::string& reason)
{
    // The loader gives its reasons as text only (errno is restored), in
    // strerror's words.
    for (int error : {EMFILE, ENFILE, ENOMEM})
        if (reason.find(std::strerror(error)) != std::string::npos)
            return true;
    return false;
}

unsigned LazyLibrary::passingFailures()
{
    return t_passingFailures;
}

bool LazyLibrary::open(std::string* error)
{
    if (!tried_) {
        tried_ = true;
        // Local: the symbols are reached through this handle only.
        handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* reason = dlerror();
            const std::string why = reason ? reason : "unknown reason";
            const bool passing = isPassing(why);
            failure_ = std::string(soname_) + " cannot be loaded (" + why + ")" +
                       (passing ? "" : "; install it to use this feature");
            if (passing) {
                tried_ = false;
                ++t_passingFailures;
            }
        }
    }
    if (!handle_ && error)
        *error = failure_;
    return handle_ != nullptr;
}

void* LazyLibrary::symbol(const char* name, std::string* error)
{
    if (!open(error))
        return nullptr;
    dlerror();
    // As a link would resolve it: a definition the process already has (a
    // preloaded hook, or the library linked in) comes before the library's.
    void* address = dlsym(RTLD_DEFAULT, name);
    if (!address)
        address = dlsym(handle_, name);
    if (!address && error)
        *error = std::string(soname_) + " has no " + name + ": another version of the library is installed";
    return address;
}
