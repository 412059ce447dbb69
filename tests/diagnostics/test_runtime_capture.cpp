// The one reading of the configured state a bundle takes, and the runtime
// snapshot built from it: its keys in order, each section fenced from the
// others, the automatic-proxy keys only when the system answered.

#include "diagnostics/runtime_capture.h"

#include "models/records/app_log.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace bw;
using namespace bw::test;

namespace {

// Returns the keys in the order the object iterates them, so a test can compare order as well as
// presence. The expected lists further down are not alphabetical, so they can only match while
// Json keeps insertion order.
QStringList captureKeysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(fromStd(it.key()));
    return keys;
}

// Collects the warnings the app log receives while it lives.
struct Warnings
{
    Warnings()
    {
        // The sink captures this, so the collector must stay where it was built for as long as the
        // sink is installed. Records of other levels are dropped, which lets a test count the
        // lines as warnings.
        setAppLogListSink([this](const Log &record) {
            if (record.logLevel == LogLevel::warning)
                lines.append(record.payload);
        });
    }
    // An empty sink replaces the lambda before the list goes away; otherwise the next log record
    // would be appended to a destroyed object.
    ~Warnings() { setAppLogListSink({}); }
    // Matches a part of a line, so a test names only the text it cares about.
    bool has(const QString &text) const
    {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(text); });
    }
    QStringList lines;
};

Tun tunOf(bool enable, TunStack stack, const char *device)
{
    Tun t;
    t.enable = enable;
    t.stack = stack;
    t.device = QString::fromLatin1(device);
    return t;
}

// Sources with fixed answers, switches that make one of them throw, and lists recording which
// ports were asked about. The records show that a call was made even when its keys never reach the
// snapshot.
struct FakeSources
{
    std::optional<int> port = 7890;
    std::optional<MacosApplyDetail> detail;
    QList<qint64> classified;
    QList<int> forensicsPorts;
    bool systemProxyThrows = false;
    bool detailThrows = false;

    // Every lambda that uses a field reads it through this when called, not when built. A test may
    // therefore change fields after calling sources(), but the FakeSources must outlive the task;
    // runTask finishes the task before the object leaves scope.
    RuntimeSnapshotSources sources()
    {
        RuntimeSnapshotSources s;
        s.routeStates = [] { return OrderedMap<QString, LineRouteState>(); };
        s.lastNoCandidateAtMs = [] { return std::optional<qint64>(); };
        s.mixedPort = [this] { return port; };
        // Throwing here stands for a failed read of the flags. The exception leaves an ordinary
        // function, unlike the one in applyDetail, which surfaces when the task is awaited, so
        // both ways of failing are covered.
        s.systemProxy = [this] {
            if (systemProxyThrows)
                throw std::runtime_error("flags gone");
            SystemProxyFacts f;
            f.enabled = true;
            f.privilegeOfferActive = true;
            return f;
        };
        s.portObservation = [] { return std::optional<Json>(Json{{"observed_port", 7890}, {"is_current", true}}); };
        // A coroutine lambda keeps its captures in the closure and not in the coroutine frame, so
        // the closure has to stay alive until the coroutine ends. The same holds for applyDetail.
        s.forensics = [this](int p) -> QCoro::Task<Json> {
            forensicsPorts.append(p);
            co_return Json{{"schema_version", 1}};
        };
        s.applyDetail = [this](qint64 p) -> QCoro::Task<std::optional<MacosApplyDetail>> {
            // Recorded before the possible throw, so the failing case can still prove that the
            // system was asked.
            classified.append(p);
            if (detailThrows)
                throw std::runtime_error("scutil hung");
            co_return detail;
        };
        s.dnsRescue = [] { return true; };
        s.core = [] { return CoreFacts{true, QStringLiteral("connected"), QStringLiteral("no events"),
                                       QStringLiteral("ready(812ms)")}; };
        s.profile = [] { return ProfileFacts{QStringLiteral("Demo"), 3}; };
        return s;
    }
};

// Configured on but not really running: the two tun flags differ on purpose, so a snapshot that
// mixed them up would fail. The empty second field is a selected line that was not resolved.
const RuntimeCapture kCapture{QStringLiteral("direct"), std::nullopt, true, false, QStringLiteral("gvisor"),
                              QStringLiteral("utun7")};

} // namespace

TEST(RuntimeCapture, AFailedReadLeavesOnlyItsFieldsMissing)
{
    const auto mode = [] { return QStringLiteral("rule"); };
    const auto line = [](const QString &) {
        return std::optional<SelectedLineResolution>(
            SelectedLineResolution{QStringLiteral("🚀 节点选择"), QStringLiteral("🇭🇰 香港 01"), QStringLiteral("🇭🇰 香港 01"), false});
    };
    const auto tun = [] { return tunOf(true, TunStack::system, "utun3"); };
    const auto real = [] { return false; };
    // Builds a source that throws with the given text. Only the pointer is captured, which is
    // enough because the callers pass string literals.
    const auto fails = [](const char *why) { return [why]() -> QString { throw std::runtime_error(why); }; };

    {
        Warnings warnings;
        const RuntimeCapture all = captureRuntimeContext({mode, line, tun, real});
        // With all four sources answering, tunConfigured comes from the settings' enable (true)
        // and tunReal from the last source (false), and nothing is logged.
        EXPECT_EQ(all, (RuntimeCapture{QStringLiteral("rule"), line(QString()), true, false, QStringLiteral("system"),
                                       QStringLiteral("utun3")}));
        EXPECT_TRUE(warnings.lines.isEmpty()) << warnings.lines.join(u'\n').toStdString();
    }
    {
        Warnings warnings;
        // The line source would answer here, yet it must not be used: resolving a line takes the
        // mode as its input. The tun fields come from other sources and survive.
        const RuntimeCapture noMode = captureRuntimeContext({fails("no mode"), line, tun, real});
        EXPECT_EQ(noMode.mode, std::nullopt);
        EXPECT_EQ(noMode.selectedLine, std::nullopt) << "no line is resolved without a mode";
        EXPECT_EQ(noMode.tunConfigured, true);
        // One failure gives one warning; the line that was skipped as a consequence is not
        // reported on its own.
        EXPECT_EQ(warnings.lines.size(), 1);
        EXPECT_TRUE(warnings.has(QStringLiteral("[UploadBundleBuilder] capture mode failed: no mode")));
    }
    {
        Warnings warnings;
        // The reverse dependency does not exist: a line that cannot be resolved leaves the mode in
        // place, and the warning says which mode was kept.
        const RuntimeCapture noLine = captureRuntimeContext(
            {mode, [](const QString &) -> std::optional<SelectedLineResolution> { throw std::runtime_error("groups"); },
             tun, real});
        EXPECT_EQ(noLine.mode, QStringLiteral("rule"));
        EXPECT_EQ(noLine.selectedLine, std::nullopt);
        EXPECT_TRUE(warnings.has(QStringLiteral("[UploadBundleBuilder] resolve selected line failed (mode=rule kept): groups")));
    }
    {
        Warnings warnings;
        // One settings read feeds the enable flag, the stack and the device, so they go missing
        // together. The run state is missing too, although its source would have answered false.
        const RuntimeCapture noTun =
            captureRuntimeContext({mode, line, []() -> Tun { throw std::runtime_error("settings unreadable"); }, real});
        EXPECT_EQ(noTun.mode, QStringLiteral("rule"));
        EXPECT_TRUE(noTun.selectedLine);
        EXPECT_EQ(noTun.tunConfigured, std::nullopt);
        EXPECT_EQ(noTun.tunStack, std::nullopt);
        EXPECT_EQ(noTun.tunDevice, std::nullopt);
        EXPECT_EQ(noTun.tunReal, std::nullopt);
        EXPECT_TRUE(warnings.has(QStringLiteral("[UploadBundleBuilder] capture tun failed: settings unreadable")));
    }
    {
        // The settings read, the run state not: what was read stays.
        const RuntimeCapture noReal =
            captureRuntimeContext({mode, line, tun, []() -> bool { throw std::runtime_error("no state"); }});
        EXPECT_EQ(noReal.tunConfigured, true);
        EXPECT_EQ(noReal.tunDevice, QStringLiteral("utun3"));
        EXPECT_EQ(noReal.tunReal, std::nullopt);
    }
}

TEST(RuntimeSnapshot, KeysComeInTheirOrderWithTheAutoConfigKeysOnlyWhenTheSystemAnswered)
{
    // The three lists are the expected key order cut at the place where the automatic-proxy keys
    // go in. Adding a key to the snapshot means adding it here at the same position.
    const QStringList head{"mode", "selected_line", "routed_lines", "routed_lines_count", "routed_lines_truncated",
                           "failover_tracked", "tun_configured", "tun_real", "tun_stack", "tun_device",
                           "system_proxy_enabled", "system_proxy_failed", "mixed_port",
                           "macos_system_proxy_needs_privilege", "macos_system_proxy_clear_needs_privilege",
                           "system_proxy_needs_privilege_offer_active", "system_proxy_elevated_unconfirmed",
                           "mixed_port_probe", "mixed_port_b0_forensics"};
    const QStringList autoConfig{"macos_system_proxy_shadowed_by_auto_config", "macos_proxy_auto_config_enabled",
                                 "macos_proxy_auto_discovery_enabled", "macos_proxy_auto_config_url"};
    const QStringList tail{"system_dns_rescue_enabled", "is_running", "core_status", "core_ipc_health", "core_startup",
                           "profile_label", "group_count"};

    // The detail is left unset, which is how the system not answering looks to the builder: the
    // four automatic-proxy keys are absent, not null or false.
    FakeSources unanswered;
    const Json without = runTask(buildRuntimeSnapshot(kCapture, unanswered.sources()));
    EXPECT_EQ(captureKeysOf(without), head + tail);
    // The classification was asked for exactly once, with the configured port, even though it gave
    // nothing.
    EXPECT_EQ(unanswered.classified, QList<qint64>{7890});
    EXPECT_EQ(without["tun_stack"], "gvisor");
    EXPECT_EQ(without["tun_device"], "utun7");
    EXPECT_EQ(without["tun_real"], false);
    EXPECT_EQ(without["system_proxy_needs_privilege_offer_active"], true);
    EXPECT_EQ(without["core_startup"], "ready(812ms)");

    FakeSources answered;
    // Only the verdict and one flag are set; auto discovery and the URL keep their defaults, which
    // the last two checks expect as false and as empty text.
    MacosApplyDetail detail;
    detail.verdict = MacosApplyVerdict::shadowedByAutoConfig;
    detail.state.autoConfigEnabled = true;
    answered.detail = detail;
    const Json with = runTask(buildRuntimeSnapshot(kCapture, answered.sources()));
    EXPECT_EQ(captureKeysOf(with), head + autoConfig + tail);
    EXPECT_EQ(with["macos_system_proxy_shadowed_by_auto_config"], true);
    EXPECT_EQ(with["macos_proxy_auto_config_enabled"], true);
    EXPECT_EQ(with["macos_proxy_auto_discovery_enabled"], false);
    EXPECT_EQ(with["macos_proxy_auto_config_url"], "") << "a missing URL is sent as empty text";
}

TEST(RuntimeSnapshot, AFailingSectionLeavesItsKeysOutAndTheRestGoesOn)
{
    Warnings warnings;
    FakeSources failing;
    // Two sections fail in the same snapshot, one by a plain throw and one inside a coroutine, to
    // show that neither takes the other or the rest down.
    failing.systemProxyThrows = true;
    failing.detailThrows = true;
    const Json j = runTask(buildRuntimeSnapshot(kCapture, failing.sources()));
    // mixed_port is missing although the port source answered: it belongs to the section that
    // failed on the flags, and that section's keys come or go together.
    for (const char *key : {"system_proxy_enabled", "mixed_port", "system_proxy_elevated_unconfirmed",
                            "macos_proxy_auto_config_enabled"})
        EXPECT_FALSE(j.contains(key)) << key;
    // The port was read before the flags failed: the forensics still look at it.
    EXPECT_EQ(failing.forensicsPorts, QList<int>{7890});
    EXPECT_EQ(failing.classified, QList<qint64>{7890});
    // These keys come from sections on both sides of the failing ones, so the builder neither
    // stopped early nor threw away what it had written.
    for (const char *key : {"tun_device", "mixed_port_probe", "system_dns_rescue_enabled", "core_startup", "group_count"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_TRUE(warnings.has(QStringLiteral("[upload-bundle snapshot] system_proxy fields failed: flags gone")));
    EXPECT_TRUE(warnings.has(QStringLiteral("[upload-bundle snapshot] macos auto-config field failed: scutil hung")));

    // Without a configured port the system is not asked about it.
    FakeSources noPort;
    noPort.port = std::nullopt;
    // A default capture has no field set, so mode and tun_configured are left out altogether
    // instead of being written as null.
    const Json k = runTask(buildRuntimeSnapshot(RuntimeCapture{}, noPort.sources()));
    EXPECT_TRUE(noPort.classified.isEmpty());
    // The forensics still run without a configured port and are handed 0 in its place, while the
    // classification is skipped.
    EXPECT_EQ(noPort.forensicsPorts, QList<int>{0});
    EXPECT_FALSE(k.contains("mixed_port"));
    EXPECT_FALSE(k.contains("mode"));
    EXPECT_FALSE(k.contains("tun_configured"));
}

TEST(RuntimeSnapshot, TheStartUpStateReadsAsItsForm)
{
    EXPECT_EQ(startupStateText(StartupState::idle()), QStringLiteral("idle"));
    EXPECT_EQ(startupStateText(StartupState::connecting(3)), QStringLiteral("connecting(attempt 3)"));
    // The number is a duration in milliseconds, so 1234 reads as ready(1234ms); the empty second
    // argument adds nothing to the text.
    EXPECT_EQ(startupStateText(StartupState::ready(1234, std::nullopt)), QStringLiteral("ready(1234ms)"));
    EXPECT_EQ(startupStateText(StartupState::failed(StartupFailureReason::retryFailed)),
              QStringLiteral("failed(retryFailed)"));
}
