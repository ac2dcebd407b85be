/*
 * Runs HTTP requests through libcurl on one background thread and reports them on the main thread
 * through the event queue. Each request is a Job registered by handle in a locked open table;
 * startJob checks it and hands it to Network, whose thread files jobs by host, launches transfers
 * under global and per-host caps and drives curl's multi handle. The body and header callbacks
 * feed a ghttp_Answer that parses status lines and enforces the body cap; finish writes the job's
 * result and queues a final event. deliver passes events on only while the handle is still in the
 * open table.
 */
#include "ghttp.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "curlapi.h"

#include "gprint.h"
#include "gworkers.h"

namespace {

// Shared through shared_ptr by the open table, the network thread and the final delivery, so it
// lives until the last of them lets go.
struct Job
{
    g_id id = 0;
    ghttp_Request request;
    // The plain entry points' consumer: records go to it as they are.
    gevent_Callback callback = nullptr;
    void* udata = nullptr;
    bool load = false; // started through the plain entry points
    // Set on the main thread by ghttp_close or ghttp_cleanup and read by the network thread, whose
    // body and header callbacks then abort and whose finish queues nothing.
    std::atomic<bool> cancelled{false};
    // Written by the network thread before the final event is queued.
    ghttp_Result result;
};

// The open requests, by handle. Any thread.
std::mutex openMutex;
// An entry leaves with the final delivery or with ghttp_close; deliver treats an event whose
// handle is missing as unwanted.
std::map<g_id, std::shared_ptr<Job>> openJobs;

// remove is false only for progress, so progress leaves the request open for later events; the
// returned copy keeps the job alive after removal.
std::shared_ptr<Job> takeOpen(g_id id, bool remove)
{
    std::lock_guard<std::mutex> lock(openMutex);
    auto it = openJobs.find(id);
    if (it == openJobs.end())
        return nullptr;
    std::shared_ptr<Job> job = it->second;
    if (remove)
        openJobs.erase(it);
    return job;
}

void deliverResult(const std::shared_ptr<Job>& job, int type)
{
    // The plain callback receives a malloc'd record that is freed when it returns or throws. A
    // response carries a copy of the body right behind the struct, so a 10-byte body takes
    // sizeof(ghttp_ResponseEvent) + 10 bytes; when that allocation fails, the event turns into an
    // error with the noMemory text.
    if (job->callback) {
        static const char* const noMemory = "There is no memory for the answer.";
        const char* why = ghttp_failureText(job->result);
        void* record = nullptr;
        if (type == GHTTP_RESPONSE_EVENT) {
            const std::string& body = job->result.body;
            auto* response = static_cast<ghttp_ResponseEvent*>(std::malloc(sizeof(ghttp_ResponseEvent) + body.size()));
            if (!response) {
                type = GHTTP_ERROR_EVENT;
                why = noMemory;
            } else {
                response->data = response + 1;
                std::memcpy(response->data, body.data(), body.size());
                response->size = static_cast<int>(body.size());
                response->httpStatusCode = job->result.status;
                record = response;
            }
        }
        // Handed over on the stack only when even the error record cannot be allocated.
        ghttp_ErrorEvent lastResort{noMemory};
        if (type == GHTTP_ERROR_EVENT) {
            // The text lives after the record, which goes with it.
            const size_t size = std::strlen(why) + 1;
            auto* error = static_cast<ghttp_ErrorEvent*>(std::malloc(sizeof(ghttp_ErrorEvent) + size));
            if (error) {
                char* text = reinterpret_cast<char*>(error + 1);
                std::memcpy(text, why, size);
                error->description = text;
                record = error;
            }
        }
        struct Release
        {
            void* record;
            ~Release() { std::free(record); }
        } release{record};
        job->callback(type, record ? record : &lastResort, job->udata);
        return;
    }
    // Request hooks instead take the whole result, moved, since the job ends here.
    if (job->request.done)
        job->request.done(std::move(job->result));
}

// Every event of the layer comes through here on the main thread; the open
// table decides whether anybody still wants it.
void deliver(int type, void* event, void* udata)
{
    // udata carries the handle itself, so a queued event holds no reference to the job.
    const g_id id = static_cast<g_id>(reinterpret_cast<intptr_t>(udata));
    std::shared_ptr<Job> job = takeOpen(id, type != GHTTP_PROGRESS_EVENT);
    if (!job)
        return;
    if (type == GHTTP_PROGRESS_EVENT) {
        if (job->callback) {
            job->callback(GHTTP_PROGRESS_EVENT, event, job->udata);
        } else if (job->request.progress) {
            const auto* p = static_cast<const ghttp_ProgressEvent*>(event);
            job->request.progress(p->bytesLoaded, p->bytesTotal);
        }
        return;
    }
    deliverResult(job, type);
}

// The final event carries no record: the result is read from the job at delivery, so it must be
// complete before this call. It is queued under the job's handle, so ghttp_close can remove it.
void queueFinal(const std::shared_ptr<Job>& job)
{
    const int type = job->result.failure == ghttp_Failure::None ? GHTTP_RESPONSE_EVENT : GHTTP_ERROR_EVENT;
    gevent_enqueueEvent(job->id, deliver, type, nullptr, 0, reinterpret_cast<void*>(static_cast<intptr_t>(job->id)));
}

bool isBadHeaderName(const std::string& name)
{
    // Also applied to the method. Rejects empty text, spaces, control bytes, bytes from 0x7f up
    // and colons: "X Token" fails on its space.
    if (name.empty())
        return true;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7f || c == ':')
            return true;
    }
    return false;
}

bool isBadHeaderValue(const std::string& value)
{
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    }
    return false;
}

bool hasControlBytes(const std::string& text)
{
    // Bytes from 0x80 up pass; only bytes below 0x20 and 0x7f count.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

bool sameName(const std::string& a, const std::string& b)
{
    // ASCII case-insensitive; names of different lengths never match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The header lines to send, or false when the request must be refused.
bool headerLines(const ghttp_Request& request, curl_slist** list)
{
    // A later header replaces the value of an earlier one with the same name but keeps its place
    // and first spelling: ghttp_load's "User-Agent" followed by a caller's "user-agent: x" sends
    // "User-Agent: x".
    ghttp_Headers merged;
    for (const auto& [name, value] : request.headers) {
        if (isBadHeaderName(name) || isBadHeaderValue(value)) {
            // Refusing makes setUp fail, and the request then ends as one that could not be set
            // up.
            if (request.refuseBadHeaders)
                return false;
            // Such a value would open a header of its own.
            gprint_error("HTTP request: header %s left out (bad characters)",
                         isBadHeaderName(name) ? "?" : name.c_str());
            continue;
        }
        bool replaced = false;
        for (auto& header : merged) {
            if (sameName(header.first, name)) {
                header.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            merged.emplace_back(name, value);
    }
    for (const auto& [name, value] : merged) {
        // "Name;" is curl's form of a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        *list = curlapi().slist_append(*list, line.c_str());
    }
    // No 100-continue round trip before large bodies.
    *list = curlapi().slist_append(*list, "Expect:");
    return true;
}

ghttp_Failure failureOf(CURLcode code)
{
    // Codes the switch does not name, such as CURLE_WRITE_ERROR after a callback returned 0,
    // become Other; finish may refine CannotConnect further.
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return ghttp_Failure::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST: return ghttp_Failure::CannotResolve;
    case CURLE_COULDNT_CONNECT: return ghttp_Failure::CannotConnect;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return ghttp_Failure::ConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return ghttp_Failure::Untrusted;
    case CURLE_SSL_CONNECT_ERROR: return ghttp_Failure::Tls;
    case CURLE_TOO_MANY_REDIRECTS: return ghttp_Failure::TooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return ghttp_Failure::Refused;
    case CURLE_WEIRD_SERVER_REPLY: return ghttp_Failure::BadAnswer;
    default: return ghttp_Failure::Other;
    }
}

// One request on the network thread.
struct Transfer
{
    // The answer enforces the request's body cap as it collects.
    explicit Transfer(std::shared_ptr<Job> j) : job(std::move(j)), answer(job->request.maxBodyBytes) {}
    ~Transfer()
    {
        // Reached only once the handle is out of the multi handle or was never added to it.
        if (easy)
            curlapi().easy_cleanup(easy);
        curlapi().slist_free_all(headers);
    }

    std::shared_ptr<Job> job;
    ghttp_Answer answer;
    std::string host; // whose connections it counts among
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // Curl writes a detail message here; finish appends it to curl's own text.
    char error[CURL_ERROR_SIZE] = {0};
    int64_t loaded = 0; // body bytes of the final answer, kept or not
    bool overExpanded = false;
};

// A content-coded answer may grow by decoding up to this factor of the bytes
// received (beyond kFreeExpansion): a small crafted answer cannot fill the
// memory or the disk.
constexpr int64_t kMaxExpansion = 200;
// Decoded output up to 1 MiB is never checked against the ratio.
constexpr int64_t kFreeExpansion = 1 << 20;

bool expandsTooMuch(Transfer* t, size_t n)
{
    // With 10240 coded bytes received and 3145728 decoded, 3145728 / 200 = 15728 exceeds 10240, so
    // the transfer stops. When the received count cannot be read, nothing is stopped.
    const int64_t decoded = t->loaded + static_cast<int64_t>(n);
    if (!t->job->request.decodeContent || decoded <= kFreeExpansion)
        return false;
    curl_off_t received = 0; // counted before decoding
    if (curlapi().easy_getinfo(t->easy, CURLINFO_SIZE_DOWNLOAD_T, &received) != CURLE_OK)
        return false;
    return decoded / kMaxExpansion > static_cast<int64_t>(received);
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    // Returning any count other than n makes curl abort, and finish later reports the cause
    // recorded here. The cap is checked before the received hook, so the hook never sees bytes the
    // kept body could not hold.
    auto* t = static_cast<Transfer*>(user);
    if (t->job->cancelled)
        return 0;
    const ghttp_Request& r = t->job->request;
    const size_t n = size * count;
    if (expandsTooMuch(t, n)) {
        t->overExpanded = true;
        return 0;
    }
    if (r.keepBody && !t->answer.bodyFits(n)) {
        ghttp_Answer::writeCallback(data, size, count, &t->answer); // records the failure
        return 0;
    }
    if (r.received) {
        const ghttp_Take take = r.received(data, n);
        // A paused piece is neither counted nor kept; it is counted when curl hands it over again
        // after ghttp_resume.
        if (take == ghttp_Take::Pause)
            return CURL_WRITEFUNC_PAUSE; // curl keeps the piece and hands it again
        // Curl then ends with CURLE_WRITE_ERROR, which finish reports as Other.
        if (take == ghttp_Take::Stop)
            return 0;
    }
    if (r.keepBody && ghttp_Answer::writeCallback(data, size, count, &t->answer) != n)
        return 0;
    t->loaded += static_cast<int64_t>(n);
    if (r.reportProgress && n > 0) {
        // Each progress record is freed by the queue after delivery or removal.
        auto* p = static_cast<ghttp_ProgressEvent*>(std::malloc(sizeof(ghttp_ProgressEvent)));
        if (p) {
            p->bytesLoaded = static_cast<int>(t->loaded);
            p->bytesTotal = static_cast<int>(t->answer.contentLength());
            gevent_enqueueEvent(t->job->id, deliver, GHTTP_PROGRESS_EVENT, p, 1, reinterpret_cast<void*>(static_cast<intptr_t>(t->job->id)));
        }
    }
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    // Returning 0, on cancel or on a line the answer rejects, makes curl abort.
    if (t->job->cancelled)
        return 0;
    return ghttp_Answer::headerCallback(data, size, count, &t->answer);
}

// Declared ahead so submit can register it for the worker shutdown.
void stopNetwork();

// Owns one curl multi handle, an optional shared cookie store and the thread that drives them, all
// created by the first submit. Other threads reach the thread only through starts_, cancels_ and
// resumes_ under mutex_, followed by multi_wakeup to cut its poll short.
class Network
{
public:
    ~Network() { stop(); }

    void submit(std::shared_ptr<Job> job)
    {
        // The whole start-up runs under mutex_, so a newly started thread blocks on its first lock
        // until submit returns.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!multi_) {
            multi_ = curlapi().multi_init();
            if (multi_ && !cookies_) {
                // Used by the network thread's handles only: no locking.
                cookies_ = curlapi().share_init();
                // If the store cannot share cookies it is dropped, and requests then run without
                // shared cookies.
                if (cookies_ &&
                    curlapi().share_setopt(cookies_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
                    curlapi().share_cleanup(cookies_);
                    cookies_ = nullptr;
                }
            }
            // A start-up failure reports through the queue at once; the job never reaches the
            // thread.
            if (!multi_) {
                job->result.failure = ghttp_Failure::Other;
                job->result.description = "The network layer could not start.";
                queueFinal(job);
                return;
            }
            // Reset so the thread can start again after a stop; stopNetwork is registered each
            // time it starts.
            stopping_ = false;
            gworkers_onStop(stopNetwork);
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                curlapi().multi_cleanup(multi_);
                multi_ = nullptr;
                job->result.failure = ghttp_Failure::Other;
                job->result.description = "The network layer could not start.";
                queueFinal(job);
                return;
            }
        }
        starts_.push_back(std::move(job));
        // Wakes the poll so the job is picked up without waiting out its 1000 ms.
        curlapi().multi_wakeup(multi_);
    }

    void cancel(g_id id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With no thread there is nothing to cancel; ghttp_close has already set the job's flag.
        if (!multi_)
            return;
        cancels_.push_back(id);
        curlapi().multi_wakeup(multi_);
    }

    void resume(g_id id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!multi_)
            return;
        resumes_.push_back(id);
        curlapi().multi_wakeup(multi_);
    }

    // Ends every transfer; none reports.
    void stop()
    {
        // The thread is joined outside the lock, because run takes mutex_ every round and could
        // not otherwise see stopping_. Jobs still in starts_ are dropped with no final event.
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!multi_)
                return;
            stopping_ = true;
            curlapi().multi_wakeup(multi_);
            thread.swap(thread_);
        }
        if (thread.joinable())
            thread.join();
        std::lock_guard<std::mutex> lock(mutex_);
        curlapi().multi_cleanup(multi_);
        multi_ = nullptr;
        // Every handle that used the store is gone with the thread.
        if (cookies_)
            curlapi().share_cleanup(cookies_);
        cookies_ = nullptr;
        starts_.clear();
        cancels_.clear();
        resumes_.clear();
    }

private:
    // The requests of one host: those open and those waiting their turn (by
    // handle, which is the order they were started in).
    struct Host
    {
        int open = 0;
        std::map<g_id, std::shared_ptr<Job>> waiting;
    };

    // Everything here belongs to the thread. Each round takes the queued commands, files new jobs
    // under their host, applies cancels and resumes, launches what the caps allow, performs,
    // harvests finished transfers, launches again, and polls for up to 1000 ms or until woken.
    void run()
    {
        std::map<g_id, std::unique_ptr<Transfer>> active;
        std::map<std::string, Host> hosts;
        std::vector<g_id> resumes;
        int open = 0;
        // Takes the easy handle out of the multi handle before the Transfer is destroyed, since
        // curl still holds the handle and its private pointer; an idle host with nothing waiting
        // is dropped.
        auto forget = [&](std::map<g_id, std::unique_ptr<Transfer>>::iterator it) {
            curlapi().multi_remove_handle(multi_, it->second->easy);
            auto host = hosts.find(it->second->host);
            if (host != hosts.end() && --host->second.open == 0 && host->second.waiting.empty())
                hosts.erase(host);
            --open;
            active.erase(it);
        };
        for (;;) {
            std::deque<std::shared_ptr<Job>> starts;
            std::deque<g_id> cancels;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    break;
                starts.swap(starts_);
                cancels.swap(cancels_);
                resumes.swap(resumes_);
            }
            for (auto& job : starts) {
                // A job cancelled before reaching the thread is never queued and never reports.
                if (!job->cancelled)
                    hosts[hostOf(job->request.url)].waiting.emplace(job->id, std::move(job));
            }
            for (g_id id : cancels) {
                // An active transfer is dropped without finish, so no final event is queued;
                // otherwise the handle is searched for among the waiting jobs.
                auto it = active.find(id);
                if (it != active.end()) {
                    forget(it);
                    continue;
                }
                for (auto host = hosts.begin(); host != hosts.end(); ++host) {
                    if (host->second.waiting.erase(id) > 0) {
                        if (host->second.open == 0 && host->second.waiting.empty())
                            hosts.erase(host);
                        break;
                    }
                }
            }
            for (g_id id : resumes) {
                auto it = active.find(id);
                // A resume for a handle that has finished or was cancelled is skipped.
                if (it == active.end())
                    continue;
                // The piece held back is handed again here: a refusal of it
                // fails only this call, and curl would read on.
                const CURLcode code = curlapi().easy_pause(it->second->easy, CURLPAUSE_CONT);
                // A failed resume ends the transfer with that code.
                if (code != CURLE_OK) {
                    finish(*it->second, code);
                    forget(it);
                }
            }
            resumes.clear();
            launch(hosts, active, open);

            int running = 0;
            // onBody and onHeader run inside this call, on this thread.
            curlapi().multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curlapi().multi_info_read(multi_, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                Transfer* transfer = nullptr;
                // setUp stored the Transfer as the easy handle's private pointer.
                curlapi().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                const CURLcode code = message->data.result;
                if (!transfer) {
                    curlapi().multi_remove_handle(multi_, message->easy_handle);
                    continue;
                }
                finish(*transfer, code);
                // finish comes first because it reads the easy handle and the answer that forget
                // destroys.
                forget(active.find(transfer->job->id));
            }
            // What ended made room; the new transfers start in the next perform.
            launch(hosts, active, open);
            curlapi().multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // On stop, the remaining transfers leave the multi handle without finish, so none reports;
        // the map then destroys them.
        for (auto& [id, transfer] : active)
            curlapi().multi_remove_handle(multi_, transfer->easy);
    }

    // Starts waiting requests while the caps leave room: the earliest started
    // among the hosts that have room.
    void launch(std::map<std::string, Host>& hosts, std::map<g_id, std::unique_ptr<Transfer>>& active, int& open)
    {
        // Picks the host whose oldest waiting handle is smallest among hosts below
        // ghttp_kMaxHostConnections. With host A at its cap waiting {5, 9} and host B waiting {7},
        // 7 starts before 5. Stops when ghttp_kMaxConnections transfers are open or no host has
        // room.
        while (open < ghttp_kMaxConnections) {
            auto next = hosts.end();
            for (auto host = hosts.begin(); host != hosts.end(); ++host) {
                const Host& h = host->second;
                if (!h.waiting.empty() && h.open < ghttp_kMaxHostConnections &&
                    (next == hosts.end() || h.waiting.begin()->first < next->second.waiting.begin()->first))
                    next = host;
            }
            if (next == hosts.end())
                return;
            Host& host = next->second;
            std::shared_ptr<Job> job = std::move(host.waiting.begin()->second);
            host.waiting.erase(host.waiting.begin());
            // A job cancelled while waiting is dropped here without an event.
            if (job->cancelled) {
                if (host.open == 0 && host.waiting.empty())
                    hosts.erase(next);
                continue;
            }
            auto transfer = std::make_unique<Transfer>(job);
            transfer->host = next->first;
            // When setup or adding fails, the request reports Other through the queue, and the
            // Transfer with its easy handle is destroyed at the end of the pass.
            if (setUp(*transfer, cookies_) && curlapi().multi_add_handle(multi_, transfer->easy) == CURLM_OK) {
                ++host.open;
                ++open;
                active[job->id] = std::move(transfer);
            } else {
                job->result.failure = ghttp_Failure::Other;
                job->result.description = "The request could not be set up.";
                queueFinal(job);
                if (host.open == 0 && host.waiting.empty())
                    hosts.erase(next);
            }
        }
    }

    // The scheme, name and port a URL's connection goes to ("" when it cannot
    // be read: the transfer then fails on its own).
    static std::string hostOf(const std::string& url)
    {
        std::string key;
        CURLU* parsed = curlapi().url();
        if (!parsed)
            return key;
        if (curlapi().url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
                char* text = nullptr;
                if (curlapi().url_get(parsed, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text) {
                    for (const char* c = text; *c; ++c)
                        key += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
                    curlapi().free(text);
                }
                key += ' ';
            }
        }
        curlapi().url_cleanup(parsed);
        return key;
    }

    static bool setUp(Transfer& t, CURLSH* cookies)
    {
        const ghttp_Request& r = t.job->request;
        t.easy = curlapi().easy_init();
        if (!t.easy || !headerLines(r, &t.headers))
            return false;
        CURL* c = t.easy;
        // The multi loop finds the Transfer again through this pointer.
        curlapi().easy_setopt(c, CURLOPT_PRIVATE, &t);
        curlapi().easy_setopt(c, CURLOPT_URL, r.url.c_str());
        // Redirects are held to the same protocol list, so none can lead to a scheme the request
        // did not allow.
        curlapi().easy_setopt(c, CURLOPT_PROTOCOLS_STR, r.protocols.c_str());
        curlapi().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, r.protocols.c_str());
        // A maxRedirects of 0 turns following off.
        curlapi().easy_setopt(c, CURLOPT_FOLLOWLOCATION, r.maxRedirects > 0 ? 1L : 0L);
        curlapi().easy_setopt(c, CURLOPT_MAXREDIRS, r.maxRedirects);
        // A false verifyPeer turns off both the certificate check and the host name check.
        curlapi().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, r.verifyPeer ? 1L : 0L);
        curlapi().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, r.verifyPeer ? 2L : 0L);
        if (r.decodeContent)
            curlapi().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, ""); // every coding curl was built with
        if (!r.caFile.empty())
            curlapi().easy_setopt(c, CURLOPT_CAINFO, r.caFile.c_str());
        // Keeps curl's timeouts from raising signals in this multi-threaded process.
        curlapi().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // Each connection ends with its request: nothing lingers open
        // towards a server between loads.
        curlapi().easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
        curlapi().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, r.connectTimeoutMs);
        if (r.timeoutMs > 0)
            curlapi().easy_setopt(c, CURLOPT_TIMEOUT_MS, r.timeoutMs);
        if (r.idleTimeoutMs > 0) {
            // The idle timeout is rounded up to whole seconds below one byte per second: 1500 ms
            // gives 2 s.
            curlapi().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curlapi().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, (r.idleTimeoutMs + 999) / 1000);
        }
        curlapi().easy_setopt(c, CURLOPT_ERRORBUFFER, t.error);
        curlapi().easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curlapi().easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curlapi().easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curlapi().easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curlapi().easy_setopt(c, CURLOPT_HTTPHEADER, t.headers);
        if (r.keepCookies && cookies) {
            curlapi().easy_setopt(c, CURLOPT_SHARE, cookies);
            curlapi().easy_setopt(c, CURLOPT_COOKIEFILE, ""); // the cookie engine, reading no file
        }

        // Only POST and PUT send a body, even when a request with another method carries one; PUT
        // reuses the POST setup under its own verb.
        const bool bodyMethod = r.method == "POST" || r.method == "PUT";
        // The request keeps the body alive until the transfer ends.
        const size_t bodySize = r.hasBody && bodyMethod ? r.body.size() : 0;
        if (r.method == "GET") {
            curlapi().easy_setopt(c, CURLOPT_HTTPGET, 1L);
        } else if (bodyMethod) {
            curlapi().easy_setopt(c, CURLOPT_POST, 1L);
            curlapi().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
            curlapi().easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
            if (r.method == "PUT")
                curlapi().easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        } else if (r.method == "HEAD") {
            // Or curl would wait for the body the headers announce.
            curlapi().easy_setopt(c, CURLOPT_NOBODY, 1L);
        } else {
            curlapi().easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        return true;
    }

    // Failures are chosen in order: excess expansion, the answer's own failure, an answer cut off
    // inside its headers, then curl's code. A body over maxBodyBytes, which curl sees as a write
    // error, therefore reports TooLarge. Status and headers are kept in every case; a cancelled
    // job gets nothing.
    static void finish(Transfer& t, CURLcode code)
    {
        Job& job = *t.job;
        if (job.cancelled)
            return;
        ghttp_Result& result = job.result;
        result.status = t.answer.status();
        result.headers = t.answer.headers();
        if (t.overExpanded) {
            result.failure = ghttp_Failure::TooLarge;
            result.description = "The answer expands to more than " + std::to_string(kMaxExpansion) +
                                 " times its coded size.";
        } else if (t.answer.failure() != ghttp_Failure::None) {
            result.failure = t.answer.failure();
            result.description = t.answer.failureText();
        } else if (code == CURLE_OK && !t.answer.headersEnded()) {
            result.failure = ghttp_Failure::ConnectionLost;
            result.description = "The answer ended inside its headers.";
        } else if (code != CURLE_OK) {
            result.failure = failureOf(code);
            long osError = 0;
            // A failed connection with ENETUNREACH or ENETDOWN underneath is reported as no
            // network at all.
            if (result.failure == ghttp_Failure::CannotConnect &&
                curlapi().easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK &&
                (osError == ENETUNREACH || osError == ENETDOWN))
                result.failure = ghttp_Failure::NotConnected;
            result.description = curlapi().easy_strerror(code);
            if (t.error[0])
                result.description += std::string(": ") + t.error;
        } else {
            result.body = std::move(t.answer.body());
        }
        queueFinal(t.job);
    }

    std::mutex mutex_;
    CURLM* multi_ = nullptr;
    CURLSH* cookies_ = nullptr; // the kept cookies, while the thread runs
    std::thread thread_;
    // Read by the thread under mutex_ at the start of each round.
    bool stopping_ = false;
    std::deque<std::shared_ptr<Job>> starts_;
    std::deque<g_id> cancels_;
    // Swapped with the thread's own, so that neither side allocates once warm.
    std::vector<g_id> resumes_;
};

Network& network()
{
    // Built on first use; its destructor stops the thread at exit if it still runs.
    static Network instance;
    return instance;
}

void stopNetwork()
{
    network().stop();
}

g_id startJob(std::shared_ptr<Job> job)
{
    // The job enters the open table before any check, so a refused request still returns a handle
    // and reports through deliver.
    job->id = gid_next();
    {
        std::lock_guard<std::mutex> lock(openMutex);
        openJobs[job->id] = job;
    }
    const ghttp_Request& r = job->request;
    // A control byte could split the request line.
    std::string refusal;
    // libcurl is loaded on demand; the loader's text becomes the failure description.
    if (!curlapi_load(&refusal)) {
        job->result.failure = ghttp_Failure::Other;
        job->result.description = refusal;
        queueFinal(job);
        return job->id;
    }
    if (hasControlBytes(r.url)) {
        refusal = "The URL holds control characters.";
    } else if (isBadHeaderName(r.method)) {
        refusal = "The method is not a word.";
    } else if (r.refuseBadHeaders) {
        for (const auto& [name, value] : r.headers) {
            if (isBadHeaderName(name) || isBadHeaderValue(value))
                refusal = "A header holds characters a header cannot carry.";
        }
    }
    if (!refusal.empty()) {
        job->result.failure = ghttp_Failure::Refused;
        job->result.description = refusal;
        queueFinal(job);
    } else {
        network().submit(job);
    }
    return job->id;
}

} // namespace

g_id ghttp_start(ghttp_Request request)
{
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    return startJob(std::move(job));
}

void ghttp_resume(g_id id)
{
    network().resume(id);
}

const char* ghttp_failureText(const ghttp_Result& result)
{
    return result.description.empty() ? "The request failed." : result.description.c_str();
}

bool ghttp_close(g_id id)
{
    // Removes the open entry, flags the job, tells the thread and drops any events queued under
    // the handle. Returns false when the request was no longer open, for example after its final
    // event was delivered.
    std::shared_ptr<Job> job = takeOpen(id, true);
    if (job) {
        job->cancelled = true;
        network().cancel(id);
    }
    gevent_removeEventsWithGid(id);
    return job != nullptr;
}

void ghttp_init()
{
    // libcurl is loaded with the first request.
}

void ghttp_cleanup()
{
    // Plain loads close first. Once the thread has stopped, no further final event can be queued;
    // every remaining job is then flagged and its queued events dropped, so no hook runs after
    // cleanup.
    ghttp_closeAll();
    network().stop();
    std::map<g_id, std::shared_ptr<Job>> others;
    {
        std::lock_guard<std::mutex> lock(openMutex);
        others.swap(openJobs);
    }
    for (auto& [id, job] : others) {
        job->cancelled = true;
        gevent_removeEventsWithGid(id);
    }
}

g_id ghttp_load(const char* method, const std::string& url, const ghttp_Headers& headers, const char* body,
                size_t size, gevent_Callback callback, void* udata)
{
    auto job = std::make_shared<Job>();
    job->load = true;
    job->callback = callback;
    job->udata = udata;
    ghttp_Request& r = job->request;
    // method must not be null, since it builds a std::string.
    r.method = method;
    r.url = url;
    // The default User-Agent goes first; headerLines lets a caller's own User-Agent replace its
    // value.
    r.headers.emplace_back("User-Agent", "Velmora");
    r.keepCookies = true;
    r.headers.insert(r.headers.end(), headers.begin(), headers.end());
    // A null body or a size of 0 leaves hasBody false.
    if (body && size > 0) {
        r.body.assign(body, size);
        r.hasBody = true;
    }
    return startJob(std::move(job));
}

namespace {

ghttp_Headers headersOf(const ghttp_Header* header)
{
    ghttp_Headers list;
    // The array ends at an entry with a null name; a null value becomes empty and is sent as
    // "Name;".
    for (; header && header->name; ++header)
        list.emplace_back(header->name, header->value ? header->value : "");
    return list;
}

} // namespace

g_id ghttp_get(const char* url, const ghttp_Header* header, gevent_Callback callback, void* udata)
{
    return ghttp_load("GET", url ? url : "", headersOf(header), nullptr, 0, callback, udata);
}

g_id ghttp_post(const char* url, const ghttp_Header* header, const void* data, size_t size, gevent_Callback callback,
                void* udata)
{
    return ghttp_load("POST", url ? url : "", headersOf(header), static_cast<const char*>(data), size, callback, udata);
}

g_id ghttp_put(const char* url, const ghttp_Header* header, const void* data, size_t size, gevent_Callback callback,
               void* udata)
{
    return ghttp_load("PUT", url ? url : "", headersOf(header), static_cast<const char*>(data), size, callback, udata);
}

g_id ghttp_delete(const char* url, const ghttp_Header* header, gevent_Callback callback, void* udata)
{
    return ghttp_load("DELETE", url ? url : "", headersOf(header), nullptr, 0, callback, udata);
}

void ghttp_closeAll()
{
    // Handles are gathered under openMutex and closed after it is released, since ghttp_close
    // takes it again.
    std::vector<g_id> loads;
    {
        std::lock_guard<std::mutex> lock(openMutex);
        for (const auto& [id, job] : openJobs) {
            if (job->load)
                loads.push_back(id);
        }
    }
    for (g_id id : loads)
        ghttp_close(id);
}

// Percent-encodes spaces, the listed punctuation, 0x7f, bytes from 0x80 up and any % not followed
// by two hex digits, using upper-case hex: "a b%2" becomes "a%20b%252".
std::string escapeUrl(const char* url, size_t length)
{
    static const char hex[] = "0123456789ABCDEF";
    auto isHex = [](unsigned char c) { return std::isxdigit(c) != 0; };
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        bool escape;
        switch (c) {
        case '%':
            escape = !(i + 2 < length && isHex(url[i + 1]) && isHex(url[i + 2]));
            break;
        case ' ': case '"': case '<': case '>': case '[': case '\\': case ']': case '^': case '`':
        case '{': case '|': case '}': case 0x7f:
            escape = true;
            break;
        default:
            escape = c >= 0x80;
            break;
        }
        if (escape) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

size_t ghttp_Answer::headerCallback(char* data, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    // Returning less than n makes curl abort the transfer.
    return static_cast<ghttp_Answer*>(user)->headerLine(data, n) ? n : 0;
}

size_t ghttp_Answer::writeCallback(char* data, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    return static_cast<ghttp_Answer*>(user)->bodyChunk(data, n) ? n : 0;
}

bool ghttp_Answer::fail(ghttp_Failure failure, std::string text)
{
    // Only the first failure is kept; the result is always false, so callers can return it
    // directly.
    if (failure_ == ghttp_Failure::None) {
        failure_ = failure;
        failureText_ = std::move(text);
    }
    return false;
}

namespace {

std::string trimmed(const char* data, size_t length)
{
    // Strips leading spaces and tabs, and trailing spaces, tabs, CR and LF.
    size_t begin = 0;
    size_t end = length;
    while (begin < end && (data[begin] == ' ' || data[begin] == '\t'))
        ++begin;
    while (end > begin && (data[end - 1] == ' ' || data[end - 1] == '\t' || data[end - 1] == '\r' || data[end - 1] == '\n'))
        --end;
    return std::string(data + begin, end - begin);
}

// Digits only, no sign, no overflow.
bool parseLength(const std::string& text, int64_t* value)
{
    // Eighteen digits keep the value below 10^18, under INT64_MAX, so the loop cannot overflow.
    if (text.empty() || text.size() > 18)
        return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

} // namespace

bool ghttp_Answer::headerLine(const char* data, size_t length)
{
    if (failure_ != ghttp_Failure::None)
        return false;
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // A new response (after a redirect or an interim answer) starts over.
        const std::string line = trimmed(data, length);
        const size_t space = line.find(' ');
        // Needs three digits right after the first space, then a space or the end: "HTTP/1.1 200
        // OK" and "HTTP/2 204" pass, "HTTP/1.1 2000" fails.
        if (space == std::string::npos || line.size() < space + 4)
            return fail(ghttp_Failure::BadAnswer, "The answer's status line cannot be read.");
        int code = 0;
        for (size_t i = space + 1; i < space + 4; ++i) {
            const char c = line[i];
            if (c < '0' || c > '9')
                return fail(ghttp_Failure::BadAnswer, "The answer's status line cannot be read.");
            code = code * 10 + (c - '0');
        }
        if (line.size() > space + 4 && line[space + 4] != ' ')
            return fail(ghttp_Failure::BadAnswer, "The answer's status line cannot be read.");
        status_ = code;
        headersEnded_ = false;
        contentLength_ = -1;
        headers_.clear();
        body_.clear();
        return true;
    }
    const void* colon = std::memchr(data, ':', length);
    if (!colon) {
        // The blank line that closes the headers marks them ended; finish treats an answer without
        // it as cut off.
        if (trimmed(data, length).empty())
            headersEnded_ = true;
        return true; // a stray line is left alone
    }
    const size_t nameLength = static_cast<const char*>(colon) - data;
    std::string name = trimmed(data, nameLength);
    std::string value = trimmed(data + nameLength + 1, length - nameLength - 1);
    // A repeated Content-Length must agree, and one above maxBodyBytes fails before any body
    // arrives; the reserve is capped at kMaxPreallocation whatever the announced length.
    if (sameName(name, "Content-Length")) {
        int64_t announced = 0;
        if (!parseLength(value, &announced))
            return fail(ghttp_Failure::BadAnswer, "The answer's Content-Length is not a length.");
        if (contentLength_ >= 0 && announced != contentLength_)
            return fail(ghttp_Failure::BadAnswer, "The answer announces two lengths.");
        if (static_cast<uint64_t>(announced) > maxBodyBytes_)
            return fail(ghttp_Failure::TooLarge, "The answer is larger than " + std::to_string(maxBodyBytes_) + " bytes.");
        contentLength_ = announced;
        body_.reserve(std::min<size_t>(static_cast<size_t>(announced), kMaxPreallocation));
    }
    // Headers past kMaxHeaders are dropped without failing, after Content-Length has been checked.
    if (headers_.size() < kMaxHeaders)
        headers_.emplace_back(std::move(name), std::move(value));
    return true;
}

bool ghttp_Answer::bodyChunk(const char* data, size_t length)
{
    if (failure_ != ghttp_Failure::None)
        return false;
    // The room is maxBodyBytes minus the body so far, floored at 0: with a cap of 100, 90 bytes
    // kept and a 20-byte chunk, the room is 10 and the answer fails as TooLarge.
    if (length > maxBodyBytes_ - std::min(maxBodyBytes_, body_.size()) || body_.size() > maxBodyBytes_)
        return fail(ghttp_Failure::TooLarge, "The answer is larger than " + std::to_string(maxBodyBytes_) + " bytes.");
    body_.append(data, length);
    return true;
}
