#pragma once

// Text helpers the shared page controls call from QML, as the singleton
// "PageText" of the Brindlewave module.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

namespace bw {

class PageText final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A name as rich text with its emoji in the emoji family; every piece is
    // escaped first.
    Q_INVOKABLE QString emojiRichText(const QString &text) const;
    Q_INVOKABLE bool needsEmojiRichText(const QString &text) const;
    // "1.5 KB"
    Q_INVOKABLE QString formatBytes(qint64 bytes) const;
    // "1.5KB" and "↑ 1.5KB/s   ↓ 0B/s", as the dashboard's speed card shows them.
    Q_INVOKABLE QString formatTrafficPair(qint64 bytes) const;
    Q_INVOKABLE QString formatSpeed(qint64 up, qint64 down) const;
    Q_INVOKABLE double trafficQuotaRatio(qint64 used, qint64 total) const;
    // The bar's fill for a ratio, given the scheme's error colour.
    Q_INVOKABLE QColor trafficQuotaColor(double ratio, const QColor &error) const;
    // The width of one line of text in a font, through the shared measurer's
    // cache of the current root build (measured directly before the first).
    Q_INVOKABLE double measureTextWidth(const QString &text, const QFont &font) const;
    // The height of "X" in the small title style at that text scale, cached as
    // "titleSmallHeight" in the shared measurer.
    Q_INVOKABLE double titleSmallHeight(double textScale) const;
    // The image address of a bundled picture recoloured with the four scheme
    // colours (see page_images.h).
    Q_INVOKABLE QString svgSource(const QString &asset, const QColor &secondaryContainer, const QColor &primary,
                                  const QColor &surface, const QColor &outlineVariant) const;
    // { asset, primaryBackdrop, path } of an empty-state kind, the star path
    // made for a width by height box; empty for an unknown kind.
    Q_INVOKABLE QVariantMap emptyStateArt(const QString &kind, double width, double height) const;
    // { kind: "default" | "image" | "address", image (an image address),
    // address } of a proxy icon's source.
    Q_INVOKABLE QVariantMap proxyIconSource(const QString &source) const;
    // The content item of the window the item is shown in; null when the item
    // is gone or in no window (no longer mounted).
    Q_INVOKABLE QQuickItem *windowContentOf(QQuickItem *item) const;
    // The line height of the app's font at that pixel size.
    Q_INVOKABLE double lineHeight(double pixelSize) const;
    // A page that runs without the owner of one of its seams says so once
    // (see platform/placeholder.h).
    Q_INVOKABLE void placeholderReached(const QString &seam) const;
};

// Registers the singletons "PageText" and "EnvBlockerFeed" and the types
// "EntryEditorModel" and "CachedIconImage" under "Brindlewave" 1.0 and maps the families the pages name ("Twemoji",
// "JetBrainsMono") to the installed fonts; later calls do nothing.
void registerPageTextQmlTypes();

} // namespace bw
