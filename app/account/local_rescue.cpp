#include "account/local_rescue.h"

#include "account/auth_service.h"
#include "account/login_first.h"
#include "account/secure_storage.h"
#include "api/session_fence.h"
#include "config/subscription_service.h"
#include "core/core_startup_coordinator.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/records/runtime_log_file.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/clock.h"
#include "platform/placeholder.h"
#include "platform/with_timeout.h"
#include "rules/internal_network_service.h"
#include "rules/proxy_chain_service.h"
#include "rules/user_rule_service.h"
#include "shell/local_rescue_marker.h"
#include "shell/stored_profiles.h"
#include "storage/db/app_database.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/profile_owner_lock.h"
#include "storage/vault/profile_sweeps.h"
#include "storage/vault/storage_key.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace bw {

namespace {

void checkpoint(const QString &name, CheckpointFields fields)
{
    runtimeLogFile().logCheckpoint(QStringLiteral("local-rescue/") + name, fields);
}

// The result of the rescue run that owns the teardown now, so that a call
// joining it answers with that run's own outcome.
struct RunningRescue
{
    QString key;
    std::shared_ptr<bool> result;
};

std::optional<RunningRescue> &runningRescue()
{
    static std::optional<RunningRescue> running;
    return running;
}

QString teardownJoinKey()
{
    return QString::number(sessionFence().authGeneration()) + u':' + QLatin1String(kTeardownLocalRescue);
}

QCoro::Task<> bestEffort(const QString &step, std::function<QCoro::Task<>()> action)
{
    try {
        co_await action();
    } catch (...) {
        warn(QStringLiteral("[local-rescue] ") + step + QStringLiteral(" failed: ") + currentError()
             + QStringLiteral("\n (continue — rescue is best-effort, must reach unauthenticated)"));
    }
}

QCoro::Task<bool> critical(const QString &step, qint64 generation, std::function<QCoro::Task<>()> action)
{
    if (!isTeardownStepCurrent(step, generation))
        co_return false;
    try {
        co_await action();
        co_return true;
    } catch (...) {
        warn(QStringLiteral("[local-rescue] critical step ") + step + QStringLiteral(" failed: ") + currentError()
             + QStringLiteral("\n (rescue remains pending; completion sidecar will NOT be written)"));
        co_return false;
    }
}

std::function<QCoro::Task<>()> sync(std::function<void()> action)
{
    return [action = std::move(action)]() -> QCoro::Task<> {
        action();
        co_return;
    };
}

struct RescueOutcome
{
    bool localState = false;
    bool accountPrefs = false;
};

QCoro::Task<RescueOutcome> runRescueSteps(ProviderContainer &container, qint64 generation)
{
    LocalRescueSteps &steps = localRescueSteps();
    RescueOutcome outcome;
    co_await bestEffort(QStringLiteral("stop-refresh-coordinator"), [&] { return steps.stopRefreshCoordinator(); });
    co_await bestEffort(QStringLiteral("invalidate-session"), sync([&] { steps.invalidateSubscriptionSession(); }));
    co_await bestEffort(QStringLiteral("reset-login-first"), sync([&] { steps.resetLoginFirst(); }));
    co_await bestEffort(QStringLiteral("reset-shop-and-refresh-coordinator"),
                        sync([&] { steps.resetShopAndRefreshCoordinator(); }));
    co_await bestEffort(QStringLiteral("reset-start-latch"), sync([&] { steps.resetStartLatch(); }));
    co_await runDestructiveStep(QStringLiteral("reset-cs-session"), [&] { return steps.resetSupportSession(); });
    co_await bestEffort(QStringLiteral("stop-vpn"), [&]() -> QCoro::Task<> {
        if (steps.proxyRunning())
            co_await runDestructiveStep(QStringLiteral("stop-vpn"), [&] { return steps.stopVpn(); });
    });
    co_await bestEffort(QStringLiteral("invalidate-coordinator"),
                        sync([&] { steps.invalidateCoordinator(QString::fromLatin1(kTeardownLocalRescue)); }));
    co_await bestEffort(QStringLiteral("reset-subscription-memory"), sync([&] { steps.resetSubscriptionMemory(); }));
    co_await bestEffort(QStringLiteral("stop-traffic-sample"), [&] { return steps.stopTrafficSample(); });
    outcome.localState = co_await critical(QStringLiteral("LocalAccountStateCleaner.clear"), generation,
                                           [&] { return steps.clearLocalAccountState(container); });
    co_await bestEffort(QStringLiteral("cleanup-transient-files"), sync([&] { steps.cleanupTransientFiles(); }));
    outcome.accountPrefs = co_await critical(QStringLiteral("SecureStorage.clearAccountState"), generation,
                                             [&] { return steps.clearAccountPreferences(); });
    co_await bestEffort(QStringLiteral("clear-delay-auto"), sync([&] { steps.clearDelayAuto(); }));
    co_await bestEffort(QStringLiteral("stop-latency-monitor"), sync([&] { steps.stopLatencyMonitor(); }));
    co_await bestEffort(QStringLiteral("stop-lan"), [&] { return steps.stopLan(); });
    co_return outcome;
}

// The marker paths; a failed data-directory lookup disables the markers for
// this run only.
struct MarkerPaths
{
    std::optional<QString> pending;
    std::optional<QString> completed;
};

MarkerPaths resolveMarkerPaths()
{
    MarkerPaths paths;
    try {
        paths.pending = localRescuePendingPath();
    } catch (...) {
        warn(QStringLiteral("[local-rescue] resolve marker path failed: ") + currentError()
             + QStringLiteral("\n (continue without crash-resume marker)"));
        return paths;
    }
    try {
        paths.completed = localRescueCompletedPath();
    } catch (...) {
        warn(QStringLiteral("[local-rescue] resolve marker path failed: ") + currentError()
             + QStringLiteral("\n (continue without crash-resume marker)"));
    }
    return paths;
}

void terminalStep(qint64 generation)
{
    if (sessionFence().authGeneration() == generation) {
        try {
            localRescueSteps().publishUnauthenticated();
        } catch (...) {
            warn(QStringLiteral("[local-rescue] publish unauthenticated failed: ") + currentError());
        }
    } else {
        warn(QStringLiteral(
            "[local-rescue] skip late unauthenticated terminal because a newer auth boundary owns the session"));
    }
    try {
        runtimeLogFile().flushRuntimeLogNow();
    } catch (...) {
    }
}

QCoro::Task<bool> rescueRun(ProviderContainer &container, int attempt, qint64 generation)
{
    const qint64 startedAtMs = clock().nowUs() / 1000;
    const MarkerPaths paths = resolveMarkerPaths();
    const QString attemptText = QString::number(attempt);
    checkpoint(QStringLiteral("start"), {{QStringLiteral("attempt"), attemptText}});
    if (paths.pending) {
        if (paths.completed)
            (void)clearLocalRescueMarker(*paths.completed);
        const LocalRescueMarker pending{kLocalRescueSchemaVersion, QString::fromLatin1(kLocalRescuePhaseCleaning),
                                        attempt, startedAtMs, std::nullopt};
        if (!writeLocalRescueMarker(*paths.pending, pending) && attempt > 0) {
            warn(QStringLiteral("[local-rescue] auto-resume attempt=") + attemptText
                 + QStringLiteral(": pending marker write FAILED (likely AV/EDR write-lock on dataDir); aborting "
                                  "destructive reset to avoid unbounded re-wipe — routing caller to manual screen"));
            checkpoint(QStringLiteral("abort"), {{QStringLiteral("attempt"), attemptText},
                                                 {QStringLiteral("reason"), QStringLiteral("pending-marker-write-failed")}});
            runtimeLogFile().flushRuntimeLogNow();
            co_return false;
        }
    }

    std::optional<RescueOutcome> outcome;
    std::exception_ptr failure;
    try {
        outcome = co_await runRescueSteps(container, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    bool result = false;
    if (outcome) {
        const bool stale = sessionFence().authGeneration() != generation;
        if (outcome->localState && outcome->accountPrefs && !stale) {
            if (paths.pending) {
                const LocalRescueMarker done{kLocalRescueSchemaVersion,
                                             QString::fromLatin1(kLocalRescuePhaseCompleted), attempt, startedAtMs,
                                             std::nullopt};
                if (paths.completed)
                    (void)writeLocalRescueMarker(*paths.completed, done);
                if (clearLocalRescueMarker(*paths.pending) && paths.completed)
                    (void)clearLocalRescueMarker(*paths.completed);
            }
            checkpoint(QStringLiteral("done"), {{QStringLiteral("attempt"), attemptText}});
            result = true;
        } else {
            warn(QStringLiteral("[local-rescue] critical destruction incomplete (localState=") +
                 boolText(outcome->localState) + QStringLiteral(", accountPrefs=") + boolText(outcome->accountPrefs)
                 + QStringLiteral(", stale=") + boolText(stale)
                 + QStringLiteral(") —— keep pending marker, do NOT write completed sidecar"));
            checkpoint(QStringLiteral("incomplete"), {{QStringLiteral("attempt"), attemptText},
                                                      {QStringLiteral("local_state_cleared"), boolText(outcome->localState)},
                                                      {QStringLiteral("account_prefs_cleared"), boolText(outcome->accountPrefs)},
                                                      {QStringLiteral("stale"), boolText(stale)}});
        }
    }
    terminalStep(generation);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace

QCoro::Task<> LocalRescueSteps::stopRefreshCoordinator()
{
    logoutTeardownSteps().resetRevisionCoordinator();
    co_return;
}

void LocalRescueSteps::invalidateSubscriptionSession()
{
    if (SubscriptionService *service = installedSubscriptionService().current())
        service->invalidateSession();
}

void LocalRescueSteps::invalidateCoordinator(const QString &reason)
{
    startupCoordinator().invalidateForAuthBoundary(reason);
}

void LocalRescueSteps::resetLoginFirst()
{
    LoginFirstOrchestrator::instance().reset();
}

void LocalRescueSteps::resetShopAndRefreshCoordinator()
{
    LogoutTeardownSteps &steps = logoutTeardownSteps();
    steps.resetShopData();
    steps.resetAccountRefresh();
    steps.resetPurchaseIntent();
}

void LocalRescueSteps::resetStartLatch()
{
    logoutTeardownSteps().resetRunIntent();
}

QCoro::Task<> LocalRescueSteps::resetSupportSession() { co_await resetCustomerServiceSession(); }
bool LocalRescueSteps::proxyRunning() { return logoutTeardownSteps().proxyRunning(); }
QCoro::Task<> LocalRescueSteps::stopVpn() { co_await logoutTeardownSteps().stopProxy(); }

void LocalRescueSteps::resetSubscriptionMemory()
{
    resetInMemoryForLocalDataRescue();
}

QCoro::Task<> LocalRescueSteps::stopTrafficSample() { co_await logoutTeardownSteps().stopTrafficRecorder(); }

QCoro::Task<> LocalRescueSteps::clearLocalAccountState(ProviderContainer &container)
{
    co_await LocalAccountStateCleaner::clear(container);
}

void LocalRescueSteps::cleanupTransientFiles()
{
    (void)cleanupPlaintextResidue(false);
}

QCoro::Task<> LocalRescueSteps::clearAccountPreferences()
{
    co_await SecureStorage::clearAccountState(false);
    if (!co_await SecureStorage::clearTokens())
        throw std::runtime_error("account-state clear did not durably remove auth credentials");
}

void LocalRescueSteps::clearDelayAuto() { logoutTeardownSteps().clearDelayTests(); }
void LocalRescueSteps::stopLatencyMonitor() { logoutTeardownSteps().stopLatencyMonitor(); }

QCoro::Task<> LocalRescueSteps::stopLan()
{
    LogoutTeardownSteps &steps = logoutTeardownSteps();
    steps.stopLanQuotaEnforcer();
    steps.stopLanClientTracker();
    co_return;
}
QCoro::Task<bool> LocalRescueSteps::purgeAllTrafficSamples()
{
    placeholderReached(QStringLiteral("rescue.trafficPurge"));
    co_return false;
}

void LocalRescueSteps::publishUnauthenticated()
{
    AuthService &auth = AuthService::instance();
    auth.setCurrentUser(std::nullopt);
    auth.setAuthState(AuthState::unauthenticated);
}

LocalRescueSteps &localRescueSteps()
{
    static LocalRescueSteps fallback;
    return installedLocalRescueSteps().currentOr(fallback);
}

QCoro::Task<bool> runLocalRescue(ProviderContainer &container, int attempt)
{
    // A rescue of this generation is already on the lane: the teardown
    // runner joins it, and the caller gets that run's own result.
    std::optional<RunningRescue> &running = runningRescue();
    if (running && running->key == teardownJoinKey() && sessionFence().teardownKey() == running->key) {
        const std::shared_ptr<bool> joined = running->result;
        co_await sessionFence().runDestructiveTeardown(QString::fromLatin1(kTeardownLocalRescue),
                                                       QString::fromLatin1(kTeardownLocalRescue),
                                                       [](qint64) -> QCoro::Task<> { co_return; });
        co_return *joined;
    }
    auto result = std::make_shared<bool>(true);
    ProviderContainer *target = &container;
    const SettleSignal done = sessionFence().runDestructiveTeardown(
        QString::fromLatin1(kTeardownLocalRescue), QString::fromLatin1(kTeardownLocalRescue),
        [result, target, attempt](qint64 generation) -> QCoro::Task<> {
            *result = false;
            *result = co_await rescueRun(*target, attempt, generation);
        });
    running = RunningRescue{sessionFence().teardownKey().value_or(QString()), result};
    co_await done;
    if (running && running->result == result)
        running.reset();
    co_return *result;
}

void resetInMemoryForLocalDataRescue()
{
    if (SubscriptionService *service = installedSubscriptionService().current())
        service->resetInMemoryForLocalDataRescue();
    else
        dropConfigEncryptionKey();
}

QCoro::Task<> LocalAccountStateCleaner::clear(ProviderContainer &container)
{
    // Profiles: their files, the rows, the list and the selection.
    try {
        const auto rows = co_await ProfileAccessor(&appDatabase()).watchProfilesQuery().get();
        if (!rows)
            throw std::runtime_error(rows.error().message.toStdString());
        int failures = 0;
        for (const Profile &profile : *rows) {
            const qint64 id = profile.id;
            try {
                co_await runInProfileOwnerQueue(
                    QStringLiteral("delete#") + QString::number(id),
                    [id](ProfileOwnerContext hold) -> QCoro::Task<> { co_await deleteProfileFiles(id, hold); });
            } catch (...) {
                ++failures;
                warn(QStringLiteral("[local-account-cleaner] .bin delete failed (id=") + QString::number(id)
                     + QStringLiteral("): ") + currentError() + u'\n');
            }
            const QString yaml = profileYamlPath(id);
            if (QFileInfo::exists(yaml) && !QFile::remove(yaml)) {
                ++failures;
                warn(QStringLiteral("[local-account-cleaner] legacy yaml delete failed (id=") + QString::number(id)
                     + QStringLiteral(", path=") + yaml + QStringLiteral("): remove failed\n"));
            }
            const QString providers = profilesDirPath() + u'/' + QString::number(id) + QStringLiteral("/providers");
            if (QFileInfo(providers).isDir() && !QDir(providers).removeRecursively()) {
                ++failures;
                warn(QStringLiteral("[local-account-cleaner] providers dir delete failed (id=") + QString::number(id)
                     + QStringLiteral(", path=") + providers + QStringLiteral("): remove failed\n"));
            }
        }
        const auto replaced = co_await replaceStoredProfiles(container, appDatabase(), {});
        if (!replaced)
            throw std::runtime_error(replaced.error().toStdString());
        container.set(currentProfileIdProvider, std::optional<qint64>());
        dropConfigEncryptionKey();
        info(QStringLiteral("[local-account-cleaner] profiles + selected id cleared (count=")
             + QString::number(rows->size()) + QStringLiteral(", file_failures=") + QString::number(failures)
             + QStringLiteral(", purgeRuntimeLogs=false)"));
    } catch (...) {
        warn(QStringLiteral("[local-account-cleaner] profiles step failed: ") + currentError());
    }
    try {
        co_await proxyChainService().clearChainForAccountSwitch();
    } catch (...) {
        warn(QStringLiteral("[local-account-cleaner] proxy-chain step failed: ") + currentError());
    }
    try {
        userRuleService().clearUserRulesForAccountSwitch();
    } catch (...) {
        warn(QStringLiteral("[local-account-cleaner] user-rules step failed: ") + currentError());
    }
    try {
        internalNetworkService().clearInternalNetworkForAccountSwitch();
    } catch (...) {
        warn(QStringLiteral("[local-account-cleaner] internal-network step failed: ") + currentError());
    }
    try {
        userRuleService().deleteUserRuleArchives();
        co_await proxyChainService().deleteChainExitArchives();
        InternalNetworkService::deleteScopedArchives();
    } catch (...) {
        warn(QStringLiteral("[local-account-cleaner] scoped-archive step failed: ") + currentError());
    }
    try {
        if (!co_await localRescueSteps().purgeAllTrafficSamples())
            warn(QStringLiteral("[local-account-cleaner] traffic-sample purge unverified (files stay encrypted; 30d "
                                "sweep remains the fallback)"));
    } catch (...) {
        info(QStringLiteral("[local-account-cleaner] traffic-sample purge step failed: ") + currentError());
    }
}

} // namespace bw
