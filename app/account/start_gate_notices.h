#pragma once

// What the start gate listens to while it stands: the one-time notice of a
// configuration update, the account status the heartbeat reports, and the
// login-first attempt whose state becomes the gate's phase. Each listener
// does nothing while the gate is not on screen and is removed with the gate.

#include "account/login_first.h"
#include "shell/start_gate.h"

#include <QPointer>
#include <QString>

namespace bw {

inline constexpr qint64 kGateRefreshNoticeMs = 3000;

// The error text of a login-first attempt that failed for another reason
// than a slow start.
QString loginFirstFailureText(const QString &detail);

// Moves the gate as the login-first state says; a phase is written only when
// it differs, so a repeated state changes nothing.
void applyLoginFirstState(const QPointer<StartGate> &gate, const LoginFirstState &state);

// Installs the three listeners on gate; run before the gate's start tasks.
void installStartGateNotices(const QPointer<StartGate> &gate);

} // namespace bw
