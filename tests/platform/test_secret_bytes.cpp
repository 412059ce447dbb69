/*
 * Checks that secret bytes are already zero when their block is released, and that zeroing a
 * QByteArray reaches every array sharing its storage. The fixture installs an observer that copies
 * each block as it is let go, and the tests then compare those copies with zeros of the secret's
 * length.
 */
#include "platform/crypto.h"
#include "platform/secret_bytes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace bw {
namespace {

// What each released block held at the moment it was let go.
std::vector<QByteArray> g_released;

void recordRelease(const char *data, qsizetype size)
{
    // Makes a deep copy, since the block is about to go and the pointer must not be kept.
    g_released.emplace_back(data, size);
}

class SecretBytesTest : public ::testing::Test
{
protected:
    SecretBytesTest()
    {
        // The record is global, so entries of an earlier test would shift the counts and indexes
        // checked here.
        g_released.clear();
        SecretBytes::observeReleasesForTesting(&recordRelease);
    }
    ~SecretBytesTest() override { SecretBytes::observeReleasesForTesting(nullptr); }
};

TEST_F(SecretBytesTest, IsZeroWhenItGoesOutOfScope)
{
    {
        const SecretBytes key = SecretBytes::copyOf("storage key material");
        EXPECT_EQ(key.view(), QByteArrayView("storage key material"));
    }
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0], QByteArray(20, '\0'));
}

TEST_F(SecretBytesTest, AMoveLeavesNothingBehindAndAssigningOverZeroesTheOldBytes)
{
    SecretBytes first = SecretBytes::copyOf("first secret");
    SecretBytes second = std::move(first);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_TRUE(g_released.empty()) << "a move hands the block on, it does not copy it";
    EXPECT_EQ(second.view(), QByteArrayView("first secret"));

    SecretBytes other = SecretBytes::copyOf("older");
    other = std::move(second);
    ASSERT_EQ(g_released.size(), 1u);
    // Only the five bytes of "older" were released; the block moved in from second lives on in
    // other.
    EXPECT_EQ(g_released[0], QByteArray(5, '\0'));
    EXPECT_TRUE(second.isEmpty());

    SecretBytes copy = other.clone();
    other.clear();
    EXPECT_EQ(copy.view(), QByteArrayView("first secret")) << "a clone owns its own bytes";
    ASSERT_EQ(g_released.size(), 2u);
    EXPECT_EQ(g_released[1], QByteArray(12, '\0'));
}

TEST_F(SecretBytesTest, TakingFromAQByteArrayZeroesEverySharer)
{
    QByteArray plain = crypto::randomBytes(16) + "decrypted";
    const QByteArray sharer = plain;
    // Built from pointer and size to get storage of its own; a plain copy would share the block
    // and be zeroed with it.
    const QByteArray expected(plain.constData(), plain.size());
    const SecretBytes held = SecretBytes::takeFrom(plain);
    EXPECT_EQ(held.view(), QByteArrayView(expected));
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_EQ(sharer, QByteArray(25, '\0'));
}

TEST(ZeroBytes, ZeroesInPlaceForEverySharerAndLeavesReadOnlyDataAlone)
{
    QByteArray secret = crypto::randomBytes(64) + "tail";
    const QByteArray sharer = secret;
    // constData() does not detach, so the same address afterwards shows that the shared block
    // itself was written.
    const char *storage = secret.constData();
    zeroBytes(secret);
    EXPECT_EQ(secret.constData(), storage);
    EXPECT_EQ(secret, QByteArray(68, '\0'));
    EXPECT_EQ(sharer, QByteArray(68, '\0'));

    static const char raw[] = "read-only";
    // fromRawData() refers to the constant array without copying it, so a write would hit
    // read-only memory.
    QByteArray foreign = QByteArray::fromRawData(raw, 9);
    zeroBytes(foreign);
    EXPECT_EQ(foreign, QByteArray("read-only"));
}

} // namespace
} // namespace bw
