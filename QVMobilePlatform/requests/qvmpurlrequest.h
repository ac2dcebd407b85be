#pragma once

#include "qvdata.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QVMPURLRequest;
struct ghttp_Request;

// An exchange on the kit's own rules: https only, no redirects, the kit's
// trust anchors, time-outs and answer cap.
ghttp_Request qs_kitHttpRequest();

// A failed exchange, with the platform's code of the failure (-1001 timed
// out, -1005 connection lost, -999 cancelled, ...) and a description.
struct QVMPURLError
{
    int code = 0;
    std::string description;
};

class QVMPURLRequestDelegate
{
public:
    virtual ~QVMPURLRequestDelegate() = default;
    // On the main thread, with the collected bytes.
    virtual void requestSuccess(const std::shared_ptr<QVMPURLRequest>& request, const QVBytes& data) = 0;
    virtual void requestFailed(const std::shared_ptr<QVMPURLRequest>& request, const QVMPURLError& error) = 0;
};

// One HTTP exchange on the engine's network layer. start() hands it over
// from any thread and returns; the delegate hears the outcome on the main
// thread. TLS is always verified; the time-outs and the answer cap come
// from the kit's settings.
class QVMPURLRequest : public std::enable_shared_from_this<QVMPURLRequest>
{
public:
    static std::shared_ptr<QVMPURLRequest> urlRequest();
    static std::shared_ptr<QVMPURLRequest> urlRequestWithURL(const std::string& url,
                                                             std::shared_ptr<QVMPURLRequestDelegate> delegate);

    QVMPURLRequest();
    ~QVMPURLRequest();

    void setUrl(const std::string& url);
    const std::string& urlString() const { return urlString_; }
    void setHttpBody(const QVBytes& body) { requestBodyData_ = body; }
    void setHttpMethod(int method) { httpMethod_ = method; }
    int httpMethod() const { return httpMethod_; }
    void setDelegate(std::shared_ptr<QVMPURLRequestDelegate> delegate) { delegate_ = std::move(delegate); }

    // Ignored when the name is empty.
    void addKey(const std::string& key, const std::string& value);
    void addHeaderKey(const std::string& key, const std::string& value);
    void removeHttpHeaders();
    void removeHttpArgs();
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

    void start();
    void startWithTag(int tag);
    int requestTag() const { return requestTag_; }

    // 0 while there is no response.
    int responseCode() const { return responseCode_; }
    const std::vector<std::pair<std::string, std::string>>& responseHeaders() const { return responseHeaders_; }

    // Stops a running exchange; its delegate gets a -999 failure.
    void cancle();

    void connectionInitialize();

private:
    std::string postBody() const;

    int httpMethod_ = 0;
    std::string urlString_;
    std::shared_ptr<QVMPURLRequestDelegate> delegate_;
    std::vector<std::pair<std::string, std::string>> postArgs_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::vector<std::pair<std::string, std::string>> responseHeaders_;
    int responseCode_ = 0;
    int requestTag_ = 0;
    QVBytes requestBodyData_;
    std::atomic<int> handle_{0}; // the layer's request while it runs
    std::weak_ptr<QVMPURLRequestDelegate> runningDelegate_;
};
