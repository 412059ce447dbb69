#include "controls/popup_wheel_passage.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QWheelEvent>

#include <algorithm>

namespace bw {
namespace {

// Children in the order they are hit: the last drawn first.
QList<QQuickItem *> hitOrder(QQuickItem *item)
{
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    std::reverse(children.begin(), children.end());
    return children;
}

// The topmost shown item under the scene point, as drawn: what the pointer
// lies on, whether or not it takes input.
QQuickItem *topmostAt(QQuickItem *item, QPointF scenePoint)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return nullptr;
    const bool inside = item->contains(item->mapFromScene(scenePoint));
    if (item->clip() && !inside)
        return nullptr;
    for (QQuickItem *child : hitOrder(item))
        if (QQuickItem *hit = topmostAt(child, scenePoint))
            return hit;
    return inside ? item : nullptr;
}

bool within(const QQuickItem *item, const QQuickItem *area)
{
    for (const QQuickItem *i = item; i != nullptr; i = i->parentItem())
        if (i == area)
            return true;
    return false;
}

// A modal popup shows beneath the one that holds `area`: only then does the
// overlay drop the area's wheels. A popup's item stands on the overlay, its
// parent object the popup.
bool modalPopupBeneath(const QQuickItem *area)
{
    const QQuickItem *own = area;
    while (own->parentItem() != nullptr && !own->parentItem()->inherits("QQuickOverlay"))
        own = own->parentItem();
    if (own->parentItem() == nullptr)
        return false;
    QList<QQuickItem *> order = hitOrder(own->parentItem());
    std::reverse(order.begin(), order.end());
    for (const QQuickItem *item : order) {
        if (item == own)
            return false;
        const QObject *popup = item->parent();
        if (item->isVisible() && popup != nullptr && popup->inherits("QQuickPopup")
            && popup->property("modal").toBool())
            return true;
    }
    return false;
}

} // namespace

PopupWheelPassage::PopupWheelPassage(QObject *parent) : QObject(parent) {}

PopupWheelPassage::~PopupWheelPassage()
{
    watch(nullptr);
}

void PopupWheelPassage::setArea(QQuickItem *area)
{
    if (area == m_area)
        return;
    QObject::disconnect(m_windowChange);
    m_area = area;
    if (area != nullptr)
        m_windowChange = connect(area, &QQuickItem::windowChanged, this, &PopupWheelPassage::follow);
    follow();
    emit areaChanged();
}

void PopupWheelPassage::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    follow();
    emit activeChanged();
}

void PopupWheelPassage::follow()
{
    watch(m_active && m_area ? m_area->window() : nullptr);
}

void PopupWheelPassage::watch(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window != nullptr)
        window->installEventFilter(this);
}

bool PopupWheelPassage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || watched != m_window || !m_area || !m_area->isVisible())
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    const QPointF point = wheel->scenePosition();
    QQuickItem *hit = topmostAt(m_window->contentItem(), point);
    // Another popup, or its barrier, above the area keeps the wheel.
    if (hit == nullptr || !within(hit, m_area) || !modalPopupBeneath(m_area))
        return false;
    // Offered as the window would: from the item under the pointer outward,
    // until one takes it.
    for (QQuickItem *item = hit; item != nullptr; item = item->parentItem()) {
        if (item->isEnabled()) {
            QWheelEvent handed(item->mapFromScene(point), wheel->globalPosition(), wheel->pixelDelta(),
                               wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                               wheel->inverted(), wheel->source(), wheel->pointingDevice());
            handed.setTimestamp(wheel->timestamp());
            handed.setAccepted(false);
            QCoreApplication::sendEvent(item, &handed);
            if (handed.isAccepted())
                return true;
        }
        if (item == m_area)
            break;
    }
    return false;
}

void registerPopupWheelPassageQmlType()
{
    qmlRegisterType<PopupWheelPassage>("Brindlewave", 1, 0, "PopupWheelPassage");
}

} // namespace bw
