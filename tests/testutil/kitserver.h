#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The far side of the network tests: a server on 127.0.0.1, HTTPS with a
// throw-away certificate (written as a PEM file that the client trusts
// through its CA setting) or plain HTTP. It records every request and
// answers with whatever the test's handler says.
class KitServer
{
public:
    struct Received
    {
        std::string path;
        std::string target; // path and query as sent
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
        std::string method;
    };

    struct Answer
    {
        // Drop: headers promising a body, then the connection closes.
        // Hold: no answer until released. Chunked: the body without an
        // announced length. Trickle: the body one byte at a time, slower than
        // any time-out, until the client goes. Redirect: the body is the Location.
        enum Mode { Normal, Drop, Hold, Chunked, Trickle, Redirect };
        int status = 200;
        std::string body;
        Mode mode = Normal;
        std::vector<std::pair<std::string, std::string>> headers = {};
    };

    using Handler = std::function<Answer(const Received&, int index)>;

    // Writes the certificate to caFile and starts listening (HTTPS).
    explicit KitServer(const std::string& caFile);
    // Plain HTTP.
    KitServer();
    ~KitServer();

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const
    {
        return std::string(tls_ ? "https://" : "http://") + host() + path;
    }

    void setHandler(Handler handler);
    std::vector<Received> received();
    // How many requests for path it has had.
    int receivedCount(const std::string& path);
    // Lets held answers go (they then answer 500).
    void releaseHeld();

private:
    void start();

    bool tls_ = false;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    Handler handler_;
    std::vector<Received> received_;
};
