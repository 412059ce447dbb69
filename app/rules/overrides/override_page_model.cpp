/*
 * Serves one profile's override page: it reports and stores the mode, hands out the child list
 * models and renders the configuration preview as YAML. Reads go through the provider container,
 * and a mode change returns through the subscription as modeChanged. Storing and previewing run as
 * coroutines that can outlast the page, so they share m_alive with it and test the flag before
 * touching the model.
 */
#include "rules/overrides/override_page_model.h"

#include "models/records/app_exception.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "platform/background.h"
#include "platform/yaml.h"
#include "rules/overrides/added_rules_model.h"
#include "rules/overrides/override_sections.h"
#include "rules/overrides/override_sections_model.h"
#include "storage/db/profile_store.h"

#include <stdexcept>

namespace bw {

namespace {

// Until the app controller installs its own: the controller has no state yet.
class NoProfileConfigSource final : public ProfileConfigSource
{
public:
    QCoro::Task<Json> profileConfig(qint64) override
    {
        throw std::runtime_error("The app controller is not ready yet");
        // The co_return makes this a coroutine, so the throw is kept in the task and surfaces at
        // the caller's co_await.
        co_return Json::object();
    }
};

} // namespace

QCoro::Task<Json> buildProfileConfig(qint64 profileId)
{
    // Static, because the reference taken from it must stay valid while the coroutine is
    // suspended.
    static NoProfileConfigSource none;
    ProfileConfigSource &source = installedProfileConfigSource().currentOr(none);
    QString error;
    try {
        Json document = co_await source.profileConfig(profileId);
        if (document.is_object())
            co_return document;
        error = QStringLiteral("The configuration is not a map");
    } catch (...) {
        error = exceptionText(std::current_exception());
    }
    // Both failures meet here, an exception and a document that is no map, so each shows one
    // notice and yields an empty map.
    globalState().showNotifier(error);
    co_return Json::object();
}

OverridePageModel::OverridePageModel(ProviderContainer &container, ProfileStore &store, qint64 profileId,
                                     QObject *parent)
    : QObject(parent),
      m_container(container),
      m_store(store),
      m_profileId(profileId),
      m_addedRules(std::make_unique<AddedRulesListModel>(container, store, profileId))
{
    m_modeSubscription =
        container.listen(overwriteTypeProvider(profileId), [this](OverwriteType, OverwriteType) { emit modeChanged(); });
}

OverridePageModel::~OverridePageModel()
{
    *m_alive = false;
}

QString OverridePageModel::mode() const
{
    // Every type other than script reads as "standard".
    return m_container.read(overwriteTypeProvider(m_profileId)) == OverwriteType::script ? QStringLiteral("script")
                                                                                        : QStringLiteral("standard");
}

QObject *OverridePageModel::addedRules() const
{
    return m_addedRules.get();
}

QObject *OverridePageModel::sections() const
{
    // Built on first use and kept, so the property, declared CONSTANT, gives the same pointer from
    // then on.
    if (!m_sections)
        m_sections = std::make_unique<OverrideSectionsModel>(m_container, m_store, m_profileId);
    return m_sections.get();
}

QObject *OverridePageModel::globalRules() const
{
    // Only the sheet that switches global rules off reads this list.
    if (!m_globalRules)
        m_globalRules = std::make_unique<AddedRulesListModel>(m_container, m_store, std::nullopt);
    return m_globalRules.get();
}

void OverridePageModel::setMode(const QString &mode)
{
    const OverwriteType type = mode == QLatin1String("script") ? OverwriteType::script : OverwriteType::standard;
    // The list is published before the row is written, so the page switches
    // its section at once.
    QCoro::Task<void> storing = [](OverridePageModel *self, std::shared_ptr<bool> alive,
                                   QCoro::Task<StoreResult<bool>> writing) -> QCoro::Task<void> {
        // The lambda captures nothing and takes all it needs as parameters: those are copied into
        // the coroutine frame, while captures would die with the lambda when setMode returns.
        const StoreResult<bool> stored = co_await std::move(writing);
        if (!*alive)
            co_return;
        if (!stored)
            globalState().showNotifier(stored.error());
        // A failed write settles as false and a finished one as true. When the profile was no
        // longer in the list, stored holds false and no signal is sent.
        if (!stored || *stored)
            emit self->modeSettled(stored.hasValue());
    }(this, m_alive, setProfileOverwriteType(m_container, m_store, m_profileId, type));
}

QString OverridePageModel::previewTitle(const Profile &profile)
{
    const QString label = profile.label.trimmed();
    return label.isEmpty() ? QString::number(profile.id) : label;
}

void OverridePageModel::preview()
{
    const std::optional<Profile> profile = m_container.read(profileProvider(m_profileId));
    if (!profile)
        return;
    QCoro::Task<void> previewing = [](OverridePageModel *self, std::shared_ptr<bool> alive,
                                      Profile profile) -> QCoro::Task<void> {
        Json document = co_await buildProfileConfig(profile.id);
        // The document is moved into the closure, so the background work owns it and shares
        // nothing with this model.
        auto encode = [document = std::move(document)] { return fromStd(yaml::toYamlText(document)); };
        const QString yaml = co_await runInBackground(std::move(encode));
        // Tested after the last wait, since the page may have been hidden or destroyed while the
        // text was made.
        if (*alive && self->m_shown)
            emit self->previewReady(previewTitle(profile), yaml);
    }(this, m_alive, *profile);
}

} // namespace bw
