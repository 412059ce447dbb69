#pragma once

// The client side of the service's automatic line selection. In this client
// it sleeps: it never evaluates lines and never changes a proxy. What it does
// is keep the service's permission and the user's own switch, publish a
// status for the support view, and log the user's switch changes. Failover
// works on without it. One per process, on the UI loop.

#include "platform/value_notifier.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace bw {

inline constexpr const char *kSmartSelectionUserEnabledKey = "client_smart_selection_user_enabled";
inline constexpr const char *kSmartSelectionStateKey = "client_smart_selection_state";
inline constexpr int kSmartSelectionDecisionsKept = 80;

inline const QString kSmartSelectionNotInitialised = QStringLiteral("尚未初始化");
inline const QString kSmartSelectionAsleep = QStringLiteral("已沉睡（评估循环关闭）");
inline const QString kSmartSelectionNotStarted = QStringLiteral("管理器未启动");

struct SmartSelectionDecision
{
    QDateTime at;
    QString decision;
    bool operator==(const SmartSelectionDecision &) const = default;
};

struct SmartSelectionStatus
{
    bool running = false;
    bool allowed = false;
    bool userEnabled = false;
    bool spareFlag = false;
    QString reason = kSmartSelectionNotInitialised;
    std::optional<QDateTime> lastEvaluation;
    std::optional<QDateTime> lastSwitchAt;
    QString lastDecision;
    // Stays empty while the evaluation loop sleeps.
    QList<SmartSelectionDecision> recentDecisions;
    bool operator==(const SmartSelectionStatus &) const = default;
};

class SmartSelectionManager final
{
public:
    // Newest first.
    ValueNotifier<SmartSelectionStatus> status;
    ValueNotifier<QList<SmartSelectionDecision>> decisions;

    // Run by the failover boot; a second call does nothing.
    void startSmartSelection();
    // Run by the sign-out.
    void stopSmartSelection();
    // Reloads the stored settings and republishes, started or not.
    void refreshSmartSelection();
    void setSmartSelectionUserEnabled(bool enabled);
    // Reads the stored permission, switch and last state; a record that
    // cannot be read leaves the fields at their empty values.
    void loadSmartSelectionState();
    void publishSmartSelectionStatus();

    bool isStarted() const { return m_started; }
    qint64 generation() const { return m_generation; }

private:
    void recordDecision(const QString &decision);

    bool m_started = false;
    bool m_spareFlag = false;
    bool m_userEnabled = false;
    bool m_allowed = false;
    qint64 m_generation = 0;
    std::optional<QDateTime> m_lastSwitchAt;
    QString m_lastDecision;
};

// The process-wide manager, created at first use.
SmartSelectionManager &smartSelectionManager();

} // namespace bw
