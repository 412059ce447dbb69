#pragma once

// An icon given as an address, through the icon file cache: ".svg" addresses
// drawn as SVG, the rest decoded as raster images. `loaded` stays false on
// every failure, so the fallback the page places inside stays shown. The
// address is fetched once per item; a later change does not fetch again.

#include <QImage>
#include <QQuickPaintedItem>

namespace bw {

class CachedIconImage : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    explicit CachedIconImage(QQuickItem *parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString &address);
    bool loaded() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

signals:
    void addressChanged();
    void loadedChanged();

protected:
    void componentComplete() override;

private:
    void showFile(const QString &path);

    QString m_address;
    QString m_file;
    QImage m_image;
    bool m_started = false;
};

} // namespace bw
