#include "core/recovery_diagnosis.h"

#include "core/core_recovery_manager.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QSysInfo>
#include <QTcpSocket>

namespace bw {

QString diagnosisCauseName(DiagnosisCause cause)
{
    return toQString(memberName(cause));
}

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
    QPointer<QTcpSocket> socket = new QTcpSocket();
    OneShot<bool> settled;
    QObject::connect(socket, &QTcpSocket::connected, socket, [settled]() mutable { settled.complete(true); });
    auto failure = std::make_shared<std::optional<QString>>();
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [settled, failure, s = socket.data()](QAbstractSocket::SocketError error) mutable {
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
    const DiagnosisCheck probe = installedRecoverySystemProxyProbe().current();
    if (!probe)
        co_return DiagnosisProblem{};
    try {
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

QString buildClientDiagnosticText(const CoreRecoveryManager &manager, ProviderContainer &container)
{
    QStringList lines;
    lines << QStringLiteral("客户端诊断信息（请发送给客服）");
    try {
        const QString version = QCoreApplication::applicationVersion();
        const CoreRecoveryUiSnapshot snapshot = manager.snapshot();
        lines << QStringLiteral("品牌: Brindlewave");
        lines << QStringLiteral("版本: ") + (version.isEmpty() ? QStringLiteral("unknown") : version);
        lines << QStringLiteral("核心状态: ") + toQString(memberName(container.read(coreStatusProvider)));
        lines << QStringLiteral("恢复状态: ") + toQString(memberName(snapshot.state));
        lines << QStringLiteral("失败原因: ") +
                     (snapshot.reason ? toQString(memberName(*snapshot.reason)) : QStringLiteral("none"));
        lines << QStringLiteral("手动重试连续失败: ") + QString::number(manager.manualFailureStreak());
        lines << QStringLiteral("系统: ") + QSysInfo::prettyProductName();
        lines << QStringLiteral("时间: ") + QDateTime::fromMSecsSinceEpoch(clock().nowMs()).toString(Qt::ISODate);
    } catch (...) {
        lines << QStringLiteral("(部分信息不可用)");
    }
    return lines.join(QLatin1Char('\n'));
}

RecoveryDiagnosis::RecoveryDiagnosis(CoreRecoveryManager &manager, ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container), m_systemProxyCheck([] { return diagnoseSystemProxyResidual(); }),
      m_portCheck([this] { return diagnoseMixedPortOccupied(controllerMixedPort(m_container)); })
{
    connect(&manager, &CoreRecoveryManager::outcome, this, [this](RecoveryOutcome) { invalidateDiagnosis(); });
}

void RecoveryDiagnosis::invalidateDiagnosis()
{
    m_cached.reset();
    if (m_inFlight)
        m_staleWhileRunning = true;
}

QCoro::Task<DiagnosisResult> RecoveryDiagnosis::runRecoveryDiagnosisOnce(StartupFailureReason reason)
{
    if (m_cached)
        co_return *m_cached;
    if (m_inFlight) {
        OneShot<DiagnosisResult> running = *m_inFlight;
        co_return co_await running;
    }
    m_staleWhileRunning = false;
    OneShot<DiagnosisResult> running;
    m_inFlight = running;
    QPointer<RecoveryDiagnosis> self(this);
    const DiagnosisResult result = co_await runRecoveryDiagnosis(reason);
    if (!self.isNull()) {
        if (!m_staleWhileRunning)
            m_cached = result;
        m_inFlight.reset();
    }
    running.complete(result);
    co_return result;
}

QCoro::Task<DiagnosisResult> RecoveryDiagnosis::runRecoveryDiagnosis(StartupFailureReason reason)
{
    const DiagnosisCheck systemProxy = m_systemProxyCheck;
    const DiagnosisCheck port = m_portCheck;
    QList<DiagnosisProblem> problems;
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
    const std::optional<DiagnosisCause> primary = findSystemProxyResidual(causes);
    appLog(QStringLiteral("[recovery-diagnosis] pass complete (reason=") + toQString(memberName(reason)) +
           QStringLiteral(", problems=") + names.join(QLatin1Char(',')) + QStringLiteral(", primary=") +
           (primary ? diagnosisCauseName(*primary) : QStringLiteral("none")) + QLatin1Char(')'));
    co_return DiagnosisResult{primary};
}

} // namespace bw
