/*
 * Applies a profile's configuration to the core: it checks that the run still counts, builds the
 * document, encodes it as YAML, prepares a handoff, commits it and cleans up. doSetupConfig does
 * this work, and setupConfig wraps it with the groups refresh. The global lastSetupState is
 * replaced before the profile is read and put back when the run is dropped before the commit.
 * Applies share one fixed config file, so its writes and deletes go through the store's handoff
 * lane with a token that says whose write the file holds. The rest chooses failure notices and
 * keeps restart receipts per owner.
 */
#include "controller/config_apply.h"

#include "platform/secret_bytes.h"
#include "platform/secret_json.h"

#include <QScopeGuard>

#include "core/core_client.h"
#include "core/groups_refresh.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/shared_helpers.h"
#include "models/values/record_json.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/placeholder.h"
#include "platform/yaml.h"
#include "storage/files/storage_paths.h"
#include "storage/vault/handoff_store.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace bw {

namespace {

// Incremented before use, so the first token is 1 and 0 stays free to mean that no fixed write
// owns the file.
qint64 g_fixedWriteSeq = 0;

QString tokenText(qint64 token) { return QString::number(token); }


} // namespace

// Returns the token that a later delete must present. Ownership is recorded by the queued op
// itself, not here, so it changes in the same lane order as the file.
QCoro::Task<qint64> writeFixedConfigWithBudget(HandoffStore &store, QString yaml, qint64 budgetMs)
{
    const qint64 token = ++g_fixedWriteSeq;
    const QString path = configYamlPath();
    // Shared with the op, which can outlive this frame when the budget runs out first.
    auto written = std::make_shared<IoResult>();
    HandoffStore *storePtr = &store;
    auto op = [storePtr, yaml, path, token, written]() -> QCoro::Task<void> {
        QByteArray data = yaml.toUtf8();
        *written = co_await runInBackground([path, data] { return atomicReplace(path, data, true); });
        // The document in UTF-8; the write is done with it.
        zeroBytes(data);
        // The throw skips the owner update below, so a failed write leaves the previous owner
        // recorded.
        if (!written->ok)
            throw std::runtime_error(written->error.toStdString());
        storePtr->setFixedWriteOwner(token);
    };
    const FixedOpOutcome outcome = co_await runInHandoffLane(store, std::move(op), QStringLiteral("write-fixed"), budgetMs);
    if (outcome == FixedOpOutcome::indeterminate) {
        // The write still runs at the lane's tail; a delete queued behind it
        // removes what it leaves, unless a newer apply owns the file by then.
        [](HandoffStore &s, qint64 t) -> QCoro::Task<void> {
            // The coroutine takes the store and token as parameters because the closure is a
            // temporary that dies with the statement, while parameters live on in the coroutine
            // frame. The store is still a reference and must outlive this delete, whose budget is
            // 60000 ms.
            co_await deleteFixedConfigIfOwner(s, t, 60000);
        }(store, token);
        // Dereferencing the reason is valid here and below because stagingAbortReason is empty
        // only for done among the named outcomes.
        throw HandoffStagingTimeoutException(*stagingAbortReason(outcome), path);
    }
    if (outcome == FixedOpOutcome::failed)
        throw HandoffNoUsableSourceException(*stagingAbortReason(outcome), path);
    co_return token;
}

QCoro::Task<qint64> writeFixedConfig(HandoffStore &store, QString yaml)
{
    return writeFixedConfigWithBudget(store, std::move(yaml), kFixedWriteBudgetMs);
}

// Removes the fixed file only if the given token still owns it. With writes 5 and 6 both finished,
// a delete for 5 finds owner 6, keeps the file and still ends normally, since a newer write is no
// error.
QCoro::Task<FixedOpOutcome> deleteFixedConfigIfOwner(HandoffStore &store, qint64 token, qint64 budgetMs)
{
    // Zero means nothing was written on the caller's behalf, so the lane is not entered at all.
    if (token == 0)
        co_return FixedOpOutcome::done;
    HandoffStore *storePtr = &store;
    const QString path = configYamlPath();
    auto op = [storePtr, token, path]() -> QCoro::Task<void> {
        // Read inside the op rather than before queueing, because a write ahead of it in the lane
        // can still change the owner.
        const qint64 owner = storePtr->fixedWriteOwner();
        if (owner != token) {
            appLog(QStringLiteral("[handoff] 固定明文已归更新的写入(owner=") + tokenText(owner) +
                       QStringLiteral(" token=") + tokenText(token) + QStringLiteral(")→ 保留文件"),
                   LogLevel::info);
            co_return;
        }
        // A file that is already gone counts as removed, so repeating the delete does no harm.
        const bool removed = co_await runInBackground([path] { return !QFile::exists(path) || QFile::remove(path); });
        if (!removed)
            throw std::runtime_error("config.yaml could not be removed");
        // Reset only after the removal worked; after a failure the token still matches and the
        // delete can be tried again.
        storePtr->setFixedWriteOwner(0);
    };
    co_return co_await runInHandoffLane(store, std::move(op), QStringLiteral("delete-fixed"), budgetMs);
}

QCoro::Task<FixedOpOutcome> deleteFixedAfterApply(HandoffStore &store, qint64 token)
{
    return deleteFixedConfigIfOwner(store, token);
}

QCoro::Task<FixedOpOutcome> deleteFixedConfigIfClaimMatches(HandoffStore &store, qint64 token)
{
    return deleteFixedConfigIfOwner(store, token);
}

// An empty result means no handoff file is left, either because none was prepared or because it is
// gone. Otherwise the text is the path followed by the file error, ready for a log line.
QCoro::Task<std::optional<QString>> deleteOwnHandoffFile(const HandoffPreparation &preparation)
{
    if (!preparation.handoffPath)
        co_return std::nullopt;
    const QString path = *preparation.handoffPath;
    co_return co_await runInBackground([path]() -> std::optional<QString> {
        QFile file(path);
        if (!file.exists() || file.remove())
            return std::nullopt;
        return path + QStringLiteral(": ") + file.errorString();
    });
}

std::optional<QString> stagingAbortReason(FixedOpOutcome outcome)
{
    switch (outcome) {
    case FixedOpOutcome::done:
        return std::nullopt;
    case FixedOpOutcome::failed:
        return QStringLiteral("legacy-fixed-write-failed");
    case FixedOpOutcome::indeterminate:
        return QStringLiteral("legacy-fixed-write-indeterminate");
    }
    return std::nullopt;
}

QCoro::Task<QString> encodeConfigYaml(Json document)
{
    // The lambda is mutable because the wipe at its end writes to the document it owns.
    co_return co_await runInBackground([document = std::move(document)]() mutable {
        std::string text = yaml::toYamlText(document);
        QString out = QString::fromUtf8(text.data(), qsizetype(text.size()));
        // Both hold every line's password; only the text goes on.
        zeroBytes(text);
        zeroJson(document);
        return out;
    });
}

namespace {

// State of one apply, shared by the stages of doSetupConfig. It refers to the inputs instead of
// copying them, so it must not outlive that coroutine's frame.
struct ApplyRun
{
    SetupConfigInputs &in;
    std::optional<SetupState> previousSetupState;
    bool setupStateReplaced = false;

    // A run without a lease is never superseded; this check then passes every time.
    bool leaseCurrent() const { return !in.lease || in.lease->isCurrent(); }
    // Stricter than leaseCurrent: the account must also be the one the run began with. A missing
    // account check counts as a match.
    bool ownerCurrent() const { return (!in.isAuthOwnerCurrent || in.isAuthOwnerCurrent(in.authGen)) && leaseCurrent(); }
    ConfigApplyReceipt receipt(ConfigApplyOutcome outcome, std::optional<QString> reason = std::nullopt) const
    {
        ConfigApplyReceipt r;
        r.outcome = outcome;
        r.profile = in.profileId;
        r.authGen = in.authGen;
        r.seq = in.seq;
        r.reason = std::move(reason);
        return r;
    }
    ConfigApplyReceipt superseded(const QString &stage)
    {
        restore();
        return receipt(ConfigApplyOutcome::superseded, QStringLiteral("startup-attempt-superseded-") + stage);
    }
    void restore()
    {
        // Does nothing until the state has been replaced, so early exits can call it without first
        // asking how far the run got.
        if (setupStateReplaced)
            globalState().lastSetupState = previousSetupState;
    }
    // Tells two losses apart. If the lease has lapsed, the run is superseded and setupConfig skips
    // the refresh; if the lease holds, the account changed and the outcome is notApplied.
    ConfigApplyReceipt ownershipLost(const QString &error, const QString &stage)
    {
        const bool lease = leaseCurrent();
        appLog(QStringLiteral("[handoff] ") + stage + QStringLiteral(" 发现") +
                   (lease ? QStringLiteral("账号") : QStringLiteral("startup attempt")) + QStringLiteral("归属已变更(") +
                   error + QStringLiteral(")→ 停止本次控制面提交"),
               LogLevel::warning);
        restore();
        return lease ? receipt(ConfigApplyOutcome::notApplied, QStringLiteral("auth-owner-lost-") + stage)
                     : receipt(ConfigApplyOutcome::superseded, QStringLiteral("startup-attempt-superseded-") + stage);
    }
};

// Starts the delete without waiting for it, so a failure can only be logged. The label is passed
// by value because the caller's string may be gone by then.
void deleteInBackground(HandoffStore &store, qint64 token, QString label)
{
    if (token == 0)
        return;
    [](HandoffStore &s, qint64 t, QString l) -> QCoro::Task<void> {
        const FixedOpOutcome outcome = co_await deleteFixedConfigIfClaimMatches(s, t);
        if (const std::optional<QString> reason = stagingAbortReason(outcome))
            appLog(QStringLiteral("[handoff] ") + l + QStringLiteral(" 后 清理固定明文失败:") + *reason +
                       QLatin1Char('\n'),
                   LogLevel::warning);
    }(store, token, std::move(label));
}

// Hands the core commit its callbacks. They capture run by reference, so they are valid only while
// doSetupConfig is suspended on this call; preparation is a copy because the caller still needs
// its own for cleanup.
QCoro::Task<ConfigApplyReceipt> commit(ApplyRun &run, HandoffPreparation preparation, QString yaml)
{
    SetupConfigInputs &in = run.in;
    ApplyCommit c;
    c.client = in.client;
    c.store = in.store;
    c.params = in.params;
    c.yaml = std::move(yaml);
    c.ownerCurrent = [&run] { return run.ownerCurrent(); };
    c.leaseCurrent = [&run] { return run.leaseCurrent(); };
    c.restore = [&run] { run.restore(); };
    c.ownershipLost = [&run](const QString &error, const QString &stage) { return run.ownershipLost(error, stage); };
    c.receipt = [&run](ConfigApplyOutcome outcome, std::optional<QString> reason) {
        return run.receipt(outcome, std::move(reason));
    };
    c.requestIpRecheck = in.requestIpRecheck;
    co_return co_await commitToCore(std::move(c), std::move(preparation));
}

} // namespace

// Other work can replace this run during any wait, so the lease is tested again after each await
// up to the commit. Being replaced or losing the account yields a receipt, while other failures
// are thrown with their original type.
QCoro::Task<ConfigApplyReceipt> doSetupConfig(SetupConfigInputs in)
{
    ApplyRun run{in};
    if (!run.leaseCurrent())
        co_return run.superseded(QStringLiteral("setup-entry"));

    appLog(QStringLiteral("setup ===>"));
    // Runs only when the sign-in check exists and says signed out; with no check the download is
    // skipped.
    if (in.profileId && in.isAuthenticated && !in.isAuthenticated() && in.downloadProfileIfMissing)
        co_await in.downloadProfileIfMissing(*in.profileId);
    if (!run.leaseCurrent())
        co_return run.superseded(QStringLiteral("after-profile-copy"));

    const bool tunEnable = in.patchConfig.tun.enable;
    if (!run.leaseCurrent())
        co_return run.superseded(QStringLiteral("before-request-admin"));

    // Asked with the TUN value of the patch, before realTunEnable may override it below. Without a
    // callback, permission counts as given.
    const bool adminOk = in.requestAdminAtStartup ? co_await in.requestAdminAtStartup(tunEnable) : true;
    // Tested before the admin answer, so a replaced run reports superseded even if permission was
    // refused.
    if (!run.leaseCurrent())
        co_return run.superseded(QStringLiteral("after-request-admin"));
    if (!adminOk)
        co_return run.receipt(ConfigApplyOutcome::notApplied, QStringLiteral("request-admin-error"));

    ClashConfig config = in.patchConfig;
    if (in.realTunEnable)
        config.tun.enable = in.realTunEnable();
    // A signed-in account's core keeps its control API closed whatever the
    // stored setting says, in the full document as in the live settings push
    // (deriveUpdateParams).
    if (in.isAuthenticated && in.isAuthenticated())
        config.externalController = ExternalControllerStatus::close;
    // The setup state belongs to a listed profile; an id the list does not
    // hold (a profile deleted meanwhile) has none.
    const std::optional<qint64> listedId =
        in.profileId && (!in.isListedProfile || in.isListedProfile(*in.profileId)) ? in.profileId : std::nullopt;
    SetupState state;
    if (in.setupState)
        state = co_await in.setupState(listedId);
    else
        state.profileId = listedId;
    if (!run.leaseCurrent())
        co_return run.superseded(QStringLiteral("after-setup-state"));

    // Saved after the last wait before the swap. Read any earlier, it could be out of date, and
    // restore would then put back a state that others had since changed.
    run.previousSetupState = globalState().lastSetupState;
    globalState().lastSetupState = state;
    run.setupStateReplaced = true;

    std::optional<HandoffPreparation> preparation;
    QString yamlText;
    // The applied document's text, let go of when the apply ends: a write
    // still running past its budget keeps its own share.
    QString appliedText;
    const auto wipe = qScopeGuard([&appliedText] { releaseSecret(appliedText); });
    // Exceptions are parked here because C++ does not allow co_await inside a catch handler, and
    // the cleanup after the commit has to wait.
    std::exception_ptr failure;
    try {
        GetProfileRequest request;
        if (in.lease) {
            // Copied so that the stage check does not depend on the inputs, whatever happens to
            // the request after the move.
            const StartupAttemptLease lease = *in.lease;
            request.stageCheck = [lease] { return std::optional<bool>(lease.isCurrent()); };
        }
        request.authGeneration = in.authGen;
        request.patchConfig = config;
        request.setupState = state;
        request.descriptor = in.descriptor;
        Json document = co_await in.getProfile(std::move(request));
        if (!run.leaseCurrent()) {
            // The encoder normally wipes the document, but this exit never reaches it.
            zeroJson(document);
            co_return run.superseded(QStringLiteral("after-profile-read"));
        }

        const QString yaml = co_await encodeConfigYaml(std::move(document));
        appliedText = yaml;
        if (!run.leaseCurrent())
            co_return run.superseded(QStringLiteral("after-yaml-encode"));

        // This share is later moved into the commit, while appliedText stays behind for the guard
        // to release on every exit.
        yamlText = yaml;
        preparation = co_await prepareHandoff(*in.store, in.authGen,
                                              in.client ? in.client->connectionToken() : std::nullopt,
                                              [&run] { return run.ownerCurrent(); }, yaml);
    } catch (const TransientConfigIoTimeout &) {
        // Rethrown as it is, so applyErrorNoticeFor can still recognise the type and offer a
        // retry.
        run.restore();
        throw;
    } catch (const HandoffOwnerLostException &error) {
        // Lost ownership is an expected end and becomes a receipt, not an exception; the lease
        // decides which outcome it gets.
        run.restore();
        const bool lease = run.leaseCurrent();
        appLog(QStringLiteral("[setup-config] 调 core 之前发现") +
                   (lease ? QStringLiteral("账号") : QStringLiteral("startup attempt")) + QStringLiteral("归属已变更(") +
                   error.toString() + QStringLiteral(")→ 本次不读、不写、不发送"),
               LogLevel::warning);
        co_return lease ? run.receipt(ConfigApplyOutcome::notApplied, QStringLiteral("auth-owner-lost-before-read"))
                        : run.receipt(ConfigApplyOutcome::superseded,
                                      QStringLiteral("startup-attempt-superseded-before-read"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        run.restore();
        appLog(QStringLiteral("[setup-config] 调 core 之前失败,已还原 lastSetupState (profileId=") +
                   (state.profileId ? QString::number(*state.profileId) : QStringLiteral("null")) +
                   QStringLiteral(" configPath=") + (in.descriptor ? in.descriptor->toString() : QStringLiteral("null")) +
                   QStringLiteral("): ") + exceptionText(failure),
               LogLevel::warning);
        std::rethrow_exception(failure);
    }

    // The account may have changed while the handoff was being prepared, so the files just made
    // are removed before anything is sent. From here on preparation has a value, since each path
    // that leaves it empty has already returned or thrown.
    if (!run.ownerCurrent()) {
        const bool lease = run.leaseCurrent();
        const QString label = lease ? QStringLiteral("auth owner lost after prepare")
                                    : QStringLiteral("startup attempt superseded after prepare");
        deleteInBackground(*in.store, preparation->fixedOwnerToken, label);
        if (const std::optional<QString> left = co_await deleteOwnHandoffFile(*preparation))
            appLog(QStringLiteral("[handoff] ") + label + QStringLiteral(" 后清理 handoff 失败:") + *left +
                       QLatin1Char('\n'),
                   LogLevel::warning);
        run.restore();
        co_return lease ? run.receipt(ConfigApplyOutcome::notApplied,
                                      QStringLiteral("auth-owner-lost-after-handoff-prepare"))
                        : run.receipt(ConfigApplyOutcome::superseded,
                                      QStringLiteral("startup-attempt-superseded-after-handoff-prepare"));
    }

    std::optional<ConfigApplyReceipt> result;
    try {
        result = co_await commit(run, *preparation, std::move(yamlText));
    } catch (...) {
        // Held until the handoff file is deleted, so that file goes after a failed commit as well
        // as a successful one. The setup state is not restored here; commitToCore received a
        // callback for that.
        failure = std::current_exception();
    }
    co_await deleteOwnHandoffFile(*preparation);
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

// Runs the apply, then refreshes groups either before returning or on the lane. The generation
// counter is kept by reference and must outlive any refresh still queued.
QCoro::Task<ConfigApplyReceipt> setupConfig(SetupConfigInputs inputs, qint64 &uiRefreshGeneration,
                                            PostApplyRefresh refresh, RefreshLane *lane)
{
    const QString prefix = QStringLiteral("[apply cid=") + inputs.cid + QStringLiteral("] ");
    const qint64 startedAt = clock().monotonicMs();
    appLog(prefix + QStringLiteral("setupConfig start"));
    // The callbacks and ids are copied first because inputs is moved into doSetupConfig, and the
    // refresh needs them afterwards.
    const std::function<bool(qint64)> authCurrent = inputs.isAuthOwnerCurrent;
    const std::function<std::optional<qint64>()> currentProfile = inputs.currentProfileId;
    const std::function<void(bool)> setLoadingFlag = inputs.setLoadingFlag;
    const std::optional<StartupAttemptLease> lease = inputs.lease;
    const std::optional<qint64> profileId = inputs.profileId;
    const qint64 authGen = inputs.authGen;
    // Without a lane there is nowhere to queue the refresh, so it is awaited whatever the caller
    // asked for.
    const bool awaitRefresh = inputs.awaitGroupsRefresh || !lane;
    const ConfigApplyReceipt receipt = co_await doSetupConfig(std::move(inputs));
    appLog(prefix + QStringLiteral("setupConfig end in ") + QString::number(clock().monotonicMs() - startedAt) +
           QStringLiteral("ms"));
    // Leaves before the counter moves, so a replaced run does not invalidate the refresh of the
    // run that replaced it.
    if (receipt.outcome == ConfigApplyOutcome::superseded) {
        appLog(prefix + QStringLiteral("superseded —— 跳过 updateGroups/updateProviders"), LogLevel::error);
        co_return receipt;
    }
    // Numbered after the apply, so the last one to finish wins. If two end as 4 and 5, the refresh
    // of 4 sees 5 in the counter and no longer counts as current.
    const qint64 n = ++uiRefreshGeneration;
    qint64 *generation = &uiRefreshGeneration;
    auto stillCurrent = [generation, n, authCurrent, currentProfile, profileId, lease, authGen] {
        return *generation == n && (!authCurrent || authCurrent(authGen)) &&
               (!currentProfile || currentProfile() == profileId) && (!lease || lease->isCurrent());
    };
    // Checks the generation alone, not stillCurrent. After a change of account or profile with no
    // newer apply, nobody else would lower the flag, whereas a newer generation owns it and must
    // not have it cleared.
    auto clearIfCurrent = [generation, n, setLoadingFlag] {
        if (*generation == n && setLoadingFlag)
            setLoadingFlag(false);
    };
    // The counter has already moved, so even an apply without a refresh makes older ones stale.
    if (!refresh)
        co_return receipt;
    if (awaitRefresh) {
        try {
            co_await refresh(stillCurrent);
        } catch (...) {
            clearIfCurrent();
            throw;
        }
        clearIfCurrent();
        co_return receipt;
    }
    // Raised before queueing, so the flag also covers the time spent waiting in the lane.
    if (setLoadingFlag)
        setLoadingFlag(true);
    lane->submit([refresh, stillCurrent, clearIfCurrent]() -> QCoro::Task<void> {
        try {
            co_await refresh(stillCurrent);
        } catch (...) {
            clearIfCurrent();
            throw;
        }
        clearIfCurrent();
    });
    co_return receipt;
}

PostApplyRefresh groupsRefreshAfterApply(QString cid, bool awaitGroupsRefresh)
{
    return [cid, awaitGroupsRefresh](std::function<bool()> stillCurrent) -> QCoro::Task<void> {
        // Looked up when the refresh runs, not when the callback is made, so it uses whatever is
        // installed at that moment.
        GroupsRefresh *refresh = installedGroupsRefresh().current();
        if (refresh == nullptr) {
            placeholderReached(QStringLiteral("core.groupsRefresh"));
            co_return;
        }
        // Awaited even in the background: the refresh lane holds its next
        // task, and the loading flag stays up, until this one has ended.
        co_await refresh->refreshGroupsAndProviders(cid, std::move(stillCurrent), awaitGroupsRefresh);
    };
}

// Rethrows the error to sort it by type, so the pointer must not be null. An empty notice is
// returned when ownership was lost or when the presenter setting leaves the message to an outer
// layer.
ApplyFailureNotice applyErrorNoticeFor(const std::exception_ptr &error, ApplyPresenter presenter)
{
    auto speak = [](const char *text, bool retry) {
        return ApplyFailureNotice{ApplyNoticeVoice::speak, QString::fromUtf8(text), retry};
    };
    try {
        std::rethrow_exception(error);
    } catch (const HandoffOwnerLostException &) {
        return {};
    } catch (const std::exception &e) {
        const bool timeout = isTimeoutFailure(e);
        if (presenter == ApplyPresenter::outerAll || (presenter == ApplyPresenter::outerTimeoutOnly && timeout))
            return {};
        // The specific types come before the general timeout test; otherwise one that also counts
        // as a timeout would get the generic text. Only the missing-source notice is sent without
        // a retry.
        if (dynamic_cast<const TransientConfigIoTimeout *>(&e))
            return speak("线路配置暂时无法准备，请稍后重试", true);
        if (dynamic_cast<const HandoffNoUsableSourceException *>(&e))
            return speak("暂时找不到可用的线路配置,请刷新线路或重新登录", false);
        if (dynamic_cast<const HandoffStagingTimeoutException *>(&e))
            return speak("线路配置这次没能准备好,请稍后重试", true);
        if (timeout)
            return speak("线路配置应用超时,请稍后重试", true);
    } catch (...) {
        // An exception outside std::exception cannot be classed as a timeout, so outerTimeoutOnly
        // still speaks here.
        if (presenter == ApplyPresenter::outerAll)
            return {};
    }
    return speak("线路配置未能应用,请稍后重试", true);
}

QString nextApplyCorrelationId()
{
    static std::atomic<qint64> counter{0};
    // The number is hexadecimal: the first id is L1, the tenth La and the sixteenth L10.
    return QStringLiteral("L") + QString::number(++counter, 16);
}

void RestartHandoffRegistry::openRestartHandoffOwner(const void *owner)
{
    // The owner pointer serves only as a key. Opening it twice throws, since a second insert would
    // replace the receipts already collected.
    if (m_entries.contains(owner))
        throw std::logic_error("restart handoff owner already open");
    m_entries.insert(owner, {});
}

std::optional<RestartHandoffRegistry::Receipt> RestartHandoffRegistry::addRestartHandoff(
    const void *owner, const std::function<Receipt()> &start)
{
    auto it = m_entries.find(owner);
    // For an owner that is not open, start is never called, so no handoff begins that nobody would
    // collect.
    if (it == m_entries.end())
        return std::nullopt;
    Receipt receipt = start();
    it->append(receipt);
    return receipt;
}

QList<RestartHandoffRegistry::Receipt> RestartHandoffRegistry::takeRestartHandoffs(const void *owner)
{
    // Taking also closes the owner: later adds return nothing until it is opened again, and an
    // unknown owner yields an empty list.
    return m_entries.take(owner);
}

} // namespace bw
