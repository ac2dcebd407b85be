#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP server on 127.0.0.1 that answers each connection with the bytes a
// test gives, byte for byte: for answers no real server would send (cut
// headers, lying lengths, bodies without end).
class RawServer
{
public:
    struct Answer
    {
        std::string bytes;
        // After the bytes, filler follows until the client goes away.
        bool endless = false;
    };

    // Gets the request's head (up to the blank line) and its index.
    using Handler = std::function<Answer(const std::string& head, int index)>;

    explicit RawServer(Handler handler);
    ~RawServer();

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> heads();

private:
    void serve(int fd);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
};
