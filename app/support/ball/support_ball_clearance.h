#pragma once

// What the floating ball keeps clear of, read from the window it floats in:
// every shown control (an item that takes a press or a tap, whatever page,
// sheet, bar or panel it belongs to) and every shown text or image, each as
// much of it as its clipping ancestors let show. Scroll areas, swipe areas,
// panes and containers are the ground controls stand on, not controls, and
// so is whatever covers half the window or more (a barrier, a page that
// takes every click). The ball's own view is not looked at.

#include "support/ball/support_ball.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

namespace bw {

SupportBallKeepClear supportBallKeepClearIn(QQuickItem *root, const QQuickItem *skip);

class SupportBallClearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SupportBallModel *model READ model WRITE setModel NOTIFY modelChanged)
    // The ball's own view, left out; its window is the one read.
    Q_PROPERTY(QQuickItem *ball READ ball WRITE setBall NOTIFY ballChanged)

public:
    using QObject::QObject;

    SupportBallModel *model() const { return m_model; }
    void setModel(SupportBallModel *model);
    QQuickItem *ball() const { return m_ball; }
    void setBall(QQuickItem *ball);

    // Reads the window now and hands the model what it found.
    Q_INVOKABLE void scan();

signals:
    void modelChanged();
    void ballChanged();

private:
    QPointer<SupportBallModel> m_model;
    QPointer<QQuickItem> m_ball;
};

} // namespace bw
