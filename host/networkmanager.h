#pragma once

// The development player's side of the link to a development machine:
// receives a project's files, file list and settings, plays and stops it,
// sends the scripts' print output back, and answers with the files it holds
// (age and MD5 each) so that only what changed is sent again.
//
// The link runs the code it receives: that is its purpose. So it listens on
// the loopback address unless told otherwise, every path from the peer stays
// inside the selected project's folders, and nothing is written, listed or
// deleted before a project is selected.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server.h"

struct ProjectProperties;

// What the link asks of the player. Called on the main thread from
// NetworkManager::tick.
class PlayerLinkHost
{
public:
    // A fresh script state that runs the files in order, with the stored
    // settings applied.
    virtual void play(const std::vector<std::string>& files) = 0;
    virtual void stop() = 0;
    // Kept until the next play.
    virtual void setProperties(const ProjectProperties& properties) = 0;

protected:
    virtual ~PlayerLinkHost() = default;
};

typedef std::array<unsigned char, 16> Md5Digest;

// The player's side of the development link (--player). It adds no thread:
// PlayerHost::drawFrame calls tick, which serves the non-blocking socket, about
// 1 KB a frame; print output beyond kMaxQueuedBytes waiting to be sent is
// dropped. The messages are those of linkprotocol.h.
class NetworkManager
{
public:
    static constexpr int kPort = devlink::kDefaultPort;

    // documentsDirectory: the folder under which "velmora/<project>" is made.
    NetworkManager(PlayerLinkHost* host, const std::string& documentsDirectory,
                   const std::string& address = "127.0.0.1", int port = kPort);

    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Once per frame: moves about 1 KB at most beyond the first step, so a
    // large transfer never stalls the frame.
    void tick();

    // Print output waiting in the send queue beyond this is dropped, so a
    // development machine that stops reading cannot grow the player.
    static constexpr size_t kMaxQueuedBytes = 1024 * 1024;

    // length < 0: the text's own length. Dropped without a client, and
    // past kMaxQueuedBytes: then one notice line goes instead, and nothing
    // more until the queue has been sent.
    void printToServer(const char* text, int length);
    // The script host's print function; data is the NetworkManager.
    static void printToServer_s(const char* text, int length, void* data);

    // Makes the project's folders under the documents folder and makes them
    // the drives' roots. Refused (false) for a name that is not one path
    // component.
    bool setProjectName(const std::string& name);

    // Acts on one data payload (its first byte is the command).
    void handleMessage(const std::vector<unsigned char>& payload);

    void calculateMD5(const std::string& name);
    void saveMD5();
    // A damaged digest file is dropped whole (the digests are made again).
    void loadMD5();

    Server* server() { return &server_; }
    bool projectSelected() const { return !resourceDirectory_.empty(); }
    const std::string& resourceDirectory() const { return resourceDirectory_; }
    const std::map<std::string, Md5Digest>& digests() const { return digests_; }

private:
    void writeFile(const std::string& name, const unsigned char* data, size_t size);
    void sendPrint(const char* text, size_t n);
    void sendFileList();

    std::string digestPath_;
    std::map<std::string, Md5Digest> digests_;
    PlayerLinkHost* host_;
    Server server_;
    bool droppingPrints_ = false;
    std::string resourceDirectory_;
    std::string documentsDirectory_;
};

// Told the identity of each project the link names (its settings and stores
// are the project's own); the shell sets it, before the link runs.
void devlink_setProjectNamedHandler(std::function<void(const std::string& identity)> handler);

// A path from the peer stays inside the project's drives: not empty, not
// absolute (before or after a drive prefix), no ".." component.
bool devlink_isSafePath(const std::string& path);

// The relative paths (no leading "/") of the regular files and of the folders
// under root; links and other entries are left out.
void devlink_walk(const std::string& root, std::vector<std::string>* files, std::vector<std::string>* folders);
