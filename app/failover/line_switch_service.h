#pragma once

// The switch to a suggested line that the user confirmed, and the small
// stored record that keeps the line prompts from asking too often: lines
// dismissed for 7 days, lines switched away from (not suggested for 30 days)
// and the time of the last answer (no prompt for any line within 24 hours).
// The prompts and the network diagnosis both switch through here, so one
// switch runs at a time across them.
//
// The record is handled whole: read, changed, written back, so keys this
// build does not know survive. Its readers never throw, whatever is stored.

#include "platform/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

namespace bw {

inline constexpr const char *kLineRecommendationStateKey = "client_line_recommendation_state";
inline constexpr qint64 kLineDismissMs = 7LL * 24 * 3600 * 1000;
inline constexpr qint64 kSwitchedAwayMs = 30LL * 24 * 3600 * 1000;
inline constexpr qint64 kGlobalPromptQuietMs = 24LL * 3600 * 1000;
inline constexpr int kLineRecordEntriesKept = 80;

struct LineSwitchResult
{
    bool ok = false;
    // "switch_in_progress", or the failure's text; none on success.
    std::optional<QString> code;
    bool operator==(const LineSwitchResult &) const = default;
};

// --- the stored record --------------------------------------------------------

// The stored text as an object; anything else (absent, empty, not JSON, not
// an object, unreadable) is an empty object.
Json readLineRecommendationState();
// An integer as is, another finite number truncated, a decimal text parsed;
// else none.
std::optional<qint64> readLooseInt(const Json &value);
// Entries of an object whose key reads as a line id above 0 and whose value
// reads as an integer; anything else is dropped.
std::map<qint64, qint64> parseLineIdTimeMap(const Json &value);
// Entries later than cutoff (when given), the 80 latest, keys as decimal text.
Json pruneTimestampMap(const std::map<qint64, qint64> &map, std::optional<qint64> cutoffMs = std::nullopt);
// The record with both maps pruned of what ran out by nowMs; nothing written.
Json loadLineRecommendationState(qint64 nowMs);
// False when the preference store did not keep it.
bool saveLineRecommendationState(const Json &state);

// "global_24h", "line_7d" or none.
std::optional<QString> persistedSuppressionReason(const Json &state, qint64 lineId, qint64 nowMs);
bool isSwitchedAwayFrom(const Json &state, qint64 lineId, qint64 nowMs);
// Line id → until when the user switched away from it, as stored.
std::map<qint64, qint64> switchedAwayUntil(const Json &state);
// Each changes state and saves it; false when the save failed.
bool dismissLineFor7Days(Json &state, qint64 lineId, qint64 nowMs);
bool markSwitchedAway(Json &state, qint64 lineId, qint64 nowMs);
bool markPromptedAfterFailedSwitch(Json &state, qint64 nowMs);

// --- the switch ------------------------------------------------------------------

struct LineSwitchPorts
{
    // The user's change in the core: "" when it switched, the core's reason
    // when it refused, none when it did not answer in time.
    std::function<QCoro::Task<std::optional<QString>>(QString group, QString proxy)> change;
    // Stores the choice in the current profile.
    std::function<QCoro::Task<bool>(QString group, QString proxy)> persist;
};

class LineSwitchService
{
public:
    explicit LineSwitchService(LineSwitchPorts ports = {});

    // Never throws. A change the core refuses is a failed switch; one it did
    // not answer counts as done (the core may well have switched).
    QCoro::Task<LineSwitchResult> switchToRecommendedLine(QString group, qint64 fromLineId, qint64 toLineId,
                                                          QString toProxy);
    bool switching() const { return m_switching; }
    void setPorts(LineSwitchPorts ports) { m_ports = std::move(ports); }

private:
    LineSwitchPorts m_ports;
    bool m_switching = false;
};

// The process-wide service; without ports it switches through the installed
// failover manager's state and core link.
LineSwitchService &lineSwitchService();

} // namespace bw
