#pragma once

// What the floating ball keeps clear of, read from the window it floats in:
// every shown control (an item that takes a press or a tap, whatever page,
// sheet, bar or panel it belongs to) and every shown text or image, each as
// much of it as its clipping ancestors let show. Scroll areas, swipe areas,
// panes and containers are the ground controls stand on, not controls, and
// so is whatever covers half the window or more (a barrier, a page that
// takes every click). The ball's own view is not looked at.
//
// The window is read again only when what the ball stands beside may have
// moved: an item it looked at moved, resized, scrolled, came, went, showed,
// hid, faded or changed its text's size. Those changes are gathered for a
// quarter of a second, so a page that slides or a list that scrolls is read
// at most four times a second, and not at all while nothing changes. The wait
// is a plain timer: a QML Timer runs as an animation, and starting one asks
// the threaded render loop for a frame of every window.

#include "support/ball/support_ball.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QTimer>

namespace bw {

// What a ball in `root`'s window keeps clear of, leaving out `skip` and what
// it holds. `looked`, when given, gets every item the reading looked at: a
// change of any of them may change what it finds.
SupportBallKeepClear supportBallKeepClearIn(QQuickItem *root, const QQuickItem *skip,
                                            QList<QQuickItem *> *looked = nullptr);

class SupportBallClearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SupportBallModel *model READ model WRITE setModel NOTIFY modelChanged)
    // The ball's own view, left out; its window is the one read.
    Q_PROPERTY(QQuickItem *ball READ ball WRITE setBall NOTIFY ballChanged)

public:
    explicit SupportBallClearance(QObject *parent = nullptr);

    SupportBallModel *model() const { return m_model; }
    void setModel(SupportBallModel *model);
    QQuickItem *ball() const { return m_ball; }
    void setBall(QQuickItem *ball);

    // Reads the window now, hands the model what it found and watches what
    // it looked at.
    Q_INVOKABLE void scan();

    // How long the changes of the window are gathered before it is read again.
    static constexpr int kRescanDelayMs = 250;

signals:
    void modelChanged();
    void ballChanged();

private slots:
    void lookedChanged();

private:
    void scanSoon();
    void watch(QQuickItem *item);
    void unwatchAll();

    QPointer<SupportBallModel> m_model;
    QPointer<QQuickItem> m_ball;
    QTimer m_rescan;
    QSet<QObject *> m_watched;
};

} // namespace bw
