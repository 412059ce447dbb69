#include "pages/proxies/proxies_page_model.h"

#include "config/subscription_service.h"
#include "models/records/app_log.h"
#include "models/state/account_session.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "pages/proxies/proxy_tabs.h"
#include "platform/clock.h"

namespace bw {

QCoro::Task<SubscriptionFetchResult> ProxiesPageHooks::fetchSubscriptionCoalesced()
{
    SubscriptionService *service = installedSubscriptionService().current();
    if (service == nullptr) {
        SubscriptionFetchResult none;
        none.message = QStringLiteral("未登录");
        none.code = -1;
        co_return none;
    }
    co_return co_await service->fetchSubscriptionCoalesced();
}

ProxiesEmptyPanel proxiesEmptyPanel(const QString &query, GroupsLoadStatus status)
{
    if (!query.isEmpty())
        return ProxiesEmptyPanel::noMatch;
    switch (status) {
    case GroupsLoadStatus::loading:
        return ProxiesEmptyPanel::loading;
    case GroupsLoadStatus::profileMissing:
        return ProxiesEmptyPanel::profileMissing;
    case GroupsLoadStatus::coreUnreachable:
        return ProxiesEmptyPanel::coreUnreachable;
    case GroupsLoadStatus::configNotPushed:
        return ProxiesEmptyPanel::configNotPushed;
    case GroupsLoadStatus::ready:
    case GroupsLoadStatus::empty:
        break;
    }
    return ProxiesEmptyPanel::generic;
}

QString refreshResultText(const SubscriptionFetchResult &result)
{
    if (result.message && !result.message->isEmpty())
        return QStringLiteral("更新失败：") + *result.message;
    switch (result.observation) {
    case ApplyObservation::applied:
        return QStringLiteral("线路已更新");
    case ApplyObservation::notApplied:
        return QStringLiteral("线路配置已下载，但这次没能应用，请稍后重试");
    case ApplyObservation::indeterminate:
    case ApplyObservation::notObserved:
        break;
    }
    return QStringLiteral("线路配置已保存，应用状态待确认");
}

ProxiesPageModel::ProxiesPageModel(ProviderContainer &container, ProfileStore &store, ProxiesPageHooks &hooks,
                                   QObject *parent)
    : QObject(parent), m_container(container), m_store(store), m_hooks(hooks)
{
    connect(&accountSession(), &AccountSession::changed, this, &ProxiesPageModel::retitle);
    retitle();

    m_subscriptions.push_back(container.listen(
        loadingProvider(LoadingTag::proxies),
        [this](bool, bool next) {
            if (next != m_loading) {
                m_loading = next;
                emit loadingChanged();
            }
        },
        {.fireImmediately = true}));
    m_subscriptions.push_back(container.listen(
        queryProvider(QueryTag::proxies),
        [this](const QString &, const QString &next) {
            if (next != m_query) {
                m_query = next;
                emit queryChanged();
            }
            reEmpty();
        },
        {.fireImmediately = true}));
    m_subscriptions.push_back(container.listen(
        groupsLoadStatusProvider, [this](GroupsLoadStatus, GroupsLoadStatus) { reEmpty(); }));
    m_subscriptions.push_back(container.listen(
        proxiesTabStateProvider, [this](const ProxiesTabState &, const ProxiesTabState &) { reEmpty(); }));

    // The four listeners of the page: each runs once at once, then on every
    // change.
    m_subscriptions.push_back(container.listen(
        providersProvider,
        [this](const QList<ExternalProvider> &, const QList<ExternalProvider> &next) {
            if (m_hasProviders != !next.isEmpty()) {
                m_hasProviders = !next.isEmpty();
                emit hasProvidersChanged();
            }
        },
        {.fireImmediately = true}));
    m_subscriptions.push_back(container.listen(
        proxiesStyleSettingProvider,
        [this](const ProxiesStyleProps &, const ProxiesStyleProps &next) {
            const bool tab = next.type == ProxiesType::tab;
            if (tab != m_isTab) {
                m_isTab = tab;
                emit isTabChanged();
            }
            emit styleChanged();
        },
        {.fireImmediately = true}));
    m_subscriptions.push_back(container.listen(
        currentPageLabelProvider,
        [this](PageLabel previous, PageLabel next) {
            const bool before = previous == PageLabel::proxies;
            const bool now = next == PageLabel::proxies;
            if (now != m_visible) {
                m_visible = now;
                emit visibleChanged();
            }
            onProxiesPageVisibility(previous == next ? std::nullopt : std::optional<bool>(before), now);
        },
        {.fireImmediately = true}));
    m_subscriptions.push_back(container.listen(
        currentProfileProvider,
        [this](const std::optional<Profile> &, const std::optional<Profile> &next) {
            try {
                m_hooks.scheduleAutoDelayTest(next ? next->currentGroupName.value_or(QString()) : QString());
            } catch (...) {
            }
        },
        {.fireImmediately = true}));
    reEmpty();
}

ProxiesPageModel::~ProxiesPageModel()
{
    *m_alive = false;
}

void ProxiesPageModel::retitle()
{
    QString next;
    const std::optional<UserInfo> user = accountSession().currentUser();
    if (user) {
        next = accountSession().planSummaryOf(user).lineLabel;
        if (next.isEmpty())
            next = isEnterprisePlanType(user->planType) ? QStringLiteral("企业线路") : QStringLiteral("个人线路");
    }
    if (next != m_title) {
        m_title = next;
        emit titleChanged();
    }
}

void ProxiesPageModel::reEmpty()
{
    const bool hasGroups = !m_container.read(proxiesTabStateProvider).groups.isEmpty();
    const GroupsLoadStatus status = m_container.read(groupsLoadStatusProvider);
    const ProxiesEmptyPanel panel = proxiesEmptyPanel(m_query, status);
    if (hasGroups == m_hasGroups && panel == m_emptyPanel)
        return;
    m_hasGroups = hasGroups;
    m_emptyPanel = panel;
    if (!hasGroups && m_query.isEmpty() && status == GroupsLoadStatus::ready)
        appLog(QStringLiteral("[proxies-empty] unexpected ready status reached empty widget"), LogLevel::warning);
    emit emptyPanelChanged();
}

QString ProxiesPageModel::emptyPanel() const { return toQString(memberName(m_emptyPanel)); }

void ProxiesPageModel::setQuery(const QString &text) { m_container.set(queryProvider(QueryTag::proxies), text); }

void ProxiesPageModel::refresh()
{
    if (m_refreshing)
        return;
    (void)refreshLines();
}

QCoro::Task<void> ProxiesPageModel::refreshLines()
{
    const qint64 now = clock().monotonicMs();
    if (m_lastLinesAppliedMs && now - *m_lastLinesAppliedMs < kRefreshGateMs) {
        emit snack(QStringLiteral("刚刚已更新，请稍后再试"));
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    m_refreshing = true;
    emit refreshingChanged();
    bool threw = false;
    std::optional<SubscriptionFetchResult> result;
    try {
        result = co_await m_hooks.fetchSubscriptionCoalesced();
    } catch (...) {
        threw = true;
    }
    if (!*alive)
        co_return;
    if (threw) {
        emit snack(QStringLiteral("更新失败，请检查网络"));
    } else {
        if ((!result->message || result->message->isEmpty()) && result->observation == ApplyObservation::applied)
            m_lastLinesAppliedMs = clock().monotonicMs();
        emit snack(refreshResultText(*result));
    }
    m_refreshing = false;
    emit refreshingChanged();
}

void ProxiesPageModel::onProxiesPageVisibility(std::optional<bool> previous, bool visible)
{
    try {
        if (previous && *previous != visible && !visible) {
            m_container.set(queryProvider(QueryTag::proxies), QString());
            emit searchClosed();
        }
    } catch (...) {
    }
    if (visible) {
        try {
            m_hooks.attachDelayAutoManager();
            const std::optional<Profile> profile = m_container.read(currentProfileProvider);
            m_hooks.scheduleAutoDelayTest(profile ? profile->currentGroupName.value_or(QString()) : QString());
        } catch (...) {
        }
        return;
    }
    try {
        m_hooks.detachDelayAutoManager();
        m_hooks.cancelAutoDelayTest();
    } catch (...) {
    }
    (void)resetCurrentGroup();
}

QCoro::Task<void> ProxiesPageModel::resetCurrentGroup()
{
    try {
        const QList<Group> groups = m_container.read(currentGroupsStateProvider).value;
        const std::optional<Profile> profile = m_container.read(currentProfileProvider);
        if (groups.isEmpty() || !profile || profile->currentGroupName == std::optional<QString>(groups.first().name))
            co_return;
        co_await updateCurrentGroupName(m_container, m_store, groups.first().name);
    } catch (...) {
    }
}

namespace {

template <class E>
bool setMember(E &field, const QString &value)
{
    const std::optional<E> parsed = memberByName<E>(value.toStdString());
    if (!parsed)
        return false;
    field = *parsed;
    return true;
}

} // namespace

bool ProxiesPageModel::setStyleField(const QString &field, const QString &value)
{
    ProxiesStyleProps next = m_container.read(proxiesStyleSettingProvider);
    bool known = false;
    if (field == u"type")
        known = setMember(next.type, value);
    else if (field == u"sortType")
        known = setMember(next.sortType, value);
    else if (field == u"layout")
        known = setMember(next.layout, value);
    else if (field == u"iconStyle")
        known = setMember(next.iconStyle, value);
    else if (field == u"cardType")
        known = setMember(next.cardType, value);
    if (known)
        m_container.set(proxiesStyleSettingProvider, next);
    return known;
}

QString ProxiesPageModel::styleField(const QString &field) const
{
    const ProxiesStyleProps style = m_container.read(proxiesStyleSettingProvider);
    if (field == u"type")
        return toQString(memberName(style.type));
    if (field == u"sortType")
        return toQString(memberName(style.sortType));
    if (field == u"layout")
        return toQString(memberName(style.layout));
    if (field == u"iconStyle")
        return toQString(memberName(style.iconStyle));
    if (field == u"cardType")
        return toQString(memberName(style.cardType));
    return QString();
}

} // namespace bw
