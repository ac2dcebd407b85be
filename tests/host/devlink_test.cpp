// The development link against a test client on 127.0.0.1, with a stand-in
// player behind it.

#include "networkmanager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bytebuffer.h"
#include "devlinkclient.h"
#include "gpath.h"
#include "hosttestutil.h"
#include "md5.h"
#include "projectfiles.h"

namespace {

namespace fs = std::filesystem;

struct FakeHost : PlayerLinkHost
{
    void play(const std::vector<std::string>& files) override { played.push_back(files); }
    void stop() override { ++stops; }
    void setProperties(const ProjectProperties& p) override { properties = p; }
    std::vector<std::vector<std::string>> played;
    int stops = 0;
    ProjectProperties properties;
};

std::string md5Of(const std::string& bytes)
{
    MD5_CTX c;
    MD5Init(&c);
    MD5Update(&c, bytes.data(), bytes.size());
    unsigned char d[16];
    MD5Final(d, &c);
    return std::string(reinterpret_cast<char*>(d), 16);
}

// Every file and folder under root, relative.
std::vector<std::string> tree(const std::string& root)
{
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root))
        all.push_back(fs::relative(e.path(), root).string());
    std::sort(all.begin(), all.end());
    return all;
}

class DevLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gpath_init();
        for (const auto& [id, prefix] : {std::pair{0, "|R|"}, {1, "|D|"}, {2, "|T|"}})
            gpath_addDrivePrefix(id, prefix);
        gpath_setDefaultDrive(0);
        // Files that escape the drives' roots would land in the working
        // directory: make it one the test watches.
        char* cwd = getcwd(nullptr, 0);
        savedCwd_ = cwd;
        free(cwd);
        ASSERT_EQ(chdir(cwd_.path().c_str()), 0);
        manager_ = std::make_unique<NetworkManager>(&host_, documents_.path(), "127.0.0.1", 0);
    }
    void TearDown() override
    {
        client_.disconnect();
        manager_.reset();
        EXPECT_TRUE(fs::is_empty(cwd_.path())) << "something was written to the working directory";
        EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
        gpath_cleanup();
    }

    // Frames until the player listens (a closed client is noticed first),
    // then connects the client.
    void connect()
    {
        client_.disconnect();
        for (int i = 0; i < 100 && !manager_->server()->isListening(); ++i)
            manager_->tick();
        port_ = manager_->server()->listeningPort();
        ASSERT_TRUE(client_.connect(port_));
        manager_->tick();
        ASSERT_TRUE(manager_->server()->hasClient());
    }

    void command(const std::string& payload) { ASSERT_TRUE(client_.command(payload)); }

    std::string project(const std::string& name) { return documents_.path() + "/velmora/" + name; }

    TempDir documents_, cwd_;
    std::string savedCwd_;
    int port_ = -1;
    FakeHost host_;
    std::unique_ptr<NetworkManager> manager_;
    LinkClient client_{[this] { manager_->tick(); }};
};

} // namespace

// A data message is acknowledged with exactly 16 bytes: size 16, the
// player's own message id, type 1 and the acknowledged id.
TEST_F(DevLink, ProjectCommandIsAcknowledged)
{
    connect();
    const int32_t next = Server::nextMessageId() + 1;
    client_.sendData(77, "\x08" + withNul("demo"));
    LinkMessage m;
    ASSERT_TRUE(client_.receive(&m));
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.id, next);
    EXPECT_EQ(int32le(16) + int32le(m.id) + int32le(1) + m.body, int32le(16) + int32le(next) + int32le(1) + int32le(77));

    const std::string base = project("demo");
    EXPECT_EQ(tree(base), (std::vector<std::string>{"documents", "resource", "temporary"}));
    EXPECT_EQ(manager_->resourceDirectory(), base + "/resource");
    EXPECT_EQ(gpath_transform("|D|x"), base + "/documents/x");
    EXPECT_EQ(gpath_transform("|T|x"), base + "/temporary/x");
    EXPECT_EQ(gpath_transform("x"), base + "/resource/x");
}

// Files and folders arrive, the list gives each file's age and digest and
// each folder, a delete removes the file and its digest; the digests survive
// in "md5.txt" in name order.
TEST_F(DevLink, FilesListAndDelete)
{
    connect();
    command("\x08" + withNul("demo"));
    command("\x01" + withNul("a.lua") + "print('a')");
    command(std::string("\x00", 1) + withNul("img"));
    command("\x01" + withNul("img/b.png") + std::string("\x89PNG\0\1", 6));
    command("\x01" + withNul("empty.txt"));
    const std::string res = project("demo") + "/resource/";
    EXPECT_EQ(documents_.read("velmora/demo/resource/a.lua"), "print('a')");
    EXPECT_EQ(fs::file_size(res + "empty.txt"), 0u);
    ASSERT_EQ(manager_->digests().size(), 3u);
    const Md5Digest empty = manager_->digests().at("empty.txt");
    EXPECT_EQ(std::string(empty.begin(), empty.end()), md5Of(""));

    client_.sendData(1, "\x07");
    const std::string list = client_.receiveData();
    ByteBuffer in(list.data(), list.size());
    unsigned char kind;
    ASSERT_TRUE(in.readByte(&kind));
    EXPECT_EQ(kind, 6);
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
    while (in.readByte(&kind)) {
        std::string name;
        ASSERT_TRUE(in.readString(&name));
        if (kind == 'D') {
            folders.push_back(name);
            continue;
        }
        ASSERT_EQ(kind, 'F');
        int32_t age;
        char digest[16];
        ASSERT_TRUE(in.readInt(&age));
        ASSERT_TRUE(in.readBytes(digest, 16));
        EXPECT_GE(age, 0);
        EXPECT_LT(age, 60);
        files[name] = std::string(digest, 16);
    }
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"a.lua", md5Of("print('a')")},
                                                         {"empty.txt", md5Of("")},
                                                         {"img/b.png", md5Of(std::string("\x89PNG\0\1", 6))}}));
    EXPECT_EQ(folders, std::vector<std::string>{"img"});

    command("\x09" + withNul("a.lua"));
    EXPECT_FALSE(fs::exists(res + "a.lua"));
    const std::string saved = documents_.read("velmora/demo/md5.txt");
    EXPECT_EQ(saved, int32le(2) + int32le(9) + "empty.txt" + md5Of("") + int32le(9) + "img/b.png" +
                         md5Of(std::string("\x89PNG\0\1", 6)));

    // A new manager reads them back.
    manager_->loadMD5();
    EXPECT_EQ(manager_->digests().size(), 2u);
}

// Play saves the list beside the resource folder and hands the names on in
// order; stop and the properties reach the player; a data message without a
// command byte is acknowledged and ignored.
TEST_F(DevLink, PlayStopAndProperties)
{
    connect();
    command("\x08" + withNul("demo"));
    std::string props = int32le(3) + int32le(200) + int32le(300) + int32le(1) + withNul("@2x") + std::string("\0\0\0\x40", 4);
    for (int v : {1, 30, 0, 0, 1, 0, 1})
        props += int32le(v);
    command("\x0b" + props);
    EXPECT_EQ(host_.properties.logicalWidth, 200);
    EXPECT_EQ(host_.properties.fps, 30);
    ASSERT_EQ(host_.properties.imageScales.size(), 1u);
    EXPECT_EQ(host_.properties.imageScales[0].second, 2.0f);
    EXPECT_EQ(documents_.read("velmora/demo/properties.bin"), "\x0b" + props);

    command("\x02" + withNul("main.lua") + withNul("second.lua"));
    ASSERT_EQ(host_.played.size(), 1u);
    EXPECT_EQ(host_.played[0], (std::vector<std::string>{"main.lua", "second.lua"}));
    EXPECT_EQ(documents_.read("velmora/demo/luafiles.txt"), "\x02" + withNul("main.lua") + withNul("second.lua"));
    command("\x03");
    EXPECT_EQ(host_.stops, 1);
    command("");
    command("\x63whatever");
}

// Print output goes back as command 4 with the text and its NUL; without a
// client nothing is queued.
TEST_F(DevLink, PrintGoesBack)
{
    manager_->printToServer("lost", -1);
    EXPECT_EQ(manager_->server()->queuedMessages(), 0u);
    connect();
    manager_->printToServer("hello world", 5);
    manager_->printToServer("!", -1);
    EXPECT_EQ(client_.receiveData(), "\x04" + withNul("hello"));
    EXPECT_EQ(client_.receiveData(), "\x04" + withNul("!"));
}

// A development machine that stops reading: print output past the queue's
// cap is dropped with one notice, and flows again once the queue is sent.
TEST_F(DevLink, PrintQueueIsCappedForAStoppedReader)
{
    connect();
    const std::string chunk(100 * 1024, 'p');
    Server* server = manager_->server();
    for (int frame = 0; frame < 400; ++frame) {
        manager_->printToServer(chunk.c_str(), -1);
        manager_->tick();
        ASSERT_LE(server->queuedBytes(), NetworkManager::kMaxQueuedBytes + 200);
    }
    std::string text;
    LinkMessage m;
    while (client_.receive(&m)) {
        if (m.type == 0)
            text += m.body.substr(1, m.body.size() - 2);
    }
    EXPECT_EQ(server->queuedBytes(), 0u);
    const std::string notice = "(print output dropped: the development machine is not reading it)\n";
    size_t notices = 0;
    for (size_t at = text.find(notice); at != std::string::npos; at = text.find(notice, at + 1))
        ++notices;
    EXPECT_EQ(notices, 1u);
    EXPECT_LT(text.size(), 400 * chunk.size() / 2);
    EXPECT_EQ(text.size() % chunk.size(), notice.size() + 1) << "only whole prints";

    manager_->printToServer("again", -1);
    EXPECT_EQ(client_.receiveData(), "\x04" + withNul("again"));
}

// A header fed one byte per frame is assembled; a second client is refused
// while the first is served, and one connects after it leaves.
TEST_F(DevLink, SlowHeaderAndOneClient)
{
    connect();
    const std::string message = LinkClient::dataMessage(5, "\x08" + withNul("slow"));
    for (char byte : message) {
        client_.sendRaw(std::string(1, byte));
        manager_->tick();
    }
    EXPECT_TRUE(fs::is_directory(project("slow")));

    EXPECT_FALSE(manager_->server()->isListening());
    LinkClient second([this] { manager_->tick(); });
    EXPECT_FALSE(second.connect(port_));

    client_.disconnect();
    manager_->tick();
    EXPECT_FALSE(manager_->server()->hasClient());
    manager_->tick();
    ASSERT_TRUE(manager_->server()->isListening());
    ASSERT_TRUE(second.connect(manager_->server()->listeningPort()));
    manager_->tick();
    EXPECT_TRUE(manager_->server()->hasClient());
}

// A frame stops moving bytes once it has moved more than 1 KB, so many
// messages take many frames; a large file still arrives whole.
TEST_F(DevLink, TrafficPerFrameIsBounded)
{
    connect();
    command("\x08" + withNul("demo"));
    std::string burst;
    for (int i = 0; i < 100; ++i)
        burst += LinkClient::dataMessage(i, "\x01" + withNul("f" + std::to_string(i)) + std::string(88, 'x'));
    client_.sendRaw(burst);
    Server* server = manager_->server();
    int frames = 0;
    int64_t last = server->bytesReceived();
    while (server->bytesReceived() < last + static_cast<int64_t>(burst.size()) && frames < 1000) {
        const int64_t before = server->bytesReceived() + server->bytesSent();
        manager_->tick();
        const int64_t moved = server->bytesReceived() + server->bytesSent() - before;
        // Past 1024 bytes the frame ends after the step that crossed it.
        EXPECT_LE(moved, 1024 + 100 + 16);
        ++frames;
    }
    EXPECT_GE(frames, static_cast<int>(burst.size() / 1200));
    EXPECT_TRUE(fs::exists(project("demo") + "/resource/f99"));

    // 3 MiB: at most 1 MiB per receive.
    const std::string big(3 * 1024 * 1024, 'b');
    client_.sendData(9, "\x01" + withNul("big.bin") + big);
    client_.drain();
    EXPECT_EQ(fs::file_size(project("demo") + "/resource/big.bin"), big.size());
}

// Hostile peers: paths that leave the project, names without terminator,
// bad project names and commands before a project are refused; nothing is
// written outside the project's folders and the player keeps serving.
TEST_F(DevLink, HostilePaths)
{
    connect();
    for (const std::string& p : {"\x01" + withNul("early.txt") + "x", std::string("\x00", 1) + withNul("early"),
                                 "\x02" + withNul("main.lua"), "\x0b" + std::string(44, '\0'), "\x09" + withNul("x")})
        command(p);
    command("\x07");
    client_.drain();
    LinkMessage m;
    EXPECT_FALSE(client_.receive(&m, false)) << "a file list before any project";

    command("\x08" + withNul("demo"));
    const std::string abs = documents_.path() + "/abs.txt";
    const std::string cases[] = {
        "\x01" + withNul("../escape.txt") + "x",
        "\x01" + withNul("|D|../escape.txt") + "x",
        "\x01" + withNul("img/../../escape.txt") + "x",
        "\x01" + withNul("..") + "x",
        "\x01" + withNul(abs) + "x",
        "\x01" + withNul("|R|/abs.txt") + "x",
        "\x01" + withNul("") + "x",
        "\x01no-terminator",
        std::string("\x00", 1) + withNul("../escaped"),
        std::string("\x00", 1) + "unterminated",
        "\x09" + withNul("../md5.txt"),
        "\x09unterminated",
        "\x02" + withNul("../x.lua"),
        "\x02" + withNul("a.lua") + "b.lua",
        "\x0b" + std::string(10, '\0'),
        "\x08" + withNul(".."),
        "\x08" + withNul("."),
        "\x08" + withNul(""),
        "\x08" + withNul("a/b"),
        "\x08unterminated",
    };
    for (const std::string& c : cases)
        command(c);
    EXPECT_EQ(tree(documents_.path()), (std::vector<std::string>{"velmora", "velmora/demo", "velmora/demo/documents",
                                                                 "velmora/demo/resource", "velmora/demo/temporary"}));
    EXPECT_TRUE(host_.played.empty());
    EXPECT_EQ(gpath_transform("x"), project("demo") + "/resource/x");
}

// Announced sizes below the header or above the cap and a message cut short
// close the connection; the next client is served.
TEST_F(DevLink, HostileSizes)
{
    connect();
    command("\x08" + withNul("demo"));
    for (const std::string& header : {int32le(11) + int32le(1) + int32le(0), int32le(0) + int32le(1) + int32le(0),
                                      int32le(-12) + int32le(1) + int32le(0),
                                      int32le(0x7fffffff) + int32le(1) + int32le(0)}) {
        client_.sendRaw(header + "\x01" + withNul("bad.txt"));
        EXPECT_TRUE(client_.closedByPeer());
        connect();
    }
    const std::string cut = LinkClient::dataMessage(3, "\x01" + withNul("cut.txt") + std::string(1000, 'c'));
    client_.sendRaw(cut.substr(0, 500));
    client_.disconnect();
    connect();
    command("\x01" + withNul("ok.txt") + "fine");
    EXPECT_EQ(tree(project("demo") + "/resource"), std::vector<std::string>{"ok.txt"});
}

// The assembler allocates with the bytes that came, never on the announced
// size alone, and gives a 12-byte message at once.
TEST(DevLinkReceiver, Assembly)
{
    MessageReceiver r;
    size_t room;
    unsigned char* p = r.space(&room);
    ASSERT_EQ(room, 12u);
    const std::string header = int32le(100 * 1024 * 1024) + int32le(4) + int32le(0);
    std::copy(header.begin(), header.end(), p);
    EXPECT_EQ(r.received(12), MessageReceiver::kPartial);
    p = r.space(&room);
    EXPECT_EQ(room, MessageReceiver::kMaxChunk);
    std::fill(p, p + 10, 'x');
    EXPECT_EQ(r.received(10), MessageReceiver::kPartial);
    r.reset();
    EXPECT_EQ(r.body().capacity(), 0u);

    const std::string empty = int32le(12) + int32le(9) + int32le(0);
    for (size_t i = 0; i < empty.size(); ++i) {
        *r.space(&room) = static_cast<unsigned char>(empty[i]);
        EXPECT_EQ(room, 12 - i);
        EXPECT_EQ(r.received(1), i == 11 ? MessageReceiver::kComplete : MessageReceiver::kPartial);
    }
    EXPECT_EQ(r.id(), 9);
    EXPECT_TRUE(r.body().empty());
}

// A damaged "md5.txt" is dropped whole and made again by the next list.
TEST_F(DevLink, DamagedDigestFile)
{
    const std::string digest(16, 'd');
    const std::string cases[] = {
        int32le(1000000) + int32le(1) + "a" + digest,
        int32le(-1),
        int32le(1) + int32le(-4) + "a" + digest,
        int32le(1) + int32le(500) + "a" + digest,
        int32le(1) + int32le(1) + "a" + digest.substr(0, 15),
        int32le(2) + int32le(1) + "a" + digest,
        "\x01\x02",
    };
    connect();
    for (const std::string& c : cases) {
        documents_.write("velmora/demo/md5.txt", c);
        command("\x08" + withNul("demo"));
        EXPECT_TRUE(manager_->digests().empty()) << testing::PrintToString(c);
    }
    documents_.write("velmora/demo/resource/a", "A");
    documents_.write("velmora/demo/md5.txt", int32le(1) + int32le(1) + "a" + digest);
    command("\x08" + withNul("demo"));
    ASSERT_EQ(manager_->digests().size(), 1u);
    command("\x07");
    const std::string list = client_.receiveData();
    EXPECT_EQ(list.substr(list.size() - 16), digest) << "the stored digest is trusted";

    documents_.write("velmora/demo/md5.txt", "junk");
    command("\x08" + withNul("demo"));
    command("\x07");
    EXPECT_EQ(client_.receiveData().substr(list.size() - 16), md5Of("A"));
    EXPECT_EQ(documents_.read("velmora/demo/md5.txt"), int32le(1) + int32le(1) + "a" + md5Of("A"));
}

// Unreadable files are listed with a zero digest.
TEST_F(DevLink, UnreadableFileHasZeroDigest)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    connect();
    command("\x08" + withNul("demo"));
    documents_.write("velmora/demo/resource/secret", "s");
    chmod((project("demo") + "/resource/secret").c_str(), 0);
    command("\x07");
    const std::string list = client_.receiveData();
    EXPECT_EQ(list.substr(list.size() - 16), std::string(16, '\0'));
}
