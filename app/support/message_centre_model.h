#pragma once

// The message screens' view of the coordinator: the live list in the
// service's order and in the centre's order, the first unread message for
// the dashboard banner, the unread count, and the operations the screens
// call. It keeps no message state of its own; every publish rebuilds the
// lists, so a read mark redraws the rows at once.
//
// A message reaches QML as a map: id, title (the shown one), content, level,
// isPinned, actionUrl, actionLabel (the shown one), hasAction, createdAt,
// timeText and read (at the time of the publish).

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace bw {

class AppMessageCoordinator;

class MessageCentreModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QVariantList centreMessages READ centreMessages NOTIFY messagesChanged)
    Q_PROPERTY(QVariantMap firstUnread READ firstUnread NOTIFY messagesChanged)
    Q_PROPERTY(int bannerUnread READ bannerUnread NOTIFY messagesChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    explicit MessageCentreModel(AppMessageCoordinator &coordinator, QObject *parent = nullptr);

    QVariantList messages() const;
    QVariantList centreMessages() const;
    QVariantMap firstUnread() const;
    int bannerUnread() const;
    int unreadCount() const;
    bool refreshing() const { return m_refreshing > 0; }

    Q_INVOKABLE bool isRead(double id) const;
    Q_INVOKABLE void markRead(double id);
    Q_INVOKABLE void markAllRead();
    // The pull: refreshed() once the refresh (or the fetch it joined) ended.
    Q_INVOKABLE void refresh();
    // The detail page's button: the browser for an http or https link, no
    // log line, no mark.
    Q_INVOKABLE void openAction(const QString &url);
    Q_INVOKABLE QString timeText(double unixSeconds) const;
    // The badge's text: "" for none, the count below 10, else "9+".
    Q_INVOKABLE static QString badgeText(int count);

signals:
    void messagesChanged();
    void unreadCountChanged();
    void refreshingChanged();
    void refreshed();

private:
    AppMessageCoordinator &m_coordinator;
    int m_refreshing = 0;
};

} // namespace bw
