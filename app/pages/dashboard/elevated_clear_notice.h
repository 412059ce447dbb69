#pragma once

// The notice under the connect button after a stop that could not switch our
// system proxy off without administrator rights: it asks for them once and
// switches every proxy kind off. It stays until a read-back confirms the
// clear, so a declined password prompt can be tried again.

#include "platform/state/provider_container.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

struct ElevatedClearNoticeHooks
{
    std::function<QCoro::Task<bool>()> elevatedClear;
    std::function<void(bool)> setResidual;
    static ElevatedClearNoticeHooks real();
};

class ElevatedClearNotice final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit ElevatedClearNotice(ProviderContainer &container,
                                 ElevatedClearNoticeHooks hooks = ElevatedClearNoticeHooks::real(),
                                 QObject *parent = nullptr);
    ~ElevatedClearNotice() override;

    bool shown() const;
    bool busy() const { return m_busy; }

    QCoro::Task<void> clearWithRights();
    // The button; the task runs on by itself and announces its end.
    Q_INVOKABLE void clear();

signals:
    void changed();

private:
    ProviderContainer &m_container;
    ElevatedClearNoticeHooks m_hooks;
    Subscription m_subscriptions[2];
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_busy = false;
};

} // namespace bw
