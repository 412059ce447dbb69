#pragma once

// "线路体检": whether the line the user is on answers well, and whether
// another line of the same group would clearly do better. It measures the
// current line and at most two candidates through the running core's delay
// test within 30 s and answers one verdict with its texts. A conclusive
// answer (normal or a suggested switch) holds further checks off for ten
// minutes; an account change stops a check in flight and drops that hold.

#include "models/records/account_records.h"
#include "models/records/core_proxies.h"
#include "models/values/ordered_map.h"

#include <QList>
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qint64 kLineHealthBudgetMs = 30000;
inline constexpr qint64 kLineHealthProbeLimitMs = 8000;
inline constexpr qint64 kLineHealthCooldownMs = 600000;
inline constexpr qint64 kNoKnownDelay = 999999;
inline constexpr qint64 kFailedCandidateMemoryMs = 86400000;
// A plain-HTTP page that answers the same everywhere, beside the group's own
// test URL: a line that reaches it but not the test URL is not dead.
inline const QString kDefaultConnectivityTestUrl = QStringLiteral("http://www.msftconnecttest.com/connecttest.txt");
inline const QString kConnectivityTestUrlKey = QStringLiteral("client_line_check_connectivity_url");

enum class LineHealthVerdict { normal, suggestSwitch, networkUnstable, localConflict, unavailable };

struct LineHealthResult
{
    LineHealthVerdict verdict = LineHealthVerdict::unavailable;
    QString title;
    QString detail;
    std::optional<QString> advice;
    std::optional<QString> groupName;
    std::optional<QString> currentNode;
    std::optional<qint64> currentLineId;
    std::optional<QString> bestNode;
    std::optional<qint64> bestLineId;
    std::optional<qint64> currentAvgMs;
    std::optional<qint64> bestAvgMs;
};

struct LineProbeResult
{
    QList<qint64> delays;
    bool timedOut = false;
};

struct LineCandidate
{
    QString node;
    std::optional<qint64> lineId;
    qint64 lastDelayMs = kNoKnownDelay;
    bool switchedAway = false;
};

struct LineAccountGate
{
    bool ok = true;
    QString title;
    QString detail;
};
// The signed-in account's status as the check reads it.
LineAccountGate accountGateForStatus(const QString &accountStatus);

// What the line recommendation service remembers.
struct LineRecommendationView
{
    // Node name → when it last failed as a candidate (wall ms).
    QMap<QString, qint64> failedAtMs;
    // Line id → until when the user switched away from it (wall ms).
    QMap<qint64, qint64> switchedAwayUntilMs;
};

// What the check reads and runs; each is asked at the moment it is needed.
struct LineHealthInputs
{
    std::function<LineAccountGate()> accountGate;
    std::function<bool()> proxyRunning;
    std::function<QList<Group>()> groups;
    std::function<std::optional<QString>()> currentGroupName;
    std::function<OrderedMap<QString, QString>()> selectedMap;
    // Follows a group's selection through nested groups to a known line;
    // empty when it does not resolve.
    std::function<QString(const Group &, const QList<Group> &, const OrderedMap<QString, QString> &)> resolveSelection;
    std::function<std::optional<qint64>(const QString &node)> lineIdOf;
    std::function<LineRecommendationView()> recommendation;
    std::function<std::optional<qint64>(const QString &node, const QString &testUrl)> lastDelay;
    std::function<QString(const std::optional<QString> &group)> testUrl;
    // The core's delay test of node against url within limitMs; none for no
    // answer.
    std::function<QCoro::Task<std::optional<qint64>>(QString node, QString url, qint64 limitMs)> delayTest;
    std::function<QString()> connectivityUrl;
};
// The running app's: the root container, the installed core client and the
// diagnostics' neighbours.
LineHealthInputs defaultLineHealthInputs();

bool isCustomExitProxy(const QString &name);
std::optional<DiagnosticFinding> findLocalConflict(const QList<DiagnosticFinding> &findings);
// The rounded mean (half away from zero); none without a delay.
std::optional<qint64> averageLatency(const LineProbeResult &result);
bool isCandidatePoor(const LineProbeResult &result);
LineHealthResult resultForAccountGate(const LineAccountGate &gate);

class LineHealthChecker
{
public:
    explicit LineHealthChecker(LineHealthInputs inputs) : m_in(std::move(inputs)) {}

    // isCancelled answers true once the user stopped the check or left.
    QCoro::Task<LineHealthResult> run(QList<DiagnosticFinding> findings, std::function<bool()> isCancelled = {});
    // An account change: a check in flight answers "检测已停止", the
    // cool-down is dropped.
    void reset();

    bool running() const { return m_running; }
    int generation() const { return m_generation; }
    std::optional<qint64> remainingCooldownMs() const;

    std::optional<Group> pickHealthCheckGroup() const;
    QString resolveCurrentLine(const Group &group) const;
    QList<LineCandidate> pickLineCandidates(const Group &group, const QString &current) const;
    QCoro::Task<LineProbeResult> probeLineDelays(qint64 deadlineMs, QString node, std::function<bool()> superseded,
                                                 QStringList urls);

private:
    QCoro::Task<LineHealthResult> runChecked(QList<DiagnosticFinding> findings, std::function<bool()> superseded,
                                             int generation);
    void armCooldown(int generation);

    LineHealthInputs m_in;
    bool m_running = false;
    int m_generation = 0;
    std::optional<qint64> m_cooldownUntilMs;
};

// The running app's checker over defaultLineHealthInputs().
LineHealthChecker &lineHealthChecker();
// Logs "[line-health-check] account_state_cleared".
void resetLineHealthChecker();

} // namespace bw
