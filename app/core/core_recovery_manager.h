#pragma once

// The one owner of bringing the core back after it went away. Crash events,
// failed start-ups, unhealthy refreshes, manual retries and network
// recoveries become at most one recovery run at a time; the pages read the
// outcome as a snapshot and a stream of outcomes. Every clock read and timer
// goes through the Clock seam. Nothing here throws to its callers: a failure
// ends in a log line and a snapshot.

#include "core/core_recovery_view.h"
#include "models/records/core_start_outcomes.h"
#include "models/records/enums_core_process.h"
#include "models/records/enums_shell.h"
#include "platform/clock.h"
#include "platform/replaceable.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class ProviderContainer;
class RecoveryController;

// The actions the missing-core advice offers, in the order shown.
enum class RecoveryAdviceAction { openInstallDirectory, contactSupport };

// Replaces the dialog's generic failure copy; the fields of the start-up
// failure record that the advice form shows.
struct CoreRecoveryAdvice
{
    StartupStage step = StartupStage::unknown;
    StartupErrorCategory kind = StartupErrorCategory::unknown;
    QString title;
    QString text;
    QStringList causes;
    QStringList steps;
    QList<RecoveryAdviceAction> actions;
    QString diagnosticText;
    bool operator==(const CoreRecoveryAdvice &) const = default;
};

// The advice shown when the core executable is not where it should be.
CoreRecoveryAdvice missingCoreAdvice();

class CoreRecoveryManager final : public CoreRecoveryView
{
    Q_OBJECT

public:
    static constexpr qint64 kRetryDelayMs = 5000;
    static constexpr qint64 kHardLimitMs = 60000;
    static constexpr qint64 kManualCooldownMs = 3000;
    static constexpr qint64 kNetworkThrottleMs = 30000;
    static constexpr int kHardCapStreak = 4;
    static constexpr qint64 kHardCapEpisodeUs = 900'000'000;

    using CoreFileProbe = std::function<std::optional<CoreRecoveryAdvice>()>;

    explicit CoreRecoveryManager(ProviderContainer &container, QObject *parent = nullptr);
    ~CoreRecoveryManager() override;

    // Where the crash notice is shown (the window's root); not owned. Without
    // one the notice is only logged as failed.
    void setNoticeContext(QObject *context) { m_noticeContext = context; }

    // --- CoreRecoveryView -------------------------------------------------
    CoreRecoveryUiSnapshot snapshot() const override { return m_snapshot; }
    bool longRecovery() const override { return m_recoverySurfaced; }
    void setLongRecovery(bool on) override { setRecoverySurfaced(on); }
    // The snapshot's text when the retry left the recovery failed.
    QCoro::Task<std::optional<QString>> userManualRetry(bool bypassCooldown) override;

    // --- fields the dialog and the start control read ---------------------
    bool isExecuting() const { return m_executing; }
    bool hasPendingRetry() const { return m_pendingTimer != nullptr; }
    bool recoveryPendingOrExecuting() const { return hasPendingRetry() || m_executing; }
    int autoRetryAttempts() const { return m_autoRetryAttempts; }
    int manualFailureStreak() const { return m_manualFailureStreak; }
    bool networkRetryUsed() const { return m_networkRetryUsed; }
    bool recoverySurfaced() const { return m_recoverySurfaced; }
    void setRecoverySurfaced(bool on);
    const std::optional<CoreRecoveryAdvice> &adviceOverride() const { return m_adviceOverride; }
    bool isExiting() const { return m_exiting; }
    std::optional<qint64> episodeStartedAtUs() const { return m_episodeStartedAtUs; }

    // --- the episode ------------------------------------------------------
    // In microseconds; none without an episode.
    std::optional<qint64> episodeDuration() const;
    bool isHardCap() const;
    // True the first time per episode it is asked at the hard cap.
    bool surfaceHardCapOnce();

    // --- failure reports --------------------------------------------------
    // The crash callback of the core events: raw is the link's crash text.
    QCoro::Task<void> handleCoreCrash(QString raw);
    void scheduleAutoRecovery();
    void markStartupFailed(StartupFailureReason reason, std::optional<CoreRecoveryAdvice> advice = std::nullopt,
                           bool allowAutoRetry = true);
    void schedulePostFailedStartupRetry();

    // --- the run ----------------------------------------------------------
    QCoro::Task<void> executeRecovery(RecoveryTrigger trigger);

    // --- the core-file probe ---------------------------------------------
    // Installed by the controller's attach; it runs probeBinaryMissing.
    void setCoreFileProbe(CoreFileProbe probe) { m_coreFileProbe = std::move(probe); }
    bool hasCoreFileProbe() const { return bool(m_coreFileProbe); }
    void probeCoreFileAfterFailure();
    // The missing-core advice when coreExecutablePath names no file.
    static std::optional<CoreRecoveryAdvice> probeBinaryMissing();

    // --- the user and the rest of the app ---------------------------------
    QCoro::Task<void> runUserManualRetry(bool bypassCooldown = false);
    QCoro::Task<void> cancelRecovery();
    QCoro::Task<void> onNetworkRecovered();
    // Sign-out: everything but the run in flight, the exit flag and the probe.
    void reset();
    void onCoreConnected();
    void resetRecoveryOnStop();
    void disableRecoveryForExit();

signals:
    // After each change of the snapshot (also announced as changed()).
    void snapshotChanged(bw::CoreRecoveryUiSnapshot snapshot);
    // The outcome stream; never closed.
    void outcome(bw::RecoveryOutcome outcome);

private:
    void setSnapshot(CoreRecoveryUiSnapshot snapshot);
    void emitOutcome(RecoveryOutcome value);
    void startEpisodeIfNone();
    void clearEpisode();
    void resetCounters();
    void cancelPendingTimer();
    void armPendingTimer(RecoveryTrigger trigger);
    void failRun(StartupFailureReason reason, RecoveryTrigger trigger);
    QCoro::Task<void> runGuarded(RecoveryTrigger trigger);
    QCoro::Task<void> finishCanceled(QString why);
    bool coreConnected() const;
    bool isStart() const;
    void log(const QString &text, bool warning = false) const;

    ProviderContainer &m_container;
    QPointer<QObject> m_noticeContext;
    CoreRecoveryUiSnapshot m_snapshot;
    std::unique_ptr<Timer> m_pendingTimer;
    int m_autoRetryAttempts = 0;
    bool m_executing = false;
    std::optional<qint64> m_lastManualRetryAtMs;
    int m_manualFailureStreak = 0;
    std::optional<qint64> m_lastNetworkRetryAtMs;
    bool m_networkRetryUsed = false;
    bool m_recoverySurfaced = false;
    std::optional<qint64> m_episodeStartedAtUs;
    bool m_hardCapSurfaced = false;
    std::optional<CoreRecoveryAdvice> m_adviceOverride;
    CoreFileProbe m_coreFileProbe;
    bool m_cancelRequested = false;
    bool m_exiting = false;
    // Work that outlives a wait checks it: the manager may be gone by then.
    std::shared_ptr<CoreRecoveryManager *> m_self = std::make_shared<CoreRecoveryManager *>(this);
};

// The installed manager (not owned), none before the app made one.
inline Replaceable<CoreRecoveryManager *> &installedCoreRecoveryManager()
{
    return processWideSlot<CoreRecoveryManager *>();
}

} // namespace bw
