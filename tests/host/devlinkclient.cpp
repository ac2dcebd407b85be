/*
 * A loopback TCP client that trades framed messages with the player while the test runs its
 * frames. Each message is three little-endian int32s (total length including this 12-byte header,
 * id, type) and then the body; data messages carry type 0, and acknowledgements carry type 1 with
 * the acknowledged id as their body. The socket is non-blocking, so every wait loop calls pump_
 * for one player frame when nothing moves, giving up after kMaxFrames. Incoming bytes pile up in
 * pending_, and receive cuts whole messages off its front.
 */
#include "devlinkclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Loopback traffic is there as soon as it is sent; this only bounds a test
// that would otherwise hang on a fault.
constexpr int kMaxFrames = 2000;

int32_t readInt(const std::string& s, size_t at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + at);
    // Lowest byte first, so the bytes 10 00 00 00 give 16. Callers make sure four bytes exist at
    // the offset.
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

} // namespace

std::string int32le(int32_t value)
{
    const uint32_t u = static_cast<uint32_t>(value);
    // The inverse of readInt: 16 becomes the bytes 10 00 00 00.
    return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
}

std::string withNul(const std::string& text)
{
    return text + std::string(1, '\0');
}

LinkClient::~LinkClient()
{
    disconnect();
}

bool LinkClient::connect(int port)
{
    // Reconnecting closes any earlier socket first.
    disconnect();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        disconnect();
        return false;
    }
    // The socket becomes non-blocking only after connect, so later send and recv calls return
    // EAGAIN instead of waiting and the loops can pump frames.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // Each piece goes out as it is sent, however small.
    const int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    // Bytes left over from an earlier connection must not be read as this one's messages.
    pending_.clear();
    return true;
}

void LinkClient::disconnect()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

std::string LinkClient::dataMessage(int32_t id, const std::string& payload)
{
    // The length counts the header, so a 4-byte payload gives 16; the zero marks a data message.
    return int32le(static_cast<int32_t>(payload.size() + 12)) + int32le(id) + int32le(0) + payload;
}

void LinkClient::sendRaw(const std::string& bytes)
{
    size_t sent = 0;
    int frames = 0;
    while (sent < bytes.size() && frames < kMaxFrames) {
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // On a hard error the rest of the bytes are dropped without notice.
            return;
        } else {
            // The player's buffer is full: let it read.
            pump_();
            ++frames;
        }
    }
}

bool LinkClient::fill(size_t count)
{
    for (int frames = 0; pending_.size() < count && frames < kMaxFrames; ++frames) {
        char buffer[65536];
        const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
        if (n > 0) {
            pending_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // A zero return means the player closed the connection, which no amount of pumping can
        // fix.
        if (n == 0)
            return false;
        pump_();
    }
    return pending_.size() >= count;
}

bool LinkClient::receive(LinkMessage* message, bool wait)
{
    if (wait && !fill(12))
        return false;
    if (pending_.size() < 12)
        return false;
    const int32_t total = readInt(pending_, 0);
    // Without wait, a message that is only partly here stays in pending_ for a later call.
    if (total < 12 || (wait && !fill(static_cast<size_t>(total))) || pending_.size() < static_cast<size_t>(total))
        return false;
    message->id = readInt(pending_, 4);
    message->type = readInt(pending_, 8);
    message->body = pending_.substr(12, static_cast<size_t>(total) - 12);
    pending_.erase(0, static_cast<size_t>(total));
    return true;
}

bool LinkClient::command(const std::string& payload)
{
    // The counter is shared by every client in the process, so ids keep rising from 1001 across
    // tests.
    static int32_t id = 1000;
    sendData(++id, payload);
    LinkMessage m;
    // Only the very next message is checked; it must be an acknowledgement whose body is this id
    // as four bytes.
    return receive(&m) && m.type == 1 && m.body == int32le(id);
}

std::string LinkClient::receiveData()
{
    LinkMessage m;
    while (receive(&m))
        if (m.type == 0)
            return m.body;
    return std::string();
}

bool LinkClient::closedByPeer()
{
    for (int frames = 0; frames < kMaxFrames; ++frames) {
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
        // EAGAIN means the connection is still open and merely quiet.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return true;
        pump_();
    }
    return false;
}

void LinkClient::drain()
{
    // Ten quiet frames in a row: everything queued has been sent.
    for (int quiet = 0, frames = 0; quiet < 10 && frames < kMaxFrames; ++frames) {
        // Pumping before each read gives the frame's output a chance to arrive.
        pump_();
        char buffer[65536];
        const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
        if (n > 0) {
            pending_.append(buffer, static_cast<size_t>(n));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
}
