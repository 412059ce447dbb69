#include "diagnostics/core_checks.h"

#include "core/core_client.h"
#include "core/core_executable.h"
#include "core/core_invoke_health.h"
#include "core/core_memory.h"
#include "core/core_recovery_manager.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/with_timeout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace bw {

namespace {

constexpr qint64 kDirectoryLimitMs = 750;

} // namespace

// --- the record -----------------------------------------------------------------

std::optional<CoreFingerprintRecord> parseCoreFingerprintRecord(const QByteArray &text)
{
    const Json doc = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    CoreFingerprintRecord r;
    auto text_ = [&doc](const char *key, QString &out) {
        const auto it = doc.find(key);
        if (it == doc.end() || it->is_null())
            return true;
        if (!it->is_string())
            return false;
        out = fromStd(it->get<std::string>());
        return true;
    };
    auto number = [&doc](const char *key, qint64 &out) {
        const auto it = doc.find(key);
        if (it == doc.end() || it->is_null())
            return true;
        if (!it->is_number())
            return false;
        const double v = it->get<double>();
        if (!(v > -9.2e18 && v < 9.2e18))
            return false;
        out = it->is_number_integer() ? it->get<qint64>() : qint64(v);
        return true;
    };
    QString path;
    if (!text_("core_basename", r.coreBasename) || !text_("path", path) || !number("mtime_ms", r.mtimeMs) ||
        !number("size", r.size) || !number("recorded_at_ms", r.recordedAtMs) || !text_("app_version", r.appVersion) ||
        !text_("app_build", r.appBuild))
        return std::nullopt;
    if (doc.find("core_basename") == doc.end() && !path.isEmpty())
        r.coreBasename = path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
    return r;
}

DirectoryReader appSupportDirectoryReader()
{
    return []() -> QCoro::Task<std::optional<QString>> { co_return Paths::appSupportDir(); };
}

QCoro::Task<std::optional<CoreFingerprintRecord>> readCoreFingerprintRecord(DirectoryReader directory)
{
    std::exception_ptr failure;
    try {
        const std::optional<std::optional<QString>> dir = co_await withTimeout(directory(), kDirectoryLimitMs);
        if (!dir || !*dir || (*dir)->isEmpty())
            co_return std::nullopt;
        QFile file(QDir(**dir).filePath(QStringLiteral("core_fingerprint.json")));
        if (!file.exists())
            co_return std::nullopt;
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("core_fingerprint.json cannot be opened");
        const QByteArray text = file.readAll();
        if (text.trimmed().isEmpty())
            co_return std::nullopt;
        co_return parseCoreFingerprintRecord(text);
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[core-fp] read existing failed: ") + exceptionText(failure));
    co_return std::nullopt;
}

QCoro::Task<void> recordCoreFingerprint() { co_return; }

// --- versions ---------------------------------------------------------------------

int compareDottedVersions(const QString &a, const QString &b)
{
    const QStringList x = a.split(QLatin1Char('.'));
    const QStringList y = b.split(QLatin1Char('.'));
    auto segment = [](const QStringList &parts, qsizetype i) -> qint64 {
        if (i >= parts.size())
            return 0;
        bool ok = false;
        const qint64 v = parts.at(i).toLongLong(&ok);
        return ok ? v : -1;
    };
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qint64 p = segment(x, i);
        const qint64 q = segment(y, i);
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

bool isVersionUpgrade(const QString &currentBuild, const QString &currentVersion, const QString &baselineBuild,
                      const QString &baselineVersion)
{
    const int c = compareDottedVersions(currentVersion, baselineVersion);
    if (c != 0)
        return c > 0;
    bool currentOk = false;
    bool baselineOk = false;
    const qint64 current = currentBuild.toLongLong(&currentOk);
    const qint64 baseline = baselineBuild.toLongLong(&baselineOk);
    return currentOk && baselineOk && baseline < current;
}

// --- the inspection -----------------------------------------------------------------

FingerprintInputs defaultFingerprintInputs()
{
    return {&coreExecutablePath,
            [] {
                const std::optional<PackageInfo> &info = globalState().packageInfo();
                return std::pair{info && !info->version.isEmpty() ? info->version : QStringLiteral("unknown"),
                                 info && !info->buildNumber.isEmpty() ? info->buildNumber : QStringLiteral("0")};
            },
            appSupportDirectoryReader()};
}

QCoro::Task<CoreFingerprintInspection> inspectCoreFingerprint(FingerprintInputs inputs)
{
    CoreFingerprintInspection out;
    std::exception_ptr failure;
    try {
        const QString path = inputs.corePath();
        const QFileInfo file(path);
        const auto [version, build] = inputs.appVersion();
        out.currentVersion = version;
        out.currentBuild = build;
        const std::optional<CoreFingerprintRecord> baseline = co_await readCoreFingerprintRecord(inputs.recordDirectory);
        if (baseline) {
            out.baselineSize = baseline->size;
            out.baselineVersion = baseline->appVersion;
            out.baselineBuild = baseline->appBuild;
        }
        if (!file.exists()) {
            out.verdict = CoreFingerprintVerdict::missing;
            co_return out;
        }
        out.currentSize = file.size();
        if (!baseline) {
            out.verdict = CoreFingerprintVerdict::firstRun;
            co_return out;
        }
        const qint64 mtimeMs = file.lastModified().toMSecsSinceEpoch();
        if (baseline->mtimeMs == mtimeMs && baseline->size == out.currentSize)
            out.verdict = CoreFingerprintVerdict::unchanged;
        else
            out.verdict = isVersionUpgrade(build, version, baseline->appBuild, baseline->appVersion)
                              ? CoreFingerprintVerdict::mutatedAfterUpgrade
                              : CoreFingerprintVerdict::mutatedSuspicious;
        co_return out;
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[core-fp] inspect failed: ") + exceptionText(failure));
    co_return CoreFingerprintInspection{};
}

QCoro::Task<DiagnosticFinding> CoreBinaryVerdictCheck::run()
{
    const QString title = QStringLiteral("核心可执行文件指纹");
    try {
        const CoreFingerprintInspection i = co_await inspectCoreFingerprint(m_inputs);
        QString detail;
        switch (i.verdict) {
        case CoreFingerprintVerdict::unchanged:
            detail = QStringLiteral("核心可执行文件指纹未发生变化");
            break;
        case CoreFingerprintVerdict::firstRun:
            detail = QStringLiteral("尚无基线指纹（首次启动，或首次启用本检查）");
            break;
        case CoreFingerprintVerdict::mutatedAfterUpgrade:
            detail = QStringLiteral("核心可执行文件已更新（与版本升级一致）");
            break;
        case CoreFingerprintVerdict::mutatedSuspicious:
            detail = QStringLiteral("核心可执行文件发生变化，但版本号未升级");
            break;
        case CoreFingerprintVerdict::missing:
            detail = QStringLiteral("核心可执行文件不存在");
            break;
        }
        if (i.verdict != CoreFingerprintVerdict::firstRun) {
            detail += QStringLiteral("\n上次成功启动时大小：") + QString::number(i.baselineSize) +
                      QStringLiteral(" 字节；当前大小：") + QString::number(i.currentSize) + QStringLiteral(" 字节");
            if (!i.baselineVersion.isEmpty())
                detail += QStringLiteral("\n上次成功启动时版本：") + i.baselineVersion + QLatin1Char('+') + i.baselineBuild +
                          QStringLiteral("；当前版本：") + i.currentVersion + QLatin1Char('+') + i.currentBuild;
        }
        co_return diagnosticFinding(id(), DiagnosticStatus::passed, title, detail);
    } catch (...) {
    }
    co_return diagnosticFinding(id(), DiagnosticStatus::skipped, title, QStringLiteral("本次未能完成核心文件指纹检查"));
}

// --- IPC liveness ---------------------------------------------------------------------

QCoro::Task<QString> securitySoftwareHint(std::function<QCoro::Task<SecuritySoftwareDetection>()> detection)
{
    std::exception_ptr failure;
    try {
        const SecuritySoftwareDetection found = co_await detection();
        if (found.productNames.isEmpty())
            co_return QString();
        co_return QStringLiteral("。若本页同时出现\"本机连接 / 安全软件\"相关提示,请先按那条把 Brindlewave 设为信任;仍无法连接,请上传诊断日志给客服");
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[core-ipc-check] av detect failed: ") + exceptionText(failure));
    co_return QString();
}

void restartCoreFromDiagnosis()
{
    CoreRecoveryManager *manager = installedCoreRecoveryManager().current();
    if (manager == nullptr) {
        warn(QStringLiteral("[core-ipc-check] userManualRetry failed: no recovery manager\n"));
        return;
    }
    [](CoreRecoveryManager *m) -> QCoro::Task<void> {
        try {
            co_await m->runUserManualRetry();
        } catch (...) {
            appLog(QStringLiteral("[core-ipc-check] userManualRetry failed: ") +
                       exceptionText(std::current_exception()) + QLatin1Char('\n'),
                   LogLevel::warning);
        }
    }(manager);
}

CoreIpcLivenessCheck::Inputs CoreIpcLivenessCheck::inputsFor(CoreClient &client, CoreInvokeHealth &health)
{
    return {[&health] { return health.isInvokeHealthDegraded(); },
            [&health] { return invokeHealthSummary(health.outcomes()); },
            [&client] { return client.isCoreConnected(); },
            [&client] { return readCoreMemory(client); },
            [] { return detectSecuritySoftware(); },
            &restartCoreFromDiagnosis};
}

DiagnosticFinding CoreIpcLivenessCheck::failed(const QString &title, const QString &detail, const QString &advice) const
{
    DiagnosticFinding f = diagnosticFinding(id(), DiagnosticStatus::failed, title, detail, advice);
    f.actionLabel = QStringLiteral("重启核心");
    f.action = {m_in.restart};
    return f;
}

QCoro::Task<DiagnosticFinding> CoreIpcLivenessCheck::run()
{
    bool degraded = false;
    try {
        degraded = m_in.degraded();
    } catch (...) {
        warn(QStringLiteral("[core-ipc-check] health monitor read failed: ") + exceptionText(std::current_exception()) +
             QLatin1Char('\n'));
    }
    if (degraded) {
        const QString hint = co_await securitySoftwareHint(m_in.detection);
        co_return failed(QStringLiteral("核心 IPC 通信异常"),
                         QStringLiteral("最近多次核心调用失败。method 分布:") + m_in.healthSummary(),
                         QStringLiteral("点击右侧\"重启核心\",或关闭/重新打开应用") + hint);
    }
    std::optional<bool> connected;
    try {
        connected = m_in.connected();
    } catch (...) {
        warn(QStringLiteral("[core-ipc-check] isCompleted read failed: ") + exceptionText(std::current_exception()) +
             QLatin1Char('\n'));
    }
    if (!connected)
        co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("核心 IPC 通信"), QStringLiteral("无法读取 IPC 状态"));
    if (!*connected) {
        const QString hint = co_await securitySoftwareHint(m_in.detection);
        co_return failed(QStringLiteral("核心未连接"), QStringLiteral("核心 IPC 通道尚未建立(可能 helper 未启动或 core 进程异常)"),
                         QStringLiteral("点击右侧\"重启核心\";若仍无效,请重启应用") + hint);
    }
    std::optional<qint64> bytes;
    std::exception_ptr failure;
    try {
        bytes = co_await withTimeout(m_in.memory(), kProbeLimitMs);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn(QStringLiteral("[core-ipc-check] getMemory probe failed: ") + exceptionText(failure) + QLatin1Char('\n'));
        co_return failed(QStringLiteral("核心通信异常"), QStringLiteral("探测核心时发生错误:") + exceptionText(failure),
                         QStringLiteral("点击右侧\"重启核心\""));
    }
    if (!bytes) {
        warn(QStringLiteral("[core-ipc-check] getMemory probe timeout (1.5s): no answer within 1500 ms\n"));
        const QString hint = co_await securitySoftwareHint(m_in.detection);
        co_return failed(QStringLiteral("核心通信无响应"), QStringLiteral("1.5 秒内未拿到核心响应,可能核心进程卡住"),
                         QStringLiteral("点击右侧\"重启核心\"") + hint);
    }
    if (*bytes > 0)
        co_return diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("核心 IPC 通信"), QStringLiteral("响应正常"));
    co_return failed(QStringLiteral("核心无响应"), QStringLiteral("核心 IPC 探测返回 0(getMemory)"),
                     QStringLiteral("点击右侧\"重启核心\""));
}

// --- core errors ---------------------------------------------------------------------

std::set<priv::ErrorCategory> classifyCoreErrors(const QList<Log> &entries)
{
    using C = priv::ErrorCategory;
    static const std::pair<C, QStringList> table[] = {
        {C::tun, {QStringLiteral("tun"), QStringLiteral("wintun"), QStringLiteral("create adapter"), QStringLiteral("utun")}},
        {C::port, {QStringLiteral("bindaddr"), QStringLiteral("already in use"), QStringLiteral("bindaddress")}},
        {C::permission, {QStringLiteral("access denied"), QStringLiteral("permission"), QStringLiteral("elevated")}},
        {C::dns, {QStringLiteral("dns"), QStringLiteral("resolve")}},
    };
    std::set<C> out;
    for (const Log &entry : entries) {
        const QString text = entry.payload.toLower();
        C category = C::other;
        for (const auto &[c, words] : table) {
            if (std::any_of(words.cbegin(), words.cend(), [&text](const QString &w) { return text.contains(w); })) {
                category = c;
                break;
            }
        }
        out.insert(category);
    }
    return out;
}

QString describeCoreErrors(const std::set<priv::ErrorCategory> &categories, qsizetype count)
{
    using C = priv::ErrorCategory;
    static const std::pair<C, const char *> labels[] = {
        {C::tun, "TUN/虚拟网卡相关"}, {C::port, "端口占用"}, {C::permission, "权限不足"}, {C::dns, "DNS 相关"}, {C::other, "其他"}};
    QStringList present;
    for (const auto &[c, label] : labels)
        if (categories.count(c) != 0)
            present << QString::fromUtf8(label);
    return QStringLiteral("最近 60 秒内发现 ") + QString::number(count) + QStringLiteral(" 条错误 (") +
           present.join(QStringLiteral("、")) + QLatin1Char(')');
}

QString coreErrorAdvice(const std::set<priv::ErrorCategory> &categories)
{
    using C = priv::ErrorCategory;
    if (categories.count(C::tun) != 0)
        return QStringLiteral("请尝试以管理员身份运行应用，或检查安全软件是否阻止了虚拟网卡创建");
    if (categories.count(C::port) != 0)
        return QStringLiteral("代理端口可能被其他程序占用，请尝试在设置中更换端口");
    if (categories.count(C::permission) != 0)
        return QStringLiteral("应用权限不足，请尝试以管理员身份运行");
    return QStringLiteral("核心运行遇到问题，如持续出现请联系客服");
}

QCoro::Task<DiagnosticFinding> CoreErrorsCheck::run()
{
    try {
        const QList<Log> entries = m_entries();
        const QDateTime cutoff = clock().localNow().addSecs(-60);
        QList<Log> kept;
        for (const Log &entry : entries) {
            if (entry.logLevel != LogLevel::error)
                continue;
            const QDateTime at = QDateTime::fromString(entry.dateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (at.isValid() && at > cutoff)
                kept.append(entry);
        }
        if (kept.isEmpty())
            co_return diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("核心运行状态"), QStringLiteral("最近无错误日志"));
        const std::set<priv::ErrorCategory> categories = classifyCoreErrors(kept);
        co_return diagnosticFinding(id(), DiagnosticStatus::warning, QStringLiteral("核心运行日志中存在错误"),
                       describeCoreErrors(categories, kept.size()), coreErrorAdvice(categories));
    } catch (...) {
    }
    co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("核心运行状态"), QStringLiteral("无法读取核心日志"));
}

} // namespace bw
