// What a download mirror and the server's package URL hand the download:
// the first byte picks Retry-After, Content-Length, Content-Range (with an
// offset), Accept-Ranges or the package URL with a version name. No reader
// throws; the wait stays within 1..90 s, and the file name is always a plain
// name that stays inside the download directory.

#include "support/fuzz_support.h"
#include "update/update_download_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::Input input(data, size);
    const int which = input.byte() % 5;
    if (which == 2) {
        qint64 offset = 0;
        for (int i = 0; i < 4; ++i)
            offset = (offset << 8) | input.byte();
        const QByteArray value = input.rest();
        if (contentRangeStartsAt(value, offset))
            BW_FUZZ_CHECK(value.toLower().startsWith("bytes " + QByteArray::number(offset) + '-'));
        return 0;
    }
    const QByteArray value = input.rest();
    switch (which) {
    case 0: {
        const qint64 s = retryAfterSeconds(value);
        BW_FUZZ_CHECK(s >= 1 && s <= 90);
        return 0;
    }
    case 1: {
        const std::optional<qint64> n = parseContentLength(value);
        BW_FUZZ_CHECK(!n || *n >= 0);
        return 0;
    }
    case 3:
        (void)acceptsByteRanges(value);
        return 0;
    default: break;
    }
    const qsizetype cut = value.indexOf('\n');
    const QString url = QString::fromUtf8(cut < 0 ? value : value.left(cut));
    const QString version = cut < 0 ? QString() : QString::fromUtf8(value.mid(cut + 1));
    const QString name = artifactFileName(url, version);
    BW_FUZZ_CHECK(!name.isEmpty() && name != u"." && name != u"..");
    BW_FUZZ_CHECK(!name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(u'\0')));
    return 0;
}
