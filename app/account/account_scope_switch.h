#pragma once

// Per-account local data on a shared machine. When another account signs in,
// the previous account's user rules, exit node and intranet list are archived
// under its scope id and the new account's archive is put in their place. A
// pending marker records a switch under way, so one cut short by a crash is
// replayed at the next sign-in; each service's owner key records whose data
// its live keys hold, so a replay never files a third account's data under
// the wrong scope.

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline const QString kScopeOwnerSwitching = QStringLiteral("#switching");

// The first 32 hex digits of SHA-256 over "brindlewave|" and the trimmed,
// lower-cased address.
QString accountScopedId(const QString &email);

// Replays an interrupted switch, then switches from the previous sign-in's
// account to this one when they differ. Never fails: every error is logged
// and leaves the marker for the next sign-in.
QCoro::Task<> replayAccountScopeSwitch(QString email, std::optional<QString> previousEmail);

// The three service switches, user rules, exit node and intranet list in this
// order; a failing one clears its own live data and the others still run.
QCoro::Task<> switchAccountScopes(QString from, QString to);
void switchUserRuleScope(const QString &from, const QString &to);
QCoro::Task<> switchChainScope(QString from, QString to);
void switchInternalNetworkScope(const QString &from, const QString &to);

} // namespace bw
