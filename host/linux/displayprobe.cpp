/*
 * Tells whether an X display answers by opening a connection of its own under one deadline.
 * displayprobe_ask parses the name, connects through the server's local socket or over TCP, builds
 * the protocol's setup request with the user's cookie from a lazily loaded libXau, sends it and
 * waits for the whole setup reply. Connecting, sending and receiving all share the deadline fixed
 * at the start, so the bound covers the whole probe rather than each step.
 */
#include "displayprobe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <X11/Xauth.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lazylibrary.h"

namespace {

using Clock = std::chrono::steady_clock;

// Xau's address families of TCP connections (X.h's names).
constexpr unsigned short kFamilyInternet = 0;
constexpr unsigned short kFamilyInternet6 = 6;

// Resolved from libXau when setupRequest first needs it; if it cannot be loaded, the request goes
// out with no cookie.
struct XauApi
{
    decltype(&::XauGetBestAuthByAddr) XauGetBestAuthByAddr = nullptr;
    decltype(&::XauDisposeAuth) XauDisposeAuth = nullptr;
};

LazyApi<XauApi> s_xau;

// [protocol/][host]:number[.screen], as Xlib reads it.
struct DisplayName
{
    std::string protocol;
    std::string host;
    std::string number;
    bool local = false; // the server's own socket in /tmp/.X11-unix
};

// Example: "tcp/host:10.0" gives protocol "tcp", host "host" and number "10", not local; ":0"
// leaves host and protocol empty and so is local; "host:x" fails on its number. The slash taken is
// the last one in the name.
bool parseName(const std::string& name, DisplayName* parsed)
{
    // A socket's path (another system's launcher) is not followed.
    if (name.empty() || name[0] == '/')
        return false;
    std::string rest = name;
    if (const size_t slash = rest.rfind('/'); slash != std::string::npos) {
        parsed->protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const size_t colon = rest.rfind(':');
    // host::number is DECnet.
    if (colon == std::string::npos || (colon > 0 && rest[colon - 1] == ':'))
        return false;
    parsed->host = rest.substr(0, colon);
    // A bracketed IPv6 literal such as "[::1]:0" loses its brackets; the colons inside it do not
    // matter because the number follows the last colon.
    if (parsed->host.size() >= 2 && parsed->host.front() == '[' && parsed->host.back() == ']')
        parsed->host = parsed->host.substr(1, parsed->host.size() - 2);
    // The number runs to the first '.' after the colon, or to the end when there is none (npos
    // makes the length reach past it): ":1.0" gives "1".
    parsed->number = rest.substr(colon + 1, rest.find('.', colon) - colon - 1);
    // TCP port 6000 + number.
    if (parsed->number.empty() || parsed->number.size() > 4 ||
        parsed->number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::string& p = parsed->protocol;
    if (p == "unix")
        parsed->local = true;
    else if (p.empty())
        parsed->local = parsed->host.empty() || parsed->host == "unix";
    else if (p != "tcp" && p != "inet" && p != "inet6")
        return false;
    return true;
}

// Example: a deadline 0.3 ms away gives 1 ms, not 0, which poll would treat as "do not wait at
// all".
int millisecondsLeft(Clock::time_point deadline)
{
    // Rounded up: the bound is waited whole.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the events within the deadline; false when it passed first.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    // An interrupted poll is retried with the time still left recomputed, so signals never stretch
    // the bound.
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, millisecondsLeft(deadline));
        if (ready > 0)
            return true;
        // A timeout and any other poll error both give false, which callers take as no answer
        // within the bound.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

enum class Connect
{
    Made,
    NoAnswer,
    Refused,
};

// Connects without blocking: EINPROGRESS waits for writability within the deadline and then reads
// SO_ERROR to learn whether the connection was made. The descriptor reaches *made only on Made;
// otherwise it is closed here, and on Made the caller must close it.
Connect connectTo(int family, const sockaddr* address, socklen_t length, Clock::time_point deadline, int* made)
{
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Connect::Refused;
    Connect result = Connect::Made;
    if (connect(fd, address, length) != 0) {
        int error = errno;
        // A local server whose queue of connections is full takes none.
        if (error == EAGAIN) {
            result = Connect::NoAnswer;
        } else if (error != EINPROGRESS) {
            result = Connect::Refused;
        } else if (!waitFor(fd, POLLOUT, deadline)) {
            result = Connect::NoAnswer;
        } else {
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                result = Connect::Refused;
        }
    }
    if (result == Connect::Made)
        *made = fd;
    else
        close(fd);
    return result;
}

// The server's own socket: the abstract one first, then the file, as Xlib
// tries them.
Connect connectLocal(const std::string& number, Clock::time_point deadline, int* made)
{
    const std::string path = "/tmp/.X11-unix/X" + number;
    Connect result = Connect::Refused;
    // sockaddr_un{} leaves sun_path[0] zero, which marks the abstract name; the abstract length
    // counts no terminator, the file's counts its NUL. For ":0" the path has 17 characters, so
    // either address is the header plus 18 bytes.
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                                   (abstract ? 0 : 1));
        result = connectTo(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline, made);
        // Only a refusal moves on: a server that took the connection and stalls (NoAnswer) is
        // itself the result.
        if (result != Connect::Refused)
            break;
    }
    return result;
}

Connect connectTcp(const DisplayName& name, Clock::time_point deadline, int* made)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = name.protocol == "inet" ? AF_INET : name.protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
    // Example: number "1" gives port "6001"; an empty host is looked up as localhost.
    const std::string port = std::to_string(6000 + std::stoi(name.number));
    addrinfo* found = nullptr;
    if (getaddrinfo(name.host.empty() ? "localhost" : name.host.c_str(), port.c_str(), &hints, &found) != 0)
        return Connect::Refused;
    Connect result = Connect::Refused;
    // Each address found is tried in turn until one is not refused, so a silent server also stops
    // the walk.
    for (addrinfo* a = found; a && result == Connect::Refused; a = a->ai_next)
        result = connectTo(a->ai_family, a->ai_addr, a->ai_addrlen, deadline, made);
    freeaddrinfo(found);
    return result;
}

// The address the user's cookie is filed under, as Xlib finds it: this
// machine's name for a local server, the peer's address otherwise.
void authAddress(int fd, unsigned short* family, std::string* address)
{
    // Loopback peers (127.x, ::1, an IPv4-mapped 127.x) and local sockets, whose peer is not an
    // internet address, fall through to this machine's name under FamilyLocal.
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const bool known = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
    if (known && peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        if ((ntohl(in->sin_addr.s_addr) >> 24) != 127) {
            *family = kFamilyInternet;
            address->assign(reinterpret_cast<const char*>(&in->sin_addr), 4);
            return;
        }
    } else if (known && peer.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_V4MAPPED(&in->sin6_addr)) {
            const uint8_t* v4 = in->sin6_addr.s6_addr + 12;
            if (v4[0] != 127) {
                *family = kFamilyInternet;
                address->assign(reinterpret_cast<const char*>(v4), 4);
                return;
            }
        } else if (!IN6_IS_ADDR_LOOPBACK(&in->sin6_addr)) {
            *family = kFamilyInternet6;
            address->assign(reinterpret_cast<const char*>(&in->sin6_addr), 16);
            return;
        }
    }
    // The zeroed buffer and size - 1 keep the name terminated even when gethostname truncates it.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    *family = FamilyLocal;
    address->assign(host);
}

// Pads the vector to a multiple of 4 bytes: "MIT-MAGIC-COOKIE-1" (18 bytes) appended to 12 gives
// 30, padded to 32. An empty field adds nothing.
void appendPadded(std::vector<uint8_t>* out, const char* data, size_t size)
{
    out->insert(out->end(), data, data + size);
    out->resize((out->size() + 3) & ~size_t{3});
}

// The connection's opening: protocol 11.0 with the user's cookie for the
// display, when there is one.
std::vector<uint8_t> setupRequest(int fd, const std::string& number)
{
    static const char* const kCookie = "MIT-MAGIC-COOKIE-1";
    std::string name, data;
    const bool loaded = s_xau.load(
        [](XauApi& api, std::string* error) {
            static LazyLibrary xau(VELMORA_SONAME_XAU);
            return xau.resolve(api.XauGetBestAuthByAddr, "XauGetBestAuthByAddr", error) &&
                   xau.resolve(api.XauDisposeAuth, "XauDisposeAuth", error);
        },
        nullptr);
    if (loaded) {
        unsigned short family = FamilyLocal;
        std::string address;
        authAddress(fd, &family, &address);
        char* types[] = {const_cast<char*>(kCookie)};
        int typeLengths[] = {static_cast<int>(std::strlen(kCookie))};
        // Only the one cookie type is accepted; a null result leaves name and data empty, and the
        // request then asks with no authorisation.
        if (Xauth* auth = s_xau.api().XauGetBestAuthByAddr(
                family, static_cast<unsigned short>(address.size()), address.data(),
                static_cast<unsigned short>(number.size()), number.data(), 1, types, typeLengths)) {
            name.assign(auth->name, auth->name_length);
            data.assign(auth->data, auth->data_length);
            s_xau.api().XauDisposeAuth(auth);
        }
    }
    // Layout: byte 0 the byte order, bytes 2-3 major version, 4-5 minor, 6-7 name length, 8-9 data
    // length; bytes 1, 10 and 11 stay zero. The fields are copied in native order, which is the
    // order byte 0 announces.
    std::vector<uint8_t> request(12, 0);
    request[0] = std::endian::native == std::endian::little ? 'l' : 'B';
    const uint16_t fields[] = {11, 0, static_cast<uint16_t>(name.size()), static_cast<uint16_t>(data.size())};
    std::memcpy(&request[2], fields, sizeof fields);
    appendPadded(&request, name.data(), name.size());
    appendPadded(&request, data.data(), data.size());
    return request;
}

// The reply to the opening, whole: Xlib reads all of it before the
// connection is of use, so a server that sends a part and stalls holds it
// as one that says nothing does. Its first 8 bytes give the length of the
// rest, in 4-byte units at bytes 6-7, in the byte order the request chose
// (this machine's). A hang-up at any point is an answer: Xlib gives up on
// it at once.
DisplayAnswer awaitReply(int fd, Clock::time_point deadline)
{
    // The eight head bytes are kept; the rest is only counted, read into a scratch buffer reused
    // for each chunk. Example: 200 units at bytes 6-7 make the whole reply 8 + 800 = 808 bytes.
    uint8_t head[8];
    size_t got = 0;
    size_t whole = sizeof head;
    char rest[4096];
    while (got < whole) {
        if (!waitFor(fd, POLLIN, deadline))
            return DisplayAnswer::Silent;
        // Never asks for more than what is left of the reply, so the head is read apart from the
        // rest and nothing beyond the reply is consumed.
        const size_t wanted = got < sizeof head ? sizeof head - got : std::min(whole - got, sizeof rest);
        const ssize_t n = recv(fd, got < sizeof head ? head + got : reinterpret_cast<uint8_t*>(rest), wanted, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of stream or a lasting receive error means the server hung up, which counts as an
        // answer.
        if (n <= 0)
            return DisplayAnswer::Answers;
        const size_t before = got;
        got += static_cast<size_t>(n);
        // The length is added once, when the head has just become complete.
        if (before < sizeof head && got == sizeof head) {
            uint16_t units = 0;
            std::memcpy(&units, head + 6, sizeof units);
            whole += size_t{units} * 4;
        }
    }
    return DisplayAnswer::Answers;
}

} // namespace

// Results: no parsable name or a refused connection is Unreachable; a connection not accepted in
// time is Silent; past that, the outcome of the send and the reply decides.
DisplayAnswer displayprobe_ask(const std::string& name, std::chrono::milliseconds bound)
{
    DisplayName parsed;
    if (!parseName(name, &parsed))
        return DisplayAnswer::Unreachable;
    const auto deadline = Clock::now() + bound;
    int fd = -1;
    const Connect connected = parsed.local ? connectLocal(parsed.number, deadline, &fd)
                                           : connectTcp(parsed, deadline, &fd);
    if (connected != Connect::Made)
        return connected == Connect::NoAnswer ? DisplayAnswer::Silent : DisplayAnswer::Unreachable;

    const std::vector<uint8_t> request = setupRequest(fd, parsed.number);
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a hung-up peer into EPIPE rather than a SIGPIPE.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, deadline)) {
            continue;
        } else {
            break;
        }
    }
    DisplayAnswer answer = DisplayAnswer::Silent;
    if (sent < request.size()) {
        // Hung up already: an answer, of a kind; the deadline passed: none.
        if (millisecondsLeft(deadline) > 0)
            answer = DisplayAnswer::Answers;
    } else {
        answer = awaitReply(fd, deadline);
    }
    close(fd);
    return answer;
}
