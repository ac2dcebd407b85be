#pragma once

// Helpers of the engine host tests: a throw-away project folder, a capture
// of standard output, Base64 decoding and an X display on the loopback.

#include <string>
#include <thread>
#include <vector>

class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

// Standard output of the process (file descriptor 1) goes to a file while
// this lives; text() returns what was written so far.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string text();

private:
    int saved_;
    std::string path_;
};

std::string decodeBase64(const std::string& text);

// An X display on the loopback: the TCP port (6000 + number) of the first
// display number from 40 on that nothing holds, bound and listening (its
// connections wait in the queue, answered by no one), or left closed (0
// when none is free).
struct LoopbackDisplay
{
    int fd = -1;
    int number = 0;

    explicit LoopbackDisplay(bool listening);
    ~LoopbackDisplay();
    LoopbackDisplay(const LoopbackDisplay&) = delete;
    LoopbackDisplay& operator=(const LoopbackDisplay&) = delete;
    std::string name() const { return "127.0.0.1:" + std::to_string(number); }
};

// One connection to a listening display, taken: the client's opening read
// (what came of it in `received`), then `reply` sent, then a hang-up, or
// the connection held until the client goes. Joined when it goes.
struct OpeningServer
{
    std::string received;
    std::thread thread;

    void serve(int listening, std::string reply, bool hangUp);
    ~OpeningServer();
};
