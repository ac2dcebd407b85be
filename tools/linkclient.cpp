/*
 * Speaks a framed message protocol over one TCP connection. Each message is a header of three
 * little-endian 32-bit fields (total length including the header, id and type) followed by its
 * body. command() sends a data message and reads until the acknowledgement of its id;
 * receiveReply() reads until a data message that is not a print; pump() handles a single message.
 * Print messages met along the way go to handleData(), which writes them to out_, so console
 * output keeps appearing while a reply is awaited. linkFileList() is built on command() and
 * receiveReply().
 */
#include "linkclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace devlink;

namespace {

// Bodies are read in steps of at most 64 KiB.
constexpr size_t kChunk = 64 * 1024;

void putInt32(std::string* out, int32_t value)
{
    // The least significant byte goes first, so 0x01020304 is sent as 04 03 02 01, and a negative
    // value keeps its two's-complement bits.
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

int32_t getInt32(const unsigned char* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

Link::~Link()
{
    if (fd_ >= 0)
        close(fd_);
}

bool Link::connectTo(const std::string& host, int port, std::string* error)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Only dotted IPv4 text is accepted; inet_pton resolves no names, so "localhost" is refused.
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        *error = "not an IPv4 address: " + host;
        return false;
    }
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // fd_ is kept even if connect fails, and the destructor closes it.
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        *error = "cannot connect to " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    const int one = 1;
    // Small messages go out at once instead of being held back to merge with later ones.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return true;
}

bool Link::command(const std::string& payload)
{
    const int32_t id = nextId_++;
    std::string message;
    // The length field counts the header too: a one-byte payload announces 1 + kHeaderSize.
    putInt32(&message, static_cast<int32_t>(payload.size() + kHeaderSize));
    putInt32(&message, id);
    putInt32(&message, kDataMessage);
    message += payload;
    if (!sendAll(message))
        return false;
    // Acknowledgements of other ids and messages of other types are skipped, while data messages
    // go to handleData so that prints show.
    for (;;) {
        int32_t type = 0, got = 0;
        std::string body;
        if (!receive(&type, &got, &body))
            return false;
        if (type == kAckMessage && got == id)
            return true;
        if (type == kDataMessage)
            handleData(body);
    }
}

bool Link::receiveReply(std::string* body)
{
    for (;;) {
        int32_t type = 0, id = 0;
        if (!receive(&type, &id, body))
            return false;
        // An empty data message is not a reply; handleData ignores it.
        if (type == kDataMessage && !body->empty() && static_cast<unsigned char>((*body)[0]) != kPrint)
            return true;
        if (type == kDataMessage)
            handleData(*body);
    }
}

bool Link::pump()
{
    int32_t type = 0, id = 0;
    std::string body;
    if (!receive(&type, &id, &body))
        return false;
    // Only data messages are acted on, and the result is false only if the read fails.
    if (type == kDataMessage)
        handleData(body);
    return true;
}

bool Link::sendAll(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; an interrupted send
        // is retried.
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool Link::receiveAll(unsigned char* data, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t n = recv(fd_, data + got, count - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // recv returns 0 when the peer closes, which ends the read as a failure.
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool Link::receive(int32_t* type, int32_t* id, std::string* body)
{
    unsigned char header[kHeaderSize];
    if (!receiveAll(header, sizeof(header)))
        return false;
    const int32_t total = getInt32(header);
    *id = getInt32(header + 4);
    *type = getInt32(header + 8);
    // A length shorter than the header or above kMaxMessageSize is refused before any body is
    // read.
    if (total < static_cast<int32_t>(kHeaderSize) || total > kMaxMessageSize)
        return false;
    // The body grows with what arrives, not with what the header announces.
    body->clear();
    // A total of kHeaderSize + 100000 reads 65536 bytes, then 34464.
    size_t left = static_cast<size_t>(total) - kHeaderSize;
    while (left > 0) {
        const size_t n = left < kChunk ? left : kChunk;
        const size_t at = body->size();
        body->resize(at + n);
        if (!receiveAll(reinterpret_cast<unsigned char*>(body->data()) + at, n))
            return false;
        left -= n;
    }
    // An acknowledgement carries the id it acknowledges as its body.
    if (*type == kAckMessage && body->size() >= 4)
        *id = getInt32(reinterpret_cast<const unsigned char*>(body->data()));
    return true;
}

void Link::handleData(const std::string& body)
{
    // Print: the command byte, the text, its NUL.
    if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == kPrint) {
        // strlen stops at the first NUL, and c_str() adds a terminator even if the sent one is
        // missing, so the read cannot run past the body.
        std::fwrite(body.data() + 1, 1, std::strlen(body.c_str() + 1), out_);
        std::fflush(out_);
    }
}

bool linkFileList(Link& link, std::map<std::string, std::string>* files, std::set<std::string>* folders)
{
    std::string body;
    // The request is the single command byte; the reply must start with kFileList.
    if (!link.command(std::string(1, static_cast<char>(kGetFileList))) || !link.receiveReply(&body) ||
        body.empty() || static_cast<unsigned char>(body[0]) != kFileList)
        return false;
    // Entries: a kind ('F' file, 'D' folder), a NUL-terminated name, and for
    // a file its age (4 bytes) and digest (16).
    size_t at = 1;
    while (at < body.size()) {
        const char kind = body[at++];
        const size_t end = body.find('\0', at);
        if (end == std::string::npos)
            return false;
        // An entry "F", "a.txt", NUL, 4 age bytes and 16 digest bytes maps "a.txt" to the digest;
        // the age is skipped.
        const std::string name = body.substr(at, end - at);
        at = end + 1;
        if (kind == 'F') {
            // A file entry cut short fails the whole list.
            if (at + 4 + 16 > body.size())
                return false;
            (*files)[name] = body.substr(at + 4, 16);
            at += 20;
        } else if (kind == 'D') {
            folders->insert(name);
        } else {
            // An unknown kind ends parsing as a failure, but entries already added stay in the
            // maps.
            return false;
        }
    }
    return true;
}
