// How a sealed blob refuses to open, told apart by kind rather than by text.

#include "platform/crypto.h"
#include "storage/files/storage_error.h"
#include "storage/vault/sealed_blob.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using Kind = SealedBlobError::Kind;

// Sealing adds 28 bytes, a 12-byte nonce in front and a 16-byte tag at the end, so the 13-byte
// text becomes 41 bytes. The flips then hit bytes 0, 11, 12, 25 and 40, the edges of each part.
TEST(SealedBlobErrors, AnyChangedBitOrAnotherKeyFailsAuthentication)
{
    const QByteArray key = crypto::randomBytes(32);
    const QByteArray plain("usage history");
    const QByteArray sealed = aesGcmSeal(plain, key);
    ASSERT_EQ(sealed.size(), plain.size() + 28);

    const struct
    {
        const char *what;
        qsizetype byte;
    } flips[] = {{"nonce", 0}, {"nonce end", 11}, {"ciphertext", 12}, {"tag", sealed.size() - 16}, {"tag end", sealed.size() - 1}};
    for (const auto &f : flips) {
        QByteArray bad = sealed;
        // XOR with 1 is sure to change the byte, whatever its random value; bad is a fresh copy,
        // so one flip never hides another.
        bad[f.byte] = char(bad.at(f.byte) ^ 0x01);
        const auto opened = openSealedBlob(bad, key);
        ASSERT_FALSE(opened) << f.what;
        EXPECT_EQ(opened.error().kind, Kind::authentication) << f.what;
    }
    const auto otherKey = openSealedBlob(sealed, crypto::randomBytes(32));
    ASSERT_FALSE(otherKey);
    EXPECT_EQ(otherKey.error().kind, Kind::authentication);

    // With 28 bytes there is room for a nonce, a tag and no ciphertext, so the length check passes
    // and the tag decides. One byte less is refused by length.
    const auto forged = openSealedBlob(QByteArray(28, '\0'), key);
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error().kind, Kind::authentication);
    const auto tooShort = openSealedBlob(sealed.left(27), key);
    ASSERT_FALSE(tooShort);
    EXPECT_EQ(tooShort.error().kind, Kind::tooShort);
    EXPECT_EQ(tooShort.error().message, QStringLiteral("Encrypted data too short"));
}

TEST(SealedBlobErrors, EveryAesKeyLengthWorksAndOthersAreArgumentErrors)
{
    for (qsizetype size : {16, 24, 32}) {
        const QByteArray key = crypto::randomBytes(size);
        const auto sealed = sealBlob("content", key);
        ASSERT_TRUE(sealed) << size;
        const auto opened = openSealedBlob(*sealed, key);
        ASSERT_TRUE(opened) << size;
        EXPECT_EQ(*opened, QByteArray("content"));
        EXPECT_EQ(*decryptConfigBlob(aesGcmSeal("content", key), key), QByteArray("content"));
    }
    const QByteArray odd = crypto::randomBytes(20);
    const auto sealed = sealBlob("content", odd);
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().kind, Kind::argument);
    // Forty bytes clear the 28-byte minimum, so only the 20-byte key can be the reason for the
    // refusal.
    const auto opened = openSealedBlob(QByteArray(40, 'x'), odd);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, Kind::argument);
    // sealBlob returns a bad key as an error value, while aesGcmSeal throws, so its callers need a
    // handler.
    try {
        (void)aesGcmSeal("content", odd);
        ADD_FAILURE() << "sealing under a 20-byte key went through";
    } catch (const StorageError &e) {
        EXPECT_EQ(e.kind, StorageError::Kind::argument);
    }
}

} // namespace
} // namespace bw
