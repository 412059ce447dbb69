#pragma once

// The traffic-source page's state and actions over the traffic sample
// recorder: the chosen range and day, the recording switch, the busy flag
// and the last action's message. The view is derived anew at every rebuild;
// nothing is cached. Every step after an await first checks that the page is
// still open and leaves the state alone otherwise.

#include "stats/traffic_source_view.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class TrafficSampleRecorder;

struct TrafficSourcePageHooks
{
    // Whether the proxy runs; a failure to read it counts as running.
    std::function<bool()> readIsStart;
    // The clear confirmation: true for "清空", false for "取消", none when
    // dismissed otherwise.
    std::function<QCoro::Task<std::optional<bool>>()> confirmClear;

    static TrafficSourcePageHooks system();
};

// Trims the window, then queues the recorder's file maintenance.
QCoro::Task<> runTrafficHousekeeping(TrafficSampleRecorder &recorder);

class TrafficSourcePageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int range READ rangeIndex WRITE chooseRange NOTIFY changed)
    Q_PROPERTY(QString selectedDayKey READ selectedDayKeyText NOTIFY changed)
    Q_PROPERTY(bool recordingSwitch READ recordingSwitch NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(bool otherInstanceWarning READ otherInstanceWarning NOTIFY changed)
    Q_PROPERTY(bool showStatusCard READ showStatusCard NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QVariantMap view READ viewMap NOTIFY changed)
public:
    explicit TrafficSourcePageModel(QObject *parent = nullptr);
    TrafficSourcePageModel(TrafficSampleRecorder &recorder, TrafficSourcePageHooks hooks, QObject *parent = nullptr);
    ~TrafficSourcePageModel() override;

    // Insertion and removal of the page.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    bool isOpen() const { return *m_open; }
    // The start step of an opened page; open() runs it without awaiting.
    QCoro::Task<> openTrafficSourcePage();

    TrafficRange range() const { return m_range; }
    int rangeIndex() const { return int(m_range); }
    const std::optional<QString> &selectedDayKey() const { return m_selectedDayKey; }
    QString selectedDayKeyText() const { return m_selectedDayKey.value_or(QString()); }
    bool recordingSwitch() const { return m_recordingSwitch; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &message() const { return m_message; }
    QString messageText() const { return m_message.value_or(QString()); }
    const std::optional<TrafficSourceView> &view() const { return m_view; }
    QString headerText() const;
    bool otherInstanceWarning() const;
    bool showStatusCard() const { return !m_view || m_view->isEmpty; }
    QString statusText() const;
    QVariantMap viewMap() const { return m_viewMap; }

    // None when the recorder holds no history.
    std::optional<TrafficSourceView> currentTrafficSourceView() const;

    Q_INVOKABLE void chooseRange(int range);
    Q_INVOKABLE void tapBar(int index);
    Q_INVOKABLE void backToOverview();
    Q_INVOKABLE void rebuild();

    // The page's actions; each runs with busy set.
    Q_INVOKABLE void exportReport() { exportTrafficSourceReport(); }
    Q_INVOKABLE void clearRecords() { confirmClearTrafficRecords(); }
    Q_INVOKABLE void toggleRecording(bool value) { toggleTrafficRecording(value); }
    QCoro::Task<> exportTrafficSourceReport();
    QCoro::Task<> confirmClearTrafficRecords();
    QCoro::Task<> toggleTrafficRecording(bool value);

signals:
    void changed();

private:
    void setState(const std::function<void()> &change);

    TrafficSampleRecorder &m_recorder;
    TrafficSourcePageHooks m_hooks;
    std::shared_ptr<bool> m_open = std::make_shared<bool>(false);
    QMetaObject::Connection m_revisionConnection;
    TrafficRange m_range = TrafficRange::month;
    std::optional<QString> m_selectedDayKey;
    bool m_recordingSwitch = true;
    bool m_busy = false;
    std::optional<QString> m_message;
    std::optional<TrafficSourceView> m_view;
    QVariantMap m_viewMap;
};

// The proposed name of the exported report for a local time.
QString trafficReportFileName(const QDateTime &localTime);

} // namespace bw
