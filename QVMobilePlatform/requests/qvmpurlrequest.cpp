/*
 * Runs one HTTP exchange through the ghttp layer and reports its outcome to a delegate. Callers
 * set the URL, the method, the headers and the form arguments, then call start or startWithTag.
 * start builds a ghttp request from the kit's config, hands the delegate over to the completion
 * callback, and keeps the handle so that cancle can close it. The callback records the status and
 * headers, clears the handle, and calls requestSuccess or requestFailed. start takes the delegate
 * away from the request, so a second start without setDelegate runs with no delegate.
 */
#include "qvmpurlrequest.h"

#include "qsconfig.h"
#include "qsmainthread.h"

#include "ghttp.h"

namespace {

// The platform's codes of the failures the kit tells apart.
QVMPURLError errorFor(const ghttp_Result& result)
{
    QVMPURLError error;
    switch (result.failure) {
    case ghttp_Failure::TimedOut: error.code = -1001; break;
    case ghttp_Failure::CannotResolve: error.code = -1003; break;
    case ghttp_Failure::CannotConnect: error.code = -1004; break;
    case ghttp_Failure::ConnectionLost: error.code = -1005; break;
    case ghttp_Failure::Untrusted: error.code = -1202; break;
    case ghttp_Failure::Tls: error.code = -1200; break;
    case ghttp_Failure::TooLarge: error.code = -1103; break;
    // Any other failure gets -1.
    default: error.code = -1; break;
    }
    // The layer's text goes along with every code.
    error.description = result.description;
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
    // The delegate is set before the URL; setUrl also resets the response state.
    request->setDelegate(std::move(delegate));
    request->setUrl(url);
    return request;
}

QVMPURLRequest::QVMPURLRequest() = default;

QVMPURLRequest::~QVMPURLRequest() = default;

void QVMPURLRequest::setUrl(const std::string& url)
{
    urlString_ = url;
    connectionInitialize();
}

void QVMPURLRequest::addKey(const std::string& key, const std::string& value)
{
    // Empty keys are dropped; duplicate keys are kept, in the order they were added.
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
    // Clears the previous exchange's status and headers so they are not read as this one's.
    responseCode_ = 0;
    responseHeaders_.clear();
}

void QVMPURLRequest::cancle()
{
    // Swapping in 0 makes a repeated cancle, or one made after completion, a no-op.
    const int handle = handle_.exchange(0);
    // Once closed the layer reports nothing: the failure is the kit's own.
    if (handle == 0 || !ghttp_close(handle))
        return;
    auto self = shared_from_this();
    // If the delegate is already gone, the cancellation is reported to no one.
    auto delegate = runningDelegate_.lock();
    // The failure is posted to the main thread, and self is captured so the request outlives the
    // post.
    if (delegate)
        qs_runOnMainThread([self, delegate] { delegate->requestFailed(self, QVMPURLError{-999, "cancelled"}); });
}

void QVMPURLRequest::startWithTag(int tag)
{
    requestTag_ = tag;
    start();
}

std::string QVMPURLRequest::postBody() const
{
    // A raw body takes precedence, and the form arguments are then ignored.
    if (!requestBodyData_.empty())
        return qvdata_toString(requestBodyData_);
    std::string form;
    for (const auto& [key, value] : postArgs_) {
        if (!form.empty())
            form += '&';
        // Keys and values are joined as given, for example "a=1&b=2", so they must already be
        // form-encoded.
        form += key + "=" + value;
    }
    return form;
}

ghttp_Request qs_kitHttpRequest()
{
    // The config is read on each call, so changes to it apply to the next exchange.
    const QSConfigValues config = QSConfig::get();
    ghttp_Request request;
    request.protocols = "https";
    // Redirects are refused; a 3xx answer comes back as it is.
    request.maxRedirects = 0;
    request.caFile = config.caFile;
    request.connectTimeoutMs = config.connectTimeoutSeconds * 1000;
    // A positive millisecond setting wins; for example, 0 ms and 30 s give 30000.
    request.timeoutMs = config.timeoutMilliseconds > 0 ? config.timeoutMilliseconds : config.timeoutSeconds * 1000;
    request.idleTimeoutMs = 0;
    request.maxBodyBytes = config.maxAnswerBytes;
    request.reportProgress = false;
    return request;
}

void QVMPURLRequest::start()
{
    connectionInitialize();
    // A header that could open another one is left out rather than
    // failing the exchange.
    ghttp_Request request = qs_kitHttpRequest();
    // Only method 1 means POST; any other value sends a GET.
    request.method = httpMethod_ == 1 ? "POST" : "GET";
    request.url = urlString_;
    request.headers = headers_;
    request.refuseBadHeaders = false;
    if (httpMethod_ == 1) {
        request.body = postBody();
        // Only POST carries a body; a GET sends none, even if arguments were added.
        request.hasBody = true;
    }

    auto self = shared_from_this();
    // Released here: the delegate usually owns this exchange.
    auto delegate = std::move(delegate_);
    // Kept weakly, only so that cancle can reach the delegate.
    runningDelegate_ = delegate;
    request.done = [self, delegate](ghttp_Result&& result) {
        // Clearing the handle first makes a later cancle do nothing.
        self->handle_ = 0;
        // A negative status is stored as 0.
        self->responseCode_ = result.status < 0 ? 0 : result.status;
        self->responseHeaders_ = std::move(result.headers);
        // The status and headers are recorded even when there is no delegate to tell.
        if (!delegate)
            return;
        if (result.failure != ghttp_Failure::None)
            delegate->requestFailed(self, errorFor(result));
        else
            delegate->requestSuccess(self, QVBytes(result.body.begin(), result.body.end()));
    };
    // The handle is kept so that cancle can close the exchange.
    handle_ = ghttp_start(std::move(request));
}
