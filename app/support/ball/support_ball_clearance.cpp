#include "support/ball/support_ball_clearance.h"

#include <QQuickWindow>

#include <initializer_list>

namespace bw {
namespace {

bool inheritsAny(const QObject *o, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (o->inherits(name))
            return true;
    return false;
}

// The ground controls stand on: scroll and swipe areas, panes, popups'
// frames, stacks of pages, and whatever covers half the window or more.
bool isGround(const QQuickItem *item, const QRectF &shown, const QSizeF &window)
{
    if (inheritsAny(item, {"QQuickFlickable", "QQuickPane", "QQuickContainer", "QQuickOverlay", "QQuickStackView"}))
        return true;
    return shown.width() * shown.height() >= 0.5 * window.width() * window.height();
}

// A press or a tap is meant for it: a mouse area that takes one, a button,
// a field, a slider or another control one acts on, or an item with a tap
// handler. Any pointer handler makes an item take every button, so what an
// item takes says nothing by itself; a drag handler swipes a whole area
// and makes no control.
bool takesPresses(const QQuickItem *item)
{
    if (item->inherits("QQuickMouseArea"))
        return item->isEnabled() && item->property("acceptedButtons").toInt() != Qt::NoButton;
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        return !item->property("readOnly").toBool();
    if (item->inherits("QQuickControl"))
        return !inheritsAny(item, {"QQuickBusyIndicator", "QQuickProgressBar", "QQuickScrollIndicator",
                                   "QQuickPageIndicator", "QQuickToolSeparator", "QQuickMenuSeparator"});
    for (const QObject *child : item->children())
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool())
            return true;
    return false;
}

// Where a text's glyphs stand inside its item.
QRectF paintedText(const QQuickItem *text)
{
    const qreal left = text->property("leftPadding").toReal();
    const qreal right = text->property("rightPadding").toReal();
    const qreal top = text->property("topPadding").toReal();
    const qreal bottom = text->property("bottomPadding").toReal();
    const qreal w = text->property("contentWidth").toReal();
    const qreal h = text->property("contentHeight").toReal();
    const int horizontal = text->property("effectiveHorizontalAlignment").toInt();
    const int vertical = text->property("verticalAlignment").toInt();
    qreal x = left;
    if (horizontal & Qt::AlignRight)
        x = text->width() - right - w;
    else if (horizontal & Qt::AlignHCenter)
        x = left + (text->width() - left - right - w) / 2;
    qreal y = top;
    if (vertical & Qt::AlignBottom)
        y = text->height() - bottom - h;
    else if (vertical & Qt::AlignVCenter)
        y = top + (text->height() - top - bottom - h) / 2;
    return QRectF(x, y, w, h);
}

struct Walk
{
    const QQuickItem *skip = nullptr;
    QSizeF window;
    SupportBallKeepClear found;
    QList<QQuickItem *> *looked = nullptr;

    void visit(QQuickItem *item, QRectF clip, qreal opacity)
    {
        if (item == skip)
            return;
        // Hidden, faded or clipped away, it is looked at all the same: it may
        // show again.
        if (looked)
            looked->append(item);
        if (!item->isVisible())
            return;
        opacity *= item->opacity();
        if (opacity <= 0.01)
            return;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF shown = box & clip;
        if (!shown.isEmpty()) {
            if (takesPresses(item)) {
                if (!isGround(item, shown, window))
                    found.controls.append(shown);
            } else if (inheritsAny(item, {"QQuickText", "QQuickTextEdit", "QQuickTextInput"})) {
                // A read-only text edit or field shows a text as a label does.
                if (!item->property("text").toString().isEmpty()) {
                    const QRectF glyphs = item->mapRectToScene(paintedText(item)) & clip;
                    if (!glyphs.isEmpty())
                        found.content.append(glyphs);
                }
            } else if (item->inherits("QQuickImage")) {
                found.content.append(shown);
            }
        }
        if (item->clip()) {
            clip = shown;
            if (clip.isEmpty())
                return;
        }
        for (QQuickItem *child : item->childItems())
            visit(child, clip, opacity);
    }
};

} // namespace

SupportBallKeepClear supportBallKeepClearIn(QQuickItem *root, const QQuickItem *skip, QList<QQuickItem *> *looked)
{
    Walk walk;
    walk.skip = skip;
    walk.looked = looked;
    QQuickWindow *window = root->window();
    walk.window = window ? QSizeF(window->size()) : root->size();
    walk.visit(root, QRectF(QPointF(0, 0), walk.window), 1.0);
    return std::move(walk.found);
}

SupportBallClearance::SupportBallClearance(QObject *parent) : QObject(parent)
{
    m_rescan.setSingleShot(true);
    m_rescan.setInterval(kRescanDelayMs);
    // A drag reads the window when it ends.
    connect(&m_rescan, &QTimer::timeout, this, [this] {
        if (m_model && !m_model->dragging())
            scan();
    });
}

void SupportBallClearance::setModel(SupportBallModel *model)
{
    if (model == m_model)
        return;
    m_model = model;
    if (m_model)
        scanSoon();
    else
        unwatchAll();
    emit modelChanged();
}

void SupportBallClearance::setBall(QQuickItem *ball)
{
    if (ball == m_ball)
        return;
    if (m_ball)
        disconnect(m_ball, nullptr, this, nullptr);
    m_ball = ball;
    if (m_ball)
        connect(m_ball, &QQuickItem::windowChanged, this, [this] {
            unwatchAll();
            scanSoon();
        });
    scanSoon();
    emit ballChanged();
}

void SupportBallClearance::scan()
{
    if (!m_model || !m_ball || m_ball->window() == nullptr)
        return;
    QList<QQuickItem *> looked;
    SupportBallKeepClear found = supportBallKeepClearIn(m_ball->window()->contentItem(), m_ball, &looked);
    for (QQuickItem *item : std::as_const(looked))
        watch(item);
    // The model measures from the ball's view.
    for (QList<QRectF> *rects : {&found.controls, &found.content})
        for (QRectF &r : *rects)
            r = m_ball->mapRectFromScene(r);
    m_model->setKeepClear(std::move(found));
}

void SupportBallClearance::scanSoon()
{
    if (!m_rescan.isActive())
        m_rescan.start();
}

void SupportBallClearance::watch(QQuickItem *item)
{
    if (m_watched.contains(item))
        return;
    m_watched.insert(item);
    connect(item, &QObject::destroyed, this, [this](QObject *gone) { m_watched.remove(gone); });
    for (const auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                              &QQuickItem::heightChanged, &QQuickItem::scaleChanged, &QQuickItem::rotationChanged,
                              &QQuickItem::childrenChanged, &QQuickItem::visibleChanged, &QQuickItem::opacityChanged,
                              &QQuickItem::enabledChanged})
        connect(item, signal, this, &SupportBallClearance::lookedChanged);
    connect(item, &QQuickItem::clipChanged, this, &SupportBallClearance::lookedChanged);
    // What makes a text's glyphs or a control's taking of presses, where the
    // item has it.
    static const QMetaMethod rescan = staticMetaObject.method(staticMetaObject.indexOfMethod("lookedChanged()"));
    const QMetaObject *meta = item->metaObject();
    for (const char *signal : {"contentSizeChanged()", "acceptedButtonsChanged()", "readOnlyChanged(bool)"})
        if (const int index = meta->indexOfSignal(signal); index >= 0)
            connect(item, meta->method(index), this, rescan);
}

void SupportBallClearance::unwatchAll()
{
    for (QObject *item : std::as_const(m_watched))
        disconnect(item, nullptr, this, nullptr);
    m_watched.clear();
}

void SupportBallClearance::lookedChanged()
{
    scanSoon();
}

} // namespace bw
