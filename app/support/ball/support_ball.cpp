#include "support/ball/support_ball.h"

#include "platform/preferences.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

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

qreal supportBallFraction(qreal edge, qreal extent)
{
    const qreal free = extent - kSupportBallReserve;
    return free > 0 ? unit(edge / free) : 0.0;
}

std::optional<qreal> supportBallClearTop(qreal left, qreal wanted, qreal top, qreal bottom,
                                         const QList<QRectF> &blocked)
{
    const qreal side = kSupportBallDiameter + kSupportBallClearance;
    // The tops at which the ball meets a rect: open spans, so a ball that
    // only touches one is clear of it.
    QList<std::pair<qreal, qreal>> spans;
    for (const QRectF &r : blocked) {
        if (r.isEmpty() || r.right() <= left - kSupportBallClearance || r.left() >= left + side)
            continue;
        spans.append({r.top() - side, r.bottom() + kSupportBallClearance});
    }
    std::sort(spans.begin(), spans.end());
    const auto clear = [&](qreal t) {
        return std::none_of(spans.begin(), spans.end(), [t](const auto &s) { return t > s.first && t < s.second; });
    };
    wanted = std::clamp(wanted, top, std::max(top, bottom));
    if (clear(wanted))
        return wanted;
    // Both ends of every span, and the range's own, are the only places the
    // nearest clear top can lie.
    std::optional<qreal> best;
    const auto consider = [&](qreal t) {
        if (t < top || t > bottom || !clear(t))
            return;
        if (!best || std::abs(t - wanted) < std::abs(*best - wanted))
            best = t;
    };
    consider(top);
    consider(bottom);
    for (const auto &[from, to] : spans) {
        consider(from);
        consider(to);
    }
    return best;
}

QPointF supportBallRestingPlace(QSizeF window, QPointF position, const SupportBallKeepClear &clear)
{
    const QPointF wanted(supportBallEdge(position.x(), window.width()), supportBallEdge(position.y(), window.height()));
    const qreal top = supportBallEdge(0, window.height());
    const qreal bottom = supportBallEdge(1, window.height());
    const QList<QRectF> everything = clear.controls + clear.content;
    const qreal columns[] = {wanted.x(), supportBallEdge(1 - position.x(), window.width())};
    for (const qreal column : columns)
        if (const std::optional<qreal> at = supportBallClearTop(column, wanted.y(), top, bottom, everything))
            return QPointF(column, *at);
    // No place clear of them all: the one that covers the least of the
    // controls, then the least of the content, the nearest of those on the
    // ball's own side; covered as the clear places are kept clear, with the
    // room the ball leaves around it. What it covers changes its pace only
    // where the top or bottom of that room passes an edge of what it covers,
    // so the least lies at one of those places or at an end of the range.
    const qreal room = kSupportBallClearance;
    const qreal side = kSupportBallDiameter + 2 * room;
    const auto covered = [&](QPointF at, const QList<QRectF> &rects) {
        const QRectF ball(at.x() - room, at.y() - room, side, side);
        qreal area = 0;
        for (const QRectF &r : rects) {
            const QRectF both = ball & r;
            area += both.width() * both.height();
        }
        return area;
    };
    struct Cost
    {
        qreal controls;
        qreal content;
        bool across;
        qreal distance;
        // Areas that differ by rounding alone are the same.
        bool operator<(const Cost &o) const
        {
            constexpr qreal same = 1e-6;
            if (std::abs(controls - o.controls) > same)
                return controls < o.controls;
            if (std::abs(content - o.content) > same)
                return content < o.content;
            if (across != o.across)
                return !across;
            return distance < o.distance;
        }
    };
    const auto cost = [&](QPointF at) {
        return Cost{covered(at, clear.controls), covered(at, clear.content), at.x() != wanted.x(),
                    std::abs(at.y() - wanted.y())};
    };
    QList<qreal> tops{top, bottom};
    for (const QRectF &r : everything)
        tops << r.top() - side + room << r.top() + room << r.bottom() - side + room << r.bottom() + room;
    QPointF best = wanted;
    Cost least = cost(wanted);
    for (const qreal column : columns) {
        for (const qreal t : std::as_const(tops)) {
            const QPointF at(column, std::clamp(t, top, std::max(top, bottom)));
            if (const Cost c = cost(at); c < least) {
                least = c;
                best = at;
            }
        }
    }
    return best;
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
    place();
}

void SupportBallModel::setWindowWidth(qreal w)
{
    if (w == m_width)
        return;
    m_width = w;
    place();
    emit changed();
}

void SupportBallModel::setWindowHeight(qreal h)
{
    if (h == m_height)
        return;
    m_height = h;
    place();
    emit changed();
}

void SupportBallModel::place()
{
    m_place = m_dragging ? QPointF(supportBallEdge(m_position.x(), m_width), supportBallEdge(m_position.y(), m_height))
                         : supportBallRestingPlace(QSizeF(m_width, m_height), m_position, m_keepClear);
}

QPointF SupportBallModel::restingPosition() const
{
    const QPointF wanted(supportBallEdge(m_position.x(), m_width), supportBallEdge(m_position.y(), m_height));
    const QPointF at = supportBallRestingPlace(QSizeF(m_width, m_height), m_position, m_keepClear);
    if (at == wanted)
        return m_position;
    // A side stays a side: the place keeps its column or takes the mirrored one.
    return QPointF(at.x() == wanted.x() ? m_position.x() : 1 - m_position.x(), supportBallFraction(at.y(), m_height));
}

void SupportBallModel::setKeepClear(SupportBallKeepClear clear)
{
    if (clear == m_keepClear)
        return;
    const QPointF before = m_place;
    m_keepClear = std::move(clear);
    place();
    if (m_place != before)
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
    if (m_dragging)
        return;
    // From where it rests, which the stored place names only when that is clear.
    m_position = restingPosition();
    m_dragging = true;
    place();
    emit changed();
}

void SupportBallModel::dragMoved(qreal dx, qreal dy)
{
    const qreal freeW = m_width - kSupportBallReserve;
    const qreal freeH = m_height - kSupportBallReserve;
    if (!m_dragging || freeW <= 0 || freeH <= 0)
        return;
    m_position = QPointF(unit((m_place.x() + dx) / freeW), unit((m_place.y() + dy) / freeH));
    place();
    emit changed();
}

void SupportBallModel::dragEnded()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    const qreal side = m_position.x() >= 0.5 ? 1.0 : 0.0;
    m_position.setX(side);
    // Stored at the height it comes to rest at, so it is found there again,
    // and on the side it was let go on, even while that side has no room and
    // it rests across: where that side has room, it goes back there.
    m_position = QPointF(side, restingPosition().y());
    place();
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
