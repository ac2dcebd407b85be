#pragma once

// A development machine for the link tests: a TCP client on 127.0.0.1 that
// sends messages and reads the player's answers while the test runs the
// player's frames (no sleeps: every wait is a bounded number of frames).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LinkMessage
{
    int32_t id = 0;
    int32_t type = 0;
    std::string body;
};

class LinkClient
{
public:
    // pump runs one frame of the player.
    explicit LinkClient(std::function<void()> pump) : pump_(std::move(pump)) {}
    ~LinkClient();

    // Connects (true) or is refused (false); the player accepts on its next
    // frame.
    bool connect(int port);
    void disconnect();
    bool connected() const { return fd_ >= 0; }

    void sendRaw(const std::string& bytes);
    // A data message with the given id; returns its bytes.
    static std::string dataMessage(int32_t id, const std::string& payload);
    void sendData(int32_t id, const std::string& payload) { sendRaw(dataMessage(id, payload)); }

    // Sends a data message and runs frames until its acknowledgement came
    // (false when another message came first, or none).
    bool command(const std::string& payload);

    // Runs frames until a message has come (false after many frames);
    // without wait, only takes one that is already here.
    bool receive(LinkMessage* message, bool wait = true);
    // The next data message's body, skipping acknowledgements.
    std::string receiveData();
    // True when the player closed the connection within some frames.
    bool closedByPeer();
    // Frames until the player has nothing more to say (acks included).
    void drain();

private:
    bool fill(size_t count);

    std::function<void()> pump_;
    int fd_ = -1;
    std::string pending_;
};

std::string int32le(int32_t value);
// The text and its terminating NUL, as names travel.
std::string withNul(const std::string& text);
