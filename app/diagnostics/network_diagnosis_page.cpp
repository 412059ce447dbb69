#include "diagnostics/network_diagnosis_page.h"

#include "diagnostics/diagnostic_runner.h"
#include "diagnostics/log_upload.h"
#include "diagnostics/support_logs_uploader.h"
#include "failover/line_switch_service.h"
#include "models/state/account_session.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "platform/one_shot.h"
#include "platform/state/provider_container.h"
#include "shell/app_shell_host.h"
#include "shell/support_chat.h"

#include <QPointer>

namespace bw {

namespace {

constexpr qint64 kGeneratingNoticeMs = 8000;
constexpr qint64 kResultNoticeMs = 4000;

bool isProblem(const DiagnosticFinding &f)
{
    return f.status == DiagnosticStatus::warning || f.status == DiagnosticStatus::failed;
}

QList<DiagnosticFinding> itemsWhere(const std::optional<DiagnosticReport> &report,
                                    const std::function<bool(const DiagnosticFinding &)> &keep)
{
    QList<DiagnosticFinding> out;
    if (report)
        for (const DiagnosticFinding &f : report->items)
            if (keep(f))
                out.append(f);
    return out;
}

// The common dialog with "取消" and the flow's own confirm button; its
// message is rich text, so the line breaks are written as such.
QCoro::Task<std::optional<bool>> askInDialog(QString title, QString text, QString yes)
{
    OneShot<std::optional<bool>> answer;
    const QVariantMap properties{
        {QStringLiteral("title"), title},
        {QStringLiteral("message"), text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))},
        {QStringLiteral("cancelText"), QStringLiteral("取消")},
        {QStringLiteral("confirmText"), yes}};
    globalState().showAppDialog(QStringLiteral("CommonDialog"), properties,
                                [answer](std::optional<QVariant> a) mutable {
                                    if (a && a->userType() == QMetaType::Bool)
                                        answer.complete(a->toBool());
                                    else
                                        answer.complete(std::nullopt);
                                });
    co_return co_await answer;
}

// The tools page's consent dialog, in the form that fits the session.
QCoro::Task<std::optional<bool>> askUploadConsent(bool signedIn)
{
    OneShot<std::optional<bool>> answer;
    globalState().showAppDialog(QStringLiteral("UploadLogsConfirmDialog"), {{QStringLiteral("signedIn"), signedIn}},
                                [answer](std::optional<QVariant> a) mutable {
                                    if (a && a->userType() == QMetaType::Bool)
                                        answer.complete(a->toBool());
                                    else
                                        answer.complete(std::nullopt);
                                });
    co_return co_await answer;
}

} // namespace

DiagnosisSummaryState diagnosisSummaryState(const QList<DiagnosticFinding> &items)
{
    bool skipped = false;
    for (const DiagnosticFinding &f : items) {
        if (isProblem(f))
            return DiagnosisSummaryState::problems;
        skipped = skipped || f.status == DiagnosticStatus::skipped;
    }
    return skipped ? DiagnosisSummaryState::skippedOnly : DiagnosisSummaryState::healthy;
}

bool isEnvironmentProblem(const DiagnosticFinding &f)
{
    static const QStringList ids{QStringLiteral("vpn_conflict"), QStringLiteral("system_proxy"),
                                 QStringLiteral("port_conflict"), QStringLiteral("tun_mode")};
    return isProblem(f) && (ids.contains(f.id) || f.id.startsWith(QLatin1String("env_")));
}

NetworkDiagnosisPorts defaultNetworkDiagnosisPorts()
{
    NetworkDiagnosisPorts p;
    p.runDiagnostics = []() -> QCoro::Task<DiagnosticReport> { co_return co_await diagnosticRunner().runDiagnostics(); };
    p.runLineCheck = [](QList<DiagnosticFinding> items, std::function<bool()> cancelled) -> QCoro::Task<LineHealthResult> {
        co_return co_await lineHealthChecker().run(std::move(items), std::move(cancelled));
    };
    p.switchLine = [](QString group, qint64 from, qint64 to, QString node) -> QCoro::Task<bool> {
        const LineSwitchResult r = co_await lineSwitchService().switchToRecommendedLine(group, from, to, node);
        co_return r.ok;
    };
    p.confirm = askInDialog;
    p.confirmSend = askUploadConsent;
    p.hasSessionTokens = []() -> QCoro::Task<bool> { co_return accountSession().currentUser().has_value(); };
    p.currentLogs = []() -> QList<Log> {
        ProviderContainer *c = installedRootContainer().current();
        return c ? c->read(logsProvider).items() : QList<Log>();
    };
    p.uploadLogs = [](QList<Log> logs) -> QCoro::Task<QString> {
        co_return co_await supportLogsUploader().uploadSupportLogs(std::move(logs));
    };
    p.uploadReport = [](DiagnosticReport report) -> QCoro::Task<std::optional<QString>> {
        DiagnosticsUploader uploader;
        co_return co_await uploader.uploadDiagnosticReport(diagnosticReportToJson(report));
    };
    p.notify = [](const QString &text, qint64 ms) { globalState().showNotifier(text, std::nullopt, false, ms); };
    p.showLogNumber = [](const QString &number) {
        globalState().showAppDialog(QStringLiteral("LogNumberDialog"), {{QStringLiteral("logNumber"), number}}, {});
    };
    p.openSupportChat = [] { (void)openSupportChat(nullptr); };
    return p;
}

NetworkDiagnosisPorts networkDiagnosisPorts()
{
    if (NetworkDiagnosisPorts *installed = installedNetworkDiagnosisPorts().current())
        return *installed;
    return defaultNetworkDiagnosisPorts();
}

NetworkDiagnosisPageModel::NetworkDiagnosisPageModel(NetworkDiagnosisPorts ports, QObject *parent)
    : QObject(parent), m_in(std::move(ports))
{
}

QList<DiagnosticFinding> NetworkDiagnosisPageModel::problems() const
{
    return itemsWhere(m_report, isProblem);
}

QList<DiagnosticFinding> NetworkDiagnosisPageModel::passed() const
{
    return itemsWhere(m_report, [](const DiagnosticFinding &f) { return f.status == DiagnosticStatus::passed; });
}

QList<DiagnosticFinding> NetworkDiagnosisPageModel::incomplete() const
{
    return itemsWhere(m_report, [](const DiagnosticFinding &f) { return f.status == DiagnosticStatus::skipped; });
}

QString NetworkDiagnosisPageModel::summaryStateName() const
{
    if (!m_report)
        return QString();
    switch (diagnosisSummaryState(m_report->items)) {
    case DiagnosisSummaryState::problems:
        return QStringLiteral("problems");
    case DiagnosisSummaryState::skippedOnly:
        return QStringLiteral("skippedOnly");
    case DiagnosisSummaryState::healthy:
        break;
    }
    return QStringLiteral("healthy");
}

QString NetworkDiagnosisPageModel::summaryHeadline() const
{
    if (!m_report)
        return QString();
    switch (diagnosisSummaryState(m_report->items)) {
    case DiagnosisSummaryState::problems:
        return QStringLiteral("检测到 %1 个可能影响使用的问题").arg(problems().size());
    case DiagnosisSummaryState::skippedOnly:
        return QStringLiteral("部分检查未完成");
    case DiagnosisSummaryState::healthy:
        break;
    }
    return QStringLiteral("网络环境良好");
}

QString NetworkDiagnosisPageModel::summaryDetail() const
{
    if (!m_report)
        return QString();
    switch (diagnosisSummaryState(m_report->items)) {
    case DiagnosisSummaryState::problems:
        return QStringLiteral("以下建议可能帮助您解决连接问题");
    case DiagnosisSummaryState::skippedOnly:
        return QStringLiteral("未完成项不代表异常，可展开下方查看");
    case DiagnosisSummaryState::healthy:
        break;
    }
    return QStringLiteral("未发现明显的网络问题");
}

QString NetworkDiagnosisPageModel::sendLabel() const
{
    return m_sentReceipt ? QStringLiteral("已发送") : QStringLiteral("发送给客服");
}

QString NetworkDiagnosisPageModel::lineTitle() const
{
    if (m_lineCheckRunning)
        return QStringLiteral("正在体检线路");
    return m_lineResult ? m_lineResult->title : QStringLiteral("网络线路体检");
}

QString NetworkDiagnosisPageModel::lineMessage() const
{
    if (m_lineCheckRunning)
        return QStringLiteral("正在检测当前线路和少量候选线路，最多约 30 秒。");
    if (m_lineResult)
        return m_lineResult->detail;
    if (!itemsWhere(m_report, isEnvironmentProblem).isEmpty())
        return QStringLiteral("已检测到可能影响代理生效的本机网络环境问题，建议先查看上方处理建议。");
    return QStringLiteral("当你感觉当前网络很慢或打不开网页时，可以手动检测当前线路和少量可选线路。");
}

QString NetworkDiagnosisPageModel::lineLatency() const
{
    if (m_lineCheckRunning || !m_lineResult)
        return QString();
    QStringList parts;
    if (m_lineResult->currentAvgMs)
        parts << QStringLiteral("当前线路约 %1ms").arg(*m_lineResult->currentAvgMs);
    if (m_lineResult->bestAvgMs)
        parts << QStringLiteral("建议线路约 %1ms").arg(*m_lineResult->bestAvgMs);
    return parts.join(QStringLiteral(" · "));
}

QString NetworkDiagnosisPageModel::lineNote() const
{
    if (m_lineCheckRunning || !m_lineResult || !m_lineResult->advice)
        return QStringLiteral("检测不会测速下载，也不会扫描全部节点。");
    return *m_lineResult->advice;
}

bool NetworkDiagnosisPageModel::canSwitchLine() const
{
    return !m_lineCheckRunning && m_lineResult && m_lineResult->verdict == LineHealthVerdict::suggestSwitch &&
           m_lineResult->groupName && m_lineResult->bestNode;
}

void NetworkDiagnosisPageModel::startDiagnosis()
{
    (void)runDiagnosis();
}

void NetworkDiagnosisPageModel::startLineHealthCheck()
{
    (void)runLineCheck();
}

void NetworkDiagnosisPageModel::switchToSuggestedLine()
{
    (void)runSwitch();
}

void NetworkDiagnosisPageModel::sendToSupport()
{
    (void)runSend();
}

void NetworkDiagnosisPageModel::contactSupport()
{
    m_in.openSupportChat();
}

QCoro::Task<> NetworkDiagnosisPageModel::runDiagnosis()
{
    if (m_running)
        co_return;
    QPointer<NetworkDiagnosisPageModel> self(this);
    m_running = true;
    m_report.reset();
    m_lineResult.reset();
    m_sentReceipt.reset();
    emit changed();
    std::optional<DiagnosticReport> report;
    try {
        report = co_await m_in.runDiagnostics();
    } catch (...) {
        // The idle view with its start button is the answer to a failed run.
    }
    if (self.isNull())
        co_return;
    m_report = std::move(report);
    m_running = false;
    emit changed();
}

QCoro::Task<> NetworkDiagnosisPageModel::runLineCheck()
{
    if (!m_report || m_lineCheckRunning)
        co_return;
    QPointer<NetworkDiagnosisPageModel> self(this);
    const int runId = ++m_lineRunId;
    m_lineCheckRunning = true;
    m_lineResult.reset();
    emit changed();
    const auto superseded = [self, runId] { return self.isNull() || self->m_lineRunId != runId; };
    std::exception_ptr failure;
    try {
        LineHealthResult result = co_await m_in.runLineCheck(m_report->items, superseded);
        if (!superseded())
            m_lineResult = std::move(result);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!superseded()) {
        m_lineCheckRunning = false;
        emit changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void NetworkDiagnosisPageModel::stopLineCheck()
{
    ++m_lineRunId;
    m_lineCheckRunning = false;
    emit changed();
}

QCoro::Task<> NetworkDiagnosisPageModel::runSwitch()
{
    if (!canSwitchLine())
        co_return;
    QPointer<NetworkDiagnosisPageModel> self(this);
    const LineHealthResult suggested = *m_lineResult;
    const std::optional<bool> yes = co_await m_in.confirm(
        QStringLiteral("切换到建议线路？"),
        QStringLiteral("当前网络到这条线路连接不理想，建议切换到：\n\n") + *suggested.bestNode +
            QStringLiteral("\n\n你可以在线路页随时改回原线路。"),
        QStringLiteral("确认切换"));
    if (!yes || !*yes || self.isNull())
        co_return;
    const bool ok = co_await m_in.switchLine(*suggested.groupName, suggested.currentLineId.value_or(0),
                                             suggested.bestLineId.value_or(0), *suggested.bestNode);
    if (self.isNull() || !ok)
        co_return;
    LineHealthResult done;
    done.verdict = LineHealthVerdict::normal;
    done.title = QStringLiteral("已切换到建议线路");
    done.detail = QStringLiteral("已切换到：") + *suggested.bestNode;
    done.advice = QStringLiteral("你可以在线路页随时改回原线路。");
    done.groupName = suggested.groupName;
    done.currentNode = suggested.bestNode;
    done.currentLineId = suggested.bestLineId;
    done.currentAvgMs = suggested.bestAvgMs;
    m_lineResult = std::move(done);
    emit changed();
}

QCoro::Task<> NetworkDiagnosisPageModel::runSend()
{
    if (!canSend())
        co_return;
    QPointer<NetworkDiagnosisPageModel> self(this);
    bool signedIn = false;
    try {
        signedIn = co_await m_in.hasSessionTokens();
    } catch (...) {
        signedIn = false;
    }
    if (self.isNull())
        co_return;
    std::optional<bool> yes;
    if (m_in.confirmSend)
        yes = co_await m_in.confirmSend(signedIn);
    else if (signedIn)
        yes = co_await m_in.confirm(QStringLiteral("上传诊断日志"),
                                    QStringLiteral("为帮助客服快速定位问题，将上传应用日志、设备状态与诊断信息。\n\n"
                                                   "不包含账号密码，仅客服可见，请放心上传。"),
                                    QStringLiteral("确认上传"));
    else
        yes = co_await m_in.confirm(QStringLiteral("发送诊断报告"),
                                    QStringLiteral("将向客服发送本次检测结果，以便协助排查问题。\n\n"
                                                   "当前未登录，仅上传检测结果摘要，不会上传应用日志。"),
                                    QStringLiteral("确认发送"));
    if (!yes || !*yes || self.isNull() || !m_report || m_sending)
        co_return;
    m_sending = true;
    emit changed();
    if (signedIn) {
        m_in.notify(QStringLiteral("正在生成诊断报告，请稍候…"), kGeneratingNoticeMs);
        const QString answer = co_await m_in.uploadLogs(m_in.currentLogs());
        if (self.isNull())
            co_return;
        m_sending = false;
        if (answer.startsWith(QLatin1String("LOG-"))) {
            m_sentReceipt = answer;
            emit changed();
            m_in.showLogNumber(answer);
        } else {
            emit changed();
            m_in.notify(QStringLiteral("上传失败：") + answer, kResultNoticeMs);
        }
        co_return;
    }
    try {
        const std::optional<QString> id = co_await m_in.uploadReport(*m_report);
        if (self.isNull())
            co_return;
        m_sentReceipt = id;
        m_sending = false;
        emit changed();
        m_in.notify(id ? QStringLiteral("报告已发送，编号: ") + *id : QStringLiteral("发送失败，请稍后重试"),
                    kResultNoticeMs);
    } catch (...) {
        if (self.isNull())
            co_return;
        m_sending = false;
        emit changed();
        m_in.notify(QStringLiteral("发送失败，请检查网络连接"), kResultNoticeMs);
    }
}

} // namespace bw
