/*
 * Tests the hex, HMAC-SHA256, AES-128 and random-byte helpers of QVMPCrypto, and the Base64 and
 * prefix/suffix helpers of QVDataBase64. Each test feeds chosen inputs straight to one helper and
 * compares the result with fixed values, so no state passes between tests. Between them the cases
 * fix how each helper treats empty, missing, odd-length, foreign-character, short, long and
 * damaged input.
 */
#include "qvdata.h"
#include "qvmpcrypto.h"

#include <gtest/gtest.h>

TEST(QVMPCrypto, Hex)
{
    // dataToHex writes two upper-case digits per byte and treats an empty buffer like a missing
    // one, returning nullopt for both.
    EXPECT_EQ(QVMPCrypto::dataToHex(QVBytes{0x0f, 0xa0, 0x00}), "0FA000");
    EXPECT_EQ(QVMPCrypto::dataToHex(QVBytes{}), std::nullopt);
    EXPECT_EQ(QVMPCrypto::dataToHex(std::nullopt), std::nullopt);
    // hexToData reads whole pairs only, so a trailing odd digit is dropped: "abC" gives one byte
    // and "a" gives none.
    EXPECT_EQ(QVMPCrypto::hexToData("abC"), (QVBytes{0xab}));
    EXPECT_EQ(QVMPCrypto::hexToData("0fA0"), (QVBytes{0x0f, 0xa0}));
    EXPECT_EQ(QVMPCrypto::hexToData("a"), QVBytes{});
    // Each pair is read up to its first non-hex character instead of failing, so "zz" gives 0x00
    // and "1z" gives 0x01.
    EXPECT_EQ(QVMPCrypto::hexToData("zz1z"), (QVBytes{0x00, 0x01}));
}

TEST(QVMPCrypto, HmacSha256)
{
    EXPECT_EQ(QVMPCrypto::encHmacSha256ToHexStringWithKey(std::string("Jefe"), std::string("what do ya want for nothing?")),
              "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843");
    EXPECT_EQ(QVMPCrypto::encHmacSha256ToBase64StringWithKey(std::string("Jefe"), std::string("what do ya want for nothing?")),
              "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
    // Either input missing yields nullopt rather than an HMAC over an empty value.
    EXPECT_EQ(QVMPCrypto::encHmacSha256ToHexStringWithKey(std::nullopt, std::string("x")), std::nullopt);
    EXPECT_EQ(QVMPCrypto::encHmacSha256ToHexStringWithKey(std::string("k"), std::nullopt), std::nullopt);
}

TEST(QVMPCrypto, Aes128KeyIsCutOrZeroFilled)
{
    // The 26-byte plain text pads up to the next multiple of 16, so the cipher text checked below
    // is 32 bytes.
    const QVBytes plain = qvdata_fromString("sixteen byte msg plus more");
    const QVBytes key16 = qvdata_fromString("0123456789abcdef");
    const QVBytes key20 = qvdata_fromString("0123456789abcdefWXYZ");
    const auto c16 = QVMPCrypto::encAES128EncryptToDataWithKey(key16, plain);
    ASSERT_TRUE(c16);
    EXPECT_EQ(c16->size(), 32u);
    // A 20-byte key gives the same cipher text as its first 16 bytes alone, so longer keys are cut
    // to 16.
    EXPECT_EQ(QVMPCrypto::encAES128EncryptToDataWithKey(key20, plain), c16);

    QVBytes key5 = qvdata_fromString("short");
    QVBytes key5filled = key5;
    key5filled.resize(16, 0);
    // A 5-byte key acts like itself followed by 11 zero bytes, and a missing key acts like sixteen
    // zero bytes.
    EXPECT_EQ(QVMPCrypto::encAES128EncryptToDataWithKey(key5, plain),
              QVMPCrypto::encAES128EncryptToDataWithKey(key5filled, plain));
    EXPECT_EQ(QVMPCrypto::encAES128EncryptToDataWithKey(std::nullopt, plain),
              QVMPCrypto::encAES128EncryptToDataWithKey(QVBytes(16, 0), plain));

    // Decrypting with the 20-byte key recovers the plain text, since decryption cuts the key the
    // same way.
    EXPECT_EQ(QVMPCrypto::decAES128DecryptToDataWithKey(key20, *c16), plain);
    // A whole block of padding for an exact multiple of 16.
    EXPECT_EQ(QVMPCrypto::encAES128EncryptToDataWithKey(key16, QVBytes(16, 1))->size(), 32u);
}

TEST(QVMPCrypto, Aes128RejectsBadCipherText)
{
    const QVBytes key = qvdata_fromString("0123456789abcdef");
    const auto cipher = *QVMPCrypto::encAES128EncryptToDataWithKey(key, qvdata_fromString("hello"));
    // Dropping one byte leaves 31 bytes, not a whole number of 16-byte blocks, and decryption
    // refuses it.
    QVBytes truncated(cipher.begin(), cipher.end() - 1);
    EXPECT_EQ(QVMPCrypto::decAES128DecryptToDataWithKey(key, truncated), std::nullopt);
    EXPECT_EQ(QVMPCrypto::decAES128DecryptToDataWithKey(key, QVBytes{}), std::nullopt);
    // A block whose plain text ends in no valid padding.
    const QVBytes noPadding = *QVMPCrypto::encAES128EncryptToDataWithKey(key, QVBytes(16, 0x41));
    // Sixteen 0x41 bytes encrypt to two blocks, the second holding only padding; the first block
    // alone decrypts to sixteen 0x41 bytes, and a last byte of 0x41 is larger than any padding a
    // 16-byte block allows.
    const QVBytes firstBlockOnly(noPadding.begin(), noPadding.begin() + 16);
    EXPECT_EQ(QVMPCrypto::decAES128DecryptToDataWithKey(key, firstBlockOnly), std::nullopt);
}

TEST(QVMPCrypto, RandomBytes)
{
    const auto a = QVMPCrypto::generateRandomDataWithSize(32);
    const auto b = QVMPCrypto::generateRandomDataWithSize(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two 32-byte draws matching by chance is vanishingly unlikely, so inequality shows each call
    // draws fresh bytes.
    EXPECT_NE(*a, *b);
}

TEST(QVDataBase64, Encoding)
{
    struct Case
    {
        const char* bytes;
        size_t lineLength;
        const char* want;
    };
    // A line length of 0 writes no breaks; otherwise a break follows each four-character group
    // that brings the line to at least the length, so 6 breaks after 8 characters, and a last line
    // shorter than the length gets no break, as "Zw==" shows.
    const Case cases[] = {
        {"", 0, ""},
        {"a", 0, "YQ=="},
        {"ab", 0, "YWI="},
        {"ab", 4, "YWI=\n"},
        {"abcdef", 0, "YWJjZGVm"},
        {"abcdef", 4, "YWJj\nZGVm\n"},
        {"abcdef", 6, "YWJjZGVm\n"},
        {"abcdefg", 8, "YWJjZGVm\nZw=="},
        {"\xff\xfe\xfd", 0, "//79"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVDataBase64::base64EncodingWithLineLength(qvdata_fromString(c.bytes), c.lineLength), c.want)
            << c.bytes << " / " << c.lineLength;
    EXPECT_EQ(QVDataBase64::base64Encoding(qvdata_fromString("ab")), "YWI=");
}

TEST(QVDataBase64, DecodingSkipsAndDrops)
{
    struct Case
    {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"YWJjZGVm", "abcdef"},
        {"YWJj\nZGVm", "abcdef"},       // line breaks are skipped
        {"YW*Jj Z\tGVm!", "abcdef"},   // so is every character outside the alphabet
        {"YWJjZG", "abc"},             // an unfinished group without "=" is dropped
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YQ==YWJj", "a"},             // the first "=" ends the data
        {"=YWJj", ""},
        {"YWJj=ZGVm", "abc"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvdata_toString(QVDataBase64::dataWithBase64EncodedString(std::string(c.text))), c.want) << c.text;
    // A group ended by "=" keeps its bits even with one character: "Y" carries the six bits
    // 011000, which fill the top of the byte 0x60, whereas "ZG" without "=" was dropped above.
    EXPECT_EQ(QVDataBase64::dataWithBase64EncodedString(std::string("Y=")), (QVBytes{0x60}));
    // A missing string decodes to an empty buffer rather than to nullopt.
    EXPECT_TRUE(QVDataBase64::dataWithBase64EncodedString(std::nullopt).empty());
}

TEST(QVDataBase64, PrefixAndSuffix)
{
    const QVBytes data = qvdata_fromString("abcdef");
    EXPECT_TRUE(QVDataBase64::hasPrefix(data, qvdata_fromString("abc")));
    EXPECT_FALSE(QVDataBase64::hasPrefix(data, qvdata_fromString("bc")));
    EXPECT_TRUE(QVDataBase64::hasSuffix(data, qvdata_fromString("def")));
    // A suffix equal to the whole buffer matches, while one longer than the buffer does not.
    EXPECT_TRUE(QVDataBase64::hasSuffix(data, data));
    EXPECT_FALSE(QVDataBase64::hasSuffix(data, qvdata_fromString("xabcdef")));
    // An empty or missing prefix never matches, and a null pointer with a nonzero length also
    // gives false.
    EXPECT_FALSE(QVDataBase64::hasPrefix(data, QVBytes{}));
    EXPECT_FALSE(QVDataBase64::hasPrefix(data, std::nullopt));
    EXPECT_FALSE(QVDataBase64::hasPrefixBytes(data, nullptr, 3));
}
