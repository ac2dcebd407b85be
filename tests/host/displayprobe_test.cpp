// A display's reply to the opening, asked of servers that answer, refuse,
// hang up, take the connection and say nothing, or send a part of the reply
// and stall.

#include <gtest/gtest.h>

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

#include "displayprobe.h"
#include "hosttestutil.h"

namespace {

using namespace std::chrono_literals;

// A reply to the opening: its 8-byte head (status, then the length of the
// rest in 4-byte units at bytes 6-7, in the request's byte order, this
// machine's), and sent bytes of the rest it announces.
std::string reply(uint8_t status, uint16_t units, size_t sent)
{
    std::string head(8, '\0');
    head[0] = static_cast<char>(status);
    std::memcpy(head.data() + 6, &units, sizeof units);
    return head + std::string(sent, 'r');
}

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

    const std::string failed = reply(0, 3, 12);
    struct Case
    {
        const char* what;
        bool accept;
        std::string reply;
        bool hangUp;
        DisplayAnswer want;
    };
    const Case cases[] = {
        {"a refusal, whole", true, failed, false, DisplayAnswer::Answers},
        {"a welcome, whole", true, reply(1, 2000, 8000), false, DisplayAnswer::Answers},
        {"a hang-up", true, "", true, DisplayAnswer::Answers},
        {"one byte, then a hang-up", true, failed.substr(0, 1), true, DisplayAnswer::Answers},
        {"nothing", false, "", false, DisplayAnswer::Silent},
        {"one byte", true, failed.substr(0, 1), false, DisplayAnswer::Silent},
        {"the head", true, failed.substr(0, 8), false, DisplayAnswer::Silent},
        {"all but a byte", true, failed.substr(0, failed.size() - 1), false, DisplayAnswer::Silent},
    };
    for (const Case& c : cases) {
        LoopbackDisplay display(true);
        ASSERT_NE(display.number, 0);
        OpeningServer server;
        if (c.accept) {
            dir.write("Xauthority", authEntry(256, host, std::to_string(display.number), "MIT-MAGIC-COOKIE-1", cookie));
            server.serve(display.fd, c.reply, c.hangUp);
        }
        // A server that answers has all the time a loaded machine may need.
        const auto bound = c.want == DisplayAnswer::Silent ? 300ms : 30000ms;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(displayprobe_ask(display.name(), bound), c.want) << c.what;
        if (c.want == DisplayAnswer::Silent) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, bound) << c.what;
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
