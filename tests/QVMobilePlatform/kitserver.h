#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The maker's side of the protocol for tests: an HTTPS server on
// 127.0.0.1 with a throw-away certificate (written as a PEM file that the
// kit trusts through its CA setting). It records every request and answers
// with whatever the test's handler says.
class KitServer
{
public:
    struct Received
    {
        std::string path;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };

    struct Answer
    {
        enum Mode { Normal, Drop, Hold };
        int status = 200;
        std::string body;
        Mode mode = Normal;
    };

    using Handler = std::function<Answer(const Received&, int index)>;

    // Writes the certificate to caFile and starts listening.
    explicit KitServer(const std::string& caFile);
    ~KitServer();

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    void setHandler(Handler handler);
    std::vector<Received> received();
    // Lets held answers go (they then answer 500).
    void releaseHeld();

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;

    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    Handler handler_;
    std::vector<Received> received_;
};
