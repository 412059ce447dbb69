/*
 * Decides at start-up whether this process may go on, by taking an exclusive flock on a file in
 * the application-support directory. singleInstanceGate makes one attempt and maps its outcome:
 * acquired proceeds, contended calls the other copy forward and exits, and an error proceeds while
 * a background loop keeps trying. The open descriptor in the holder carries the lock, so it must
 * stay open for as long as the claim should last. The activation and the breadcrumb turn their
 * failures into debug log lines, so a failure there does not keep a duplicate running.
 */
#include "shell/single_instance_gate.h"

#include "core/app_directories.h"
#include "models/records/app_log.h"
#include "models/values/enum_support.h"
#include "platform/channel_call.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "shell/host_link.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace bw {

namespace {

// Bounds how long a duplicate waits for the host before it goes on to exit. The timeout text in
// activateOtherInstance spells out the same number, so change both together.
constexpr qint64 kActivateTimeoutMs = 1000;

// The background retry passes quiet, so a lasting failure does not repeat its warning on each
// attempt.
LogLevel quietOr(bool quiet, LogLevel level)
{
    return quiet ? LogLevel::debug : level;
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(" (errno ") + QString::number(code) +
           QLatin1Char(')');
}

// Attempts count from 1. The first four waits add up to 36.25 s (250 + 1000 + 5000 + 30000 ms);
// from the fifth on, each wait is a minute.
qint64 retryDelayMs(int attempt)
{
    switch (attempt) {
    case 1:
        return 250;
    case 2:
        return 1000;
    case 3:
        return 5000;
    case 4:
        return 30000;
    default:
        return 60000;
    }
}

} // namespace

Expected<QString, QString> singleInstanceLockPath()
{
    const QString dir = Paths::appSupportDir();
    if (dir.isEmpty())
        return unexpected(QStringLiteral("no application-support directory"));
    // The directory comes into being with its lookup, as the platform's path
    // service makes it; without this a first run would always go lock-less.
    if (const IoResult made = ensurePrivateDir(dir); !made)
        return unexpected(made.error);
    return QDir(dir).filePath(singleInstanceLockFileName());
}

SingleInstanceLockResult tryLockSingleInstanceFile(SingleInstanceLockHolder &holder, const QString &path, bool quiet)
{
    // Opening the file a second time would give a separate open file description, and flock on
    // that one would be refused because of the lock this process already holds.
    if (holder.handle)
        return SingleInstanceLockResult::acquired;
    const QByteArray native = QFile::encodeName(path);
    // The open truncates the file before the lock is tried, so nothing may be stored in it.
    // O_CLOEXEC keeps the descriptor out of programs started by exec, which could otherwise hold
    // the lock after this process has ended.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        appLog(QStringLiteral("[single-instance] lock file create/open failed at ") + path +
                   QStringLiteral(" (treated as error): ") + errnoText(errno),
               quietOr(quiet, LogLevel::warning));
        return SingleInstanceLockResult::error;
    }
    // LOCK_NB makes a held lock fail at once instead of blocking the start-up. The kernel drops
    // the lock when the last descriptor for it closes, also after a crash, so a lock file left on
    // disk does not count as held.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        holder.handle = fd;
        return SingleInstanceLockResult::acquired;
    }
    // Saved at once, because the calls below may overwrite errno.
    const int code = errno;
    const std::filesystem::filesystem_error failure("flock", native.toStdString(),
                                                    std::error_code(code, std::system_category()));
    const SingleInstanceLockResult result = classifyLockFailure(failure);
    // Contention is an expected outcome, so it is logged at debug level even when the caller is
    // not quiet.
    appLog(QStringLiteral("[single-instance] lock() failed at ") + path + QStringLiteral(" → ") + enumText(result) +
               QStringLiteral(": ") + errnoText(code),
           (quiet || result == SingleInstanceLockResult::contended) ? LogLevel::debug : LogLevel::warning);
    if (::close(fd) != 0)
        appLog(QStringLiteral("[single-instance] failed to close candidate handle after lock failure at ") + path +
                   QStringLiteral(" (fd may leak): ") + errnoText(errno),
               LogLevel::warning);
    return result;
}

SingleInstanceLockResult acquireSingleInstanceLock(SingleInstanceLockHolder &holder, bool quiet)
{
    const auto path = singleInstanceLockPath();
    if (!path) {
        appLog(QStringLiteral("[single-instance] lock path resolve failed (treated as error): ") + path.error(),
               quietOr(quiet, LogLevel::warning));
        return SingleInstanceLockResult::error;
    }
    return tryLockSingleInstanceFile(holder, *path, quiet);
}

QCoro::Task<bool> activateOtherInstance()
{
    MethodMessenger *messenger = installedHostMessenger().current();
    QString failure;
    bool activated = false;
    if (!messenger) {
        failure = QStringLiteral("no host messenger");
    } else {
        const auto reply = co_await callChannel(*messenger, QLatin1String(kInstallLocationChannel),
                                                QStringLiteral("activateOtherInstance"), QVariant(),
                                                kActivateTimeoutMs);
        // An empty reply is the timeout. Among successful replies only a real bool true counts: a
        // number 1 or the text "true" leaves activated false, with no failure logged.
        if (!reply)
            failure = QStringLiteral("timed out after 1000 ms");
        else if (reply->kind == MethodReply::Kind::notImplemented)
            failure = QStringLiteral("no handler for activateOtherInstance");
        else if (reply->kind == MethodReply::Kind::error)
            failure = reply->errorCode + QStringLiteral(": ") + reply->errorMessage;
        else
            activated = reply->value.typeId() == QMetaType::Bool && reply->value.toBool();
    }
    if (!failure.isEmpty())
        appLog(QStringLiteral("[install-location] activateOtherInstance failed → treat as no sibling: ") + failure,
               LogLevel::debug);
    co_return activated;
}

QCoro::Task<> appendGateBreadcrumb(QString message)
{
    // A local append of one line: the directory is known at once and the
    // write cannot wait on anything but the disk.
    QString failure;
    const QString dir = Paths::appSupportDir();
    if (dir.isEmpty()) {
        failure = QStringLiteral("no application-support directory");
    } else {
        // Append mode keeps the lines of earlier runs. The flush brings out a write error that
        // buffering would otherwise hide until the file closes.
        QFile file(QDir(dir).filePath(QLatin1String(kGateBreadcrumbFileName)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            failure = file.errorString();
        else if (file.write((message + QLatin1Char('\n')).toUtf8()) < 0 || !file.flush())
            failure = file.errorString();
    }
    if (!failure.isEmpty())
        appLog(QStringLiteral("[install-location] appendGateBreadcrumb failed/timed out (non-fatal): ") + failure,
               LogLevel::debug);
    co_return;
}

QCoro::Task<> exitAsDuplicate(QString message)
{
    // Awaited before the exit, since the process would end with the line unwritten otherwise.
    co_await appendGateBreadcrumb(message);
    exitProcess();
}

QCoro::Task<> retrySingleInstanceLock(SingleInstanceLockHolder &holder)
{
    for (int attempt = 1;; ++attempt) {
        // The wait comes before the attempt because the gate has just failed one.
        co_await clock().sleep(retryDelayMs(attempt));
        // Contended is handled like an error here: another copy may have taken the lock meanwhile,
        // but this session is already running and keeps trying.
        const SingleInstanceLockResult result = acquireSingleInstanceLock(holder, true);
        if (result == SingleInstanceLockResult::acquired) {
            appLog(QStringLiteral("[single-instance] lock recovered in background (attempt ") +
                   QString::number(attempt) + QStringLiteral(") — lock-less window closed"));
            co_return;
        }
        appLog(QStringLiteral("[single-instance] still lock-less after retry (attempt ") + QString::number(attempt) +
                   QStringLiteral(", r=") + enumText(result) +
                   QStringLiteral(") — session already committed, NOT self-exiting; will keep trying to re-acquire "
                                  "(v3.1 §12-R7)"),
               LogLevel::debug);
    }
}

QCoro::Task<SingleInstanceGateDecision> singleInstanceGate(SingleInstanceLockHolder &holder)
{
    const SingleInstanceLockResult result = acquireSingleInstanceLock(holder, false);
    switch (result) {
    case SingleInstanceLockResult::acquired:
        co_return SingleInstanceGateDecision::proceed;
    case SingleInstanceLockResult::contended: {
        // The answer only goes into the breadcrumb text; this copy exits whether or not the other
        // one came forward.
        const bool activated = co_await activateOtherInstance();
        co_await exitAsDuplicate(QStringLiteral("[single-instance] duplicate yielded (contended, siblingActivated=") +
                                 (activated ? QStringLiteral("true") : QStringLiteral("false")) +
                                 QLatin1Char(')'));
        co_return SingleInstanceGateDecision::exitDuplicate;
    }
    case SingleInstanceLockResult::error:
        break;
    }
    // Marked before the decision is returned, so the caller already finds the session without lock
    // authority.
    markLockAuthorityUncertain();
    appLog(QStringLiteral("[single-instance] lock env error — no reliable authority, proceeding fail-open and "
                          "retrying in background (v3.1 §12-R7; lock=") +
               enumText(result) + QLatin1Char(')'),
           LogLevel::error);
    // Dropping the task leaves the retry running for the rest of the session;
    // the holder outlives it.
    {
        auto retry = retrySingleInstanceLock(holder);
    }
    co_return SingleInstanceGateDecision::proceedWithWarning;
}

} // namespace bw
