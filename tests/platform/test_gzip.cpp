/*
 * Checks gzipCompress and gzipDecompress against each other, against the system's gzip tool in
 * both directions, and against damaged or oversized input. Decompression must tell input that ends
 * early from input that is wrong, and must stop once the output would pass the caller's limit.
 * Both functions return a value or an error, and several tests dereference the value directly
 * where success is expected.
 */
#include "platform/crypto.h"
#include "platform/gzip.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace bw;

TEST(Gzip, RoundTripsWhatItCompresses)
{
    struct Case
    {
        const char *name;
        QByteArray data;
    };
    // Random data hardly compresses and may come out larger than it went in, while the repeated
    // byte expands to many times its packed size; both strain the sizing of output buffers.
    const Case cases[] = {
        {"empty", {}},
        {"small text", "hello, gzip"},
        {"1 MB random", crypto::randomBytes(1 << 20)},
        {"1 MB repetitive", QByteArray(1 << 20, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto packed = gzipCompress(c.data);
        ASSERT_TRUE(packed) << packed.error().toStdString();
        // The RFC 1952 magic, not a zlib or raw deflate stream.
        ASSERT_GE(packed->size(), 18);
        // The third byte, 08, names deflate as the compression method.
        EXPECT_EQ(packed->left(3), QByteArray("\x1f\x8b\x08"));
        const auto unpacked = gzipDecompress(*packed);
        ASSERT_TRUE(unpacked) << unpacked.error().toStdString();
        EXPECT_EQ(*unpacked, c.data);
    }
}

TEST(Gzip, InteroperatesWithTheGzipTool)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gzip"));
    if (tool.isEmpty())
        GTEST_SKIP() << "no gzip tool on this machine";
    const QByteArray text = QByteArray("line of text\n").repeated(5000);

    QProcess unzip;
    unzip.start(tool, {QStringLiteral("-dc")});
    ASSERT_TRUE(unzip.waitForStarted());
    unzip.write(*gzipCompress(text, 9));
    // The tool reads until end of input; without this it would keep waiting and waitForFinished
    // would time out.
    unzip.closeWriteChannel();
    ASSERT_TRUE(unzip.waitForFinished());
    EXPECT_EQ(unzip.exitCode(), 0);
    EXPECT_EQ(unzip.readAllStandardOutput(), text);

    QProcess zip;
    zip.start(tool, {QStringLiteral("-c")});
    ASSERT_TRUE(zip.waitForStarted());
    zip.write(text);
    zip.closeWriteChannel();
    ASSERT_TRUE(zip.waitForFinished());
    const QByteArray packed = zip.readAllStandardOutput();
    EXPECT_EQ(*gzipDecompress(packed), text);
    // gzip -d reads concatenated members as one stream; so do we.
    EXPECT_EQ(*gzipDecompress(packed + packed), text + text);
}

TEST(Gzip, RefusesOutputBeyondTheLimit)
{
    // 64 MB of zeros packs into about 64 KB.
    const QByteArray bomb = *gzipCompress(QByteArray(64 << 20, '\0'), 9);
    // The packed input is itself below the 1 MiB limit, so the refusal that follows can only be
    // about the output size.
    ASSERT_LT(bomb.size(), 1 << 20);
    const auto refused = gzipDecompress(bomb, 1 << 20);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(QStringLiteral("limit"))) << refused.error().toStdString();

    // Exactly at the limit is still fine.
    const QByteArray exact(4096, 'a');
    EXPECT_TRUE(gzipDecompress(*gzipCompress(exact), exact.size()));
    // The limit counts unpacked bytes: 4096 bytes pass with a limit of 4096 and fail with 4095.
    EXPECT_FALSE(gzipDecompress(*gzipCompress(exact), exact.size() - 1));
}

TEST(Gzip, DamagedInputIsAnError)
{
    const QByteArray packed = *gzipCompress(QByteArray("some text worth keeping, repeated. ").repeated(100));
    QByteArray badCrc = packed;
    // A gzip member ends with a four-byte CRC and a four-byte length, so the sixth byte from the
    // end belongs to the CRC.
    badCrc[badCrc.size() - 6] = char(badCrc[badCrc.size() - 6] ^ 0xff);
    QByteArray badBody = packed;
    // Index 12 lies past the fixed ten-byte header, so the magic stays valid and the fault is met
    // later, while unpacking.
    badBody[12] = char(badBody[12] ^ 0xff);
    struct Case
    {
        const char *name;
        QByteArray data;
        const char *mentions;
    };
    // Cutting four bytes takes the length but leaves the CRC, which still counts as truncated.
    // Junk after a complete member is corrupt, although a second complete member is accepted.
    const Case cases[] = {
        {"empty input", {}, "empty"},
        {"truncated body", packed.left(packed.size() / 2), "truncated"},
        {"trailer cut off", packed.left(packed.size() - 4), "truncated"},
        {"checksum mismatch", badCrc, "corrupt"},
        {"damaged body", badBody, "corrupt"},
        {"not gzip", "plain text, not compressed at all", "corrupt"},
        {"zlib wrapper instead of gzip", QByteArray::fromHex("789c4b4c4a0600024d0127"), "corrupt"},
        {"trailing garbage", packed + "junk", "corrupt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = gzipDecompress(c.data);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().contains(QLatin1String(c.mentions))) << result.error().toStdString();
    }
}

TEST(Gzip, RejectsAnUnknownLevel)
{
    // zlib's levels run from -1, its default, to 9, so these are the nearest values outside. Level
    // 0 stores the data uncompressed and is valid.
    EXPECT_FALSE(gzipCompress("x", 10));
    EXPECT_FALSE(gzipCompress("x", -2));
    EXPECT_TRUE(gzipCompress("x", 0));
}
