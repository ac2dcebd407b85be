/*
 * Tests the gvfs stream calls, which mirror C stdio, by running them through the system-call hooks
 * set with gvfs_setHooks. Each test uses the Streams fixture. The fixture makes a fresh temporary
 * folder and installs counting hooks, so g_counts records the read, write and close calls that
 * reach the hooks and the size of each write. TearDown sets all five hooks to null and removes the
 * folder. Some tests install their own hooks to fake a large descriptor, a pipe or a limit of one
 * open file.
 */
#include "gvfs_testutil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace gvfstest;

namespace {

// Streams over the system calls (counted), in a fresh folder.
class Streams : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in this writable array in place, so dir takes the created
        // name from pattern.
        char pattern[] = "/tmp/gvfs-stream-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        installCountingHooks();
    }
    void TearDown() override
    {
        // Clearing the hooks keeps one test's fake hooks out of the next; with null hooks the
        // stream calls fail with ENOSYS, as UnsetHooksAreNeverCalled checks.
        gvfs_setHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(Streams, OpenModes)
{
    // kBad is -2 so it cannot clash with EOF (-1): it marks a read that must fail with the error
    // flag and EBADF, while plain EOF means a readable but empty file, as with "w+", which
    // truncates "hello".
    constexpr int kBad = -2; // EOF with EBADF: not open for reading
    struct Case
    {
        const char* mode;
        int first;   // first byte read from "hello"
        bool writes;
        const char* after; // file contents after writing "XY" at the start
    };
    // Traced results: "a" modes write at the end even after the seek to 0 ("helloXY"), "r+"
    // overwrites the first two bytes ("XYllo"), and "w" modes truncate and leave "XY".
    const Case cases[] = {
        {"r", 'h', false, "hello"},
        {"rb", 'h', false, "hello"},
        {"rt", 'h', false, "hello"},
        {"w", kBad, true, "XY"},
        {"wb", kBad, true, "XY"},
        {"a", kBad, true, "helloXY"},
        {"ab", kBad, true, "helloXY"},
        {"r+", 'h', true, "XYllo"},
        {"rb+", 'h', true, "XYllo"},
        {"r+b", 'h', true, "XYllo"},
        {"w+", EOF, true, "XY"},
        {"a+", EOF, true, "helloXY"}, // positioned at the end once opened
        {"ab+", EOF, true, "helloXY"},
    };
    for (const Case& c : cases) {
        const std::string p = path("f.txt");
        writeAll(p, "hello");
        GFILE* f = gvfs_fopen(p.c_str(), c.mode);
        ASSERT_NE(f, nullptr) << c.mode;

        errno = 0;
        const int first = gvfs_getc(f);
        EXPECT_EQ(first, c.first == kBad ? EOF : c.first) << c.mode;
        EXPECT_EQ(gvfs_ferror(f), c.first == kBad) << c.mode;
        if (c.first == kBad) {
            EXPECT_EQ(errno, EBADF) << c.mode;
        }
        // Clearing the read error and seeking back separate the read from the write, so the write
        // check sees no stale error flag.
        gvfs_clearerr(f);
        gvfs_fseek(f, 0, SEEK_SET);

        errno = 0;
        // The flush belongs to the check because the two bytes stay buffered until then; read-only
        // modes must fail with EBADF.
        const bool wrote = gvfs_fwrite("XY", 1, 2, f) == 2 && gvfs_fflush(f) == 0;
        EXPECT_EQ(wrote, c.writes) << c.mode;
        if (!c.writes) {
            EXPECT_EQ(errno, EBADF) << c.mode;
        }
        EXPECT_EQ(gvfs_fclose(f), 0) << c.mode;
        EXPECT_EQ(readAll(p), c.after) << c.mode;
    }
}

TEST_F(Streams, OpenErrors)
{
    struct Case { const char* mode; const char* name; int err; };
    // An unknown letter, an empty mode, or "b" or "+" before the letter give EINVAL; a missing
    // file for "r" or "r+", or a missing folder for "w", gives ENOENT.
    const Case cases[] = {
        {"x", "f.txt", EINVAL}, {"", "f.txt", EINVAL}, {"br", "f.txt", EINVAL},
        {"+r", "f.txt", EINVAL}, {"r", "missing.txt", ENOENT}, {"r+", "missing.txt", ENOENT},
        {"w", "no/such/dir.txt", ENOENT},
    };
    writeAll(path("f.txt"), "hello");
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(gvfs_fopen(path(c.name).c_str(), c.mode), nullptr) << c.mode << " " << c.name;
        EXPECT_EQ(errno, c.err) << c.mode << " " << c.name;
    }
    EXPECT_EQ(gvfs_tmpfile(), nullptr);
}

int s_fakeClosed = -1;
// The open hook returns descriptor 40000 for any path; the close hook records what it was given,
// so the test can see that the refused descriptor was closed.
int fakeHighOpen(const char*, int, int) { return 40000; }
int fakeClose(int fd) { s_fakeClosed = fd; return 0; }

TEST_F(Streams, DescriptorsBeyondSixteenBitsAreRefused)
{
    gvfs_setHooks(fakeHighOpen, fakeClose, nullptr, nullptr, nullptr);
    errno = 0;
    EXPECT_EQ(gvfs_fopen("x", "r"), nullptr);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(s_fakeClosed, 40000);
}

TEST_F(Streams, CloseTwice)
{
    GFILE* f = gvfs_fopen(path("a").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gvfs_fclose(f), 0);
    errno = 0;
    // A second close fails with EBADF without reaching the close hook, so the count stays at 1.
    EXPECT_EQ(gvfs_fclose(f), EOF);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(g_counts.close, 1);
}

TEST_F(Streams, PushBack)
{
    writeAll(path("p"), "abcdef");
    GFILE* f = gvfs_fopen(path("p").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Pushing back EOF is refused and changes nothing, so the next read still gives 'a'.
    EXPECT_EQ(gvfs_ungetc(EOF, f), EOF);
    EXPECT_EQ(gvfs_getc(f), 'a');
    EXPECT_EQ(gvfs_getc(f), 'b');
    EXPECT_EQ(gvfs_ftell(f), 2);

    // Many bytes, more than the built-in 3 and the first 1024 of the buffer.
    std::string pushed;
    for (int i = 0; i < 3000; ++i) {
        const int c = 'A' + i % 26;
        ASSERT_EQ(gvfs_ungetc(c, f), c) << i;
        // Push-back reads last in, first out, so each byte goes to the front of the expected text:
        // pushing 'A' then 'B' reads back "BA".
        pushed.insert(pushed.begin(), char(c));
    }
    // Each push moves the position back one, from 2 to 2 - 3000 = -2998.
    EXPECT_EQ(gvfs_ftell(f), 2 - 3000);
    char buf[4000];
    // 3000 pushed bytes plus "cdef" make 3004, fewer than the 4000 asked for, so fread stops at
    // end of file and sets that flag.
    const size_t n = gvfs_fread(buf, 1, sizeof(buf), f);
    EXPECT_EQ(std::string(buf, n), pushed + "cdef");
    EXPECT_TRUE(gvfs_feof(f));

    // Push-back clears end of file; a seek drops push-back.
    EXPECT_EQ(gvfs_ungetc('z', f), 'z');
    EXPECT_FALSE(gvfs_feof(f));
    EXPECT_EQ(gvfs_getc(f), 'z');
    EXPECT_EQ(gvfs_getc(f), EOF);
    gvfs_ungetc('q', f);
    gvfs_ungetc('r', f);
    // The seek discards 'q' and 'r', so reading resumes at file offset 1 with 'b'.
    ASSERT_EQ(gvfs_fseek(f, 1, SEEK_SET), 0);
    EXPECT_EQ(gvfs_getc(f), 'b');
    gvfs_fclose(f);

    GFILE* w = gvfs_fopen(path("w").c_str(), "w");
    EXPECT_EQ(gvfs_ungetc('x', w), EOF);
    gvfs_fclose(w);
}

TEST_F(Streams, Seek)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += char('0' + i % 10);
    writeAll(path("s"), text);
    GFILE* f = gvfs_fopen(path("s").c_str(), "r+");
    ASSERT_NE(f, nullptr);

    struct Step { long offset; int whence; long position; };
    // Each step reads one byte, so SEEK_CUR counts from one past the last position: 1500 read to
    // 1501, -7 gives 1494; 1495 +10 gives 1505; 0 read to 1, +2048 gives 2049.
    const Step steps[] = {
        // each step reads one byte after seeking
        {1500, SEEK_SET, 1500}, {-7, SEEK_CUR, 1494}, {10, SEEK_CUR, 1505},
        {-1, SEEK_END, 2999}, {0, SEEK_SET, 0}, {2048, SEEK_CUR, 2049},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(gvfs_fseek(f, s.offset, s.whence), 0) << s.offset;
        EXPECT_EQ(gvfs_ftell(f), s.position) << s.offset;
        EXPECT_EQ(gvfs_getc(f), text[size_t(s.position)]) << s.offset;
        EXPECT_EQ(gvfs_ftell(f), s.position + 1) << s.offset;
    }

    errno = 0;
    // Whence 3 is none of SET, CUR or END, and a negative absolute offset is out of range; both
    // fail with EINVAL and leave the position at 2050.
    EXPECT_EQ(gvfs_fseek(f, 0, 3), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(gvfs_fseek(f, -5, SEEK_SET), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(gvfs_ftell(f), 2050);

    // End of file is cleared by a seek.
    gvfs_fseek(f, 0, SEEK_END);
    EXPECT_EQ(gvfs_getc(f), EOF);
    EXPECT_TRUE(gvfs_feof(f));
    EXPECT_EQ(gvfs_fseek(f, 0, SEEK_CUR), 0);
    EXPECT_FALSE(gvfs_feof(f));

    // Pending output counts in the position and is written by the seek.
    gvfs_fseek(f, 10, SEEK_SET);
    gvfs_fputs("abc", f);
    EXPECT_EQ(gvfs_ftell(f), 13);
    // This seek writes "abc" out first; "!" at 4000 then grows the 3000-byte file to 4001 bytes,
    // and the gap reads back as zero bytes.
    EXPECT_EQ(gvfs_fseek(f, 4000, SEEK_SET), 0);
    gvfs_fputs("!", f);
    gvfs_fclose(f);
    const std::string after = readAll(path("s"));
    ASSERT_EQ(after.size(), 4001u);
    // Bytes 8 and 9 are the original "89", bytes 10 to 12 are "abc", and bytes 13 and 14 are the
    // original "34".
    EXPECT_EQ(after.substr(8, 7), "89abc34");
    EXPECT_EQ(after[3500], '\0');
    EXPECT_EQ(after[4000], '!');
}

int s_pipe[2];
// The open hook ignores the path and returns the pipe's read end; lseek on a pipe fails with
// ESPIPE.
int pipeOpen(const char*, int, int) { return s_pipe[0]; }
int pipeClose(int fd) { return ::close(fd); }
long pipeRead(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
int64_t pipeSeek(int fd, int64_t o, int w) { return ::lseek(fd, o, w); }

TEST_F(Streams, UnseekableFile)
{
    ASSERT_EQ(pipe(s_pipe), 0);
    ASSERT_EQ(write(s_pipe[1], "xyz", 3), 3);
    ::close(s_pipe[1]);
    gvfs_setHooks(pipeOpen, pipeClose, pipeRead, nullptr, pipeSeek);
    GFILE* f = gvfs_fopen("pipe", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gvfs_getc(f), 'x');
    errno = 0;
    EXPECT_EQ(gvfs_fseek(f, 0, SEEK_SET), -1);
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_EQ(gvfs_ftell(f), -1);
    // The failed seek and ftell leave the buffered input alone, so reading continues with 'y'.
    EXPECT_EQ(gvfs_getc(f), 'y');
    gvfs_fclose(f);
}

TEST_F(Streams, FullBufferingWritesInBufferSizedPieces)
{
    GFILE* f = gvfs_fopen(path("b").c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string line = "0123456789\n";
    // 100 lines of 11 bytes make 1100 bytes: the 1024-byte default buffer fills once and goes out,
    // and 76 bytes stay pending.
    for (int i = 0; i < 100; ++i)
        gvfs_fputs(line.c_str(), f);
    EXPECT_EQ(g_counts.write, 1); // 1100 bytes: one full buffer so far
    EXPECT_EQ(g_counts.writeSizes[0], 1024u);
    // The flush writes the 76 pending bytes; a second flush with nothing pending makes no write
    // call.
    EXPECT_EQ(gvfs_fflush(f), 0);
    EXPECT_EQ(g_counts.write, 2);
    EXPECT_EQ(gvfs_fflush(f), 0);
    EXPECT_EQ(g_counts.write, 2);
    gvfs_fclose(f);
    EXPECT_EQ(readAll(path("b")).size(), 1100u);
}

TEST_F(Streams, LineAndNoBuffering)
{
    GFILE* f = gvfs_fopen(path("l").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // As traced here, mode 1 line-buffers: "abc" waits, and the newline sends "abcd\n" in one
    // write while "ef" stays buffered.
    ASSERT_EQ(gvfs_setvbuf(f, nullptr, 1, 0), 0);
    gvfs_fputs("abc", f);
    EXPECT_EQ(g_counts.write, 0);
    gvfs_fputs("d\nef", f);
    EXPECT_EQ(g_counts.write, 1);
    EXPECT_EQ(readAll(path("l")), "abcd\n");

    // Mode 2 turns buffering off, so each later fputs makes its own write.
    ASSERT_EQ(gvfs_setvbuf(f, nullptr, 2, 0), 0); // flushes "ef" first
    EXPECT_EQ(readAll(path("l")), "abcd\nef");
    const int before = g_counts.write;
    gvfs_fputs("g", f);
    gvfs_fputs("h", f);
    EXPECT_EQ(g_counts.write, before + 2);
    gvfs_fclose(f);
    EXPECT_EQ(readAll(path("l")), "abcd\nefgh");
}

TEST_F(Streams, SetvbufRules)
{
    GFILE* f = gvfs_fopen(path("v").c_str(), "w");
    ASSERT_NE(f, nullptr);
    char own[100];
    struct Case { char* buf; int mode; size_t size; int ret; };
    // Rejected: modes 3 and -1, size_t(-1) for mode 0, and 2^40 for mode 1. Accepted: that huge
    // size with mode 2, size 0, and the caller's array with size 0 or its full size, which leaves
    // the array in use.
    const Case cases[] = {
        {nullptr, 3, 0, -1}, {nullptr, -1, 0, -1}, {nullptr, 0, size_t(-1), -1}, {nullptr, 1, size_t(1) << 40, -1},
        {nullptr, 2, size_t(-1), 0}, {nullptr, 0, 0, 0}, {nullptr, 0, 4096, 0}, {own, 0, 0, 0}, {own, 0, sizeof(own), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gvfs_setvbuf(f, c.buf, c.mode, c.size), c.ret) << c.mode << " " << c.size;

    // The caller's buffer is used: output goes out in pieces of its size.
    g_counts.writeSizes.clear();
    // 25 ten-byte pieces fill the 100-byte array twice; the last 50 bytes wait for fclose.
    for (int i = 0; i < 25; ++i)
        gvfs_fputs("0123456789", f);
    EXPECT_EQ(g_counts.writeSizes, (std::vector<size_t>{100, 100}));
    gvfs_fclose(f);
    EXPECT_EQ(readAll(path("v")).size(), 250u);
}

TEST_F(Streams, SetvbufKeepsUnreadInput)
{
    writeAll(path("k"), "first line\nsecond line\n");
    GFILE* f = gvfs_fopen(path("k").c_str(), "r");
    char line[64];
    ASSERT_NE(gvfs_fgets(line, sizeof(line), f), nullptr);
    // "second line\n" is already buffered after the first fgets, and setvbuf must carry it into
    // the new 4-byte buffer.
    ASSERT_EQ(gvfs_setvbuf(f, nullptr, 0, 4), 0);
    ASSERT_NE(gvfs_fgets(line, sizeof(line), f), nullptr);
    EXPECT_STREQ(line, "second line\n");
    gvfs_fclose(f);
}

TEST_F(Streams, InteractiveInputFlushesLineBufferedOutput)
{
    writeAll(path("in"), "answer\n");
    GFILE* out = gvfs_fopen(path("prompt").c_str(), "w");
    gvfs_setvbuf(out, nullptr, 1, 0);
    gvfs_fputs("name? ", out);
    GFILE* in = gvfs_fopen(path("in").c_str(), "r");
    gvfs_setvbuf(in, nullptr, 1, 0);
    EXPECT_EQ(readAll(path("prompt")), "");
    // A read from a line-buffered input stream first flushes line-buffered output, so the
    // unfinished prompt "name? " reaches its file.
    EXPECT_EQ(gvfs_getc(in), 'a');
    EXPECT_EQ(readAll(path("prompt")), "name? ");
    gvfs_fclose(in);
    gvfs_fclose(out);
}

TEST_F(Streams, ReadBufferAndItemCounts)
{
    writeAll(path("r"), std::string(2500, 'x'));
    GFILE* f = gvfs_fopen(path("r").c_str(), "r");
    char buf[3000];
    // A zero item size or count returns 0 without calling the read hook.
    EXPECT_EQ(gvfs_fread(buf, 0, 10, f), 0u);
    EXPECT_EQ(gvfs_fread(buf, 10, 0, f), 0u);
    EXPECT_EQ(g_counts.read, 0); // nothing touched
    errno = 0;
    // 2^40 items of 2^40 bytes overflow size_t, so fread fails with EINVAL and sets the error
    // flag, which clearerr then removes.
    EXPECT_EQ(gvfs_fread(buf, size_t(1) << 40, size_t(1) << 40, f), 0u);
    EXPECT_EQ(errno, EINVAL);
    gvfs_clearerr(f);

    EXPECT_EQ(gvfs_fread(buf, 1, 1, f), 1u);
    EXPECT_EQ(g_counts.read, 1); // one full buffer read
    // 2499 bytes remain, enough for two whole 1000-byte items; reaching the end sets the
    // end-of-file flag but not the error flag.
    EXPECT_EQ(gvfs_fread(buf, 1000, 3, f), 2u); // 2499 left: two whole items
    EXPECT_TRUE(gvfs_feof(f));
    EXPECT_FALSE(gvfs_ferror(f));
    gvfs_fclose(f);

    GFILE* w = gvfs_fopen(path("w").c_str(), "w");
    // fwrite counts items: two 3-byte items write all six bytes and return 2.
    EXPECT_EQ(gvfs_fwrite("abcdef", 3, 2, w), 2u);
    EXPECT_EQ(gvfs_fwrite("abcdef", 0, 2, w), 0u);
    gvfs_fclose(w);
    EXPECT_EQ(readAll(path("w")), "abcdef");
}

TEST_F(Streams, FlushRules)
{
    writeAll(path("ro"), "x");
    GFILE* ro = gvfs_fopen(path("ro").c_str(), "r");
    errno = 0;
    // Flushing a read-only stream fails with EBADF; an update stream with nothing pending flushes
    // to 0.
    EXPECT_EQ(gvfs_fflush(ro), EOF);
    EXPECT_EQ(errno, EBADF);
    GFILE* rw = gvfs_fopen(path("ro").c_str(), "r+");
    EXPECT_EQ(gvfs_fflush(rw), 0);

    GFILE* a = gvfs_fopen(path("a").c_str(), "w");
    GFILE* b = gvfs_fopen(path("b").c_str(), "w");
    gvfs_fputs("A", a);
    gvfs_fputs("B", b);
    // A null stream flushes every open stream.
    EXPECT_EQ(gvfs_fflush(nullptr), 0);
    EXPECT_EQ(readAll(path("a")), "A");
    EXPECT_EQ(readAll(path("b")), "B");
    for (GFILE* f : {ro, rw, a, b})
        gvfs_fclose(f);
}

TEST_F(Streams, Fprintf)
{
    GFILE* f = gvfs_fopen(path("p").c_str(), "w");
    EXPECT_EQ(gvfs_fprintf(f, "%d-%s-%.2f", 42, "x", 1.5), 9);
    const std::string big(5000, 'y');
    // 5000 bytes plus two brackets give 5002, more than the 1024-byte buffer, and all of it must
    // reach the file.
    EXPECT_EQ(gvfs_fprintf(f, "[%s]", big.c_str()), 5002);
    EXPECT_EQ(gvfs_fprintf(f, "%s", ""), 0);
    gvfs_fclose(f);
    EXPECT_EQ(readAll(path("p")), "42-x-1.50[" + big + "]");

    writeAll(path("ro"), "");
    GFILE* ro = gvfs_fopen(path("ro").c_str(), "r");
    EXPECT_EQ(gvfs_fprintf(ro, "%d", 1), -1);
    gvfs_fclose(ro);
}

TEST_F(Streams, ReadAfterWriteOnReadWriteStream)
{
    GFILE* f = gvfs_fopen(path("rw").c_str(), "w+");
    gvfs_fputs("hello world", f);
    // The seek between writing and reading writes out "hello world", so the read finds "world" at
    // offset 6.
    ASSERT_EQ(gvfs_fseek(f, 6, SEEK_SET), 0);
    char buf[16] = {};
    EXPECT_EQ(gvfs_fread(buf, 1, 5, f), 5u);
    EXPECT_STREQ(buf, "world");
    gvfs_fclose(f);
}

TEST_F(Streams, Freopen)
{
    writeAll(path("one"), "one");
    writeAll(path("two"), "two");
    GFILE* f = gvfs_fopen(path("one").c_str(), "r");
    EXPECT_EQ(gvfs_getc(f), 'o');
    // freopen keeps the same stream object, closes the first file with one close call, and reads
    // the new file from its start.
    GFILE* g = gvfs_freopen(path("two").c_str(), "rb", f);
    EXPECT_EQ(g, f);
    EXPECT_EQ(readStream(g, 10), "two");
    EXPECT_EQ(g_counts.close, 1);

    errno = 0;
    // When the new file cannot be opened, the old one is still closed and the stream is left
    // closed, so the later fclose fails.
    EXPECT_EQ(gvfs_freopen(path("missing").c_str(), "r", g), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(g_counts.close, 2); // the old file is closed all the same
    EXPECT_EQ(gvfs_fclose(g), EOF);
}

int s_openFiles = 0;
// Allows one open descriptor at a time; any further open fails with EMFILE until a close.
int limitedOpen(const char* p, int fl, int m)
{
    if (s_openFiles >= 1) {
        errno = EMFILE;
        return -1;
    }
    const int fd = ::open(p, fl, m);
    if (fd >= 0)
        ++s_openFiles;
    return fd;
}
int limitedClose(int fd)
{
    --s_openFiles;
    return ::close(fd);
}
long limitedRead(int fd, void* b, size_t n) { return ::read(fd, b, n); }

TEST_F(Streams, FreopenRetriesOnceWhenOutOfDescriptors)
{
    writeAll(path("one"), "one");
    writeAll(path("two"), "two");
    s_openFiles = 0;
    gvfs_setHooks(limitedOpen, limitedClose, limitedRead, nullptr, nullptr);
    GFILE* f = gvfs_fopen(path("one").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The open for "two" first hits EMFILE because "one" is held; freopen closes the old file and
    // tries once more, which leaves one descriptor open.
    ASSERT_EQ(gvfs_freopen(path("two").c_str(), "r", f), f);
    EXPECT_EQ(readStream(f, 10), "two");
    EXPECT_EQ(s_openFiles, 1);
    gvfs_fclose(f);
    EXPECT_EQ(s_openFiles, 0);
}

TEST_F(Streams, PendingOutputIsWrittenAtExit)
{
    const std::string p = path("exit.txt");
    // The block runs in a child process; the unflushed "kept" must still be written when it calls
    // exit.
    EXPECT_EXIT(
        {
            GFILE* f = gvfs_fopen(p.c_str(), "w");
            gvfs_fputs("kept", f);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readAll(p), "kept");

    // With the hooks gone, nothing is called at exit (a null hook would crash).
    EXPECT_EXIT(
        {
            GFILE* f = gvfs_fopen(p.c_str(), "w");
            gvfs_fputs("dropped", f);
            gvfs_setHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The child's "w" open empties the file, and with the hooks cleared before exit, "dropped" is
    // never written.
    EXPECT_EQ(readAll(p), "");
}

TEST_F(Streams, UnsetHooksAreNeverCalled)
{
    writeAll(path("u"), "data");
    GFILE* f = gvfs_fopen(path("u").c_str(), "r+");
    ASSERT_NE(f, nullptr);
    // Hooks cleared after opening make each call fail instead of calling through: getc and fopen
    // with ENOSYS, seek and ftell with -1, and flush and close with EOF.
    gvfs_setHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
    errno = 0;
    EXPECT_EQ(gvfs_getc(f), EOF);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(gvfs_fseek(f, 0, SEEK_SET), -1);
    EXPECT_EQ(gvfs_ftell(f), -1);
    gvfs_fputs("x", f);
    EXPECT_EQ(gvfs_fflush(f), EOF);
    EXPECT_EQ(gvfs_fopen(path("u").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(gvfs_fclose(f), EOF);
}

} // namespace
