#include "vrkbhttp.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "binderutil.h"
#include "gpath.h"
#include "gprint.h"
#include "gvfs.h"
#include "md5.h"
#include "storereplacement.h"
#include "vrkbcallbacks.h"
#include "vrkbhttpresult.h"

namespace {

// Bodies kept in memory; a file takes what the disk takes.
constexpr size_t kMaxMemoryBody = 64u << 20;
// What a time-out of 0 (or none) means: a dead peer cannot hold a request
// for ever.
constexpr double kDefaultTimeoutSeconds = 60;

const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT", "DELETE"};

// Main thread only.
lua_State* httpState = nullptr;
char callbacksKey;
// Requests that have not ended: their id to the network layer's handle.
std::map<g_id, g_id> live;

// New files get the mode "wb" would give them.
unsigned fileMode()
{
    static const unsigned mode = [] {
        unsigned mask = 022;
        if (FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[128];
            while (std::fgets(line, sizeof(line), status))
                if (std::sscanf(line, "Umask: %o", &mask) == 1)
                    break;
            std::fclose(status);
        }
        return 0666u & ~mask;
    }();
    return mode;
}

// The file of a download. Written on the network thread as the body
// arrives, into a temporary file beside the target; finished on the main
// thread once the transfer has ended (the event queue orders the two), where
// it replaces the target only when the transfer and its checks succeeded. A
// failed download leaves the earlier file as it was.
struct Download
{
    Download(std::string path, bool writable) : path(std::move(path)), writable(writable) {}
    ~Download()
    {
        if (inPlace && file)
            std::fclose(file);
    }

    // Opened when the first bytes come (or at the end, for an empty body).
    // A link is followed to its file; what is not a regular file (a device)
    // is written in place, as nothing can take its place.
    bool open()
    {
        if (file || failed)
            return !failed;
        if (writable) {
            std::string target = path;
            char real[PATH_MAX];
            struct stat st;
            if (::realpath(path.c_str(), real)) {
                target = real;
                inPlace = ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
            } else {
                // A dangling link: its file is made through it.
                inPlace = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            }
            file = inPlace ? std::fopen(target.c_str(), "wb") : replacement.open(target, fileMode());
        }
        failed = !file;
        if (file)
            MD5Init(&md5);
        return file != nullptr;
    }

    bool write(const char* data, size_t length)
    {
        if (!open())
            return false;
        if (std::fwrite(data, 1, length, file) != length) {
            failed = true;
            return false;
        }
        size += static_cast<int64_t>(length);
        MD5Update(&md5, data, length);
        return true;
    }

    // Closes the temporary file and keeps its digest as base64 text.
    bool finish()
    {
        if (!open())
            return false;
        failed = inPlace ? std::fclose(file) != 0 : !replacement.close();
        file = nullptr;
        unsigned char digest[16];
        if (MD5Final(digest, &md5))
            base64 = vrkb_base64Digest(digest); // else there is no digest to check
        return !failed;
    }

    // The finished file takes the target's place.
    bool commit()
    {
        failed = !inPlace && !replacement.commit();
        return !failed;
    }

    const std::string path;
    const bool writable;
    StoreReplacement replacement;
    bool inPlace = false;
    FILE* file = nullptr;
    bool failed = false;
    int64_t size = 0;
    MD5_CTX md5;
    std::string base64;
};

// The pieces of the body a sink has not had yet. The network thread adds
// them; the main thread hands them to the sink, a bounded share of each frame.
// While all its slots are taken the transfer waits (ghttp_Take::Pause), so a
// slow sink holds neither the frames nor the memory. The slots keep their
// storage: once warm, neither side allocates.
class SinkQueue
{
public:
    static constexpr size_t kSlots = 64;

    // Network thread: whether a piece may be added now; false marks the
    // transfer as waiting. A closed queue takes (and drops) everything.
    bool hasRoom()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || count_ < kSlots)
            return true;
        paused_ = true;
        return false;
    }

    // Network thread, after hasRoom.
    void push(const char* data, size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || count_ == kSlots)
            return;
        if (slots_.empty())
            slots_.resize(kSlots); // with the first piece: a request waiting its turn holds none
        slots_[(head_ + count_) % kSlots].assign(data, size);
        ++count_;
    }

    // Main thread: the oldest piece, which stays put until pop (the network
    // thread writes only free slots).
    bool front(const char** data, size_t* size)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == 0)
            return false;
        *data = slots_[head_].data();
        *size = slots_[head_].size();
        return true;
    }

    // Main thread. Returns whether the transfer is to go on: it waited and
    // half the slots are free again.
    bool pop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == 0)
            return false;
        head_ = (head_ + 1) % kSlots;
        --count_;
        return wake(count_ <= kSlots / 2);
    }

    // Main thread: the sink wants nothing more. Returns whether the
    // transfer is to go on.
    bool close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        count_ = 0;
        return wake(true);
    }

    bool empty()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_ == 0;
    }

private:
    bool wake(bool room)
    {
        if (!paused_ || !room)
            return false;
        paused_ = false;
        return true;
    }

    std::mutex mutex_;
    std::vector<std::string> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
    bool paused_ = false;
    bool closed_ = false;
};

struct HTTPClientContext
{
    HTTPRequest request;
    std::unique_ptr<Download> download;
    std::unique_ptr<SinkQueue> sink;
    g_id transfer = 0; // the network layer's handle
    // The result, once the transfer ended while the sink still had pieces
    // to get: it follows them.
    std::unique_ptr<HTTPResult> result;
};

// Main thread: the requests with a sink, in the order they were made, until
// their result has been delivered (never destroyed: nothing of it for the
// exit handlers).
std::vector<std::shared_ptr<HTTPClientContext>>& sinks = *new std::vector<std::shared_ptr<HTTPClientContext>>;
// The one of them served first in the next frame.
size_t sinkTurn = 0;
// Of each frame, the sinks get this long (at least one piece, if any).
constexpr auto kSinkShare = std::chrono::microseconds(4000);

[[noreturn]] void raiseFieldType(lua_State* L, const char* field, const char* expected, int index)
{
    luautil_argError(L, 1, lua_pushfstring(L, "%s: %s expected, got %s", field, expected, luaL_typename(L, index)));
}

// Pushes options[name] and returns true; nil: pushes nothing, returns false.
bool optionalField(lua_State* L, const char* name, int type, const char* typeName)
{
    lua_getfield(L, 1, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    if (lua_type(L, -1) != type)
        raiseFieldType(L, name, typeName, -1);
    return true;
}

// The string on top, every byte of it, popped.
std::string popString(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string copy(text, length);
    lua_pop(L, 1);
    return copy;
}

// A header name or value: a string or a number, read without turning the
// table's key into a string (which would upset the traversal).
std::string headerText(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        raiseFieldType(L, "headers", "string", index);
    lua_pushvalue(L, index);
    return popString(L);
}

bool holdsLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

bool sameName(const std::string& a, const char* lower)
{
    const size_t n = std::strlen(lower);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

bool hasHeader(const ghttp_Headers& headers, const char* lower)
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, lower); });
}

void readHeaders(lua_State* L, HTTPRequest& request)
{
    if (optionalField(L, "headers", LUA_TTABLE, "table")) {
        const int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table)) {
            std::string name = headerText(L, -2);
            std::string value = headerText(L, -1);
            if (holdsLineBreak(name) || holdsLineBreak(value))
                luautil_argError(L, 1, "headers: a name or value holds CR or LF");
            request.headers.emplace_back(std::move(name), std::move(value));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    if (!hasHeader(request.headers, "user-agent"))
        request.headers.emplace_back("User-Agent", "Velmora");
}

void readMethod(lua_State* L, HTTPRequest& request)
{
    if (!optionalField(L, "method", LUA_TSTRING, "string"))
        return;
    size_t length = 0;
    const char* written = lua_tolstring(L, -1, &length);
    std::string method(written, length);
    for (char& c : method) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (std::none_of(std::begin(kMethods), std::end(kMethods), [&](const char* m) { return method == m; }))
        luautil_argError(L, 1,
                         lua_pushfstring(L, "method: one of the following expected: GET, HEAD, POST, PUT, or DELETE; got %s",
                                         written));
    request.method = method;
    lua_pop(L, 1);
}

// Calls the source until it returns nothing more; its chunks are the body.
void readSource(lua_State* L, HTTPRequest& request)
{
    if (!optionalField(L, "source", LUA_TFUNCTION, "function"))
        return;
    if (!request.content.empty())
        luautil_error(L, "Both content and source are provided.");
    const int source = lua_gettop(L);
    for (;;) {
        lua_pushvalue(L, source);
        lua_call(L, 0, 2);
        if (!lua_isnil(L, -2)) {
            if (lua_type(L, -2) != LUA_TSTRING)
                luautil_error(L, "source: string expected, got %s", luaL_typename(L, -2));
            size_t length = 0;
            const char* chunk = lua_tolstring(L, -2, &length);
            request.content.append(chunk, length);
            lua_pop(L, 2);
            continue;
        }
        if (!lua_isnil(L, -1)) {
            if (lua_type(L, -1) != LUA_TSTRING)
                luautil_error(L, "source: string expected, got %s", luaL_typename(L, -1));
            lua_error(L);
        }
        lua_pop(L, 2);
        break;
    }
    lua_pop(L, 1);
}

void readTimeout(lua_State* L, HTTPRequest& request)
{
    lua_getfield(L, 1, "timeout");
    switch (lua_type(L, -1)) {
    case LUA_TNIL:
        break;
    case LUA_TNUMBER:
        request.connectTimeout = request.readTimeout = lua_tonumber(L, -1);
        break;
    case LUA_TTABLE:
        lua_getfield(L, -1, "connect");
        if (lua_type(L, -1) != LUA_TNUMBER)
            raiseFieldType(L, "timeout.connect", "number", -1);
        request.connectTimeout = lua_tonumber(L, -1);
        lua_getfield(L, -2, "read");
        if (lua_type(L, -1) != LUA_TNUMBER)
            raiseFieldType(L, "timeout.read", "number", -1);
        request.readTimeout = lua_tonumber(L, -1);
        lua_pop(L, 2);
        break;
    default:
        luautil_argError(L, 1, lua_pushfstring(L, "timeout: number or table expected, got %s", luaL_typename(L, -1)));
    }
    lua_pop(L, 1);
}

long milliseconds(double seconds)
{
    if (!(seconds > 0))
        seconds = kDefaultTimeoutSeconds;
    // Beyond three weeks a limit means nothing; curl takes a long.
    return static_cast<long>(std::ceil(std::min(seconds, 2.0e6) * 1000));
}

// Main thread: the sink's end, then the callback with the result table.
void requestDone(g_id id, HTTPResult& result)
{
    lua_State* L = httpState;
    if (!L)
        return;
    getCallbackField(L, &callbacksKey, id, "sink");
    if (lua_isfunction(L, -1)) {
        int count = 0;
        if (!result.error.empty()) {
            lua_pushnil(L);
            lua_pushlstring(L, result.error.data(), result.error.size());
            count = 2;
        }
        callOrDeferError(L, count, 0);
    } else {
        lua_pop(L, 1);
    }
    const int pushed = takeCallback(L, &callbacksKey, id);
    if (pushed == 0)
        return;
    vrkb_pushHttpResult(L, result);
    callOrDeferError(L, pushed, 0);
}

// Main thread: the oldest piece to the sink; a sink that answers nil (or is
// gone) gets nothing more. Returns whether a piece was handed over.
bool feedSink(lua_State* L, HTTPClientContext& context)
{
    SinkQueue& queue = *context.sink;
    const char* data = nullptr;
    size_t size = 0;
    if (!queue.front(&data, &size))
        return false;
    const g_id id = context.request.id;
    getCallbackField(L, &callbacksKey, id, "sink");
    bool more = lua_isfunction(L, -1);
    if (more) {
        lua_pushlstring(L, data, size);
        if (callOrDeferError(L, 1, 2) == 2) {
            more = !lua_isnil(L, -2);
            lua_pop(L, 2);
            if (!more) {
                lua_pushnil(L);
                setCallbackField(L, &callbacksKey, id, "sink", -1);
                lua_pop(L, 1);
            }
        }
    } else {
        lua_pop(L, 1);
    }
    const bool resume = more ? queue.pop() : queue.close();
    if (resume)
        ghttp_resume(context.transfer);
    return true;
}

// Main thread, each frame: the sinks' share of it, then the results whose
// pieces have all been handed over.
void serveSinks(lua_State* L)
{
    if (L != httpState || sinks.empty())
        return;
    const auto end = std::chrono::steady_clock::now() + kSinkShare;
    // A piece to each sink in turn, until none has any or the share is
    // spent; the next frame starts where this one stopped. The list only
    // grows meanwhile (a sink that starts a request): newcomers wait for the
    // next frame.
    const size_t count = sinks.size();
    size_t turn = sinkTurn % count;
    for (size_t idle = 0; idle < count && std::chrono::steady_clock::now() < end;) {
        const std::shared_ptr<HTTPClientContext> context = sinks[turn];
        idle = feedSink(L, *context) ? 0 : idle + 1;
        turn = (turn + 1) % count;
        if (httpState != L)
            return;
    }
    sinkTurn = turn;
    for (size_t i = 0; i < sinks.size();) {
        const std::shared_ptr<HTTPClientContext> context = sinks[i];
        if (!context->result || !context->sink->empty()) {
            ++i;
            continue;
        }
        sinks.erase(sinks.begin() + static_cast<std::ptrdiff_t>(i));
        std::unique_ptr<HTTPResult> result = std::move(context->result);
        requestDone(context->request.id, *result);
        if (httpState != L)
            return;
    }
}

void finished(HTTPClientContext& context, ghttp_Result&& transfer)
{
    const HTTPRequest& request = context.request;
    live.erase(request.id);
    Download* download = context.download.get();
    HTTPResult result;
    if (transfer.failure == ghttp_Failure::None && (!download || download->finish())) {
        result.status = transfer.status;
        result.headers = std::move(transfer.headers);
        if (!download) {
            result.content = std::move(transfer.body);
        } else if (request.method != "HEAD") {
            // A HEAD answer's length and digest are those of a body not sent.
            result.size = download->size;
            result.md5 = download->base64;
        }
        if (download && vrkb_downloadChecksPass(result) && !download->commit()) {
            result = HTTPResult();
            result.error = "Cannot write file " + request.filename + ".";
        }
    } else if (download && download->failed) {
        result.error = "Cannot write file " + request.filename + ".";
    } else {
        result.error = ghttp_failureText(transfer);
    }
    // Whatever was not committed goes now, before the script hears of it.
    if (download)
        download->replacement.discard();
    if (context.sink && !context.sink->empty()) {
        context.result = std::make_unique<HTTPResult>(std::move(result));
        return;
    }
    if (context.sink)
        std::erase_if(sinks, [&](const auto& c) { return c.get() == &context; });
    requestDone(request.id, result);
}

void start(HTTPRequest&& request)
{
    auto context = std::make_shared<HTTPClientContext>();
    context->request = std::move(request);
    const HTTPRequest& r = context->request;
    ghttp_Request transfer = vrkb_httpTransfer(r);
    if (!r.filename.empty()) {
        // The engine's drives keep their own rule: nothing is written to
        // the read-only one.
        const int drive = gpath_getPathDrive(r.filename.c_str());
        const bool writable = !r.nativePath.empty() &&
                              !(drive != -1 && (gpath_getDriveFlags(drive) & GPATH_RO)) &&
                              !gvfs_isReadOnlyPath(r.nativePath.c_str(), false);
        context->download = std::make_unique<Download>(r.nativePath, writable);
    }
    if (r.hasSink) {
        context->sink = std::make_unique<SinkQueue>();
        sinks.push_back(context);
    }
    if (context->download || r.hasSink) {
        transfer.received = [context](const char* data, size_t size) {
            HTTPClientContext& c = *context;
            if (c.sink && !c.sink->hasRoom())
                return ghttp_Take::Pause;
            if (c.download && !c.download->write(data, size))
                return ghttp_Take::Stop;
            if (c.sink)
                c.sink->push(data, size);
            return ghttp_Take::Taken;
        };
    }
    transfer.done = [context](ghttp_Result&& result) { finished(*context, std::move(result)); };
    if (!r.trusted) {
        static bool warned = false;
        if (!warned)
            gprint_error("vrkb.http: a request accepts any certificate (trusted = false)");
        warned = true;
    }
    const g_id handle = ghttp_start(std::move(transfer));
    context->transfer = handle;
    live[r.id] = handle;
}

int request(lua_State* L)
{
    binderutil_checkType(L, 1, LUA_TTABLE);
    // The callback and its data keep their places under what is pushed.
    lua_settop(L, 3);
    HTTPRequest request;

    lua_getfield(L, 1, "url");
    if (lua_type(L, -1) != LUA_TSTRING)
        raiseFieldType(L, "url", "string", -1);
    request.url = popString(L);
    readMethod(L, request);
    readHeaders(L, request);
    if (optionalField(L, "content", LUA_TSTRING, "string"))
        request.content = popString(L);
    readSource(L, request);
    readTimeout(L, request);
    if (optionalField(L, "trusted", LUA_TBOOLEAN, "boolean")) {
        request.trusted = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    if (optionalField(L, "filename", LUA_TSTRING, "string")) {
        request.filename = lua_tostring(L, -1);
        request.nativePath = gpath_getNativePath(request.filename.c_str());
        lua_pop(L, 1);
    }
    // The callback's check comes first, as it would when registering; the
    // sink's before anything is registered, so a bad sink leaves no entry.
    if (!lua_isnoneornil(L, 2))
        binderutil_checkType(L, 2, LUA_TFUNCTION);
    const bool hasSink = optionalField(L, "sink", LUA_TFUNCTION, "function");
    const int sink = lua_gettop(L);

    request.id = registerCallback(L, &callbacksKey, 1);
    if (hasSink) {
        // Without a callback function there is no entry to keep it in: an
        // error, as the entry's absence makes it.
        setCallbackField(L, &callbacksKey, request.id, "sink", sink);
        request.hasSink = true;
    }
    const g_id id = request.id;
    start(std::move(request));
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
    return 1;
}

} // namespace

ghttp_Request vrkb_httpTransfer(const HTTPRequest& request)
{
    ghttp_Request t;
    t.method = request.method;
    t.url = request.url;
    t.headers = request.headers;
    t.body = request.content;
    t.hasBody = !request.content.empty();
    t.refuseBadHeaders = true;
    t.protocols = "http,https";
    t.maxRedirects = 10;
    t.verifyPeer = request.trusted;
    // The shared cookies go only to peers whose certificate was checked.
    t.keepCookies = request.trusted;
    t.connectTimeoutMs = milliseconds(request.connectTimeout);
    t.timeoutMs = 0;
    t.idleTimeoutMs = milliseconds(request.readTimeout);
    const bool toFile = !request.filename.empty();
    // A sink takes the body as it comes: the cap is for a body kept whole.
    t.keepBody = !toFile && !request.hasSink;
    t.maxBodyBytes = t.keepBody ? kMaxMemoryBody : SIZE_MAX;
    // A file's length is checked against the answer's: compressed answers
    // only when the script asks for them.
    t.decodeContent = !toFile || hasHeader(request.headers, "accept-encoding");
    t.reportProgress = false;
    return t;
}

void vrkb_registerHttp(lua_State* L, int table)
{
    httpState = L;
    createCallbackTable(L, &callbacksKey);
    lua_newtable(L);
    for (const char* method : kMethods) {
        lua_pushstring(L, method);
        lua_setfield(L, -2, method);
    }
    lua_pushcfunction(L, request);
    lua_setfield(L, -2, "request");
    lua_setfield(L, table, "http");
}

void vrkb_httpEnterFrame(lua_State* L)
{
    serveSinks(L);
}

void vrkb_unloadHttp(lua_State* L)
{
    if (httpState != L)
        return;
    for (const auto& [id, handle] : live)
        ghttp_close(handle);
    live.clear();
    sinks.clear();
    removeCallbackTable(L, &callbacksKey);
    httpState = nullptr;
}
