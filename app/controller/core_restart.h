#pragma once

// Tears the core down and brings it back up under the start-up coordinator's
// generation rules: every step after a wait re-checks that this restart is
// still the newest, that the coordinator's epoch has not moved and that the
// lease (when given) is still current, and bails out without writing state
// when it is not. The apply is the controller's: a restart that finds the
// apply lock held hands its apply to the lock holder instead of waiting. A
// core the restart brought up but could not initialise is ended (and the core
// told disconnected) before the failure goes on, so no core is left linked
// whose start never completed.

#include "controller/config_apply.h"
#include "core/recovery_controller.h"
#include "models/records/core_start_outcomes.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class CoreClient;
class CoreLauncher;
class CoreStartupCoordinator;
class ProviderContainer;

// What a restart asks of the controller's start and apply. The defaults
// answer as a controller without an apply pipeline: no lock held, and an
// apply or start that does nothing and gives no result.
class RestartApplyLegs
{
public:
    virtual ~RestartApplyLegs() = default;
    // The holder of the apply lock; none while no applyProfile runs.
    virtual const void *applyLockHolder() const { return nullptr; }
    virtual RestartHandoffRegistry *handoffRegistry() { return nullptr; }
    virtual bool isStart() const { return false; }
    // applyProfile with force, outerAll, rethrow, critical and the lease;
    // errors propagate.
    virtual QCoro::Task<std::optional<ConfigApplyReceipt>> applyProfile(std::optional<StartupAttemptLease> lease,
                                                                       bool awaitGroupsRefresh);
    // updateStatus(true) in its start-up form, rethrowing and critical, under
    // the lease, not recording the wish: true when the start was accepted.
    virtual QCoro::Task<std::optional<bool>> startProxy(std::optional<StartupAttemptLease> lease);
};

class CoreRestarter final
{
public:
    static constexpr qint64 kShutdownAckMs = 15000;

    using InitCore = std::function<QCoro::Task<void>(std::function<bool()> isCurrent)>;

    CoreRestarter(ProviderContainer &container, CoreLauncher &launcher, CoreClient &client,
                  CoreStartupCoordinator &coordinator, InitCore initCore);
    ~CoreRestarter();
    CoreRestarter(const CoreRestarter &) = delete;
    CoreRestarter &operator=(const CoreRestarter &) = delete;

    // Not owned; none restores the defaults.
    void setApplyLegs(RestartApplyLegs *legs) { m_legs = legs; }

    // Counts the body as in flight while it runs.
    QCoro::Task<std::optional<bool>> restartCoreAction(bool start = false, bool throwOnCriticalFailure = false,
                                                       std::optional<StartupAttemptLease> lease = std::nullopt);
    QCoro::Task<std::optional<bool>> restartCore(bool start = false, bool throwOnCriticalFailure = false,
                                                 std::optional<StartupAttemptLease> lease = std::nullopt);

    // The core client's shutdown of this restarter's core.
    QCoro::Task<void> shutdownCoreAction(bool wait);

    qint64 restartAttemptSeq() const { return m_restartAttemptSeq; }
    int restartCoreInFlight() const { return m_restartCoreInFlight; }

private:
    struct Attempt;
    bool superseded(const Attempt &attempt) const;
    void bail(const Attempt &attempt, const QString &where) const;
    QCoro::Task<std::optional<ConfigApplyReceipt>> deferredHandoffApply(Attempt attempt);
    RestartApplyLegs &legs();

    ProviderContainer &m_container;
    CoreLauncher &m_launcher;
    CoreClient &m_client;
    CoreStartupCoordinator &m_coordinator;
    InitCore m_initCore;
    RestartApplyLegs *m_legs = nullptr;
    qint64 m_restartAttemptSeq = 0;
    int m_restartCoreInFlight = 0;
    std::shared_ptr<CoreRestarter *> m_self = std::make_shared<CoreRestarter *>(this);
};

// The recovery's view of a controller built from a restarter and the
// controller's own answers; the controller fills the hooks it has.
class RestarterRecoveryController final : public RecoveryController
{
public:
    explicit RestarterRecoveryController(CoreRestarter &restarter) : m_restarter(restarter) {}

    std::function<bool()> attached;
    std::function<bool()> running;
    std::function<QCoro::Task<void>()> stop;
    // The start-up coordinator is connecting; a restartStartup runs.
    std::function<bool()> connecting;
    std::function<bool()> restartingStartup;

    bool isAttached() const override { return attached && attached(); }
    bool isStart() const override { return running && running(); }
    QCoro::Task<std::optional<bool>> restartCoreAction(bool start, bool throwOnCriticalFailure) override;
    QCoro::Task<void> stopProxy() override;
    QCoro::Task<void> shutdownCore(bool wait) override;
    int restartCoreInFlight() const override { return m_restarter.restartCoreInFlight(); }
    bool startupOwnerInFlight() const override { return coordinatorConnecting() || restartStartupInFlight(); }
    bool coordinatorConnecting() const override { return connecting && connecting(); }
    bool restartStartupInFlight() const override { return restartingStartup && restartingStartup(); }

private:
    CoreRestarter &m_restarter;
};

} // namespace bw
