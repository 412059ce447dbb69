#pragma once

// The providers view as its QML reaches it: the two sections with each
// tile's texts and its sync state, and the tile and page actions, run
// through the controller's guarded step so a failure is told as a notice.

#include "platform/state/provider_container.h"

#include <QObject>
#include <QVariantList>

#include <memory>
#include <vector>

namespace bw {

class ProvidersViewModel final : public QObject
{
    Q_OBJECT
    // Tiles: {name, subtitle, hasSubscription, progress, subscription, http, updating}.
    Q_PROPERTY(QVariantList proxyProviders READ proxyProviders NOTIFY changed)
    Q_PROPERTY(QVariantList ruleProviders READ ruleProviders NOTIFY changed)

public:
    explicit ProvidersViewModel(ProviderContainer &container, QObject *parent = nullptr);
    ~ProvidersViewModel() override;

    QVariantList proxyProviders() const;
    QVariantList ruleProviders() const;

    Q_INVOKABLE void sync(const QString &name);
    Q_INVOKABLE void upload(const QString &name);
    // failuresShown follows when any refresh failed.
    Q_INVOKABLE void updateAll();

signals:
    void changed();
    // Rows {name, message} for the dialog, as plain text.
    void failuresShown(const QVariantList &failures);

private:
    void watchFlags();

    ProviderContainer &m_container;
    Subscription m_providers;
    std::vector<Subscription> m_flags;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
