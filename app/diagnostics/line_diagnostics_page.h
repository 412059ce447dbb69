#pragma once

// The support panel of the line failover, as the page draws it: whether the
// manager runs (or why not), the policy flags, this machine's switch, the
// sleeping smart selection with its hidden experiments, every monitored
// group and the recent events. It keeps no copy of the manager's data: each
// part is recomputed from the manager's observables when they change, and the
// group rows are replaced only when they differ. A row's buttons go to the
// installed row actions.

#include "diagnostics/diagnostic_views.h"
#include "failover/region_failover_manager.h"
#include "failover/smart_selection.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class Timer;

// The status card's three-way split and its texts.
struct FailoverStatusLook
{
    enum class Tint { normal, attention, neutral };
    QString headline;
    Tint tint = Tint::neutral;
    // Empty when not shown.
    QString reasonLine;
    QString adviceLine;
    struct Row
    {
        QString label;
        QString value;
        QString tooltip;
        bool operator==(const Row &) const = default;
    };
    QList<Row> rows;
};
FailoverStatusLook failoverStatusLook(const FailoverManagerStatus &status);

// One group view as its row.
FailoverGroupRow groupStatusRow(const QString &group, const FailoverGroupView &view);
// The event lines: the first 20, newest first, then the count of the rest.
QStringList failoverEventLines(const QList<FailoverEvent> &events);
// A fields object as "{key: value, key: value}".
QString failoverEventFieldsText(const Json &fields);

// What the page reaches outside the manager; the defaults are the app's.
struct LineDiagnosticsPorts
{
    std::function<RegionFailoverManager *()> manager;
    std::function<SmartSelectionManager &()> smartSelection;
    // The service's heartbeat; its failure is swallowed by the page.
    std::function<QCoro::Task<>()> sendHeartbeat;
    std::function<std::optional<bool>()> readFailoverUserToggle;
    std::function<bool()> loadSmartSelectionUserEnabled;
    std::function<void(bool showAll)> toggleShowAll;
};
LineDiagnosticsPorts appLineDiagnosticsPorts();

class LineDiagnosticsPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString statusHeadline READ statusHeadline NOTIFY statusChanged)
    Q_PROPERTY(QString statusTint READ statusTint NOTIFY statusChanged)
    Q_PROPERTY(QString statusReasonLine READ statusReasonLine NOTIFY statusChanged)
    Q_PROPERTY(QString statusAdviceLine READ statusAdviceLine NOTIFY statusChanged)
    Q_PROPERTY(QVariantList statusRows READ statusRows NOTIFY statusChanged)
    Q_PROPERTY(bool failoverToggleLoaded READ failoverToggleLoaded NOTIFY switchesChanged)
    Q_PROPERTY(bool failoverToggle READ failoverToggle NOTIFY switchesChanged)
    Q_PROPERTY(bool smartEnabledLoaded READ smartEnabledLoaded NOTIFY switchesChanged)
    Q_PROPERTY(bool smartEnabled READ smartEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool smartAllowed READ smartAllowed NOTIFY smartChanged)
    Q_PROPERTY(QString smartAllowedText READ smartAllowedText NOTIFY smartChanged)
    Q_PROPERTY(QString smartRunText READ smartRunText NOTIFY smartChanged)
    Q_PROPERTY(QString smartLastSwitchText READ smartLastSwitchText NOTIFY smartChanged)
    Q_PROPERTY(QString smartLastDecision READ smartLastDecision NOTIFY smartChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool experimentsUnlocked READ experimentsUnlocked NOTIFY experimentsUnlockedChanged)
    Q_PROPERTY(bool showAll READ showAll NOTIFY groupsChanged)
    Q_PROPERTY(QString monitoringChip READ monitoringChip NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList groupRows READ groupRows NOTIFY groupsChanged)
    Q_PROPERTY(QStringList eventLines READ eventLines NOTIFY eventsChanged)

public:
    static constexpr qint64 kUnlockWindowMs = 5000;
    static constexpr int kUnlockTaps = 5;

    explicit LineDiagnosticsPageModel(QObject *parent = nullptr);
    LineDiagnosticsPageModel(LineDiagnosticsPorts ports, QObject *parent = nullptr);
    ~LineDiagnosticsPageModel() override;

    QString statusHeadline() const { return m_status.headline; }
    QString statusTint() const;
    QString statusReasonLine() const { return m_status.reasonLine; }
    QString statusAdviceLine() const { return m_status.adviceLine; }
    QVariantList statusRows() const;
    bool failoverToggleLoaded() const { return m_toggleLoaded; }
    // On when nothing is stored.
    bool failoverToggle() const { return m_toggle.value_or(true); }
    bool smartEnabledLoaded() const { return m_smartLoaded; }
    bool smartEnabled() const { return m_smartEnabled && m_smart.allowed; }
    bool smartAllowed() const { return m_smart.allowed; }
    QString smartAllowedText() const;
    QString smartRunText() const;
    QString smartLastSwitchText() const;
    QString smartLastDecision() const { return m_smart.lastDecision; }
    bool refreshing() const { return m_refreshing; }
    bool experimentsUnlocked() const { return m_unlocked; }
    bool showAll() const { return m_showAll; }
    QString monitoringChip() const;
    QVariantList groupRows() const;
    QStringList eventLines() const { return m_eventLines; }
    // How many times the rows were replaced, for the tests of "only when they differ".
    int rowReplacements() const { return m_rowReplacements; }

    // The page's own moments and controls.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    Q_INVOKABLE void setFailoverToggle(bool enabled);
    Q_INVOKABLE void setSmartEnabled(bool enabled);
    Q_INVOKABLE void setShowAll(bool enabled);
    Q_INVOKABLE void tapUnlockIcon();
    Q_INVOKABLE void refreshServerStatus() { QCoro::Task<> refreshing = sendHeartbeatNow(); }
    QCoro::Task<> sendHeartbeatNow();

signals:
    void statusChanged();
    void switchesChanged();
    void smartChanged();
    void refreshingChanged();
    void experimentsUnlockedChanged();
    void groupsChanged();
    void eventsChanged();
    void hintRequested(const QString &text, int durationMs);

private:
    RegionFailoverManager *manager() const;
    void follow();
    void unfollow();
    void readStatus();
    void readSmart();
    void readGroups();
    void readEvents();

    LineDiagnosticsPorts m_ports;
    std::shared_ptr<bool> m_open = std::make_shared<bool>(false);
    RegionFailoverManager *m_followed = nullptr;
    int m_statusListener = -1;
    int m_viewsListener = -1;
    int m_eventsListener = -1;
    int m_smartListener = -1;

    FailoverStatusLook m_status;
    std::optional<bool> m_toggle;
    bool m_toggleLoaded = false;
    bool m_smartEnabled = false;
    bool m_smartLoaded = false;
    SmartSelectionStatus m_smart;
    bool m_refreshing = false;
    int m_taps = 0;
    std::optional<qint64> m_firstTapMs;
    std::unique_ptr<Timer> m_tapReset;
    bool m_unlocked = false;
    bool m_showAll = false;
    QList<FailoverGroupRow> m_rows;
    QList<QObject *> m_rowItems;
    int m_rowReplacements = 0;
    QStringList m_eventLines;
};

} // namespace bw
