#pragma once

// When the failover cannot repair a line by itself (no fallback answered, the
// line hit its daily cap, or the line it moved to died as well), the user is
// asked to switch by hand: at most one dialog at a time, suggesting the
// fastest live member of the same group or, with nothing to suggest, the
// proxies page. Answers are remembered so the user is not asked again too
// soon (line_switch_service.h keeps the stored part); a network change or a
// return to the app holds prompts back for 90 s, so a dialog never meets a
// network that is still settling.
//
// One per process, on the UI loop. busy and the generation fence the waits:
// an answer to a dialog that was cleared meanwhile is ignored.

#include "failover/failover_boot.h"
#include "failover/line_maps.h"
#include "failover/region_failover_manager.h"
#include "models/records/core_proxies.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class Timer;
class LineSwitchService;
enum class AppLifecycleState;

struct LinePromptRequest
{
    QString reason;
    QString group;
    qint64 lineId = 0;
    QString homeProxy;
    std::optional<QString> currentTarget;
    std::optional<QString> excludedProxy;
    QHash<QString, qint64> lineIdOf;
    bool operator==(const LinePromptRequest &) const = default;
};

struct LineRecommendationCandidate
{
    QString proxyName;
    qint64 lineId = 0;
    qint64 delayMs = 0;
    bool operator==(const LineRecommendationCandidate &) const = default;
};

enum class RecommendationAction { confirmSwitch, openLineList, dismiss };

// What the dialog shows for a candidate (or none).
struct LinePromptTexts
{
    QString title;
    QString body;
    QString dismissText;
    QString primaryText;
    // "confirmSwitch" or "openLineList".
    QString primaryAction;
};
LinePromptTexts linePromptTexts(const std::optional<QString> &candidateName);
inline constexpr const char *kLineRecommendationDialog = "LineRecommendationDialog";

// What the service reads and does outside itself; the defaults are the app's.
struct LineRecommendationPorts
{
    std::function<bool()> proxyRunning;
    std::function<AccountGate()> accountGate;
    std::function<QList<Group>()> groups;
    std::function<DelayMap()> delays;
    std::function<QString(const QString &group)> groupTestUrl;
    std::function<bool(const QString &url, const QString &proxy)> recentDelaySuccess;
    std::function<bool()> hasDialogContext;
    std::function<void()> openProxiesPage;
};
LineRecommendationPorts appLineRecommendationPorts(ProviderContainer &container);

class LineRecommendationService final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kPostStartQuietMs = 60000;
    static constexpr qint64 kNetworkQuietMs = 90000;
    static constexpr qint64 kDeadCandidateMs = 24LL * 3600 * 1000;
    static constexpr int kDeadCandidatesKept = 120;

    explicit LineRecommendationService(QObject *parent = nullptr);
    ~LineRecommendationService() override;

    void setPorts(LineRecommendationPorts ports) { m_ports = std::move(ports); }
    void setSwitchService(LineSwitchService *service) { m_switch = service; }

    // From the manager.
    void raiseLinePrompt(RegionFailoverManager &manager, const QString &group, const QString &reason,
                         const FailoverGroupStatePtr &state, const std::optional<QString> &excludedProxy);
    void cacheDeadCandidate(qint64 lineId, const QString &proxyName);
    void startLineRecommendation();
    void stopLineRecommendation();

    void submitLinePrompt(const LinePromptRequest &request);
    QCoro::Task<> processPendingPrompt();
    void dismissPromptOnManualChange(const QString &group, const QString &proxyName);
    void onAppLifecycleChanged(AppLifecycleState state);
    void enterNetworkQuiet(const QString &reason);
    bool isCandidateDead(const QString &proxyName, qint64 nowMs) const;
    std::optional<LineRecommendationCandidate> pickRecommendedLine(const LinePromptRequest &request, qint64 nowMs);
    std::optional<QString> promptSuppressionReason(const Json &state, qint64 lineId, qint64 nowMs) const;

    bool isStarted() const { return m_started; }
    bool isBusy() const { return m_busy; }
    const std::optional<LinePromptRequest> &pending() const { return m_pending; }
    bool dialogShown() const { return m_dialogId != 0; }
    int deadCandidateCount() const { return int(m_deadCandidates.size()); }
    // Proxy name → when it failed as a candidate (wall ms).
    const QHash<QString, qint64> &deadCandidates() const { return m_deadCandidates; }

private:
    void suppressForAccount(const AccountGate &gate);
    void clearActivePrompt();
    void schedulePromptRetry(qint64 atMs);
    bool isAppForeground() const;
    bool gateOk(AccountGate &gate) const;
    bool proxyRunning() const;
    void pruneDeadCandidates();
    QCoro::Task<std::optional<RecommendationAction>> showDialog(std::optional<QString> candidateName);
    void runPending();

    LineRecommendationPorts m_ports;
    LineSwitchService *m_switch = nullptr;
    bool m_started = false;
    bool m_busy = false;
    qint64 m_generation = 0;
    int m_dialogId = 0;
    std::unique_ptr<Timer> m_retryTimer;
    std::optional<LinePromptRequest> m_pending;
    std::optional<qint64> m_quietUntilMs;
    std::optional<AppLifecycleState> m_lifecycle;
    QHash<QString, qint64> m_deadCandidates;
    QSet<qint64> m_dismissedUntilStop;
    QMetaObject::Connection m_lifecycleConnection;
    QMetaObject::Connection m_returnConnection;
    int m_accountListener = -1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The process-wide service, created at first use.
LineRecommendationService &lineRecommendation();

// The manager's prompt and network hooks, and the user's proxy changes, over
// the process-wide service; the network-change watcher lives here.
class AppRegionFailoverHooks final : public RegionFailoverHooks
{
public:
    AppRegionFailoverHooks();
    ~AppRegionFailoverHooks() override;
    void raiseLinePrompt(RegionFailoverManager &manager, const QString &group, const QString &reason,
                         const FailoverGroupStatePtr &state, const QString &excludeProxy) override;
    void cacheDeadCandidate(RegionFailoverManager &manager, qint64 lineId, const QString &proxy) override;
    void startRecommendation(RegionFailoverManager &manager) override;
    void resetRecommendation(RegionFailoverManager &manager) override;
    void subscribeNetworkChanges(RegionFailoverManager &manager) override;
    void cancelNetworkSubscription(RegionFailoverManager &manager) override;

private:
    struct Watcher;
    std::unique_ptr<Watcher> m_watcher;
};

} // namespace bw
