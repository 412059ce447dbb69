/*
 * Turns the quota state, the client list and the pins into the texts and rows of the LAN views.
 * The free functions do the wording from values passed in, apart from the age text, which reads
 * the clock. The model holds no copy of the data: it listens to the three sources, emits one
 * signal for a change in any of them, and computes each property anew when it is read. Actions go
 * to the enforcer or to the shop hook, and their effect comes back through the same listeners.
 */
#include "account/lan_devices_page.h"
#include "platform/placeholder.h"

#include "models/records/app_log.h"
#include "platform/clock.h"

namespace bw {

QString formatLanTraffic(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("B");
    // Each step divides once more by 1024: 1610612736 bytes become 1572864, then 1536, then 1.5,
    // shown as "1.5GB".
    double x = double(bytes) / 1024;
    if (x < 1024)
        return QString::number(x, 'f', 1) + QStringLiteral("KB");
    x /= 1024;
    if (x < 1024)
        return QString::number(x, 'f', 1) + QStringLiteral("MB");
    return QString::number(x / 1024, 'f', 1) + QStringLiteral("GB");
}

QString formatFirstSeen(const QDateTime &firstSeen)
{
    constexpr qint64 minuteUs = 60000000;
    constexpr qint64 hourUs = 60 * minuteUs;
    constexpr qint64 dayUs = 24 * hourUs;
    // The clock gives microseconds and the time milliseconds, hence the factor. A time in the
    // future makes the difference negative, which the first test below also catches.
    const qint64 d = clock().nowUs() - firstSeen.toMSecsSinceEpoch() * 1000;
    if (d / minuteUs < 1)
        return QStringLiteral("刚刚");
    // Whole units are cut off, not rounded: 90 minutes fail this test, since 90 / 60 is 1, and
    // read as one hour.
    if (d / hourUs < 1)
        return QStringLiteral("%1 分钟前").arg(d / minuteUs);
    if (d / dayUs < 1)
        return QStringLiteral("%1 小时前").arg(d / hourUs);
    const QDateTime local = firstSeen.toLocalTime();
    return QStringLiteral("%1-%2 %3").arg(local.date().month()).arg(local.date().day()).arg(local.toString(QStringLiteral("HH:mm")));
}

QList<LanDeviceRow> lanDeviceRows(const LanQuotaState &quota, const LanClientList &clients,
                                  const QSet<QString> &pinned)
{
    QList<LanDeviceRow> rows;
    rows.reserve(clients.size());
    for (const LanClient &client : clients) {
        LanDeviceRow row;
        row.ip = client.ip;
        row.blocked = quota.blocked.contains(client.ip);
        row.kept = pinned.contains(client.ip);
        // With room for 2 and 2 pins set, a third device's box is disabled until one is released.
        // Pins of devices that are not in the list count as well.
        row.keepEnabled = row.kept || pinned.size() < quota.remaining;
        // Blocked wins over kept: a pinned device can still be over the limit when there are more
        // pins than places.
        row.status = row.blocked ? QStringLiteral("已阻断") : row.kept ? QStringLiteral("已保留") : QStringLiteral("活跃");
        row.subtitle = QStringLiteral("状态：%1 · 首次出现 %2 · 流量 %3")
                           .arg(row.status, formatFirstSeen(client.firstSeen),
                                formatLanTraffic(client.uploadBytes + client.downloadBytes));
        rows.append(std::move(row));
    }
    return rows;
}

QString lanQuotaHeadline(const LanQuotaState &quota)
{
    // A limit below 1 stands for no limit, as it does in the enforcer, so no count is set against
    // it.
    if (quota.deviceLimit < 1)
        return QStringLiteral("当前套餐未设置设备上限");
    return QStringLiteral("套餐 %1 台 / 当前 %2 台").arg(quota.deviceLimit).arg(quota.usedDevices);
}

QString lanQuotaDetail(const LanQuotaState &quota)
{
    QString text = QStringLiteral("本机 LAN %1 台，所有客户端 LAN 合计 %2 台。").arg(quota.lanClients).arg(quota.lanShared);
    if (!quota.blocked.isEmpty())
        text += QStringLiteral("已阻断 %1 台。").arg(quota.blocked.size());
    return text;
}

QString lanOverLimitTitle(const LanQuotaState &quota)
{
    return QStringLiteral("LAN 设备超额，已阻断 %1 台").arg(quota.blocked.size());
}

QString lanOverLimitDetail(const LanQuotaState &quota)
{
    return QStringLiteral("您的套餐支持 %1 台设备，当前实际接入 %2 台。被阻断的设备无法上网。")
        .arg(quota.deviceLimit)
        .arg(quota.usedDevices);
}

bool lanStatusBarShown(const LanQuotaState &quota) { return quota.lanClients != 0 || !quota.blocked.isEmpty(); }

QString lanStatusBarText(const LanQuotaState &quota)
{
    if (quota.deviceLimit < 1)
        return QStringLiteral("LAN 设备 %1 台").arg(quota.lanClients);
    return QStringLiteral("%1 / %2 设备 · 已阻断 %3").arg(quota.usedDevices).arg(quota.deviceLimit).arg(quota.blocked.size());
}

// The button is not used here; an installed hook overrides this to open the shop.
void LanDevicesHooks::openShop(QObject *)
{
    placeholderReached(QStringLiteral("shop.openPage"));
    appLog(QStringLiteral("[lan-devices] the shop is not attached"));
}

LanDevicesHooks &lanDevicesHooks()
{
    static LanDevicesHooks unattached;
    return installedLanDevicesHooks().currentOr(unattached);
}

LanDevicesModel::LanDevicesModel(QObject *parent)
    : LanDevicesModel(LanQuotaEnforcer::instance(), lanClientSource().lanClients(), parent)
{
}

// Both sources are held by reference and must outlive the model, whose destructor takes its
// listeners off them.
LanDevicesModel::LanDevicesModel(LanQuotaEnforcer &enforcer, ValueNotifier<LanClientList> &clients, QObject *parent)
    : QObject(parent), m_enforcer(enforcer), m_clients(clients)
{
    // Each id stays at its index, as the destructor gives it back to the source it came from.
    m_listeners[0] = m_enforcer.state().listen([this](const LanQuotaState &) { emit changed(); });
    m_listeners[1] = m_enforcer.pinnedClients().listen([this](const LanPinnedClients &) { emit changed(); });
    m_listeners[2] = m_clients.listen([this](const LanClientList &) { emit changed(); });
}

LanDevicesModel::~LanDevicesModel()
{
    m_enforcer.state().unlisten(m_listeners[0]);
    m_enforcer.pinnedClients().unlisten(m_listeners[1]);
    m_clients.unlisten(m_listeners[2]);
}

QVariantList LanDevicesModel::rows() const
{
    QVariantList list;
    // State, clients and pins are read together at the time of the call, so an address that has
    // left the client list has no row even if it is still pinned.
    for (const LanDeviceRow &row : lanDeviceRows(quota(), m_clients.value(), m_enforcer.pinnedClients().value().ips))
        list.append(QVariantMap{{QStringLiteral("ip"), row.ip},
                                {QStringLiteral("status"), row.status},
                                {QStringLiteral("subtitle"), row.subtitle},
                                {QStringLiteral("kept"), row.kept},
                                {QStringLiteral("blocked"), row.blocked},
                                {QStringLiteral("keepEnabled"), row.keepEnabled}});
    return list;
}

void LanDevicesModel::setPinned(const QString &ip, bool keep) { m_enforcer.setLanIpPinned(ip, keep); }

void LanDevicesModel::acknowledge() { m_enforcer.acknowledge(); }

void LanDevicesModel::openShop(QObject *item) { lanDevicesHooks().openShop(item); }

} // namespace bw
