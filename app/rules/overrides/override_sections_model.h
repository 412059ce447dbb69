#pragma once

// One profile's override sections for QML: the overwrite type, the script
// chooser and the sheet that switches global rules off for the profile. It
// holds nothing of its own; every value comes from the providers, and a
// provider still loading reads as an empty list.

#include "platform/state/provider_container.h"

#include <QObject>
#include <QVariantList>

#include <memory>
#include <vector>

namespace bw {

class ProfileStore;

class OverrideSectionsModel final : public QObject
{
    Q_OBJECT
    // "standard" or "script".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    // [{id, label}], ids as text.
    Q_PROPERTY(QVariantList scripts READ scripts NOTIFY changed)
    // The selected script's id as text, "" for none.
    Q_PROPERTY(QString scriptId READ scriptId NOTIFY changed)
    // [{id, value, enabled}], ids as text; enabled unless switched off here.
    Q_PROPERTY(QVariantList globalRules READ globalRules NOTIFY changed)

public:
    OverrideSectionsModel(ProviderContainer &container, ProfileStore &store, qint64 profileId,
                          QObject *parent = nullptr);
    ~OverrideSectionsModel() override;

    QString mode() const;
    QVariantList scripts() const;
    QString scriptId() const;
    QVariantList globalRules() const;

    Q_INVOKABLE void chooseMode(const QString &mode);
    Q_INVOKABLE void chooseScript(const QString &id);
    Q_INVOKABLE void setRuleEnabled(const QString &id, bool enabled);

signals:
    void changed();
    // A write came back: false when the store refused it (the notice says why).
    void settled(bool stored);

private:
    template <class Task>
    void settle(Task task);

    ProviderContainer &m_container;
    ProfileStore &m_store;
    qint64 m_profileId;
    std::vector<Subscription> m_subscriptions;
    bool m_changePending = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
