/*
 * Exposes a Lua MediaManager class that takes screenshots, saves pictures to the documents folder,
 * copies pictures to the host pictures folder, plays video and deletes files. Results travel as
 * queued events: a manager enqueues under its own gid, bridgeCallback forwards to
 * dispatchMediaEvent, and that function finds the manager's Lua object through a weak registry map
 * and raises a Lua event. A per-frame hook serves the pending screenshots and then advances each
 * live manager. State shared at file scope is the plugin's Lua state, the list of live managers,
 * the screenshot queue and the object map, which gmedia_open creates before it maps its manager.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "binderutil.h"
#include "eventdispatcher.h"
#include "geventdispatcherproxy.h"
#include "gevent.h"
#include "ggplugin.h"
#include "gimage.h"
#include "glsurface.h"
#include "gmedia.h"
#include "gmediamanager.h"
#include "gmediaplayback.h"
#include "gpath.h"
#include "gprint.h"
#include "gvfs.h"
#include "gvfsread.h"
#include "hostservices.h"
#include "luabinder.h"
#include "luautil.h"
#include "pluginutil.h"
#include "storefile.h"
#include "stringutil.h"

namespace {

// Registry key of the object map.
char objectMapKey;

// Set when the plugin starts and cleared on unload; while it is null, dispatchMediaEvent drops
// every event.
lua_State* pluginState = nullptr;

// Holds each constructed manager not yet destroyed; the constructor appends and the destructor
// erases, so the per-frame hook only reaches live objects.
std::vector<GMediaManager*>& liveManagers()
{
    static std::vector<GMediaManager*> managers;
    return managers;
}

// Screenshots asked and not yet taken, in the order asked: the manager and
// the frame (host_requestCapture).
struct ScreenshotRequest
{
    GMediaManager* manager;
    uint64_t frame;
};

// Served front first by takeScreenshots; the destructor removes a manager's entries so that a
// destroyed manager is never notified.
std::vector<ScreenshotRequest>& screenshotRequests()
{
    static std::vector<ScreenshotRequest> requests;
    return requests;
}

// The path of a received picture, or the reason a video failed.
struct TextEvent
{
    char* text;
};

// Any kind other than Received or Canceled is reported as videoComplete.
const char* eventName(int kind)
{
    switch (kind) {
    case GMediaManager::Received:
        return "mediaReceive";
    case GMediaManager::Canceled:
        return "mediaCancele";
    default:
        return "videoComplete";
    }
}

// The pictures of a frame capture are opaque: the alpha the stage left in
// the framebuffer means nothing in a photo.
void makeOpaque(GLImage* image)
{
    // Starts at the first alpha byte and steps one pixel at a time; a 2x1 image has 8 bytes, so
    // bytes 3 and 7 are set.
    for (size_t i = 3; i < image->rgba.size(); i += 4)
        image->rgba[i] = 255;
}

// Notes the frame step, serves pending screenshots, then advances each manager, in that order.
void enterFrameHook(lua_State*)
{
    GMediaManager::noteFrameStep();
    GMediaManager::takeScreenshots();
    // A manager may go away while another one's event is raised; work on a copy.
    const std::vector<GMediaManager*> managers = liveManagers();
    // A manager that is no longer in the live list was destroyed during an earlier call, so it is
    // skipped.
    for (GMediaManager* manager : managers)
        if (std::find(liveManagers().begin(), liveManagers().end(), manager) != liveManagers().end())
            manager->enterFrame();
}

} // namespace

// ---- shared helpers ---------------------------------------------------------

bool gmedia_fileExists(const std::string& nativePath)
{
    // An empty path is false without calling stat; any entry that stat accepts counts, directories
    // included.
    struct stat st;
    return !nativePath.empty() && stat(nativePath.c_str(), &st) == 0;
}

// The separators are tried in order and the first one found wins: "|D|a/b.png" gives "b.png"
// through '/', and "|D|pic.png" gives "pic.png" through '|'.
std::string gmedia_baseName(const std::string& path)
{
    for (char separator : {'/', '\\', '|'}) {
        const size_t at = path.rfind(separator);
        if (at != std::string::npos)
            return path.substr(at + 1);
    }
    return path;
}

// strftime returns 0 when the text does not fit in 64 bytes or is empty; "picture" is then used.
std::string gmedia_timeStamp(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    if (std::strftime(text, sizeof(text), format, &local) == 0)
        return "picture";
    return text;
}

// Tries stamp+suffix, then stamp-2+suffix, stamp-3+suffix and so on until a free name turns up. An
// empty native path ends the search and is returned as is. A path that was returned once is never
// returned again in this process, even if its file has not been written yet.
std::string gmedia_uniquePath(const std::string& directory, const std::string& stamp, const std::string& suffix)
{
    // Names handed out but not yet written (a blank image is saved later).
    static std::set<std::string> handedOut;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? stamp + suffix : stamp + "-" + std::to_string(n) + suffix;
        const std::string path = gpath_getNativePath((directory + name).c_str());
        if (path.empty())
            return path;
        if (!gmedia_fileExists(path) && handedOut.insert(path).second)
            return path;
    }
}

// Reads through the virtual file layer and writes through storefile_replace with mode 0644; the
// writer returns true only on a clean end of input, and false on a read error or a short write.
bool gmedia_copyFile(const std::string& from, const std::string& to, std::string* error)
{
    GFILE* in = gvfs_fopen(from.c_str(), "rb");
    if (!in) {
        *error = "cannot read " + from + ": " + gvfs_openFailure(errno);
        return false;
    }
    bool readFailed = false;
    const StoreReplace done = storefile_replace(to, 0644, [&](std::FILE* out) {
        char buffer[16384];
        for (;;) {
            const size_t got = gvfs_fread(buffer, 1, sizeof(buffer), in);
            if (got == 0) {
                readFailed = gvfs_ferror(in) != 0;
                return !readFailed;
            }
            if (std::fwrite(buffer, 1, got, out) != got)
                return false;
        }
    });
    // errno is taken before gvfs_fclose can change it.
    const int cause = errno;
    gvfs_fclose(in);
    if (done == StoreReplace::Done)
        return true;
    if (readFailed)
        *error = "cannot read " + from;
    else
        *error = "cannot write " + to + ": " + std::strerror(cause ? cause : ENOSPC);
    return false;
}

// Only paths on drive 0 with one of the listed extensions are copied, to "|D|" plus their base
// name; any other path is used where it is. A copy that already exists is kept and not written
// again.
bool gmedia_copyResourceToDocuments(const std::string& path, std::string* working, std::string* error)
{
    static const char* const kinds[] = {"jpeg", "jpg", "png", "wav", "lua"};
    const std::string extension = lowerExtension(path);
    const bool resource = gpath_getPathDrive(path.c_str()) == 0 &&
                          std::find_if(std::begin(kinds), std::end(kinds),
                                       [&](const char* kind) { return extension == kind; }) != std::end(kinds);
    if (!resource) {
        *working = path;
        return true;
    }
    *working = "|D|" + gmedia_baseName(path);
    const std::string target = gpath_getNativePath(working->c_str());
    if (target.empty()) {
        *error = "cannot copy " + path + ": the name is too long";
        return false;
    }
    if (gmedia_fileExists(target))
        return true;
    // The file layer unscrambles scrambled resources as it reads them.
    return gmedia_copyFile(path, target, error);
}

// Reads the header first, rejects oversized images before allocating, loads the pixels at their
// own component count, then expands them to RGBA.
bool gmedia_decodeFile(const std::string& path, GLImage* image, std::string* error)
{
    int width = 0, height = 0, comp = 0;
    int result = gimageio_parseImage(path.c_str(), &width, &height, &comp);
    // errno of the open that failed, taken before anything else can change it.
    int cause = errno;
    if (result == GIMAGE_NO_ERROR && !gmedia_sizeAllowed(width, height))
        result = GIMAGE_TOO_LARGE;
    std::vector<unsigned char> pixels;
    if (result == GIMAGE_NO_ERROR) {
        pixels.resize(static_cast<size_t>(width) * height * comp);
        result = gimageio_loadImage(path.c_str(), pixels.data(), pixels.size());
        cause = errno;
    }
    if (result != GIMAGE_NO_ERROR) {
        // Codes 1 to 5 index this table and any other code gives "unknown error"; the cannot-open
        // code is reported through errno instead.
        static const char* const reasons[] = {"", "", "not a PNG or JPEG image",
                                              "damaged image", "unsupported colour space", "image too large"};
        *error = "cannot load " + path + ": " +
                 (result == GIMAGE_CANNOT_OPEN_FILE ? gvfs_openFailure(cause)
                  : result > 0 && result <= 5       ? reasons[result]
                                                    : "unknown error");
        return false;
    }
    // Grey fills red, green and blue; a missing alpha is opaque.
    image->width = width;
    image->height = height;
    image->rgba.resize(static_cast<size_t>(width) * height * 4);
    // With comp 2, the pixel {80, 200} becomes {80, 80, 80, 200}; with comp 3, alpha is 255.
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
        const unsigned char* p = &pixels[i * comp];
        unsigned char* q = &image->rgba[i * 4];
        const bool grey = comp < 3;
        q[0] = p[0];
        q[1] = grey ? p[0] : p[1];
        q[2] = grey ? p[0] : p[2];
        q[3] = comp == 2 ? p[1] : comp == 4 ? p[3] : 255;
    }
    return true;
}

// Each side must lie between 1 and 8192 and the area must not exceed 16,777,216: 8192x2048 passes,
// 8192x2049 fails.
bool gmedia_sizeAllowed(double width, double height)
{
    return width >= 1 && height >= 1 && width <= 8192 && height <= 8192 && width * height <= 4096.0 * 4096.0;
}

// The weak table is stored in the registry, keyed by the address of objectMapKey.
void gmedia_createObjectMap(lua_State* L)
{
    luautil_newWeakTable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &objectMapKey);
}

void gmedia_mapObject(lua_State* L, const GReferenced* native, int index)
{
    // A relative index is made absolute before the map is pushed, because the push shifts it; with
    // 5 values on the stack, -1 becomes 5. Pseudo-indices are left unchanged.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &objectMapKey);
    // If the map was never created, nothing is stored.
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, index);
        luautil_rawSetByPointer(L, -2, native);
    }
    lua_pop(L, 1);
}

// Leaves exactly one value on the stack: the mapped object, or nil when there is no map or no
// entry.
void gmedia_pushMappedObject(lua_State* L, const GReferenced* native)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &objectMapKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    luautil_rawGetByPointer(L, -1, native);
    lua_remove(L, -2);
}

// ---- the manager --------------------------------------------------------------

GMediaManager::GMediaManager() : GEventDispatcherProxy(GTYPE_EVENTDISPATCHER)
{
    // The gid tags this manager's queued events so the destructor can drop them; the callback
    // receives this manager as udata.
    bridge_.gid = gid_next();
    bridge_.callbacks.addCallback(dispatchMediaEvent, this);
    liveManagers().push_back(this);
}

// The manager leaves the live list and the screenshot queue, and its callback and queued events
// are removed, before video and picker are torn down, so nothing queued can reach it afterwards.
GMediaManager::~GMediaManager()
{
    auto& managers = liveManagers();
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    auto& requests = screenshotRequests();
    requests.erase(std::remove_if(requests.begin(), requests.end(),
                                  [this](const ScreenshotRequest& request) { return request.manager == this; }),
                   requests.end());
    bridge_.callbacks.removeCallback(dispatchMediaEvent, this);
    gevent_removeEventsWithGid(bridge_.gid);
    stopVideo(false);
    if (picker_) {
        picker_->controller->forget();
        if (kitui::ViewController* presenter = picker_->controller->presentingViewController())
            presenter->dismissViewController(false, nullptr);
    }
}

// udata is the bridge_ that enqueue passes along with each event.
void GMediaManager::bridgeCallback(int type, void* event, void* udata)
{
    static_cast<Bridge*>(udata)->callbacks.dispatchEvent(type, event);
}

// When the text record cannot be made, a Received event goes out as Canceled without a record so
// the game still hears an end; other kinds go out without a record, and then carry no error field.
void GMediaManager::enqueue(int kind, const char* text)
{
    void* record = nullptr;
    if (text) {
        record = gevent_createEventStruct1(sizeof(TextEvent), offsetof(TextEvent, text), text);
        if (!record && kind == Received) {
            kind = Canceled;
        }
    }
    gevent_enqueueEvent(bridge_.gid, bridgeCallback, kind, record, 1, &bridge_);
}

void GMediaManager::mediaReceived(const std::string& path)
{
    enqueue(Received, path.c_str());
}

void GMediaManager::mediaCanceled()
{
    enqueue(Canceled, nullptr);
}

// Does nothing when the plugin is unloaded or the manager's Lua object is no longer in the map. It
// pushes the object and a new event, dispatches, and pops both.
void GMediaManager::dispatchMediaEvent(int type, void* event, void* udata)
{
    lua_State* L = pluginState;
    if (!L)
        return;
    gmedia_pushMappedObject(L, static_cast<GMediaManager*>(udata));
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    luautil_pushNewEvent(L, eventName(type));
    if (event) {
        lua_pushstring(L, static_cast<TextEvent*>(event)->text);
        // Received carries "path"; every other kind carries "error".
        lua_setfield(L, -2, type == Received ? "path" : "error");
    }
    luautil_dispatchEvent(L, -2, -1);
    lua_pop(L, 2);
}

bool GMediaManager::savePicture(const GLImage& image, std::string* path)
{
    // The name is claimed (made, empty) before the picture is written over
    // it, so that another run of the game saving in the same second takes
    // the next one.
    const std::string stamp = gmedia_timeStamp("%Y%m%d_%H%M%S");
    std::string error = "no documents folder";
    int claimed = -1;
    while (claimed < 0) {
        *path = gmedia_uniquePath("|D|", stamp, "_velmora.png");
        // An empty path leaves the error as "no documents folder".
        if (path->empty())
            break;
        claimed = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (claimed < 0 && errno != EEXIST) {
            error = *path + ": " + std::strerror(errno);
            break;
        }
    }
    if (claimed < 0) {
        gprint_error("media: cannot save the picture: %s", error.c_str());
        return false;
    }
    ::close(claimed);
    if (!gl_writePng(*path, image, &error)) {
        // The claimed empty file is removed, so a failed save leaves no file behind.
        std::remove(path->c_str());
        gprint_error("media: cannot save the picture: %s", error.c_str());
        return false;
    }
    return true;
}

void GMediaManager::takeScreenshot()
{
    const uint64_t frame = host_requestCapture();
    // Frame 0 means the capture was refused, so the result is Canceled at once.
    if (!frame) {
        mediaCanceled();
        return;
    }
    screenshotRequests().push_back({this, frame});
}

void GMediaManager::takeScreenshots()
{
    auto& requests = screenshotRequests();
    while (!requests.empty()) {
        // The requests of one frame share its picture, each with a file of
        // its own.
        const uint64_t frame = requests.front().frame;
        GLImage image;
        const host_Capture got = host_takeCapture(frame, &image);
        // Nothing is served while the front frame is not ready; later frames wait behind it until
        // a later frame step.
        if (got == host_Capture::NotYet)
            return;
        if (got == host_Capture::Taken)
            makeOpaque(&image);
        // Every request for this frame is removed and answered; a capture that was not Taken, or a
        // failed save, answers Canceled.
        while (!requests.empty() && requests.front().frame == frame) {
            GMediaManager* manager = requests.front().manager;
            requests.erase(requests.begin());
            std::string path;
            if (got == host_Capture::Taken && savePicture(image, &path))
                manager->mediaReceived(path);
            else
                manager->mediaCanceled();
        }
    }
}

void GMediaManager::enterFrame()
{
    advanceVideo();
}

// Resources are first copied to the documents folder, then the file is copied into the host
// pictures folder under a free name with the same stem and extension: "photo.png" becomes
// "photo-2.png" if "photo.png" is taken, and a name without a dot keeps no extension.
void GMediaManager::postPicture(const std::string& path)
{
    std::string working, error;
    if (!gmedia_copyResourceToDocuments(path, &working, &error)) {
        gprint_error("media: %s", error.c_str());
        return;
    }
    const std::string source = gpath_getNativePath(working.c_str());
    const std::string directory = host_picturesDirectory();
    // The result is not checked; a folder that already exists is fine.
    mkdir(directory.c_str(), 0755);
    std::string name = gmedia_baseName(source);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string target = gmedia_uniquePath(directory + "/", stem, extension);
    if (target.empty() || !gmedia_copyFile(source, target, &error))
        gprint_error("media: cannot add the picture to %s: %s", directory.c_str(),
                     target.empty() ? "the name is too long" : error.c_str());
}

// Refuses drive-0 paths and paths under a read-only root. A root matches only at a boundary:
// "/app/res" covers "/app/res/a.png" but not "/app/resources/a.png". A missing file returns false
// without any attempt to remove it.
bool GMediaManager::deleteFile(const std::string& path)
{
    const std::string native = gpath_getNativePath(path.c_str());
    bool resource = gpath_getPathDrive(path.c_str()) == 0;
    for (const std::string& root : gpath_getReadOnlyRoots()) {
        if (!root.empty() && native.compare(0, root.size(), root) == 0 &&
            (native.size() == root.size() || native[root.size()] == '/' || root.back() == '/'))
            resource = true;
    }
    if (resource) {
        gprint_error("media: deleteFile refuses the project's file %s", path.c_str());
        return false;
    }
    if (!gmedia_fileExists(native))
        return false;
    return std::remove(native.c_str()) == 0;
}

// ---- the plugin and the MediaManager class -----------------------------------

namespace {

GMediaManager* checkManager(lua_State* L)
{
    return pluginutil_checkProxy<GMediaManager>(L, 1, "MediaManager");
}

// Acts only on pointer-sized userdata with a non-null slot; the slot is cleared before unref, so a
// second finalization does nothing.
int managerFinalizer(lua_State* L)
{
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    if (slot && lua_objlen(L, 1) == sizeof(void*) && *slot) {
        auto* object = static_cast<GReferenced*>(*slot);
        *slot = nullptr;
        if (GProxy* proxy = object->proxy())
            proxy->unref();
    }
    return 0;
}

int isCameraAvailable(lua_State* L)
{
    checkManager(L);
    lua_pushboolean(L, 0); // no camera on the desktop
    return 1;
}

int takeScreenshot(lua_State* L)
{
    checkManager(L)->takeScreenshot();
    return 0;
}

int takePicture(lua_State* L)
{
    checkManager(L); // without a camera the call does nothing
    return 0;
}

int getPicture(lua_State* L)
{
    checkManager(L)->getPicture();
    return 0;
}

// A path with no file behind it is ignored silently.
int postPicture(lua_State* L)
{
    GMediaManager* manager = checkManager(L);
    const char* path = binderutil_checkString(L, 2);
    if (gmedia_fileExists(gpath_getNativePath(path)))
        manager->postPicture(path);
    return 0;
}

int playVideo(lua_State* L)
{
    GMediaManager* manager = checkManager(L);
    const char* path = binderutil_checkString(L, 2);
    // A missing file ends at once with its reason, as any other that
    // cannot play: a game waiting for the end is not left waiting.
    manager->playVideo(path, lua_toboolean(L, 3) != 0);
    return 0;
}

// Argument 1 is not checked and the result is not returned to Lua.
int deleteFile(lua_State* L)
{
    const char* path = binderutil_checkString(L, 2);
    GMediaManager::deleteFile(path);
    return 0;
}

} // namespace

// Order matters: the object map must exist before gmedia_mapObject, or the mapping is skipped
// silently and this manager's events never reach Lua. One manager is made, set as the global
// mediamanager, and returned.
int gmedia_open(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"isCameraAvailable", isCameraAvailable},
        {"takeScreenshot", takeScreenshot},
        {"takePicture", takePicture},
        {"getPicture", getPicture},
        {"postPicture", postPicture},
        {"playVideo", playVideo},
        {"deleteFile", deleteFile},
        {nullptr, nullptr},
    };
    binder_createClass(L, "MediaManager", "EventDispatcher", nullptr, managerFinalizer, functions);
    gmedia_createImageClass(L);
    gmedia_createObjectMap(L);

    lua_getglobal(L, "Event");
    // Without an Event table, the constants are not set.
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "mediaReceive");
        lua_setfield(L, -2, "MEDIA_RECEIVE");
        lua_pushstring(L, "mediaCancele");
        lua_setfield(L, -2, "MEDIA_CANCEL");
        lua_pushstring(L, "videoComplete");
        lua_setfield(L, -2, "VIDEO_COMPLETE");
    }
    lua_pop(L, 1);

    auto* manager = new GMediaManager;
    binder_pushInstance(L, "MediaManager", manager->object());
    gmedia_mapObject(L, manager, -1);
    // The copy is consumed by setglobal, and the original stays on the stack as the return value.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "mediamanager");
    return 1;
}

// On start, it records the Lua state and installs the frame hook if a starting plugin is given.
// Unload clears the state and returns without calling pluginutil_main; every other type goes
// straight to pluginutil_main.
const char* gmedia_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"media", gmedia_open}};
    if (type == GGPLUGIN_START) {
        pluginState = L;
        GMediaManager::forgetFrameSteps();
        if (GGPlugin* plugin = ggplugin_starting())
            plugin->enterFrame = enterFrameHook;
    } else if (type == GGPLUGIN_UNLOAD) {
        pluginState = nullptr;
        return nullptr;
    }
    return pluginutil_main(L, type, preloads, 1, "GMedia", "1.0");
}
