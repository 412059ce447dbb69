#pragma once

// TUN mode needs the core to run as root: once per installation the core
// executable beside the app gets owner root, group admin and the set-uid bit
// through one administrator prompt. This is the check, the elevated command
// (refused for a core that is not the one the build bundled), its retry, the
// install-location gate and the cached administrator state.
//
// The core's folder is the user's, so whatever lies at the core's path can
// change while the prompt is open. Root therefore never makes the path
// set-uid: it copies the core into a folder of its own beside it, checks the
// copy against the recorded identity, gives the copy its owner and mode there
// and renames it over the path.

#include "models/records/core_start_outcomes.h"
#include "models/records/enums_shell.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

using InstallLocationKind = MacosInstallLocationKind;

enum class AuthorizeResult { none, success, error };
BOOST_DESCRIBE_ENUM(AuthorizeResult, none, success, error)

// The stat check of the core's owner and mode.
inline constexpr qint64 kCoreStatLimitMs = 2000;
// How long the administrator prompt may stay open before it is killed.
inline constexpr qint64 kAuthorizePromptLimitMs = 180000;
struct AuthorizePromptLimitTag;
// Tests lower the prompt's limit; 0 or less means kAuthorizePromptLimitMs.
inline Replaceable<qint64> &authorizePromptLimitOverride()
{
    return processWideSlot<qint64, AuthorizePromptLimitTag>();
}
inline constexpr qint64 kAuthorizeRetryPauseMs = 1500;

// What "stat -f '%Su:%Sg %Sp'" printed means for TUN: root:admin with the
// owner's set-uid bit.
bool isAuthorizedStatOutput(const QString &output);
// Owner root, group admin and the set-uid bit on the core. A time-out or a
// failed stat reads as false; a stat that cannot start throws.
QCoro::Task<bool> isCoreAuthorized();

// The core the build bundled, as recorded beside the app.
struct CoreIdentity
{
    qint64 size = 0;
    // Lower-case hexadecimal SHA-256.
    QString sha256;
    bool operator==(const CoreIdentity &) const = default;
};
// "<size> <sha256>" in the file kCoreIdentityFileName beside the executable.
inline constexpr const char *kCoreIdentityFileName = "BrindlewaveCore.identity";
std::optional<CoreIdentity> readCoreIdentity(const QString &path);
// Tests point the expected identity at a fixture; none means the recorded file.
inline Replaceable<std::optional<CoreIdentity> *> &installedExpectedCoreIdentity()
{
    return processWideSlot<std::optional<CoreIdentity> *>();
}
// Empty when path is a regular file (not a link), owned by this user, of the
// expected size and digest; otherwise what differed.
QString coreIdentityMismatch(const QString &path, const std::optional<CoreIdentity> &expected);

// The elevated shell text that puts a checked, set-uid root:admin copy of
// the core in place at path (everything from outside quoted by
// shellSingleQuote), and that text inside the AppleScript string of the
// osascript argument. It exits non-zero, leaving nothing set-uid, when the
// copy root read is not the expected core.
QString authorizeShellCommand(const QString &path, const CoreIdentity &expected);
QString appleScriptEscaped(const QString &text);
QString authorizeOsascriptArgument(const QString &path, const CoreIdentity &expected);

QCoro::Task<AuthorizeResult> authorizeCore();
QCoro::Task<AuthorizeResult> authorizeCoreWithRetry(ProviderContainer &container);

// The cached state in macosAdminStateProvider: throttled to once per 30 s
// unless forced; callers join a running refresh. Never throws.
inline constexpr qint64 kAdminRefreshThrottleMs = 30000;
QCoro::Task<void> refreshIsAdmin(ProviderContainer &container, bool force);

// The install location from the host ("macos_install_location", "probe").
class InstallLocationProber final
{
public:
    static constexpr qint64 kProbeLimitMs = 3000;
    static constexpr qint64 kCooldownMs = 15000;

    static InstallLocationProber &instance();
    // Never fails: a failure reads as installedOk.
    QCoro::Task<InstallLocationKind> probe();
    void reset();

    static InstallLocationKind kindOf(const QVariantMap &reply);

private:
    QCoro::Task<InstallLocationKind> probeOnce();

    std::optional<InstallLocationKind> m_cached;
    std::optional<OneShot<InstallLocationKind>> m_inFlight;
    qint64 m_cooldownUntilMs = 0;
};

QCoro::Task<InstallLocationKind> probeInstallLocation();
QCoro::Task<bool> isBadLocation();
QCoro::Task<void> checkBadInstallLocation();
QCoro::Task<bool> resolveBadLocation();

// TUN is configured on but the core could not be authorised: switch it off
// in the stored settings and tell the user (with a retry where it can help).
QCoro::Task<void> revertTunAfterAuthorizationFailure(ProviderContainer &container);
QString tunBadLocationNotice();
QString tunRevertedNotice();

// The start-up decision before every apply. Success with the TUN state to
// push, or a failure message ("startup-attempt-superseded", or empty when a
// core restart takes over the apply).
struct AdminDecision
{
    bool ok = false;
    bool tunEnable = false;
    QString message;
};
struct AdminStartupNeighbours
{
    // Asks the core controller to restart the core with the lease.
    std::function<void(std::optional<StartupAttemptLease>)> restartCore;
};
QCoro::Task<AdminDecision> requestAdminAtStartup(ProviderContainer &container, bool configuredTunEnable,
                                                 std::optional<StartupAttemptLease> lease,
                                                 AdminStartupNeighbours neighbours);

} // namespace bw
