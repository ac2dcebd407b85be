#pragma once

// The development link's TCP server: one client at a time, non-blocking
// sockets, messages of a 12-byte header (total size, id, type; int32
// little-endian) and a body. Data messages (type 0) are acknowledged with a
// 16-byte message carrying their id (type 1).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "linkprotocol.h"

// Assembles one incoming message at a time from bytes as they arrive. The
// announced size is checked before anything is allocated, and the body's
// storage grows only with the bytes that really came.
class MessageReceiver
{
public:
    enum Result { kPartial, kComplete, kBad };

    static constexpr size_t kHeaderSize = devlink::kHeaderSize;
    static constexpr int32_t kMaxMessageSize = devlink::kMaxMessageSize;
    // One receive moves at most this much, as one send does.
    static constexpr size_t kMaxChunk = 1024 * 1024;

    // Where the next bytes go, and at most how many (never 0).
    unsigned char* space(size_t* count);
    // count bytes were written at space(). kBad: the announced size is below
    // the header's or above the cap (the caller drops the connection).
    Result received(size_t count);
    // Back to waiting for a header; frees the body.
    void reset();

    // Valid after kComplete, until reset.
    int32_t id() const { return id_; }
    int32_t type() const { return type_; }
    std::vector<unsigned char>& body() { return body_; }

private:
    unsigned char header_[kHeaderSize] = {};
    size_t headerHave_ = 0;
    int32_t total_ = 0;
    int32_t id_ = 0;
    int32_t type_ = 0;
    std::vector<unsigned char> body_;
    size_t bodyHave_ = 0;
};

// What one Server::tick did.
struct ServerResult
{
    // 0 nothing, 2 socket, 3 address reuse, 4 bind, 5 listen, 6 accept
    // failed, 7 the connection closed or failed, 10 a client connected, 11 a
    // data message arrived, 12 an acknowledgement arrived.
    int code = 0;
    std::vector<unsigned char> payload; // code 11
    int32_t ackId = 0;                  // code 12
};

// One queued outgoing message.
class QueueElement
{
public:
    QueueElement(std::vector<unsigned char> bytes, int32_t id) : bytes_(std::move(bytes)), id_(id) {}

    // Sends the unsent rest, at most 1 MiB per call. Returns the bytes sent,
    // 0 when all is sent or the socket would block, -1 on an error.
    long send(int socket);
    bool done() const { return sent_ >= bytes_.size(); }
    size_t size() const { return bytes_.size(); }
    int32_t id() const { return id_; }

private:
    std::vector<unsigned char> bytes_;
    int32_t id_;
    size_t sent_ = 0;
};

class Server
{
public:
    // address: the IPv4 address to listen on (dotted form); port 0 takes a
    // free one (see listeningPort).
    explicit Server(int port, const std::string& address = "127.0.0.1");
    ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // One step: listen when idle, accept when listening, else at most one
    // receive and, when nothing arrived, at most one send.
    void tick(ServerResult* result);

    // Queues a data message; returns its id, or -1 with no client.
    int32_t sendData(const void* data, size_t count);
    // Queues the acknowledgement of id (with a client).
    void sendAck(int32_t id);

    void closeClient();
    void close();

    bool hasClient() const { return client_ >= 0; }
    bool isListening() const { return listen_ >= 0; }
    // The port the listening socket is bound to (-1 when not listening).
    int listeningPort() const;
    // Totals since the client connected.
    int64_t bytesSent() const { return bytesSent_; }
    int64_t bytesReceived() const { return bytesReceived_; }
    size_t queuedMessages() const { return queue_.size(); }
    // The bytes of the queued messages, headers included.
    size_t queuedBytes() const { return queuedBytes_; }

    // The message ids of the whole process: one counter for data and
    // acknowledgements.
    static int32_t nextMessageId();

private:
    bool startListening(ServerResult* result);
    void receive(ServerResult* result);
    void send(ServerResult* result);
    void queue(int32_t total, int32_t type, const void* body, size_t count, int32_t id);

    int client_ = -1;
    int port_;
    std::string address_;
    std::deque<std::unique_ptr<QueueElement>> queue_;
    size_t queuedBytes_ = 0;
    int64_t bytesSent_ = 0;
    int64_t bytesReceived_ = 0;
    MessageReceiver incoming_;
    int listen_ = -1;
};
