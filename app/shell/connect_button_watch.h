#pragma once

// What the connect button reacts to besides its own taps: a pulse whenever
// the run state it shows changes, the recovery watch that marks a recovery as
// seen by the user once it has run 10 s, and the short notice that a seen
// recovery succeeded, raised through the app's notices.

#include "models/records/core_start_outcomes.h"
#include "models/records/enums_core_process.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QString>

#include <memory>

namespace bw {

class Timer;

class ConnectButtonWatch final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kSurfaceAfterMs = 10000;
    static constexpr qint64 kNoticeMs = 4000;
    static QString recoveredText() { return QStringLiteral("连接已恢复"); }

    // Watches the installed recovery link from now on.
    explicit ConnectButtonWatch(ProviderContainer &container, QObject *parent = nullptr);
    ~ConnectButtonWatch() override;

    bool isStart() const { return m_isStart; }
    // Raised each time the button's scale animation is to restart.
    int pulseCount() const { return m_pulses; }
    // The notice shown now, empty when none.
    const QString &notice() const { return m_notice; }

signals:
    void pulse();
    void noticeChanged();

private:
    void onSnapshot();
    void onOutcome(RecoveryOutcome outcome);
    void armSurfaceTimer();

    Subscription m_isStartWatch;
    bool m_isStart = false;
    int m_pulses = 0;
    CoreRecoveryUiSnapshot m_lastSnapshot;
    std::unique_ptr<Timer> m_surfaceTimer;
    std::unique_ptr<Timer> m_noticeTimer;
    QString m_notice;
    // The recovery was seen by the user while it ran. Kept past its end: the
    // manager clears its own flag with the rest of the episode just before
    // it reports the success.
    bool m_seen = false;
};

} // namespace bw
