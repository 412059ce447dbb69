/*
 * Each write lands in setValue, which shows it or parks it in m_pending; windowEnded later
 * releases the parked value and starts the next window.
 */
#include "controls/throttled_value.h"

#include "platform/clock.h"

namespace bw {

ThrottledValue::ThrottledValue(QObject *parent) : QObject(parent) {}

ThrottledValue::~ThrottledValue() = default;

void ThrottledValue::setValue(const QVariant &value)
{
    m_value = value;
    emit valueChanged();
    // The first value is where the view starts, not a change.
    if (!m_initialised) {
        // No window opens here, so a second write shows at once too.
        m_initialised = true;
        show(value);
        return;
    }
    if (m_window && m_window->isActive()) {
        m_pending = value;
        m_hasPending = true;
        return;
    }
    m_hasPending = false;
    m_pending = {};
    // The window opens before showing, so a write made from a shownChanged handler is held.
    openWindow();
    show(value);
}

void ThrottledValue::setMounted(bool mounted)
{
    if (m_mounted == mounted)
        return;
    m_mounted = mounted;
    emit mountedChanged();
}

void ThrottledValue::show(const QVariant &value)
{
    m_shown = value;
    emit shownChanged();
}

void ThrottledValue::openWindow()
{
    m_window = clock().singleShot(kWindowMs, [this] { windowEnded(); });
}

void ThrottledValue::windowEnded()
{
    if (!m_mounted || !m_hasPending)
        return;
    const QVariant next = std::exchange(m_pending, QVariant());
    m_hasPending = false;
    show(next);
    openWindow();
}

} // namespace bw
