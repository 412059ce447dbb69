/*
 * Gives QML one object for formatting, measuring and addressing what the pages show. Most calls go
 * straight to free functions of the same name in bw, with the results turned into types QML can
 * read. The text measurements share the cache of the global state's measurer and still work while
 * there is none. The picture addresses made here are read by the "bw" image provider, so their
 * layout has to match its parser. Registration comes before any QML that imports the module.
 */
#include "controls/page_text.h"

#include "models/values/format_bytes.h"
#include "controls/cached_icon_image.h"
#include "controls/env_blocker_feed.h"
#include "models/state/global_state.h"
#include "models/state/text_metrics.h"
#include "controls/emoji_spans.h"
#include "controls/empty_state_art.h"
#include "controls/entry_editor.h"
#include "controls/traffic_quota.h"
#include "models/records/traffic_text.h"
#include "platform/placeholder.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>

namespace bw {

QString PageText::emojiRichText(const QString &text) const
{
    // The bw:: is needed here and in the methods below that share a name with a free function:
    // inside the class the plain name finds the member, not the function.
    return bw::emojiRichText(text);
}

bool PageText::needsEmojiRichText(const QString &text) const
{
    return bw::needsEmojiRichText(text);
}

QString PageText::formatBytes(qint64 bytes) const
{
    return bw::formatBytes(bytes).text();
}

QString PageText::formatTrafficPair(qint64 bytes) const
{
    return bw::formatTrafficPair(bytes);
}

QString PageText::formatSpeed(qint64 up, qint64 down) const
{
    return bw::formatSpeed(Traffic{up, down});
}

double PageText::trafficQuotaRatio(qint64 used, qint64 total) const
{
    return bw::trafficQuotaRatio(used, total);
}

QColor PageText::trafficQuotaColor(double ratio, const QColor &error) const
{
    // Only the critical fill follows the scheme; the other two are fixed opaque colours.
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

double PageText::measureTextWidth(const QString &text, const QFont &font) const
{
    const std::shared_ptr<TextMeasurer> &measurer = globalState().textMeasurer();
    // The key holds the font as well as the text, as the same word differs in width between fonts,
    // and its prefix keeps it apart from other entries in the shared cache. Both values go into
    // one arg() call, so a text that itself contains "%1" is not filled in a second time.
    const QString key = QStringLiteral("width|%1|%2").arg(font.key(), text);
    if (measurer) {
        const auto hit = measurer->cache.constFind(key);
        if (hit != measurer->cache.constEnd())
            return *hit;
    }
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    if (measurer)
        measurer->cache.insert(key, width);
    return width;
}

double PageText::titleSmallHeight(double textScale) const
{
    const std::shared_ptr<TextMeasurer> &measurer = globalState().textMeasurer();
    const QString key = QStringLiteral("titleSmallHeight");
    if (measurer) {
        const auto hit = measurer->cache.constFind(key);
        if (hit != measurer->cache.constEnd())
            return *hit;
    }
    QFont font;
    // QFont refuses a pixel size of zero or less, hence the floor of 1. At a scale of 1.25 the
    // size is 17.5, rounded to 18.
    font.setPixelSize(qMax(1, qRound(14 * textScale)));
    font.setWeight(QFont::Medium);
    const double height = QFontMetricsF(font).boundingRect(QStringLiteral("X")).height();
    const double line = QFontMetricsF(font).height();
    const double measured = qMax(height, line);
    if (measurer)
        measurer->cache.insert(key, measured);
    return measured;
}

QString PageText::svgSource(const QString &asset, const QColor &secondaryContainer, const QColor &primary,
                           const QColor &surface, const QColor &outlineVariant) const
{
    QStringList colours;
    // The order here is the order the provider reads: secondary container, primary, surface,
    // outline variant. The first character of each hex text is dropped because parseRgb accepts
    // exactly six characters.
    for (const QColor &c : {secondaryContainer, primary, surface, outlineVariant})
        colours.append(hexRgb(c.rgba()).mid(1));
    return QStringLiteral("image://bw/svg/") + colours.join(QLatin1Char(',')) + QLatin1Char('/') + asset;
}

QVariantMap PageText::emptyStateArt(const QString &kind, double width, double height) const
{
    const std::optional<EmptyStateArt> art = bw::emptyStateArt(kind);
    // For an unknown kind the map has no keys, so QML reads each of them as undefined.
    if (!art)
        return {};
    return {{QStringLiteral("asset"), art->asset},
            {QStringLiteral("primaryBackdrop"), art->primaryBackdrop},
            {QStringLiteral("path"), starBorderPath(art->star, width, height)}};
}

QVariantMap PageText::proxyIconSource(const QString &source) const
{
    const ProxyIconSource read = readProxyIconSource(source);
    switch (read.kind) {
    case ProxyIconSource::Kind::image:
        // The bytes are encoded again as standard Base64, which decodeData in page_images.cpp
        // reverses. That alphabet includes the slash, which does no harm there because the
        // provider only strips the fixed "data/" prefix.
        return {{QStringLiteral("kind"), QStringLiteral("image")},
                {QStringLiteral("image"), QStringLiteral("image://bw/data/") + QString::fromLatin1(read.image.toBase64())}};
    case ProxyIconSource::Kind::address:
        return {{QStringLiteral("kind"), QStringLiteral("address")}, {QStringLiteral("address"), read.address}};
    case ProxyIconSource::Kind::defaultIcon:
        break;
    }
    return {{QStringLiteral("kind"), QStringLiteral("default")}};
}

QQuickItem *PageText::windowContentOf(QQuickItem *item) const
{
    if (item == nullptr || item->window() == nullptr)
        return nullptr;
    return item->window()->contentItem();
}

double PageText::lineHeight(double pixelSize) const
{
    QFont font;
    // Rounded to whole pixels with the same floor of 1, so 13.6 measures as 14. Nothing is cached
    // here.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return QFontMetricsF(font).height();
}

void PageText::placeholderReached(const QString &seam) const { bw::placeholderReached(seam); }

namespace {

// Names from subscriptions are drawn in "Twemoji" and rule texts in
// "JetBrainsMono"; both resolve to what the system has installed, the colour
// emoji font and the monospace family.
void substituteAppFonts()
{
    const QStringList installed = QFontDatabase::families();
    const auto substitute = [&](const QString &name, const QStringList &candidates) {
        for (const QString &family : candidates) {
            // The first installed candidate wins, so the order of the list is the order of
            // preference. With none installed no substitution is made, and Qt falls back in its
            // own way.
            if (installed.contains(family)) {
                QFont::insertSubstitution(name, family);
                return;
            }
        }
    };
    substitute(QStringLiteral("Twemoji"), {QStringLiteral("Twemoji"), QStringLiteral("Noto Color Emoji")});
    substitute(QStringLiteral("JetBrainsMono"), {QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono")});
}

} // namespace

void registerPageTextQmlTypes()
{
    // The flag keeps a second call from repeating the font substitutions and type registrations.
    // The first call needs a running QGuiApplication, as the font database is read.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    substituteAppFonts();
    qmlRegisterType<EntryEditorModel>("Brindlewave", 1, 0, "EntryEditorModel");
    // The proxy icons given by address draw through it.
    qmlRegisterType<CachedIconImage>("Brindlewave", 1, 0, "CachedIconImage");
    qmlRegisterSingletonType<EnvBlockerFeed>("Brindlewave", 1, 0, "EnvBlockerFeed",
                                             [](QQmlEngine *, QJSEngine *) -> QObject * { return new EnvBlockerFeed; });
    // The function runs when an engine first needs the singleton, and that engine then owns the
    // object.
    qmlRegisterSingletonType<PageText>("Brindlewave", 1, 0, "PageText",
                                       [](QQmlEngine *, QJSEngine *) -> QObject * { return new PageText; });
}

} // namespace bw
