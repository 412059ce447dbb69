/*
 * Drives the traffic-source page: it turns the recorder's history into a view, flattens that view
 * into variant maps for QML, and runs the export, clear and recording-switch actions. State
 * changes go through setState, which rebuilds the view and emits one signal shared by the
 * properties. The actions are coroutines that can outlive the page, so they hold a shared open
 * flag and, where they need it after an await, a local reference to the recorder. They touch the
 * model after an await only once that flag still reads true.
 */
#include "stats/traffic_source_page_model.h"

#include "models/state/page_feedback.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"
#include "platform/file_saving.h"
#include "platform/one_shot.h"
#include "platform/state/provider_container.h"
#include "shell/app_shell_host.h"
#include "stats/traffic_sample_log.h"
#include "stats/traffic_sample_recorder.h"
#include "stats/usage_aggregation.h"

#include <QDateTime>

namespace bw {
namespace {

const QString kReportExported = QStringLiteral("报告已导出");

// A missing container and a throwing read both count as running, so the status text then speaks of
// no captured traffic rather than of being disconnected.
bool systemReadIsStart()
{
    try {
        ProviderContainer *container = installedRootContainer().current();
        return !container || container->read(isStartProvider);
    } catch (...) {
        return true;
    }
}

// Bridges the dialog's callback to an awaitable: the callback completes a OneShot on which this
// coroutine is suspended.
QCoro::Task<std::optional<bool>> systemConfirmClear()
{
    OneShot<std::optional<bool>> answer;
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), QStringLiteral("清空当前账户记录"));
    properties.insert(QStringLiteral("message"), QStringLiteral("将删除当前账户在本设备上保存的流量来源记录，且无法恢复。"));
    properties.insert(QStringLiteral("cancelText"), QStringLiteral("取消"));
    properties.insert(QStringLiteral("confirmText"), QStringLiteral("清空"));
    pageFeedback().showAppDialog(QStringLiteral("CommonDialog"), properties,
                                 [answer](std::optional<QVariant> result) mutable {
                                     // Only a real bool counts as an answer. QVariant::toBool
                                     // would also convert other types, such as a non-empty string,
                                     // and could turn them into a confirmation.
                                     if (result && result->typeId() == QMetaType::Bool)
                                         answer.complete(result->toBool());
                                     else
                                         answer.complete(std::nullopt);
                                 });
    co_return co_await answer;
}

// Flattens bars for QML; a bar without a day key gets an empty string, since the map has no
// optional.
QVariantList barList(const QList<TrafficBar> &bars)
{
    QVariantList out;
    for (const TrafficBar &b : bars) {
        out.append(QVariantMap{{"label", b.label},
                               {"upper", double(b.up)},
                               {"lower", double(b.down)},
                               {"noData", b.unrecorded},
                               {"dayKey", b.dayKey.value_or(QString())}});
    }
    return out;
}

// Both curves need 24 entries. When labelled, hours 0, 6, 12 and 18 get text and the rest stay
// blank.
QVariantList hourBars(const HourlyCurve &up, const HourlyCurve &down, bool labelled)
{
    QList<TrafficBar> bars;
    for (int h = 0; h < 24; ++h) {
        TrafficBar bar;
        bar.label = labelled && h % 6 == 0 ? QString::number(h) + QStringLiteral(" 点") : QString();
        bar.up = up[h];
        bar.down = down[h];
        bars.append(bar);
    }
    return barList(bars);
}

QString upDownLine(const UpDownBytes &pair)
{
    return QStringLiteral("上传 ") + formatTrafficBytes(pair.up) + QStringLiteral(" · 下载 ")
           + formatTrafficBytes(pair.down);
}

// Absent values become plain ones for QML: -1 for no selected bar, an empty string for missing
// text. The "day" key exists only with a day detail, so "hasDayDetail" has to be tested first.
QVariantMap toMap(const TrafficSourceView &v)
{
    QVariantMap m;
    m.insert("proxyTotal", formatTrafficBytes(v.proxy.total()));
    m.insert("proxyLine", upDownLine(v.proxy));
    m.insert("directTotal", formatTrafficBytes(v.direct.total()));
    m.insert("directLine", upDownLine(v.direct));
    m.insert("bars", barList(v.bars));
    m.insert("selectedBarIndex", v.selectedBarIndex.value_or(-1));
    m.insert("anyUnrecorded",
             std::any_of(v.bars.cbegin(), v.bars.cend(), [](const TrafficBar &b) { return b.unrecorded; }));
    m.insert("chartTitle", v.chartTitle);
    m.insert("rangeLabel", v.rangeLabel);
    m.insert("gapsText", v.gapsText.value_or(QString()));
    m.insert("hasUnknownProcess", v.hasUnknownProcess);
    QVariantList rows;
    for (qsizetype i = 0; i < v.rows.size(); ++i) {
        const TrafficSourceRow &r = v.rows[i];
        QString line = upDownLine(r.proxy);
        if (r.peakLabel)
            line += QStringLiteral(" · ") + *r.peakLabel;
        // Ranks count from 1 in the view's row order. The direct note appears only when the
        // process has direct bytes, because the main total covers proxy traffic alone.
        QVariantMap row{{"rank", int(i + 1)},
                        {"name", r.name},
                        {"total", formatTrafficBytes(r.proxy.total())},
                        {"line", line},
                        {"hasTarget", r.topTarget.has_value()},
                        {"host", r.topTarget ? r.topTarget->host : QString()},
                        {"rule", r.topTarget ? r.topTarget->rule : QString()},
                        {"outbound", r.topTarget ? r.topTarget->outbound : QString()},
                        {"directNote", r.direct.total() > 0 ? QStringLiteral("另有直连 ")
                                                                  + formatTrafficBytes(r.direct.total())
                                                                  + QStringLiteral("（不消耗套餐）")
                                                            : QString()}};
        rows.append(row);
    }
    m.insert("rows", rows);
    m.insert("hasDayDetail", v.dayDetail.has_value());
    if (v.dayDetail) {
        const TrafficDayDetail &d = *v.dayDetail;
        QVariantMap day;
        day.insert("title", d.dayKey + QStringLiteral(" · 时段分布"));
        day.insert("summarized", d.summarizedByDay);
        // The chip marks partial coverage: 1 to 23 hours show it, while 0 and a full 24 leave it
        // empty.
        day.insert("coveredChip", d.coveredHours > 0 && d.coveredHours < 24
                                      ? QStringLiteral("有记录 %1 小时").arg(d.coveredHours)
                                      : QString());
        day.insert("peakLabel", d.peakLabel.value_or(QString()));
        day.insert("bars", hourBars(d.hourlyUp, d.hourlyDown, true));
        // A process curve holds one figure per hour, so it fills the upper half and a default
        // curve stands in for the lower.
        QVariantList curves;
        for (const auto &[name, curve] : dayDetailCurves(d))
            curves.append(QVariantMap{{"name", name}, {"bars", hourBars(curve, HourlyCurve{}, false)}});
        day.insert("curves", curves);
        m.insert("day", day);
    }
    return m;
}

} // namespace

TrafficSourcePageHooks TrafficSourcePageHooks::system()
{
    return {systemReadIsStart, systemConfirmClear};
}

// QCoro tasks start at once, so the trim runs during the call itself, and only the queued
// maintenance is waited for. It takes the recorder rather than the page so that it can finish
// after the page is gone.
QCoro::Task<> runTrafficHousekeeping(TrafficSampleRecorder &recorder)
{
    trimWindow(recorder.history ? &*recorder.history : nullptr, recorder.dirtyMarker());
    co_await recorder.enqueueUsageMaintenance();
}

QString trafficReportFileName(const QDateTime &localTime)
{
    return QStringLiteral("流量来源诊断_") + localTime.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
}

TrafficSourcePageModel::TrafficSourcePageModel(QObject *parent)
    : TrafficSourcePageModel(trafficSampleRecorder(), TrafficSourcePageHooks::system(), parent)
{
}

TrafficSourcePageModel::TrafficSourcePageModel(TrafficSampleRecorder &recorder, TrafficSourcePageHooks hooks,
                                               QObject *parent)
    : QObject(parent), m_recorder(recorder), m_hooks(std::move(hooks))
{
}

// Closing clears the shared flag, which suspended actions still own, so they see the page as gone
// without reading the destroyed model.
TrafficSourcePageModel::~TrafficSourcePageModel()
{
    close();
}

void TrafficSourcePageModel::open()
{
    // A second open without a close does nothing; otherwise the revision signal would be connected
    // twice and each change would rebuild twice.
    if (*m_open)
        return;
    // Each opening gets its own flag. Steps still suspended from an earlier opening hold the old
    // one, which stays false, so they can't write into the reopened page.
    m_open = std::make_shared<bool>(true);
    m_revisionConnection =
        connect(&m_recorder, &TrafficSampleRecorder::revisionChanged, this, [this] { rebuild(); });
    rebuild();
    openTrafficSourcePage();
}

void TrafficSourcePageModel::close()
{
    *m_open = false;
    disconnect(m_revisionConnection);
}

QCoro::Task<> TrafficSourcePageModel::openTrafficSourcePage()
{
    // These locals live in the coroutine frame and remain usable after an await even when the
    // model has been destroyed.
    const auto open = m_open;
    TrafficSampleRecorder &recorder = m_recorder;
    const bool enabled = co_await readTrafficSampleEnabled();
    // The housekeeping is the recorder's own work and runs on without the page.
    QCoro::Task<> housekeeping = runTrafficHousekeeping(recorder);
    // The check comes after housekeeping has started, so a page closed during the settings read
    // still triggers the trim.
    if (!*open)
        co_return;
    setState([&] { m_recordingSwitch = enabled; });
    co_await recorder.hydrateTrafficView();
    if (*open)
        rebuild();
}

QString TrafficSourcePageModel::headerText() const
{
    if (m_view && m_view->updatedAt)
        return QStringLiteral("当前设备 · 数据更新至 ") + *m_view->updatedAt + QStringLiteral(" · 本地加密保存最近 90 天");
    return QStringLiteral("当前设备 · 本地加密保存最近 90 天");
}

bool TrafficSourcePageModel::otherInstanceWarning() const
{
    // Compares the wanted setting with what the recorder really does; on the page, the two
    // differing in this direction is shown as another instance running.
    return m_recordingSwitch && !m_recorder.recordingEnabled;
}

// The first matching reason wins: switch off, recorder not recording, failed history read, then
// connection state. Reordering would let a general text hide a more specific cause. An unset
// readIsStart hook counts as running.
QString TrafficSourcePageModel::statusText() const
{
    if (!m_recordingSwitch)
        return QStringLiteral("记录已关闭。开启后将在连接期间抽样记录本机的持续流量来源。");
    if (!m_recorder.recordingEnabled)
        return QStringLiteral("本次运行检测到可能有另一个实例，已暂停记录；重启应用后自动恢复。");
    if (m_recorder.hydrateState == TrafficHydrateState::stoppedTransient)
        return QStringLiteral("读取本机记录失败，本次会话暂停记录。已有的历史不会被覆盖。");
    if (!m_hooks.readIsStart || m_hooks.readIsStart())
        return QStringLiteral("尚未捕获到持续流量来源；短时连接可能未被记录。");
    return QStringLiteral("未连接期间不采集。");
}

std::optional<TrafficSourceView> TrafficSourcePageModel::currentTrafficSourceView() const
{
    if (!m_recorder.history)
        return std::nullopt;
    return buildTrafficSourceView(*m_recorder.history, m_range, m_selectedDayKey);
}

// The map is always derived from the view just built, so both change together before the signal
// goes out.
void TrafficSourcePageModel::rebuild()
{
    m_view = currentTrafficSourceView();
    m_viewMap = m_view ? toMap(*m_view) : QVariantMap();
    emit changed();
}

// The change runs synchronously, so callers may capture locals by reference. The rebuild follows
// it because the view depends on the range and day the change may have set.
void TrafficSourcePageModel::setState(const std::function<void()> &change)
{
    change();
    rebuild();
}

void TrafficSourcePageModel::chooseRange(int range)
{
    // The index comes from QML as a plain int, so it is bounded before the cast. The test relies
    // on day and month being the lowest and highest enumerators.
    if (range < int(TrafficRange::day) || range > int(TrafficRange::month))
        return;
    setState([&] {
        m_range = TrafficRange(range);
        // The selected day may lie outside the new range. Choosing the current range again clears
        // it too.
        m_selectedDayKey.reset();
    });
}

// Acts only on day bars, since the hourly bars of the day range carry no key. A tap on the
// selected day clears the selection, returning to the overview.
void TrafficSourcePageModel::tapBar(int index)
{
    if (m_range == TrafficRange::day || !m_view || index < 0 || index >= m_view->bars.size())
        return;
    const std::optional<QString> key = m_view->bars[index].dayKey;
    if (!key)
        return;
    setState([&] {
        if (m_selectedDayKey == key)
            m_selectedDayKey.reset();
        else
            m_selectedDayKey = key;
    });
}

void TrafficSourcePageModel::backToOverview()
{
    setState([&] { m_selectedDayKey.reset(); });
}

QCoro::Task<> TrafficSourcePageModel::exportTrafficSourceReport()
{
    const std::optional<TrafficSourceView> view = currentTrafficSourceView();
    if (!view || m_busy)
        co_return;
    const auto open = m_open;
    setState([&] { m_busy = true; });
    std::optional<QString> path;
    try {
        // The report is rendered before the dialog is awaited, so records arriving while the user
        // picks a file don't alter it.
        const QByteArray bytes = buildTrafficSourceReport(*view).toUtf8();
        path = co_await exportFileViaSaveDialog(trafficReportFileName(clock().localNow()), bytes);
    } catch (...) {
        appLog(QStringLiteral("[traffic-sample] export failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
        if (*open)
            setState([&] { m_busy = false; });
        co_return;
    }
    if (!*open)
        co_return;
    setState([&] {
        // No path means nothing was saved; the previous message is then cleared rather than
        // replaced by a success text.
        m_message = path ? std::optional<QString>(kReportExported) : std::nullopt;
        m_busy = false;
    });
}

QCoro::Task<> TrafficSourcePageModel::confirmClearTrafficRecords()
{
    if (m_busy)
        co_return;
    const auto open = m_open;
    // The page may go while the dialog shows; the recorder stays.
    TrafficSampleRecorder &recorder = m_recorder;
    std::optional<bool> answer;
    if (m_hooks.confirmClear)
        answer = co_await m_hooks.confirmClear();
    // An empty optional also compares unequal to true, so dismissal stops here just as a refusal
    // does. A page closed during the dialog cancels the clearing as well.
    if (answer != true || !*open)
        co_return;
    setState([&] { m_busy = true; });
    // From here the clearing goes on without the page; only the reporting below depends on it
    // being open.
    const bool ok = co_await recorder.clearAll();
    if (!*open)
        co_return;
    setState([&] {
        m_busy = false;
        m_selectedDayKey.reset();
        m_message = ok ? QStringLiteral("已清空本机记录") : QStringLiteral("清空未完成，请稍后重试");
    });
}

// The two directions use opposite orders. Turning on saves first, so a failed save leaves the
// recorder untouched; turning off stops the recorder first, so recording ends for this run even
// when the save fails.
QCoro::Task<> TrafficSourcePageModel::toggleTrafficRecording(bool value)
{
    if (m_busy)
        co_return;
    const auto open = m_open;
    TrafficSampleRecorder &recorder = m_recorder;
    setState([&] { m_busy = true; });
    bool failed = false;
    try {
        if (value) {
            const bool saved = co_await saveTrafficSampleEnabled(true);
            if (!saved) {
                if (*open)
                    setState([&] {
                        m_recordingSwitch = false;
                        m_message = QStringLiteral("设置保存失败，未开启记录，请稍后重试");
                    });
            } else {
                co_await recorder.setEnabled(true);
                if (*open)
                    setState([&] {
                        m_recordingSwitch = true;
                        // Enabling can leave the recorder not recording, so the switch shows the
                        // saved wish while the message explains the pause.
                        if (!m_recorder.recordingEnabled)
                            m_message = QStringLiteral(
                                "设置已保存；本次运行检测到可能有另一个实例，暂不记录，重启应用后自动恢复。");
                    });
            }
        } else {
            co_await recorder.setEnabled(false);
            if (*open)
                setState([&] { m_recordingSwitch = false; });
            const bool saved = co_await saveTrafficSampleEnabled(false);
            if (!saved && *open)
                setState([&] { m_message = QStringLiteral("本次已停止记录，但设置保存失败，下次启动可能仍会开启"); });
        }
    } catch (...) {
        logTrafficSample(QStringLiteral("toggle failed: ") + exceptionText(std::current_exception()));
        // C++ forbids co_await inside a catch handler, so the failure is only noted here and the
        // recovery runs below.
        failed = true;
    }
    if (failed && *open) {
        // After a throw it is unclear how far the toggle got, so the switch is set from the stored
        // setting instead of the requested value.
        const bool v = co_await readTrafficSampleEnabled();
        if (*open)
            setState([&] {
                m_recordingSwitch = v;
                m_message = QStringLiteral("操作未完成，请稍后重试");
            });
    }
    if (*open)
        setState([&] { m_busy = false; });
}

} // namespace bw
