/*
 * Checks the digests, HMAC, AES-256-GCM and random helpers, mostly as tables of cases run through
 * one loop. Published vectors pin the exact output, so a matching mistake in sealing and opening
 * cannot hide. Further tables change one input at a time to see that opening is refused, and that
 * size errors name the offending input. Sealing and opening return a result that holds either a
 * value or an error text, so each must be tested before it is dereferenced.
 */
#include "platform/crypto.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::crypto;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

struct DigestCase
{
    const char *name;
    // A function pointer, so that one loop can run both sha256 and md5 rows.
    QByteArray (*digest)(QByteArrayView);
    QByteArray input;
    const char *expected;
};

} // namespace

TEST(Crypto, DigestsMatchPublishedVectors)
{
    // clang-format off
    const DigestCase cases[] = {
        // FIPS 180-2, appendix B.1 and B.2.
        {"sha256 abc", sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256 two blocks", sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha256 empty", sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // RFC 1321, appendix A.5.
        {"md5 empty", md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5 abc", md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5 message digest", md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    // clang-format on
    for (const DigestCase &c : cases) {
        // Adds the row's name to a failure, since the rows share the same check lines.
        SCOPED_TRACE(c.name);
        // The comparison is on text, so toHex must give lowercase digits without separators.
        EXPECT_EQ(toHex(c.digest(c.input)), QString::fromLatin1(c.expected));
    }
}

TEST(Crypto, HmacSha256MatchesRfc4231)
{
    struct Case
    {
        const char *name;
        // Raw bytes, not hex as in the GCM table: case 6 has 131 of them, more than SHA-256's
        // 64-byte block.
        QByteArray key;
        QByteArray data;
        const char *expected;
    };
    // clang-format off
    const Case cases[] = {
        {"case 1", QByteArray(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than the block is hashed first.
        {"case 6", QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(hmacSha256(c.key, c.data)), QString::fromLatin1(c.expected));
    }
}

TEST(Crypto, AesGcmMatchesPublishedVectors)
{
    // McGrew and Viega, "The Galois/Counter Mode of Operation (GCM)", the
    // GCM submission to NIST: test cases 13 to 15 (256-bit key, 96-bit IV,
    // no associated data).
    struct Case
    {
        const char *name;
        // This and the fields below are hex text, two digits to a byte: 64 digits make the 32-byte
        // key and 24 make the 12-byte nonce.
        const char *key;
        const char *iv;
        const char *plain;
        const char *cipher;
        const char *tag;
    };
    // clang-format off
    const Case cases[] = {
        {"test case 13",
         "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"test case 14",
         "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"test case 15",
         "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
         "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
         "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto sealed = aes256GcmEncrypt(hex(c.key), hex(c.iv), hex(c.plain));
        // The assertion leaves the whole test, not just this row, because the lines below
        // dereference the result.
        ASSERT_TRUE(sealed) << sealed.error().toStdString();
        EXPECT_EQ(toHex(sealed->ciphertext), QString::fromLatin1(c.cipher));
        EXPECT_EQ(toHex(sealed->tag), QString::fromLatin1(c.tag));
        const auto joined = aes256GcmSealJoined(hex(c.key), hex(c.iv), hex(c.plain));
        ASSERT_TRUE(joined) << joined.error().toStdString();
        // The joined form is nonce, then ciphertext, then tag with nothing between. For test case
        // 14 that is 12 + 16 + 16 = 44 bytes, or 88 hex digits.
        EXPECT_EQ(toHex(*joined), QString::fromLatin1(c.iv) + QString::fromLatin1(c.cipher) + QString::fromLatin1(c.tag));
        // Opens the published ciphertext and tag, not the ones sealed above, so decryption is
        // checked independently of encryption.
        const auto opened = aes256GcmDecrypt(hex(c.key), hex(c.iv), hex(c.cipher), hex(c.tag));
        ASSERT_TRUE(opened) << opened.error().toStdString();
        EXPECT_EQ(*opened, hex(c.plain));
    }
}

TEST(Crypto, SealedDataOpensOnlyUnchanged)
{
    const QByteArray key = randomBytes(kAesKeySize);
    const QByteArray nonce = randomBytes(kGcmNonceSize);
    const QByteArray plain = randomBytes(1000);
    const auto sealed = aes256GcmEncrypt(key, nonce, plain);
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->tag.size(), kGcmTagSize);
    // Opening the untouched data first shows that the refusals below come from the change made in
    // each row.
    EXPECT_EQ(*aes256GcmDecrypt(key, nonce, sealed->ciphertext, sealed->tag), plain);

    // Takes the bytes by value, so the original stays intact for the other rows. Flipping the
    // lowest bit always changes the byte, and the index must lie inside the array: 15 is the last
    // byte of a tag, 11 the last of a nonce.
    auto flipped = [](QByteArray bytes, qsizetype at) {
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    struct Case
    {
        const char *name;
        // The four arrays share one type, so the compiler would not notice a row that lists them
        // in another order.
        QByteArray key, nonce, ciphertext, tag;
    };
    const Case refused[] = {
        {"ciphertext byte flipped", key, nonce, flipped(sealed->ciphertext, 500), sealed->tag},
        {"tag byte flipped", key, nonce, sealed->ciphertext, flipped(sealed->tag, 15)},
        {"other key", flipped(key, 0), nonce, sealed->ciphertext, sealed->tag},
        {"other nonce", key, flipped(nonce, 11), sealed->ciphertext, sealed->tag},
        {"truncated ciphertext", key, nonce, sealed->ciphertext.left(999), sealed->tag},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const auto opened = aes256GcmDecrypt(c.key, c.nonce, c.ciphertext, c.tag);
        ASSERT_FALSE(opened);
        // The tag check cannot tell which input was altered, so every row expects the same
        // message, the truncated ciphertext included.
        EXPECT_TRUE(opened.error().contains(QStringLiteral("authentication failed"))) << opened.error().toStdString();
    }
}

TEST(Crypto, WrongSizesAreErrorsThatSayWhich)
{
    const QByteArray key(kAesKeySize, 'k');
    const QByteArray nonce(kGcmNonceSize, 'n');
    const QByteArray tag(kGcmTagSize, 't');
    struct Case
    {
        const char *name;
        QByteArray key, nonce, tag;
        // Part of the expected error text, with both the required and the actual size.
        const char *mentions;
    };
    const Case cases[] = {
        {"short key", QByteArray(16, 'k'), nonce, tag, "key must be 32 bytes, got 16"},
        {"long nonce", key, QByteArray(16, 'n'), tag, "nonce must be 12 bytes, got 16"},
        {"short tag", key, nonce, QByteArray(12, 't'), "tag must be 16 bytes, got 12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = aes256GcmDecrypt(c.key, c.nonce, "data", c.tag);
        ASSERT_FALSE(opened);
        // The made-up tag would fail authentication even at the right size, so a refusal alone
        // proves little. The text shows that the size check gave the answer.
        EXPECT_TRUE(opened.error().contains(QLatin1String(c.mentions))) << opened.error().toStdString();
        // Sealing takes no tag, so the row with a 12-byte tag has a valid key and nonce as far as
        // sealing is concerned and is left out here.
        if (c.tag.size() == kGcmTagSize) {
            const auto sealed = aes256GcmEncrypt(c.key, c.nonce, "data");
            ASSERT_FALSE(sealed);
            // The same wrong size must give the same text from all three functions, so a change of
            // wording has to reach each of them.
            EXPECT_EQ(sealed.error(), opened.error());
            const auto joined = aes256GcmSealJoined(c.key, c.nonce, "data");
            ASSERT_FALSE(joined);
            EXPECT_EQ(joined.error(), opened.error());
        }
    }
}

TEST(Crypto, RandomHexHasTheAskedLengthAndDiffersPerDraw)
{
    // A byte gives two hex digits, so the odd lengths 1 and 7 need half a byte; rounding to whole
    // bytes would return 2 and 8 digits.
    for (const qsizetype digits : {0, 1, 7, 32, 64}) {
        SCOPED_TRACE(digits);
        const QString a = randomHex(digits);
        EXPECT_EQ(a.size(), digits);
        for (const QChar ch : a)
            EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f')) << a.toStdString();
    }
    // Draws this long, 128 bits, practically never coincide. A short one would make the test
    // flaky: two single digits match once in 16 tries.
    EXPECT_NE(randomHex(32), randomHex(32));
    EXPECT_NE(randomBytes(16), randomBytes(16));
    EXPECT_EQ(randomBytes(0).size(), 0);
}
