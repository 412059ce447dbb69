#pragma once

// The runtime part of the support bundle's snapshot: what the client is
// doing at the moment the user sends it. The configured state is read once
// per bundle (the capture), and the snapshot and the bundle's
// "Client-Configured-Mode" line are both made from that one reading, so they
// cannot disagree. Every other value is read from its owner while the
// snapshot is built; a section that fails leaves its keys out and the rest
// goes on.

#include "core/core_startup_coordinator.h"
#include "diagnostics/runtime_snapshot.h"
#include "models/records/clash_config.h"
#include "platform/json.h"
#include "system_proxy/proxy_inspector.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

struct RuntimeCapture
{
    // "rule", "global" or "direct"; none when it could not be read.
    std::optional<QString> mode;
    std::optional<SelectedLineResolution> selectedLine;
    std::optional<bool> tunConfigured;
    // TUN really in force, not only asked for.
    std::optional<bool> tunReal;
    std::optional<QString> tunStack;
    std::optional<QString> tunDevice;
    bool operator==(const RuntimeCapture &) const = default;
};

// Where the capture reads from; each may throw. Empty readers read the app's
// core settings, its groups and current profile, and its run state.
struct RuntimeCaptureReaders
{
    std::function<QString()> mode;
    std::function<std::optional<SelectedLineResolution>(const QString &mode)> selectedLine;
    std::function<Tun()> tun;
    std::function<bool()> tunReal;
};

// Never throws. A failed read leaves its fields none and logs a warning:
// "[UploadBundleBuilder] capture mode failed: ...", "... resolve selected
// line failed (mode=<mode> kept): ..." or "... capture tun failed: ...".
RuntimeCapture captureRuntimeContext(const RuntimeCaptureReaders &readers = {});

// The start-up coordinator's state as the snapshot shows it: "idle",
// "connecting(attempt <n>)", "ready(<ms>ms)" or "failed(<reason>)".
QString startupStateText(const StartupState &state);

// The system-proxy flags the last settlement left, and the user's switch.
struct SystemProxyFacts
{
    bool enabled = false;
    // Written, but it did not read back as in effect.
    bool unconfirmed = false;
    // The ordinary writer's last write, and its last clear, were refused
    // for lack of administrator rights.
    bool writeNeedsPrivilege = false;
    bool clearNeedsPrivilege = false;
    // The administrator re-apply is on offer.
    bool privilegeOfferActive = false;
    bool elevatedUnconfirmed = false;
};

struct CoreFacts
{
    // None without application state.
    std::optional<bool> isRunning;
    std::optional<QString> status;
    QString ipcHealth;
    QString startup;
};

struct ProfileFacts
{
    std::optional<QString> label;
    int groupCount = 0;
};

// What the snapshot reads besides the capture; each may throw, and each has
// the app's own default.
struct RuntimeSnapshotSources
{
    std::function<OrderedMap<QString, LineRouteState>()> routeStates;
    std::function<std::optional<qint64>()> lastNoCandidateAtMs;
    // The configured mixed port; none without settings.
    std::function<std::optional<int>()> mixedPort;
    std::function<SystemProxyFacts()> systemProxy;
    // The last port observation with "is_current"; none before the first.
    std::function<std::optional<Json>()> portObservation;
    std::function<QCoro::Task<Json>(int port)> forensics;
    std::function<QCoro::Task<std::optional<MacosApplyDetail>>(qint64 port)> applyDetail;
    std::function<bool()> dnsRescue;
    std::function<CoreFacts()> core;
    std::function<ProfileFacts()> profile;
};

RuntimeSnapshotSources defaultRuntimeSnapshotSources();

// One flat map, keys in a fixed order; never throws.
QCoro::Task<Json> buildRuntimeSnapshot(RuntimeCapture capture,
                                       RuntimeSnapshotSources sources = defaultRuntimeSnapshotSources());

} // namespace bw
