#include "system_proxy/tun_authorization.h"

#include "models/records/app_exception.h"
#include "core/core_executable.h"
#include "models/records/app_log.h"
#include "models/records/common_message.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/install_gate.h"
#include "models/state/macos_admin_state_provider.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_text.h"
#include "system_proxy/admin_shell.h"
#include "platform/channel_call.h"
#include "platform/clock.h"
#include "platform/host_messenger.h"
#include "platform/paths.h"
#include "platform/process_runner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <exception>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

constexpr const char *kStatPath = "/usr/bin/stat";

qint64 promptLimitMs()
{
    const qint64 limit = authorizePromptLimitOverride().current();
    return limit > 0 ? limit : kAuthorizePromptLimitMs;
}

std::optional<CoreIdentity> expectedCoreIdentity()
{
    if (std::optional<CoreIdentity> *fixture = installedExpectedCoreIdentity().current())
        return *fixture;
    return readCoreIdentity(QDir(Paths::executableDir()).filePath(QString::fromLatin1(kCoreIdentityFileName)));
}

// The single-flight refresh shared by every caller.
std::optional<OneShot<bool>> &refreshInFlight()
{
    static std::optional<OneShot<bool>> running;
    return running;
}

} // namespace

bool isAuthorizedStatOutput(const QString &output)
{
    return output.startsWith(QLatin1String("root:admin")) && output.contains(QLatin1String("rws"));
}

QCoro::Task<bool> isCoreAuthorized()
{
    ProcessRequest request;
    request.program = QString::fromLatin1(kStatPath);
    request.arguments = {QStringLiteral("-f"), QStringLiteral("%Su:%Sg %Sp"), coreExecutablePath()};
    request.timeoutMs = kCoreStatLimitMs;
    const ProcessResult result = co_await processRunner().run(std::move(request));
    if (result.failedToStart)
        throw std::runtime_error(("stat could not start: " + result.errorText).toStdString());
    if (result.timedOut)
        co_return false;
    co_return isAuthorizedStatOutput(QString::fromUtf8(result.standardOutput).trimmed());
}

std::optional<CoreIdentity> readCoreIdentity(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList parts = QString::fromLatin1(file.read(256)).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    const qint64 size = parts.at(0).toLongLong(&ok);
    const QString digest = parts.at(1).toLower();
    if (!ok || size < 0 || digest.size() != 64)
        return std::nullopt;
    return CoreIdentity{size, digest};
}

QString coreIdentityMismatch(const QString &path, const std::optional<CoreIdentity> &expected)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("a symbolic link");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (info.st_uid != ::getuid())
        return QStringLiteral("owner uid %1, not %2").arg(info.st_uid).arg(::getuid());
    if (!expected)
        return QStringLiteral("no recorded identity of the bundled core");
    if (qint64(info.st_size) != expected->size)
        return QStringLiteral("size %1, expected %2").arg(qint64(info.st_size)).arg(expected->size);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QStringLiteral("unreadable");
    const QString digest = QString::fromLatin1(hash.result().toHex());
    if (digest != expected->sha256)
        return QStringLiteral("sha256 %1, expected %2").arg(digest, expected->sha256);
    return {};
}

QString authorizeShellCommand(const QString &path, const CoreIdentity &expected)
{
    const QFileInfo core(path);
    const QString folder = shellSingleQuote(core.absolutePath());
    // From inside root's folder ".." is the folder the work folder lies in,
    // wherever that has been moved to since.
    const QString target = shellSingleQuote(QStringLiteral("../") + core.fileName());
    const QString size = shellSingleQuote(QString::number(expected.size));
    const QString readLimit = shellSingleQuote(QString::number(expected.size + 1));
    const QString digest = shellSingleQuote(expected.sha256);
    const QString cleanUp = QStringLiteral("rm -f c; rmdir \"../$n\"");
    const QStringList steps = {
        QStringLiteral("umask 077"),
        QStringLiteral("cd ") + folder + QStringLiteral(" || exit 1"),
        // Beside the core, so the copy reaches its path in one rename.
        QStringLiteral("w=$(mktemp -d ./.core-authorize.XXXXXX) || exit 1"),
        QStringLiteral("cd \"$w\" || exit 1"),
        // Everything below names files relative to this folder. The user
        // could have put a folder of their own at its name before the cd,
        // so it is worked in only when it is root's, closed to everyone else
        // (no ACL inherited from the user's folder) and still empty. A
        // folder root owns cannot be moved to another parent by anyone else.
        QStringLiteral("[ -O . ] && case \"$(ls -ld .)\" in 'drwx------ '*|'drwx------@ '*) true;; *) false;; esac && "
                       "[ -z \"$(ls -A)\" ] || { echo 'the work folder is not one only root can change' >&2; exit 1; }"),
        QStringLiteral("n=${w#./}"),
        // The copy is what becomes set-uid, so the copy is what is checked.
        // Reading at most one byte past the size tells a longer file from
        // the core, and a link to an endless device cannot fill the disk.
        QStringLiteral("head -c ") + readLimit + QLatin1Char(' ') + target +
            QStringLiteral(" > c && [ \"$(wc -c < c | tr -d ' ')\" = ") + size +
            QStringLiteral(" ] && [ \"$(shasum -a 256 < c | cut -d ' ' -f 1)\" = ") + digest + QStringLiteral(" ] || { ") +
            cleanUp + QStringLiteral("; echo 'the core read is not the bundled core' >&2; exit 1; }"),
        // Root keeps a second name for its copy. A link at the core's path
        // to another folder makes the rename land in that folder; only a
        // copy found at the core's path, with no name but the two of root's,
        // stays set-uid, and one that landed anywhere else loses its modes
        // and content through root's own name for it.
        QStringLiteral("ln c k && chown root:admin c && chmod 6755 c && mv -f c ") + target + QStringLiteral(" || { rm -f k; ") +
            cleanUp + QStringLiteral("; exit 1; }"),
        QStringLiteral("[ ! -L ") + target + QStringLiteral(" ] && [ ") + target +
            QStringLiteral(" -ef k ] && set -- $(ls -ln k) && [ \"$2\" = 2 ] || { chmod 0 k; : > k; rm -f k; rmdir \"../$n\"; "
                           "echo 'the authorised core is not at its path' >&2; exit 1; }"),
        QStringLiteral("rm -f k"),
        // The core is in place; a work folder someone renamed is only left behind.
        QStringLiteral("rmdir \"../$n\" 2>/dev/null; exit 0"),
    };
    return steps.join(QStringLiteral("; "));
}

QString appleScriptEscaped(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    return escaped;
}

QString authorizeOsascriptArgument(const QString &path, const CoreIdentity &expected)
{
    return QStringLiteral("do shell script \"") + appleScriptEscaped(authorizeShellCommand(path, expected)) +
           QStringLiteral("\" with administrator privileges");
}

QCoro::Task<AuthorizeResult> authorizeCore()
{
    if (co_await isCoreAuthorized())
        co_return AuthorizeResult::none;
    const QString path = coreExecutablePath();
    if (co_await isBadLocation()) {
        warn(QStringLiteral("[authorizeCore] suppressed — running from read-only/translocated location; move to "
                            "/Applications first (corePath=") +
             path + QLatin1Char(')'));
        co_return AuthorizeResult::error;
    }
    // A core that is not the one this build bundled is refused here without
    // a prompt; root checks its own copy again after the prompt.
    const std::optional<CoreIdentity> expected = expectedCoreIdentity();
    const QString mismatch = coreIdentityMismatch(path, expected);
    if (!mismatch.isEmpty()) {
        warn(QStringLiteral("[authorizeCore] refused — core at ") + path +
             QStringLiteral(" is not the bundled core (") + mismatch + QStringLiteral("); no prompt"));
        co_return AuthorizeResult::error;
    }
    ProcessRequest request;
    request.program = QStringLiteral("osascript");
    request.arguments = {QStringLiteral("-e"), authorizeOsascriptArgument(path, *expected)};
    const qint64 limit = promptLimitMs();
    request.timeoutMs = limit;
    const ProcessResult result = co_await processRunner().run(std::move(request));
    if (result.failedToStart) {
        appLog(QStringLiteral("[authorizeCore] osascript spawn failed (corePath=") + path + QStringLiteral("): ") +
                   result.errorText,
               LogLevel::error);
        co_return AuthorizeResult::error;
    }
    int code = result.exitCode;
    if (result.timedOut) {
        warn(QStringLiteral("[authorizeCore] osascript timed out %1s — SIGKILL (corePath=").arg(limit / 1000) + path +
             QStringLiteral("; wedged SecurityAgent?)"));
        code = -1;
    }
    if (code == 0 && !result.timedOut)
        co_return AuthorizeResult::success;
    warn(QStringLiteral("[authorizeCore] osascript exit=%1 (corePath=").arg(code) + path + QStringLiteral(") stderr=") +
         QString::fromUtf8(result.standardError).trimmed());
    co_return AuthorizeResult::error;
}

QCoro::Task<AuthorizeResult> authorizeCoreWithRetry(ProviderContainer &container)
{
    std::optional<AuthorizeResult> first;
    try {
        first = co_await authorizeCore();
    } catch (...) {
    }
    if (first == AuthorizeResult::none || first == AuthorizeResult::success) {
        co_await refreshIsAdmin(container, true);
        co_return *first;
    }
    std::exception_ptr unexpected;
    bool bad = false;
    try {
        try {
            bad = co_await resolveBadLocation();
        } catch (...) {
            warn(QStringLiteral("[TUN] resolveBadLocation 异常，按健康位置处理(仍走 warm-up 重试): ") +
                 exceptionText(std::current_exception()));
        }
        if (!bad) {
            appLog(QStringLiteral("[TUN] authorize first attempt did not succeed (code=") +
                   (first ? memberNameText(*first) : QStringLiteral("null")) +
                   QStringLiteral("); retrying once after warm-up"));
            co_await clock().sleep(kAuthorizeRetryPauseMs);
        }
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (unexpected) {
        co_await refreshIsAdmin(container, true);
        std::rethrow_exception(unexpected);
    }
    if (bad) {
        appLog(QStringLiteral("[TUN] bad install location — skip warm-up retry"));
        co_await refreshIsAdmin(container, true);
        co_return AuthorizeResult::error;
    }
    AuthorizeResult second = AuthorizeResult::error;
    try {
        second = co_await authorizeCore();
    } catch (...) {
    }
    co_await refreshIsAdmin(container, true);
    co_return second;
}

QCoro::Task<void> refreshIsAdmin(ProviderContainer &container, bool force)
{
    try {
        const MacosAdminState state = container.read(macosAdminStateProvider);
        if (!force && state.checkedAt &&
            state.checkedAt->toMSecsSinceEpoch() + kAdminRefreshThrottleMs > clock().nowMs())
            co_return;
        if (refreshInFlight()) {
            const OneShot<bool> running = *refreshInFlight();
            co_await running;
            co_return;
        }
        refreshInFlight().emplace();
        const OneShot<bool> done = *refreshInFlight();
        container.set(macosAdminStateProvider, copyAdminState(state, {.checking = true}));
        std::optional<bool> authorised;
        try {
            authorised = co_await isCoreAuthorized();
        } catch (...) {
            warn(QStringLiteral("[macos_authorization] checkIsAdmin threw: ") + exceptionText(std::current_exception()) +
                 QStringLiteral(" — keeping cached value"));
        }
        const MacosAdminState now = container.read(macosAdminStateProvider);
        MacosAdminStateChanges changes{.checking = false, .checkedAt = clock().localNow()};
        if (authorised) {
            changes.isAdmin = std::optional<bool>(*authorised);
            if (*authorised && now.promptDismissed)
                changes.promptDismissed = false;
        }
        container.set(macosAdminStateProvider, copyAdminState(now, changes));
        refreshInFlight().reset();
        OneShot<bool> release = done;
        release.complete(true);
    } catch (...) {
        warn(QStringLiteral("[macos_authorization] refresh swallowed unexpected error: ") +
             exceptionText(std::current_exception()));
        if (refreshInFlight()) {
            OneShot<bool> release = *refreshInFlight();
            refreshInFlight().reset();
            release.complete(false);
        }
    }
}

// ---------------------------------------------------------------------------

InstallLocationProber &InstallLocationProber::instance()
{
    static InstallLocationProber prober;
    return prober;
}

void InstallLocationProber::reset()
{
    m_cached.reset();
    m_inFlight.reset();
    m_cooldownUntilMs = 0;
}

InstallLocationKind InstallLocationProber::kindOf(const QVariantMap &reply)
{
    auto flag = [&reply](const char *key) {
        const QVariant v = reply.value(QString::fromLatin1(key));
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    if (flag("isDevBuild"))
        return InstallLocationKind::installedOk;
    if (!flag("bundleResolves"))
        return InstallLocationKind::unresolvable;
    if (flag("isNested"))
        return InstallLocationKind::nested;
    if (flag("isReadOnlyVolume"))
        return InstallLocationKind::onReadOnlyVolume;
    if (flag("isTranslocated"))
        return InstallLocationKind::translocated;
    return InstallLocationKind::installedOk;
}

QCoro::Task<InstallLocationKind> InstallLocationProber::probe()
{
    if (m_cached)
        co_return *m_cached;
    if (clock().monotonicMs() < m_cooldownUntilMs)
        co_return InstallLocationKind::installedOk;
    if (m_inFlight) {
        const OneShot<InstallLocationKind> running = *m_inFlight;
        co_return co_await running;
    }
    m_inFlight.emplace();
    OneShot<InstallLocationKind> done = *m_inFlight;
    const InstallLocationKind kind = co_await probeOnce();
    m_inFlight.reset();
    done.complete(kind);
    co_return kind;
}

QCoro::Task<InstallLocationKind> InstallLocationProber::probeOnce()
{
    MethodMessenger *messenger = installedHostMessenger().current();
    QString failure;
    if (messenger == nullptr) {
        failure = QStringLiteral("no host messenger");
    } else {
        const std::optional<MethodReply> reply =
            co_await callChannel(*messenger, QStringLiteral("macos_install_location"), QStringLiteral("probe"),
                                 QVariant(), kProbeLimitMs);
        if (!reply) {
            failure = QStringLiteral("TimeoutException after %1 ms").arg(kProbeLimitMs);
        } else if (reply->kind != MethodReply::Kind::success) {
            failure = QStringLiteral("channel error: ") + reply->errorCode + QLatin1Char(' ') + reply->errorMessage;
        } else if (!reply->value.isValid() || reply->value.isNull()) {
            co_return InstallLocationKind::installedOk;
        } else {
            const QVariantMap map = reply->value.toMap();
            const InstallLocationKind kind = kindOf(map);
            appLog(QStringLiteral("[install-location] probe kind=") + memberNameText(kind) + QStringLiteral(" raw=") +
                   QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact)));
            m_cached = kind;
            co_return kind;
        }
    }
    m_cooldownUntilMs = clock().monotonicMs() + kCooldownMs;
    warn(QStringLiteral("[install-location] probe failed → treat as installedOk (cooldown 15s then retry): ") +
         failure);
    co_return InstallLocationKind::installedOk;
}

QCoro::Task<InstallLocationKind> probeInstallLocation()
{
    return InstallLocationProber::instance().probe();
}

QCoro::Task<bool> isBadLocation()
{
    const InstallLocationKind kind = co_await probeInstallLocation();
    co_return kind == InstallLocationKind::onReadOnlyVolume || kind == InstallLocationKind::translocated;
}

QCoro::Task<void> checkBadInstallLocation()
{
    bool bad = false;
    try {
        bad = co_await isBadLocation();
    } catch (...) {
        warn(QStringLiteral("[install-gate] isBadLocation 探测失败: ") + exceptionText(std::current_exception()) +
             QStringLiteral("(fail-open → 当健康位置,不显示拦截卡)"));
        bad = false;
    }
    // The gate notifies its listeners only on a change.
    installGate().setBadLocation(bad);
}

QCoro::Task<bool> resolveBadLocation()
{
    co_await checkBadInstallLocation();
    co_return installGate().badLocation().value_or(false);
}

// ---------------------------------------------------------------------------

QString tunBadLocationNotice()
{
    return QStringLiteral("当前从安装包或临时位置运行，无法启用虚拟网卡（TUN）。请返回首页，按「移到应用程序」提示把 App "
                          "移到「应用程序」；代理模式仍可正常使用。");
}

QString tunRevertedNotice()
{
    return QStringLiteral("虚拟网卡暂未启用，已自动关闭，可稍后重试");
}

namespace {

void setStoredTun(ProviderContainer &container, bool on)
{
    container.update(patchClashConfigProvider, [on](const ClashConfig &c) -> std::optional<ClashConfig> {
        if (c.tun.enable == on)
            return std::nullopt;
        ClashConfig next = c;
        next.tun.enable = on;
        return next;
    });
}

} // namespace

QCoro::Task<void> revertTunAfterAuthorizationFailure(ProviderContainer &container)
{
    setStoredTun(container, false);
    warn(QStringLiteral("[TUN] authorize failed, reverted tun.enable to false"));
    bool bad = false;
    try {
        bad = co_await resolveBadLocation();
    } catch (...) {
        warn(QStringLiteral("[TUN] resolveBadLocation 异常，按健康位置处理(走原「稍后重试」): ") +
             exceptionText(std::current_exception()));
    }
    if (bad) {
        undismissInstallGateCard();
        globalState().showNotifier(tunBadLocationNotice());
        co_return;
    }
    ProviderContainer *target = &container;
    MessageActionState retry;
    retry.actionText = QStringLiteral("重试");
    retry.action = Callback<void()>([target] { setStoredTun(*target, true); });
    globalState().showNotifier(tunRevertedNotice(), retry);
}

QCoro::Task<AdminDecision> requestAdminAtStartup(ProviderContainer &container, bool configuredTunEnable,
                                                 std::optional<StartupAttemptLease> lease,
                                                 AdminStartupNeighbours neighbours)
{
    auto current = [&lease] { return !lease || lease->isCurrent(); };
    const AdminDecision superseded{false, false, QStringLiteral("startup-attempt-superseded")};
    if (!current()) {
        warn(QStringLiteral("[request-admin] startup attempt already superseded — skip authorization/restart"));
        co_return superseded;
    }
    const bool real = container.read(realTunEnableProvider);
    bool wanted = configuredTunEnable;
    if (wanted && !real) {
        const AuthorizeResult r = co_await authorizeCoreWithRetry(container);
        if (!current())
            co_return superseded;
        if (r == AuthorizeResult::error) {
            co_await revertTunAfterAuthorizationFailure(container);
            wanted = false;
        } else if (r == AuthorizeResult::success) {
            if (neighbours.restartCore)
                neighbours.restartCore(lease);
            co_return AdminDecision{false, false, QString()};
        }
    }
    if (!current())
        co_return superseded;
    if (wanted || !real) {
        container.set(realTunEnableProvider, wanted);
        co_return AdminDecision{true, wanted, QString()};
    }
    // TUN is being switched off while the core runs with it.
    container.set(realTunEnableProvider, false);
    if (neighbours.restartCore)
        neighbours.restartCore(lease);
    co_return AdminDecision{false, false, QString()};
}

} // namespace bw
