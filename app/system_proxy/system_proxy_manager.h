#pragma once

// Keeps the macOS system proxy in line with the run state: every changed
// ProxyState is settled, one settlement at a time and only the newest state.
// A start points every enabled service at our mixed port and judges the write
// by reading it back; a stop clears, but only when something of ours may be
// set, so another program's or the user's own proxy is never wiped.

#include "models/records/page_states.h"
#include "platform/latest_value_runner.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"
#include "system_proxy/proxy_inspector.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

inline constexpr const char *kMacosSystemProxyResidualKey = "client_macos_system_proxy_residual";

// Starts a proxy-conflict scan; the default is the process-wide detector's,
// which scans only while it is started.
class ProxyConflictScanHook
{
public:
    virtual ~ProxyConflictScanHook() = default;
    virtual void startScan(const QString &reason) { (void)reason; }
};
ProxyConflictScanHook &proxyConflictScanHook();
inline Replaceable<ProxyConflictScanHook *> &installedProxyConflictScanHook()
{
    return processWideSlot<ProxyConflictScanHook *>();
}

// The set-uid core could write the proxy itself; that route is closed here,
// so both calls answer false at once and the networksetup write runs.
bool isRootCoreProxyAvailable();
QCoro::Task<bool> setProxyViaRootCore(QStringList bypass, qint64 port);
QCoro::Task<bool> clearProxyViaRootCore(qint64 port);

// Why a stop may touch the system proxy at all. Every path that clears it
// (stop settlement, exit, residual and elevated clears) asks this first.
struct OurProxyEvidence
{
    bool wroteSystemProxy = false;
    bool markerStored = false;
    bool loopbackAtPort = false;
    bool any() const { return wroteSystemProxy || markerStored || loopbackAtPort; }
    QString toString() const;
};
// Reads the services only when the first two facts say nothing.
QCoro::Task<OurProxyEvidence> ourSystemProxyEvidence(qint64 port, bool wroteSystemProxy);

// The G1 log's evidence part.
QString describeG1Evidence();

// Journal the outcome of a settlement; failures are logged, never raised.
void recordMacosConfirm(bool confirmed, const MacosConfirmReadback &readback, bool needsElevation, qint64 port,
                        const std::optional<MacosApplyDetail> &shadowDetail);
void recordG1Skip(qint64 port);

class SystemProxyManager final
{
public:
    // Mounts: the current state is settled at once, then every change.
    explicit SystemProxyManager(ProviderContainer &container);
    ~SystemProxyManager();
    SystemProxyManager(const SystemProxyManager &) = delete;
    SystemProxyManager &operator=(const SystemProxyManager &) = delete;

    // Unmounts; a settlement still running finishes but sets no flag.
    void dispose();
    bool settling() const { return m_runner.draining(); }
    bool wroteSystemProxy() const { return m_core->wroteSystemProxy; }
    // The exit's clear of every service, under the stop's ownership rule: only
    // when something of ours may be set; an automatic proxy URL is never
    // touched. Never throws.
    QCoro::Task<void> clearForExit();
    // How long the exit waits for the tools of a running write to end.
    static constexpr qint64 kExitWriteEndMs = 1000;

    struct Core
    {
        ProviderContainer *container = nullptr;
        bool wroteSystemProxy = false;
    };

private:
    std::shared_ptr<Core> m_core;
    LatestValueRunner<ProxyState> m_runner;
    std::optional<ProxyState> m_previous;
    Subscription m_subscription;
};

QCoro::Task<void> settleSystemProxyMacos(std::shared_ptr<SystemProxyManager::Core> core, ProxyState state);

} // namespace bw
