#pragma once

// What the proxy cards, their delay indicators and the group test buttons
// read and do, for QML: delays, the selected and pinned proxy of a group, the
// running batches, and the taps. Its revision moves on every change the
// cards show, so bindings that read it are evaluated again.

#include "platform/state/provider_container.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace bw {

class CoreClient;
class Debouncer;
class DelayAutoManager;
class ProfileStore;

class ProxyCardFeed final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    ProxyCardFeed(ProviderContainer &container, DelayAutoManager &manager, ProfileStore &store, Debouncer &debouncer,
                  CoreClient &client, std::function<void()> refreshGroups, QObject *parent = nullptr);
    ~ProxyCardFeed() override;

    int revision() const { return m_revision; }

    // { kind: "button" | "ring" | "text", text, color }.
    Q_INVOKABLE QVariantMap delayLook(const QString &proxyName, const QString &testUrl) const;
    Q_INVOKABLE QString selectedName(const QString &group) const;
    Q_INVOKABLE QString pinnedName(const QString &group) const;
    Q_INVOKABLE bool isBatchRunning(const QString &group, const QString &testUrl) const;

    Q_INVOKABLE void selectProxy(const QString &group, const QString &proxyName);
    Q_INVOKABLE void testProxy(const QString &proxyName, const QString &testUrl);
    // A manual batch of the group's proxies; nothing for a group without any.
    Q_INVOKABLE void testGroup(const QString &group, const QString &testUrl);
    // A manual batch of the named proxies of the group, as a page shows
    // them; shownTestFinished(group) when it ends, whatever the outcome.
    Q_INVOKABLE void testShown(const QString &group, const QStringList &names, const QString &testUrl);

signals:
    void revisionChanged();
    void shownTestFinished(const QString &group);

private:
    void bump();

    ProviderContainer &m_container;
    DelayAutoManager &m_manager;
    ProfileStore &m_store;
    Debouncer &m_debouncer;
    CoreClient &m_client;
    std::function<void()> m_refreshGroups;
    std::vector<Subscription> m_subscriptions;
    int m_revision = 0;
};

// Registers ProxyCardFeed (uncreatable) with the Brindlewave module.
void registerProxyCardQmlTypes();

} // namespace bw
