/*
 * Presents the coordinator's messages to QML as lists and maps, and passes read marks, refreshes
 * and link clicks back. It keeps no copy of the messages: each getter reads the coordinator again,
 * and the coordinator's change signals are passed on so that bindings know when to do so. The only
 * state of its own is the count of running refreshes.
 */
#include "support/message_centre_model.h"

#include "pages/home/tools_page.h"
#include "shell/open_external_url.h"
#include "support/app_message_coordinator.h"

#include <QPointer>

namespace bw {
namespace {

QVariantMap toMap(const AppMessage &m, bool read)
{
    // Ids and times go out as double, the number type of QML's JavaScript, which holds whole
    // numbers exactly up to 2^53; the methods taking an id turn it back into qint64.
    return {{QStringLiteral("id"), double(m.id)},
            {QStringLiteral("title"), shownTitle(m)},
            {QStringLiteral("content"), m.content},
            {QStringLiteral("level"), m.level},
            {QStringLiteral("isPinned"), m.isPinned},
            {QStringLiteral("actionUrl"), m.actionUrl},
            {QStringLiteral("actionLabel"), shownActionLabel(m)},
            {QStringLiteral("hasAction"), hasOpenableAction(m)},
            {QStringLiteral("createdAt"), double(m.createdAt)},
            {QStringLiteral("timeText"), messageTimeText(m.createdAt)},
            {QStringLiteral("read"), read}};
}

} // namespace

MessageCentreModel::MessageCentreModel(AppMessageCoordinator &coordinator, QObject *parent)
    : QObject(parent), m_coordinator(coordinator)
{
    connect(&m_coordinator, &AppMessageCoordinator::liveMessagesChanged, this, &MessageCentreModel::messagesChanged);
    connect(&m_coordinator, &AppMessageCoordinator::unreadCountChanged, this,
            &MessageCentreModel::unreadCountChanged);
}

QVariantList MessageCentreModel::messages() const
{
    QVariantList out;
    for (const AppMessage &m : m_coordinator.liveMessages())
        out.append(toMap(m, m_coordinator.isRead(m.id)));
    return out;
}

QVariantList MessageCentreModel::centreMessages() const
{
    QVariantList out;
    for (const AppMessage &m : sortedForCentre(m_coordinator.liveMessages()))
        out.append(toMap(m, m_coordinator.isRead(m.id)));
    return out;
}

QVariantMap MessageCentreModel::firstUnread() const
{
    // The first in the coordinator's order, not in the centre's sorted one. An empty map means
    // nothing is unread.
    for (const AppMessage &m : m_coordinator.liveMessages())
        if (!m_coordinator.isRead(m.id))
            return toMap(m, false);
    return {};
}

int MessageCentreModel::bannerUnread() const
{
    // Counted over the live messages, whereas unreadCount passes on the coordinator's own figure.
    int n = 0;
    for (const AppMessage &m : m_coordinator.liveMessages())
        n += m_coordinator.isRead(m.id) ? 0 : 1;
    return n;
}

int MessageCentreModel::unreadCount() const { return m_coordinator.unreadCount(); }

bool MessageCentreModel::isRead(double id) const { return m_coordinator.isRead(qint64(id)); }

void MessageCentreModel::markRead(double id) { m_coordinator.markMessageRead(qint64(id)); }

void MessageCentreModel::markAllRead() { m_coordinator.markAllMessagesRead(); }

void MessageCentreModel::refresh()
{
    // Overlapping refreshes share one busy state. With two, the count goes 0, 1, 2, 1, 0 and
    // refreshingChanged is sent only on leaving and reaching 0, while refreshed follows each of
    // them.
    if (m_refreshing++ == 0)
        emit refreshingChanged();
    // The lambda captures nothing, because its captures would die with the temporary at the first
    // suspension, while parameters live in the coroutine frame. The model may be gone after the
    // await, hence the QPointer; the coordinator is a plain pointer and must outlive the refresh.
    [](QPointer<MessageCentreModel> self, AppMessageCoordinator *coordinator) -> QCoro::Task<> {
        co_await coordinator->refreshNow();
        if (!self)
            co_return;
        if (--self->m_refreshing == 0)
            emit self->refreshingChanged();
        emit self->refreshed();
    }(this, &m_coordinator);
}

void MessageCentreModel::openAction(const QString &url)
{
    if (!isOpenableActionUrl(url))
        return;
    // The link is taken by value so that it outlives the caller's string. A failed launch is
    // dropped silently.
    [](QString link) -> QCoro::Task<> {
        try {
            (void)co_await openUrlInBrowser(link);
        } catch (...) {
        }
    }(url);
}

QString MessageCentreModel::timeText(double unixSeconds) const
{
    return messageTimeText(qint64(unixSeconds));
}

QString MessageCentreModel::badgeText(int count) { return messageBadgeText(count); }

} // namespace bw
