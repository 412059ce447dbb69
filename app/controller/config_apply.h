#pragma once

// Handing a configuration to the running core: build the document, encode it,
// stage it as the fixed "config.yaml", send setupConfig and report what became
// of it as a receipt. An apply belongs to one auth generation and, during
// start-up, to one start-up attempt; after every wait both are checked again,
// and an apply that lost either stops, tells the core nothing more and puts
// back what it changed.

#include "config/get_profile.h"
#include "core/core_params.h"
#include "models/records/apply_outcomes.h"
#include "models/records/core_start_outcomes.h"
#include "models/records/enums_apply.h"
#include "models/records/profile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace bw {

class CoreClient;
class HandoffStore;

// The core answered setupConfig with an error text.
class SetupConfigCoreError final : public AppException
{
public:
    explicit SetupConfigCoreError(QString reply) : reply(std::move(reply)) {}
    QString toString() const override { return reply; }
    QString reply;
};

inline constexpr qint64 kFixedWriteBudgetMs = 5000;

// ---- The fixed file ----

// Writes yaml to "config.yaml" (0600, atomic replace, never through a
// symlink) on the store's lane and names the returned token as the file's
// owner. Over the budget: HandoffStagingTimeoutException; a failed write:
// HandoffNoUsableSourceException. The core must not be called after either.
QCoro::Task<qint64> writeFixedConfigWithBudget(HandoffStore &store, QString yaml, qint64 budgetMs);
QCoro::Task<qint64> writeFixedConfig(HandoffStore &store, QString yaml);

// Deletes "config.yaml" only while token still owns it; a newer writer's file
// is kept. Token 0 owns nothing: done without touching the disk.
QCoro::Task<FixedOpOutcome> deleteFixedConfigIfOwner(HandoffStore &store, qint64 token,
                                                     qint64 budgetMs = kFixedWriteBudgetMs);
// The clean-up after the core read the file.
QCoro::Task<FixedOpOutcome> deleteFixedAfterApply(HandoffStore &store, qint64 token);
// The clean-up of a file that was written but must not be used.
QCoro::Task<FixedOpOutcome> deleteFixedConfigIfClaimMatches(HandoffStore &store, qint64 token);

// What staging produced for one apply. The legacy form holds only the fixed
// file's owner token; the encrypted hand-off fills the rest.
struct HandoffPreparation
{
    qint64 fixedOwnerToken = 0;
    std::optional<HandoffDescriptor> descriptor;
    std::optional<QString> handoffPath;
};

// The hand-off file of this apply, when one was written; none in the legacy form.
QCoro::Task<void> deleteOwnHandoffFile(const HandoffPreparation &preparation);

// The reason a staging outcome aborts the apply, none for done.
std::optional<QString> stagingAbortReason(FixedOpOutcome outcome);

// Checks the owner, writes the fixed file and checks the owner again; throws
// HandoffOwnerLostException when the owner is gone before the write (after it
// the written file is the caller's to clean up).
QCoro::Task<HandoffPreparation> prepareHandoff(HandoffStore &store, qint64 authGen, std::function<bool()> stillCurrent,
                                               QString yaml);

// ---- The send ----

Json setupParamsToJson(const SetupParams &params);
// Throws HandoffOwnerLostException when stillOwner fails right before the
// write, and TimeoutError "setupConfig IPC null/timeout — likely core hung or
// socket race" when no reply comes within 30 s.
QCoro::Task<QString> sendSetupConfig(CoreClient &client, std::function<bool()> stillOwner, SetupParams params);
// A legacy send: an empty reply is the core's acceptance.
HandoffReply classifySetupReply(const QString &reply, const HandoffPreparation &preparation);

// Block style, indent 2, every text scalar double-quoted, keys in the
// document's order, a final line break; off the event loop.
QCoro::Task<QString> encodeConfigYaml(Json document);

// ---- One apply ----

// What doSetupConfig reads from the controller, so that the pipeline runs the
// same against the real controller and a test's stand-ins.
struct SetupConfigInputs
{
    CoreClient *client = nullptr;
    HandoffStore *store = nullptr;
    std::optional<qint64> profileId;
    qint64 authGen = 0;
    qint64 seq = 0;
    std::optional<StartupAttemptLease> lease;
    std::optional<CoreReadSource> descriptor;
    ClashConfig patchConfig;
    // Whether TUN is really in effect; the document carries that, not the
    // patched wish. Absent: the patched value stays.
    std::function<bool()> realTunEnable;
    SetupParams params;
    // The apply's correlation id, for its log lines.
    QString cid;
    // The post-apply refresh runs inline; false hands it to the refresh lane.
    bool awaitGroupsRefresh = true;
    // The selected profile now; a refresh for another one is outdated.
    std::function<std::optional<qint64>()> currentProfileId;
    // Raises and clears the flag the screens show while a background
    // refresh is pending.
    std::function<void(bool)> setLoadingFlag;
    // Whether the apply's auth generation is still the current one.
    std::function<bool(qint64 authGen)> isAuthOwnerCurrent;
    // The seams of the stages owned elsewhere.
    std::function<bool()> isAuthenticated;
    std::function<QCoro::Task<std::optional<Profile>>(qint64 profileId)> downloadProfileIfMissing;
    std::function<QCoro::Task<bool>(bool tunEnable)> requestAdminAtStartup;
    std::function<QCoro::Task<SetupState>(std::optional<qint64> profileId)> setupState;
    std::function<QCoro::Task<Json>(GetProfileRequest)> getProfile;
    std::function<void()> requestIpRecheck;
};

QCoro::Task<ConfigApplyReceipt> doSetupConfig(SetupConfigInputs inputs);

// ---- Companions ----

// The notice a failed apply shows.
ApplyFailureNotice applyErrorNoticeFor(const std::exception_ptr &error, ApplyPresenter presenter);

// "L" and a process-wide counter in hexadecimal, raised before each use.
QString nextApplyCorrelationId();

// Runs the newest submitted value; a value submitted while one runs replaces
// any earlier waiting one, so at most one runs and only the newest runs next.
template <typename T>
class LatestValueRunner final
{
public:
    using Action = std::function<QCoro::Task<void>(T)>;
    using OnError = std::function<void(std::exception_ptr)>;
    explicit LatestValueRunner(Action action, OnError onError = {})
        : m_state(std::make_shared<State>(State{std::move(action), std::move(onError)}))
    {
    }
    ~LatestValueRunner() { dispose(); }
    LatestValueRunner(const LatestValueRunner &) = delete;
    LatestValueRunner &operator=(const LatestValueRunner &) = delete;

    void submit(T value)
    {
        if (m_state->disposed)
            return;
        m_state->pending = std::move(value);
        if (!m_state->draining) {
            m_state->draining = true;
            drain(m_state);
        }
    }
    void dispose() { m_state->disposed = true; }
    bool draining() const { return m_state->draining; }

private:
    struct State
    {
        Action action;
        OnError onError;
        std::optional<T> pending;
        bool draining = false;
        bool disposed = false;
    };
    // Keeps the state alive while a run is on, even past the runner.
    static QCoro::Task<void> drain(std::shared_ptr<State> state)
    {
        while (state->pending && !state->disposed) {
            T value = std::move(*state->pending);
            state->pending.reset();
            try {
                co_await state->action(std::move(value));
            } catch (...) {
                if (state->onError)
                    state->onError(std::current_exception());
            }
        }
        state->draining = false;
    }
    std::shared_ptr<State> m_state;
};

// The groups and providers refresh after an apply; it drops its result once
// stillCurrent answers false.
using PostApplyRefresh = std::function<QCoro::Task<void>(std::function<bool()> stillCurrent)>;

using RefreshTask = std::function<QCoro::Task<void>()>;
using RefreshLane = LatestValueRunner<RefreshTask>;

// doSetupConfig, then, unless superseded, raises uiRefreshGeneration and runs
// the refresh: awaited, or (awaitGroupsRefresh false and a lane given) on the
// lane with the loading flag up until it ends. Its check holds while the
// generation is this apply's, the auth owner, the selected profile and the
// lease are current. The counter and the lane must outlive the call.
QCoro::Task<ConfigApplyReceipt> setupConfig(SetupConfigInputs inputs, qint64 &uiRefreshGeneration,
                                            PostApplyRefresh refresh, RefreshLane *lane = nullptr);

// The applies a core restart deferred while an apply held the lock, by the
// lock's owner.
class RestartHandoffRegistry final
{
public:
    using Receipt = std::shared_ptr<QCoro::Task<std::optional<ConfigApplyReceipt>>>;
    // Throws std::logic_error "restart handoff owner already open".
    void openRestartHandoffOwner(const void *owner);
    // Starts nothing and answers none when the owner has no entry.
    std::optional<Receipt> addRestartHandoff(const void *owner, const std::function<Receipt()> &start);
    QList<Receipt> takeRestartHandoffs(const void *owner);

private:
    QHash<const void *, QList<Receipt>> m_entries;
};

} // namespace bw
