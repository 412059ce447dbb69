#pragma once

// Devices of the local network that use the shared proxy count against the
// account's device limit. The enforcer compares the LAN clients the core sees
// with that limit, publishes the quota for the LAN device page and its banner,
// and cuts the core connections of the clients over it. Pinned clients keep
// their place first; among the others the earliest seen keep theirs.

#include "core/core_client.h"
#include "models/records/account_records.h"
#include "models/state/lan_clients.h"
#include "platform/replaceable.h"
#include "platform/value_notifier.h"
#include "shell/shell_views.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

class Timer;

struct LanQuotaState
{
    qint64 deviceLimit = 0;
    // max("effective_device_count", "device_count" + LAN clients)
    qint64 usedDevices = 0;
    // max("lan_share_total", LAN clients)
    qint64 lanShared = 0;
    qint64 lanClients = 0;
    // The LAN clients the limit still allows (all of them without a limit).
    qint64 remaining = 0;
    // The LAN client addresses being cut off.
    QSet<QString> blocked;
    // The user dismissed the over-quota banner.
    bool acknowledged = false;
    bool operator==(const LanQuotaState &) const = default;
};

// The addresses the user pinned on the LAN device page, and whose they are.
struct LanPinnedClients
{
    std::optional<qint64> userId;
    QSet<QString> ips;
    bool operator==(const LanPinnedClients &) const = default;
};

// The preference the pins of a user are stored under, as a sorted list.
QString lanPinnedIpsKey(qint64 userId);
// Stores the pins there (nothing for an id of 0 or less). A refused write is
// logged and goes no further: the pins shown stay as they are for this run.
void saveLanPinnedIps(qint64 userId, const QSet<QString> &ips);

// The addresses of the clients the account's limit leaves no room for: none
// without a user, without a positive limit or without clients; otherwise all
// but the first `remaining`, pinned clients first, earliest seen first.
QSet<QString> lanClientsOverQuota(const std::optional<UserInfo> &user, const LanClientList &clients,
                                  const QSet<QString> &pinned);

// The published quota for a user and the clients (blocked and acknowledged
// left empty and false).
LanQuotaState lanQuotaOf(const std::optional<UserInfo> &user, const LanClientList &clients);

class LanQuotaEnforcer final
{
public:
    // No connection is cut in the first minute after start, so clients that
    // reconnect at start-up settle before the quota bites.
    static constexpr qint64 kStartupGraceMs = 60000;
    static constexpr qint64 kScanIntervalMs = 3000;
    // A client found over the quota stays cut off this long while the
    // account is over its limit, so a neighbour leaving does not let it in.
    static constexpr qint64 kHoldMs = 300000;
    static constexpr qint64 kHoldForgetMs = 15 * 60000;
    static constexpr int kMaxHolds = 256;
    static constexpr qint64 kCloseFailureWindowMs = 60000;
    static constexpr int kMaxCloseFailures = 5;
    // One close the core does not answer must not hold an address's
    // failure count back for the link's long default.
    static constexpr qint64 kCloseTimeoutMs = 5000;

    // The installed enforcer, else the process-wide one.
    static LanQuotaEnforcer &instance();

    // core: the client the scan closes through (not owned); none means
    // CoreClient::instance() at the time of each scan.
    explicit LanQuotaEnforcer(CoreClient *core = nullptr);
    ~LanQuotaEnforcer();
    LanQuotaEnforcer(const LanQuotaEnforcer &) = delete;
    LanQuotaEnforcer &operator=(const LanQuotaEnforcer &) = delete;

    // Once; later calls do nothing. Follows the installed LAN client source,
    // the auth service's current user and the pinned set from here on.
    void start();
    // Sign-out: forgets everything (a pause included, started or not) and
    // publishes the initial state.
    void stop();
    // The app went to the background / came back.
    void pause();
    void resume();
    // The banner's "我已了解".
    void acknowledge();
    // The keep box of the LAN device page: pins or releases ip for the user
    // the pins belong to, else the signed-in one, publishes the new set and
    // stores it. Without a user (or an id of 0 or less) nothing changes.
    void setLanIpPinned(const QString &ip, bool pinned);
    // Recomputes and publishes the quota; a call from inside an evaluation
    // does nothing.
    void evaluate();

    ValueNotifier<LanQuotaState> &state() { return m_state; }
    ValueNotifier<LanPinnedClients> &pinnedClients() { return m_pinned; }
    bool isStarted() const { return m_started; }
    bool isPaused() const { return m_paused; }
    bool isScanScheduled() const;
    bool isScanning() const { return m_scanning; }
    // Closes asked of the core since construction, answered or not.
    qint64 closesStarted() const { return m_closesStarted; }

private:
    struct Listening;

    void reloadPinned();
    void schedule();
    void cancelScan();
    QCoro::Task<> scan();
    QCoro::Task<> closeOne(QString id, QString address, qint64 epoch);
    CoreClient &core();

    CoreClient *m_core;
    std::unique_ptr<Listening> m_listening;
    ValueNotifier<LanQuotaState> m_state;
    ValueNotifier<LanPinnedClients> m_pinned;
    bool m_started = false;
    bool m_paused = false;
    bool m_scanning = false;
    bool m_evaluating = false;
    std::optional<qint64> m_startupGraceUntil;
    std::unique_ptr<Timer> m_scanTimer;
    // Monotonic milliseconds.
    QHash<QString, qint64> m_holdUntil;
    QHash<QString, QList<qint64>> m_closeFailures;
    // Moves at every stop, so work begun before it ends without effect.
    qint64 m_epoch = 0;
    qint64 m_closesStarted = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline Replaceable<LanQuotaEnforcer *> &installedLanQuotaEnforcer()
{
    return processWideSlot<LanQuotaEnforcer *>();
}

// The shell's banner slot reads the enforcer's blocked addresses through
// this view; the app installs one over the process-wide enforcer.
class EnforcerLanQuotaView final : public LanQuotaView
{
public:
    explicit EnforcerLanQuotaView(LanQuotaEnforcer &enforcer);
    ~EnforcerLanQuotaView() override;
    QStringList blockedDevices() const override;

private:
    LanQuotaEnforcer &m_enforcer;
    int m_listener = -1;
};

} // namespace bw
