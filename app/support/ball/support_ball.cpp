#include "support/ball/support_ball.h"

#include "platform/preferences.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

qreal unit(qreal v)
{
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

QString supportBallBadgeText(int unread)
{
    if (unread <= 0)
        return {};
    return unread > 99 ? QStringLiteral("99+") : QString::number(unread);
}

qreal supportBallEdge(qreal fraction, qreal extent)
{
    const qreal free = extent - kSupportBallReserve;
    // A window smaller than the ball: the lower bound wins.
    return std::max(4.0, std::min(fraction * free, free));
}

QRectF supportBallRoom(QSizeF window, const QRectF &pageArea)
{
    if (pageArea.isEmpty())
        return QRectF(QPointF(0, 0), window);
    return pageArea.adjusted(0, kSupportBallPageTopClear, 0, -kSupportBallPageBottomClear);
}

QString formatSupportBallPosition(QPointF position)
{
    return QString::number(position.x(), 'f', 4) + QLatin1Char(',') + QString::number(position.y(), 'f', 4);
}

std::optional<QPointF> parseSupportBallPosition(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool xOk = false;
    bool yOk = false;
    const double x = parts[0].trimmed().toDouble(&xOk);
    const double y = parts[1].trimmed().toDouble(&yOk);
    if (!xOk || !yOk || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(unit(x), unit(y));
}

void saveSupportBallPosition(QPointF position)
{
    try {
        (void)preferences().setString(QString::fromLatin1(kSupportBallPositionKey),
                                      formatSupportBallPosition(position));
    } catch (...) {
    }
}

std::optional<QPointF> loadSupportBallPosition()
{
    try {
        const std::optional<QString> stored = preferences().getString(QString::fromLatin1(kSupportBallPositionKey));
        return stored ? parseSupportBallPosition(*stored) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

SupportBallModel::SupportBallModel(SupportBallHost *host, QObject *parent) : QObject(parent), m_host(host)
{
    if (const std::optional<QPointF> stored = loadSupportBallPosition())
        m_position = *stored;
}

void SupportBallModel::setWindowWidth(qreal w)
{
    if (w == m_width)
        return;
    m_width = w;
    emit changed();
}

void SupportBallModel::setWindowHeight(qreal h)
{
    if (h == m_height)
        return;
    m_height = h;
    emit changed();
}

void SupportBallModel::setPageArea(const QRectF &area)
{
    if (area == m_pageArea)
        return;
    m_pageArea = area;
    emit changed();
}

void SupportBallModel::built(QObject *item)
{
    m_item = item;
    if (m_host)
        m_host->setBallContext(item);
}

void SupportBallModel::dragStarted()
{
    m_dragging = true;
    emit changed();
}

void SupportBallModel::dragMoved(qreal dx, qreal dy)
{
    const QRectF free = room();
    const qreal freeW = free.width() - kSupportBallReserve;
    const qreal freeH = free.height() - kSupportBallReserve;
    if (freeW <= 0 || freeH <= 0)
        return;
    m_position = QPointF(unit((ballLeft() - free.left() + dx) / freeW), unit((ballTop() - free.top() + dy) / freeH));
    emit changed();
}

void SupportBallModel::dragEnded()
{
    m_dragging = false;
    m_position.setX(m_position.x() >= 0.5 ? 1.0 : 0.0);
    emit changed();
    saveSupportBallPosition(m_position);
}

void SupportBallModel::tap()
{
    if (m_replyNotice) {
        m_replyNotice.reset();
        emit changed();
    }
    if (m_host == nullptr)
        return;
    if (!m_host->panelVisible())
        m_host->openSupportChat(m_item.data());
    else
        m_host->closePanel(true);
}

void SupportBallModel::onLastMessageChanged(const std::optional<QString> &message)
{
    if (!message || (m_host && m_host->panelVisible()))
        return;
    const QString text = message->trimmed();
    m_replyNotice = text.isEmpty() ? kSupportBallDefaultReply : text;
    emit changed();
}

void SupportBallModel::onPanelVisibleChanged(bool visible)
{
    if (visible && m_replyNotice) {
        m_replyNotice.reset();
        emit changed();
    }
}

void SupportBallModel::onUnreadCountChanged(int count)
{
    if (count == 0 && m_replyNotice)
        m_replyNotice.reset();
    emit changed();
}

} // namespace bw
