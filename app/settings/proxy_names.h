#pragma once

// Which proxy each group uses, for the proxy cards' marks: a group is watched
// from its first question on, and every change of its proxy is announced.

#include "platform/state/provider_container.h"

#include <QObject>
#include <QVariant>

#include <map>

namespace bw {

class ProxyNames final : public QObject
{
    Q_OBJECT

public:
    explicit ProxyNames(ProviderContainer &container, QObject *parent = nullptr);

    // The name of the proxy the group uses, or null.
    Q_INVOKABLE QVariant selectedName(const QString &group) const;
    Q_INVOKABLE void watch(const QString &group);

signals:
    void groupChanged(const QString &group);

private:
    ProviderContainer &m_container;
    std::map<QString, Subscription> m_watches;
};

} // namespace bw
