#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gevent.h"

// The engine's one network layer: HTTP(S) over libcurl on one network
// thread (a multi handle fed by a command queue; requests past the connection
// caps below wait in the thread's own queue). Results reach the main
// thread through the event queue; a request closed meanwhile reports
// nothing. The plain ghttp_ entry points serve the scripts' loads; other
// clients (the account kit, the game module) describe their own rules per
// request with ghttp_Request.

struct ghttp_Header
{
    const char* name;
    const char* value;
};

// The types a request's callback is called with, each with its record.
enum
{
    GHTTP_RESPONSE_EVENT = 0,
    GHTTP_ERROR_EVENT = 1,
    GHTTP_PROGRESS_EVENT = 2,
};

// GHTTP_RESPONSE_EVENT.
struct ghttp_ResponseEvent
{
    void* data; // the body, stored right behind the record
    int size;
    int httpStatusCode; // -1 when no response was received
};

// GHTTP_ERROR_EVENT.
struct ghttp_ErrorEvent
{
    const char* description; // why, as text; never null
};

// GHTTP_PROGRESS_EVENT.
struct ghttp_ProgressEvent
{
    int bytesLoaded;
    int bytesTotal; // -1 when the answer does not announce its length
};

using ghttp_Headers = std::vector<std::pair<std::string, std::string>>;

// What a consumer of the body did with a piece.
enum class ghttp_Take
{
    Taken,
    // Nothing of the piece was taken: the transfer waits, keeping its
    // connection, until ghttp_resume, and the same piece comes again.
    Pause,
    Stop, // ends the transfer with the failure Other
};

// Open connections: at most this many towards one host (scheme, name and
// port) and in all. A request beyond them waits its turn, in the order the
// requests were started, holding no descriptor; its time-outs count from
// when it starts.
inline constexpr int ghttp_kMaxHostConnections = 6;
inline constexpr int ghttp_kMaxConnections = 24;

// Why a request failed.
enum class ghttp_Failure
{
    None,
    Refused,        // a bad URL or header, a scheme other than the allowed ones
    TooLarge,       // the body passed the request's cap
    BadAnswer,      // an answer the layer cannot read (a bad Content-Length, ...)
    TimedOut,
    CannotResolve,
    CannotConnect,
    NotConnected,   // no network to reach the host on (the socket's "network unreachable")
    ConnectionLost, // cut short, nothing received, send or receive failed
    Untrusted,      // the peer's certificate did not verify
    Tls,            // the TLS handshake failed
    TooManyRedirects,
    Other,
};

struct ghttp_Result
{
    int status = -1; // of the last response received
    ghttp_Headers headers;
    std::string body;
    ghttp_Failure failure = ghttp_Failure::None;
    std::string description; // of the failure
};

// What a failed request tells its caller: its description, or a plain
// sentence where it has none. Lives as long as the result.
const char* ghttp_failureText(const ghttp_Result& result);

// What a client asks for. Defaults are the scripts' loads.
struct ghttp_Request
{
    std::string method = "GET";
    std::string url;
    // Applied in order; a later header of the same name (case-insensitive)
    // replaces the earlier one, so a caller may replace the user agent.
    ghttp_Headers headers;
    std::string body;
    bool hasBody = false; // POST and PUT only
    // A header whose name or value holds CR, LF or NUL (or a bad name):
    // refuse the request, or only leave that header out.
    bool refuseBadHeaders = true;
    std::string protocols = "http,https"; // allowed schemes, redirects included
    long maxRedirects = 10;               // 0: a redirect answer is the answer
    std::string caFile;                   // empty: the system's trust store
    // False only on the caller's explicit say: any certificate is accepted.
    bool verifyPeer = true;
    // Ask for compressed answers (every coding the layer decodes) and hand
    // on the decoded body; a caller's own Accept-Encoding header is sent in
    // place of the layer's list.
    bool decodeContent = false;
    long connectTimeoutMs = 30000;
    long timeoutMs = 0;                   // whole exchange; 0: none
    long idleTimeoutMs = 60000;           // no byte for this long ends it; 0: never
    size_t maxBodyBytes = 64u << 20;
    bool reportProgress = true;
    // Send and keep cookies in the process's one in-memory cookie store,
    // which the scripts' loads and the game module's requests share; never
    // written to disk.
    bool keepCookies = false;
    // Called on the network thread with each piece of the final answer's
    // body as it arrives (after the cap check).
    std::function<ghttp_Take(const char* data, size_t size)> received;
    // False: the body only goes to received, and only an announced length
    // is held against maxBodyBytes.
    bool keepBody = true;
    // Called on the main thread. progress: body bytes so far and the
    // announced length (-1 when unknown). done: exactly once, unless closed.
    std::function<void(int64_t loaded, int64_t total)> progress;
    std::function<void(ghttp_Result&&)> done;
};

// Starts the request from any thread; returns its handle. A request the
// layer refuses still gets a handle and ends with its failure, queued like
// any other result.
g_id ghttp_start(ghttp_Request request);
// Cancels an open request and drops its queued events; nothing of it is
// delivered afterwards. Any thread. False when it was not open.
bool ghttp_close(g_id id);
// A transfer its consumer paused goes on. Any thread; nothing for a request
// that is not paused or not open.
void ghttp_resume(g_id id);

void ghttp_init();
// Closes every load, then stops the network thread (it starts again with
// the next request) and forgets the kept cookies. Every client's open
// request ends without a result.
void ghttp_cleanup();

g_id ghttp_get(const char* url, const ghttp_Header* header, gevent_Callback callback, void* udata);
g_id ghttp_post(const char* url, const ghttp_Header* header, const void* data, size_t size,
                gevent_Callback callback, void* udata);
g_id ghttp_put(const char* url, const ghttp_Header* header, const void* data, size_t size,
               gevent_Callback callback, void* udata);
g_id ghttp_delete(const char* url, const ghttp_Header* header, gevent_Callback callback, void* udata);
// The form the entry points above share; headers may hold any bytes (the
// layer refuses the bad ones), body is sent for POST and PUT only.
g_id ghttp_load(const char* method, const std::string& url, const ghttp_Headers& headers, const char* body,
                size_t size, gevent_Callback callback, void* udata);
// Closes every load started through the entry points above (not the other
// clients' requests).
void ghttp_closeAll();

// Percent-escapes the bytes of a URL that may not appear in one: space,
// " < > [ \ ] ^ ` { | } DEL, every byte from 0x80 up, and a % that does not
// start an escape. Control bytes are copied: the layer refuses such a URL.
std::string escapeUrl(const char* url, size_t length);

// The answer as it arrives: status lines, header lines and body chunks
// through curl's callbacks (also fed from memory by the fuzz target).
class ghttp_Answer
{
public:
    explicit ghttp_Answer(size_t maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

    // curl's header and write callbacks; user is the ghttp_Answer. A
    // returned count short of the input ends the transfer.
    static size_t headerCallback(char* data, size_t size, size_t count, void* user);
    static size_t writeCallback(char* data, size_t size, size_t count, void* user);

    bool headerLine(const char* data, size_t length);
    // Whether bodyChunk would take that many bytes more.
    bool bodyFits(size_t length) const
    {
        return failure_ == ghttp_Failure::None && body_.size() <= maxBodyBytes_ && length <= maxBodyBytes_ - body_.size();
    }
    bool bodyChunk(const char* data, size_t length);

    // The headers of the last response ended with their blank line.
    bool headersEnded() const { return headersEnded_; }
    int status() const { return status_; }
    int64_t contentLength() const { return contentLength_; }
    const ghttp_Headers& headers() const { return headers_; }
    std::string& body() { return body_; }
    ghttp_Failure failure() const { return failure_; }
    const std::string& failureText() const { return failureText_; }

    // Kept per answer; the rest are read and dropped.
    static constexpr size_t kMaxHeaders = 200;
    // Whatever an answer announces, no more is set aside before it arrives.
    static constexpr size_t kMaxPreallocation = 1u << 20;

private:
    bool fail(ghttp_Failure failure, std::string text);

    size_t maxBodyBytes_;
    int status_ = -1;
    bool headersEnded_ = false;
    int64_t contentLength_ = -1;
    ghttp_Headers headers_;
    std::string body_;
    ghttp_Failure failure_ = ghttp_Failure::None;
    std::string failureText_;
};
