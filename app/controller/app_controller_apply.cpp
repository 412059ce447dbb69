// applyProfile: one apply at a time around the configuration pipeline, with
// the first read of the stored profile, one self-healing fetch when its file
// is gone, the checks between the steps and the clean-up on every exit.

#include "controller/app_controller.h"

#include "config/setup_state_check.h"
#include "controller/controller_action.h"
#include "controller/controller_neighbours.h"
#include "core/app_state_ops.h"
#include "core/delay_waves.h"
#include "core/core_client.h"
#include "core/startup_neighbours.h"
#include "models/records/app_log.h"
#include "models/records/vault_outcomes.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "models/state/shared_helpers.h"
#include "models/values/enum_support.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"
#include "storage/db/app_database.h"
#include "storage/files/storage_error.h"
#include "storage/vault/handoff_store.h"
#include "storage/vault/prepare_for_core_read.h"
#include "storage/vault/stored_profile_reads.h"

namespace bw {

namespace {

// Bounds the wait of a non-critical apply for the core restarts handed over to it, so 60000 means
// one minute. A critical apply waits for them without this bound.
constexpr qint64 kRestartHandoffWaitMs = 60000;

QString idText(const std::optional<qint64> &id)
{
    return id ? QString::number(*id) : QStringLiteral("null");
}

// A failing log line never changes an apply.
void applyLog(const QString &text, LogLevel level = LogLevel::error)
{
    // The completion line of an apply is written through here just before the lock's signal is
    // completed. An exception from logging at that point would skip the completion that wakes the
    // waiting applies.
    try {
        appLog(text, level);
    } catch (...) {
    }
}

// An exception_ptr cannot be asked for its type, so the error is thrown again and caught by
// reference, which also matches classes derived from E. The pointer must not be null; coreRead
// calls this only after it has stored a failure.
template <class E>
bool holds(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Awaits the receipts one after another and keeps their order. The list is taken by value so that
// the coroutine frame owns it across each suspension. Each entry gives one result, nullopt for a
// null receipt, so a non-empty input can never give an empty list; applyProfile uses that to
// recognise a timeout.
QCoro::Task<QList<std::optional<ConfigApplyReceipt>>> awaitAll(QList<RestartHandoffRegistry::Receipt> pending)
{
    QList<std::optional<ConfigApplyReceipt>> results;
    for (const RestartHandoffRegistry::Receipt &receipt : pending)
        results.append(receipt ? co_await *receipt : std::nullopt);
    co_return results;
}

} // namespace

// The state of one apply. It lives in the frame of applyProfile and the steps take it by
// reference, which holds only while applyProfile is suspended waiting for them. Work that may
// outlast the apply must copy what it needs instead.
struct AppController::ApplyRun
{
    ApplyProfileOptions options;
    QString cid;
    QString prefix;
    // The authentication generation and the sequence number are taken on entry, before the wait
    // for the lock. An account change during that wait therefore counts as a change of owner.
    qint64 entryAuthGen = 0;
    qint64 seq = 0;
    // Unlike the generation above, the session and the profile id are read once the lock is held,
    // so they describe the moment the work begins.
    qint64 entrySession = 0;
    std::optional<qint64> profileId;
    // Decides whether the clean-up gets the profile id: a run that stopped before its first read
    // passes none.
    bool readReached = false;
    // Set on the one path of applyProfileSteps that returns no receipt. If it is false and nothing
    // was thrown, the result is sure to hold a receipt.
    bool normalEnd = false;
    // Empty after a read that neither threw nor set an early receipt means that there was no
    // stored configuration to read.
    std::optional<CoreReadSource> readDescriptor;
    std::optional<ConfigApplyReceipt> setupReceipt;
    // A TransientConfigIoTimeout caught inside the setup step, put aside so that the action runner
    // does not handle it as an ordinary failure.
    std::exception_ptr kept;

    // A run without a lease belongs to no start-up attempt, so it counts as current and cannot be
    // superseded.
    bool leaseCurrent() const { return !options.lease || options.lease->isCurrent(); }
    bool ownerCurrent() const { return isAuthOwnerCurrent(entryAuthGen) && leaseCurrent(); }
    // Stamps the outcome with the identity taken at entry, not with the present one, so a caller
    // can compare the receipt's generation with the current one, as the end of applyProfile does.
    ConfigApplyReceipt receipt(ConfigApplyOutcome outcome, const char *reason) const
    {
        return ConfigApplyReceipt{outcome, profileId, entryAuthGen, seq, QString::fromUtf8(reason)};
    }
};

bool AppController::isAuthOwnerCurrent(qint64 authGen)
{
    return startupNeighbours().authGenerationCurrent(authGen);
}

SetupParams AppController::buildSetupParams() const
{
    SetupParams params;
    const OrderedMap<QString, QString> selected = m_container->read(selectedMapProvider);
    for (auto it = selected.begin(); it != selected.end(); ++it)
        params.selectedMap.insert(it.key(), it.value());
    params.testUrl = m_container->read(appSettingProvider).testUrl;
    return params;
}

// A failed write of the flag is logged and dropped: setupConfig gets this method as a callback,
// and an indicator must not make a configuration step fail.
void AppController::setLoadingFlag(bool flag)
{
    try {
        m_container->set(uiRefreshLoadingProvider, flag);
    } catch (...) {
        appLog(QStringLiteral("[ui-refresh] loading 标志写失败(忽略): ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

// The number serves as a signal. Adding one, say from 4 to 5, gives the provider a value that
// differs from the last, so the request shows as a change.
void AppController::requestIpRecheck()
{
    m_container->set(checkIpNumProvider, m_container->read(checkIpNumProvider) + 1);
}

qint64 AppController::getSortNum()
{
    return bw::getSortNum(*m_container);
}

// The lane is built on first use and then kept, so the setups of this controller share one. An
// exception from a lane task ends in the log and does not reach the apply that queued it.
RefreshLane &AppController::uiRefreshLane()
{
    if (!m_uiRefreshLane)
        m_uiRefreshLane = std::make_unique<RefreshLane>(
            [](RefreshTask task) -> QCoro::Task<void> { co_await task(); },
            [](std::exception_ptr error) {
                appLog(QStringLiteral("[ui-refresh] 车道任务抛出(fail-open): ") + exceptionText(error) +
                           QStringLiteral("\n(no stack)"),
                       LogLevel::warning);
            });
    return *m_uiRefreshLane;
}

// With the outerAll presenter the messages are left to the outer caller and nothing is shown here.
// A notice that fails to show is dropped, since it must not alter the outcome.
void AppController::notify(const ApplyRun &run, const QString &text)
{
    if (run.options.presenter == ApplyPresenter::outerAll)
        return;
    try {
        globalState().showNotifier(text);
    } catch (...) {
    }
}

// Settles a read that ran into the transient timeout, in one of two ways. A critical run gets the
// original exception back, so that its caller can decide on a retry; any other run shows a notice
// and ends with an indeterminate receipt. The leg only labels the log line.
QCoro::Task<ConfigApplyReceipt> AppController::handleTransientConfigIo(ApplyRun &run, std::exception_ptr error,
                                                                       const QString &leg)
{
    const QString text = exceptionText(error);
    if (run.options.critical) {
        applyLog(run.prefix + QStringLiteral("准备配置 I/O 暂时无法结清(") + leg + QStringLiteral(": ") + text +
                 QStringLiteral(")—— **关键腿**,原样上抛让协调器 / 恢复器决定重试(绝不在这里吞成 receipt)"));
        std::rethrow_exception(error);
    }
    notify(run, QStringLiteral("线路配置读取失败，请稍后重试"));
    applyLog(run.prefix + QStringLiteral("准备配置 I/O 暂时无法结清(") + leg + QStringLiteral(": ") + text +
             QStringLiteral(")—— 非关键腿结清为 indeterminate(结局不明,重试有意义)"));
    co_return run.receipt(ConfigApplyOutcome::indeterminate, "transient-config-io-timeout");
}

// The answer has four forms: a source to use; nullopt with early set, a final receipt for the
// caller to return; nullopt with early empty, no stored configuration; or an exception. Callers
// must look at early before they take nullopt as a missing file.
QCoro::Task<std::optional<CoreReadSource>> AppController::coreRead(ApplyRun &run, bool selfHeal,
                                                                   std::optional<ConfigApplyReceipt> &early)
{
    const qint64 startedAt = clock().monotonicMs();
    const std::optional<CoreConnectionToken> token = m_client->connectionToken();
    // Ties the read to the connection of this moment through its serial; with no connection the
    // value stays empty.
    const std::optional<qint64> connection =
        token ? std::optional<qint64>(qint64(token->serial)) : std::optional<qint64>();
    // The check may outlive this apply (a background refill keeps it), so it
    // holds copies, not the run.
    const qint64 authGen = run.entryAuthGen;
    const std::optional<StartupAttemptLease> lease = run.options.lease;
    OwnerCheck check = [authGen, lease] { return isAuthOwnerCurrent(authGen) && (!lease || lease->isCurrent()); };
    // A co_await is not allowed inside a catch handler, and the timeout branch below needs one.
    // The exception is therefore stored first and sorted after the try block.
    std::exception_ptr failure;
    std::optional<CoreReadSource> source;
    try {
        source = co_await prepareForCoreRead(run.profileId, run.entryAuthGen, std::move(check), true, connection);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (!selfHeal)
            appLog(run.prefix + QStringLiteral("prepare_for_core_read end in ") +
                   QString::number(clock().monotonicMs() - startedAt) + QStringLiteral("ms path=") +
                   (source ? QStringLiteral("ok") : QStringLiteral("null")));
        co_return source;
    }
    if (holds<HandoffOwnerLostException>(failure)) {
        applyLog(run.prefix + (selfHeal ? QStringLiteral("自愈重读期间账号归属已变更(")
                                        : QStringLiteral("准备配置期间账号归属已变更(")) +
                     exceptionText(failure) + QStringLiteral(") → 本次不读、不写、不发送"),
                 LogLevel::warning);
        // The ownership check joins two conditions, so the exception alone does not tell which one
        // failed. If the lease still holds, the account changed and the run is notApplied; if not,
        // a newer start-up attempt took over and it is superseded.
        early = run.leaseCurrent()
                    ? run.receipt(ConfigApplyOutcome::notApplied, "auth-owner-lost-before-read")
                    : run.receipt(ConfigApplyOutcome::superseded, selfHeal
                                                                      ? "startup-attempt-superseded-during-self-heal-read"
                                                                      : "startup-attempt-superseded-during-first-read");
        co_return std::nullopt;
    }
    if (holds<TransientConfigIoTimeout>(failure)) {
        early = co_await handleTransientConfigIo(run, failure,
                                                 selfHeal ? QStringLiteral("self-heal-reread") : QStringLiteral("first-read"));
        co_return std::nullopt;
    }
    // This stands before the StorageError branch on purpose of order: on the re-read after a
    // fetch, an unreadable file is thrown to the caller, while on the first read it becomes a
    // receipt.
    if (selfHeal)
        std::rethrow_exception(failure);
    if (holds<StorageError>(failure)) {
        notify(run, QStringLiteral("客户端配置异常，请联系客服"));
        early = run.receipt(ConfigApplyOutcome::notApplied, "profile-unreadable");
        co_return std::nullopt;
    }
    // An unknown failure of the first read is shown and still thrown, because no receipt describes
    // it.
    notify(run, QStringLiteral("线路配置读取失败，请稍后重试"));
    std::rethrow_exception(failure);
}

// Runs setupConfig under the action runner and leaves its result in the run: setupReceipt on
// success, kept on a transient timeout. Both stay empty if the runner swallows another error, and
// applyProfile then reports the outcome as indeterminate.
QCoro::Task<void> AppController::runSetupConfig(ApplyRun &run)
{
    ApplyRun *r = &run;
    AppController *self = this;
    // The captures of a coroutine lambda live in the function object and not in the coroutine
    // frame, so that object must stay alive until the step has finished. The run behind the
    // pointer does, because this method is awaited by its owner.
    std::function<QCoro::Task<void>()> step = [self, r]() -> QCoro::Task<void> {
        SetupConfigInputs in;
        in.client = self->m_client;
        in.store = &handoffStore();
        in.profileId = r->profileId;
        in.authGen = r->entryAuthGen;
        in.seq = r->seq;
        in.lease = r->options.lease;
        in.descriptor = r->readDescriptor;
        in.patchConfig = self->m_container->read(patchClashConfigProvider);
        ProviderContainer *container = self->m_container;
        // The patch configuration and the parameters are read once, when the step starts. The TUN
        // switch, the current profile and the ownership checks are passed as functions, so
        // setupConfig sees their value at the moment it asks.
        in.realTunEnable = [container] { return container->read(realTunEnableProvider); };
        in.params = self->buildSetupParams();
        in.cid = r->cid;
        in.awaitGroupsRefresh = r->options.awaitGroupsRefresh;
        in.currentProfileId = [container] { return container->read(currentProfileIdProvider); };
        in.setLoadingFlag = [self](bool flag) { self->setLoadingFlag(flag); };
        in.isAuthOwnerCurrent = &AppController::isAuthOwnerCurrent;
        in.isAuthenticated = [] { return controllerNeighbours().authState() == AuthState::authenticated; };
        // Fetches only a profile that is still in the list; for an id that has been removed it
        // returns nullopt without a download. The entry is copied out because the list may change
        // while the download is awaited.
        in.downloadProfileIfMissing = [container](qint64 id) -> QCoro::Task<std::optional<Profile>> {
            std::optional<Profile> listed;
            for (const Profile &p : container->read(profilesProvider))
                if (p.id == id)
                    listed = p;
            if (!listed)
                co_return std::nullopt;
            std::optional<Profile> fetched = co_await controllerNeighbours().downloadProfileIfMissing(*listed);
            if (fetched) {
                // Storing the new row is secondary: if the database refuses it, the failure is
                // logged and the fetched profile is still handed to the setup.
                const StoreResult<qint64> stored = co_await replaceProfileInList(*container, appDatabase(), *fetched);
                if (!stored.hasValue())
                    appLog(QStringLiteral("[apply] re-downloaded profile row not stored: ") + stored.error(),
                           LogLevel::warning);
            }
            co_return fetched;
        };
        in.requestAdminAtStartup = [](bool tun) { return controllerNeighbours().requestAdminAtStartup(tun); };
        in.isListedProfile = [container](qint64 id) {
            const auto profiles = container->read(profilesProvider);
            return std::any_of(profiles.begin(), profiles.end(), [id](const Profile &p) { return p.id == id; });
        };
        in.setupState = [container](std::optional<qint64> id) { return awaitSetupState(*container, id); };
        in.getProfile = [self](GetProfileRequest request) { return self->getProfile(std::move(request)); };
        in.requestIpRecheck = [self] { self->requestIpRecheck(); };
        // Holds its own copies of the correlation id and the flag, so the refresh does not depend
        // on the run still being there when it is carried out.
        PostApplyRefresh refresh = [cid = r->cid, awaited = r->options.awaitGroupsRefresh](
                                       std::function<bool()> stillCurrent) {
            return controllerNeighbours().refreshGroupsAndProviders(cid, awaited, std::move(stillCurrent));
        };
        try {
            r->setupReceipt = co_await setupConfig(std::move(in), self->uiRefreshGeneration, std::move(refresh),
                                                   &self->uiRefreshLane());
        } catch (const TransientConfigIoTimeout &) {
            // Stored instead of thrown, so the runner ends normally and its loading state is
            // closed first. applyProfileSteps then passes the timeout to handleTransientConfigIo.
            r->kept = std::current_exception();
        }
    };
    SafeRunOptions options;
    options.asNotice = true;
    options.rethrow = run.options.rethrow;
    const ApplyPresenter presenter = run.options.presenter;
    options.errorMapper = [presenter](const std::exception_ptr &error) -> std::optional<ApplyFailureNotice> {
        return applyErrorNoticeFor(error, presenter);
    };
    // A retry is a new apply, forced and silent. It does not carry over the lease, the critical
    // flag or the correlation id of the failed run.
    options.retry = [self] {
        ApplyProfileOptions again;
        again.force = true;
        again.silence = true;
        // The controller and the options are parameters, not captures, because the temporary
        // closure is gone at the end of this statement while the coroutine may still be suspended.
        // Nobody awaits the task, so its exceptions end here.
        [](AppController *c, ApplyProfileOptions o) -> QCoro::Task<void> {
            try {
                co_await c->applyProfile(std::move(o));
            } catch (...) {
            }
        }(self, std::move(again));
    };
    // A silent apply passes no tag, so it does not mark the proxies as loading.
    const std::optional<LoadingTag> tag =
        run.options.silence ? std::optional<LoadingTag>() : std::optional<LoadingTag>(LoadingTag::proxies);
    try {
        co_await runControllerAction(m_loading, std::move(step), tag, std::move(options));
    } catch (...) {
        // If a timeout has been kept, a later error from the runner must not replace it: the
        // timeout decides between a retry and a receipt. Without a kept timeout the error goes on
        // to the caller.
        if (!run.kept)
            throw;
        applyLog(run.prefix + QStringLiteral("loading finalizer failed while preserving TransientConfigIoTimeout: ") +
                     exceptionText(std::current_exception()) + QStringLiteral("\n(no stack)"),
                 LogLevel::warning);
    }
}

// Does the work under the lock and returns a receipt as soon as a condition ends the run. Each
// await lets other work in, so the lease, the sign-in state and the session are looked at again
// after the waits. Returning nullopt means that the setup step was run to its end.
QCoro::Task<std::optional<ConfigApplyReceipt>> AppController::applyProfileSteps(ApplyRun &run)
{
    const ApplyProfileOptions &o = run.options;
    using O = ConfigApplyOutcome;

    // The wait for the lock may have outlasted the start-up attempt that asked for this apply.
    if (!run.leaseCurrent())
        co_return run.receipt(O::superseded, "startup-attempt-superseded-after-lock");
    // With force set, needsSetup is not even evaluated.
    if (!o.force && !co_await needsSetup(*m_container))
        co_return run.receipt(O::notApplied, "need-setup-false");
    if (controllerNeighbours().authState() == AuthState::unauthenticated)
        co_return run.receipt(O::notApplied, "unauthenticated");
    if (!run.profileId) {
        applyLog(run.prefix +
                     QStringLiteral("没有选中的 profile —— 不下发配置(避免向内核推一份没有归属的配置,反直觉 #3)"),
                 LogLevel::warning);
        co_return run.receipt(O::notApplied, "no-profile-selected");
    }

    // Set before the read, not after it, so that the clean-up also gets the profile id when the
    // read itself throws.
    run.readReached = true;
    std::optional<ConfigApplyReceipt> early;
    run.readDescriptor = co_await coreRead(run, false, early);
    if (early)
        co_return early;
    if (!run.leaseCurrent())
        co_return run.receipt(O::superseded, "startup-attempt-superseded-after-first-read");

    // No stored configuration was found. Signing out during the read can be the reason, so the
    // sign-in state is tested first and no fetch is begun for an account that is gone.
    if (!run.readDescriptor) {
        if (controllerNeighbours().authState() == AuthState::unauthenticated)
            co_return run.receipt(O::notApplied, "unauthenticated-mid-apply");
        if (o.critical) {
            applyLog(run.prefix + QStringLiteral("path=null on critical startup/recovery path (currentId=") +
                         idText(run.profileId) +
                         QStringLiteral(", .bin missing) — NOT self-fetching (would deadlock startup runner via "
                                        "restartStartup self-coalesce, C16-B); skip apply, let login-first/refresh "
                                        "fetch fresh config"),
                     LogLevel::warning);
            co_return run.receipt(O::notApplied, "bin-missing-critical-path");
        }
        // Both this guard and the critical one above must come before the fetch below. Here a
        // refresh waits for this apply; if the apply then asked for a refresh, it would join the
        // one waiting for it and neither would end.
        if (o.fromFetch) {
            applyLog(run.prefix +
                         QStringLiteral("path=null 且本次 apply 由订阅 fetch 发起 —— 不自发 fetch(会 self-join "
                                        "到正在等自己的那次刷新,`_fetchInFlight` 与 `_applyProfileLock` "
                                        "将永不释放)。诚实早退,由调用方决定重试。currentId=") +
                         idText(run.profileId),
                     LogLevel::warning);
            co_return run.receipt(O::notApplied, "bin-missing-under-fetch");
        }
        if (m_selfHealInFlight) {
            notify(run, QStringLiteral("线路配置更新失败，请重新登录"));
            co_return run.receipt(O::notApplied, "bin-missing");
        }
        m_selfHealInFlight = true;
        notify(run, QStringLiteral("正在更新线路配置…"));
        // refreshSubscriptionConfig answers with a failure text, so an empty value means success.
        std::optional<QString> fetchFailure;
        try {
            fetchFailure = co_await controllerNeighbours().refreshSubscriptionConfig();
        } catch (...) {
            // The flag is cleared on the throwing path too; left set, it would turn away later
            // attempts to fetch a missing file.
            m_selfHealInFlight = false;
            throw;
        }
        m_selfHealInFlight = false;
        if (fetchFailure) {
            notify(run, QStringLiteral("线路配置更新失败，请检查网络后重试"));
            co_return run.receipt(O::notApplied, "auto-recover-in-flight");
        }
        // The fetch is followed by exactly one more read. If that finds nothing either, the run
        // ends with a receipt and does not fetch again.
        run.readDescriptor = co_await coreRead(run, true, early);
        if (early)
            co_return early;
        if (!run.leaseCurrent())
            co_return run.receipt(O::superseded, "startup-attempt-superseded-after-self-heal-read");
        if (!run.readDescriptor)
            co_return run.receipt(O::notApplied, "self-fetch-no-readable-profile");
        appLog(run.prefix + QStringLiteral("自愈 fetch 成功,就地续跑本次 apply (profile=") + idText(run.profileId) +
               QLatin1Char(')'));
    }

    // Guards against a configuration of the previous session: with 7 at entry and 8 now, the run
    // stops before setupConfig is called.
    const qint64 sessionNow = controllerNeighbours().sessionGeneration();
    if (sessionNow != run.entrySession) {
        appLog(QStringLiteral("[apply] session generation changed mid-apply (entry=") +
                   QString::number(run.entrySession) + QStringLiteral(", now=") + QString::number(sessionNow) +
                   QStringLiteral("); skipping setupConfig"),
               LogLevel::warning);
        co_return run.receipt(O::notApplied, "session-generation-changed");
    }
    if (!run.leaseCurrent())
        co_return run.receipt(O::superseded, "startup-attempt-superseded-before-setup-config");

    co_await runSetupConfig(run);
    // The kept timeout is settled before the lease is tested, so a critical caller gets its
    // exception even if the lease has run out meanwhile.
    if (run.kept)
        co_return co_await handleTransientConfigIo(run, run.kept, QStringLiteral("setup-config-read"));
    if (!run.leaseCurrent())
        co_return run.receipt(O::superseded, "startup-attempt-superseded-after-setup-config");
    // By now setupConfig has run, so a changed session can only be recorded; the receipt of the
    // setup stands.
    const qint64 sessionAfter = controllerNeighbours().sessionGeneration();
    if (sessionAfter != run.entrySession)
        appLog(QStringLiteral("[apply] session generation changed during setupConfig (entry=") +
                   QString::number(run.entrySession) + QStringLiteral(", now=") + QString::number(sessionAfter) +
                   QStringLiteral("); next apply will overwrite"),
               LogLevel::warning);
    run.normalEnd = true;
    co_return std::nullopt;
}

// Takes the lock, runs the steps, does the exit steps on each path and only then waits for
// restarts that took over part of the work. Callers may overlap: each waits its turn and then
// reads the selected profile afresh.
QCoro::Task<ConfigApplyReceipt> AppController::applyProfile(ApplyProfileOptions options)
{
    ApplyRun run;
    run.options = std::move(options);
    run.entryAuthGen = startupNeighbours().currentAuthGeneration();
    // Numbers the calls in order of arrival, before the lock, so the sequence does not tell which
    // apply ran first.
    run.seq = ++m_applySeq;
    run.cid = run.options.cid.value_or(nextApplyCorrelationId());
    run.prefix = QStringLiteral("[apply cid=") + run.cid + QStringLiteral("] ");
    const qint64 startedAt = clock().monotonicMs();
    appLog(run.prefix + QStringLiteral("start force=") + boolText(run.options.force) + QStringLiteral(" silence=") +
           boolText(run.options.silence) + QStringLiteral(" lockHeld=") + boolText(bool(m_applyLock)));

    // A loop and not a single test, because one completion can wake several waiters. If B and C
    // wait for A, B may take the lock first; C then finds B's signal and waits again.
    while (m_applyLock) {
        // The local copy keeps the signal alive while it is awaited, as the member may be reset or
        // replaced in that time.
        const std::shared_ptr<SettleSignal> held = m_applyLock;
        co_await *held;
    }
    const auto owner = std::make_shared<SettleSignal>();
    // The signal's address is the key under which restarts hand their receipts to this apply. The
    // registry is opened for it before the lock becomes visible as taken.
    m_restartHandoffs.openRestartHandoffOwner(owner.get());
    // No co_await may be placed between the loop's last test and this assignment, or two waiters
    // could both find the lock free.
    m_applyLock = owner;

    // Read after the wait, so a profile chosen while another apply was running is the one applied.
    run.profileId = m_container->read(currentProfileIdProvider);
    m_container->set(applyPreparingProvider, true);
    run.entrySession = controllerNeighbours().sessionGeneration();

    std::optional<ConfigApplyReceipt> result;
    // The failure is stored so that the exit steps below, one of which is awaited, can run before
    // it is thrown again.
    std::exception_ptr failure;
    try {
        result = co_await applyProfileSteps(run);
    } catch (...) {
        failure = std::current_exception();
    }

    // The exit steps, on every path.
    try {
        co_await cleanupTransientFiles(run.readReached ? run.profileId : std::nullopt);
    } catch (...) {
        appLog(QStringLiteral("[apply] cleanupTransientFiles failed in finally: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    // A try block of its own, so a failed clean-up does not leave the preparing flag on.
    try {
        m_container->set(applyPreparingProvider, false);
    } catch (...) {
        appLog(QStringLiteral("[apply] preparing-flag clear failed in finally: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    // Collected under the owner's key while the lock is still held; the list is then awaited
    // without the lock.
    const QList<RestartHandoffRegistry::Receipt> handoffs = m_restartHandoffs.takeRestartHandoffs(owner.get());
    if (m_applyLock == owner)
        m_applyLock.reset();
    applyLog(run.prefix + QStringLiteral("complete in ") + QString::number(clock().monotonicMs() - startedAt) +
                 QStringLiteral("ms"),
             LogLevel::info);
    // Comes after the member is reset: a waiter resumed by this call would otherwise still find
    // the old lock in place.
    owner->complete();

    // A stored failure goes first, then an early receipt. Neither path waits for restart handoffs.
    if (failure)
        std::rethrow_exception(failure);
    if (!run.normalEnd)
        co_return *result;

    // The waiting is done with the lock released, because a restarted core may run its own
    // applyProfile, which needs the same lock. Waiting while holding it would block both.
    std::optional<ConfigApplyReceipt> deferred;
    if (!handoffs.isEmpty()) {
        applyLog(run.prefix + QStringLiteral("awaiting ") + QString::number(handoffs.size()) +
                     QStringLiteral(" restart handoff(s) (critical=") + boolText(run.options.critical) +
                     QLatin1Char(')'),
                 LogLevel::info);
        QList<std::optional<ConfigApplyReceipt>> settled;
        if (run.options.critical) {
            settled = co_await awaitAll(handoffs);
        } else {
            try {
                settled = (co_await withTimeout(awaitAll(handoffs), kRestartHandoffWaitMs))
                              .value_or(QList<std::optional<ConfigApplyReceipt>>());
                // The list of handoffs is not empty here, so an empty result can only come from
                // the timeout. It is thrown to share the log line with real failures, after which
                // the apply goes on without a receipt.
                if (settled.isEmpty())
                    throw TimeoutError(QStringLiteral("restart handoff"),
                                       std::chrono::milliseconds(kRestartHandoffWaitMs));
            } catch (...) {
                applyLog(run.prefix + QStringLiteral("non-critical restart handoff failed/timeout (fail-open): ") +
                             exceptionText(std::current_exception()) + QStringLiteral("\n(no stack)"),
                         LogLevel::warning);
                settled.clear();
            }
        }
        // The last receipt that is present wins: from A, none, B the result is B.
        for (const std::optional<ConfigApplyReceipt> &r : settled)
            if (r)
                deferred = r;
        applyLog(run.prefix + QStringLiteral("restart handoff(s) settled receipt=") +
                     (deferred ? toQString(memberName(deferred->outcome)) : QStringLiteral("unknown(start-path)")),
                 LogLevel::info);
    }
    if (!run.leaseCurrent())
        co_return run.receipt(ConfigApplyOutcome::superseded, "startup-attempt-superseded-after-restart-handoff");
    // Once a restart has taken over, its receipt replaces that of the setup. If it left none, what
    // reached the core is unknown and the outcome is indeterminate.
    if (!handoffs.isEmpty())
        co_return deferred ? *deferred
                           : run.receipt(ConfigApplyOutcome::indeterminate, "restart-handoff-via-start-path");
    // Only a configuration that was applied, by this run and for the account generation still in
    // force, becomes the start-up fact. Runs with a handoff have already returned above.
    if (run.setupReceipt &&
        (run.setupReceipt->outcome == ConfigApplyOutcome::appliedHandoff ||
         run.setupReceipt->outcome == ConfigApplyOutcome::appliedLegacy) &&
        run.setupReceipt->authGen == startupNeighbours().currentAuthGeneration())
        m_coordinator->promoteStartupFact(fromReceipt(*run.setupReceipt));
    // No receipt here means that the runner absorbed the error of the setup step, so neither
    // success nor failure can be claimed.
    co_return run.setupReceipt ? *run.setupReceipt
                               : run.receipt(ConfigApplyOutcome::indeterminate, "loading-run-swallowed");
}

} // namespace bw
