#pragma once

// The floating support ball over every screen while a support conversation
// runs: its place (two fractions of the window's free area, remembered under
// "support_ball_pos_v1"), the unread badge, the bubble of a reply that came
// while the chat panel was hidden, the drag that snaps to a side, and the
// tap that opens or closes the panel. The ball rests where the fractions put
// it unless it would cover a control or a text of the window: then on the
// nearest place of its side that covers neither, else on the nearest such
// place of the other side, at every window width; only where neither side
// has one does it cover the least it can (the view reads the window,
// SupportBallKeepClear). The chat host puts the ball on the root overlay and
// takes it off; the ball reads and drives it through SupportBallHost.

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace bw {

inline constexpr char kSupportBallPositionKey[] = "support_ball_pos_v1";
inline constexpr qreal kSupportBallDiameter = 52;
// The diameter plus a margin of 8: what of the window the ball's edge ranges over.
inline constexpr qreal kSupportBallReserve = 60;
inline constexpr qreal kSupportBallBubbleWidth = 240;
// The least room a resting ball leaves between itself and what it keeps clear
// of: at the right edge it stands 2 from a page's scroll bar.
inline constexpr qreal kSupportBallClearance = 2;
inline const QString kSupportBallDefaultReply = QStringLiteral("客服回复了您,点击查看");

// Nothing for none, the count up to 99, then "99+".
QString supportBallBadgeText(int unread);
// A ball edge along an extent (the window's width or height): the fraction
// of the free extent, kept between 4 and the free extent.
qreal supportBallEdge(qreal fraction, qreal extent);
// The fraction that puts the ball's edge there; 0 when nothing is free.
qreal supportBallFraction(qreal edge, qreal extent);

// What a resting ball keeps clear of, in window coordinates.
struct SupportBallKeepClear
{
    // What the user acts on: buttons, rows, cards, tabs, fields, the
    // navigation's entries.
    QList<QRectF> controls;
    // What the user reads: texts, images.
    QList<QRectF> content;

    bool operator==(const SupportBallKeepClear &) const = default;
};

// The ball's top edge nearest `wanted`, between `top` and `bottom`, at which
// the ball's box at left edge `left` (with kSupportBallClearance around it)
// meets none of `blocked`; nothing when every such place meets one.
std::optional<qreal> supportBallClearTop(qreal left, qreal wanted, qreal top, qreal bottom,
                                         const QList<QRectF> &blocked);
// Where the ball rests (its left and top edges) in a window of that size for
// the stored place: where the fractions put it when that meets nothing to
// keep clear of; else the nearest place in the same column clear of controls
// and content, else the nearest such place in the mirrored column; and where
// the window leaves no such place, the place in either column that covers the
// least of the controls, then the least of the content, the nearest such on
// its own side. A control it covers costs more than any text: a click meant
// for it would open the chat.
QPointF supportBallRestingPlace(QSizeF window, QPointF position, const SupportBallKeepClear &clear);
// "x.xxxx,y.yyyy".
QString formatSupportBallPosition(QPointF position);
// Two decimal numbers split at ",", each kept within 0..1; nothing otherwise.
std::optional<QPointF> parseSupportBallPosition(const QString &text);
// Stored at once; a store that fails is ignored.
void saveSupportBallPosition(QPointF position);
std::optional<QPointF> loadSupportBallPosition();

// What the ball reads of the chat host and asks of it.
class SupportBallHost
{
public:
    virtual ~SupportBallHost() = default;
    virtual int unreadCount() const = 0;
    virtual bool panelVisible() const = 0;
    // The context support opens from: the ball's own item.
    virtual void setBallContext(QObject *context) = 0;
    virtual void openSupportChat(QObject *context) = 0;
    virtual void closePanel(bool animate) = 0;
};

class SupportBallModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
    Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY changed)
    // The stored place; the ball rests there or at the nearest place clear of
    // the window's controls and texts.
    Q_PROPERTY(QPointF ballPosition READ ballPosition NOTIFY changed)
    Q_PROPERTY(qreal ballLeft READ ballLeft NOTIFY changed)
    Q_PROPERTY(qreal ballTop READ ballTop NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QString replyNotice READ replyNotice NOTIFY changed)
    Q_PROPERTY(bool bubbleOnRight READ bubbleOnRight NOTIFY changed)
    Q_PROPERTY(qreal bubbleLeft READ bubbleLeft NOTIFY changed)
    Q_PROPERTY(qreal bubbleRightEnd READ bubbleRightEnd NOTIFY changed)

public:
    // Reads the stored place. host may be null (nothing to open or close).
    explicit SupportBallModel(SupportBallHost *host, QObject *parent = nullptr);

    qreal windowWidth() const { return m_width; }
    void setWindowWidth(qreal w);
    qreal windowHeight() const { return m_height; }
    void setWindowHeight(qreal h);
    QPointF ballPosition() const { return m_position; }
    // Where the ball is drawn: under the pointer while dragged, else where it rests.
    qreal ballLeft() const { return m_place.x(); }
    qreal ballTop() const { return m_place.y(); }
    // What the view found in the window; the ball moves to rest clear of it.
    void setKeepClear(SupportBallKeepClear clear);
    bool dragging() const { return m_dragging; }
    QString badgeText() const { return supportBallBadgeText(m_host ? m_host->unreadCount() : 0); }
    QString replyNotice() const { return m_replyNotice.value_or(QString()); }
    // The bubble sits right of a ball in the left half of the window, its
    // left edge 8 past the ball; else it ends 8 before the ball.
    bool bubbleOnRight() const { return ballLeft() <= m_width / 2; }
    qreal bubbleLeft() const { return ballLeft() + kSupportBallReserve; }
    qreal bubbleRightEnd() const { return ballLeft() - 8; }

    // Each build records the ball's item as the host's ball context.
    Q_INVOKABLE void built(QObject *item);
    // A drag starts where the ball is drawn, moves it under the pointer and
    // ends snapped to a side, resting there or at the nearest place clear of
    // the controls and texts; the side it was let go on is stored with the
    // height it rests at.
    Q_INVOKABLE void dragStarted();
    Q_INVOKABLE void dragMoved(qreal dx, qreal dy);
    Q_INVOKABLE void dragEnded();
    // The ball's or the bubble's tap.
    Q_INVOKABLE void tap();

    // The host's changes.
    void onLastMessageChanged(const std::optional<QString> &message);
    void onPanelVisibleChanged(bool visible);
    void onUnreadCountChanged(int count);

signals:
    void changed();

private:
    // Where the ball is drawn, after a change of what decides it.
    void place();
    // The stored place's fractions for where the ball rests now.
    QPointF restingPosition() const;

    SupportBallHost *m_host;
    QPointer<QObject> m_item;
    qreal m_width = 0;
    qreal m_height = 0;
    SupportBallKeepClear m_keepClear;
    QPointF m_position{1.0, 0.78};
    QPointF m_place;
    bool m_dragging = false;
    std::optional<QString> m_replyNotice;
};

} // namespace bw
