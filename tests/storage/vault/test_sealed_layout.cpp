// Known answers for the byte layouts the core reads. The stand-in core opens
// packs with the app's own code, so only pinned bytes notice when a layout
// changes. The expected bytes come from an independent AES-256-GCM and gzip.

#include "storage/vault/handoff_pack.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/vault_sidecar.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

QByteArray counting(int from, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(from + i));
    return bytes;
}

TEST(SealedLayout, FixedKeysAndNoncesGiveThePinnedBytes)
{
    const QByteArray storageKey = counting(0x00, 32);
    const QByteArray contentKey = counting(0x40, 32);
    const QByteArray blobNonce = counting(0xa0, 12);

    // nonce | ciphertext | tag
    const QByteArray blob = aesGcmSeal(QByteArrayView("proxies: []\n"), storageKey, blobNonce);

    // nonce | the sealed gzip header (1f8b 0800 00000000 0003), then the rest
    const HandoffPack pack = packForHandoff(QByteArrayView("proxies: []\nrules: []\n"), contentKey, counting(0xb0, 12));
    ASSERT_TRUE(pack.payload.has_value());
    EXPECT_EQ(pack.payload->key, QStringLiteral("QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8="));

    // "QXV2DR01" | W | P | nonce | sealed metadata (1, 1, id, main nonce, P, key) | tag | payload
    const QByteArray sidecar = encodeVaultSidecar(blob, storageKey, QByteArray(40, '\x11'), pack.payload->key, 7,
                                                  counting(0xc0, 12));

    const struct
    {
        const char *layout;
        QByteArray actual;
        QByteArray expected;
    } cases[] = {
        {"sealed blob", blob,
         QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab966a13552cae7185423edad977f80c4327b96cb734012dd6559eab22")},
        {"hand-off pack header", pack.payload->sealed.left(22),
         QByteArray::fromHex("b0b1b2b3b4b5b6b7b8b9babb1c8b8885c14aeb993bed")},
        {"sidecar", sidecar,
         QByteArray::fromHex("51585632445230310000005600000028c0c1c2c3c4c5c6c7c8c9cacb014927677778965e98de5d03900f4cf3"
                             "ead44b9696491fba2aeb0b4b753e3bf3fad1dfee3890094e86020448ab9731dcdb3287238896fc44da7ac6cd"
                             "4f8d6fc2e3b89b83497be403092d1111111111111111111111111111111111111111111111111111111111111"
                             "1111111111111111111")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(c.actual.toHex().toStdString(), c.expected.toHex().toStdString());
    }
}

} // namespace
} // namespace bw
