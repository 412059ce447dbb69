// The environment blocker scan on a fake clock: its triggers, single flight,
// dismissals, log gating and fail-open checks, with the process list from the
// ps stand-in where the matching matters.

#include "diagnostics/diagnostics_neighbours.h"
#include "diagnostics/env_blocker_scanner.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "standins/test_macos_fixture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "system_proxy/rival_apps.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace bw;
using namespace bw::test;

namespace {

class RecordingNeighbours final : public DiagnosticsNeighbours
{
public:
    void openConflictGuide(const QStringList &apps) override { guides.append(apps); }
    QList<QStringList> guides;
};

QStringList blockerIds(const QList<DiagnosticFinding> &findings)
{
    QStringList out;
    for (const DiagnosticFinding &f : findings)
        out.append(f.id);
    return out;
}

Json processes(std::initializer_list<const char *> comms)
{
    Json list = Json::array();
    int pid = 700;
    for (const char *comm : comms)
        list.push_back({{"pid", pid++}, {"comm", comm}});
    return list;
}

class EnvBlockerScannerTest : public MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        setAppLogListSink([this](const Log &l) { m_lines.append(l.payload); });
        m_probes.processes = [this]() -> QCoro::Task<ProcessListing> {
            ++m_listings;
            co_return ProcessListing{m_names, true};
        };
        m_probes.securityProducts = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        m_probes.corePresence = [this] { return m_presence; };
        m_probes.networkRestricted = [this] { return m_restricted; };
        m_probes.coreFingerprint = []() -> QCoro::Task<CoreFingerprintVerdict> {
            co_return CoreFingerprintVerdict::unchanged;
        };
    }
    void TearDown() override
    {
        setAppLogListSink({});
        MacosToolsTest::TearDown();
    }

    int linesWith(const QString &text) const
    {
        int n = 0;
        for (const QString &line : m_lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    ScopedFakeClock m_clock;
    ProviderContainer m_container;
    EnvBlockerProbes m_probes;
    QStringList m_names;
    CorePresence m_presence = CorePresence::ok;
    bool m_restricted = false;
    int m_listings = 0;
    QStringList m_lines;
};

TEST_F(EnvBlockerScannerTest, StartScansOnceThenEveryMinuteAndResumesAreDebounced)
{
    EnvBlockerScanner scanner(m_probes);
    scanner.start(m_container);
    waitUntil([&] { return linesWith(QStringLiteral("[env-blocker] scan (")) > 0; });
    EXPECT_EQ(linesWith(QStringLiteral("[env-blocker] scan (coreStatusChange) → 0 finding(s)")), 1);
    EXPECT_EQ(linesWith(QStringLiteral("[env-blocker] scan (")), 1) << m_lines.join('\n').toStdString();
    EXPECT_EQ(m_listings, 1);

    // The minute's scan runs; its unchanged result stays out of the log.
    m_clock->advance(kEnvScanIntervalMs);
    EXPECT_TRUE(waitUntil([&] { return m_listings == 2; }));
    EXPECT_EQ(linesWith(QStringLiteral("[env-blocker] scan (periodic)")), 0);

    // A status change scans at once.
    m_container.set(coreStatusProvider, CoreStatus::connecting);
    waitUntil([&] { return m_listings == 3; });
    scanner.stop();

    // Without the timer: a resume more than a minute after the last scan
    // scans; one 30 s later does not.
    m_clock->advance(kEnvScanIntervalMs + 1);
    scanner.scanOnResume();
    waitUntil([&] { return m_listings == 4; });
    m_clock->advance(30000);
    scanner.scanOnResume();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_listings, 4);
    EXPECT_EQ(linesWith(QStringLiteral("[env-blocker] scan (resume)")), 1);
}

TEST_F(EnvBlockerScannerTest, RivalAndVpnFromPsAreSortedBehindAMissingCore)
{
    m_probes.processes = [] () -> QCoro::Task<ProcessListing> {
        const RunningProcesses listed = co_await listRunningProcesses();
        co_return ProcessListing{listed.names, listed.ok};
    };
    set("/processes", processes({"/Applications/ClashX.app/Contents/MacOS/ClashX",
                                 "/Applications/FortiClient.app/Contents/MacOS/FortiClient", "/sbin/launchd"}));
    m_presence = CorePresence::allMissing;
    m_restricted = true;
    RecordingNeighbours neighbours;
    ScopedOverride<DiagnosticsNeighbours *> useNeighbours(installedDiagnosticsNeighbours(), &neighbours);

    EnvBlockerScanner scanner(m_probes);
    scanner.start(m_container);
    waitUntil([&] { return !scanner.blockers().isEmpty(); });
    EXPECT_EQ(blockerIds(scanner.blockers()), (QStringList{"env_core_integrity", "env_rival_proxy_app", "env_enterprise_vpn",
                                                    "env_network_restricted"}));
    EXPECT_EQ(scanner.blockers()[0].severity, BlockerSeverity::critical);
    EXPECT_TRUE(scanner.blockers()[1].detail.contains(QStringLiteral("ClashX")));
    EXPECT_TRUE(scanner.blockers()[2].detail.contains(QStringLiteral("FortiClient")));
    EXPECT_TRUE(scanner.hasCriticalFinding());

    // The rival banner's button opens the guide with the names found.
    scanner.runAction(QStringLiteral("env_rival_proxy_app"));
    ASSERT_EQ(neighbours.guides.size(), 1);
    EXPECT_EQ(neighbours.guides[0], QStringList{"ClashX"});

    // A coexisting verdict already has its own banner.
    m_container.set(proxyConflictVerdictProvider,
                    std::optional<ProxyConflictVerdict>(ProxyConflictVerdict::of(ConflictState::coexisting)));
    const QList<DiagnosticFinding> again = runTask(scanner.scan(QStringLiteral("manual")));
    EXPECT_FALSE(blockerIds(again).contains(QStringLiteral("env_rival_proxy_app")));
    EXPECT_TRUE(blockerIds(again).contains(QStringLiteral("env_enterprise_vpn")));
}

TEST_F(EnvBlockerScannerTest, SeverityComesBeforeOrderWhateverTheDeclarationOrder)
{
    QList<DiagnosticFinding> findings;
    for (const auto &[id, severity] : std::initializer_list<std::pair<const char *, BlockerSeverity>>{
             {"env_security_software", BlockerSeverity::info},
             {"env_network_restricted", BlockerSeverity::warning},
             {"env_core_integrity", BlockerSeverity::critical},
             {"env_core_binary_mutation", BlockerSeverity::warning},
             {"zz_unknown", BlockerSeverity::warning},
             {"env_bank_security_plugin", BlockerSeverity::warning}}) {
        DiagnosticFinding f;
        f.id = QString::fromLatin1(id);
        f.severity = severity;
        findings.append(f);
    }
    sortBlockerFindings(findings, envBlockerChecks());
    EXPECT_EQ(blockerIds(findings), (QStringList{"env_core_integrity", "env_core_binary_mutation", "env_bank_security_plugin",
                                          "env_network_restricted", "zz_unknown", "env_security_software"}));
}

TEST_F(EnvBlockerScannerTest, ADismissedBannerStaysAwayUntilTheScannerRestarts)
{
    m_names = {QStringLiteral("forticlient")};
    EnvBlockerScanner scanner(m_probes);
    scanner.start(m_container);
    waitUntil([&] { return scanner.blockers().size() == 1; });
    int changes = 0;
    QObject::connect(&scanner, &EnvBlockers::changed, [&] { ++changes; });

    scanner.dismiss(QStringLiteral("env_enterprise_vpn"));
    EXPECT_TRUE(scanner.blockers().isEmpty());
    EXPECT_EQ(changes, 1);
    // Another product changes the detail; the banner stays dismissed.
    m_names = {QStringLiteral("forticlient"), QStringLiteral("pangps")};
    runTask(scanner.scan(QStringLiteral("manual")));
    EXPECT_TRUE(scanner.blockers().isEmpty());
    EXPECT_EQ(blockerIds(scanner.lastResults()), QStringList{"env_enterprise_vpn"});

    scanner.stop();
    scanner.start(m_container);
    waitUntil([&] { return !scanner.blockers().isEmpty(); });
    EXPECT_TRUE(scanner.blockers()[0].detail.contains(QStringLiteral("Palo Alto GlobalProtect")));
}

TEST_F(EnvBlockerScannerTest, AThrowingCheckLogsOncePerHalfHourAndHidesOnlyItself)
{
    // The rate limit is process-wide: each run of this test has its own keys.
    static int round = 0;
    const QString broken = QStringLiteral("env_broken_%1").arg(++round);
    const QString unsure = QStringLiteral("env_unsure_%1").arg(round);
    QList<EnvBlockerCheck> checks = envBlockerChecks();
    checks.append({broken, 50, [] { return true; },
                   [](std::shared_ptr<EnvBlockerContext>) -> QCoro::Task<std::optional<DiagnosticFinding>> {
                       throw std::runtime_error("boom");
                       co_return std::nullopt;
                   }});
    checks.append({unsure, 51, []() -> bool { throw std::runtime_error("unsure"); }, {}});
    m_names = {QStringLiteral("forticlient")};
    EnvBlockerScanner scanner(m_probes, checks);
    const QString thrown =
        QStringLiteral("[env-blocker] check ") + broken + QStringLiteral(" threw (fail-open → null, rate-limited 30m): boom");
    const QString skipped = QStringLiteral("[env-blocker] check ") + unsure + QStringLiteral(" isApplicable threw");

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(blockerIds(runTask(scanner.scan(QStringLiteral("manual")))), QStringList{"env_enterprise_vpn"});
        m_clock->advance(10 * 60000 - 1);
    }
    EXPECT_EQ(linesWith(thrown), 1);
    EXPECT_EQ(linesWith(skipped), 1);
    m_clock->advance(3);
    runTask(scanner.scan(QStringLiteral("manual")));
    EXPECT_EQ(linesWith(thrown), 2);
    EXPECT_EQ(linesWith(skipped), 2);
}

TEST_F(EnvBlockerScannerTest, UnchangedPeriodicScansLogOneHeartbeatPerThirty)
{
    m_names = {QStringLiteral("forticlient")};
    EnvBlockerScanner scanner(m_probes);
    scanner.start(m_container);
    waitUntil([&] { return m_listings == 1; });
    for (int i = 0; i < 30; ++i) {
        m_clock->advance(kEnvScanIntervalMs);
        waitUntil([&] { return m_listings == i + 2; });
    }
    EXPECT_EQ(linesWith(QStringLiteral("[env-blocker] scan (periodic) → 1 finding(s) (×30 unchanged in last 30m)")), 1);
    EXPECT_EQ(linesWith(QStringLiteral("[env-blocker] scan (periodic)")), 1) << m_lines.join('\n').toStdString();

    // A changed result is written in full at once.
    m_names = {QStringLiteral("forticlient"), QStringLiteral("pangps")};
    m_clock->advance(kEnvScanIntervalMs);
    waitUntil([&] { return m_listings == 32; });
    EXPECT_EQ(linesWith(QStringLiteral("[env-blocker] scan (periodic) → 1 finding(s) | env_enterprise_vpn:warning/warning(")),
              1);
}

} // namespace
