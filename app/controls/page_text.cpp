#include "controls/page_text.h"

#include "account/format_bytes.h"
#include "pages/common/emoji_spans.h"
#include "pages/common/traffic_quota.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace bw {

QString PageText::emojiRichText(const QString &text) const
{
    return bw::emojiRichText(text);
}

QString PageText::formatBytes(qint64 bytes) const
{
    return bw::formatBytes(bytes).text();
}

double PageText::trafficQuotaRatio(qint64 used, qint64 total) const
{
    return bw::trafficQuotaRatio(used, total);
}

QColor PageText::trafficQuotaColor(double ratio, const QColor &error) const
{
    switch (trafficQuotaLevel(ratio)) {
    case TrafficQuotaLevel::critical:
        return error;
    case TrafficQuotaLevel::high:
        return QColor::fromRgba(0xFFFFC107);
    case TrafficQuotaLevel::normal:
        break;
    }
    return QColor::fromRgba(0xFF4CAF50);
}

void registerPageTextQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterSingletonType<PageText>("Brindlewave", 1, 0, "PageText",
                                       [](QQmlEngine *, QJSEngine *) -> QObject * { return new PageText; });
}

} // namespace bw
