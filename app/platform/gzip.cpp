#include "platform/gzip.h"

#include "platform/secret_bytes.h"

#include <zlib.h>

#include <climits>
#include <cstddef>
#include <cstdlib>

namespace bw {

namespace {

// windowBits 15 plus 16 selects the gzip wrapper (RFC 1952) instead of zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr qsizetype kChunk = 64 * 1024;
// zlib counts in uInt; larger inputs are fed in slices.
constexpr qsizetype kInputSlice = qsizetype(1) << 30;

QString zlibText(const z_stream &zs, int code)
{
    if (zs.msg)
        return QString::fromLatin1(zs.msg);
    return QStringLiteral("zlib error %1").arg(code);
}

Bytef *bytesOf(QByteArrayView data)
{
    // zlib's API is not const-correct; it never writes through next_in.
    return reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
}

// zlib keeps copies of what it works on (its window, its pending output);
// these give it blocks that are zeroed before they go back, so a document
// compressed or inflated here leaves nothing of itself in freed memory.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

voidpf zeroingAlloc(voidpf, uInt items, uInt size)
{
    if (size != 0 && items > (SIZE_MAX - kBlockHeader) / size)
        return Z_NULL;
    const std::size_t bytes = std::size_t(items) * size;
    auto *base = static_cast<char *>(std::calloc(1, bytes + kBlockHeader));
    if (!base)
        return Z_NULL;
    *reinterpret_cast<std::size_t *>(base) = bytes;
    return base + kBlockHeader;
}

void zeroingFree(voidpf, voidpf address)
{
    if (!address)
        return;
    char *base = static_cast<char *>(address) - kBlockHeader;
    zeroBytes(address, *reinterpret_cast<std::size_t *>(base));
    std::free(base);
}

z_stream zeroingStream()
{
    z_stream zs{};
    zs.zalloc = zeroingAlloc;
    zs.zfree = zeroingFree;
    return zs;
}

} // namespace

Expected<QByteArray, QString> gzipCompress(QByteArrayView data, int level)
{
    if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION)
        return unexpected(QStringLiteral("gzip level must be between -1 and 9, got %1").arg(level));
    z_stream zs = zeroingStream();
    if (int rc = deflateInit2(&zs, level, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY); rc != Z_OK)
        return unexpected(QStringLiteral("gzip setup failed: ") + zlibText(zs, rc));

    QByteArray out;
    qsizetype fed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0 && fed < data.size()) {
            const qsizetype n = qMin(data.size() - fed, kInputSlice);
            zs.next_in = bytesOf(data) + fed;
            zs.avail_in = uInt(n);
            fed += n;
        }
        const int flush = fed == data.size() ? Z_FINISH : Z_NO_FLUSH;
        const qsizetype before = out.size();
        out.resize(before + kChunk);
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        zs.avail_out = uInt(kChunk);
        rc = deflate(&zs, flush);
        out.resize(out.size() - qsizetype(zs.avail_out));
        if (rc == Z_STREAM_ERROR) {
            deflateEnd(&zs);
            return unexpected(QStringLiteral("gzip compression failed: ") + zlibText(zs, rc));
        }
    }
    deflateEnd(&zs);
    return out;
}

Expected<QByteArray, QString> gzipDecompress(QByteArrayView data, qsizetype maxOutput)
{
    if (data.isEmpty())
        return unexpected(QStringLiteral("gzip data is empty"));
    maxOutput = qMax<qsizetype>(maxOutput, 0);
    z_stream zs = zeroingStream();
    if (int rc = inflateInit2(&zs, kGzipWindowBits); rc != Z_OK)
        return unexpected(QStringLiteral("gzip setup failed: ") + zlibText(zs, rc));
    auto fail = [&](const QString &message) {
        inflateEnd(&zs);
        return unexpected(message);
    };

    QByteArray out;
    qsizetype fed = 0;
    for (;;) {
        if (zs.avail_in == 0 && fed < data.size()) {
            const qsizetype n = qMin(data.size() - fed, kInputSlice);
            zs.next_in = bytesOf(data) + fed;
            zs.avail_in = uInt(n);
            fed += n;
        }
        // Never ask for more than one byte past the limit, so a bomb costs at
        // most maxOutput of memory before it is refused.
        const qsizetype room = qMin(kChunk, maxOutput - out.size() + 1);
        const qsizetype before = out.size();
        out.resize(before + room);
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        zs.avail_out = uInt(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(out.size() - qsizetype(zs.avail_out));
        if (out.size() > maxOutput)
            return fail(QStringLiteral("gzip data inflates beyond the limit of %1 bytes").arg(maxOutput));
        if (rc == Z_STREAM_END) {
            if (zs.avail_in == 0 && fed == data.size())
                break;
            // RFC 1952 allows several members one after another; gzip -d
            // concatenates them, and so do we.
            if (inflateReset(&zs) != Z_OK)
                return fail(QStringLiteral("gzip reset failed"));
            continue;
        }
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR)
            return fail(QStringLiteral("gzip data is corrupt: ") + zlibText(zs, rc));
        if (rc == Z_MEM_ERROR)
            return fail(QStringLiteral("gzip decompression ran out of memory"));
        if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && fed == data.size() && zs.avail_out != 0))
            return fail(QStringLiteral("gzip data is truncated"));
        if (rc != Z_OK)
            return fail(QStringLiteral("gzip decompression failed: ") + zlibText(zs, rc));
    }
    inflateEnd(&zs);
    return out;
}

} // namespace bw
