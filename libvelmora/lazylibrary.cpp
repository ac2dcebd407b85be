#include "lazylibrary.h"

#include <dlfcn.h>

bool LazyLibrary::open(std::string* error)
{
    if (!tried_) {
        tried_ = true;
        // Local: the symbols are reached through this handle only.
        handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* reason = dlerror();
            failure_ = std::string(soname_) + " cannot be loaded (" + (reason ? reason : "unknown reason") +
                       "); install it to use this feature";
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
