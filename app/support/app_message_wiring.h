#pragma once

// What the running app connects to the coordinator: the tools page's unread
// counter and the start gate's listener on the live list.

#include "models/state/unread_messages.h"

#include <QHash>
#include <QMetaObject>

#include <functional>

namespace bw {

class AppMessageCoordinator;

// The unread count as the tools page's badge reads it.
class CoordinatorUnreadCounter final : public UnreadMessageCounter
{
    Q_OBJECT
public:
    explicit CoordinatorUnreadCounter(AppMessageCoordinator &coordinator, QObject *parent = nullptr);
    int value() const override;

private:
    AppMessageCoordinator &m_coordinator;
};

// Listeners on every publish of the live list, by the id listen gave.
class LiveMessageListeners final
{
public:
    explicit LiveMessageListeners(AppMessageCoordinator &coordinator) : m_coordinator(coordinator) {}
    ~LiveMessageListeners();
    int listen(std::function<void()> listener);
    void unlisten(int id);

private:
    AppMessageCoordinator &m_coordinator;
    QHash<int, QMetaObject::Connection> m_connections;
    int m_next = 1;
};

} // namespace bw
