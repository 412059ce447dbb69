#pragma once

// The floating support ball over every screen while a support conversation
// runs: its place (two fractions of the window's free area, remembered under
// "support_ball_pos_v1"), the unread badge, the bubble of a reply that came
// while the chat panel was hidden, the drag that snaps to a side, and the
// tap that opens or closes the panel. The chat host puts the ball on the
// root overlay and takes it off; the ball reads and drives it through
// SupportBallHost.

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
// Within the page area the ball keeps clear of the page's title bar (56
// high, its actions at the right end) and of the corner of its floating
// button (56 high, 16 from the bottom edge).
inline constexpr qreal kSupportBallPageTopClear = 56;
inline constexpr qreal kSupportBallPageBottomClear = 72;
inline const QString kSupportBallDefaultReply = QStringLiteral("客服回复了您,点击查看");

// Nothing for none, the count up to 99, then "99+".
QString supportBallBadgeText(int unread);
// A ball edge along an extent (the window's width or height): the fraction
// of the free extent, kept between 4 and the free extent.
qreal supportBallEdge(qreal fraction, qreal extent);
// What of the window the ball's place ranges over: where the current page
// stands (the home's pages beside the rail or above the bar, or a page pushed
// over the whole home) less that page's title bar and its floating button's
// corner; the whole window while no page area is known.
QRectF supportBallRoom(QSizeF window, const QRectF &pageArea);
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
    // Where the current page lies in the window; empty without one.
    Q_PROPERTY(QRectF pageArea READ pageArea WRITE setPageArea NOTIFY changed)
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
    QRectF pageArea() const { return m_pageArea; }
    void setPageArea(const QRectF &area);
    QPointF ballPosition() const { return m_position; }
    QRectF room() const { return supportBallRoom(QSizeF(m_width, m_height), m_pageArea); }
    qreal ballLeft() const { return room().left() + supportBallEdge(m_position.x(), room().width()); }
    qreal ballTop() const { return room().top() + supportBallEdge(m_position.y(), room().height()); }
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
    SupportBallHost *m_host;
    QPointer<QObject> m_item;
    qreal m_width = 0;
    qreal m_height = 0;
    QRectF m_pageArea;
    QPointF m_position{1.0, 0.78};
    bool m_dragging = false;
    std::optional<QString> m_replyNotice;
};

} // namespace bw
