#include "core/groups_refresh.h"

#include "models/records/app_exception.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/decode_json_adaptive.h"
#include "core/recovery_link.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "models/values/record_json.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/retry_with_jitter.h"
#include "platform/state/provider_container.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace bw {

namespace {

bool holds(const std::function<bool()> &isCurrent)
{
    return !isCurrent || isCurrent();
}

QString elapsedSince(qint64 startMs)
{
    return QString::number(clock().monotonicMs() - startMs);
}

} // namespace

Expected<QList<ExternalProvider>, QString> readExternalProviders(const Json &value)
{
    if (!value.is_array())
        return unexpected(QStringLiteral("providers reply is a JSON ") + QLatin1String(value.type_name()) +
                          QStringLiteral(", not a list"));
    QList<ExternalProvider> list;
    for (const Json &item : value) {
        if (!item.is_object())
            return unexpected(QStringLiteral("provider entry is a JSON ") + QLatin1String(item.type_name()) +
                              QStringLiteral(", not an object"));
        auto provider = fromJson<ExternalProvider>(item);
        if (!provider)
            return unexpected(provider.error().text());
        list.append(std::move(*provider));
    }
    return list;
}

GroupsRefresh::GroupsRefresh(ProviderContainer &container, CoreClient &client, CoreInvokeHealth &health,
                             Debouncer &debouncer)
    : m_container(container), m_client(client), m_health(health), m_debouncer(debouncer)
{
}

GroupsRefresh::~GroupsRefresh()
{
    m_debouncer.cancel(FunctionTag::updateGroups);
}

QCoro::Task<QList<Group>> GroupsRefresh::fetchGroupsAttempt(std::function<bool()> isCurrent)
{
    if (!holds(isCurrent))
        co_return QList<Group>();
    ComputeGroupsState state;
    state.sortType = m_container.read(proxiesStyleSettingProvider).sortType;
    state.delayMap = m_container.read(delayDataSourceProvider);
    state.defaultTestUrl = m_container.read(appSettingProvider).testUrl;
    const std::optional<Profile> profile = m_container.read(currentProfileProvider);
    if (profile)
        state.selectedMap = profile->selectedMap;

    std::optional<Expected<ProxiesData, QString>> data = co_await m_client.getProxies();
    if (data) {
        if (!*data)
            throw std::runtime_error("getProxies reply unreadable: " + data->error().toStdString());
        state.proxiesData = std::move(**data);
    }
    auto build = [state = std::move(state)] { return buildGroups(state); };
    Expected<QList<Group>, JsonError> groups = co_await runInBackground(std::move(build));
    if (!groups)
        throw std::runtime_error("groups unreadable: " + groups.error().text().toStdString());
    co_return std::move(*groups);
}

QCoro::Task<void> GroupsRefresh::updateGroups(std::function<bool()> isCurrent)
{
    appLog(QStringLiteral("updateGroups"));
    const std::weak_ptr<bool> alive = m_alive;
    QList<Group> groups;
    try {
        groups = co_await retryWithJitter<QList<Group>>(
            [this, alive, isCurrent]() -> QCoro::Task<QList<Group>> {
                if (alive.expired())
                    co_return QList<Group>();
                co_return co_await fetchGroupsAttempt(isCurrent);
            },
            [isCurrent](const QList<Group> &list) { return list.isEmpty() && holds(isCurrent); }, kRetryDelayMs,
            kRetryFactor, kRetryJitterMs);
    } catch (...) {
        if (!alive.expired())
            onGroupsFailed(exceptionText(std::current_exception()), isCurrent);
        co_return;
    }
    if (alive.expired())
        co_return;
    if (!holds(isCurrent)) {
        warn(QStringLiteral("[ui-refresh] groups 结果迟到且已换主,丢弃(不覆盖新账号/新 profile)"));
        co_return;
    }
    m_container.set(groupsProvider, std::move(groups));
}

void GroupsRefresh::onGroupsFailed(const QString &error, const std::function<bool()> &isCurrent)
{
    warn(QStringLiteral("updateGroups error: ") + error + QStringLiteral(" (3 attempts exhausted, see IPC health)"));
    if (!holds(isCurrent)) {
        warn(QStringLiteral("[ui-refresh] groups 失败但已换主 → 既不清空、也不桥接 recovery(那是新主的节点与新主的核)"));
        return;
    }
    m_container.set(groupsProvider, QList<Group>());
    try {
        if (!m_health.isInvokeHealthDegraded())
            return;
        RecoveryLink &recovery = recoveryLink();
        if (!recovery.userWantsRunning()) {
            appLog(QStringLiteral("[updateGroups→recovery] IPC unhealthy but no user start intent — leaving UI as "
                                  "coreUnreachable for user-driven manual retry"));
            return;
        }
        if (recovery.snapshot().state != CoreRecoveryUiState::idle)
            return;
        warn(QStringLiteral("[updateGroups→recovery auto-bridged] IPC unhealthy + user start intent + recovery idle → "
                            "auto markStartupFailed(coreDisconnected) for self-heal (vs. user manual click \"重启核心\")"));
        recovery.markStartupFailed(StartupFailureReason::coreDisconnected);
    } catch (...) {
        warn(QStringLiteral("[updateGroups→recovery] bridge failed: ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<void> GroupsRefresh::updateProviders(std::function<bool()> isCurrent)
{
    if (!holds(isCurrent)) {
        warn(QStringLiteral("[ui-refresh] providers 已换主,跳过(不付这次 IPC)"));
        co_return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    const QString text = co_await m_client.getExternalProviders();
    QList<ExternalProvider> providers;
    if (!text.isEmpty()) {
        Expected<Json, QString> decoded = co_await decodeJsonAdaptive(text);
        if (!decoded)
            throw std::runtime_error(decoded.error().toStdString());
        Expected<QList<ExternalProvider>, QString> read = readExternalProviders(*decoded);
        if (!read)
            throw std::runtime_error(read.error().toStdString());
        providers = std::move(*read);
    }
    if (alive.expired())
        co_return;
    if (!holds(isCurrent)) {
        warn(QStringLiteral("[ui-refresh] providers 结果迟到且已换主,丢弃(不覆盖新账号/新 profile)"));
        co_return;
    }
    m_container.set(providersProvider, std::move(providers));
}

QCoro::Task<void> GroupsRefresh::refreshGroupsAndProviders(QString cid, std::function<bool()> isCurrent,
                                                           bool awaitGroupsRefresh)
{
    const QString tag = QStringLiteral("[apply cid=") + cid + QStringLiteral("] ");
    appLog(tag + QStringLiteral("updateGroups start"));
    const qint64 groupsStart = clock().monotonicMs();
    try {
        co_await updateGroups(isCurrent);
    } catch (...) {
        if (awaitGroupsRefresh)
            throw;
        warn(tag + QStringLiteral("updateGroups failed (background): ") + exceptionText(std::current_exception()));
        co_return;
    }
    appLog(tag + QStringLiteral("updateGroups end in ") + elapsedSince(groupsStart) + QStringLiteral("ms"));
    const qint64 providersStart = clock().monotonicMs();
    try {
        co_await updateProviders(isCurrent);
    } catch (...) {
        warn(tag + QStringLiteral("updateProviders failed (non-critical, fail-open, 不触发 startup retry): ") +
             exceptionText(std::current_exception()));
    }
    appLog(tag + QStringLiteral("updateProviders end in ") + elapsedSince(providersStart) + QStringLiteral("ms"));
}

void GroupsRefresh::updateGroupsDebounced()
{
    m_debouncer.call(FunctionTag::updateGroups, [this] { (void)updateGroups(); });
}

} // namespace bw
