#include "diagnostics/line_diagnostics_page.h"

#include "api/api_client.h"
#include "diagnostics/diagnostics_qml.h"
#include "failover/line_switch.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"

#include <QVariantMap>

namespace bw {

namespace {

constexpr int kEventLinesShown = 20;

QString onOff(bool on) { return on ? QStringLiteral("已开启") : QStringLiteral("未开启"); }

QString jsonValueText(const Json &value)
{
    if (value.is_string())
        return fromStd(value.get<std::string>());
    if (value.is_object())
        return failoverEventFieldsText(value);
    if (value.is_array()) {
        QStringList parts;
        for (const Json &item : value)
            parts.append(jsonValueText(item));
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    return fromStd(value.dump());
}

} // namespace

FailoverStatusLook failoverStatusLook(const FailoverManagerStatus &status)
{
    FailoverStatusLook look;
    const bool loading =
        status.policyRevision == 0 && status.stale && status.reason == QStringLiteral("尚未拉取到策略");
    const bool attention = !loading && (status.killSwitch || status.globalPause || status.readOnly || status.stale);
    if (status.active) {
        look.headline = QStringLiteral("运行中");
        look.tint = FailoverStatusLook::Tint::normal;
    } else if (attention) {
        look.headline = QStringLiteral("已暂停（需注意）");
        look.tint = FailoverStatusLook::Tint::attention;
    } else if (loading) {
        look.headline = QStringLiteral("正在加载策略…");
    } else {
        look.headline = QStringLiteral("未运行");
    }
    if (!status.active) {
        look.reasonLine = loading
                              ? QStringLiteral("客户端登录后正在异步拉取策略，通常 5-30 秒就绪。如长时间停留请检查网络。")
                              : QStringLiteral("原因：") + status.reason;
        if (!loading) {
            if (status.killSwitch)
                look.adviceLine = QStringLiteral("这是服务方运维侧的统一暂停，请等运维解除。本机无需操作。");
            else if (status.globalPause)
                look.adviceLine = QStringLiteral("同上，运维端正在临时停掉常驻探测。本机无需操作。");
            else if (status.readOnly)
                look.adviceLine = QStringLiteral("请在「账户」页点「检查更新」升级到最新客户端版本。");
            else if (status.stale)
                look.adviceLine = QStringLiteral("试试关掉再开 App，或检查网络后重新连接服务器。");
            if (!look.adviceLine.isEmpty())
                look.adviceLine = QStringLiteral("建议：") + look.adviceLine;
        }
    }
    look.rows = {
        {QStringLiteral("紧急关闭"), onOff(status.killSwitch),
         QStringLiteral("kill_switch — 服务端紧急停止开关。开启后客户端不会再做任何自动切换。")},
        {QStringLiteral("过载探测刹车"), onOff(status.globalPause),
         QStringLiteral("global_pause — 节点被打满时运维一键暂停本机故障转移管理器的探测与自动切换。")},
        {QStringLiteral("与服务器同步"), status.stale ? QStringLiteral("已超过 24h 未同步") : QStringLiteral("正常"),
         QStringLiteral("超过 24h 没拿到新策略时，安全起见暂停自动切换。重连服务器后自动恢复。")},
        {QStringLiteral("客户端兼容"), status.readOnly ? QStringLiteral("版本过低，仅读") : QStringLiteral("正常"),
         QStringLiteral("服务端策略版本要求高于当前客户端。请升级客户端后此项恢复正常。")},
        {QStringLiteral("策略版本号"), QString::number(status.policyRevision),
         QStringLiteral("policy_revision — 服务端 failover 策略的版本号，每次运维改动会自增。")},
    };
    return look;
}

FailoverGroupRow groupStatusRow(const QString &group, const FailoverGroupView &view)
{
    FailoverGroupRow row;
    row.groupName = group;
    row.label = group;
    row.phase = view.phase;
    row.routedAway = view.phase == FailoverPhase::failedOver;
    row.routeTarget = view.currentTarget;
    if (view.failedOverAtMs)
        row.switchedAt = QDateTime::fromMSecsSinceEpoch(*view.failedOverAtMs);
    row.entryCount = int(view.entryReplicaCount);
    row.onBackupEntry = view.entryReplicaCount >= 2 && view.entryReplicaIndex >= 1 && !row.routedAway;
    row.backupEntryNumber = int(view.entryReplicaIndex);
    row.entrySwitches24h = int(view.entrySwitchTimesMs.size());
    row.lineSwitches24h = int(view.switchTimesMs.size());
    return row;
}

QString failoverEventFieldsText(const Json &fields)
{
    QStringList parts;
    if (fields.is_object())
        for (auto it = fields.begin(); it != fields.end(); ++it)
            parts.append(fromStd(it.key()) + QStringLiteral(": ") + jsonValueText(it.value()));
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

QStringList failoverEventLines(const QList<FailoverEvent> &events)
{
    QStringList lines;
    for (int i = 0; i < events.size() && i < kEventLinesShown; ++i) {
        const FailoverEvent &event = events.at(i);
        QString line = formatShortTime(event.time) + QStringLiteral("  ") + event.name;
        if (event.fields.is_object() && !event.fields.empty())
            line += QStringLiteral("  ") + failoverEventFieldsText(event.fields);
        lines.append(line);
    }
    if (events.size() > kEventLinesShown)
        lines.append(QStringLiteral("… 还有 %1 条历史事件，需要查看请上传日志给客服。").arg(events.size() - kEventLinesShown));
    return lines;
}

LineDiagnosticsPorts appLineDiagnosticsPorts()
{
    LineDiagnosticsPorts ports;
    ports.manager = [] { return installedRegionFailoverManager().current(); };
    ports.smartSelection = []() -> SmartSelectionManager & { return smartSelectionManager(); };
    ports.sendHeartbeat = []() -> QCoro::Task<> {
        (void)co_await apiClient().getJson(QStringLiteral("/client-api/v1/system/heartbeat"));
    };
    ports.readFailoverUserToggle = [] { return preferences().getBool(QString::fromLatin1(kFailoverUserToggleKey)); };
    ports.loadSmartSelectionUserEnabled = [] {
        return preferences().getBool(QString::fromLatin1(kSmartSelectionUserEnabledKey)).value_or(false);
    };
    ports.toggleShowAll = [](bool showAll) {
        RegionFailoverManager *manager = installedRegionFailoverManager().current();
        if (!manager)
            return;
        ProviderContainer &container = manager->container();
        manager->lineMaps().toggleShowAllSelectorGroups(showAll, container.read(groupsProvider),
                                                        container.read(selectedMapProvider));
    };
    return ports;
}

LineDiagnosticsPageModel::LineDiagnosticsPageModel(QObject *parent)
    : LineDiagnosticsPageModel(appLineDiagnosticsPorts(), parent)
{
}

LineDiagnosticsPageModel::LineDiagnosticsPageModel(LineDiagnosticsPorts ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports))
{
}

LineDiagnosticsPageModel::~LineDiagnosticsPageModel() { close(); }

RegionFailoverManager *LineDiagnosticsPageModel::manager() const
{
    return m_ports.manager ? m_ports.manager() : nullptr;
}

void LineDiagnosticsPageModel::open()
{
    if (*m_open)
        return;
    m_open = std::make_shared<bool>(true);
    follow();
    readStatus();
    readSmart();
    readGroups();
    readEvents();
    // The stored switches arrive a turn later, each behind its indicator.
    const std::shared_ptr<bool> open = m_open;
    QMetaObject::invokeMethod(
        this,
        [this, open] {
            if (!*open)
                return;
            m_toggle = m_ports.readFailoverUserToggle ? m_ports.readFailoverUserToggle() : std::nullopt;
            m_toggleLoaded = true;
            m_smartEnabled = m_ports.loadSmartSelectionUserEnabled && m_ports.loadSmartSelectionUserEnabled();
            m_smartLoaded = true;
            emit switchesChanged();
        },
        Qt::QueuedConnection);
}

void LineDiagnosticsPageModel::close()
{
    *m_open = false;
    unfollow();
    m_tapReset.reset();
    m_taps = 0;
    m_firstTapMs.reset();
}

void LineDiagnosticsPageModel::follow()
{
    if (m_ports.smartSelection)
        m_smartListener = m_ports.smartSelection().status.listen([this](const auto &) { readSmart(); });
    RegionFailoverManager *m = manager();
    if (!m)
        return;
    m_followed = m;
    m_statusListener = m->status.listen([this](const auto &) { readStatus(); });
    m_viewsListener = m->groupViews.listen([this](const auto &) { readGroups(); });
    m_eventsListener = m->recentEvents.listen([this](const auto &) { readEvents(); });
}

void LineDiagnosticsPageModel::unfollow()
{
    if (m_smartListener >= 0 && m_ports.smartSelection)
        m_ports.smartSelection().status.unlisten(m_smartListener);
    m_smartListener = -1;
    // A manager replaced meanwhile (a test's, a sign-out's) is not ours to touch.
    if (m_followed && manager() == m_followed) {
        m_followed->status.unlisten(m_statusListener);
        m_followed->groupViews.unlisten(m_viewsListener);
        m_followed->recentEvents.unlisten(m_eventsListener);
    }
    m_followed = nullptr;
    m_statusListener = m_viewsListener = m_eventsListener = -1;
}

void LineDiagnosticsPageModel::readStatus()
{
    const RegionFailoverManager *m = manager();
    m_status = failoverStatusLook(m ? m->status.value() : initialFailoverManagerStatus());
    emit statusChanged();
}

void LineDiagnosticsPageModel::readSmart()
{
    m_smart = m_ports.smartSelection ? m_ports.smartSelection().status.value() : SmartSelectionStatus{};
    emit smartChanged();
    emit switchesChanged();
}

void LineDiagnosticsPageModel::readGroups()
{
    RegionFailoverManager *m = manager();
    QList<FailoverGroupRow> rows;
    if (m) {
        const auto &views = m->groupViews.value();
        for (auto it = views.begin(); it != views.end(); ++it)
            rows.append(groupStatusRow(it.key(), it.value()));
    }
    bool changed = false;
    if (!(rows == m_rows) || m_rowReplacements == 0) {
        m_rows = rows;
        qDeleteAll(m_rowItems);
        m_rowItems.clear();
        for (const FailoverGroupRow &row : m_rows)
            m_rowItems.append(new FailoverGroupRowItem(row, nullptr, this));
        ++m_rowReplacements;
        changed = true;
    }
    const bool showAll = m && m->lineMaps().showAll();
    if (showAll != m_showAll) {
        m_showAll = showAll;
        changed = true;
    }
    if (changed)
        emit groupsChanged();
}

void LineDiagnosticsPageModel::readEvents()
{
    const RegionFailoverManager *m = manager();
    const QStringList lines = failoverEventLines(m ? m->recentEvents.value() : QList<FailoverEvent>());
    if (lines == m_eventLines)
        return;
    m_eventLines = lines;
    emit eventsChanged();
}

QString LineDiagnosticsPageModel::statusTint() const
{
    switch (m_status.tint) {
    case FailoverStatusLook::Tint::normal:
        return QStringLiteral("normal");
    case FailoverStatusLook::Tint::attention:
        return QStringLiteral("attention");
    case FailoverStatusLook::Tint::neutral:
        break;
    }
    return QStringLiteral("neutral");
}

QVariantList LineDiagnosticsPageModel::statusRows() const
{
    QVariantList out;
    for (const FailoverStatusLook::Row &row : m_status.rows)
        out.append(QVariantMap{{QStringLiteral("label"), row.label},
                               {QStringLiteral("value"), row.value},
                               {QStringLiteral("tooltip"), row.tooltip}});
    return out;
}

QString LineDiagnosticsPageModel::smartAllowedText() const
{
    return m_smart.allowed ? QStringLiteral("已开放") : QStringLiteral("未开放");
}

QString LineDiagnosticsPageModel::smartRunText() const
{
    return m_smart.running ? QStringLiteral("已启用") : m_smart.reason;
}

QString LineDiagnosticsPageModel::smartLastSwitchText() const
{
    return m_smart.lastSwitchAt ? formatShortTime(*m_smart.lastSwitchAt) : QStringLiteral("-");
}

QString LineDiagnosticsPageModel::monitoringChip() const
{
    return QStringLiteral("正在监控 %1 条 · ").arg(m_rows.size()) +
           (m_showAll ? QStringLiteral("全量诊断") : QStringLiteral("合并"));
}

QVariantList LineDiagnosticsPageModel::groupRows() const
{
    QVariantList out;
    for (QObject *item : m_rowItems)
        out.append(QVariant::fromValue(item));
    return out;
}

void LineDiagnosticsPageModel::setFailoverToggle(bool enabled)
{
    m_toggle = enabled;
    m_toggleLoaded = true;
    emit switchesChanged();
    if (RegionFailoverManager *m = manager())
        m->setFailoverUserToggle(enabled);
}

void LineDiagnosticsPageModel::setSmartEnabled(bool enabled)
{
    m_smartEnabled = enabled;
    m_smartLoaded = true;
    emit switchesChanged();
    if (m_ports.smartSelection)
        m_ports.smartSelection().setSmartSelectionUserEnabled(enabled);
}

void LineDiagnosticsPageModel::setShowAll(bool enabled)
{
    if (m_ports.toggleShowAll)
        m_ports.toggleShowAll(enabled);
    readGroups();
}

void LineDiagnosticsPageModel::tapUnlockIcon()
{
    const qint64 now = clock().monotonicMs();
    if (!m_firstTapMs || now - *m_firstTapMs > kUnlockWindowMs) {
        m_firstTapMs = now;
        m_taps = 1;
    } else {
        ++m_taps;
    }
    const std::shared_ptr<bool> open = m_open;
    m_tapReset = clock().singleShot(kUnlockWindowMs, [this, open] {
        if (!*open)
            return;
        m_taps = 0;
        m_firstTapMs.reset();
    });
    if (m_taps >= kUnlockTaps && !m_unlocked) {
        m_unlocked = true;
        emit experimentsUnlockedChanged();
        emit hintRequested(QStringLiteral("已解锁实验入口（沉睡中，开了也无效）"), 2000);
    }
}

QCoro::Task<> LineDiagnosticsPageModel::sendHeartbeatNow()
{
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    emit refreshingChanged();
    const std::shared_ptr<bool> open = m_open;
    try {
        if (m_ports.sendHeartbeat)
            co_await m_ports.sendHeartbeat();
        if (*open && m_ports.smartSelection)
            m_ports.smartSelection().refreshSmartSelection();
    } catch (...) {
    }
    if (!*open)
        co_return;
    m_refreshing = false;
    emit refreshingChanged();
}

} // namespace bw
