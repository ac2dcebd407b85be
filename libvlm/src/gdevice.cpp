/*
 * Desktop device layer. It routes device events through one manager object onto the global event
 * queue, and keeps a content scale and a record of opened URLs under one mutex. It answers device,
 * locale and language queries from uname, DMI files and environment variables. Until gdevice_init
 * runs, and after gdevice_cleanup, callbacks are not added and enqueued events are dropped, freed
 * when the caller passed ownership. openUrl hands only openable addresses to xdg-open, or just
 * records them while recording is on.
 */
#include "gdevice.h"

#include "gurl.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <spawn.h>
#include <strings.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include "sdlapi.h"

extern char** environ;

namespace {

class GGApplicationManager
{
public:
    GGApplicationManager() : gid_(gid_next()) {}
    // Queued events carrying this gid are removed, so none call back into a deleted manager.
    ~GGApplicationManager() { gevent_removeEventsWithGid(gid_); }

    static void callback_s(int type, void* event, void* udata)
    {
        // udata is the manager that gdevice_enqueueEvent passed along with the event.
        static_cast<GGApplicationManager*>(udata)->callbacks_.dispatchEvent(type, event);
    }

    gevent_CallbackList callbacks_;
    g_id gid_;
};

GGApplicationManager* manager = nullptr;

std::mutex stateMutex;
float contentScale = 1;
bool recordUrls = false;
std::vector<std::string> openedUrls;

// Desktop openers also launch local files and programs: only web and mail
// addresses, and only printable text, leave this process.
bool openable(const char* url)
{
    if (!url)
        return false;
    // Control characters and DEL refuse the URL; bytes from 0x80 up pass because of the unsigned
    // cast.
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
            return false;
    // A mail address has no authority for the URL parser to read.
    if (strncasecmp(url, "mailto:", 7) == 0)
        return true;
    const std::optional<GUrl> parts = gurl_parse(url);
    // An unparsable URL yields no value and is refused.
    return parts && (parts->scheme == "http" || parts->scheme == "https");
}

std::string readFirstLine(const char* path)
{
    std::ifstream in(path);
    std::string line;
    // A missing or unreadable file gives an empty line, which the caller replaces.
    std::getline(in, line);
    return line;
}

// "en_US.UTF-8@euro" -> "en_US"; the C locale counts as none.
std::string localeName(const char* value)
{
    if (!value || !*value)
        return std::string();
    std::string s(value);
    // With none of ".@:", npos keeps the whole value, so "de_DE" stays as it is.
    s = s.substr(0, s.find_first_of(".@:"));
    if (s == "C" || s == "POSIX")
        return std::string();
    return s;
}

std::string environmentLocale()
{
    // Order of precedence: the first variable that is set and not C or POSIX wins. en_US applies
    // when none does.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string s = localeName(std::getenv(name));
        if (!s.empty())
            return s;
    }
    return "en_US";
}

} // namespace

void gdevice_init()
{
    if (!manager)
        manager = new GGApplicationManager;
}

void gdevice_cleanup()
{
    delete manager;
    manager = nullptr;
}

g_id gdevice_addCallback(gevent_Callback callback, void* udata)
{
    return manager ? manager->callbacks_.addCallback(callback, udata) : 0;
}

void gdevice_removeCallback(gevent_Callback callback, void* udata)
{
    if (manager)
        manager->callbacks_.removeCallback(callback, udata);
}

void gdevice_enqueueEvent(int type, void* event, int free)
{
    if (!manager) {
        if (free)
            std::free(event);
        return;
    }
    gevent_enqueueEvent(manager->gid_, GGApplicationManager::callback_s, type, event, free, manager);
}

void gdevice_setContentScale(float scale)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // Zero or a negative scale falls back to 1.
    contentScale = scale > 0 ? scale : 1;
}

int gdevice_getScreenDensity()
{
    float scale;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        scale = contentScale;
    }
    // A desktop has no interface idiom: the phone density applies.
    return static_cast<int>(scale * 163);
}

void gdevice_setRecordOpenedUrls(bool record)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    recordUrls = record;
}

std::vector<std::string> gdevice_getOpenedUrls()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // Returns a copy, so the caller reads it without holding the lock.
    return openedUrls;
}

void gdevice_clearOpenedUrls()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    openedUrls.clear();
}

std::vector<std::string> getDeviceInfo()
{
    utsname u{};
    // u is zero-initialised, so its fields read as empty strings should uname leave them unfilled.
    uname(&u);
    std::string model = readFirstLine("/sys/devices/virtual/dmi/id/product_name");
    if (model.empty())
        model = u.sysname;
    // The platform name stays the one scripts test for.
    return {"iOS", u.release, model, "iPhone", u.machine};
}

void setKeepAwake(bool awake)
{
    // sdlapi() may only be used once the library is loaded, so the loaded test comes first.
    if (!sdlapi_loaded() || sdlapi().WasInit(SDL_INIT_VIDEO) == 0)
        return; // headless: no screen to keep on
    if (awake)
        sdlapi().DisableScreenSaver();
    else
        sdlapi().EnableScreenSaver();
}

std::string getLocale()
{
    return environmentLocale();
}

std::string getLanguage()
{
    // LANGUAGE lists the preferred languages, first the most wanted.
    const std::string preferred = localeName(std::getenv("LANGUAGE"));
    const std::string locale = preferred.empty() ? environmentLocale() : preferred;
    // LANGUAGE "fr:de" is cut at ':' by localeName, giving "fr". "pt_BR" gives "pt", and a name
    // without '_' stays whole.
    return locale.substr(0, locale.find('_'));
}

void vibrate()
{
    // No vibration motor on a desktop.
}

void openUrl(const char* url)
{
    if (!openable(url))
        return;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // While recording, the URL is stored instead of being launched.
        if (recordUrls) {
            openedUrls.emplace_back(url);
            return;
        }
    }
    char program[] = "xdg-open";
    std::string arg(url);
    // argv needs non-const char*, so the program name and URL live in writable buffers.
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid;
    // If the spawn fails, nothing is reported; the URL simply does not open.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return;
    // Reap the opener without making the caller wait for it.
    std::thread([pid] {
        int status;
        // Waiting reaps the child, so no finished opener lingers as a zombie.
        waitpid(pid, &status, 0);
    }).detach();
}

bool canOpenUrl(const char* url)
{
    // Reports the openUrl filter only, not whether an opener is installed.
    return openable(url);
}
