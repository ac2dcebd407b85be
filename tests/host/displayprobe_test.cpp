// A display's first answer, asked of servers that answer, refuse, hang up
// or take the connection and say nothing.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "displayprobe.h"
#include "hosttestutil.h"

namespace {

using namespace std::chrono_literals;

// Accepts one connection, reads what the client sends for a while, then
// answers a byte or hangs up.
struct Server
{
    std::string received;
    std::thread thread;

    void serve(int listening, bool answer)
    {
        thread = std::thread([this, listening, answer] {
            const int client = accept(listening, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[256];
            pollfd p{client, POLLIN, 0};
            // The request comes in one piece: its first 12 bytes say its size.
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
            if (answer) {
                const char failed = 0;
                static_cast<void>(write(client, &failed, 1));
            }
            close(client);
        });
    }
    ~Server()
    {
        if (thread.joinable())
            thread.join();
    }
};

// Xauthority's entry: big-endian lengths before each field.
std::string authEntry(uint16_t family, const std::string& address, const std::string& number,
                      const std::string& name, const std::string& data)
{
    std::string entry{static_cast<char>(family >> 8), static_cast<char>(family & 0xff)};
    for (const std::string* field : {&address, &number, &name, &data}) {
        entry += static_cast<char>(field->size() >> 8);
        entry += static_cast<char>(field->size() & 0xff);
        entry += *field;
    }
    return entry;
}

} // namespace

TEST(DisplayProbe, ServersThatAnswerOrNot)
{
    // The user's cookies, filed under this machine's name (the loopback is
    // the machine itself).
    TempDir dir;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string cookie = "0123456789abcdef";
    const char* saved = std::getenv("XAUTHORITY");
    const std::string savedValue = saved ? saved : "";
    setenv("XAUTHORITY", dir.file("Xauthority").c_str(), 1);

    struct Case
    {
        const char* what;
        bool accept;
        bool answer;
        DisplayAnswer want;
    };
    const Case cases[] = {
        {"a refusal", true, true, DisplayAnswer::Answers},
        {"a hang-up", true, false, DisplayAnswer::Answers},
        {"nothing", false, false, DisplayAnswer::Silent},
    };
    for (const Case& c : cases) {
        LoopbackDisplay display(true);
        ASSERT_NE(display.number, 0);
        Server server;
        if (c.accept) {
            dir.write("Xauthority", authEntry(256, host, std::to_string(display.number), "MIT-MAGIC-COOKIE-1", cookie));
            server.serve(display.fd, c.answer);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(displayprobe_ask(display.name(), 300ms), c.want) << c.what;
        if (c.want == DisplayAnswer::Silent) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << c.what;
        }
        if (!c.accept)
            continue;
        server.thread.join();
        // Protocol 11.0 in this machine's byte order, with the cookie.
        const std::string& r = server.received;
        ASSERT_EQ(r.size(), 12u + 20 + 16) << c.what;
        EXPECT_EQ(r[0], std::endian::native == std::endian::little ? 'l' : 'B');
        uint16_t fields[4];
        std::memcpy(fields, r.data() + 2, sizeof fields);
        EXPECT_EQ(fields[0], 11);
        EXPECT_EQ(fields[1], 0);
        EXPECT_EQ(r.substr(12, fields[2]), "MIT-MAGIC-COOKIE-1");
        EXPECT_EQ(r.substr(32, fields[3]), cookie);
    }
    if (saved)
        setenv("XAUTHORITY", savedValue.c_str(), 1);
    else
        unsetenv("XAUTHORITY");
}

// The server's own socket (the abstract name Xlib tries first), a server
// that is not there, and names of forms not followed.
TEST(DisplayProbe, LocalSocketsAndNames)
{
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int number = 0;
    for (int n = 7300; n < 7400 && !number; ++n) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (bind(listening, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listening, 4) == 0)
            number = n;
    }
    ASSERT_NE(number, 0);
    const std::string local = std::to_string(number);
    EXPECT_EQ(displayprobe_ask(":" + local + ".0", 200ms), DisplayAnswer::Silent);
    EXPECT_EQ(displayprobe_ask("unix:" + local, 200ms), DisplayAnswer::Silent);
    EXPECT_EQ(displayprobe_ask("unix/:" + local, 200ms), DisplayAnswer::Silent);
    close(listening);

    const LoopbackDisplay refusing(false);
    ASSERT_NE(refusing.number, 0);
    const std::string refused = refusing.name();
    for (const std::string& name : {":" + local, refused, std::string("tcp/") + refused, std::string(""),
                                    std::string("/tmp/launch-x/org.x:0"), std::string("host::0"), std::string(":"),
                                    std::string(":x"), std::string(":99999"), std::string("decnet/host:0")})
        EXPECT_EQ(displayprobe_ask(name, 200ms), DisplayAnswer::Unreachable) << name;
}
