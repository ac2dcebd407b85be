/*
 * Runs the host end of the development link on non-blocking sockets, driven only by repeated calls
 * to Server::tick. Each tick opens a listening socket if nothing is open, or accepts one client
 * and then closes the listening socket. Otherwise it receives one chunk through MessageReceiver,
 * which assembles the header and then the body, or, if nothing was reported, sends one chunk of
 * the front QueueElement. Every event comes back as a ServerResult code, and codes 2 to 8 close
 * all sockets so the next tick listens again.
 */
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gprint.h"

namespace {

// Shared by every Server in the process and by data messages and acknowledgements alike; it starts
// at 0 and rises by one for each queued message.
int32_t messageCounter = 0;

// Little-endian: the bytes 10 00 00 00 give 16.
int32_t readInt32(const unsigned char* b)
{
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void writeInt32(unsigned char* b, int32_t value)
{
    const uint32_t u = static_cast<uint32_t>(value);
    b[0] = static_cast<unsigned char>(u);
    b[1] = static_cast<unsigned char>(u >> 8);
    b[2] = static_cast<unsigned char>(u >> 16);
    b[3] = static_cast<unsigned char>(u >> 24);
}

void setBlocking(int socket, bool blocking)
{
    // When F_GETFL fails, the socket is left as it was.
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags >= 0)
        fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

bool wouldBlock(int error)
{
    // EINTR is grouped with would-block, so the caller retries on a later tick instead of dropping
    // the connection.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

unsigned char* MessageReceiver::space(size_t* count)
{
    // Until all 12 header bytes are in, only the rest of the header is offered, so a receive never
    // runs into the body and the size is checked before any body storage exists.
    if (headerHave_ < kHeaderSize) {
        *count = kHeaderSize - headerHave_;
        return header_ + headerHave_;
    }
    // This is never 0: a message with no body completes in received as soon as its header does,
    // and it is reset before space is asked again.
    const size_t want = std::min(static_cast<size_t>(total_) - kHeaderSize - bodyHave_, kMaxChunk);
    if (body_.size() < bodyHave_ + want)
        body_.resize(bodyHave_ + want);
    *count = want;
    return body_.data() + bodyHave_;
}

MessageReceiver::Result MessageReceiver::received(size_t count)
{
    if (headerHave_ < kHeaderSize) {
        headerHave_ += count;
        if (headerHave_ < kHeaderSize)
            return kPartial;
        total_ = readInt32(header_);
        id_ = readInt32(header_ + 4);
        type_ = readInt32(header_ + 8);
        // A size outside the range is refused here, before space can resize the body to it.
        if (total_ < static_cast<int32_t>(kHeaderSize) || total_ > kMaxMessageSize)
            return kBad;
        bodyHave_ = 0;
        body_.clear();
    } else {
        bodyHave_ += count;
    }
    // Example: with a total of 16, the header completes with 0 body bytes and 12 < 16 is partial;
    // the next space offers 4 bytes, and received(4) then completes the message.
    if (bodyHave_ + kHeaderSize < static_cast<size_t>(total_))
        return kPartial;
    // Trims whatever space reserved beyond what a short receive actually filled.
    body_.resize(bodyHave_);
    return kComplete;
}

void MessageReceiver::reset()
{
    headerHave_ = 0;
    bodyHave_ = 0;
    total_ = 0;
    // Swapping with an empty vector frees the capacity, which clear would keep. The header bytes
    // need no clearing, because headerHave_ 0 makes the next receives overwrite them.
    std::vector<unsigned char>().swap(body_);
}

long QueueElement::send(int socket)
{
    if (done())
        return 0;
    // Partial sends advance sent_, so the next call continues where this one stopped.
    const size_t count = std::min(bytes_.size() - sent_, MessageReceiver::kMaxChunk);
    // A peer gone away must not end the process with SIGPIPE.
    const ssize_t n = ::send(socket, bytes_.data() + sent_, count, MSG_NOSIGNAL);
    if (n < 0)
        return wouldBlock(errno) ? 0 : -1;
    sent_ += static_cast<size_t>(n);
    return n;
}

Server::Server(int port, const std::string& address) : port_(port), address_(address)
{
}

Server::~Server()
{
    close();
}

int32_t Server::nextMessageId()
{
    return messageCounter++;
}

bool Server::startListening(ServerResult* result)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    // Every failure below closes everything and sets its code (2 to 5), so the next tick starts
    // over.
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        close();
        result->code = 2;
        return false;
    }
    const int yes = 1;
    if (setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) != 0) {
        close();
        result->code = 3;
        return false;
    }
    // An address that is not dotted IPv4 fails inet_pton and is reported like a failed bind, as
    // code 4.
    if (inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1 ||
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close();
        result->code = 4;
        return false;
    }
    if (listen(listen_, 5) != 0) {
        close();
        result->code = 5;
        return false;
    }
    // Non-blocking, so accept in tick returns at once when nobody is waiting.
    setBlocking(listen_, false);
    return true;
}

int Server::listeningPort() const
{
    if (listen_ < 0)
        return -1;
    sockaddr_in addr{};
    socklen_t length = sizeof(addr);
    if (getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return -1;
    return ntohs(addr.sin_port);
}

void Server::tick(ServerResult* result)
{
    result->code = 0;
    // Listening starts only when neither a client nor a listening socket is open; after a client
    // leaves, this reopens it.
    if (client_ < 0 && listen_ < 0 && !startListening(result))
        return;

    if (client_ < 0) {
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd >= 0) {
            setBlocking(fd, false);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            // Acknowledgements and print lines are small: waiting to merge
            // them with later ones would only delay them.
            const int yes = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
            client_ = fd;
            // One client at a time: nobody else can connect while it stays.
            setBlocking(listen_, true);
            ::close(listen_);
            listen_ = -1;
            // Code 10 stands unless the receive below, in the same tick, reports something else.
            result->code = 10;
        } else if (!wouldBlock(errno)) {
            close();
            result->code = 6;
            return;
        }
    }

    if (client_ >= 0) {
        receive(result);
        // Codes 2 to 8 are failures, and close() drops the listening socket as well.
        if (result->code >= 2 && result->code <= 8) {
            close();
            return;
        }
        // One event per tick: a connect or an arrived message skips sending until the next tick.
        if (result->code != 0)
            return;
        send(result);
        if (result->code >= 2 && result->code <= 8)
            close();
    }
}

void Server::receive(ServerResult* result)
{
    size_t count;
    unsigned char* space = incoming_.space(&count);
    const ssize_t n = recv(client_, space, count, 0);
    if (n < 0 && wouldBlock(errno))
        return;
    // A return of 0 means the peer closed its end; that and a real error both end the connection
    // as code 7.
    if (n <= 0) {
        closeClient();
        result->code = 7;
        return;
    }
    bytesReceived_ += n;
    switch (incoming_.received(static_cast<size_t>(n))) {
    case MessageReceiver::kPartial:
        return;
    case MessageReceiver::kBad:
        gprint_error("development link: a message announced a size outside 12 to %d bytes; closing the connection",
                     MessageReceiver::kMaxMessageSize);
        closeClient();
        result->code = 7;
        return;
    case MessageReceiver::kComplete:
        break;
    }
    // Types other than acknowledgement and data are consumed without reporting a code.
    if (incoming_.type() == devlink::kAckMessage) {
        const std::vector<unsigned char>& body = incoming_.body();
        result->code = 12;
        // An acknowledgement body shorter than 4 bytes gives id 0.
        result->ackId = body.size() >= 4 ? readInt32(body.data()) : 0;
    } else if (incoming_.type() == devlink::kDataMessage) {
        result->code = 11;
        // The swap hands the body over without a copy; the payload's old contents go to the
        // receiver and are freed by the reset below.
        result->payload.swap(incoming_.body());
        // Queued behind any pending messages, carrying the sender's id.
        sendAck(incoming_.id());
    }
    incoming_.reset();
}

void Server::send(ServerResult* result)
{
    if (queue_.empty())
        return;
    // One chunk of the front message per tick, so messages leave in the order they were queued.
    const long n = queue_.front()->send(client_);
    if (n < 0) {
        closeClient();
        result->code = 7;
        return;
    }
    bytesSent_ += n;
    // The size is subtracted only once the whole message is sent, so a partly sent message still
    // counts in full.
    if (queue_.front()->done()) {
        queuedBytes_ -= queue_.front()->size();
        queue_.pop_front();
    }
}

void Server::queue(int32_t total, int32_t type, const void* body, size_t count, int32_t id)
{
    // total comes from the caller rather than from count: sendData passes count plus 12, and
    // sendAck passes 16 for its 4-byte body.
    std::vector<unsigned char> bytes(MessageReceiver::kHeaderSize + count);
    writeInt32(bytes.data(), total);
    writeInt32(bytes.data() + 4, id);
    writeInt32(bytes.data() + 8, type);
    // An empty body may come with a null pointer, so memcpy is skipped.
    if (count)
        std::memcpy(bytes.data() + MessageReceiver::kHeaderSize, body, count);
    queuedBytes_ += bytes.size();
    queue_.push_back(std::make_unique<QueueElement>(std::move(bytes), id));
}

int32_t Server::sendData(const void* data, size_t count)
{
    // Keeps the total, header included, within kMaxMessageSize, the same cap MessageReceiver
    // enforces on incoming messages.
    if (client_ < 0 || count > static_cast<size_t>(MessageReceiver::kMaxMessageSize) - MessageReceiver::kHeaderSize)
        return -1;
    const int32_t id = nextMessageId();
    queue(static_cast<int32_t>(count + MessageReceiver::kHeaderSize), devlink::kDataMessage, data, count, id);
    return id;
}

void Server::sendAck(int32_t id)
{
    if (client_ < 0)
        return;
    unsigned char body[4];
    writeInt32(body, id);
    // The acknowledgement takes a fresh id from the shared counter; the acknowledged id travels in
    // its body.
    queue(16, devlink::kAckMessage, body, 4, nextMessageId());
}

void Server::closeClient()
{
    if (client_ >= 0) {
        setBlocking(client_, true);
        ::close(client_);
        client_ = -1;
    }
    // This runs even without a client: unsent messages, the counters and any half-received message
    // are dropped, so a new client starts clean.
    queue_.clear();
    queuedBytes_ = 0;
    bytesSent_ = 0;
    bytesReceived_ = 0;
    incoming_.reset();
}

void Server::close()
{
    closeClient();
    if (listen_ >= 0) {
        setBlocking(listen_, true);
        ::close(listen_);
        listen_ = -1;
    }
}
