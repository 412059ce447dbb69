/*
 * Turns the core's external providers into tile data for the proxy and rule sections and starts
 * their refreshes and uploads. Tiles are built on every read from the container, and changed is
 * sent when the provider list or one of the per-provider updating flags changes. The actions are
 * coroutines started without waiting, so they can outlast the model: they work on the container
 * and copied values, and updateAll tests for the model's end before it signals.
 */
#include "settings/providers_view_model.h"

#include "controller/controller_action.h"
#include "l10n/message_lookup.h"
#include "models/state/app_state_providers.h"
#include "pages/profiles/profile_texts.h"
#include "rules/overrides/providers_view.h"

#include <stdexcept>

namespace bw {
namespace {

const QDateTime &epoch()
{
    static const QDateTime start = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return start;
}

QString tileSubtitle(const ExternalProvider &p)
{
    // Without a real update time, meaning an invalid one or one at or before the epoch, the whole
    // line is blank and the count is left out too.
    if (!p.updateAt.isValid() || p.updateAt <= epoch())
        return QString();
    QString text = formatRelativeTime(p.updateAt);
    if (p.count != 0)
        text += QStringLiteral("  ·  ") + QString::number(p.count)
                + currentLocalizedTexts().text(QStringLiteral("entries"));
    return text;
}

QVariantList tilesOf(ProviderContainer &c, const QList<ExternalProvider> &providers)
{
    QVariantList tiles;
    for (const ExternalProvider &p : providers) {
        const SubscriptionLine line = subscriptionLine(p.subscriptionInfo);
        tiles.append(QVariantMap{
            {QStringLiteral("name"), p.name},
            {QStringLiteral("subtitle"), tileSubtitle(p)},
            {QStringLiteral("hasSubscription"), p.subscriptionInfo.has_value()},
            {QStringLiteral("progress"), line.progress},
            {QStringLiteral("subscription"), line.text},
            {QStringLiteral("http"), p.vehicleType == QStringLiteral("HTTP")},
            {QStringLiteral("updating"), c.read(isUpdatingProvider(providerItemKey(p.name)))},
        });
    }
    return tiles;
}

// Names serve as keys here: the first match wins, and it is returned as a copy that stays valid
// when the list is replaced.
std::optional<ExternalProvider> named(ProviderContainer &c, const QString &name)
{
    for (const ExternalProvider &p : c.read(providersProvider))
        if (p.name == name)
            return p;
    return std::nullopt;
}

ProviderCoreOps *coreOps() { return installedProviderCoreOps().current(); }

// Called inside the task given to safeRun, so a missing core takes the same path as a failed
// request.
[[noreturn]] void noCore() { throw std::runtime_error("The core is not running"); }

} // namespace

ProvidersViewModel::ProvidersViewModel(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container)
{
    m_providers = container.listen(providersProvider, [this](const auto &, const auto &) {
        // The flags are watched anew before the signal goes out, so a provider that has just
        // joined the list is already followed when its tile is drawn.
        watchFlags();
        emit changed();
    });
    watchFlags();
}

ProvidersViewModel::~ProvidersViewModel() { *m_alive = false; }

void ProvidersViewModel::watchFlags()
{
    // Drops the listeners of the former list first; otherwise they would pile up with each change
    // and keep following providers that are gone.
    m_flags.clear();
    for (const ExternalProvider &p : m_container.read(providersProvider))
        m_flags.push_back(m_container.listen(isUpdatingProvider(providerItemKey(p.name)),
                                             [this](const auto &, const auto &) { emit changed(); }));
}

QVariantList ProvidersViewModel::proxyProviders() const
{
    return tilesOf(m_container, providerSections(m_container.read(providersProvider)).proxy);
}

QVariantList ProvidersViewModel::ruleProviders() const
{
    return tilesOf(m_container, providerSections(m_container.read(providersProvider)).rule);
}

void ProvidersViewModel::sync(const QString &name)
{
    // An unknown name does nothing. The container and the provider go to the coroutine as
    // arguments, not captures, because arguments are kept in its frame while captures would die
    // with the temporary lambda at the first suspension.
    const std::optional<ExternalProvider> provider = named(m_container, name);
    if (!provider)
        return;
    (void)[](ProviderContainer &c, ExternalProvider p) -> QCoro::Task<> {
        co_await safeRun([&c, p]() -> QCoro::Task<void> {
            ProviderCoreOps *core = coreOps();
            if (core == nullptr)
                noCore();
            // The refresh reports failure as a text; throwing it gives safeRun one form of error
            // to handle.
            const QString message = co_await refreshExternalProvider(c, *core, p);
            if (!message.isEmpty())
                throw std::runtime_error(message.toStdString());
        });
        // The core is looked up again because the installed one may have changed or gone during
        // the wait.
        if (ProviderCoreOps *core = coreOps())
            core->updateGroupsDebounced();
    }(m_container, *provider);
}

void ProvidersViewModel::upload(const QString &name)
{
    const std::optional<ExternalProvider> provider = named(m_container, name);
    if (!provider)
        return;
    (void)[](ProviderContainer &c, ExternalProvider p) -> QCoro::Task<> {
        co_await safeRun([&c, p]() -> QCoro::Task<void> {
            ProviderCoreOps *core = coreOps();
            if (core == nullptr)
                noCore();
            co_await uploadProviderFile(c, *core, p);
        });
    }(m_container, *provider);
}

void ProvidersViewModel::updateAll()
{
    // The model holds the only lasting owner of this flag, so an expired pointer means the model
    // is gone. The raw self pointer may be used only after that test, which therefore follows the
    // wait.
    const std::weak_ptr<bool> alive = m_alive;
    (void)[](ProviderContainer &c, ProvidersViewModel *self, std::weak_ptr<bool> alive) -> QCoro::Task<> {
        ProviderCoreOps *core = coreOps();
        if (core == nullptr)
            co_return;
        // Failures are gathered for all providers and shown as one list; a run without failures
        // sends no signal.
        const QList<ProviderRefreshFailure> failures = co_await updateAllProviders(c, *core);
        if (failures.isEmpty() || alive.expired())
            co_return;
        QVariantList rows;
        for (const ProviderRefreshFailure &f : failures)
            rows.append(QVariantMap{{QStringLiteral("name"), f.name}, {QStringLiteral("message"), f.message}});
        emit self->failuresShown(rows);
    }(m_container, this, alive);
}

} // namespace bw
