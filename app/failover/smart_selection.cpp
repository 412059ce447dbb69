#include "failover/smart_selection.h"

#include "api/line_setting_prefs.h"
#include "failover/failover_policy.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/preferences.h"

#include <limits>

namespace bw {

void SmartSelectionManager::publishSmartSelectionStatus()
{
    SmartSelectionStatus next;
    next.reason = m_started ? kSmartSelectionAsleep : kSmartSelectionNotStarted;
    next.running = next.reason.isEmpty();
    next.allowed = m_allowed;
    next.userEnabled = m_userEnabled;
    next.spareFlag = false;
    next.lastSwitchAt = m_lastSwitchAt;
    next.lastDecision = m_lastDecision;
    status.set(next);
}

void SmartSelectionManager::startSmartSelection()
{
    if (m_started)
        return;
    m_started = true;
    loadSmartSelectionState();
    publishSmartSelectionStatus();
}

void SmartSelectionManager::stopSmartSelection()
{
    m_started = false;
    m_spareFlag = false;
    ++m_generation;
    publishSmartSelectionStatus();
}

void SmartSelectionManager::refreshSmartSelection()
{
    loadSmartSelectionState();
    publishSmartSelectionStatus();
}

void SmartSelectionManager::loadSmartSelectionState()
{
    Preferences &prefs = preferences();
    m_allowed = prefs.getBool(QString::fromLatin1(kSmartSelectionAllowedKey)).value_or(false);
    m_userEnabled = prefs.getBool(QString::fromLatin1(kSmartSelectionUserEnabledKey)).value_or(false);
    Json state = Json::object();
    if (const std::optional<QString> text = prefs.getString(QString::fromLatin1(kSmartSelectionStateKey))) {
        const Json decoded = Json::parse(toStd(*text), nullptr, false);
        if (decoded.is_object())
            state = decoded;
    }
    const qint64 lastSwitchMs = readClampedInt(state.value("last_switch_at", Json()), 0,
                                               std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    m_lastSwitchAt.reset();
    if (lastSwitchMs > 0) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(lastSwitchMs);
        if (at.isValid())
            m_lastSwitchAt = at;
    }
    const Json decision = state.value("last_decision", Json());
    if (decision.is_null())
        m_lastDecision.clear();
    else if (decision.is_string())
        m_lastDecision = fromStd(decision.get<std::string>());
    else
        m_lastDecision = fromStd(decision.dump());
}

void SmartSelectionManager::setSmartSelectionUserEnabled(bool enabled)
{
    m_userEnabled = enabled;
    if (!enabled)
        ++m_generation;
    if (!preferences().setBool(QString::fromLatin1(kSmartSelectionUserEnabledKey), enabled))
        appLog(QStringLiteral("[secure-storage] saveSmartSelectionUserEnabled persist failed: prefs flush returned false"),
               LogLevel::warning);
    recordDecision(enabled ? QStringLiteral("user_enabled") : QStringLiteral("user_disabled"));
    publishSmartSelectionStatus();
}

void SmartSelectionManager::recordDecision(const QString &decision)
{
    const QDateTime now = clock().localNow();
    QList<SmartSelectionDecision> next = decisions.value();
    next.prepend({now, decision});
    if (next.size() > kSmartSelectionDecisionsKept)
        next.resize(kSmartSelectionDecisionsKept);
    decisions.set(next);
    appLog(QStringLiteral("[smart-selection] ") + now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs) +
           QLatin1Char(' ') + decision);
}

SmartSelectionManager &smartSelectionManager()
{
    static SmartSelectionManager manager;
    return manager;
}

} // namespace bw
