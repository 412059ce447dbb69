#pragma once

// "网络诊断": runs the diagnosis when it opens, sums the report up, offers the
// quick line check with its suggested switch, and sends the result to
// support. Every step after a wait checks that the page still lives; the
// page owns this model, so a model that is gone is a page that is closed.

#include "diagnostics/diagnostic_report.h"
#include "diagnostics/line_health.h"
#include "models/records/log.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

enum class DiagnosisSummaryState
{
    problems,
    skippedOnly,
    healthy,
};

DiagnosisSummaryState diagnosisSummaryState(const QList<DiagnosticFinding> &items);
bool isEnvironmentProblem(const DiagnosticFinding &finding);

// What the page reaches; each has the app's own default.
struct NetworkDiagnosisPorts
{
    std::function<QCoro::Task<DiagnosticReport>()> runDiagnostics;
    std::function<QCoro::Task<LineHealthResult>(QList<DiagnosticFinding>, std::function<bool()>)> runLineCheck;
    std::function<QCoro::Task<bool>(QString group, qint64 fromLineId, qint64 toLineId, QString toNode)> switchLine;
    // A dialog's answer: true, false, or none when it was dismissed.
    std::function<QCoro::Task<std::optional<bool>>(QString title, QString text, QString yes)> confirm;
    // The consent before a send, in its signed-in or signed-out form; when
    // unset, confirm asks with that form's title, text and button.
    std::function<QCoro::Task<std::optional<bool>>(bool signedIn)> confirmSend;
    std::function<QCoro::Task<bool>()> hasSessionTokens;
    std::function<QList<Log>()> currentLogs;
    std::function<QCoro::Task<QString>(QList<Log>)> uploadLogs;
    std::function<QCoro::Task<std::optional<QString>>(DiagnosticReport)> uploadReport;
    std::function<void(const QString &text, qint64 ms)> notify;
    std::function<void(const QString &logNumber)> showLogNumber;
    std::function<void()> openSupportChat;
};

NetworkDiagnosisPorts defaultNetworkDiagnosisPorts();
// What a page made by name (the navigator's push) gets: these when a test
// installs them, the app's own otherwise.
inline Replaceable<NetworkDiagnosisPorts *> &installedNetworkDiagnosisPorts()
{
    return processWideSlot<NetworkDiagnosisPorts *>();
}
NetworkDiagnosisPorts networkDiagnosisPorts();

class NetworkDiagnosisPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(QString summaryState READ summaryStateName NOTIFY changed)
    Q_PROPERTY(QString summaryHeadline READ summaryHeadline NOTIFY changed)
    Q_PROPERTY(QString summaryDetail READ summaryDetail NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool lineCheckRunning READ lineCheckRunning NOTIFY changed)
    Q_PROPERTY(QString lineTitle READ lineTitle NOTIFY changed)
    Q_PROPERTY(QString lineMessage READ lineMessage NOTIFY changed)
    Q_PROPERTY(QString lineLatency READ lineLatency NOTIFY changed)
    Q_PROPERTY(QString lineNote READ lineNote NOTIFY changed)
    Q_PROPERTY(bool canSwitchLine READ canSwitchLine NOTIFY changed)

public:
    explicit NetworkDiagnosisPageModel(NetworkDiagnosisPorts ports = networkDiagnosisPorts(),
                                       QObject *parent = nullptr);

    bool running() const { return m_running; }
    bool hasReport() const { return m_report.has_value(); }
    const std::optional<DiagnosticReport> &report() const { return m_report; }
    QList<DiagnosticFinding> problems() const;
    QList<DiagnosticFinding> passed() const;
    QList<DiagnosticFinding> incomplete() const;
    QString summaryStateName() const;
    QString summaryHeadline() const;
    QString summaryDetail() const;
    bool sending() const { return m_sending; }
    const std::optional<QString> &sentReceipt() const { return m_sentReceipt; }
    QString sendLabel() const;
    bool canSend() const { return !m_sending && !m_sentReceipt && m_report; }
    bool lineCheckRunning() const { return m_lineCheckRunning; }
    const std::optional<LineHealthResult> &lineResult() const { return m_lineResult; }
    int lineRunId() const { return m_lineRunId; }
    QString lineTitle() const;
    QString lineMessage() const;
    QString lineLatency() const;
    QString lineNote() const;
    bool canSwitchLine() const;

    Q_INVOKABLE void startDiagnosis();
    Q_INVOKABLE void startLineHealthCheck();
    Q_INVOKABLE void stopLineCheck();
    Q_INVOKABLE void switchToSuggestedLine();
    Q_INVOKABLE void sendToSupport();
    Q_INVOKABLE void contactSupport();

    // The same flows for a caller that waits on their end (tests).
    QCoro::Task<> runDiagnosis();
    QCoro::Task<> runLineCheck();
    QCoro::Task<> runSwitch();
    QCoro::Task<> runSend();

signals:
    void changed();

private:
    NetworkDiagnosisPorts m_in;
    std::optional<DiagnosticReport> m_report;
    bool m_running = false;
    std::optional<QString> m_sentReceipt;
    bool m_sending = false;
    std::optional<LineHealthResult> m_lineResult;
    bool m_lineCheckRunning = false;
    int m_lineRunId = 0;
};

} // namespace bw
