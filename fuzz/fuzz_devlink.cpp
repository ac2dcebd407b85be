// The development link's receiving side: a byte stream from a hostile peer,
// cut into arbitrary pieces, goes through the message assembler and every
// command handler, with a damaged digest file now and then. Nothing may be
// written outside the project's folders, and no allocation may follow an
// announced size alone.
//
// Input: byte 0 picks the piece size and the set-up, byte 1 the length of a
// digest file taken from the following bytes; the rest is the stream.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gpath.h"
#include "networkmanager.h"
#include "projectfiles.h"

namespace {

struct FakeHost : PlayerLinkHost
{
    void play(const std::vector<std::string>& files) override { played += files.size(); }
    void stop() override { ++stopped; }
    void setProperties(const ProjectProperties& p) override { fps = p.fps; }
    size_t played = 0;
    int stopped = 0;
    int fps = 0;
};

std::string outer;

void setUp()
{
    if (!outer.empty())
        return;
    char pattern[] = "/tmp/velmora-devlink-fuzz-XXXXXX";
    outer = mkdtemp(pattern);
    mkdir((outer + "/documents").c_str(), 0755);
    mkdir((outer + "/cwd").c_str(), 0755);
    // Files that escape the drives' roots would land here.
    if (chdir((outer + "/cwd").c_str()) != 0)
        std::abort();
    gpath_init();
    for (const auto& [id, prefix] : {std::pair{0, "|R|"}, {1, "|D|"}, {2, "|T|"}})
        gpath_addDrivePrefix(id, prefix);
    gpath_setDefaultDrive(0);
}

// Only documents/ and cwd/ in the outer folder, only velmora/ in documents/,
// nothing in the working directory.
bool confined()
{
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(outer))
        if (e.path().filename() != "documents" && e.path().filename() != "cwd")
            return false;
    for (const auto& e : fs::directory_iterator(outer + "/documents"))
        if (e.path().filename() != "velmora")
            return false;
    return fs::is_empty(outer + "/cwd");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    std::filesystem::remove_all(outer + "/documents/velmora");
    for (int drive = 0; drive < 3; ++drive)
        gpath_setDriveRoot(drive, "");
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    size_t digestLength = data[1];
    data += 2;
    size -= 2;
    if (digestLength > size)
        digestLength = size;

    FakeHost host;
    NetworkManager manager(&host, outer + "/documents", "127.0.0.1", 0);
    if (mode & 0x80) {
        // A project selected before the stream starts, with a digest file of
        // the input's making.
        mkdir((outer + "/documents/velmora").c_str(), 0755);
        mkdir((outer + "/documents/velmora/p").c_str(), 0755);
        std::ofstream(outer + "/documents/velmora/p/md5.txt", std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(digestLength));
        manager.setProjectName("p");
        data += digestLength;
        size -= digestLength;
    }

    // Piece sizes 1 to 16, or whatever the assembler asks for.
    const size_t piece = (mode & 0x10) ? 0 : (mode & 0x0f) + 1;
    MessageReceiver receiver;
    size_t pos = 0;
    while (pos < size) {
        size_t room;
        unsigned char* space = receiver.space(&room);
        if (room == 0 || room > MessageReceiver::kMaxChunk)
            __builtin_trap();
        size_t n = room < size - pos ? room : size - pos;
        if (piece && n > piece)
            n = piece;
        std::copy(data + pos, data + pos + n, space);
        pos += n;
        const MessageReceiver::Result r = receiver.received(n);
        if (r == MessageReceiver::kBad)
            break;
        if (r == MessageReceiver::kComplete) {
            if (receiver.type() == 0)
                manager.handleMessage(receiver.body());
            receiver.reset();
        }
        // The body grows only with what came.
        if (receiver.body().size() > pos + MessageReceiver::kMaxChunk)
            __builtin_trap();
    }
    if (!confined())
        __builtin_trap();
    return 0;
}
