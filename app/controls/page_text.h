#pragma once

// Text helpers the shared page controls call from QML, as the singleton
// "PageText" of the Brindlewave module.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

namespace bw {

class PageText final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A name as rich text with its emoji in the emoji family; every piece is
    // escaped first.
    Q_INVOKABLE QString emojiRichText(const QString &text) const;
    // "1.5 KB"
    Q_INVOKABLE QString formatBytes(qint64 bytes) const;
    Q_INVOKABLE double trafficQuotaRatio(qint64 used, qint64 total) const;
    // The bar's fill for a ratio, given the scheme's error colour.
    Q_INVOKABLE QColor trafficQuotaColor(double ratio, const QColor &error) const;
    // The width of one line of text in a font, through the shared measurer's
    // cache of the current root build (measured directly before the first).
    Q_INVOKABLE double measureTextWidth(const QString &text, const QFont &font) const;
};

// Registers the singleton "PageText" under "Brindlewave" 1.0; later calls do
// nothing.
void registerPageTextQmlTypes();

} // namespace bw
