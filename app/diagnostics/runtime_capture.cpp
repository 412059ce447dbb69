#include "diagnostics/runtime_capture.h"

#include "config/subscription_transform.h"
#include "core/core_invoke_health.h"
#include "core/port_probe.h"
#include "diagnostics/core_forensics.h"
#include "diagnostics/diagnostics_neighbours.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "platform/state/provider_container.h"
#include "shell/app_shell_host.h"
#include "system_proxy/settlement_flags.h"
#include "system_proxy/system_proxy_plugin.h"

#include <stdexcept>

namespace bw {

namespace {

ProviderContainer &rootContainer()
{
    ProviderContainer *container = installedRootContainer().current();
    if (!container)
        throw std::runtime_error("no application state");
    return *container;
}

ClashConfig coreSettings()
{
    return rootContainer().read(patchClashConfigProvider);
}

template <class E>
QString nameOf(E value)
{
    const std::string_view name = memberName(value);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

void warnWithError(const QString &text)
{
    appLog(text + exceptionText(std::current_exception()), LogLevel::warning);
}

// A section of the snapshot: a throw in it keeps the keys it wrote and the
// snapshot goes on.
void captureSection(const char *name, const std::function<void()> &fill)
{
    try {
        fill();
    } catch (...) {
        warnWithError(QStringLiteral("[upload-bundle snapshot] %1 fields failed: ").arg(QLatin1String(name)));
    }
}

std::optional<SelectedLineResolution> selectedLineOfApp(const QString &mode)
{
    ProviderContainer &c = rootContainer();
    const std::optional<Profile> profile = c.read(currentProfileProvider);
    return resolveSelectedLine(c.read(groupsProvider), mode,
                               profile ? profile->selectedMap : OrderedMap<QString, QString>());
}

} // namespace

RuntimeCapture captureRuntimeContext(const RuntimeCaptureReaders &readers)
{
    RuntimeCapture capture;
    try {
        capture.mode = readers.mode ? readers.mode() : nameOf(coreSettings().mode);
    } catch (...) {
        warnWithError(QStringLiteral("[UploadBundleBuilder] capture mode failed: "));
    }
    if (capture.mode) {
        try {
            capture.selectedLine = readers.selectedLine ? readers.selectedLine(*capture.mode)
                                                        : selectedLineOfApp(*capture.mode);
        } catch (...) {
            warnWithError(QStringLiteral("[UploadBundleBuilder] resolve selected line failed (mode=%1 kept): ").arg(*capture.mode));
        }
    }
    try {
        const Tun tun = readers.tun ? readers.tun() : coreSettings().tun;
        capture.tunConfigured = tun.enable;
        capture.tunStack = nameOf(tun.stack);
        capture.tunDevice = tun.device;
        capture.tunReal = readers.tunReal ? readers.tunReal() : rootContainer().read(realTunEnableProvider);
    } catch (...) {
        warnWithError(QStringLiteral("[UploadBundleBuilder] capture tun failed: "));
    }
    return capture;
}

QString startupStateText(const StartupState &state)
{
    switch (state.kind) {
    case StartupStateKind::Failed:
        return QStringLiteral("failed(") + nameOf(state.reason) + QLatin1Char(')');
    case StartupStateKind::Ready:
        return QStringLiteral("ready(%1ms)").arg(state.elapsedMs);
    case StartupStateKind::Connecting:
        return QStringLiteral("connecting(attempt %1)").arg(state.attempt);
    case StartupStateKind::Idle:
        break;
    }
    return QStringLiteral("idle");
}

RuntimeSnapshotSources defaultRuntimeSnapshotSources()
{
    RuntimeSnapshotSources s;
    s.routeStates = [] { return diagnosticsNeighbours().lineRouteStates(); };
    s.lastNoCandidateAtMs = [] { return diagnosticsNeighbours().lastNoCandidateAtMs(); };
    s.mixedPort = []() -> std::optional<int> {
        if (installedRootContainer().current() == nullptr)
            return std::nullopt;
        return int(coreSettings().mixedPort);
    };
    s.systemProxy = [] {
        ProviderContainer &c = rootContainer();
        const SystemProxyPlugin &writer = systemProxyPlugin();
        SystemProxyFacts f;
        f.enabled = c.read(networkSettingProvider).systemProxy;
        f.unconfirmed = c.read(systemProxyUnconfirmedProvider);
        f.writeNeedsPrivilege = writer.setNeedsAdmin;
        f.clearNeedsPrivilege = writer.clearNeedsAdmin;
        f.privilegeOfferActive = c.read(systemProxyNeedsElevationProvider);
        f.elevatedUnconfirmed = c.read(systemProxyElevatedUnconfirmedProvider);
        return f;
    };
    s.portObservation = []() -> std::optional<Json> {
        const PortProbe &probe = portProbe();
        const auto &o = probe.lastObservation();
        if (!o)
            return std::nullopt;
        Json observation = portObservationToJson(*o);
        observation["is_current"] = o->id == probe.generation();
        return observation;
    };
    s.forensics = [](int port) { return captureCoreForensics(port); };
    s.applyDetail = [](qint64 port) { return classifyMacosApplyDetailed(port); };
    s.dnsRescue = [] { return isDnsRescueEnabled(); };
    s.core = [] {
        CoreFacts f;
        if (ProviderContainer *c = installedRootContainer().current()) {
            f.isRunning = c->read(isStartProvider);
            f.status = nameOf(c->read(coreStatusProvider));
        }
        f.ipcHealth = invokeHealthSummary(CoreInvokeHealth::instance().outcomes());
        f.startup = startupStateText(startupCoordinator().state());
        return f;
    };
    s.profile = [] {
        ProviderContainer &c = rootContainer();
        const std::optional<Profile> profile = c.read(currentProfileProvider);
        return ProfileFacts{profile ? std::optional<QString>(profile->label) : std::nullopt,
                            int(c.read(groupsProvider).size())};
    };
    return s;
}

QCoro::Task<Json> buildRuntimeSnapshot(RuntimeCapture capture, RuntimeSnapshotSources in)
{
    Json j = Json::object();
    captureSection("mode_line", [&] { writeSelectedLineKeys(j, capture.mode, capture.selectedLine); });
    captureSection("routed",
                   [&] { writeRoutedKeys(j, capture.selectedLine, in.routeStates(), in.lastNoCandidateAtMs()); });
    captureSection("tun", [&] {
        if (capture.tunConfigured)
            j["tun_configured"] = *capture.tunConfigured;
        if (capture.tunReal)
            j["tun_real"] = *capture.tunReal;
        if (capture.tunStack)
            j["tun_stack"] = toStd(*capture.tunStack);
        if (capture.tunDevice)
            j["tun_device"] = toStd(*capture.tunDevice);
    });
    std::optional<int> port;
    captureSection("system_proxy", [&] {
        port = in.mixedPort();
        const SystemProxyFacts f = in.systemProxy();
        j["system_proxy_enabled"] = f.enabled;
        j["system_proxy_failed"] = f.unconfirmed;
        if (port)
            j["mixed_port"] = *port;
        j["macos_system_proxy_needs_privilege"] = f.writeNeedsPrivilege;
        j["macos_system_proxy_clear_needs_privilege"] = f.clearNeedsPrivilege;
        j["system_proxy_needs_privilege_offer_active"] = f.privilegeOfferActive;
        j["system_proxy_elevated_unconfirmed"] = f.elevatedUnconfirmed;
    });
    captureSection("mixed_port_probe", [&] {
        if (std::optional<Json> observation = in.portObservation())
            j["mixed_port_probe"] = std::move(*observation);
    });
    try {
        j["mixed_port_b0_forensics"] = co_await in.forensics(port.value_or(0));
    } catch (...) {
        warnWithError(QStringLiteral("[upload-bundle snapshot] mixed_port_b0_forensics field failed: "));
    }
    if (port.value_or(0) >= 1) {
        try {
            if (const std::optional<MacosApplyDetail> detail = co_await in.applyDetail(*port)) {
                const ScutilProxyState &s = detail->state;
                j["macos_system_proxy_shadowed_by_auto_config"] =
                    detail->verdict == MacosApplyVerdict::shadowedByAutoConfig;
                j["macos_proxy_auto_config_enabled"] = s.autoConfigEnabled;
                j["macos_proxy_auto_discovery_enabled"] = s.autoDiscoveryEnabled;
                j["macos_proxy_auto_config_url"] = toStd(s.autoConfigUrl.value_or(QString()));
            }
        } catch (...) {
            warnWithError(QStringLiteral("[upload-bundle snapshot] macos auto-config field failed: "));
        }
    }
    try {
        j["system_dns_rescue_enabled"] = in.dnsRescue();
    } catch (...) {
        warnWithError(QStringLiteral("[upload-bundle snapshot] dns_rescue field failed: "));
    }
    captureSection("core", [&] {
        const CoreFacts f = in.core();
        if (f.isRunning)
            j["is_running"] = *f.isRunning;
        if (f.status)
            j["core_status"] = toStd(*f.status);
        j["core_ipc_health"] = toStd(f.ipcHealth);
        j["core_startup"] = toStd(f.startup);
    });
    captureSection("profile", [&] {
        const ProfileFacts f = in.profile();
        j["profile_label"] = f.label ? Json(toStd(*f.label)) : Json(nullptr);
        j["group_count"] = f.groupCount;
    });
    co_return j;
}

} // namespace bw
