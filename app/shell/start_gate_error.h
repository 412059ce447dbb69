#pragma once

// The start gate's error screen: which message and actions each situation
// shows, the troubleshooting dialog's data with its one-at-a-time guard, the
// manual "reset local data", and two small helpers shared with the
// relauncher and the failure classification.

#include "core/core_startup_coordinator.h"
#include "shell/start_gate.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qint64 kTroubleshootDataDirBoundMs = 750;
inline constexpr auto kUserCentrePath = "/user";

enum class StartGatePrimaryAction { retryInit, retryLoginFirst, closeApp };

// What the error view is built from; fixed while it shows.
struct StartGateErrorContent
{
    QString message;
    QString primaryLabel;
    StartGatePrimaryAction primaryAction = StartGatePrimaryAction::retryInit;
    bool resetAction = false;
    // The troubleshooting kind the help action opens; none: no help action.
    std::optional<LocalRescueHelpReason> helpAction;
    bool closeMode = false;
    bool operator==(const StartGateErrorContent &) const = default;
};

QString coreStartFailedText();
// The notice of a core that did not start, whatever the coordinator's failure
// says: its text and the problem whose help it offers.
struct CoreStartFailureNotice
{
    QString text;
    LocalRescueHelpReason kind = LocalRescueHelpReason::startupCoreFailure;
};
CoreStartFailureNotice coreStartFailureText();
// The error phase, by retry kind.
StartGateErrorContent startGateErrorContent(const StartGateState &state);
// The home phase while the core start-up failed.
StartGateErrorContent coreStartFailedContent();

// What the gate shows in phase home, from the start-up coordinator's state.
enum class HomePhaseView { home, coreStartFailed, preparing };
struct HomePhase
{
    HomePhaseView view = HomePhaseView::preparing;
    std::optional<int> attempt;
    bool operator==(const HomePhase &) const = default;
};
HomePhase buildHomePhase(const StartupState &coordinator);
// The line under the home phase's waiting indicator, by start-up attempt.
QString homePreparingText(std::optional<int> attempt);

// The troubleshooting dialog's input.
struct StartupTroubleshootData
{
    LocalRescueHelpReason kind = LocalRescueHelpReason::localConfigUnknown;
    QString installDirectory;
    QString dataDirectory;
    QStringList detectedSecurityProducts;
    bool securityPolicyEnforced = false;
};

// The trouble screen that shows the data; self-update owns it and the app
// installs it. Completes when the screen has closed.
using TroubleshootDialogOpener = std::function<QCoro::Task<>(StartupTroubleshootData data)>;
inline Replaceable<TroubleshootDialogOpener> &installedTroubleshootDialogOpener()
{
    return processWideSlot<TroubleshootDialogOpener>();
}

// The running executable's folder: the path up to its last "/"; empty when
// there is none after the first character.
QString installDirectoryOf(const QString &executablePath);
// Collects the data; a failing item stays empty.
QCoro::Task<StartupTroubleshootData> collectStartupTroubleshootData(LocalRescueHelpReason kind);
// Opens the dialog (through the hooks) and waits until it is closed.
QCoro::Task<> showStartupTroubleshootDialog(LocalRescueHelpReason kind);
// At most one dialog per gate; the guard is cleared on every way out.
QCoro::Task<> openTroubleshootFromGate(QPointer<StartGate> gate, LocalRescueHelpReason kind);

// The error view's "reset local data": confirmation, then the rescue.
QCoro::Task<> resetLocalDataFromErrorScreen(QPointer<StartGate> gate);

// The signs the likelihood reads; the record carries a flag and a count
// that it does not.
struct SecuritySoftwareSignals
{
    bool strongSignA = false;
    bool strongSignB = false;
    bool weakSign = false;
    bool flag = false;
    int count = 0;
};
AvGuidanceTier securitySoftwareLikelihood(bool anyDetected, const SecuritySoftwareSignals &signs);

// "<...>.app" of an executable inside a bundle; none otherwise.
std::optional<QString> appBundlePathFromExecutable(const QString &path);

} // namespace bw
