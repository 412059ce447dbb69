#include "shell/install_location_client.h"

#include "models/records/app_log.h"
#include "models/values/enum_text.h"
#include "platform/channel_call.h"
#include "platform/host_messenger.h"
#include "platform/paths.h"
#include "shell/bounded_process.h"
#include "platform/tool_locator.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace bw {

namespace {

const QString kChannel = QString::fromLatin1(kInstallLocationChannel);

// The reply's value, none for an empty reply, or the error text.
struct Answer
{
    bool ok = false;
    QVariant value;
    QString error;
    bool isNull() const { return !value.isValid() || value.isNull(); }
};

Answer answerOf(const std::optional<MethodReply> &reply, qint64 limitMs)
{
    if (!reply)
        return Answer{false, {}, QStringLiteral("timed out after %1 ms").arg(limitMs)};
    switch (reply->kind) {
    case MethodReply::Kind::success:
        return Answer{true, reply->value, {}};
    case MethodReply::Kind::notImplemented:
        return Answer{false, {}, QStringLiteral("method not implemented")};
    case MethodReply::Kind::error:
        break;
    }
    return Answer{false, {}, QStringLiteral("channel error: ") + reply->errorCode + QLatin1Char(' ') +
                                 reply->errorMessage};
}

QCoro::Task<std::optional<MethodReply>> call(QString method, QVariant arguments, qint64 limitMs)
{
    MethodMessenger *messenger = installedHostMessenger().current();
    if (messenger == nullptr)
        co_return MethodReply::failure(QStringLiteral("no_host"), QStringLiteral("no host messenger"));
    co_return co_await callChannel(*messenger, kChannel, std::move(method), std::move(arguments), limitMs);
}

QVariantMap pathArgument(const QString &path)
{
    return QVariantMap{{QStringLiteral("path"), path}};
}

bool exactlyTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

qint64 buildOf(const QVariant &v)
{
    if (!isNumber(v))
        return 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return qint64(v.toDouble());
    return v.toLongLong();
}

CandidateIdentity identityOf(const QVariant &v)
{
    const QString text = v.typeId() == QMetaType::QString ? v.toString() : QString();
    if (text == QLatin1String("sameBundle"))
        return CandidateIdentity::sameBundle;
    if (text == QLatin1String("differentBundle"))
        return CandidateIdentity::differentBundle;
    if (text == QLatin1String("absent"))
        return CandidateIdentity::absent;
    return CandidateIdentity::unreadable;
}

QString mapText(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString swapLabel(const QString &temp, const QString &dest)
{
    return QStringLiteral("[install-location] atomicReplace(") + temp + QStringLiteral(" → ") + dest +
           QLatin1Char(')');
}

InstallLocationClient &defaultClient()
{
    static InstallLocationClient *client = new InstallLocationClient;
    return *client;
}

} // namespace

InstalledCopiesScan InstallLocationClient::readScan(const QVariant &reply)
{
    InstalledCopiesScan scan;
    const auto map = method_args::asMap(reply);
    if (!map)
        return scan;
    const QVariant status = map->value(QStringLiteral("status"));
    scan.status = status.typeId() == QMetaType::QString && status.toString() == QLatin1String("ok")
                      ? ScanStatus::ok
                      : ScanStatus::partial;
    for (const QVariant &entry : map->value(QStringLiteral("candidates")).toList()) {
        const auto candidate = method_args::asMap(entry);
        if (!candidate)
            continue;
        InstalledCopy copy;
        const QVariant path = candidate->value(QStringLiteral("path"));
        copy.path = path.typeId() == QMetaType::QString ? path.toString() : QString();
        copy.identity = identityOf(candidate->value(QStringLiteral("identity")));
        copy.build = buildOf(candidate->value(QStringLiteral("build")));
        copy.running = exactlyTrue(candidate->value(QStringLiteral("running")));
        copy.underApplications = exactlyTrue(candidate->value(QStringLiteral("underApplications")));
        copy.isCanonicalName = exactlyTrue(candidate->value(QStringLiteral("isCanonicalName")));
        scan.candidates.append(copy);
    }
    if (const auto errors = method_args::asMap(map->value(QStringLiteral("dirErrors")))) {
        for (auto it = errors->cbegin(); it != errors->cend(); ++it)
            scan.dirErrors.insert(it.key(), it.value().toString());
    }
    for (const QVariant &temp : map->value(QStringLiteral("staleTemps")).toList()) {
        if (temp.typeId() == QMetaType::QString)
            scan.staleTemps.append(temp.toString());
    }
    scan.otherInstanceRunning = exactlyTrue(map->value(QStringLiteral("otherInstanceRunning")));
    return scan;
}

CandidateProbe InstallLocationClient::readProbe(const QVariant &reply)
{
    CandidateProbe probe;
    const auto map = method_args::asMap(reply);
    if (!map)
        return probe;
    probe.identity = identityOf(map->value(QStringLiteral("identity")));
    probe.build = buildOf(map->value(QStringLiteral("build")));
    probe.running = exactlyTrue(map->value(QStringLiteral("running")));
    return probe;
}

SwapResult InstallLocationClient::readSwap(const QVariant &reply)
{
    SwapResult swap;
    const auto map = method_args::asMap(reply);
    if (!map) {
        swap.error = QStringLiteral("malformed reply from native");
        return swap;
    }
    const QString status = map->value(QStringLiteral("status")).toString();
    swap.status = status == QLatin1String("committed") ? SwapStatus::committed
                  : status == QLatin1String("refused") ? SwapStatus::refused
                                                       : SwapStatus::failed;
    const QVariant path = map->value(QStringLiteral("resultingPath"));
    if (path.typeId() == QMetaType::QString && !path.toString().isEmpty())
        swap.resultingPath = path.toString();
    const QVariant error = map->value(QStringLiteral("error"));
    if (error.typeId() == QMetaType::QString && !error.toString().isEmpty())
        swap.error = error.toString();
    return swap;
}

QCoro::Task<std::optional<MethodReply>> InstallLocationClient::runScan()
{
    if (!m_scan) {
        m_scan.emplace();
        OneShot<std::optional<MethodReply>> shared = *m_scan;
        // Started here, finished by whichever caller's wait is still running;
        // the shared call is forgotten as soon as it settles.
        [](InstallLocationClient *self, OneShot<std::optional<MethodReply>> done) -> QCoro::Task<void> {
            std::optional<MethodReply> reply = co_await call(QStringLiteral("scanInstalledCopies"), {}, kScanMs);
            if (self->m_scan && self->m_scan->sameAs(done))
                self->m_scan.reset();
            done.complete(std::move(reply));
        }(this, shared);
    }
    OneShot<std::optional<MethodReply>> shared = *m_scan;
    const std::optional<std::optional<MethodReply>> waited = co_await shared.wait(kScanMs);
    if (!waited)
        co_return std::nullopt;
    std::optional<MethodReply> copy = *waited;
    co_return copy;
}

QCoro::Task<InstalledCopiesScan> InstallLocationClient::scanInstalledCopies()
{
    const Answer answer = answerOf(co_await runScan(), kScanMs);
    if (!answer.ok) {
        warn(QStringLiteral("[install-location] scanInstalledCopies failed → unknown: ") + answer.error);
        co_return InstalledCopiesScan{};
    }
    if (answer.isNull())
        co_return InstalledCopiesScan{};
    InstalledCopiesScan scan = readScan(answer.value);
    if (!scan.dirErrors.isEmpty())
        warn(QStringLiteral("[install-location] scan partial — dir errors: ") + mapText(scan.dirErrors));
    co_return scan;
}

QCoro::Task<CandidateProbe> InstallLocationClient::probeCandidate(QString path)
{
    const Answer answer = answerOf(co_await call(QStringLiteral("probeCandidate"), pathArgument(path), kProbeMs),
                                   kProbeMs);
    if (!answer.ok) {
        warn(QStringLiteral("[install-location] probeCandidate(") + path +
             QStringLiteral(") failed → unreadable (fail-closed): ") + answer.error);
        co_return CandidateProbe{};
    }
    co_return answer.isNull() ? CandidateProbe{} : readProbe(answer.value);
}

QCoro::Task<QuarantineState> InstallLocationClient::hasQuarantine(QString path)
{
    const Answer answer = answerOf(
        co_await call(QStringLiteral("hasQuarantine"), pathArgument(path), kQuarantineMs), kQuarantineMs);
    if (!answer.ok) {
        warn(QStringLiteral("[install-location] hasQuarantine(") + path + QStringLiteral(") failed → unknown: ") +
             answer.error);
        co_return QuarantineState::unknown;
    }
    if (answer.isNull() || !isNumber(answer.value))
        co_return QuarantineState::unknown;
    const double value = answer.value.toDouble();
    if (value == 0)
        co_return QuarantineState::absent;
    if (value == 1)
        co_return QuarantineState::present;
    co_return QuarantineState::unknown;
}

QCoro::Task<bool> InstallLocationClient::isDirWritable(QString path)
{
    const Answer answer =
        answerOf(co_await call(QStringLiteral("isDirWritable"), pathArgument(path), kWritableMs), kWritableMs);
    if (!answer.ok) {
        warn(QStringLiteral("[install-location] isDirWritable(") + path + QStringLiteral(") failed → false: ") +
             answer.error);
        co_return false;
    }
    co_return exactlyTrue(answer.value);
}

QCoro::Task<bool> InstallLocationClient::activateInstalled(QString path)
{
    const Answer answer = answerOf(
        co_await call(QStringLiteral("activateInstalled"), pathArgument(path), kActivateMs), kActivateMs);
    if (!answer.ok) {
        warn(QStringLiteral("[install-location] activateInstalled(") + path + QStringLiteral(") failed: ") +
             answer.error);
        co_return false;
    }
    co_return exactlyTrue(answer.value);
}

QCoro::Task<void> InstallLocationClient::revealInFinder(QString path)
{
    const Answer answer =
        answerOf(co_await call(QStringLiteral("revealInFinder"), pathArgument(path), kRevealMs), kRevealMs);
    if (!answer.ok)
        warn(QStringLiteral("[install-location] revealInFinder(") + path +
             QStringLiteral(") failed (non-fatal): ") + answer.error);
}

QCoro::Task<SwapResult> InstallLocationClient::atomicReplace(QString temp, QString dest)
{
    const QVariantMap arguments{{QStringLiteral("temp"), temp}, {QStringLiteral("dest"), dest}};
    const Answer answer = answerOf(co_await call(QStringLiteral("atomicReplace"), arguments, kReplaceMs), kReplaceMs);
    if (!answer.ok) {
        appLog(swapLabel(temp, dest) + QStringLiteral(" channel failure → failed: ") + answer.error, LogLevel::error);
        co_return SwapResult{SwapStatus::failed, std::nullopt, answer.error};
    }
    if (answer.isNull()) {
        appLog(swapLabel(temp, dest) + QStringLiteral(" null reply → failed"), LogLevel::error);
        co_return SwapResult{SwapStatus::failed, std::nullopt, QStringLiteral("null reply from native")};
    }
    SwapResult swap = readSwap(answer.value);
    if (swap.status != SwapStatus::committed)
        appLog(swapLabel(temp, dest) + QStringLiteral(" status=") + memberNameText(swap.status) + QLatin1Char(' ') +
                   swap.error.value_or(QString()),
               LogLevel::error);
    co_return swap;
}

InstallLocationClient &installLocationClient()
{
    return installedInstallLocationClient().currentOr(defaultClient());
}

QCoro::Task<void> openApplicationsFolder()
{
    const QString url = QStringLiteral("file://") + Paths::applicationsDir();
    const ProcessOutcome outcome = co_await runBoundedProcess(toolPath(Tool::Open), {url}, 5000);
    if (outcome.exitCode == 0)
        co_return;
    if (outcome.exitCode == -2)
        warn(QStringLiteral("[install-location] 打开「应用程序」文件夹失败: ") + outcome.stderrText +
             QStringLiteral("(文案已兜底)"));
    else
        warn(QStringLiteral("[install-location] 打开「应用程序」文件夹 launchUrl 返回 false(文案已兜底)"));
}

} // namespace bw
