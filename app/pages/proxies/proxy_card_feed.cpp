#include "pages/proxies/proxy_card_feed.h"

#include "failover/delay_auto_manager.h"
#include "failover/failover_routes.h"
#include "failover/proxy_selection.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "pages/proxies/delay_look.h"

#include <QPointer>
#include <QQmlEngine>

namespace bw {

namespace {

std::optional<QString> optionalText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

ProxyCardFeed::ProxyCardFeed(ProviderContainer &container, DelayAutoManager &manager, ProfileStore &store,
                             Debouncer &debouncer, CoreClient &client, std::function<void()> refreshGroups,
                             QObject *parent)
    : QObject(parent), m_container(container), m_manager(manager), m_store(store), m_debouncer(debouncer),
      m_client(client), m_refreshGroups(std::move(refreshGroups))
{
    // The derived values the cards read catch up after the source's
    // listeners have run, so the cards look again on the next turn.
    auto later = [this] { QMetaObject::invokeMethod(this, &ProxyCardFeed::bump, Qt::QueuedConnection); };
    m_subscriptions.push_back(
        container.listen(delayDataSourceProvider, [later](const DelayMap &, const DelayMap &) { later(); }));
    m_subscriptions.push_back(
        container.listen(groupsProvider, [later](const QList<Group> &, const QList<Group> &) { later(); }));
    m_subscriptions.push_back(
        container.listen(profilesProvider, [later](const QList<Profile> &, const QList<Profile> &) { later(); }));
    m_subscriptions.push_back(container.listen(
        failoverRoutesProvider, [later](const FailoverRoutes &, const FailoverRoutes &) { later(); }));
    m_manager.setRunningBatchesListener([this] { bump(); });
}

ProxyCardFeed::~ProxyCardFeed() { m_manager.setRunningBatchesListener({}); }

void ProxyCardFeed::bump()
{
    ++m_revision;
    emit revisionChanged();
}

QVariantMap ProxyCardFeed::delayLook(const QString &proxyName, const QString &testUrl) const
{
    const DelayLook look = bw::delayLook(m_container.read(getDelayProvider(DelayKey{proxyName, optionalText(testUrl)})));
    static const char *const kinds[] = {"button", "ring", "text"};
    return {{QStringLiteral("kind"), QString::fromLatin1(kinds[int(look.kind)])},
            {QStringLiteral("text"), look.text},
            {QStringLiteral("color"), look.color}};
}

QString ProxyCardFeed::selectedName(const QString &group) const
{
    return getCarriedProxyName(m_container, group).value_or(QString());
}

QString ProxyCardFeed::pinnedName(const QString &group) const
{
    return m_container.read(getProxyNameProvider(group)).value_or(QString());
}

bool ProxyCardFeed::isBatchRunning(const QString &group, const QString &testUrl) const
{
    return m_manager.isBatchRunning(group, optionalText(testUrl));
}

void ProxyCardFeed::selectProxy(const QString &group, const QString &proxyName)
{
    (void)bw::selectProxy(m_container, m_store, m_debouncer, m_client, group, proxyName, m_refreshGroups);
}

void ProxyCardFeed::testProxy(const QString &proxyName, const QString &testUrl)
{
    (void)m_manager.probeAndRecordDelayForPage(Proxy{proxyName, QString(), std::nullopt}, optionalText(testUrl));
}

void ProxyCardFeed::testGroup(const QString &group, const QString &testUrl)
{
    for (const Group &g : m_container.read(groupsProvider)) {
        if (g.name != group)
            continue;
        if (!g.all.isEmpty())
            (void)m_manager.requestBatchTest(group, g.all, BatchRequestSource::manual, optionalText(testUrl));
        return;
    }
}

void ProxyCardFeed::testShown(const QString &group, const QStringList &names, const QString &testUrl)
{
    QList<Proxy> proxies;
    for (const Group &g : m_container.read(groupsProvider)) {
        if (g.name != group)
            continue;
        for (const Proxy &p : g.all)
            if (names.contains(p.name))
                proxies.append(p);
    }
    if (proxies.isEmpty()) {
        emit shownTestFinished(group);
        return;
    }
    (void)[](QPointer<ProxyCardFeed> self, DelayAutoManager &manager, QString group, QList<Proxy> proxies,
       std::optional<QString> url) -> QCoro::Task<void> {
        try {
            co_await manager.requestBatchTest(group, std::move(proxies), BatchRequestSource::manual, std::move(url));
        } catch (...) {
        }
        if (self)
            emit self->shownTestFinished(group);
    }(this, m_manager, group, std::move(proxies), optionalText(testUrl));
}

void registerProxyCardQmlTypes()
{
    qmlRegisterUncreatableType<ProxyCardFeed>("Brindlewave", 1, 0, "ProxyCardFeed",
                                              QStringLiteral("made by the proxies page"));
}

} // namespace bw
