/*
 * Moves the running app bundle into an applications folder, or switches to a copy that is already
 * there. Relocator::relocate() scans for installed copies, lets classifyInstalledCopies() pick a
 * plan and then activates a running copy, launches an existing one or makes a fresh install. A
 * fresh install copies to a temporary sibling, checks it, swaps it into place and checks it again
 * before the restart. Expected problems come back as a RelocateResult, while exceptions are caught
 * and turned into a failed one, so the caller keeps running from where it is. Facts about the
 * target are probed anew right before they are relied on, because the disk can change between
 * steps.
 */
#include "shell/relocator.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/values/enum_text.h"
#include "platform/crypto.h"
#include "platform/install_roots.h"
#include "platform/paths.h"
#include "platform/tool_locator.h"
#include "shell/app_relauncher.h"
#include "shell/bounded_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace bw {

namespace {

void relocatorLog(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[relocator] ") + text, level);
}

RelocateResult result(RelocateOutcome outcome, std::optional<QString> target = std::nullopt,
                      std::optional<QString> detail = std::nullopt)
{
    return RelocateResult{outcome, std::move(target), std::move(detail)};
}

RelocateResult failed(std::optional<QString> target, QString detail)
{
    return result(RelocateOutcome::failed, std::move(target), std::move(detail));
}

QString codesignProgram()
{
    return toolPath(Tool::Codesign);
}

QStringList verifyArguments(const QString &path)
{
    return {QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"), path};
}

QCoro::Task<void> removeTempCopy(QString temp)
{
    const ProcessOutcome outcome =
        co_await runBoundedProcess(toolPath(Tool::Rm), {QStringLiteral("-rf"), temp}, relocationLimits().removeMs);
    // A leftover copy does not change the result of the move, so a failed removal is only logged.
    if (outcome.exitCode != 0)
        relocatorLog(QStringLiteral("temp cleanup rm exit=%1 for %2 (non-fatal, will be swept later): %3")
                .arg(outcome.exitCode)
                .arg(temp, outcome.stderrText),
            LogLevel::warning);
}

QString teamText(const std::optional<QString> &team)
{
    return team.value_or(QStringLiteral("none"));
}

} // namespace

// Orders by build, then canonical name, then place, then running state; a later key counts only
// when all earlier ones are equal. Build 130 under an odd name therefore beats build 120 under the
// canonical one. The sort is stable, so full ties keep the scan order.
std::optional<InstalledCopy> pickBestCopy(const QList<InstalledCopy> &copies)
{
    if (copies.isEmpty())
        return std::nullopt;
    QList<InstalledCopy> ordered = copies;
    std::stable_sort(ordered.begin(), ordered.end(), [](const InstalledCopy &a, const InstalledCopy &b) {
        if (a.build != b.build)
            return a.build > b.build;
        if (a.isCanonicalName != b.isCanonicalName)
            return a.isCanonicalName;
        if (a.underApplications != b.underApplications)
            return a.underApplications;
        return a.running && !b.running;
    });
    return ordered.first();
}

// Only copies of the same bundle count. With current build 120: no copy gives freshInstall, only
// build 110 gives needsUpdate, an idle 125 gives launchExisting. If 120 is running and 130 is
// idle, the running 120 is activated, since the running ones are looked at first. Except for
// freshInstall, the plan holds a copy, and run() relies on that.
RelocatePlan classifyInstalledCopies(const QList<InstalledCopy> &candidates, qint64 currentBuild)
{
    QList<InstalledCopy> same;
    for (const InstalledCopy &c : candidates)
        if (c.identity == CandidateIdentity::sameBundle)
            same.append(c);
    if (same.isEmpty())
        return RelocatePlan{RelocateDecision::freshInstall, std::nullopt};
    QList<InstalledCopy> current;
    // An equal build is good enough: switching to it loses nothing.
    for (const InstalledCopy &c : same)
        if (c.build >= currentBuild)
            current.append(c);
    if (current.isEmpty())
        return RelocatePlan{RelocateDecision::needsUpdate, pickBestCopy(same)};
    QList<InstalledCopy> running;
    for (const InstalledCopy &c : current)
        if (c.running)
            running.append(c);
    if (!running.isEmpty())
        return RelocatePlan{RelocateDecision::activateExisting, pickBestCopy(running)};
    return RelocatePlan{RelocateDecision::launchExisting, pickBestCopy(current)};
}

bool isValidCanonicalAppName(const QString &name)
{
    // The name is joined to a folder path, so it must not be able to lead out of it. Five
    // characters is the shortest real name, as in "a.app"; a bare ".app" has four and is refused.
    return name.size() >= 5 && name.endsWith(QLatin1String(".app")) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."));
}

// Process 4321 gets ".qzt-move.4321." followed by 32 hex digits from 16 random bytes, so two runs
// do not collide even when a process id is used again. The leading dot keeps the half-made copy
// hidden in Finder.
QString temporaryCopyName(qint64 pid)
{
    return QStringLiteral(".qzt-move.") + QString::number(pid) + QLatin1Char('.') +
           QString::fromLatin1(crypto::randomBytes(16).toHex());
}

std::optional<QString> plistValueFromDefaults(int exitCode, const QString &standardOutput)
{
    // The tool ends its output with a newline, which would break the exact comparison of the
    // bundle id. An empty value is treated like a missing key.
    const QString value = standardOutput.trimmed();
    if (exitCode != 0 || value.isEmpty())
        return std::nullopt;
    return value;
}

QCoro::Task<std::optional<QString>> readBundlePlistValue(QString bundle, QString key)
{
    // The defaults tool takes the path of the plist without its extension.
    const QString info = QDir(bundle).filePath(QStringLiteral("Contents/Info"));
    const ProcessOutcome outcome = co_await runBoundedProcess(toolPath(Tool::Defaults),
                                                              {QStringLiteral("read"), info, key},
                                                              relocationLimits().defaultsMs);
    co_return plistValueFromDefaults(outcome.exitCode, outcome.stdoutText);
}

std::optional<QString> signingTeamFromCodesign(int exitCode, const QString &standardError)
{
    if (exitCode != 0)
        return std::nullopt;
    const QString marker = QStringLiteral("TeamIdentifier=");
    // The first line with the marker decides. Ad hoc signatures report "not set", which counts as
    // having no team, so it can never match another copy's team.
    for (const QString &line : standardError.split(QLatin1Char('\n'))) {
        if (!line.startsWith(marker))
            continue;
        const QString team = line.mid(marker.size()).trimmed();
        if (team.isEmpty() || team == QLatin1String("not set"))
            return std::nullopt;
        return team;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> readSigningTeam(QString bundle)
{
    // The verbose level is needed: the team line is among the details that codesign prints only
    // when asked for more.
    const ProcessOutcome outcome =
        co_await runBoundedProcess(codesignProgram(), {QStringLiteral("-dv"), QStringLiteral("--verbose=2"), bundle},
                                   relocationLimits().codesignMs);
    // codesign prints its details on stderr.
    co_return signingTeamFromCodesign(outcome.exitCode, outcome.stderrText);
}

Relocator::Relocator(RelocatorHooks hooks) : m_hooks(std::move(hooks))
{
    // Each hook is filled in on its own, so a caller can replace just one. beforeSwap has no
    // default and is tested where it is used.
    if (!m_hooks.restartToBundle)
        m_hooks.restartToBundle = [](const QString &path) { return appRelauncher().restartToBundle(path); };
    if (!m_hooks.pid)
        m_hooks.pid = [] { return qint64(QCoreApplication::applicationPid()); };
}

QCoro::Task<RelocateResult> Relocator::relocate(RelocateInputs inputs)
{
    std::optional<RelocateResult> done;
    QString failure;
    try {
        // The inputs live in this coroutine's frame, which is why run() and the steps below it can
        // take them by reference across their suspensions.
        done = co_await run(inputs);
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    if (done)
        co_return *done;
    relocatorLog(QStringLiteral("relocate failed → fail-open (no move): ") + failure, LogLevel::error);
    co_return failed(std::nullopt, failure);
}

QCoro::Task<RelocateResult> Relocator::run(const RelocateInputs &inputs)
{
    InstallLocationClient &client = installLocationClient();
    const InstalledCopiesScan scan = co_await client.scanInstalledCopies();
    // An incomplete scan might have missed an installed copy, so nothing is written on the
    // strength of it.
    if (scan.status != ScanStatus::ok)
        co_return failed(std::nullopt,
                         QStringLiteral("scan status=") + memberNameText(scan.status) + QStringLiteral(" — refuse auto write"));
    // Checked before any plan is made: while another instance runs, neither a copy nor a switch is
    // attempted.
    if (scan.otherInstanceRunning)
        co_return result(RelocateOutcome::otherInstanceRunning);

    const RelocatePlan plan = classifyInstalledCopies(scan.candidates, inputs.build);
    switch (plan.decision) {
    case RelocateDecision::freshInstall:
        co_return co_await freshInstall(inputs);
    case RelocateDecision::needsUpdate:
        co_return result(RelocateOutcome::needsUpdate, plan.copy->path);
    case RelocateDecision::activateExisting:
        co_return co_await activateExisting(inputs, *plan.copy);
    case RelocateDecision::launchExisting:
        // Leaves the switch so that the launch below is the common last return.
        break;
    }
    co_return co_await launchExistingCopy(inputs, *plan.copy);
}

// Brings a copy that the scan saw running to the front. If it has been replaced by something else
// the user is shown the spot; if it has quit or is no longer recent enough, the launch path takes
// over.
QCoro::Task<RelocateResult> Relocator::activateExisting(const RelocateInputs &inputs, const InstalledCopy &copy)
{
    InstallLocationClient &client = installLocationClient();
    const QString target = copy.path;
    // The scan result may be out of date by now, so the path is looked at again before anything is
    // activated.
    const CandidateProbe probe = co_await client.probeCandidate(target);
    if (probe.identity == CandidateIdentity::differentBundle || probe.identity == CandidateIdentity::unreadable) {
        co_await client.revealInFinder(target);
        co_return result(RelocateOutcome::hazard, target,
                         QStringLiteral("activate target now ") + memberNameText(probe.identity) +
                             QStringLiteral(" (window-swapped)"));
    }
    if (probe.identity == CandidateIdentity::sameBundle && probe.build >= inputs.build) {
        relocatorLog(QStringLiteral("activateExisting %1 (diskBuild=%2 ≥ current=%3; runtime in-memory build unverified — 残余)")
                .arg(target)
                .arg(probe.build)
                .arg(inputs.build));
        // False means the app quit in the meantime, so control falls through to the launch below.
        if (co_await client.activateInstalled(target))
            co_return result(RelocateOutcome::switchedToExisting, target);
        relocatorLog(QStringLiteral("activateExisting target no longer running → launch it"));
    } else {
        // Not a dead end, but the launch path repeats the checks more strictly. If the scan saw
        // build 125 and the disk now holds 118 with 120 running, launchExistingCopy() refuses
        // because 118 is not 125.
        relocatorLog(QStringLiteral("activateExisting pre-check → fresh launch (identity=%1 diskBuild=%2 current=%3)")
                .arg(memberNameText(probe.identity))
                .arg(probe.build)
                .arg(inputs.build));
    }
    co_return co_await launchExistingCopy(inputs, copy);
}

// Starts an installed copy only after its signature, signing team, quarantine state, identity and
// build have all passed, in that order. Any miss returns failed before the restart is requested,
// so the running app stays in charge.
QCoro::Task<RelocateResult> Relocator::launchExistingCopy(const RelocateInputs &inputs, const InstalledCopy &copy)
{
    InstallLocationClient &client = installLocationClient();
    const QString path = copy.path;
    const RelocationLimits &limits = relocationLimits();

    const ProcessOutcome verify = co_await runBoundedProcess(codesignProgram(), verifyArguments(path), limits.codesignMs);
    if (verify.exitCode != 0)
        co_return failed(path, QStringLiteral("existing copy codesign failed exit=%1 %2")
                                   .arg(verify.exitCode)
                                   .arg(verify.stderrText.trimmed()));
    // A valid signature alone says nothing about who signed it: an ad hoc or
    // foreign copy must not be stripped of its quarantine and started.
    const std::optional<QString> theirs = co_await readSigningTeam(path);
    const std::optional<QString> ours = co_await readSigningTeam(inputs.bundleRoot);
    // A missing team on either side also refuses, even when both are missing: two unsigned or ad
    // hoc copies have nothing in common that proves they belong together.
    if (!theirs || !ours || *theirs != *ours)
        co_return failed(path, QStringLiteral("existing copy team %1 != running %2; refuse to switch")
                                   .arg(teamText(theirs), teamText(ours)));

    (void)co_await runBoundedProcess(toolPath(Tool::Xattr),
                                     {QStringLiteral("-dr"), QStringLiteral("com.apple.quarantine"), path},
                                     limits.xattrMs);
    // The exit code of xattr is ignored; what counts is the state afterwards. Anything but a
    // definite absent refuses, including a state that could not be read.
    const QuarantineState quarantine = co_await client.hasQuarantine(path);
    if (quarantine != QuarantineState::absent)
        co_return failed(path, QStringLiteral("de-quarantine did not take (state=%1); refuse to switch")
                                   .arg(memberNameText(quarantine)));
    // Read last, as close to the restart as possible, because the tool runs above take time in
    // which the bundle may have been replaced.
    const CandidateProbe probe = co_await client.probeCandidate(path);
    if (probe.identity != CandidateIdentity::sameBundle)
        co_return failed(path, QStringLiteral("target identity %1 != sameBundle at switch").arg(memberNameText(probe.identity)));
    // Must be exactly the build the plan was made for. A newer one is refused as well, since it
    // means that the bundle changed during the checks.
    if (probe.build != copy.build)
        co_return failed(path, QStringLiteral("target build %1 != candidate %2").arg(probe.build).arg(copy.build));
    if (probe.build < inputs.build)
        co_return failed(path, QStringLiteral("target build %1 < current %2").arg(probe.build).arg(inputs.build));
    // True only says that the restart was spawned; the exit of this process is left to the caller.
    if (!m_hooks.restartToBundle(path))
        co_return failed(path, QStringLiteral("switch restart spawn failed"));
    co_return result(RelocateOutcome::switchedToExisting, path);
}

// Prefers the system folder and falls back to the user's own one when the first is not writable.
// Returns the full path of the future bundle, or nothing when neither folder can be used.
QCoro::Task<std::optional<QString>> Relocator::chooseInstallDestination(const QString &name)
{
    InstallLocationClient &client = installLocationClient();
    const QString system = Paths::applicationsDir();
    if (co_await client.isDirWritable(system))
        co_return QDir(system).filePath(name);
    const QString user = Paths::userApplicationsDir();
    if (user.isEmpty())
        co_return std::nullopt;
    (void)co_await runBoundedProcess(toolPath(Tool::Mkdir), {QStringLiteral("-p"), user}, relocationLimits().mkdirMs);
    // The result of mkdir is not looked at, because this test also covers a folder that could not
    // be made.
    if (co_await client.isDirWritable(user))
        co_return QDir(user).filePath(name);
    co_return std::nullopt;
}

QCoro::Task<RelocateResult> Relocator::freshInstall(const RelocateInputs &inputs)
{
    // Comes first because the name is about to become part of a path.
    if (!isValidCanonicalAppName(inputs.canonicalAppName))
        co_return failed(std::nullopt, QStringLiteral("invalid canonicalAppName: ") + inputs.canonicalAppName);
    const std::optional<QString> destination = co_await chooseInstallDestination(inputs.canonicalAppName);
    if (!destination)
        co_return failed(std::nullopt, QStringLiteral("no writable install destination"));
    InstallLocationClient &client = installLocationClient();
    const CandidateProbe probe = co_await client.probeCandidate(*destination);
    // Looked at before the copy, so an occupied place is reported without copying a whole bundle
    // first. copySwapSteps() asks again after the copy.
    if (probe.identity == CandidateIdentity::differentBundle || probe.identity == CandidateIdentity::unreadable) {
        co_await client.revealInFinder(*destination);
        co_return result(RelocateOutcome::hazard, *destination,
                         QStringLiteral("install dest occupied by ") + memberNameText(probe.identity));
    }
    co_return co_await copyAndSwapIntoPlace(inputs, *destination);
}

// Owns the temporary copy around copySwapSteps(): whatever way the steps end, by result or by
// exception, the copy is removed unless the swap went through.
QCoro::Task<RelocateResult> Relocator::copyAndSwapIntoPlace(const RelocateInputs &inputs, const QString &destination)
{
    // Placed next to the destination so both are in the same folder, and so normally on one
    // volume, where the swap needs no second copy.
    const QString temp = QDir(QFileInfo(destination).path()).filePath(temporaryCopyName(m_hooks.pid()));
    bool committed = false;
    std::optional<RelocateResult> done;
    QString failure;
    try {
        done = co_await copySwapSteps(inputs, destination, temp, committed);
    } catch (...) {
        // Only the text is kept here, because co_await is not allowed inside a catch handler and
        // the cleanup below has to await.
        failure = exceptionText(std::current_exception());
    }
    // After the swap the bundle at the destination is the installed one, so cleaning up is limited
    // to runs that never got that far.
    if (!committed)
        co_await removeTempCopy(temp);
    if (done)
        co_return *done;
    relocatorLog(QStringLiteral("pipeline error → fail-open (temp cleaned): ") + failure, LogLevel::error);
    co_return failed(destination, failure);
}

// The steps of a fresh install in their fixed order: copy, verify, clear quarantine, look at the
// destination again, swap, check the landing, restart. Up to the swap each problem returns with
// committed still false, which tells copyAndSwapIntoPlace() to delete the copy.
QCoro::Task<RelocateResult> Relocator::copySwapSteps(const RelocateInputs &inputs, const QString &destination,
                                                     const QString &temp, bool &committed)
{
    InstallLocationClient &client = installLocationClient();
    const RelocationLimits &limits = relocationLimits();
    const ProcessOutcome ditto =
        co_await runBoundedProcess(toolPath(Tool::Ditto), {inputs.bundleRoot, temp}, limits.dittoMs);
    if (ditto.exitCode != 0)
        co_return failed(destination,
                         QStringLiteral("ditto exit=%1 %2").arg(ditto.exitCode).arg(ditto.stderrText.trimmed()));
    // The copy is verified, not the source, so damage done while copying is found before it can
    // replace anything.
    const ProcessOutcome verify = co_await runBoundedProcess(codesignProgram(), verifyArguments(temp), limits.codesignMs);
    if (verify.exitCode != 0)
        co_return failed(destination,
                         QStringLiteral("codesign exit=%1 %2").arg(verify.exitCode).arg(verify.stderrText.trimmed()));

    // Both values are read from the copy, to make sure that what will be swapped in is the bundle
    // the caller described.
    const std::optional<QString> identifier = co_await readBundlePlistValue(temp, QStringLiteral("CFBundleIdentifier"));
    const std::optional<QString> versionText = co_await readBundlePlistValue(temp, QStringLiteral("CFBundleVersion"));
    bool numeric = false;
    const qint64 parsed = versionText ? versionText->toLongLong(&numeric) : 0;
    // A missing or non-numeric version becomes -1, which cannot equal a build from
    // defaultInputsProvider(), since those are above zero. "120" gives 120, while "1.2.0" gives
    // -1.
    const qint64 version = numeric ? parsed : -1;
    if (identifier.value_or(QString()) != inputs.bundleId || version != inputs.build)
        co_return failed(destination, QStringLiteral("identity mismatch bid=%1 ver=%2 (want %3/%4)")
                                          .arg(identifier.value_or(QStringLiteral("null")))
                                          .arg(version)
                                          .arg(inputs.bundleId)
                                          .arg(inputs.build));

    (void)co_await runBoundedProcess(toolPath(Tool::Xattr),
                                     {QStringLiteral("-dr"), QStringLiteral("com.apple.quarantine"), temp},
                                     limits.xattrMs);
    // As with an existing copy, the state read back decides and not the exit code of the tool.
    const QuarantineState quarantine = co_await client.hasQuarantine(temp);
    if (quarantine != QuarantineState::absent)
        co_return failed(destination, QStringLiteral("quarantine not cleared (state=%1)").arg(memberNameText(quarantine)));

    // Copying and verifying can take a while, so the answer from freshInstall() may no longer
    // hold.
    const CandidateProbe again = co_await client.probeCandidate(destination);
    if (again.identity == CandidateIdentity::differentBundle || again.identity == CandidateIdentity::unreadable) {
        co_await client.revealInFinder(destination);
        co_return result(RelocateOutcome::hazard, destination,
                         QStringLiteral("dest occupied by ") + memberNameText(again.identity));
    }
    // Replacing a bundle under a live process would pull its files away, so this ends as failed
    // and leaves the destination untouched.
    if (again.running)
        co_return failed(destination, QStringLiteral("dest is running — will not replace live bundle"));

    // Called at the last moment between the final probe and the swap; skipped when not set.
    if (m_hooks.beforeSwap)
        m_hooks.beforeSwap();
    const SwapResult swap = co_await client.atomicReplace(temp, destination);
    // A refusal is reported as a hazard and the spot is shown to the user, whereas a plain failure
    // below only carries its error text.
    if (swap.status == SwapStatus::refused) {
        co_await client.revealInFinder(destination);
        co_return result(RelocateOutcome::hazard, destination,
                         QStringLiteral("swap refused: ") + swap.error.value_or(QString()));
    }
    if (swap.status == SwapStatus::failed)
        co_return failed(destination, QStringLiteral("swap failed: ") + swap.error.value_or(QString()));
    // Set before the next co_await: if a later step throws, the caller must already know that the
    // swap took place.
    committed = true;

    // The swap may report another final path than the one asked for; the checks and the restart
    // use that one.
    const QString landed = swap.resultingPath.value_or(destination);
    const CandidateProbe check = co_await client.probeCandidate(landed);
    // The swap is not undone here. The new bundle stays where it landed, but it is not started and
    // the running app carries on.
    if (check.identity != CandidateIdentity::sameBundle || check.build != inputs.build)
        co_return failed(landed, QStringLiteral("landing recheck failed id=%1 build=%2 (want sameBundle/%3)")
                                     .arg(memberNameText(check.identity))
                                     .arg(check.build)
                                     .arg(inputs.build));
    const bool started = m_hooks.restartToBundle(landed);
    relocatorLog(QStringLiteral("relocated to %1, restart spawned=%2").arg(landed, started ? QStringLiteral("true")
                                                                                   : QStringLiteral("false")));
    if (started)
        co_return result(RelocateOutcome::relocatedRestarting, landed);
    // The install itself worked, so this is a separate outcome from failed: the user only has to
    // start the new copy by hand.
    co_return result(RelocateOutcome::installedNeedsLaunch, landed, QStringLiteral("landed ok but restart spawn failed"));
}

// Finds the .app folder this process runs from. A path in the environment variable takes
// precedence over the executable's own location, but has to pass the same two checks below.
std::optional<QString> resolveBundleRoot()
{
    try {
        QString root = qEnvironmentVariable(kOwnBundleEnvironmentVariable);
        if (root.isEmpty()) {
            // Resolves symbolic links first, so a start through a link still leads to the real
            // bundle.
            const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
            // From /Applications/X.app/Contents/MacOS/x the folder is MacOS; going up twice passes
            // Contents and ends at X.app.
            QDir dir = QFileInfo(executable).dir();
            // <X>.app/Contents/MacOS/<executable>
            if (!dir.cdUp() || !dir.cdUp())
                return std::nullopt;
            root = dir.absolutePath();
        }
        // A binary started outside a bundle stops here: /work/build/bin/x leads to /work, which is
        // no .app folder.
        if (!root.endsWith(QLatin1String(".app")))
            return std::nullopt;
        if (!QFileInfo(QDir(root).filePath(QStringLiteral("Contents/Info.plist"))).isFile())
            return std::nullopt;
        return root;
    } catch (...) {
        appLog(QStringLiteral("[relocate-launcher] _resolveBundleRoot 异常 → null: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
        return std::nullopt;
    }
}

// Collects what a move needs, or nothing when a part is missing, which launchRelocation() turns
// into a failed gate. Exceptions are logged and count as missing too.
std::optional<RelocateInputs> defaultInputsProvider()
{
    try {
        const std::optional<PackageInfo> &info = globalState().packageInfo();
        if (!info)
            return std::nullopt;
        bool ok = false;
        const qint64 build = info->buildNumber.toLongLong(&ok);
        // A build of zero or less would make the comparisons with installed copies meaningless,
        // and without a bundle id the identity check on the copy could not work.
        if (!ok || build <= 0 || info->bundleId.isEmpty())
            return std::nullopt;
        const std::optional<QString> root = resolveBundleRoot();
        if (!root)
            return std::nullopt;
        // The canonical name is simply the folder name of the running bundle, so a renamed bundle
        // is installed under its new name.
        return RelocateInputs{*root, build, info->bundleId, QFileInfo(*root).fileName()};
    } catch (...) {
        appLog(QStringLiteral("[relocate-launcher] defaultInputsProvider 异常 → null: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
        return std::nullopt;
    }
}

} // namespace bw
