#include "clips/CryptoHelpers.h"

#include <gtest/gtest.h>

TEST(CryptoHelpers, DigestsMatchKnownValuesAndRefuseEmptyInput) {
    EXPECT_EQ(CreateMD5DigestOfString(QStringLiteral("abc")).toHex(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CreateMD5DigestOfString(QStringLiteral("é")).toHex(), "66ddcd97cfdeabb2f6fb8a999b4bc76f");
    EXPECT_EQ(CreateSHA1DigestOfData("abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_TRUE(CreateMD5DigestOfString(QString()).isEmpty());
    EXPECT_TRUE(CreateMD5DigestOfString(QStringLiteral("")).isEmpty());
    EXPECT_TRUE(CreateSHA1DigestOfData(QByteArray()).isEmpty());
}

TEST(CryptoHelpers, AesPadsOnlyPartialBlocks) {
    // FIPS-197 single block: with a zero IV, CBC of one block is the block cipher itself.
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = CreateAESEncryptedData(plain, key);
    EXPECT_EQ(cipher.toHex(), "69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(CreateAESCryptedData(cipher, key, 1), plain);

    // Second block chains on the first cipher block (SP 800-38A CBC, with its first ciphertext as IV).
    const QByteArray twoBlocks = CreateAESEncryptedData(plain + plain, key);
    ASSERT_EQ(twoBlocks.size(), 32);
    EXPECT_EQ(twoBlocks.left(16), cipher);
    EXPECT_NE(twoBlocks.mid(16), cipher);

    const struct { int in, out; } sizes[] = {{16, 16}, {17, 32}, {1, 16}, {31, 32}, {32, 32}, {0, 0}};
    for (const auto& s : sizes) {
        const QByteArray data(s.in, 'x');
        const QByteArray encrypted = CreateAESEncryptedData(data, key);
        EXPECT_EQ(encrypted.size(), s.out) << s.in;
        // Whole blocks decrypt unpadded, so the padding of a partial block stays on the way back.
        if (s.in % 16 != 0)
            EXPECT_EQ(CreateAESCryptedData(encrypted, key, 1),
                      data + QByteArray(s.out - s.in, char(s.out - s.in)))
                << s.in;
    }
    // Only the first 16 key bytes count; a short key is refused rather than read past its end.
    EXPECT_EQ(CreateAESEncryptedData(plain, key + "ignored"), cipher);
    EXPECT_TRUE(CreateAESEncryptedData(plain, key.left(15)).isEmpty());
    EXPECT_TRUE(CreateAESCryptedData(plain, key, 2).isEmpty());
}

TEST(CryptoHelpers, Base64FollowsRfc4648) {
    const struct {
        const char* in;
        const char* out;
    } vectors[] = {{"", ""},       {"f", "Zg=="},   {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"ab", "YWI="}, {"abc", "YWJj"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors)
        EXPECT_EQ(CreateBase64StringFromData(QByteArray(v.in)), QString::fromLatin1(v.out)) << v.in;
    EXPECT_FALSE(CreateBase64StringFromData(QByteArray()).isNull());
    // No line breaks, however long the data.
    EXPECT_FALSE(CreateBase64StringFromData(QByteArray(300, '\xff')).contains(u'\n'));

    EXPECT_EQ(CreateBase64StringFromString(QStringLiteral("é"), QStringConverter::Utf8),
              QStringLiteral("w6k="));
    EXPECT_EQ(CreateBase64StringFromString(QStringLiteral("é"), QStringConverter::Latin1),
              QStringLiteral("6Q=="));
    EXPECT_EQ(CreateBase64StringFromString(QStringLiteral("€"), QStringConverter::Latin1),
              QStringLiteral(""));
    EXPECT_EQ(CreateBase64StringFromString(QString(), QStringConverter::Utf8), QStringLiteral(""));
    EXPECT_EQ(CreateBase64StringFromString(QStringLiteral("user:pass"), QStringConverter::Utf8),
              QStringLiteral("dXNlcjpwYXNz"));
}
