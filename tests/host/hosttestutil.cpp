/*
 * Helpers shared by the host tests. TempDir makes a unique folder under the build directory and
 * removes it with everything in it when destroyed. StdoutCapture points descriptor 1 at a
 * temporary file until it is destroyed. LoopbackDisplay reserves a TCP port 6000+n on 127.0.0.1.
 * OpeningServer takes one connection on that port on a thread, reads the client's opening up to
 * its declared size, sends a reply, and then either hangs up or waits for the client.
 */
#include "hosttestutil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

TempDir::TempDir()
{
    std::string pattern = std::string(VELMORA_BINARY_DIR) + "/host-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkdtemp replaces the six X's in the writable buffer in place. Any failure aborts, since no
    // test can run without its folder.
    if (!mkdtemp(buf.data()))
        std::abort();
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // This overload reports errors through ec instead of throwing, so the destructor never throws
    // and a failed removal is ignored.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const
{
    // Missing parent folders are made first, so names such as "a/b.txt" can be written.
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream out(file(name), std::ios::binary);
    out << content;
}

std::string TempDir::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    // A missing file reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(const std::string& name) const
{
    return std::filesystem::exists(file(name));
}

StdoutCapture::StdoutCapture()
{
    // The flush sends text that stdio has buffered so far to the real output, not to the capture
    // file.
    std::fflush(stdout);
    saved_ = dup(1);
    char name[] = "/tmp/host-stdout-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    dup2(fd, 1);
    close(fd);
}

StdoutCapture::~StdoutCapture()
{
    // The flush makes buffered text land in the file before descriptor 1 is restored.
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    unlink(path_.c_str());
}

std::string StdoutCapture::text()
{
    std::fflush(stdout);
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each character adds 6 bits, and a byte is emitted whenever 8 or more are held. Decoding stops at
// the first '=', and any other character outside the alphabet, whitespace included, gives
// "<invalid>". Example: for "TWE=", T (19) and W (22) give 12 bits, emitting 'M' with 4 left over;
// E (4) makes 10, emitting 'a'; the result is "Ma".
std::string decodeBase64(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const size_t v = alphabet.find(c);
        if (v == std::string::npos)
            return "<invalid>";
        buffer = buffer << 6 | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

LoopbackDisplay::LoopbackDisplay(bool listening)
{
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Tries ports 6040 to 6999; number stays 0 when none of them binds.
    for (int n = 40; n < 1000 && !number; ++n) {
        address.sin_port = htons(static_cast<uint16_t>(6000 + n));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && (!listening || listen(fd, 4) == 0))
            number = n;
    }
    // The bound socket is closed without listening, so connections to that port are refused.
    if (!listening) {
        close(fd);
        fd = -1;
    }
}

LoopbackDisplay::~LoopbackDisplay()
{
    if (fd >= 0)
        close(fd);
}

void OpeningServer::serve(int listening, std::string reply, bool hangUp)
{
    thread = std::thread([this, listening, reply, hangUp] {
        const int client = accept(listening, nullptr, nullptr);
        if (client < 0)
            return;
        char buffer[256];
        pollfd p{client, POLLIN, 0};
        // The opening comes in one piece: its first 12 bytes say its size.
        while (poll(&p, 1, 2000) > 0) {
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
            if (received.size() >= 12) {
                uint16_t lengths[2];
                std::memcpy(lengths, received.data() + 6, 4);
                const auto padded = [](size_t n) { return (n + 3) & ~size_t{3}; };
                if (received.size() >= 12 + padded(lengths[0]) + padded(lengths[1]))
                    break;
            }
        }
        static_cast<void>(write(client, reply.data(), reply.size()));
        // Unless told to hang up, the server reads and discards until the client closes or 120 s
        // pass with nothing.
        while (!hangUp && poll(&p, 1, 120000) > 0 && read(client, buffer, sizeof buffer) > 0) {
        }
        close(client);
    });
}

OpeningServer::~OpeningServer()
{
    // The join makes sure the thread ends before received is read or destroyed.
    if (thread.joinable())
        thread.join();
}
