// The recovery diagnosis: the primary cause of its two checks against a real
// listener on the mixed port, the bound on a slow check, and the cache.

#include "core/core_recovery_manager.h"
#include "core/recovery_diagnosis.h"
#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "support/run_task.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

DiagnosisCheck finding(std::optional<DiagnosisCause> cause, int *runs = nullptr)
{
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
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        listener.listen(QHostAddress::LocalHost, 0);
        ClashConfig core;
        core.mixedPort = listener.serverPort();
        container.set(patchClashConfigProvider, core);
    }
    void TearDown() override { setAppLogListSink({}); }
    DiagnosisResult once() { return runTask(diagnosis.runRecoveryDiagnosisOnce(StartupFailureReason::retryFailed)); }

    ProviderContainer container;
    CoreRecoveryManager manager{container};
    RecoveryDiagnosis diagnosis{manager, container};
    QTcpServer listener;
    QStringList logs;
};

TEST_F(RecoveryDiagnosisTest, ThePrimaryCauseOfBothChecks)
{
    struct Row
    {
        std::optional<DiagnosisCause> systemProxy;
        bool portTaken;
        std::optional<DiagnosisCause> primary;
        const char *summary;
    };
    const Row rows[] = {
        {DiagnosisCause::systemProxyCoexisting, true, DiagnosisCause::systemProxyCoexisting,
         "problems=systemProxyCoexisting,port7890Occupied, primary=systemProxyCoexisting)"},
        {std::nullopt, true, std::nullopt, "problems=port7890Occupied, primary=none)"},
        {DiagnosisCause::systemProxyResidual, false, DiagnosisCause::systemProxyResidual,
         "problems=systemProxyResidual, primary=systemProxyResidual)"},
        {std::nullopt, false, std::nullopt, "problems=, primary=none)"},
    };
    for (const Row &row : rows) {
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
    auto two = [&]() -> QCoro::Task<> {
        auto a = diagnosis.runRecoveryDiagnosisOnce(StartupFailureReason::retryFailed);
        auto b = diagnosis.runRecoveryDiagnosisOnce(StartupFailureReason::retryFailed);
        co_await a;
        co_await b;
    };
    runTask(two());
    once();
    EXPECT_EQ(runs, 1) << "single flight, then the cache";

    manager.reset(); // a silent reset
    EXPECT_FALSE(diagnosis.cached());
    once();
    EXPECT_EQ(runs, 2);

    // Invalidated while running: the caller gets its answer, the cache stays empty.
    diagnosis.setSystemProxyCheck([&]() -> QCoro::Task<DiagnosisProblem> {
        diagnosis.invalidateDiagnosis();
        co_return DiagnosisProblem{DiagnosisCause::systemProxyCoexisting, QStringLiteral("d")};
    });
    diagnosis.invalidateDiagnosis();
    EXPECT_EQ(once().primary, DiagnosisCause::systemProxyCoexisting);
    EXPECT_FALSE(diagnosis.cached());
}

} // namespace
