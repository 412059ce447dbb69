/*
 * Loads the icon once the QML item is complete, decodes the file the cache delivers and paints it
 * centred. The address decides between SVG and raster decoding.
 */
#include "controls/cached_icon_image.h"

#include "controls/icon_cache.h"

#include <QImageReader>
#include <QPainter>
#include <QPointer>

namespace bw {

CachedIconImage::CachedIconImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CachedIconImage::setAddress(const QString &address)
{
    if (address == m_address)
        return;
    m_address = address;
    emit addressChanged();
}

// Waits for completion because the address and size set in QML are in place only then.
void CachedIconImage::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    if (m_started || m_address.isEmpty())
        return;
    m_started = true;
    QPointer<CachedIconImage> self(this);
    // Runs on by itself; a view gone before it ends is not touched.
    loadCachedRemoteImage(appIconCache(), m_address, [self](const QString &path) {
        if (self)
            self->showFile(path);
    });
}

void CachedIconImage::showFile(const QString &path)
{
    const bool svg = drawsAsSvg(m_address);
    QImageReader reader(path, svg ? QByteArray("svg") : QByteArray());
    // For SVG the format is fixed by name; for the rest the bytes decide, not the file's suffix.
    reader.setDecideFormatFromContent(!svg);
    if (svg && width() > 0 && height() > 0)
        reader.setScaledSize(QSize(int(width()), int(height())));
    QImage image;
    // Anything but ".svg" is a raster image, even when its bytes are SVG.
    if (svg || reader.format() != "svg")
        image = reader.read();
    const bool wasLoaded = loaded();
    m_file = path;
    // A failed decode does not replace a picture already shown.
    if (!image.isNull() || !wasLoaded)
        m_image = image;
    if (loaded() != wasLoaded)
        emit loadedChanged();
    update();
}

void CachedIconImage::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QSizeF box(width(), height());
    QSizeF size = m_image.size();
    // Fits the whole picture: 64 x 32 in a 40 x 40 box becomes 40 x 20, with 10 free above and
    // below.
    size.scale(box, Qt::KeepAspectRatio);
    const QRectF target((box.width() - size.width()) / 2, (box.height() - size.height()) / 2, size.width(),
                        size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}

} // namespace bw
