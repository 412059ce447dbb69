/*
 * Runs the system proxy check and then the port check, each under its own time limit, reduces the
 * causes found to one primary cause, and keeps that answer until a recovery outcome drops it.
 * runRecoveryDiagnosisOnce is the caching entry: callers that arrive during a pass wait for that
 * same pass, while runRecoveryDiagnosis does the work and leaves the cache alone. A check that
 * throws is logged and counts as having found nothing. The other half reads facts one by one from
 * the recovery manager and the providers and formats them as text for support.
 */
#include "core/recovery_diagnosis.h"

#include "core/core_recovery_manager.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"

#include <QDateTime>
#include <QPointer>
#include <QSysInfo>
#include <QTcpSocket>

namespace bw {

QString diagnosisCauseName(DiagnosisCause cause)
{
    return toQString(memberName(cause));
}

// The order of the list does not matter: with both proxy causes present, the residual one wins
// even if it was added last.
std::optional<DiagnosisCause> findSystemProxyResidual(const QList<DiagnosisCause> &causes)
{
    if (causes.contains(DiagnosisCause::systemProxyResidual))
        return DiagnosisCause::systemProxyResidual;
    if (causes.contains(DiagnosisCause::systemProxyCoexisting))
        return DiagnosisCause::systemProxyCoexisting;
    return std::nullopt;
}

QCoro::Task<DiagnosisProblem> runWithHalfSecondTimeout(DiagnosisCheck check)
{
    try {
        // check() is called inside the try, so a throw while the task is being created is caught
        // like one raised during the wait. A timeout gives none, which becomes the neutral
        // problem.
        std::optional<DiagnosisProblem> problem = co_await withTimeout(check(), RecoveryDiagnosis::kCheckLimitMs);
        co_return problem.value_or(DiagnosisProblem{});
    } catch (...) {
        appLog(QStringLiteral("[recovery-diagnosis] check threw at orchestrator: ") +
                   exceptionText(std::current_exception()) + QLatin1Char('\n'),
               LogLevel::warning);
        co_return DiagnosisProblem{};
    }
}

QCoro::Task<DiagnosisProblem> diagnoseMixedPortOccupied(int port)
{
    if (port <= 0)
        co_return DiagnosisProblem{};
    // The pointer turns null if the socket is destroyed during the wait; the cleanup below relies
    // on that.
    QPointer<QTcpSocket> socket = new QTcpSocket();
    // The handlers hold copies of this one-shot, and completing a copy ends the wait below.
    OneShot<bool> settled;
    QObject::connect(socket, &QTcpSocket::connected, socket, [settled]() mutable { settled.complete(true); });
    auto failure = std::make_shared<std::optional<QString>>();
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [settled, failure, s = socket.data()](QAbstractSocket::SocketError error) mutable {
                         // Refused and timed out are ordinary answers from a port nobody listens
                         // on, so they leave no text to log. Other errors do, but they too count
                         // as not occupied.
                         if (error != QAbstractSocket::ConnectionRefusedError &&
                             error != QAbstractSocket::SocketTimeoutError)
                             *failure = s->errorString();
                         settled.complete(false);
                     });
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
    // The caller bounds the wait; a connect still pending counts as refused.
    const std::optional<bool> connected = co_await settled.wait(RecoveryDiagnosis::kCheckLimitMs);
    if (!socket.isNull()) {
        socket->abort();
        // Deletion is left to the event loop, in case this code was resumed from inside one of the
        // socket's own signals.
        socket->deleteLater();
    }
    if (*failure)
        appLog(QStringLiteral("[recovery-diagnosis] port probe threw: ") + **failure + QLatin1Char('\n'),
               LogLevel::warning);
    if (connected.value_or(false))
        co_return DiagnosisProblem{DiagnosisCause::port7890Occupied,
                                   QStringLiteral("[recovery-diagnosis] mixed_port_occupied (port=%1, "
                                                  "connect_succeeded=true)")
                                       .arg(port)};
    co_return DiagnosisProblem{};
}

QCoro::Task<DiagnosisProblem> diagnoseSystemProxyResidual()
{
    // A copy, so that installing another probe during the wait does not destroy the function being
    // run.
    const DiagnosisCheck probe = installedRecoverySystemProxyProbe().current();
    if (!probe)
        co_return DiagnosisProblem{};
    try {
        // Awaited here rather than handed on, so that an exception from the probe lands in the
        // handler below.
        co_return co_await probe();
    } catch (...) {
        appLog(QStringLiteral("[recovery-diagnosis] proxy hijack probe threw: ") +
                   exceptionText(std::current_exception()) + QLatin1Char('\n'),
               LogLevel::warning);
    }
    co_return DiagnosisProblem{};
}

int controllerMixedPort(ProviderContainer &container)
{
    const qint64 port = container.read(patchClashConfigProvider).mixedPort;
    return port > 0 ? int(port) : 7890;
}

QString formatClientDiagnosticText(const ClientDiagnosticFacts &facts)
{
    QString text;
    const auto line = [&text](const QString &value) { text += value + QLatin1Char('\n'); };
    line(QStringLiteral("客户端诊断信息（请发送给客服）"));
    line(QString(29, QLatin1Char('-')));
    line(QStringLiteral("品牌: Brindlewave"));
    if (facts.version)
        line(QStringLiteral("版本: ") + *facts.version);
    if (facts.coreStatus)
        line(QStringLiteral("当前核心状态: ") + *facts.coreStatus);
    if (facts.recoveryState)
        line(QStringLiteral("恢复状态: ") + *facts.recoveryState);
    if (facts.failureReason)
        line(QStringLiteral("失败原因: ") + *facts.failureReason);
    // Tests for presence, not value: a streak of 0 still gets its line.
    if (facts.manualFailureStreak)
        line(QStringLiteral("手动重试连续失败: ") + QString::number(*facts.manualFailureStreak));
    line(QStringLiteral("系统: macos ") + facts.osVersion);
    line(QStringLiteral("时间: ") + facts.localTime.toString(Qt::ISODate));
    return text;
}

namespace {

// One value of the summary; a read that throws leaves its line out.
template <typename Read>
auto fenced(Read read) -> std::optional<std::decay_t<decltype(*read())>>
{
    // The result type is the value inside the optional that read() returns, so a read that finds
    // none and a read that throws look the same to the formatter.
    try {
        return read();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QString buildClientDiagnosticText(const CoreRecoveryManager &manager, ProviderContainer &container)
{
    ClientDiagnosticFacts facts;
    facts.version = fenced([]() -> std::optional<QString> {
        const std::optional<PackageInfo> &info = globalState().packageInfo();
        if (!info)
            return std::nullopt;
        // Without a build number the version stands alone, with no trailing plus.
        return info->buildNumber.isEmpty() ? info->version : info->version + QLatin1Char('+') + info->buildNumber;
    });
    facts.coreStatus = fenced([&container]() -> std::optional<QString> {
        return toQString(memberName(container.read(coreStatusProvider)));
    });
    facts.recoveryState = fenced([&manager]() -> std::optional<QString> {
        return toQString(memberName(manager.snapshot().state));
    });
    facts.failureReason = fenced([&manager]() -> std::optional<QString> {
        const std::optional<StartupFailureReason> reason = manager.snapshot().reason;
        return reason ? std::optional<QString>(toQString(memberName(*reason))) : std::nullopt;
    });
    facts.manualFailureStreak = fenced([&manager]() -> std::optional<qint64> { return manager.manualFailureStreak(); });
    facts.osVersion = QSysInfo::productVersion();
    facts.localTime = clock().localNow();
    return formatClientDiagnosticText(facts);
}

// The default port check reads the configured port each time it runs, not here, so a later change
// of the setting is picked up. It goes through m_container, a reference, so the container must
// outlive this object.
RecoveryDiagnosis::RecoveryDiagnosis(CoreRecoveryManager &manager, ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container), m_systemProxyCheck([] { return diagnoseSystemProxyResidual(); }),
      m_portCheck([this] { return diagnoseMixedPortOccupied(controllerMixedPort(m_container)); })
{
    // The outcome's value is ignored: whichever it is, the situation the cached answer explained
    // has passed.
    connect(&manager, &CoreRecoveryManager::outcome, this, [this](RecoveryOutcome) { invalidateDiagnosis(); });
}

void RecoveryDiagnosis::invalidateDiagnosis()
{
    m_cached.reset();
    // The running pass began before this outcome. Its callers still get its result, but the mark
    // keeps that result out of the cache.
    if (m_inFlight)
        m_staleWhileRunning = true;
}

// The reason only reaches the log line of a new pass; a cached or shared answer is returned
// whatever reason the caller gives.
QCoro::Task<DiagnosisResult> RecoveryDiagnosis::runRecoveryDiagnosisOnce(StartupFailureReason reason)
{
    if (m_cached)
        co_return *m_cached;
    if (m_inFlight) {
        // Copied out of the member, which is reset when the pass ends while this caller may still
        // be waiting.
        OneShot<DiagnosisResult> running = *m_inFlight;
        co_return co_await running;
    }
    // A mark left by an earlier pass must not keep this one's result out of the cache.
    m_staleWhileRunning = false;
    OneShot<DiagnosisResult> running;
    // Set before the first wait, so a second caller arriving meanwhile joins this pass instead of
    // starting another.
    m_inFlight = running;
    QPointer<RecoveryDiagnosis> self(this);
    const DiagnosisResult result = co_await runRecoveryDiagnosis(reason);
    // This object may be gone after the wait, so members are touched only if it still exists. The
    // local one-shot is completed in both cases, or the waiting callers would hang.
    if (!self.isNull()) {
        if (!m_staleWhileRunning)
            m_cached = result;
        // Cleared before the waiters are completed, so one that asks again at once finds the cache
        // or starts a new pass instead of joining a finished one.
        m_inFlight.reset();
    }
    running.complete(result);
    co_return result;
}

QCoro::Task<DiagnosisResult> RecoveryDiagnosis::runRecoveryDiagnosis(StartupFailureReason reason)
{
    // Copies, so that a setter called during the waits does not swap a check in the middle of a
    // pass.
    const DiagnosisCheck systemProxy = m_systemProxyCheck;
    const DiagnosisCheck port = m_portCheck;
    QList<DiagnosisProblem> problems;
    // The checks run one after the other, so a pass can take about 2 x 500 ms = 1 s.
    problems << co_await runWithHalfSecondTimeout(systemProxy);
    problems << co_await runWithHalfSecondTimeout(port);
    QList<DiagnosisCause> causes;
    QStringList names;
    for (const DiagnosisProblem &problem : problems) {
        if (!problem.cause)
            continue;
        appLog(problem.detail);
        causes << *problem.cause;
        names << diagnosisCauseName(*problem.cause);
    }
    // An occupied port found alone appears under problems= in the log but ends as primary=none, so
    // the returned result equals that of a pass that found nothing.
    const std::optional<DiagnosisCause> primary = findSystemProxyResidual(causes);
    appLog(QStringLiteral("[recovery-diagnosis] pass complete (reason=") + toQString(memberName(reason)) +
           QStringLiteral(", problems=") + names.join(QLatin1Char(',')) + QStringLiteral(", primary=") +
           (primary ? diagnosisCauseName(*primary) : QStringLiteral("none")) + QLatin1Char(')'));
    co_return DiagnosisResult{primary};
}

} // namespace bw
