/*
 * Turns run-state changes into pulses and recovery-link signals into a short success notice.
 * Snapshot changes start and stop the surface timer and refresh a local copy of the link's
 * surfaced flag, which the outcome handler then uses up.
 */
#include "shell/connect_button_watch.h"

#include "core/recovery_link.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "platform/clock.h"

namespace bw {

ConnectButtonWatch::ConnectButtonWatch(ProviderContainer &container, QObject *parent) : QObject(parent)
{
    // The immediate first call sets the starting state: false matches the default and stays quiet,
    // true counts as one pulse.
    m_isStartWatch = container.listen(
        isStartProvider,
        [this](bool, bool next) {
            if (next == m_isStart)
                return;
            m_isStart = next;
            ++m_pulses;
            emit pulse();
        },
        {.fireImmediately = true});
    RecoveryLink &recovery = recoveryLink();
    m_lastSnapshot = recovery.snapshot();
    m_seen = m_lastSnapshot.state != CoreRecoveryUiState::idle && recovery.recoverySurfaced();
    connect(&recovery, &RecoveryLink::snapshotChanged, this, &ConnectButtonWatch::onSnapshot);
    connect(&recovery, &RecoveryLink::outcome, this, &ConnectButtonWatch::onOutcome);
    // A recovery already running gets its 10 s counted from here, not from its own start.
    if (m_lastSnapshot.state == CoreRecoveryUiState::recovering)
        armSurfaceTimer();
}

void ConnectButtonWatch::armSurfaceTimer()
{
    m_surfaceTimer = clock().singleShot(kSurfaceAfterMs, [this] {
        if (recoveryLink().snapshot().state != CoreRecoveryUiState::recovering)
            return;
        m_seen = true;
        recoveryLink().setRecoverySurfaced(true);
    });
}

ConnectButtonWatch::~ConnectButtonWatch() = default;

void ConnectButtonWatch::onSnapshot()
{
    const CoreRecoveryUiSnapshot next = recoveryLink().snapshot();
    // Read while the recovery still runs; its end keeps what was seen.
    if (next.state != CoreRecoveryUiState::idle)
        m_seen = recoveryLink().recoverySurfaced();
    const CoreRecoveryUiSnapshot previous = std::exchange(m_lastSnapshot, next);
    if (next == previous)
        return;
    const bool was = previous.state == CoreRecoveryUiState::recovering;
    const bool is = next.state == CoreRecoveryUiState::recovering;
    // Snapshot changes within recovering leave the timer alone, so further progress does not push
    // the 10 s mark back.
    if (is && !was) {
        armSurfaceTimer();
    } else if (was && !is) {
        m_surfaceTimer.reset();
    }
}

void ConnectButtonWatch::onOutcome(RecoveryOutcome outcome)
{
    // The exchange uses up m_seen whatever the outcome, so it carries no sighting over to the next
    // recovery.
    const bool seen = std::exchange(m_seen, false) || recoveryLink().recoverySurfaced();
    if (outcome != RecoveryOutcome::success || !seen)
        return;
    m_notice = recoveredText();
    emit noticeChanged();
    globalState().showNotifier(m_notice, std::nullopt, false, kNoticeMs);
    // A later success replaces this timer, so its notice gets a full 4 s.
    m_noticeTimer = clock().singleShot(kNoticeMs, [this] {
        m_notice.clear();
        emit noticeChanged();
    });
}

} // namespace bw
