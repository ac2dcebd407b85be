/*
 * Checks gvfs_fscanf and gvfs_fgets against the C library. Each input is written to a temporary
 * file and scanned once through gvfs and once through stdio into identically pre-filled slots. The
 * return value, every slot byte, and what the stream still holds afterwards must all match.
 * Counting hooks take the place of the engine's, so a test can tell whether a call read at all.
 * Other tests fix gvfs's own behaviour: malformed fields are pushed back, widths bound what is
 * stored, broken formats return 0, and fgets edge cases follow the rules shown.
 */
#include "gvfs_testutil.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace gvfstest;

namespace {

// Each conversion stores into one slot; slots are compared byte for byte.
union Slot
{
    // The union takes the size of its largest member, so any conversion target fits: an integer of
    // any width, a float up to long double, a pointer, or a string of up to 63 characters.
    long double ld;
    intmax_t j;
    void* p;
    char s[64];
};

struct Result
{
    int ret = 0;
    Slot slots[4];
    std::string rest; // what the stream still held afterwards

    bool operator==(const Result& o) const
    {
        // Comparing whole slots by memcmp catches a conversion that stores the wrong width or
        // writes past its value, not only a wrong number.
        return ret == o.ret && rest == o.rest && std::memcmp(slots, o.slots, sizeof(slots)) == 0;
    }
};

std::ostream& operator<<(std::ostream& os, const Result& r)
{
    os << "ret " << r.ret << " rest \"" << r.rest << "\" slots";
    for (const Slot& s : r.slots) {
        os << " [";
        // Only each slot's first 16 bytes are printed, which covers the integer, pointer and long
        // double members.
        for (size_t i = 0; i < 16; ++i)
            os << std::hex << int((unsigned char)s.s[i]) << ' ';
        os << std::dec << "]";
    }
    return os;
}

class Scan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/gvfs-scan-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = (dir / "input").string();
        // Counting hooks go straight to the system calls, and TearDown removes them by passing
        // nulls.
        installCountingHooks();
    }
    void TearDown() override
    {
        gvfs_setHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    Result ours(const std::string& input, const char* format)
    {
        writeAll(file, input);
        Result r;
        // Both sides start from the same 0xA5 fill, so bytes a conversion leaves alone compare
        // equal and any extra byte written shows up.
        std::memset(r.slots, 0xA5, sizeof(r.slots));
        GFILE* f = gvfs_fopen(file.c_str(), "r");
        EXPECT_NE(f, nullptr);
        // All four slot pointers are passed for every format, and a format uses only as many as it
        // has conversions.
        r.ret = gvfs_fscanf(f, format, &r.slots[0], &r.slots[1], &r.slots[2], &r.slots[3]);
        r.rest = readStream(f, 7);
        gvfs_fclose(f);
        return r;
    }

    Result libc(const std::string& input, const char* format)
    {
        writeAll(file, input);
        Result r;
        std::memset(r.slots, 0xA5, sizeof(r.slots));
        FILE* f = std::fopen(file.c_str(), "r");
        EXPECT_NE(f, nullptr);
        // The extra arguments go unused when the format needs fewer, which variadic calls allow.
        r.ret = std::fscanf(f, format, &r.slots[0], &r.slots[1], &r.slots[2], &r.slots[3]);
        int c;
        while ((c = std::fgetc(f)) != EOF)
            r.rest += char(c);
        std::fclose(f);
        return r;
    }

    fs::path dir;
    std::string file;
};

TEST_F(Scan, AgreesWithTheCLibrary)
{
    struct Case { const char* format; const char* input; };
    const Case cases[] = {
        // integers
        {"%d", "42"}, {"%d", "  -17 rest"}, {"%d", "+5"}, {"%d %d", "1 2"}, {"%d%d", "1"},
        {"%d", ""}, {"%d", "   "}, {"%d", "x"}, {"%i", "0x1f"}, {"%i", "017"}, {"%i", "-0x10"},
        {"%i", "089"}, {"%o", "777 8"}, {"%u", "4294967295"}, {"%x", "ff"}, {"%X", "0XAbc"},
        {"%hhd", "300"}, {"%hd", "70000"}, {"%hhu", "255"}, {"%ld", "-9000000000"},
        {"%lld", "123456789012345"}, {"%qd", "12"}, {"%jd", "5"}, {"%zu", "7"}, {"%td", "-3"},
        {"%3d%d", "12345"}, {"%2x", "fff"}, {"%5d", "   12"}, {"%d", "12abc"}, {"%d-%d", "3-4"},
        {"%x", "0x1Fg"}, {"%p", "0x1234"}, {"%u", "-1"},
        // characters, strings and sets
        {"%c", "abc"}, {"%3c", "abcdef"}, {" %c", "  z"}, {"%c%c", "a"}, {"%c", " x"},
        {"%s", "  hello world"}, {"%5s%s", "abcdefgh"}, {"%s", ""}, {"%s %s", "one\ttwo\n"},
        {"%[abc]", "aabbcx"}, {"%[^,],%s", "one,two"}, {"%[]a]", "]]a!"}, {"%[a-c]", "abcd"},
        {"%[^\n]", "line one\nline two"}, {"%[x]", "abc"}, {"%2[a-z]", "abcd"}, {"%[a-]", "a-b"},
        // floating point
        {"%f", "3.5"}, {"%lf", "-1.25e3x"}, {"%Lf", "2.5"}, {"%e", "1e10"}, {"%g", ".5"},
        {"%E", "-0.0"}, {"%lf", "inf"}, {"%lf", "-Infinity"}, {"%lf", "nan"}, {"%la", "0x1.8p1"},
        {"%lf", "1.5.5"}, {"%4lf", "123456"}, {"%lf", "1e400"}, {"%lf%lf", "1 2"}, {"%lf", "12e3 "},
        {"%F", "1.5"}, {"%G", "2e-3"}, {"%A", "0x1p-2"}, {"%lf", "  .25,"},
        // suppression, counts and literals
        {"%*d %d", "1 2"}, {"%d%n", "123abc"}, {"%d %n", "1   x"}, {"%n%d", "5"}, {"abc%d", "abc7"},
        {"abc%d", "abd7"}, {"%%%d", "%5"}, {"%d%%", "5%"}, {"%d %%", "5  %"}, {"a%d", ""},
        {"%d,%d", "1;2"}, {"%*s %s", "skip keep"}, {"%*c%c", "xy"}, {"%*[a-z]%d", "abc12"},
        {"  %d  ", "  8  "}, {"%d\n%d", "1\n\n 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ours(c.input, c.format), libc(c.input, c.format)) << c.format << " on \"" << c.input << "\"";

    // The harness itself sees what was stored.
    const Result r = ours("42 x", "%d %s");
    EXPECT_EQ(r.ret, 2);
    EXPECT_EQ(*reinterpret_cast<const int*>(&r.slots[0]), 42);
    EXPECT_STREQ(r.slots[1].s, "x");
}

TEST_F(Scan, OlderLongConversions)
{
    struct Case { const char* ours; const char* libc; const char* input; };
    // gvfs is expected to read %D and %O as %ld and %lo.
    const Case cases[] = {
        {"%D", "%ld", "-123456789012"}, {"%O", "%lo", "0777"}, {"%D %O", "%ld %lo", "5 17"},
        {"%3D", "%3ld", "12345"}, {"%*D%D", "%*ld%ld", "1 2"}, {"%O", "%lo", "9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ours(c.input, c.ours), libc(c.input, c.libc)) << c.ours << " on \"" << c.input << "\"";
}

TEST_F(Scan, MalformedInputIsPushedBack)
{
    // A field that does not parse in full leaves its unused characters in the
    // stream (the C library may keep some of them consumed).
    struct Case { const char* format; const char* input; int ret; const char* rest; };
    // Traces: "%x" on "0xg" stores 0 from the "0" and pushes back "xg"; "%lf" on "infinite" takes
    // "inf" and leaves "inite"; "nan(abc" has no closing parenthesis, so "(abc" stays; in "--5",
    // %d fails at the second "-" and gives 0 with all three characters left.
    const Case cases[] = {
        {"%d", "-x", 0, "-x"},        {"%d", "+", 0, "+"},          {"%x", "0xg", 1, "xg"},
        {"%i", "0x", 1, "x"},         {"%lf", "1e+", 1, "e+"},      {"%lf", "100ergs", 1, "ergs"},
        {"%lf", "-.x", 0, "-.x"},     {"%lf", "infinite", 1, "inite"}, {"%lf", "nan(abc", 1, "(abc"},
        {"%lf", "nano", 1, "o"},      {"%lf", "0x", 1, "x"},        {"%d%s", "--5", 0, "--5"},
    };
    for (const Case& c : cases) {
        const Result r = ours(c.input, c.format);
        EXPECT_EQ(r.ret, c.ret) << c.format << " on \"" << c.input << "\"";
        EXPECT_EQ(r.rest, c.rest) << c.format << " on \"" << c.input << "\"";
    }
}

TEST_F(Scan, BoundedAndNeverStuck)
{
    // Widths bound what is stored.
    char word[8];
    // The 'G' fill shows the reach of the write: %5s stores "abcde" and a terminator in word[5],
    // so word[6] must still be 'G'.
    std::memset(word, 'G', sizeof(word));
    writeAll(file, "abcdefghijkl");
    GFILE* f = gvfs_fopen(file.c_str(), "r");
    EXPECT_EQ(gvfs_fscanf(f, "%5s", word), 1);
    EXPECT_STREQ(word, "abcde");
    EXPECT_EQ(word[6], 'G');
    gvfs_fclose(f);

    // A very long number is read in bounded fields, not in one overrun.
    const std::string digits(5000, '7');
    writeAll(file, digits + " 9");
    f = gvfs_fopen(file.c_str(), "r");
    long long v = 0;
    int fields = 0;
    // Each %lld call takes a bounded run of the 5000 digits, so reaching the final 9 takes more
    // than two calls. The cap of 100 stops the loop if reading never advances.
    while (gvfs_fscanf(f, "%lld", &v) == 1 && fields < 100)
        ++fields;
    EXPECT_EQ(v, 9);
    EXPECT_GT(fields, 2);
    EXPECT_LT(fields, 100);
    gvfs_fclose(f);

    // Broken formats stop instead of looping or reading arguments wildly.
    for (const char* format : {"%[abc", "%", "%5", "%y", "%lc", "%ls"}) {
        writeAll(file, "abc");
        f = gvfs_fopen(file.c_str(), "r");
        char buf[16] = {};
        EXPECT_EQ(gvfs_fscanf(f, format, buf), 0) << format;
        gvfs_fclose(f);
    }

    // A reader looping on %d over junk makes no progress and says so.
    writeAll(file, "1 2 junk 3");
    f = gvfs_fopen(file.c_str(), "r");
    int n, sum = 0, loops = 0, r;
    // Trace: 1 and 2 are summed to 3, then "junk" makes %d return 0 and the loop ends instead of
    // spinning. The cap of 10 only guards the test.
    while ((r = gvfs_fscanf(f, "%d", &n)) == 1 && ++loops < 10)
        sum += n;
    EXPECT_EQ(sum, 3);
    EXPECT_EQ(r, 0);
    gvfs_fclose(f);
}

TEST_F(Scan, FgetsAgreesWithTheCLibrary)
{
    const std::string inputs[] = {"", "a", "line\n", "one\ntwo\nthree", "\n\n\n", "a very long line without end",
                                  "x\ny", std::string(3000, 'z') + "\nq", std::string("nul\0byte\n", 9)};
    for (const std::string& input : inputs) {
        // Each buffer is one byte longer than n and filled with '#', so bytes past the terminator
        // are compared too. With n of 1, only a terminator is stored and the stream never moves,
        // hence the break.
        for (int n : {1, 2, 3, 5, 64, 2000}) {
            writeAll(file, input);
            GFILE* g = gvfs_fopen(file.c_str(), "r");
            FILE* f = std::fopen(file.c_str(), "r");
            for (int i = 0; i < 4000; ++i) {
                std::vector<char> a(size_t(n) + 1, '#'), b(size_t(n) + 1, '#');
                const char* ra = gvfs_fgets(a.data(), n, g);
                const char* rb = std::fgets(b.data(), n, f);
                ASSERT_EQ(ra == nullptr, rb == nullptr) << "n " << n << " call " << i;
                if (!ra)
                    break;
                ASSERT_EQ(a, b) << "n " << n << " call " << i;
                if (n == 1)
                    break; // nothing is ever read
            }
            gvfs_fclose(g);
            std::fclose(f);
        }
    }
}

TEST_F(Scan, FgetsCounts)
{
    writeAll(file, "data");
    GFILE* f = gvfs_fopen(file.c_str(), "r");
    char buf[4] = {'x', 'x', 'x', 'x'};
    // With n of 1, fgets returns the buffer with only a terminator and makes no read call. An n of
    // 0 or -1 gives null with EINVAL.
    EXPECT_EQ(gvfs_fgets(buf, 1, f), buf);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');
    EXPECT_EQ(g_counts.read, 0); // returned without reading
    for (int n : {0, -1}) {
        errno = 0;
        EXPECT_EQ(gvfs_fgets(buf, n, f), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    gvfs_fclose(f);
}

TEST_F(Scan, FgetsReportsReadErrors)
{
    // A write-only stream cannot be read: null and the error flag.
    GFILE* f = gvfs_fopen(file.c_str(), "w");
    char buf[8];
    errno = 0;
    EXPECT_EQ(gvfs_fgets(buf, sizeof(buf), f), nullptr);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(gvfs_ferror(f));
    gvfs_fclose(f);
}

} // namespace
