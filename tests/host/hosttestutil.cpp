#include "hosttestutil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

TempDir::TempDir()
{
    std::string pattern = std::string(VELMORA_BINARY_DIR) + "/host-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        std::abort();
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const
{
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream out(file(name), std::ios::binary);
    out << content;
}

std::string TempDir::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(const std::string& name) const
{
    return std::filesystem::exists(file(name));
}

StdoutCapture::StdoutCapture()
{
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
    for (int n = 40; n < 1000 && !number; ++n) {
        address.sin_port = htons(static_cast<uint16_t>(6000 + n));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && (!listening || listen(fd, 4) == 0))
            number = n;
    }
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
