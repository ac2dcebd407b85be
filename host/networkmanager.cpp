/*
 * Serves the player's side of the development link. tick pumps the server a bounded number of
 * bytes each frame and hands each data payload to handleMessage. handleMessage refuses file
 * commands until setProjectName has set the resource folder, and checks every path from the peer
 * with devlink_isSafePath before it writes, deletes, lists or plays. A map from file name to MD5
 * digest, stored in the project's md5.txt, is reloaded whenever a project is named, rewritten
 * whole after each change, and sent back with the file list so the peer resends only what differs.
 * Script print output goes back through printToServer, which drops text while the send queue is
 * full.
 */
#include "networkmanager.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "bytebuffer.h"
#include "gpath.h"
#include "gprint.h"
#include "linkprotocol.h"
#include "md5.h"
#include "projectfiles.h"

namespace {

using namespace devlink;

// Empty until devlink_setProjectNamedHandler sets it; setProjectName then calls it with
// "development link: " and the project name, and skips it while empty.
std::function<void(const std::string&)> projectNamed;

// Bytes moved in one frame beyond which the link waits for the next frame.
constexpr int64_t kBytesPerFrame = 1024;

// A digest file holds names of a few hundred bytes each; anything this
// large is not one.
constexpr long kMaxDigestFileSize = 64L * 1024 * 1024;

// Returns true only when every byte was written and the close succeeded. A size of 0 makes an
// empty file without calling fwrite. On any failure the file is removed.
bool saveFile(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        // Half a file would pass for the whole one in the next file list.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

bool isLoopback(const std::string& address)
{
    in_addr addr{};
    return inet_pton(AF_INET, address.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

} // namespace

void devlink_setProjectNamedHandler(std::function<void(const std::string& identity)> handler)
{
    projectNamed = std::move(handler);
}

bool devlink_isSafePath(const std::string& path)
{
    if (path.empty())
        return false;
    std::string rest = path;
    // The drives' prefixes ("|R|", "|D|", "|T|") lead into the project's own
    // folders.
    if (rest.size() >= 3 && rest[0] == '|' && rest[2] == '|')
        rest.erase(0, 3);
    if (rest.empty() || rest[0] == '/')
        return false;
    size_t start = 0;
    // The "<=" also visits the empty component after a trailing "/". Components are compared
    // whole, so "a/../b" is refused while "a..b" passes.
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        if (rest.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Iterative depth-first walk. The stack holds paths relative to base with a leading "/", starting
// from "" for root itself. Folders that cannot be opened and entries that lstat fails on are
// skipped silently. Because lstat does not follow links, symbolic links are neither listed nor
// entered.
void devlink_walk(const std::string& root, std::vector<std::string>* files, std::vector<std::string>* folders)
{
    std::string base = root;
    if (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    std::vector<std::string> stack{""};
    while (!stack.empty()) {
        const std::string p = std::move(stack.back());
        stack.pop_back();
        DIR* dir = opendir((base + p).c_str());
        if (!dir)
            continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string relative = p + "/" + name;
            struct stat st;
            if (lstat((base + relative).c_str(), &st) != 0)
                continue;
            if (S_ISREG(st.st_mode)) {
                // substr(1) drops the leading "/", so "/a/b.lua" is listed as "a/b.lua".
                files->push_back(relative.substr(1));
            } else if (S_ISDIR(st.st_mode)) {
                folders->push_back(relative.substr(1));
                stack.push_back(relative);
            }
        }
        closedir(dir);
    }
}

NetworkManager::NetworkManager(PlayerLinkHost* host, const std::string& documentsDirectory,
                               const std::string& address, int port)
    : host_(host), server_(port, address), documentsDirectory_(documentsDirectory)
{
    if (!isLoopback(address))
        gprint_error("warning: the development link listens on %s port %d: whoever reaches it can run code in this "
                     "player",
                     address.c_str(), port);
}

void NetworkManager::tick()
{
    int64_t moved = 0;
    ServerResult result;
    for (;;) {
        const int64_t before = server_.bytesSent() + server_.bytesReceived();
        server_.tick(&result);
        // A result with code 11 carries a payload. The payload is cleared because result is reused
        // by the next step.
        if (result.code == 11) {
            handleMessage(result.payload);
            result.payload.clear();
        }
        // A closed connection resets the totals: that step moved nothing.
        const int64_t after = server_.bytesSent() + server_.bytesReceived();
        const int64_t step = after > before ? after - before : 0;
        moved += step;
        // The loop stops after a step moves nothing or once the total passes kBytesPerFrame. With
        // 600-byte steps it stops after the second, at 1200 bytes, so a frame can move up to one
        // step beyond the limit.
        if (step == 0 || moved > kBytesPerFrame)
            break;
    }
}

void NetworkManager::printToServer(const char* text, int length)
{
    if (!text || !server_.hasClient())
        return;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    // Once dropping has started, all text is skipped until the queue has drained to zero.
    if (droppingPrints_ && server_.queuedBytes() > 0)
        return;
    droppingPrints_ = false;
    // For example, with 1,000,000 bytes queued, 50,000 more would make 1,050,000, which is over
    // the cap of 1,048,576. The notice goes instead and dropping starts. A single text longer than
    // the cap is refused the same way.
    if (n > kMaxQueuedBytes || server_.queuedBytes() + n > kMaxQueuedBytes) {
        droppingPrints_ = true;
        static const char notice[] = "\n(print output dropped: the development machine is not reading it)\n";
        return sendPrint(notice, sizeof(notice) - 1);
    }
    sendPrint(text, n);
}

void NetworkManager::sendPrint(const char* text, size_t n)
{
    // Layout: the command byte, the text, then a zero byte, so n + 2 bytes in all.
    ByteBuffer payload;
    payload.appendByte(kPrint);
    payload.appendBytes(text, n);
    payload.appendByte(0);
    server_.sendData(payload.data(), payload.size());
}

void NetworkManager::printToServer_s(const char* text, int length, void* data)
{
    // data must be the NetworkManager itself.
    static_cast<NetworkManager*>(data)->printToServer(text, length);
}

bool NetworkManager::setProjectName(const std::string& name)
{
    gprint_verbose("setProjectName: %s", name.c_str());
    // The name must be a single path component, because it becomes a folder under "velmora".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        gprint_error("development link: \"%s\" is not a project name", name.c_str());
        return false;
    }
    std::string base = documentsDirectory_;
    if (base.empty() || base.back() != '/')
        base += "/";
    base += "velmora";
    // mkdir results are ignored, so folders that already exist are reused.
    mkdir(base.c_str(), 0755);
    base += "/" + name;
    mkdir(base.c_str(), 0755);
    base += "/";

    const std::string documents = base + "documents";
    const std::string temporary = base + "temporary";
    const std::string resource = base + "resource";
    gprint_verbose("documents: %s", documents.c_str());
    gprint_verbose("temporary: %s", temporary.c_str());
    gprint_verbose("resource: %s", resource.c_str());
    mkdir(documents.c_str(), 0755);
    mkdir(temporary.c_str(), 0755);
    mkdir(resource.c_str(), 0755);

    // The handler hears the project's name before the drives are pointed at its folders.
    if (projectNamed)
        projectNamed("development link: " + name);
    gpath_setDocumentsDirectory(documents.c_str());
    gpath_setTemporaryDirectory(temporary.c_str());
    gpath_setResourceDirectory(resource.c_str());

    // From here on, projectSelected() is true. loadMD5 then replaces the previous project's
    // digests with this one's.
    resourceDirectory_ = resource;
    digestPath_ = base + "md5.txt";
    loadMD5();
    return true;
}

void NetworkManager::handleMessage(const std::vector<unsigned char>& payload)
{
    // A data message without a command byte: acknowledged, nothing to do.
    if (payload.empty())
        return;
    const unsigned char command = payload[0];
    switch (command) {
    case kCreateFolder:
    case kFile:
    case kPlay:
    case kGetFileList:
    case kDeleteFile:
    case kProperties:
        // Before a project is selected the drives have no roots, and files
        // would land in the working directory.
        if (!projectSelected()) {
            gprint_error("development link: command %d refused: no project is selected", command);
            return;
        }
        break;
    case kStop:
    case kSetProjectName:
        break;
    default:
        return;
    }

    // The buffer covers only the bytes after the command byte.
    ByteBuffer buffer(payload.data() + 1, payload.size() - 1);
    std::string name;
    const bool named = command == kCreateFolder || command == kFile || command == kDeleteFile ||
                       command == kSetProjectName;
    if (named) {
        if (!buffer.readString(&name)) {
            gprint_error("development link: command %d refused: the name has no terminator", command);
            return;
        }
        // kSetProjectName is exempt here because setProjectName applies its own, stricter
        // single-component check.
        if (command != kSetProjectName && !devlink_isSafePath(name)) {
            gprint_error("development link: command %d refused: \"%s\" leaves the project's folders", command,
                         name.c_str());
            return;
        }
    }

    switch (command) {
    case kCreateFolder:
        mkdir(gpath_transform(name.c_str()).c_str(), 0755);
        break;
    case kFile:
        // Everything after the name's terminator is the file's content, and may be empty.
        writeFile(name, buffer.data() + buffer.position(), buffer.remaining());
        break;
    case kPlay: {
        std::vector<std::string> files;
        while (buffer.remaining() > 0) {
            // Every listed name is checked before anything is saved or played, so one bad name
            // refuses the whole play.
            if (!buffer.readString(&name) || !devlink_isSafePath(name)) {
                gprint_error("development link: play refused: a file name is unterminated or leaves the project");
                return;
            }
            files.push_back(name);
        }
        // The payload is saved as received, command byte included.
        saveFile(gpath_transform("../luafiles.txt"), payload.data(), payload.size());
        host_->play(files);
        break;
    }
    case kStop:
        host_->stop();
        break;
    case kGetFileList:
        sendFileList();
        break;
    case kSetProjectName:
        setProjectName(name);
        break;
    case kDeleteFile:
        std::remove(gpath_transform(name.c_str()).c_str());
        // The digest file is rewritten only if the map held a digest for this name.
        if (digests_.erase(name))
            saveMD5();
        break;
    case kProperties: {
        ProjectProperties properties;
        std::string error;
        if (!properties.parse(payload.data() + 1, payload.size() - 1, &error)) {
            gprint_error("development link: properties refused: %s", error.c_str());
            return;
        }
        // The payload is stored and handed to the host only after it has parsed.
        saveFile(gpath_transform("../properties.bin"), payload.data(), payload.size());
        host_->setProperties(properties);
        break;
    }
    default:
        break;
    }
}

void NetworkManager::writeFile(const std::string& name, const unsigned char* data, size_t size)
{
    const std::string path = gpath_transform(name.c_str());
    if (path.empty() || !saveFile(path, data, size)) {
        gprint_error("development link: cannot write \"%s\"", name.c_str());
        // The stale digest is dropped so that it never outlives the content it was made from.
        if (digests_.erase(name))
            saveMD5();
        return;
    }
    // The digest is made from the file as read back from disk, and the whole digest file is then
    // rewritten.
    calculateMD5(name);
    saveMD5();
}

void NetworkManager::sendFileList()
{
    std::vector<std::string> files, folders;
    devlink_walk(resourceDirectory_, &files, &folders);

    ByteBuffer payload;
    payload.appendByte(kFileList);
    bool changed = false;
    const time_t now = std::time(nullptr);
    for (const std::string& file : files) {
        auto it = digests_.find(file);
        // Digests are made lazily here for files that arrived by other means. The file is saved
        // once, after the loop.
        if (it == digests_.end()) {
            calculateMD5(file);
            it = digests_.find(file);
            changed = true;
        }
        struct stat st;
        const std::string path = resourceDirectory_ + "/" + file;
        // Age is in seconds since the last change: a file modified 90 seconds ago gives 90. It is
        // 0 when stat fails.
        const int32_t age = stat(path.c_str(), &st) == 0 ? static_cast<int32_t>(now - st.st_mtime) : 0;
        payload.appendByte('F');
        payload.appendString(file);
        payload.appendInt(age);
        // A file that cannot be read is listed with a zero digest, so the
        // development machine sends it again.
        static const Md5Digest none{};
        const Md5Digest& digest = it != digests_.end() ? it->second : none;
        payload.appendBytes(digest.data(), digest.size());
    }
    for (const std::string& folder : folders) {
        payload.appendByte('D');
        payload.appendString(folder);
    }
    if (changed)
        saveMD5();
    server_.sendData(payload.data(), payload.size());
}

void NetworkManager::calculateMD5(const std::string& name)
{
    Md5Digest digest;
    // If the file cannot be read, the map is left as it was.
    if (md5_fromfile(gpath_transform(name.c_str()).c_str(), digest.data()))
        digests_[name] = digest;
}

void NetworkManager::saveMD5()
{
    // Nothing is written before a project is named.
    if (digestPath_.empty())
        return;
    ByteBuffer out;
    // Layout: the count, then for each entry the name's length, the name's bytes and the 16 digest
    // bytes, in the map's name order.
    out.appendInt(static_cast<int32_t>(digests_.size()));
    for (const auto& [name, digest] : digests_) {
        out.appendInt(static_cast<int32_t>(name.size()));
        out.appendBytes(name.data(), name.size());
        out.appendBytes(digest.data(), digest.size());
    }
    saveFile(digestPath_, out.data(), out.size());
}

void NetworkManager::loadMD5()
{
    // Cleared first, so a missing file leaves the project with no digests.
    digests_.clear();
    FILE* file = std::fopen(digestPath_.c_str(), "rb");
    if (!file)
        return;
    std::vector<unsigned char> bytes;
    unsigned char chunk[4096];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        if (bytes.size() + n > static_cast<size_t>(kMaxDigestFileSize)) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(file);

    ByteBuffer in(bytes.data(), bytes.size());
    int32_t count = 0;
    // Each entry takes a length and a digest at least.
    bool ok = !tooLarge && in.readInt(&count) && count >= 0 && static_cast<size_t>(count) <= in.remaining() / 20;
    for (int32_t i = 0; ok && i < count; ++i) {
        int32_t length = 0;
        Md5Digest digest;
        // The length is bounded by the bytes left before the string is allocated.
        ok = in.readInt(&length) && length >= 0 && static_cast<size_t>(length) <= in.remaining();
        std::string name(ok ? static_cast<size_t>(length) : 0, '\0');
        ok = ok && in.readBytes(name.data(), name.size()) && in.readBytes(digest.data(), digest.size());
        if (ok)
            digests_[name] = digest;
    }
    if (!ok) {
        gprint_error("development link: \"%s\" is damaged; the digests will be made again", digestPath_.c_str());
        digests_.clear();
    }
}
