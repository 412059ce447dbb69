#pragma once

// The override page of one profile for QML: its mode, its added rules, and
// the preview of the configuration it would run with.
//
// The preview's document comes from the owner of the core link through
// ProfileConfigSource, which the app controller installs; without one the
// preview tells so and shows an empty document.

#include "models/records/profile.h"
#include "platform/json.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

class AddedRulesListModel;
class OverrideSectionsModel;
class ProfileStore;

class ProfileConfigSource
{
public:
    virtual ~ProfileConfigSource() = default;
    // The document the profile would run with now; throws on any failure.
    virtual QCoro::Task<Json> profileConfig(qint64 profileId) = 0;
};

inline Replaceable<ProfileConfigSource *> &installedProfileConfigSource()
{
    return processWideSlot<ProfileConfigSource *>();
}

// The configuration map of the profile. Never fails: an error is shown as a
// notice and gives an empty map.
QCoro::Task<Json> buildProfileConfig(qint64 profileId);

class OverridePageModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString profileId READ profileIdText CONSTANT)
    // "standard" or "script".
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QObject *addedRules READ addedRules CONSTANT)
    Q_PROPERTY(QObject *globalRules READ globalRules CONSTANT)
    // The mode, script and global-rule sections (OverrideSectionsModel).
    Q_PROPERTY(QObject *sections READ sections CONSTANT)

public:
    OverridePageModel(ProviderContainer &container, ProfileStore &store, qint64 profileId, QObject *parent = nullptr);
    ~OverridePageModel() override;

    qint64 profileId() const { return m_profileId; }
    QString profileIdText() const { return QString::number(m_profileId); }
    QString mode() const;
    QObject *addedRules() const;
    QObject *globalRules() const;
    QObject *sections() const;
    AddedRulesListModel &addedRulesModel() const { return *m_addedRules; }

    // Stores the profile's mode; the added rules stay stored either way.
    Q_INVOKABLE void setMode(const QString &mode);
    // Ends in previewReady(title, yaml) while the page is shown; nothing
    // when the profile is gone.
    Q_INVOKABLE void preview();
    Q_INVOKABLE void setShown(bool shown) { m_shown = shown; }
    // A new model for the scripts page (owned by the caller), none without a
    // factory.
    Q_INVOKABLE QObject *scriptsModel() const { return m_scriptsFactory ? m_scriptsFactory() : nullptr; }
    void setScriptsModelFactory(std::function<QObject *()> factory) { m_scriptsFactory = std::move(factory); }

    // The preview's title: the trimmed label, the id when it is blank.
    static QString previewTitle(const Profile &profile);

signals:
    void modeChanged();
    void previewReady(const QString &title, const QString &yaml);
    void modeSettled(bool stored);

private:
    ProviderContainer &m_container;
    ProfileStore &m_store;
    qint64 m_profileId;
    std::unique_ptr<AddedRulesListModel> m_addedRules;
    mutable std::unique_ptr<AddedRulesListModel> m_globalRules;
    mutable std::unique_ptr<OverrideSectionsModel> m_sections;
    Subscription m_modeSubscription;
    bool m_shown = true;
    std::function<QObject *()> m_scriptsFactory;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
