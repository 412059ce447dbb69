#pragma once

// The line-selection settings the service sends with its replies. They are
// written here, once, for every reader: the failover manager and smart
// selection read them back from the preferences.

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

inline constexpr auto kFailoverKillSwitchKey = "client_failover_kill_switch";
inline constexpr auto kFailoverGlobalPauseKey = "client_failover_global_pause";
inline constexpr auto kSmartSelectionAllowedKey = "client_smart_selection_allowed";
inline constexpr auto kLineTierPreferenceKey = "client_line_tier_preference";

// False (and a warning logged) when the store refused the write; the next
// reply that carries the switch writes it again.
bool saveFailoverKillSwitch(bool value);
// The same for the global pause of the installed policy.
bool saveFailoverGlobalPause(bool value);
// Throws StorageError "prefs flush returned false" when the store refused.
QCoro::Task<void> saveSmartSelectionAllowed(bool value);
// Ignores any value but "auto", "prefer_non_relay" and "relay_first"; writes
// in the serialized preference lane. A failure is logged, never thrown.
QCoro::Task<void> saveLineTierPreference(QString value);
// Whether value is one of the three tier preferences.
bool isLineTierPreference(const QString &value);

} // namespace bw
