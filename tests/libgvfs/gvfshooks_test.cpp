/*
 * Tests gvfs against real folders built by EngineFiles. The resource drive (plain names, "|R|",
 * "|r|") is expected to refuse every write however the path is spelled, while reads through dots
 * and absolute paths still work. Files on that drive are XORed with the code or asset key chosen
 * by gvfs_fileType; the same bytes on other drives come back raw. Further tests cover the standard
 * streams, descriptors not opened by gvfs, what gvfs_cleanup undoes, many streams and threads at
 * once, keys from the environment, and the refusal of anything but regular files.
 */
#include "gvfs_testutil.h"
#include "gvfsread.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace gvfstest;

namespace {

// The plain and scrambled folders hold files with matching names, each scrambled file being its
// plain twin XORed with a key.
const fs::path kFixtures = fs::path(VELMORA_FIXTURES) / "gvfs";

class EngineHooks : public EngineFiles
{
protected:
    // Copies the scrambled fixtures onto the resource drive.
    void installScrambledProject()
    {
        for (const char* name : {"main.lua", "image.png", "notes.txt"})
            fs::copy_file(kFixtures / "scrambled" / name, assets / name);
    }
};

TEST_F(EngineHooks, PlainNamesAreOnTheReadOnlyResourceDrive)
{
    errno = 0;
    // A plain name resolves to drive 0, so opening it for writing fails with EACCES and creates
    // nothing there.
    EXPECT_EQ(gvfs_fopen("save.dat", "w"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(fs::exists(assets / "save.dat"));

    GFILE* f = gvfs_fopen("|D|save.dat", "w");
    ASSERT_NE(f, nullptr);
    // gvfs_fputs is expected to return 0 on success.
    EXPECT_EQ(gvfs_fputs("level 3\n", f), 0);
    EXPECT_EQ(gvfs_fclose(f), 0);
    EXPECT_EQ(readAll(documents / "save.dat"), "level 3\n");
    EXPECT_FALSE(fs::exists(assets / "save.dat"));
}

TEST_F(EngineHooks, EveryWritingModeIsRefusedOnTheResourceDrive)
{
    writeAll(assets / "main.lua", "print(1)\n");
    for (const char* path : {"main.lua", "|R|main.lua", "|r|main.lua"}) {
        // "r+" neither creates nor truncates, yet it is refused as well: any mode that allows
        // writing is rejected on this drive.
        for (const char* mode : {"w", "a", "r+", "rb+", "w+", "a+"}) {
            errno = 0;
            EXPECT_EQ(gvfs_fopen(path, mode), nullptr) << path << " " << mode;
            EXPECT_EQ(errno, EACCES) << path << " " << mode;
        }
    }
    // Direct hook calls that would create or truncate are refused too.
    errno = 0;
    // O_CREAT is refused even with O_RDONLY. O_TRUNC is refused too, which leaves the file's
    // contents intact.
    EXPECT_EQ(gvfs_open("|R|new.lua", O_RDONLY | O_CREAT, 0666), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(gvfs_open("|R|main.lua", O_RDONLY | O_TRUNC, 0666), -1);
    EXPECT_EQ(readAll(assets / "main.lua"), "print(1)\n");
    EXPECT_FALSE(fs::exists(assets / "new.lua"));
}

TEST_F(EngineHooks, NoSpellingReachesTheResourceFolderForWriting)
{
    writeAll(assets / "data.txt", "original");
    fs::create_directories(documents / "sub");
    // Every link below leads into the assets folder: a file link, a dangling link whose target
    // would be created, a link to the folder itself, and a relative link that climbs two levels
    // from "sub".
    fs::create_symlink(assets / "data.txt", documents / "link.txt");
    fs::create_symlink(assets / "fresh.txt", documents / "dangling.txt");
    fs::create_symlink(assets, documents / "assetsdir");
    fs::create_symlink("../../assets", documents / "sub" / "relative");

    const std::string absolute = (assets / "data.txt").string();
    // This names a file that does not exist yet, reached by going up through "..", so the check
    // cannot rely on the target already being there.
    const std::string viaDots = (documents / ".." / "assets" / "abs-dots.txt").string();
    const char* paths[] = {
        "|D|../assets/data.txt",
        "|D|sub/../../assets/data.txt",
        "|T|../assets/new.txt",
        absolute.c_str(),
        viaDots.c_str(),
        "|D|link.txt",
        "|D|dangling.txt",
        "|D|assetsdir/data.txt",
        "|D|assetsdir/created.txt",
        "|D|sub/relative/data.txt",
    };
    for (const char* path : paths) {
        for (const char* mode : {"w", "a", "r+"}) {
            errno = 0;
            GFILE* f = gvfs_fopen(path, mode);
            EXPECT_EQ(f, nullptr) << path << " " << mode;
            EXPECT_EQ(errno, EACCES) << path << " " << mode;
            if (f)
                gvfs_fclose(f);
        }
    }
    EXPECT_EQ(readAll(assets / "data.txt"), "original");
    // The assets folder still holds only data.txt, so no spelling created a file in it.
    EXPECT_EQ(std::distance(fs::directory_iterator(assets), fs::directory_iterator()), 1);
}

TEST_F(EngineHooks, ReadsThroughDotsAndAbsolutePathsStillWork)
{
    fs::create_directories(assets / "images");
    writeAll(assets / "a.txt", "inside");
    // Reads that resolve into the assets folder, whether through ".." or from the documents drive,
    // succeed and return the file as written.
    for (const char* path : {"images/../a.txt", "|R|images/../a.txt", "|D|../assets/a.txt"}) {
        GFILE* f = gvfs_fopen(path, "r");
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(readStream(f, 64), "inside") << path;
        gvfs_fclose(f);
    }
    // Absolute paths elsewhere are readable and writable.
    const std::string outside = (root / "outside.txt").string();
    GFILE* w = gvfs_fopen(outside.c_str(), "w");
    ASSERT_NE(w, nullptr);
    gvfs_fputs("free", w);
    gvfs_fclose(w);
    GFILE* r = gvfs_fopen(outside.c_str(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(readStream(r, 3), "free");
    gvfs_fclose(r);
}

TEST_F(EngineHooks, CreatedFilesGetUmaskedReadWriteMode)
{
    // The umask is changed only around the open: the created file should get mode 0666 masked by
    // 022, which is 0644.
    const mode_t old = umask(022);
    GFILE* f = gvfs_fopen("|D|mode.dat", "w");
    umask(old);
    ASSERT_NE(f, nullptr);
    gvfs_fclose(f);
    struct stat st;
    ASSERT_EQ(stat((documents / "mode.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(EngineHooks, FileTypes)
{
    struct Case { const char* path; int type; };
    // Expected types: 1 for ".lua"; 2 for png, jpg, jpeg and wav; 0 for anything else. Extensions
    // match in any case, but only the last extension counts. Any name off the resource drive
    // ("|D|", "|T|" or absolute) is 0.
    const Case cases[] = {
        {"main.lua", 1}, {"|R|main.lua", 1}, {"|r|scripts/Main.LUA", 1},
        {"archive.tar.lua", 1}, {"Image.PNG", 2}, {"a.jpg", 2}, {"a.JPEG", 2},
        {"s.wav", 2}, {"|R|font.ttf", 0}, {"README", 0}, {"lua", 0},
        {"file.lua.txt", 0}, {"dir.lua/file", 0}, {"x.luac", 0},
        {"|D|image.png", 0}, {"|T|main.lua", 0}, {"/abs/main.lua", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gvfs_fileType(c.path), c.type) << c.path;
}

TEST_F(EngineHooks, ScrambledFilesReadBackPlain)
{
    installScrambledProject();
    for (const char* name : {"main.lua", "image.png", "notes.txt"}) {
        const std::string plain = readAll(kFixtures / "plain" / name);
        ASSERT_GT(plain.size(), 32u);
        // The piece sizes fall inside, on and across the 16-byte key period, and 5000 goes past
        // the end of each file. The size check above ensures each file spans at least two periods.
        for (size_t piece : {1, 7, 16, 1000, 5000}) {
            GFILE* f = gvfs_fopen(name, "rb");
            ASSERT_NE(f, nullptr) << name;
            EXPECT_EQ(readStream(f, piece), plain) << name << " in pieces of " << piece;
            gvfs_fclose(f);
        }
        // Seeks to arbitrary offsets, forwards and backwards.
        GFILE* f = gvfs_fopen((std::string("|R|") + name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Offsets that are not multiples of 16 check that the key byte follows the absolute file
        // offset, not the start of a read. The last offset leaves only 3 bytes to read.
        for (long offset : {13L, 0L, 31L, 16L, 5L, long(plain.size()) - 3}) {
            ASSERT_EQ(gvfs_fseek(f, offset, SEEK_SET), 0);
            char buf[20] = {};
            const size_t n = gvfs_fread(buf, 1, 19, f);
            EXPECT_EQ(std::string(buf, n), plain.substr(size_t(offset), 19)) << name << " @" << offset;
        }
        ASSERT_EQ(gvfs_fseek(f, -10, SEEK_END), 0);
        EXPECT_EQ(gvfs_getc(f), (unsigned char)plain[plain.size() - 10]);
        gvfs_fclose(f);
    }
}

TEST_F(EngineHooks, ScrambledFixtureFormat)
{
    // On disk: plain byte XOR key byte (offset mod 16), per type.
    const std::string plain = readAll(kFixtures / "plain" / "main.lua");
    const std::string scrambled = readAll(kFixtures / "scrambled" / "main.lua");
    ASSERT_EQ(plain.size(), scrambled.size());
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ((unsigned char)scrambled[i], (unsigned char)(plain[i] ^ kCodeKey[i % 16])) << i;
    // The .lua file uses the code key and the .png file the asset key, each repeating every 16
    // bytes.
    const std::string png = readAll(kFixtures / "plain" / "image.png");
    const std::string png2 = readAll(kFixtures / "scrambled" / "image.png");
    for (size_t i = 0; i < png.size(); ++i)
        ASSERT_EQ((unsigned char)png2[i], (unsigned char)(png[i] ^ kAssetKey[i % 16])) << i;
}

TEST_F(EngineHooks, OnlyTheResourceDriveIsUnscrambled)
{
    const std::string bytes = readAll(kFixtures / "scrambled" / "main.lua");
    // The scrambled bytes copied to the documents drive must come back byte for byte: no key is
    // applied there.
    writeAll(documents / "main.lua", bytes);
    GFILE* f = gvfs_fopen("|D|main.lua", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readStream(f, 100), bytes);
    gvfs_fclose(f);
}

TEST_F(EngineHooks, ZeroKeysLeaveFilesAsTheyAre)
{
    const unsigned char zero[16] = {};
    gvfs_setCodeKey(zero);
    writeAll(assets / "plain.lua", "print('as written')\n");
    GFILE* f = gvfs_fopen("plain.lua", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readStream(f, 5), "print('as written')\n");
    gvfs_fclose(f);
}

TEST_F(EngineHooks, StandardStreamsFailWithEbadf)
{
    // No standard stream here has a descriptor behind it. Writes and reads fail with EBADF and set
    // the stream's error flag, while stdin's end-of-file flag stays clear.
    errno = 0;
    EXPECT_EQ(gvfs_fputs("lost\n", gvfs_stdout()), EOF);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(gvfs_ferror(gvfs_stdout()));

    errno = 0;
    EXPECT_EQ(gvfs_fputs("x", gvfs_stderr()), EOF);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(gvfs_ferror(gvfs_stderr()));

    errno = 0;
    EXPECT_EQ(gvfs_getc(gvfs_stdin()), EOF);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(gvfs_ferror(gvfs_stdin()));
    EXPECT_FALSE(gvfs_feof(gvfs_stdin()));

    // The flags stay on these shared streams between calls, so they are cleared to leave later
    // tests a clean start.
    for (GFILE* s : {gvfs_stdin(), gvfs_stdout(), gvfs_stderr()})
        gvfs_clearerr(s);
    // The descriptors themselves belong to the process, untouched.
    EXPECT_NE(fcntl(1, F_GETFD), -1);
}

TEST_F(EngineHooks, DescriptorsNotOpenedHereAreRefused)
{
    char c;
    // Descriptors 0, 1 and 2 are open in the process but were not opened through gvfs, and 999 is
    // open nowhere. Read, write and seek must refuse all four alike.
    for (int fd : {0, 1, 2, 999}) {
        errno = 0;
        EXPECT_EQ(gvfs_read(fd, &c, 1), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(gvfs_write(fd, &c, 1), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(gvfs_lseek(fd, 0, SEEK_SET), -1);
        EXPECT_EQ(errno, EBADF);
    }
    errno = 0;
    EXPECT_EQ(gvfs_close(999), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(EngineHooks, CleanupClosesAndUninstalls)
{
    writeAll(assets / "a.txt", "abc");
    const int fd = gvfs_open("a.txt", O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    GFILE* f = gvfs_fopen("|D|out.txt", "w");
    ASSERT_NE(f, nullptr);
    // gvfs_cleanup is expected to close the descriptor opened through gvfs_open and remove the
    // hooks. The open stream stays a valid pointer, but with no hooks it can no longer reach the
    // file.
    gvfs_cleanup();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // closed by the cleanup

    // No hooks now: nothing is called, every stream operation fails.
    errno = 0;
    EXPECT_EQ(gvfs_fopen("|D|other.txt", "w"), nullptr);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_FALSE(fs::exists(documents / "other.txt"));
    // The write only fills the stream's buffer, so it succeeds. Flushing needs the write hook and
    // fails with ENOSYS, and so does closing.
    EXPECT_EQ(gvfs_fputs("pending\n", f), 0); // buffered
    EXPECT_EQ(gvfs_fflush(f), EOF);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(gvfs_fclose(f), EOF);
    // gvfs_init runs again so the fixture's TearDown finds gvfs running.
    gvfs_init();
}

TEST_F(EngineHooks, ManyStreamsAtOnce)
{
    // More streams than the static records: blocks are added as needed.
    std::vector<GFILE*> files;
    // Each "w+" stream on the temp drive gets its own index written. After seeking to the start,
    // the index is read back with fscanf, so every stream must keep its own buffer and position.
    for (int i = 0; i < 45; ++i) {
        const std::string name = "|T|f" + std::to_string(i);
        GFILE* f = gvfs_fopen(name.c_str(), "w+");
        ASSERT_NE(f, nullptr) << i;
        gvfs_fprintf(f, "%d", i);
        files.push_back(f);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(gvfs_fseek(files[i], 0, SEEK_SET), 0);
        int v = -1;
        EXPECT_EQ(gvfs_fscanf(files[i], "%d", &v), 1);
        EXPECT_EQ(v, int(i));
        EXPECT_EQ(gvfs_fclose(files[i]), 0);
    }
}

TEST(KeySettings, ParseAndEnvironment)
{
    unsigned char key[16] = {};
    // Thirty-two hex digits in either case parse into 16 bytes. The bad inputs (empty, too short,
    // 33 digits, a non-hex digit, a leading space) must return false and leave the key as it was.
    EXPECT_TRUE(gvfs_parseKey("0123456789abcdefFEDCBA9876543210", key));
    EXPECT_EQ(0, std::memcmp(key, kCodeKey, 16));
    const unsigned char before[16] = {7};
    for (const char* bad : {"", "0123", "0123456789abcdefFEDCBA98765432100", "0123456789abcdefFEDCBA987654321g",
                            " 123456789abcdefFEDCBA9876543210"}) {
        std::memcpy(key, before, 16);
        EXPECT_FALSE(gvfs_parseKey(bad, key)) << bad;
        EXPECT_EQ(0, std::memcmp(key, before, 16)) << bad;
    }
}

class KeyEnvironment : public EngineFiles
{
protected:
    void TearDown() override
    {
        // The variables are unset before the base TearDown, so they never carry over into later
        // tests.
        unsetenv("VELMORA_CODE_KEY");
        unsetenv("VELMORA_ASSET_KEY");
        EngineFiles::TearDown();
    }
};

TEST_F(KeyEnvironment, KeysFromTheEnvironmentUnscramble)
{
    const unsigned char zero[16] = {};
    // Both keys are cleared first, so the unscrambled image can only have come from the keys read
    // from the environment. The asset key is given in upper case.
    gvfs_setCodeKey(zero);
    gvfs_setAssetKey(zero);
    setenv("VELMORA_CODE_KEY", "0123456789abcdeffedcba9876543210", 1);
    setenv("VELMORA_ASSET_KEY", "A5C3E1F00F1E3C5A99887766554433EE", 1);
    EXPECT_TRUE(gvfs_loadKeySettings());
    fs::copy_file(fs::path(VELMORA_FIXTURES) / "gvfs" / "scrambled" / "image.png", assets / "image.png");
    GFILE* f = gvfs_fopen("image.png", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readStream(f, 64), readAll(fs::path(VELMORA_FIXTURES) / "gvfs" / "plain" / "image.png"));
    gvfs_fclose(f);
}

TEST_F(KeyEnvironment, MalformedKeyIsReportedAndNotUsed)
{
    // A malformed value makes gvfs_loadKeySettings return false. Stderr must name the variable but
    // not its value, and the code key set by SetUp keeps working.
    setenv("VELMORA_CODE_KEY", "secret-but-not-hex-xxxxxxxxxxxxx", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gvfs_loadKeySettings());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("VELMORA_CODE_KEY"), std::string::npos);
    EXPECT_EQ(err.find("secret"), std::string::npos); // the value is never shown
    // The key set before stays.
    fs::copy_file(fs::path(VELMORA_FIXTURES) / "gvfs" / "scrambled" / "main.lua", assets / "main.lua");
    GFILE* f = gvfs_fopen("main.lua", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readStream(f, 64), readAll(fs::path(VELMORA_FIXTURES) / "gvfs" / "plain" / "main.lua"));
    gvfs_fclose(f);
}

} // namespace

namespace {

TEST_F(EngineHooks, StreamsFromManyThreads)
{
    installScrambledProject();
    const std::string plain = readAll(kFixtures / "plain" / "main.lua");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Eight threads each run 100 rounds: they read the scrambled main.lua in 13-byte pieces, then
    // rewrite a documents file of their own. Failures are counted atomically. Since "w" truncates,
    // thread 5's file ends as "99" from its last round.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = "|D|thread" + std::to_string(t);
            for (int i = 0; i < 100; ++i) {
                GFILE* f = gvfs_fopen("main.lua", "r");
                if (!f || readStream(f, 13) != plain)
                    ++failures;
                if (f)
                    gvfs_fclose(f);
                GFILE* w = gvfs_fopen(own.c_str(), "w");
                if (!w || gvfs_fprintf(w, "%d", i) < 0 || gvfs_fclose(w) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(readAll(documents / "thread5"), "99");
}

} // namespace

namespace {

TEST_F(EngineHooks, ScrambledBytesWithoutAnOffsetAreNeverHandedOut)
{
    // A scrambled name that is not a seekable file: a FIFO is refused at
    // once (it would also block the opener until a writer came), so no
    // bytes that were never unscrambled are read from it.
    ASSERT_EQ(mkfifo((assets / "pipe.lua").c_str(), 0600), 0);
    // Both the blocking and the non-blocking open must fail with ENODEV.
    for (int flags : {O_RDONLY, O_RDONLY | O_NONBLOCK}) {
        errno = 0;
        EXPECT_EQ(gvfs_open("pipe.lua", flags, 0), -1);
        EXPECT_EQ(errno, ENODEV);
    }
}

} // namespace

namespace {

// The engine's readers read regular files only: anything else under a
// file's name is refused at once, checked on the opened descriptor, with a
// reason their messages can name. Lua's io library opens devices and
// folders as the C library does, never a FIFO or socket.
TEST_F(EngineHooks, ReadersReadOnlyRegularFiles)
{
    writeAll(documents / "plain.txt", "plain");
    ASSERT_EQ(mkfifo((documents / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (documents / "zero").c_str()), 0);
    ASSERT_EQ(symlink("loop-b", (documents / "loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (documents / "loop-b").c_str()), 0);
    fs::create_directory(documents / "folder");
    // A device or a folder opened with gvfs_fopenAnyFile is not refused, while a FIFO still is,
    // with EINVAL. A missing file or a symlink loop gives the same errno from both openers.
    struct Case
    {
        const char* name;
        int error;      // of gvfs_fopen; 0: opened
        int anyError;   // of gvfs_fopenAnyFile
        const char* message;
    };
    const Case cases[] = {
        {"|D|plain.txt", 0, 0, nullptr},
        {"|D|missing", ENOENT, ENOENT, "|D|missing: No such file or directory."},
        {"|D|fifo", ENODEV, EINVAL, "|D|fifo: Not a regular file."},
        {"|D|zero", ENODEV, 0, "|D|zero: Not a regular file."},
        {"|D|folder", EISDIR, 0, "|D|folder: Is a directory."},
        {"|D|loop-a", ELOOP, ELOOP, "|D|loop-a: Too many levels of symbolic links."},
    };
    for (const Case& c : cases) {
        errno = 0;
        GFILE* f = gvfs_fopen(c.name, "rb");
        // Success is mapped to 0 so one comparison covers both the opened case and the refused
        // ones.
        EXPECT_EQ(f == nullptr ? errno : 0, c.error) << c.name;
        if (f)
            gvfs_fclose(f);
        else
            EXPECT_STREQ(gvfs_openStatus(c.name, errno).errorString(), c.message);
        errno = 0;
        GFILE* any = gvfs_fopenAnyFile(c.name, "rb");
        EXPECT_EQ(any == nullptr ? errno : 0, c.anyError) << c.name;
        if (any)
            gvfs_fclose(any);
    }
    // What io reads from a device, it reads as it is.
    GFILE* zero = gvfs_fopenAnyFile("|D|zero", "rb");
    ASSERT_NE(zero, nullptr);
    char bytes[4] = {1, 1, 1, 1};
    // The device is read as it is: four reads of /dev/zero give four zero bytes.
    EXPECT_EQ(gvfs_fread(bytes, 1, 4, zero), 4u);
    EXPECT_EQ(std::string(bytes, 4), std::string(4, '\0'));
    gvfs_fclose(zero);
}

} // namespace
