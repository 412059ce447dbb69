#include "shell/connect_button_watch.h"

#include "core/recovery_link.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"

namespace bw {

ConnectButtonWatch::ConnectButtonWatch(ProviderContainer &container, QObject *parent) : QObject(parent)
{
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
    connect(&recovery, &RecoveryLink::snapshotChanged, this, &ConnectButtonWatch::onSnapshot);
    connect(&recovery, &RecoveryLink::outcome, this, &ConnectButtonWatch::onOutcome);
    if (m_lastSnapshot.state == CoreRecoveryUiState::recovering)
        m_surfaceTimer = clock().singleShot(kSurfaceAfterMs, [] {
            if (recoveryLink().snapshot().state == CoreRecoveryUiState::recovering)
                recoveryLink().setRecoverySurfaced(true);
        });
}

ConnectButtonWatch::~ConnectButtonWatch() = default;

void ConnectButtonWatch::onSnapshot()
{
    const CoreRecoveryUiSnapshot next = recoveryLink().snapshot();
    const CoreRecoveryUiSnapshot previous = std::exchange(m_lastSnapshot, next);
    if (next == previous)
        return;
    const bool was = previous.state == CoreRecoveryUiState::recovering;
    const bool is = next.state == CoreRecoveryUiState::recovering;
    if (is && !was) {
        m_surfaceTimer = clock().singleShot(kSurfaceAfterMs, [] {
            if (recoveryLink().snapshot().state == CoreRecoveryUiState::recovering)
                recoveryLink().setRecoverySurfaced(true);
        });
    } else if (was && !is) {
        m_surfaceTimer.reset();
    }
}

void ConnectButtonWatch::onOutcome(RecoveryOutcome outcome)
{
    if (outcome != RecoveryOutcome::success || !recoveryLink().recoverySurfaced())
        return;
    m_notice = recoveredText();
    emit noticeChanged();
    m_noticeTimer = clock().singleShot(kNoticeMs, [this] {
        m_notice.clear();
        emit noticeChanged();
    });
}

} // namespace bw
