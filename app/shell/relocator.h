#pragma once

// Moving the app into the applications folder, or handing over to a copy
// that is already there. Every step is checked and fails open: the app keeps
// running where it is and nothing in the applications folder is overwritten.

#include "models/records/enums_shell.h"
#include "shell/install_location_client.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

struct RelocateInputs
{
    QString bundleRoot;
    qint64 build = 0;
    QString bundleId;
    QString canonicalAppName;
};

struct RelocateResult
{
    RelocateOutcome outcome = RelocateOutcome::failed;
    std::optional<QString> target;
    std::optional<QString> detail;
};

using RelocateDecision = MacosMoveAction;

struct RelocatePlan
{
    RelocateDecision decision = RelocateDecision::freshInstall;
    std::optional<InstalledCopy> copy;
};

// Highest build first; on a tie the canonical name, then a copy under an
// applications folder, then a running one.
std::optional<InstalledCopy> pickBestCopy(const QList<InstalledCopy> &copies);
RelocatePlan classifyInstalledCopies(const QList<InstalledCopy> &candidates, qint64 currentBuild);
bool isValidCanonicalAppName(const QString &name);
// ".qzt-move.<pid>.<32 hex digits>" beside the destination.
QString temporaryCopyName(qint64 pid);

struct RelocatorHooks
{
    // The hand-over to the bundle at the path; default: the relauncher's.
    std::function<bool(const QString &path)> restartToBundle;
    std::function<qint64()> pid;
    // Runs right before the swap; tests race the destination with it.
    std::function<void()> beforeSwap;
};

class Relocator
{
public:
    explicit Relocator(RelocatorHooks hooks = {});

    // Never throws.
    QCoro::Task<RelocateResult> relocate(RelocateInputs inputs);

private:
    QCoro::Task<RelocateResult> run(const RelocateInputs &inputs);
    QCoro::Task<RelocateResult> activateExisting(const RelocateInputs &inputs, const InstalledCopy &copy);
    QCoro::Task<RelocateResult> launchExistingCopy(const RelocateInputs &inputs, const InstalledCopy &copy);
    QCoro::Task<RelocateResult> freshInstall(const RelocateInputs &inputs);
    QCoro::Task<std::optional<QString>> chooseInstallDestination(const QString &name);
    QCoro::Task<RelocateResult> copyAndSwapIntoPlace(const RelocateInputs &inputs, const QString &destination);
    QCoro::Task<RelocateResult> copySwapSteps(const RelocateInputs &inputs, const QString &destination,
                                              const QString &temp, bool &committed);

    RelocatorHooks m_hooks;
};

// CFBundleIdentifier or CFBundleVersion of a bundle through defaults; none
// when it is missing or the tool fails.
QCoro::Task<std::optional<QString>> readBundlePlistValue(QString bundle, QString key);
// What "defaults read" printed, read as that value.
std::optional<QString> plistValueFromDefaults(int exitCode, const QString &standardOutput);
// The signing team of a bundle ("TeamIdentifier=" of codesign -dv); none
// when unsigned, ad hoc or unreadable.
QCoro::Task<std::optional<QString>> readSigningTeam(QString bundle);
// The team in the details "codesign -dv" printed on its standard error.
std::optional<QString> signingTeamFromCodesign(int exitCode, const QString &standardError);

// The running bundle and package facts; none when any is missing.
std::optional<RelocateInputs> defaultInputsProvider();
std::optional<QString> resolveBundleRoot();

} // namespace bw
