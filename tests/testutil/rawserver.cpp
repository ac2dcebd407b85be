/*
 * Serves raw TCP answers for tests on a loopback port the system picks. The constructor binds and
 * listens, then a thread polls the listener every 50 ms and takes one connection at a time through
 * serve(). serve() reads the request head, stores it in heads_ and writes the handler's bytes. The
 * destructor sets stopping_, which the accept loop, the head read and the filler loop all check.
 */
#include "rawserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

RawServer::RawServer(Handler handler) : handler_(std::move(handler))
{
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 in the zeroed address lets the system choose, and getsockname reads the port back; on
    // any failure port_ stays 0 and no thread starts.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd >= 0) {
                serve(fd);
                close(fd);
            }
        }
    });
}

RawServer::~RawServer()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

std::vector<std::string> RawServer::heads()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
}

void RawServer::serve(int fd)
{
    std::string head;
    char buffer[4096];
    // Reads until a blank line ends the head, 1 MiB has arrived or the server stops; if the client
    // closes first, the handler is never called.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1u << 20) && !stopping_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
    }
    // Only the part before the blank line is kept, and body bytes read with it are dropped.
    head = head.substr(0, head.find("\r\n\r\n"));
    int index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heads_.push_back(head);
        index = static_cast<int>(heads_.size()) - 1;
    }
    const Answer answer = handler_(head, index);
    if (send(fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL) < 0)
        return;
    // Filler of 'x' bytes is sent in 4096-byte blocks until a send fails, for example when the
    // client has closed.
    std::memset(buffer, 'x', sizeof(buffer));
    while (answer.endless && !stopping_) {
        if (send(fd, buffer, sizeof(buffer), MSG_NOSIGNAL) < 0)
            return;
    }
}
