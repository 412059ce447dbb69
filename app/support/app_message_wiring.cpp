/*
 * Passes the coordinator's unread count and live list signals on to the app, keeping each
 * listener's connection under an id until it is removed.
 */
#include "support/app_message_wiring.h"

#include "support/app_message_coordinator.h"

namespace bw {

CoordinatorUnreadCounter::CoordinatorUnreadCounter(AppMessageCoordinator &coordinator, QObject *parent)
    : UnreadMessageCounter(parent), m_coordinator(coordinator)
{
    connect(&m_coordinator, &AppMessageCoordinator::unreadCountChanged, this, &UnreadMessageCounter::changed);
}

int CoordinatorUnreadCounter::value() const { return m_coordinator.unreadCount(); }

LiveMessageListeners::~LiveMessageListeners()
{
    // The connections have the coordinator as context, so without this the listeners would still
    // be called after this object is gone.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
}

int LiveMessageListeners::listen(std::function<void()> listener)
{
    const int id = m_next++;
    m_connections.insert(id, QObject::connect(&m_coordinator, &AppMessageCoordinator::liveMessagesChanged,
                                              &m_coordinator, std::move(listener)));
    return id;
}

void LiveMessageListeners::unlisten(int id)
{
    const auto it = m_connections.find(id);
    // An unknown id, or one already removed, is ignored.
    if (it == m_connections.end())
        return;
    QObject::disconnect(*it);
    m_connections.erase(it);
}

} // namespace bw
