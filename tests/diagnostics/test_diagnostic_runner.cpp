// The diagnosis runner on a fake clock with scripted checks: the order of
// its items, the one retry, the single run, the upload's bounded wait and
// cache, and the start-up failure record as the writer leaves it.

#include "diagnostics/core_checks.h"
#include "diagnostics/device_facts.h"
#include "diagnostics/diagnostic_runner.h"
#include "diagnostics/local_checks.h"
#include "diagnostics/network_checks.h"
#include "platform/paths.h"
#include "shell/app_startup.h"
#include "shell/startup_failure.h"
#include "shell/startup_failure_report.h"
#include "support/fake_clock.h"
#include "support/free_port.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::test;

namespace {

// Answers its statuses in turn (the last one from then on), after waitMs.
class ScriptedCheck final : public DiagnosticCheck
{
public:
    // A null runs pointer means the runs go uncounted. The counter belongs to the caller and has
    // to outlive the check.
    ScriptedCheck(QString id, int order, QList<DiagnosticStatus> statuses, int *runs = nullptr, qint64 waitMs = 0)
        : m_id(std::move(id)), m_order(order), m_statuses(std::move(statuses)), m_runs(runs), m_waitMs(waitMs)
    {
    }
    QString id() const override { return m_id; }
    int order() const override { return m_order; }
    QCoro::Task<DiagnosticFinding> run() override
    {
        // Post-increment gives the first run index 0. With {failed, passed} the first run answers
        // failed, the second passed, and a third would be clamped to index 1 and answer passed
        // again.
        const int call = m_calls++;
        // Counted before the wait, so a run that is still suspended has already been added.
        if (m_runs)
            ++*m_runs;
        // The sleep goes through the replaceable clock, so under a fake clock the check stays
        // pending until a test moves time. With waitMs 0 it never suspends.
        if (m_waitMs > 0)
            co_await bw::clock().sleep(m_waitMs);
        DiagnosticFinding f;
        f.id = m_id;
        f.status = m_statuses.value(std::min<qsizetype>(call, m_statuses.size() - 1));
        co_return f;
    }

private:
    QString m_id;
    int m_order;
    QList<DiagnosticStatus> m_statuses;
    int *m_runs;
    qint64 m_waitMs;
    // Kept per object: a retry only reaches the second status if the runner runs the same check
    // object again.
    int m_calls = 0;
};

// Keeps the list order, so comparing the result with an expected list tests the sorting as well as
// the membership.
QStringList ids(const QList<DiagnosticFinding> &items)
{
    QStringList out;
    for (const DiagnosticFinding &f : items)
        out.append(f.id);
    return out;
}

const auto kPassed = DiagnosticStatus::passed;
const auto kFailed = DiagnosticStatus::failed;

// Supplies every input except buildChecks, which each test sets before it constructs its runner.
class DiagnosticRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(Paths::tempDir()));
        // Reads m_listingOk when called, not when set up, so a test can still change the flag
        // after SetUp.
        m_in.processes = [this]() -> QCoro::Task<ProcessListing> { co_return ProcessListing{{}, m_listingOk}; };
        m_in.securityProducts = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        // Always reports one blocker, which is why env_rival_proxy_app turns up in the expected
        // lists without being among the scripted checks.
        m_in.envBlockers = [](std::shared_ptr<EnvBlockerContext>) -> QCoro::Task<QList<DiagnosticFinding>> {
            DiagnosticFinding f;
            f.id = QStringLiteral("env_rival_proxy_app");
            co_return QList<DiagnosticFinding>{f};
        };
        m_in.appVersion = [] { return std::optional<QString>(QStringLiteral("3.1.0")); };
        // Gives "abcd" followed by 60 times "a", so the two ends differ and the masked form in the
        // report shows which characters were kept.
        m_in.fingerprint = []() -> QCoro::Task<std::optional<QString>> {
            co_return QString(64, QLatin1Char('a')).replace(0, 4, QStringLiteral("abcd"));
        };
        // Uses the real reader: a test decides whether there is a failure item by writing the
        // record file or leaving it out.
        m_in.startupFailure = [] { return readLastStartupFailure(); };
    }
    // Declared first and therefore destroyed last, after the other members of the fixture.
    ScopedFakeClock m_clock;
    TempAppRoot m_root;
    DiagnosticRunnerInputs m_in;
    DiagnosticReportCache m_cache;
    // False makes the process listing report failure, which adds the process_enumeration item to
    // the report.
    bool m_listingOk = true;
    int m_builds = 0;
};

TEST_F(DiagnosticRunnerTest, ItemsComeInKeyOrderWithOneRetryAndTheTrailingFacts)
{
    // Set before the run so that the trailing process_enumeration item is expected here.
    m_listingOk = false;
    StartupFailure failure;
    failure.step = StartupStage::unknown;
    failure.title = QStringLiteral("核心未能启动");
    // The record is stamped 2 * 3600000 = 7200000 ms before the fake now, which the report has to
    // render as two hours ago.
    const QByteArray record = startupFailureReportJson(failure, m_clock->nowMs() - 2 * 3600000);
    QFile file(Paths::tempDir() + QLatin1Char('/') + startupFailureFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(record);
    // Closing flushes the bytes to disk before the runner's reader opens the same file.
    file.close();

    int dnsRuns = 0;
    // A port nobody listens on keeps the port check independent of what else runs on the machine.
    const quint16 freePort = unusedLoopbackPort();
    m_in.buildChecks = [&](DetectionReader) {
        auto stopped = [] { return false; };
        // Pushed out of order on purpose. network_type (20) has to overtake time_drift (30), while
        // time_drift and vpn_conflict share 30 and must keep the order in which they were pushed.
        // The same holds for system_proxy and tun_mode at 90.
        CheckList c;
        c.push_back(std::make_unique<ScriptedCheck>("time_drift", 30, QList{kPassed}));
        c.push_back(std::make_unique<ScriptedCheck>("network_type", 20, QList{kPassed}));
        c.push_back(std::make_unique<ScriptedCheck>("vpn_conflict", 30, QList{kPassed}));
        // Fails once and then passes, so a single retry is enough to turn the finding around.
        c.push_back(std::make_unique<ScriptedCheck>("dns_resolution", 40, QList{kFailed, kPassed}, &dnsRuns));
        c.push_back(std::make_unique<ScriptedCheck>("api_connectivity", 50, QList{kPassed}));
        NodeConnectivityCheck::Inputs node;
        node.proxyRunning = stopped;
        // With the proxy stopped this check contributes no item, and neither does CoreErrorsCheck
        // below. That leaves 12 of the 14 checks in the expected list.
        c.push_back(std::make_unique<NodeConnectivityCheck>(node));
        c.push_back(std::make_unique<PortConflictCheck>(stopped, [freePort] { return int(freePort); }));
        // Pushed after the port check but listed before it, because the port check's own order
        // places it between 75 and the 90 of system_proxy.
        c.push_back(std::make_unique<ScriptedCheck>("helper_port_occupancy", 75, QList{kPassed}));
        c.push_back(std::make_unique<ScriptedCheck>("system_proxy", 90, QList{kPassed}));
        c.push_back(std::make_unique<ScriptedCheck>("tun_mode", 90, QList{kPassed}));
        c.push_back(std::make_unique<CoreErrorsCheck>(stopped, [] { return QList<Log>(); }));
        c.push_back(std::make_unique<ScriptedCheck>("core_binary_verdict", 320, QList{kPassed}));
        // Pushed after core_binary_verdict (320), yet its 97 has to bring it out first.
        c.push_back(std::make_unique<ScriptedCheck>("core_ipc_liveness", 97, QList{kPassed}));
        c.push_back(std::make_unique<ScriptedCheck>("macos_core_authorization", 325, QList{kPassed}));
        return c;
    };
    DiagnosticRunner runner(m_in, m_cache);
    const qint64 started = m_clock->monotonicMs();
    // The retry delay is slept on the fake clock, so the helper has to move that clock for the
    // task to finish.
    const DiagnosticReport report = runTaskWithFakeClock(*m_clock, runner.runDiagnostics());

    // Twelve sorted check items come first, then the environment blocker, the failed process
    // listing and the start-up failure.
    EXPECT_EQ(ids(report.items),
              (QStringList{"network_type", "time_drift", "vpn_conflict", "dns_resolution", "api_connectivity",
                           "helper_port_occupancy", "port_conflict", "system_proxy", "tun_mode", "core_ipc_liveness",
                           "core_binary_verdict", "macos_core_authorization", "env_rival_proxy_app",
                           "process_enumeration", "startup_failure_log"}));
    EXPECT_EQ(dnsRuns, 2);
    // Index 3 is dns_resolution. The report keeps the result of the retry, not the first failure.
    EXPECT_EQ(report.items[3].status, kPassed);
    // A lower bound is enough: it shows that the runner waited before the second attempt.
    EXPECT_GE(m_clock->monotonicMs() - started, kNetworkRetryDelayMs);
    EXPECT_TRUE(report.items.last().detail.startsWith(QStringLiteral("2 小时前：核心未能启动（阶段=")));
    EXPECT_EQ(report.fingerprint, QStringLiteral("abcd****aaaa"));
    EXPECT_EQ(report.appVersion, QStringLiteral("3.1.0"));
    EXPECT_FALSE(runner.running());
}

TEST_F(DiagnosticRunnerTest, ACallDuringARunGetsTheEmptyReportAndTheUploadUsesTheCache)
{
    m_in.buildChecks = [this](DetectionReader) {
        ++m_builds;
        CheckList c;
        // The 1000 ms wait holds the run open while the other calls are made.
        c.push_back(std::make_unique<ScriptedCheck>("network_type", 20, QList{kPassed}, nullptr, 1000));
        return c;
    };
    DiagnosticRunner runner(m_in, m_cache);
    std::optional<DiagnosticReport> first;
    // The lambda captures nothing and takes pointers, because parameters are copied into the
    // coroutine frame. Captures would live in the temporary closure, which is gone after this
    // statement while the coroutine is still suspended.
    QCoro::Task<> running = [](DiagnosticRunner *r, std::optional<DiagnosticReport> *out) -> QCoro::Task<> {
        *out = co_await r->runDiagnostics();
    }(&runner, &first);
    // A QCoro task starts at once and runs to its first suspension, so the runner is already busy
    // here.
    ASSERT_TRUE(runner.running());
    // Time has not moved, so this call can only return by being turned away, not by waiting for
    // the first run.
    EXPECT_TRUE(runTask(runner.runDiagnostics()).items.isEmpty());
    const Json busy = runTask(runner.diagnosticReportForUpload());
    EXPECT_EQ(busy, (Json{{"pending", true}, {"reason", "diagnostic_already_running"}}));
    m_clock->advance(1000);
    // Waits for the suspended coroutine to be resumed and to store its report.
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    // No process_enumeration or startup_failure_log here: the listing succeeded and no record was
    // written.
    EXPECT_EQ(ids(first->items), (QStringList{"network_type", "env_rival_proxy_app"}));

    // Even 100 seconds later the upload answers from the cache, and m_builds staying at 1 proves
    // that no second run was started.
    m_clock->advance(100000);
    const Json cached = runTask(runner.diagnosticReportForUpload());
    EXPECT_EQ(cached, diagnosticReportToJson(*first));
    EXPECT_EQ(m_builds, 1);
}

TEST_F(DiagnosticRunnerTest, AnUploadWaitsFiveSecondsAndTheLateRunFillsTheCache)
{
    m_in.buildChecks = [](DetectionReader) {
        CheckList c;
        // 8000 ms outlasts the five seconds an upload is willing to wait.
        c.push_back(std::make_unique<ScriptedCheck>("api_connectivity", 50, QList{kPassed}, nullptr, 8000));
        return c;
    };
    DiagnosticRunner runner(m_in, m_cache);
    const Json late = runTaskWithFakeClock(*m_clock, runner.diagnosticReportForUpload());
    EXPECT_EQ(late, (Json{{"pending", true}, {"reason", "diagnostic_timeout_5s"}}));
    // Giving up the wait does not cancel the run.
    ASSERT_TRUE(runner.running());
    // 5000 ms have passed, so another 3000 bring the check to its 8000.
    m_clock->advance(3000);
    ASSERT_TRUE(waitUntil([&] { return !runner.running(); }));
    // The clock stands still during this call. A fresh run would hang on its 8000 ms wait, so the
    // items must come from the cache.
    const Json after = runTask(runner.diagnosticReportForUpload());
    ASSERT_TRUE(after.contains("items"));
    EXPECT_EQ(after["items"][0]["id"], "api_connectivity");
}

TEST(StartupFailureRecord, OnlyAVersionOneRecordWithATimeIsRead)
{
    ScopedFakeClock clock;
    const qint64 now = clock->nowMs();
    // Builds an event of a given age and returns the text shown for it. The digest has blanks
    // around it to show that they are trimmed.
    const auto item = [now](qint64 ageHours) {
        DiagnosticEvent e;
        e.timestampMs = now - ageHours * 3600000;
        e.title = QStringLiteral("T");
        e.stage = QStringLiteral("core");
        e.category = QStringLiteral("c");
        e.redactedDigest = QStringLiteral("  digest \n");
        return startupFailureItem(e, now).detail;
    };
    EXPECT_EQ(item(2), QStringLiteral("2 小时前：T（阶段=core，分类=c）\n---\ndigest"));
    // 24 hours is where the text changes to days. Days are rounded down, so 30 hours also reads as
    // one day.
    EXPECT_EQ(item(24), QStringLiteral("1 天前：T（阶段=core，分类=c）\n---\ndigest"));
    EXPECT_EQ(item(30), QStringLiteral("1 天前：T（阶段=core，分类=c）\n---\ndigest"));

    // Covers empty input, JSON that is no object, a truncated object, another version, a missing
    // time, and fields of the wrong type. A version given as the string "1" is refused too.
    for (const char *text : {"", "[]", "{", "null", "{\"v\":2,\"timestamp_ms\":1}", "{\"v\":1}",
                             "{\"v\":1,\"timestamp_ms\":\"1\"}", "{\"v\":1,\"timestamp_ms\":1,\"stage\":5}",
                             "{\"v\":\"1\",\"timestamp_ms\":1}"})
        EXPECT_FALSE(parseStartupFailureRecord(QByteArray(text))) << text;
    // Version and time alone are enough: a missing stage becomes "unknown" and a missing title
    // stays empty.
    const std::optional<DiagnosticEvent> bare = parseStartupFailureRecord(QByteArrayLiteral("{\"v\":1,\"timestamp_ms\":5}"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->stage, QStringLiteral("unknown"));
    EXPECT_EQ(bare->title, QString());

    // Six characters give no masked form, while eight give the first four and the last four.
    EXPECT_EQ(maskFingerprint(QStringLiteral("123456")), std::nullopt);
    EXPECT_EQ(maskFingerprint(QStringLiteral("12345678")), QStringLiteral("1234****5678"));
}

// Counts how often the platform is asked.
class CountingPlatform final : public DevicePlatform
{
public:
    QString osRelease() const override
    {
        ++asked;
        return QStringLiteral("14.4.1");
    }
    QString hostName() const override { return QStringLiteral("studio"); }
    QString model() const override { return QStringLiteral("Mac14,3"); }
    // Mutable because osRelease() is const. Only that method counts, so one call stands for one
    // reading of the platform.
    mutable int asked = 0;
};

TEST(DeviceFacts, ThePlatformIsReadOnceAndTheHeaderCarriesItsFacts)
{
    CountingPlatform platform;
    // Declared after platform, so the override ends before the object it points to is destroyed.
    ScopedOverride<DevicePlatform *> usePlatform(installedDevicePlatform(), &platform);
    DeviceFacts facts;
    const auto first = facts.collectDeviceInfo();
    ASSERT_TRUE(first);
    // The platform returns the bare release number; the "macOS " prefix is added while the facts
    // are collected.
    EXPECT_EQ(first->value(QStringLiteral("os_version")), QStringLiteral("macOS 14.4.1"));
    EXPECT_EQ(first->value(QStringLiteral("model")), QStringLiteral("Mac14,3"));
    EXPECT_EQ(first->value(QStringLiteral("hostname")), QStringLiteral("studio"));
    (void)facts.collectDeviceInfo();
    // Two collections but one question to the platform: the second was served from what facts had
    // kept.
    EXPECT_EQ(platform.asked, 1);
    const std::optional<QString> header = deviceInfoHeaderFrom(facts.collectDeviceInfo());
    ASSERT_TRUE(header);
    // The expected text has no space after the colon, so the header has to carry compact JSON.
    EXPECT_TRUE(header->contains(QStringLiteral("\"os_version\":\"macOS 14.4.1\"")));
}

} // namespace
