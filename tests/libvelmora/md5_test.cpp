/*
 * Tests the MD5 routines: the MD5Init, MD5Update and MD5Final context sequence, and md5_fromfile,
 * which digests a whole file. digestOf feeds text in pieces of a chosen size, and hex turns the
 * 16-byte digest into 32 lowercase hex digits for comparison with the expected strings.
 */
#include "md5.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string hex(const unsigned char* d)
{
    std::string s;
    char b[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(b, sizeof(b), "%02x", d[i]);
        s += b;
    }
    return s;
}

// A piece larger than the text feeds it in one call; smaller pieces split it at arbitrary points,
// and every split must give the same digest.
std::string digestOf(const std::string& text, size_t piece)
{
    MD5_CTX context;
    MD5Init(&context);
    for (size_t i = 0; i < text.size(); i += piece)
        MD5Update(&context, text.data() + i, std::min(piece, text.size() - i));
    unsigned char d[16];
    EXPECT_TRUE(MD5Final(d, &context));
    return hex(d);
}

} // namespace

// RFC 1321's test suite, fed whole and in odd pieces; a context is reusable
// after its final.
TEST(Md5, RfcVectors)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, want] : cases) {
        // A piece of size+1 feeds the whole text in one Update, and an empty text makes no Update
        // call at all.
        EXPECT_EQ(digestOf(text, text.size() + 1), want) << text;
        EXPECT_EQ(digestOf(text, 7), want) << text;
    }
    MD5_CTX context;
    unsigned char d[16];
    // Two rounds on one context: MD5Init must fully reset it after a final.
    for (int round = 0; round < 2; ++round) {
        MD5Init(&context);
        MD5Update(&context, "abc", 3);
        ASSERT_TRUE(MD5Final(d, &context));
        EXPECT_EQ(hex(d), "900150983cd24fb0d6963f7d28e17f72");
    }
}

// Files across the 1000-byte read size; a missing file or a folder gives 0.
TEST(Md5, FromFile)
{
    char dir[] = "/tmp/md5-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/f";
    std::string content;
    // Varied byte values over 2500 bytes, so the file spans several reads.
    for (int i = 0; i < 2500; ++i)
        content += static_cast<char>(i * 7);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);

    unsigned char d[16];
    ASSERT_EQ(md5_fromfile(path.c_str(), d), 1);
    EXPECT_EQ(hex(d), digestOf(content, 1));

    EXPECT_EQ(md5_fromfile((std::string(dir) + "/missing").c_str(), d), 0);
    // A directory fails too, and the digest buffer comes back as all zeros.
    EXPECT_EQ(md5_fromfile(dir, d), 0);
    EXPECT_EQ(hex(d), std::string(32, '0'));
    std::remove(path.c_str());
    rmdir(dir);
}
