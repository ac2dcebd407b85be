#pragma once

// The development machine's end of the player's link: framing, waiting for
// acknowledgements, printing what the scripts print, and the player's file
// list. Everything it reads comes from the player, so none of it is trusted.

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "linkprotocol.h"


class Link
{
public:
    // Takes over fd (a connected stream socket) when one is given; the
    // scripts' output goes to out.
    explicit Link(int fd = -1, std::FILE* out = stdout) : fd_(fd), out_(out) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();

    bool connectTo(const std::string& host, int port, std::string* error);
    int fd() const { return fd_; }

    // Sends a data message and waits for its acknowledgement, printing the
    // player's output that comes meanwhile.
    bool command(const std::string& payload);
    // The next data message that is not printed output (the file list).
    bool receiveReply(std::string* body);
    // Reads and prints what has arrived; false when the player closed.
    bool pump();

private:
    bool sendAll(const std::string& bytes);
    bool receiveAll(unsigned char* data, size_t count);
    bool receive(int32_t* type, int32_t* id, std::string* body);
    void handleData(const std::string& body);

    int fd_ = -1;
    std::FILE* out_ = stdout;
    int32_t nextId_ = 1;
};

// Asks for the player's copy: relative path to MD5 digest (16 bytes), and its
// folders. False when the link failed or the answer is not a file list.
bool linkFileList(Link& link, std::map<std::string, std::string>* files, std::set<std::string>* folders);
