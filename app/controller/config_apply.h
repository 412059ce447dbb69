#pragma once

// Handing a configuration to the running core: build the document, encode it,
// stage it as the fixed "config.yaml", send setupConfig and report what became
// of it as a receipt. An apply belongs to one auth generation and, during
// start-up, to one start-up attempt; after every wait both are checked again,
// and an apply that lost either stops, tells the core nothing more and puts
// back what it changed.

#include "config/get_profile.h"
#include "controller/config_handoff.h"
#include "core/core_params.h"
#include "models/records/apply_outcomes.h"
#include "models/records/core_start_outcomes.h"
#include "models/records/enums_apply.h"
#include "models/records/profile.h"
#include "platform/latest_value_runner.h"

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

// The hand-off file of this apply, when one was written; none in the legacy form.
// Gives why the file stayed, none when it is gone.
QCoro::Task<std::optional<QString>> deleteOwnHandoffFile(const HandoffPreparation &preparation);

// The reason a staging outcome aborts the apply, none for done.
std::optional<QString> stagingAbortReason(FixedOpOutcome outcome);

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
    // Whether the profile is in the profile list; absent: every id is.
    std::function<bool(qint64 profileId)> isListedProfile;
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

// The installed groups refresh (nothing without one) under the apply's
// correlation id: groups, then providers. It runs to its end either way;
// whether the apply waits for it is setupConfig's choice (inline or on the
// refresh lane). When the apply does not await it, a failing groups refresh
// is only logged.
PostApplyRefresh groupsRefreshAfterApply(QString cid, bool awaitGroupsRefresh);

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
