#pragma once

// The other devices of the local network that send traffic through this
// machine's shared proxy. While allow-lan is on and the window is in the
// foreground, the core's open connections are read every 5 s and folded into
// one entry per source address; the list feeds the LAN quota, the LAN devices
// page and the heartbeat's count.

#include "api/lan_client_count.h"
#include "models/records/tracker_info.h"
#include "models/state/lan_clients.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

class CoreClient;

inline constexpr qint64 kLanPollIntervalMs = 5'000;
inline constexpr qint64 kLanLocalAddressCacheMs = 60'000;
inline constexpr qint64 kLanClientRetentionMs = 900'000;

// Whether a connection's source address is another device: not this
// machine's own, not loopback, not link-local and not the core's fake-IP
// range (198.18.0.0 to 198.19.255.255). Any text gets an answer.
bool isLanClientAddress(const QString &ip, const QSet<QString> &local);

// The new list from this poll's connections: the upload and download totals
// of each client's open connections, firstSeen kept from previous, and a
// client without open connections kept unchanged for 15 minutes after it was
// last seen. Oldest first.
LanClientList buildLanClientList(const QSet<QString> &local, const QDateTime &now, const LanClientList &previous,
                                 const QList<TrackerInfo> &connections);
// Position by position equal in every member.
bool sameLanClientList(const LanClientList &a, const LanClientList &b);

class LanClientTracker final : public LanClientSource, public LanClientCountSource
{
public:
    // core null: the process's core client.
    explicit LanClientTracker(CoreClient *core = nullptr);
    ~LanClientTracker() override;
    LanClientTracker(const LanClientTracker &) = delete;
    LanClientTracker &operator=(const LanClientTracker &) = delete;

    static LanClientTracker &instance();

    // Follows container's allow-lan from now on (its value at once first).
    // Nothing when already started.
    void start(ProviderContainer &container);
    // Empties the list and forgets the count reported and the addresses.
    void stop();
    // The window left the foreground: no poll until resume.
    void pause();
    // Back in the foreground: the machine's addresses are read afresh.
    void resume();

    ValueNotifier<LanClientList> &lanClients() override { return m_list; }
    int currentCount() const override { return int(m_list.value().size()); }

    bool isActive() const { return m_active; }
    // The 5 s poll is scheduled.
    bool isPolling() const { return m_timer != nullptr; }
    bool isPollInFlight() const { return m_polling; }

    // One poll; skipped while one runs, while stopped or paused.
    QCoro::Task<void> pollLanClients();
    // The machine's own addresses, read at most once per 60 s.
    QCoro::Task<QSet<QString>> readLocalAddresses();

private:
    CoreClient &core();
    bool allowLanOn() const;
    void onAllowLan(bool on);
    void startLanPolling();
    void publishEmpty();

    CoreClient *m_core;
    ValueNotifier<LanClientList> m_list;
    ProviderContainer *m_container = nullptr;
    Subscription m_allowLan;
    std::unique_ptr<Timer> m_timer;
    bool m_active = false;
    bool m_paused = false;
    bool m_polling = false;
    // Moves on each stop, so that a poll still running from before drops its
    // answer.
    quint64 m_session = 0;
    QSet<QString> m_localAddresses;
    std::optional<qint64> m_localReadAtMs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
