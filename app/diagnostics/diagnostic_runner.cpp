/*
 * Runs the diagnosis and gathers its report. A run starts the process listing and the security
 * detection, goes through the sorted checks one at a time, then appends the extra findings and
 * fills the header. Apart from the checks themselves, each source is read under its own guard, so
 * that a failing one costs only its own part. The upload path prefers the cached report and
 * otherwise starts a run through the same entry point, which admits one run at a time. The lower
 * half wires the runner to the root container, the installed core client and the platform's
 * readers.
 */
#include "diagnostics/diagnostic_runner.h"

#include "api/device_fingerprint.h"
#include "api/session_tokens.h"
#include "core/core_client.h"
#include "core/core_executable.h"
#include "core/core_invoke_health.h"
#include "core/helper_client.h"
#include "diagnostics/core_checks.h"
#include "diagnostics/device_facts.h"
#include "diagnostics/diagnosis_inputs.h"
#include "diagnostics/diagnostics_neighbours.h"
#include "diagnostics/local_checks.h"
#include "diagnostics/network_checks.h"
#include "diagnostics/system_proxy_check.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/network_connectivity.h"
#include "platform/paths.h"
#include "platform/with_timeout.h"
#include "shell/app_shell_host.h"
#include "shell/app_startup.h"
#include "storage/vault/handoff_store.h"
#include "system_proxy/rival_apps.h"
#include "system_proxy/settlement_flags.h"
#include "system_proxy/tun_authorization.h"

#include <QFile>

#include <algorithm>
#include <typeinfo>

namespace bw {
namespace {

// The ids that earn a second try. They must match what the checks return from id(); a renamed
// check would lose its retry without any error.
bool isNetworkCheck(const QString &id)
{
    return id == QLatin1String("dns_resolution") || id == QLatin1String("api_connectivity") ||
           id == QLatin1String("node_connectivity");
}

// Completes the shot on every path: with the result, or with a default ProcessListing when there
// is no callback or it throws. The steps that await the shot would otherwise wait forever. Both
// parameters are taken by value because the coroutine keeps using them after its caller has moved
// on.
QCoro::Task<void> settleListing(OneShot<ProcessListing> shot, std::function<QCoro::Task<ProcessListing>()> work)
{
    ProcessListing listing;
    try {
        if (work)
            listing = co_await work();
    } catch (...) {
    }
    shot.complete(listing);
}

// Works like settleListing, with an empty list standing in for a failure. A reader of the shot
// therefore can't tell "nothing found" from "detection failed".
QCoro::Task<void> settleSecurity(OneShot<QStringList> shot, std::function<QCoro::Task<QStringList>()> work)
{
    QStringList names;
    try {
        if (work)
            names = co_await work();
    } catch (...) {
    }
    shot.complete(names);
}

// Turns both a missing callback and a throwing one into the fallback, so an optional header field
// can't end the run.
template <typename T>
T readOr(const std::function<T()> &read, T fallback)
{
    try {
        return read ? read() : fallback;
    } catch (...) {
        return fallback;
    }
}

} // namespace

std::optional<DiagnosticEvent> parseStartupFailureRecord(const QByteArray &text)
{
    // With exceptions switched off, malformed text gives a discarded value, which the object test
    // below turns away together with arrays and plain values.
    const Json doc = text.isEmpty() ? Json() : Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    const auto v = doc.find("v");
    // Compared as a number, so 1 and 1.0 both pass, while 2, "1" and true do not.
    if (v == doc.end() || !v->is_number() || v->get<double>() != 1.0)
        return std::nullopt;
    const auto stamp = doc.find("timestamp_ms");
    if (stamp == doc.end() || !stamp->is_number())
        return std::nullopt;
    // Takes the raw text again; the document parsed above serves for the checks on "v" and
    // "timestamp_ms" and for finding absent keys.
    std::optional<DiagnosticEvent> event = diagnosticEventFromJson(text);
    if (!event)
        return std::nullopt;
    // Only an absent key becomes "unknown". A key that is present keeps what
    // diagnosticEventFromJson made of it, even when that is empty.
    for (const auto &[key, field] : std::initializer_list<std::pair<const char *, QString DiagnosticEvent::*>>{
             {"brand", &DiagnosticEvent::brand},
             {"platform", &DiagnosticEvent::platform},
             {"stage", &DiagnosticEvent::stage},
             {"category", &DiagnosticEvent::category}})
        if (!doc.contains(key))
            (*event).*field = QStringLiteral("unknown");
    return event;
}

DiagnosticFinding startupFailureItem(const DiagnosticEvent &event, qint64 nowMs)
{
    // Whole hours, rounded down: 90 minutes give 1. Up to 23 the age is shown in hours, from 24 in
    // whole days, so 47 hours read as 1 day.
    const qint64 hours = (nowMs - event.timestampMs) / 3600000;
    const QString age = hours > 23 ? QString::number(hours / 24) + QStringLiteral(" 天前")
                                   : QString::number(hours) + QStringLiteral(" 小时前");
    QString detail = age + QStringLiteral("：") + event.title + QStringLiteral("（阶段=") + event.stage +
                     QStringLiteral("，分类=") + event.category + QStringLiteral("）");
    const QString digest = event.redactedDigest.trimmed();
    if (!digest.isEmpty())
        detail += QStringLiteral("\n---\n") + digest;
    DiagnosticFinding f;
    f.id = QStringLiteral("startup_failure_log");
    // Marked passed because the item tells of an earlier start and is no verdict on the present
    // state.
    f.status = DiagnosticStatus::passed;
    f.title = QStringLiteral("上次启动异常记录（仅供排查）");
    f.detail = detail;
    f.suggestion = event.summary;
    return f;
}

std::optional<QString> maskFingerprint(const std::optional<QString> &fingerprint)
{
    if (!fingerprint || fingerprint->size() < 8)
        return std::nullopt;
    // The mask is four stars whatever the length: "abcdef123456" becomes "abcd****3456".
    return fingerprint->left(4) + QStringLiteral("****") + fingerprint->right(4);
}

// Searches the directories in order and returns the first usable record, which need not be the
// newest. A missing, unreadable, malformed or outdated file only moves the search on to the next
// directory.
QCoro::Task<std::optional<DiagnosticEvent>> readLastStartupFailure()
{
    QStringList dirs;
    try {
        auto resolve = [] { return resolveStartupFailureDir(); };
        // Two layers of optional: the outer one is empty when the background call gave no result,
        // the inner one when there is no directory to name. Either way the temporary directory is
        // still searched.
        if (auto resolved = co_await runInBackground(std::move(resolve), kStartupFailureDirLimitMs))
            if (*resolved && !(*resolved)->isEmpty())
                dirs.append(**resolved);
    } catch (...) {
    }
    dirs.append(Paths::tempDir());
    for (const QString &dir : dirs) {
        // The guard sits inside the loop so that an exception over one directory doesn't keep the
        // next from being tried.
        try {
            QFile file(dir + QLatin1Char('/') + startupFailureFileName());
            if (!file.exists() || !file.open(QIODevice::ReadOnly))
                continue;
            const std::optional<DiagnosticEvent> event = parseStartupFailureRecord(file.readAll());
            // The limit is inclusive: a record exactly 14 days old, 1209600000 ms, is still
            // returned.
            if (event && clock().nowMs() - event->timestampMs <= kStartupFailureMaxAgeMs)
                co_return event;
        } catch (...) {
        }
    }
    co_return std::nullopt;
}

// Guards runChecked with m_running and caches its report only when it completes. A refused caller
// gets the empty report, not the one being made, and the cache stays as it was.
QCoro::Task<DiagnosticReport> DiagnosticRunner::runDiagnostics()
{
    if (m_running)
        co_return emptyDiagnosticReport();
    // Set before the first suspension, so a second call that comes in while this one waits finds
    // the flag already up.
    m_running = true;
    try {
        DiagnosticReport report = co_await runChecked();
        m_cache.store(report);
        m_running = false;
        co_return report;
    } catch (...) {
        // The flag must come down on this path too, or every later run would be refused. The
        // exception goes on to the caller, and the previous cached report remains.
        m_running = false;
        throw;
    }
}

// Does the work of one run without touching the flag or the cache, which belong to runDiagnostics.
// The order of the appends below is the order of the report's items.
QCoro::Task<DiagnosticReport> DiagnosticRunner::runChecked()
{
    // The process list and the security detection run beside the checks and
    // are shared by every step that needs them.
    OneShot<ProcessListing> listing;
    // The shot goes in by value and is awaited here through another copy, so copies must share one
    // result. The same holds for the security shot and for the copy the detection reader captures.
    QCoro::Task<void> listed = settleListing(listing, m_in.processes);
    OneShot<QStringList> security;
    QCoro::Task<void> detected = settleSecurity(security, m_in.securityProducts);
    DetectionReader detection = [security]() -> QCoro::Task<SecuritySoftwareDetection> {
        co_return SecuritySoftwareDetection{co_await security};
    };

    CheckList checks = m_in.buildChecks(detection);
    // Checks with equal order() keep the sequence in which buildChecks listed them, which keeps
    // the report's order the same from run to run.
    std::stable_sort(checks.begin(), checks.end(),
                     [](const auto &a, const auto &b) { return a->order() < b->order(); });
    QList<DiagnosticFinding> items;
    for (const auto &check : checks) {
        if (!check->isApplicable())
            continue;
        // A check has to turn its failures into a finding: an exception from run() isn't caught in
        // this function and would end the whole run without a report.
        DiagnosticFinding finding = co_await check->run();
        // Only a failed result is retried; a warning or a skipped check stands. The second finding
        // replaces the first whatever it says, so a DNS check that fails and then passes 3 s later
        // leaves one passed item.
        if (finding.status == DiagnosticStatus::failed && isNetworkCheck(check->id())) {
            co_await clock().sleep(kNetworkRetryDelayMs);
            finding = co_await check->run();
        }
        items.append(std::move(finding));
    }

    // Hands the results already gathered to the blocker checks through the context. The findings
    // are appended after the await has succeeded, so a failure adds none of them and leaves the
    // earlier items alone.
    try {
        auto context = std::make_shared<EnvBlockerContext>();
        context->injectedProcesses = co_await listing;
        context->injectedSecurityProducts = co_await security;
        const QList<DiagnosticFinding> blockers = co_await m_in.envBlockers(context);
        items.append(blockers);
    } catch (...) {
        appLog(QStringLiteral("[diagnostic] env-blocker probe failed (report continues): ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    // Kept apart from the block above so that the note on the process list still appears when the
    // blocker checks throw.
    try {
        const ProcessListing processes = co_await listing;
        if (std::optional<DiagnosticFinding> item = processEnumerationFinding(processes.ok))
            items.append(std::move(*item));
    } catch (...) {
        appLog(QStringLiteral("[diagnostic] process-enumeration skipped-row check failed: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }

    DiagnosticReport report;
    report.appVersion = readOr<std::optional<QString>>(m_in.appVersion, std::nullopt);
    report.osVersion = readOr<std::optional<QString>>(m_in.osVersion, std::nullopt);
    // Masked before it is stored, so the full fingerprint enters neither the cached report nor its
    // JSON. A failed read leaves the field unset and its key out of the JSON.
    try {
        if (m_in.fingerprint)
            report.fingerprint = maskFingerprint(co_await m_in.fingerprint());
    } catch (...) {
    }
    try {
        if (m_in.startupFailure)
            if (const std::optional<DiagnosticEvent> event = co_await m_in.startupFailure())
                items.append(startupFailureItem(*event, clock().nowMs()));
    } catch (...) {
    }
    // The compatible channel is reported for information, hence passed; without a reason there is
    // no item at all.
    if (const std::optional<QString> reason = readOr<std::optional<QString>>(m_in.compatReason, std::nullopt)) {
        DiagnosticFinding f;
        f.id = QStringLiteral("config_handoff_compat_mode");
        f.status = DiagnosticStatus::passed;
        f.title = QStringLiteral("配置通道：兼容模式");
        f.detail = *reason;
        items.append(std::move(f));
    }
    // The list is moved away here, so anything that adds an item has to come before this line.
    report.items = std::move(items);
    report.authRestoreSource = readOr<std::optional<QString>>(m_in.authRestoreSource, std::nullopt);
    report.fingerprintSource = readOr<std::optional<QString>>(m_in.fingerprintSource, std::nullopt);
    // Taken at the end of the run, so the report carries the time it was finished, not the time it
    // was started.
    report.createdAtUs = clock().nowUs();
    co_return report;
}

namespace {

Json pending(const QString &reason)
{
    Json out = Json::object();
    out["pending"] = true;
    out["reason"] = toStd(reason);
    return out;
}

} // namespace

// Tries the cache, then a run of its own, and answers with a pending record on each path that
// gives no report.
QCoro::Task<Json> DiagnosticRunner::diagnosticReportForUpload()
{
    try {
        if (const std::optional<DiagnosticReport> cached = m_cache.cached())
            co_return diagnosticReportToJson(*cached);
    } catch (...) {
    }
    // Without this test runDiagnostics would refuse with the empty report, and the reason would
    // wrongly read diagnostic_returned_empty.
    if (m_running)
        co_return pending(QStringLiteral("diagnostic_already_running"));
    try {
        // The run goes on past the wait and fills the cache when it ends.
        const std::optional<DiagnosticReport> report = co_await withTimeout(runDiagnostics(), kUploadWaitMs);
        // No value means that the wait ran out. A later upload can then find the finished report
        // in the cache.
        if (!report)
            co_return pending(QStringLiteral("diagnostic_timeout_5s"));
        // A report without items says nothing about the machine, so it goes out as pending and not
        // as a clean result.
        if (report->items.isEmpty())
            co_return pending(QStringLiteral("diagnostic_returned_empty"));
        co_return diagnosticReportToJson(*report);
    } catch (const std::exception &error) {
        // Sends the type name of the exception and leaves out its message text. The name's form
        // depends on the compiler's library.
        co_return pending(QStringLiteral("diagnostic_error: ") + QString::fromLatin1(typeid(error).name()));
    } catch (...) {
    }
    // Reached only after an exception that does not derive from std::exception; the other paths
    // above have returned.
    co_return pending(QStringLiteral("diagnostic_error: unknown"));
}

// ---------------------------------------------------------------------------

CheckList buildDiagnosticChecks(DetectionReader detection)
{
    // Looked up at each read instead of once, so a check sees the container installed at the time
    // it runs. It may be null, and each reader below has an answer for that.
    auto container = []() -> ProviderContainer * { return installedRootContainer().current(); };
    // Makes a reader out of a pointer to a bool provider. A missing container and a throwing read
    // both give false, so false can also mean "not known".
    auto readBool = [container](auto provider) {
        return [container, provider]() -> bool {
            try {
                ProviderContainer *c = container();
                return c != nullptr && c->read(*provider);
            } catch (...) {
                return false;
            }
        };
    };
    const BoolReader running = readBool(&isStartProvider);
    const BoolReader tunEffective = readBool(&realTunEnableProvider);
    const BoolReader unconfirmed = readBool(&systemProxyUnconfirmedProvider);
    const BoolReader needsAdmin = readBool(&systemProxyNeedsElevationProvider);
    const BoolReader authorizedNotEffective = readBool(&systemProxyElevatedUnconfirmedProvider);
    // Gives 0 as the port when there is no container or the read throws.
    const IntReader mixedPort = [container]() -> int {
        try {
            ProviderContainer *c = container();
            return c != nullptr ? int(c->read(patchClashConfigProvider).mixedPort) : 0;
        } catch (...) {
            return 0;
        }
    };
    const BoolReader tunSetting = [container]() -> bool {
        try {
            ProviderContainer *c = container();
            return c != nullptr && c->read(patchClashConfigProvider).tun.enable;
        } catch (...) {
            return false;
        }
    };
    const BoolReader systemProxySetting = [container]() -> bool {
        try {
            ProviderContainer *c = container();
            return c != nullptr && c->read(networkSettingProvider).systemProxy;
        } catch (...) {
            return false;
        }
    };
    auto kinds = [] { return connectivitySource().kinds(); };

    CheckList checks;
    checks.push_back(std::make_unique<TimeDriftCheck>());
    checks.push_back(std::make_unique<NetworkTypeCheck>(kinds));
    checks.push_back(std::make_unique<VpnConflictCheck>(running, kinds));
    checks.push_back(std::make_unique<DnsResolutionCheck>(&diagnosticDnsHost, platformDnsResolver()));
    checks.push_back(std::make_unique<ApiConnectivityCheck>(
        &diagnosticApiHosts,
        platformApiProbe([running, mixedPort]() -> std::optional<quint16> {
            // While the proxy isn't running the probe gets no port at all, rather than a
            // configured port on which nothing of ours is listening.
            if (!running())
                return std::nullopt;
            return quint16(mixedPort());
        }),
        [] { return detectRunningConflicts(); }, [] { diagnosticsNeighbours().openConflictGuide({}); }));
    NodeConnectivityCheck::Inputs node;
    node.proxyRunning = running;
    // The container readers for this check answer a missing container with an empty value but let
    // exceptions through, unlike the bool and port readers above; the check has to deal with them.
    node.groups = [container] {
        ProviderContainer *c = container();
        return c != nullptr ? c->read(groupsProvider) : QList<Group>();
    };
    node.currentGroupName = [container]() -> std::optional<QString> {
        ProviderContainer *c = container();
        if (c == nullptr)
            return std::nullopt;
        const std::optional<Profile> profile = c->read(currentProfileProvider);
        return profile ? profile->currentGroupName : std::nullopt;
    };
    node.selectedProxy = [container](const QString &group) -> std::optional<QString> {
        ProviderContainer *c = container();
        return c != nullptr ? c->read(getSelectedProxyNameProvider(group)) : std::nullopt;
    };
    node.testUrl = [container] {
        ProviderContainer *c = container();
        return c != nullptr ? c->read(realTestUrlProvider(std::nullopt)) : QString();
    };
    node.delayTest = [](QString url, QString proxy) -> QCoro::Task<std::optional<qint64>> {
        CoreClient *client = CoreClient::installed().current();
        if (client == nullptr)
            co_return std::nullopt;
        // The order is swapped here: the callback takes the URL first, asyncTestDelay the proxy
        // name. Both are strings, so the compiler wouldn't notice a mix-up.
        const std::optional<Delay> delay = co_await client->asyncTestDelay(proxy, url);
        // Nothing comes back in three cases: no client, no delay record, or a record without a
        // value.
        co_return delay ? delay->value : std::nullopt;
    };
    checks.push_back(std::make_unique<NodeConnectivityCheck>(std::move(node)));
    checks.push_back(std::make_unique<PortConflictCheck>(running, mixedPort));
    HelperPortOccupancyCheck::Probes helperProbes = HelperPortOccupancyCheck::defaultProbes();
    // Replaces the default probe with the run's shared detection, so this check waits for the
    // result already under way. The liveness check below gets the same one.
    helperProbes.detection = detection;
    checks.push_back(std::make_unique<HelperPortOccupancyCheck>(helperPort(), std::move(helperProbes)));
    SystemProxyCheck::Inputs flags;
    flags.proxyRunning = running;
    flags.systemProxySetting = systemProxySetting;
    flags.mixedPort = mixedPort;
    flags.tunEffective = tunEffective;
    flags.unconfirmed = unconfirmed;
    flags.authorizedNotEffective = authorizedNotEffective;
    flags.needsAdmin = needsAdmin;
    checks.push_back(std::make_unique<SystemProxyCheck>(SystemProxyCheck::withSystemReaders(std::move(flags))));
    checks.push_back(std::make_unique<TunModeCheck>(tunSetting, running, tunEffective, processRunnerToolRun()));
    checks.push_back(std::make_unique<CoreErrorsCheck>(running, [container] {
        ProviderContainer *c = container();
        return c != nullptr ? readCoreLogs(*c) : QList<Log>();
    }));
    checks.push_back(std::make_unique<CoreBinaryVerdictCheck>(defaultFingerprintInputs()));
    // Its inputs are built from a live client, so without one the check is left out and the list
    // has thirteen entries instead of fourteen. The client is looked up when the list is built,
    // not when the check runs.
    if (CoreClient *client = CoreClient::installed().current()) {
        CoreIpcLivenessCheck::Inputs ipc = CoreIpcLivenessCheck::inputsFor(*client, CoreInvokeHealth::instance());
        ipc.detection = detection;
        checks.push_back(std::make_unique<CoreIpcLivenessCheck>(std::move(ipc)));
    }
    checks.push_back(std::make_unique<MacosCoreAuthorizationCheck>([] { return isCoreAuthorized(); },
                                                                   [] { return coreExecutablePath(); },
                                                                   processRunnerToolRun()));
    return checks;
}

DiagnosticRunnerInputs defaultDiagnosticRunnerInputs()
{
    DiagnosticRunnerInputs in;
    in.buildChecks = &buildDiagnosticChecks;
    // One set of probes serves both the runner's shared readings and the blocker checks, so the
    // two work with the same sources.
    const EnvBlockerProbes probes = defaultEnvBlockerProbes();
    in.processes = probes.processes;
    in.securityProducts = probes.securityProducts;
    // Fills in the probes only; the injected process list and security products were put into the
    // context by runChecked and must be left as they are.
    in.envBlockers = [probes](std::shared_ptr<EnvBlockerContext> context) {
        context->probes = probes;
        return runEnvBlockerChecks(std::move(context));
    };
    in.appVersion = []() -> std::optional<QString> {
        const std::optional<PackageInfo> &info = globalState().packageInfo();
        return info ? std::optional<QString>(info->version) : std::nullopt;
    };
    in.osVersion = []() -> std::optional<QString> {
        const QMap<QString, QString> facts = collectDeviceInfo();
        return facts.contains(QStringLiteral("os_version")) ? std::optional<QString>(facts.value(QStringLiteral("os_version")))
                                                            : std::nullopt;
    };
    in.fingerprint = [] { return getStoredFingerprint(); };
    in.startupFailure = [] { return readLastStartupFailure(); };
    // Ties the reason to the current core connection through the token's serial. Without a client
    // or a token the store is still asked, with no connection given.
    in.compatReason = []() -> std::optional<QString> {
        CoreClient *client = CoreClient::installed().current();
        std::optional<qint64> connection;
        if (client != nullptr)
            if (const std::optional<CoreConnectionToken> token = client->connectionToken())
                connection = qint64(token->serial);
        return compatModeReason(handoffStore(), connection);
    };
    in.authRestoreSource = [] { return sessionTokenRestoreState().tokenSource; };
    in.fingerprintSource = [] { return apiClientIdentity().fingerprintSource; };
    return in;
}

// Built on the first call with the default inputs and the process-wide cache, then shared; the
// one-run-at-a-time rule holds only among callers that use the same runner.
DiagnosticRunner &diagnosticRunner()
{
    static DiagnosticRunner runner(defaultDiagnosticRunnerInputs());
    return runner;
}

} // namespace bw
