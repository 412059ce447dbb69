#pragma once

// The size a web view is laid out at while its window is resized: the first
// size offered is taken at once, and a later one only 280 ms after the
// offers stopped changing, so a dragged window edge resizes the view once.
// A change below half a pixel in both directions is taken at once.

#include "platform/clock.h"

#include <QObject>
#include <QSizeF>

#include <memory>

namespace bw {

inline constexpr qint64 kDebouncedSizeMs = 280;

class DebouncedSize : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QSizeF offered READ offered WRITE offer NOTIFY offeredChanged)
    Q_PROPERTY(qreal settledWidth READ settledWidth NOTIFY settledChanged)
    Q_PROPERTY(qreal settledHeight READ settledHeight NOTIFY settledChanged)

public:
    using QObject::QObject;

    QSizeF offered() const { return m_offered; }
    void offer(const QSizeF &size);
    QSizeF settled() const { return m_settled; }
    qreal settledWidth() const { return m_settled.width(); }
    qreal settledHeight() const { return m_settled.height(); }

signals:
    void offeredChanged();
    // Only when the layout has to change.
    void settledChanged();

private:
    static bool differs(const QSizeF &a, const QSizeF &b);

    bool m_hasSize = false;
    QSizeF m_offered;
    QSizeF m_settled;
    std::unique_ptr<Timer> m_timer;
};

} // namespace bw
