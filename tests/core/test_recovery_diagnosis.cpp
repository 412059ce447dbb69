// The recovery diagnosis: the primary cause of its two checks against a real
// listener on the mixed port, the bound on a slow check, the cache, and the
// summary copied for support.

#include "core/core_recovery_manager.h"
#include "models/state/app_state_providers.h"
#include "core/recovery_diagnosis.h"
#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QSysInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

// Builds a check that answers at once with the given cause; nullopt stands for a check that found
// nothing. When runs is given, each run adds one to it, so the counter must outlive the check.
DiagnosisCheck finding(std::optional<DiagnosisCause> cause, int *runs = nullptr)
{
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
    // closure has to live until the run ends.
    return [cause, runs]() -> QCoro::Task<DiagnosisProblem> {
        if (runs != nullptr)
            ++*runs;
        co_return DiagnosisProblem{cause, QStringLiteral("[recovery-diagnosis] scripted")};
    };
}

class RecoveryDiagnosisTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink outlasts a single test and captures this, so TearDown has to replace it before
        // the fixture goes away.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        // Port 0 lets the system choose a free port, which serverPort() can report only after
        // listen(). The listener stays open, so the port check finds that port taken until a test
        // closes it.
        listener.listen(QHostAddress::LocalHost, 0);
        ClashConfig core;
        core.mixedPort = listener.serverPort();
        container.set(patchClashConfigProvider, core);
    }
    void TearDown() override { setAppLogListSink({}); }
    DiagnosisResult once() { return runTask(diagnosis.runRecoveryDiagnosisOnce(StartupFailureReason::retryFailed)); }

    // Members are destroyed in reverse order: the diagnosis goes before the manager, and both
    // before the container they refer to.
    ProviderContainer container;
    CoreRecoveryManager manager{container};
    RecoveryDiagnosis diagnosis{manager, container};
    QTcpServer listener;
    QStringList logs;
};

// The real port check runs here against the listener, and only the system proxy check is scripted.
// A taken port is listed among the problems but never becomes the primary cause: the second row
// has port7890Occupied and still expects none. The label keeps its 7890 whatever port the system
// chose.
TEST_F(RecoveryDiagnosisTest, ThePrimaryCauseOfBothChecks)
{
    struct Row
    {
        std::optional<DiagnosisCause> systemProxy;
        bool portTaken;
        std::optional<DiagnosisCause> primary;
        const char *summary;
    };
    // Rows with the port taken must come first, because closing the listener is not undone for
    // later rows.
    const Row rows[] = {
        {DiagnosisCause::systemProxyCoexisting, true, DiagnosisCause::systemProxyCoexisting,
         "problems=systemProxyCoexisting,port7890Occupied, primary=systemProxyCoexisting)"},
        {std::nullopt, true, std::nullopt, "problems=port7890Occupied, primary=none)"},
        {DiagnosisCause::systemProxyResidual, false, DiagnosisCause::systemProxyResidual,
         "problems=systemProxyResidual, primary=systemProxyResidual)"},
        {std::nullopt, false, std::nullopt, "problems=, primary=none)"},
    };
    for (const Row &row : rows) {
        // Without this the second row would be answered from the first row's cached pass.
        diagnosis.invalidateDiagnosis();
        logs.clear();
        if (!row.portTaken)
            listener.close();
        diagnosis.setSystemProxyCheck(finding(row.systemProxy));
        EXPECT_EQ(once().primary, row.primary) << row.summary;
        EXPECT_TRUE(logs.join('\n').contains(QStringLiteral("[recovery-diagnosis] pass complete (reason=retryFailed, ") +
                                             QLatin1String(row.summary)))
            << logs.join('\n').toStdString();
    }
}

TEST_F(RecoveryDiagnosisTest, ASlowCheckFindsNothingAfterHalfASecond)
{
    diagnosis.setSystemProxyCheck([]() -> QCoro::Task<DiagnosisProblem> {
        // The sleep is ten times the half second a check is given, so the residual cause it would
        // return must not reach the result.
        co_await bw::clock().sleep(5000);
        co_return DiagnosisProblem{DiagnosisCause::systemProxyResidual, QStringLiteral("late")};
    });
    diagnosis.setPortCheck(finding(std::nullopt));
    EXPECT_EQ(once().primary, std::nullopt);
}

TEST_F(RecoveryDiagnosisTest, OnePassIsCachedUntilAnOutcomeInvalidatesIt)
{
    int runs = 0;
    diagnosis.setSystemProxyCheck(finding(DiagnosisCause::systemProxyCoexisting, &runs));
    diagnosis.setPortCheck(finding(std::nullopt));
    // Both calls are made before either is awaited; awaiting a before calling b would test the
    // cache alone. The lambda is a named local because the coroutine uses its reference captures
    // until it ends.
    auto two = [&]() -> QCoro::Task<> {
        auto a = diagnosis.runRecoveryDiagnosisOnce(StartupFailureReason::retryFailed);
        auto b = diagnosis.runRecoveryDiagnosisOnce(StartupFailureReason::retryFailed);
        co_await a;
        co_await b;
    };
    runTask(two());
    once();
    EXPECT_EQ(runs, 1) << "single flight, then the cache";

    // Resetting the manager empties the cache without a call to invalidateDiagnosis, so the next
    // pass runs the check again and the count goes from 1 to 2.
    manager.reset(); // a silent reset
    EXPECT_FALSE(diagnosis.cached());
    once();
    EXPECT_EQ(runs, 2);

    // Invalidated while running: the caller gets its answer, the cache stays empty.
    diagnosis.setSystemProxyCheck([&]() -> QCoro::Task<DiagnosisProblem> {
        diagnosis.invalidateDiagnosis();
        co_return DiagnosisProblem{DiagnosisCause::systemProxyCoexisting, QStringLiteral("d")};
    });
    // Drops the pass cached just above. Otherwise that answer, which has the same cause, would be
    // returned and the new check would never run.
    diagnosis.invalidateDiagnosis();
    EXPECT_EQ(once().primary, DiagnosisCause::systemProxyCoexisting);
    EXPECT_FALSE(diagnosis.cached());
}

TEST(ClientDiagnosticText, HasItsLinesInOrderEachEndedAndLeavesOutWhatIsUnknown)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    ClientDiagnosticFacts full;
    full.version = QStringLiteral("1.4.0+512");
    full.coreStatus = QStringLiteral("connected");
    full.recoveryState = QStringLiteral("failed");
    full.failureReason = QStringLiteral("startupIpcTimeout");
    full.manualFailureStreak = 4;
    full.osVersion = QStringLiteral("14.5");
    full.localTime = at;
    // Copied after every field of full is set, so both rows share the system and time lines in
    // tail. The three optionals reset below lose their lines, while the streak is a plain number
    // and is printed even at 0.
    ClientDiagnosticFacts bare = full;
    bare.version.reset();
    bare.failureReason.reset();
    bare.coreStatus.reset();
    bare.manualFailureStreak = 0;
    const QString head = QStringLiteral("客户端诊断信息（请发送给客服）\n-----------------------------\n品牌: Brindlewave\n");
    const QString tail = QStringLiteral("系统: macos 14.5\n时间: ") + at.toString(Qt::ISODate) + u'\n';
    const struct
    {
        const char *name;
        ClientDiagnosticFacts facts;
        QString body;
    } rows[] = {
        {"every value", full,
         QStringLiteral("版本: 1.4.0+512\n当前核心状态: connected\n恢复状态: failed\n失败原因: startupIpcTimeout\n"
                        "手动重试连续失败: 4\n")},
        {"unknown version and status, no reason", bare, QStringLiteral("恢复状态: failed\n手动重试连续失败: 0\n")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(formatClientDiagnosticText(row.facts), head + row.body + tail) << row.name;
    EXPECT_EQ(at.toString(Qt::ISODate), QStringLiteral("2026-03-04T05:06:07")) << "local time, as ISO 8601";
}

TEST_F(RecoveryDiagnosisTest, TheSummaryReadsTheManagerTheCoreAndTheClock)
{
    // With the clock held still, the time in the text and the time in the expectation are the
    // same; on a running clock a second could pass between them.
    test::ScopedFakeClock clock;
    container.set(coreStatusProvider, CoreStatus::connecting);
    const QString text = buildClientDiagnosticText(manager, container);
    EXPECT_TRUE(text.contains(QStringLiteral("\n当前核心状态: connecting\n恢复状态: idle\n手动重试连续失败: 0\n系统: macos ") +
                              QSysInfo::productVersion() + QStringLiteral("\n时间: ") +
                              clock->localNow().toString(Qt::ISODate) + u'\n'))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("失败原因"))) << "an idle manager has no reason";
    EXPECT_TRUE(text.endsWith(u'\n'));
}

} // namespace
