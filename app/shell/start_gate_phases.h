#pragma once

// The ways a session outcome becomes a start gate phase. Each setter writes
// only the fields its outcome decides and leaves the rest as they were, and
// does nothing once the gate is gone.

#include "shell/start_gate.h"

#include <optional>

#include <QPointer>
#include <QString>

namespace bw {

QString startGateNetworkFailureText();
QString startGateLocalConfigUnreadableText();
QString startGateLocalDataNotWritableText();
QString startGateRescueExhaustedText();

// The error screen answered with a fresh start-up run.
void showStartGateInitRedoError(const QPointer<StartGate> &gate, const QString &text, bool offerReset,
                                std::optional<LocalRescueHelpReason> kind = std::nullopt);
void showStartGateLogin(const QPointer<StartGate> &gate);
void showStartGateDisabled(const QPointer<StartGate> &gate);
void showStartGateNetworkFailure(const QPointer<StartGate> &gate);
void showStartGateLocalConfigUnreadable(const QPointer<StartGate> &gate);
void showStartGateLocalDataNotWritable(const QPointer<StartGate> &gate);
void showStartGateRescueExhausted(const QPointer<StartGate> &gate);

} // namespace bw
