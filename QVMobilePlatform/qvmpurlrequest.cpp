/*
 * Sends one HTTPS exchange with libcurl, blocking the caller's thread, and hands its answer or
 * error to a delegate on the main thread. A request gathers form arguments or a raw body plus
 * headers; start builds a Transfer that the body, header and progress callbacks share while
 * curl_easy_perform runs, then maps the curl outcome to a numeric error code. Each start clears
 * the previous answer first.
 */
#include "qvmpurlrequest.h"

#include "qsconfig.h"
#include "qsmainthread.h"

#include <cstdio>
#include <mutex>

#include <curl/curl.h>

namespace {

// State the callbacks share during one transfer; it points into the request's own answer fields
// and cancel flag and lives only on start's stack.
struct Transfer
{
    QVBytes* body;
    std::vector<std::pair<std::string, std::string>>* headers;
    size_t cap;
    bool overCap = false;
    const std::atomic<bool>* cancelled;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // An answer over the cap keeps the bytes received before the chunk that crossed it, and the
    // error then reports -1103.
    if (t->body->size() + n > t->cap) {
        t->overCap = true;
        return 0; // makes curl stop with a write error
    }
    t->body->insert(t->body->end(), data, data + n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        t->headers->clear(); // a new response (after an interim one)
        return n;
    }
    // Lines without a colon, such as the blank end line, are dropped, and past 200 headers the
    // rest are ignored; leading spaces are cut from the value, while the name is kept as sent.
    const size_t colon = line.find(':');
    if (colon != std::string::npos && t->headers->size() < 200) {
        size_t start = colon + 1;
        while (start < line.size() && line[start] == ' ')
            ++start;
        t->headers->emplace_back(line.substr(0, colon), line.substr(start));
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Returning 1 makes curl abort with CURLE_ABORTED_BY_CALLBACK, which errorFor turns into -999.
    return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}

// Refuses names with a colon, space, CR, LF or NUL, and values with CR, LF or NUL, so one entry
// cannot become two header lines.
bool isSafeHeader(const std::string& key, const std::string& value)
{
    for (char c : key) {
        if (c == ':' || c == '\r' || c == '\n' || c == '\0' || c == ' ')
            return false;
    }
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

QVMPURLError errorFor(CURLcode code, bool overCap, size_t cap, const char* detail)
{
    QVMPURLError error;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        error.code = -1001;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        error.code = -999;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        error.code = -1003;
        break;
    case CURLE_COULDNT_CONNECT:
        error.code = -1004;
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        error.code = -1005;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        error.code = -1202;
        break;
    case CURLE_SSL_CONNECT_ERROR:
        error.code = -1200;
        break;
    case CURLE_WRITE_ERROR:
        // A write error comes from onBody refusing a chunk; only over the cap does it get its own
        // code.
        error.code = overCap ? -1103 : -1;
        break;
    default:
        error.code = -1;
        break;
    }
    // The curl text gets the error buffer's detail after a colon only when that detail is
    // nonempty.
    if (overCap)
        error.description = "The answer is larger than " + std::to_string(cap) + " bytes.";
    else
        error.description = std::string(curl_easy_strerror(code)) + (detail && detail[0] ? ": " : "") + (detail ? detail : "");
    return error;
}

} // namespace

std::shared_ptr<QVMPURLRequest> QVMPURLRequest::urlRequest()
{
    return std::make_shared<QVMPURLRequest>();
}

std::shared_ptr<QVMPURLRequest> QVMPURLRequest::urlRequestWithURL(const std::string& url,
                                                                  std::shared_ptr<QVMPURLRequestDelegate> delegate)
{
    auto request = std::make_shared<QVMPURLRequest>();
    request->setDelegate(std::move(delegate));
    request->setUrl(url);
    return request;
}

QVMPURLRequest::QVMPURLRequest()
{
    static std::once_flag once;
    // curl_global_init runs once per process, before the first easy handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QVMPURLRequest::~QVMPURLRequest() = default;

void QVMPURLRequest::setUrl(const std::string& url)
{
    urlString_ = url;
    connectionInitialize();
}

void QVMPURLRequest::addKey(const std::string& key, const std::string& value)
{
    if (!key.empty())
        postArgs_.emplace_back(key, value);
}

void QVMPURLRequest::addHeaderKey(const std::string& key, const std::string& value)
{
    if (!key.empty())
        headers_.emplace_back(key, value);
}

void QVMPURLRequest::removeHttpHeaders()
{
    headers_.clear();
}

void QVMPURLRequest::removeHttpArgs()
{
    postArgs_.clear();
}

void QVMPURLRequest::connectionInitialize()
{
    cancelled_ = false;
    responseCode_ = 0;
    responseHeaders_.clear();
    responseData_.clear();
}

void QVMPURLRequest::cancle()
{
    cancelled_ = true;
}

void QVMPURLRequest::startWithTag(int tag)
{
    requestTag_ = tag;
    start();
}

std::string QVMPURLRequest::postBody() const
{
    // A raw body takes precedence over the form arguments; otherwise pairs join as given, with no
    // escaping, so (a,1),(b,2) gives "a=1&b=2".
    if (!requestBodyData_.empty())
        return qvdata_toString(requestBodyData_);
    std::string form;
    for (const auto& [key, value] : postArgs_) {
        if (!form.empty())
            form += '&';
        form += key + "=" + value;
    }
    return form;
}

void QVMPURLRequest::start()
{
    connectionInitialize();
    const QSConfigValues config = QSConfig::get();

    CURL* curl = curl_easy_init();
    QVMPURLError failure{-1, "The exchange could not be set up."};
    bool failed = true;
    if (curl) {
        char errorBuffer[CURL_ERROR_SIZE] = {0};
        Transfer transfer{&responseData_, &responseHeaders_, config.maxAnswerBytes, false, &cancelled_};
        curl_easy_setopt(curl, CURLOPT_URL, urlString_.c_str());
        // Only HTTPS is allowed, with peer and host checks on; a CA file from the settings
        // replaces the default store.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!config.caFile.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, config.caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, config.connectTimeoutSeconds);
        // A positive millisecond timeout takes precedence over the one in seconds.
        if (config.timeoutMilliseconds > 0)
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, config.timeoutMilliseconds);
        else
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, config.timeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        // NOPROGRESS 0 is needed, or the progress callback, and with it cancellation, never runs.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

        const std::string body = postBody();
        // Only method 1 sends a POST; any other value leaves curl's default GET and the body is
        // not sent. COPYPOSTFIELDS copies the body, so the local string may go first.
        if (httpMethod_ == 1) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
        curl_slist* list = nullptr;
        for (const auto& [key, value] : headers_) {
            // A value from the network must not open a header of its own.
            if (!isSafeHeader(key, value)) {
                fprintf(stderr, "account request: header %s left out (bad characters)\n",
                        isSafeHeader(key, "") ? key.c_str() : "?");
                continue;
            }
            // curl sends "key;" as a header with an empty value, where "key:" would remove the
            // header instead.
            const std::string line = value.empty() ? key + ";" : key + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        // An empty Expect header stops curl from waiting for 100-continue before a POST body.
        list = curl_slist_append(list, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        // The status is read before the handle is cleaned up and stays 0 when no answer arrived;
        // an HTTP error status still counts as success, since curl returns CURLE_OK for it.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        responseCode_ = static_cast<int>(status);
        if (code == CURLE_OK) {
            failed = false;
        } else {
            failure = errorFor(code, transfer.overCap, config.maxAnswerBytes, errorBuffer);
        }
    }

    // self keeps this request alive until the main-thread call runs; the delegate is moved out, so
    // a second start without a new delegate reports to nobody.
    auto self = shared_from_this();
    // Released here: the delegate usually owns this exchange.
    auto delegate = std::move(delegate_);
    if (!delegate)
        return;
    if (failed) {
        qs_runOnMainThread([self, delegate, failure] { delegate->requestFailed(self, failure); });
    } else {
        // The answer is copied, so the delegate still gets it if the request is restarted before
        // the call runs.
        QVBytes data = responseData_;
        qs_runOnMainThread([self, delegate, data = std::move(data)] { delegate->requestSuccess(self, data); });
    }
}
