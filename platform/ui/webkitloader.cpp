#include <limits.h>
#include <unistd.h>


#include "gworkers.h"
#include "lazylibrary.h"
#include "webkitmodule.h"
#include "webkitpage.h"

// The player's side of the web engine: the module is opened with the first
// page, so a run that shows none never maps WebKit.
namespace {

const WebKitModule* s_module = nullptr;
bool s_ended = false;

// Installed beside the player (the path from its folder is fixed at build
// time); a program run from the build tree finds the build's copy.
std::string modulePath()
{
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (length > 0) {
        std::string path(exe, static_cast<size_t>(length));
        path = path.substr(0, path.rfind('/') + 1) + VELMORA_WEBKIT_MODULE_FROM_BINDIR;
        if (access(path.c_str(), F_OK) == 0)
            return path;
    }
    return VELMORA_WEBKIT_MODULE_BUILT;
}

const WebKitModule* loadModule(std::string* error)
{
    // Never destroyed: nothing of the view layer is left for the exit
    // handlers.
    static const auto* path = new std::string(modulePath());
    static auto* library = new LazyLibrary(path->c_str());
    static auto* failure = new std::string;
    std::string why = *failure;
    if (!s_module && failure->empty()) {
        static const WebKitModuleHost host = {&gworkers_onStop, &kitui::webEngineShutdown, &kitui::webTrust};
        const unsigned passing = LazyLibrary::passingFailures();
        auto entry = reinterpret_cast<WebKitModuleEntry>(library->symbol(VELMORA_WEBKIT_MODULE_ENTRY, &why));
        if (entry)
            s_module = entry(&host);
        else if (LazyLibrary::passingFailures() == passing)
            *failure = why; // kept: the next page is refused the same way
    }
    if (!s_module && error)
        *error = why;
    return s_module;
}

} // namespace

std::unique_ptr<kitui::WebPage> webkitpage_create(kitui::WebPageClient& client, int width, int height,
                                                  std::string* error)
{
    if (s_ended) {
        *error = "the web engine has ended";
        return nullptr;
    }
    const WebKitModule* module = loadModule(error);
    return module ? module->create(client, width, height, error) : nullptr;
}

void webkitpage_pump()
{
    if (s_module)
        s_module->pump();
}

void webkitpage_shutdown()
{
    s_ended = true;
    if (s_module)
        s_module->shutdown();
}
