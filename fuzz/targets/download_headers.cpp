// The two response headers of a profile download. The first byte picks the
// header, the rest is its value. Traffic figures that read write back to a
// value that reads the same; a file name that reads survives being sent
// again as an encoded "filename*".

#include "config/profile_download.h"
#include "support/fuzz_support.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    if (size == 0)
        return 0;
    const QString value = QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1));
    if (data[0] % 2 == 0) {
        const Expected<SubscriptionInfo, QString> info = parseSubscriptionUserinfo(value);
        if (!info) {
            BW_FUZZ_CHECK(!info.error().isEmpty());
            return 0;
        }
        const QString written = QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                                    .arg(info->upload)
                                    .arg(info->download)
                                    .arg(info->total)
                                    .arg(info->expire);
        const Expected<SubscriptionInfo, QString> again = parseSubscriptionUserinfo(written);
        BW_FUZZ_CHECK(again && *again == *info);
        return 0;
    }
    const std::optional<QString> name = parseContentDispositionFileName(value);
    if (!name)
        return 0;
    const QString resent =
        QStringLiteral("attachment; filename*=UTF-8''") + QString::fromLatin1(QUrl::toPercentEncoding(*name));
    BW_FUZZ_CHECK(parseContentDispositionFileName(resent) == *name);
    return 0;
}
