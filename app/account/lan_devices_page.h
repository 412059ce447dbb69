#pragma once

// What the LAN device page, the dashboard's over-limit banner and its LAN
// status bar show of the quota: the texts, one row per device with its keep
// box, and the actions they offer. The views own no data; they follow the
// quota enforcer's state and pins and the LAN client list.

#include "account/lan_quota_enforcer.h"
#include "models/state/lan_clients.h"
#include "platform/replaceable.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace bw {

// "512B", "1.0KB", "1.5MB", "2.0GB": one decimal from KB on, no blank.
QString formatLanTraffic(qint64 bytes);
// "刚刚" under a minute (or in the future), "{n} 分钟前", "{n} 小时前", then
// "M-D HH:mm" of the time, against the clock seam's present.
QString formatFirstSeen(const QDateTime &firstSeen);

struct LanDeviceRow
{
    QString ip;
    // "已阻断", "已保留" or "活跃".
    QString status;
    QString subtitle;
    bool kept = false;
    bool blocked = false;
    // A kept device can always be released; another can be kept only while
    // the pins leave room under the allowance.
    bool keepEnabled = false;
    bool operator==(const LanDeviceRow &) const = default;
};

// In the client list's order.
QList<LanDeviceRow> lanDeviceRows(const LanQuotaState &quota, const LanClientList &clients,
                                  const QSet<QString> &pinned);

QString lanQuotaHeadline(const LanQuotaState &quota);
QString lanQuotaDetail(const LanQuotaState &quota);
QString lanOverLimitTitle(const LanQuotaState &quota);
QString lanOverLimitDetail(const LanQuotaState &quota);
// Shown while a device uses this machine or one is blocked.
bool lanStatusBarShown(const LanQuotaState &quota);
QString lanStatusBarText(const LanQuotaState &quota);

// The shop's upgrade entry, until the shop attaches: a press is logged.
class LanDevicesHooks
{
public:
    virtual ~LanDevicesHooks() = default;
    // item: the button, whose stack closes first (null: none).
    virtual void openShop(QObject *item);
};
inline Replaceable<LanDevicesHooks *> &installedLanDevicesHooks() { return processWideSlot<LanDevicesHooks *>(); }
LanDevicesHooks &lanDevicesHooks();

class LanDevicesModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(bool anyBlocked READ anyBlocked NOTIFY changed)
    Q_PROPERTY(bool acknowledged READ acknowledged NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // [{ip, status, subtitle, kept, blocked, keepEnabled}]
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY changed)
    Q_PROPERTY(QString bannerDetail READ bannerDetail NOTIFY changed)
    Q_PROPERTY(bool statusShown READ statusShown NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)

public:
    // Over the installed enforcer and client source.
    explicit LanDevicesModel(QObject *parent = nullptr);
    LanDevicesModel(LanQuotaEnforcer &enforcer, ValueNotifier<LanClientList> &clients, QObject *parent = nullptr);
    ~LanDevicesModel() override;

    QString headline() const { return lanQuotaHeadline(quota()); }
    QString detail() const { return lanQuotaDetail(quota()); }
    bool anyBlocked() const { return !quota().blocked.isEmpty(); }
    bool acknowledged() const { return quota().acknowledged; }
    bool empty() const { return m_clients.value().isEmpty(); }
    QVariantList rows() const;
    QString bannerTitle() const { return lanOverLimitTitle(quota()); }
    QString bannerDetail() const { return lanOverLimitDetail(quota()); }
    bool statusShown() const { return lanStatusBarShown(quota()); }
    QString statusText() const { return lanStatusBarText(quota()); }

    // The keep box; the row follows once the pins (and the quota) change.
    Q_INVOKABLE void setPinned(const QString &ip, bool keep);
    // "我已了解".
    Q_INVOKABLE void acknowledge();
    Q_INVOKABLE void openShop(QObject *item = nullptr);

signals:
    void changed();

private:
    const LanQuotaState &quota() const { return m_enforcer.state().value(); }

    LanQuotaEnforcer &m_enforcer;
    ValueNotifier<LanClientList> &m_clients;
    int m_listeners[3] = {-1, -1, -1};
};

} // namespace bw
