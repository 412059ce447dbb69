#include "controls/page_images.h"

#include "controls/empty_state_art.h"

#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QSvgRenderer>

namespace bw {
namespace {

std::optional<quint32> parseRgb(const QString &text)
{
    if (text.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return 0xFF000000u | value;
}

QImage drawSvg(const QString &rest, const QSize &requested)
{
    // The first slash ends the colours, so the asset path may hold slashes of its own.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    const QStringList colours = rest.left(slash).split(QLatin1Char(','));
    if (colours.size() != 4)
        return {};
    std::optional<quint32> parsed[4];
    for (int i = 0; i < 4; ++i) {
        parsed[i] = parseRgb(colours[i]);
        if (!parsed[i])
            return {};
    }
    const std::optional<QString> text = bundledSvg(rest.mid(slash + 1));
    if (!text)
        return {};
    QSvgRenderer renderer(themeSvgText(*text, {*parsed[0], *parsed[1], *parsed[2], *parsed[3]}).toUtf8());
    if (!renderer.isValid())
        return {};
    // Each side falls back by itself: a request of 48 by 0 gives a canvas of 48 by 200.
    const QSize size(requested.width() > 0 ? requested.width() : 200,
                     requested.height() > 0 ? requested.height() : 200);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the picture leaves the
    // canvas bare.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&painter);
    return image;
}

QImage decodeData(const QString &rest, const QSize &requested)
{
    const auto decoded = QByteArray::fromBase64Encoding(rest.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    QImage image = QImage::fromData(decoded.decoded);
    // Scaling needs both sides above zero; a width alone leaves the picture at its own size.
    if (image.isNull() || !requested.isValid() || requested.isEmpty())
        return image;
    return image.scaled(requested, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

class PageImageProvider final : public QQuickImageProvider
{
public:
    PageImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requested) override
    {
        QImage image;
        if (id.startsWith(QLatin1String("svg/")))
            image = drawSvg(id.mid(4), requested);
        else if (id.startsWith(QLatin1String("data/")))
            image = decodeData(id.mid(5), requested);
        if (size != nullptr)
            *size = image.size();
        return image;
    }
};

} // namespace

void installPageImages(QQmlEngine *engine)
{
    // The engine takes ownership of the provider, and a repeated call keeps the one already there.
    if (engine != nullptr && engine->imageProvider(QStringLiteral("bw")) == nullptr)
        engine->addImageProvider(QStringLiteral("bw"), new PageImageProvider);
}

} // namespace bw
