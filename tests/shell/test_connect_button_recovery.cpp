// The connect button over the real recovery manager, installed the way the
// running app installs it (after the dashboard exists): the button leaves its
// recovering state when the core is back, and a recovery the user saw ends
// with "连接已恢复".

#include "core/core_recovery_hooks.h"
#include "core/core_recovery_manager.h"
#include "core/recovery_controller.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "pages/dashboard/dashboard_view_model.h"
#include "platform/state/provider_container.h"
#include "shell/connect_button_watch.h"
#include "support/fake_clock.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace bw;

// A restart that takes restartMs on the clock and leaves the core connected
// and the proxy running, as the controller's does.
class RestartingController final : public RecoveryController
{
public:
    explicit RestartingController(ProviderContainer &container) : m_container(container) {}
    bool isAttached() const override { return true; }
    bool desiredRunning() const override { return true; }
    void setDesiredRunning(bool, const QString &) override {}
    bool isStart() const override { return true; }
    QCoro::Task<std::optional<bool>> restartCoreAction(bool, bool) override
    {
        m_container.set(coreStatusProvider, CoreStatus::connecting);
        co_await bw::clock().sleep(restartMs);
        m_container.set(coreStatusProvider, CoreStatus::connected);
        co_return true;
    }
    QCoro::Task<void> shutdownCore(bool) override { co_return; }

    qint64 restartMs = 1000;

private:
    ProviderContainer &m_container;
};

class ConnectButtonRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container.set(initProvider, true);
        container.set(runTimeProvider, std::optional<qint64>(1));
        container.set(coreStatusProvider, CoreStatus::connected);
        globalState().setNavigator(&navigator);
        // The dashboard comes first, as the root view makes it before the
        // app controller and its manager.
        dashboard = std::make_unique<DashboardViewModel>(container);
        manager = std::make_unique<CoreRecoveryManager>(container);
        setCoreRecoveryView(manager.get());
        link = std::make_unique<ManagerRecoveryLink>(*manager);
        useLink.emplace(installedRecoveryLink(), link.get());
        watch = std::make_unique<ConnectButtonWatch>(container);
    }
    void TearDown() override
    {
        watch.reset();
        useLink.reset();
        link.reset();
        setCoreRecoveryView(nullptr);
        manager.reset();
        dashboard.reset();
        globalState().setNavigator(nullptr);
    }

    // The crash the link reports: the core went, recovery is scheduled.
    void crash()
    {
        container.set(coreStatusProvider, CoreStatus::disconnected);
        manager->scheduleAutoRecovery();
    }
    void advance(qint64 ms)
    {
        clock->advance(ms);
        QCoreApplication::processEvents();
    }

    bw::test::ScopedFakeClock clock;
    ProviderContainer container;
    RestartingController controller{container};
    const ScopedOverride<RecoveryController *> useController{installedRecoveryController(), &controller};
    QObject navigator;
    std::unique_ptr<DashboardViewModel> dashboard;
    std::unique_ptr<CoreRecoveryManager> manager;
    std::unique_ptr<ManagerRecoveryLink> link;
    std::optional<ScopedOverride<RecoveryLink *>> useLink;
    std::unique_ptr<ConnectButtonWatch> watch;
};

TEST_F(ConnectButtonRecoveryTest, TheButtonFollowsTheRecoveryBackToConnected)
{
    ASSERT_EQ(dashboard->label(), QStringLiteral("已连接"));
    crash();
    EXPECT_EQ(dashboard->label(), QStringLiteral("正在尝试恢复连接…"));
    advance(CoreRecoveryManager::kRetryDelayMs + controller.restartMs);
    ASSERT_EQ(manager->snapshot().state, CoreRecoveryUiState::idle);
    // The core was connected before the recovery cleared its state; only the
    // recovery's own change can move the button on.
    EXPECT_EQ(dashboard->label(), QStringLiteral("已连接"));
}

TEST_F(ConnectButtonRecoveryTest, ARecoveryTheUserSawEndsWithTheRecoveredNotice)
{
    struct Row
    {
        const char *name;
        qint64 restartMs;
        // The recovery dialog was opened at once (its opener marks it seen).
        bool dialogOpened;
        bool announced;
    };
    const Row rows[] = {
        {"over 10 s", 8000, false, true},
        {"short", 1000, false, false},
        {"short, dialog opened", 1000, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        controller.restartMs = row.restartMs;
        QSignalSpy notices(&globalState(), &GlobalState::noticeRequested);
        crash();
        if (row.dialogOpened)
            recoveryLink().setRecoverySurfaced(true);
        advance(CoreRecoveryManager::kRetryDelayMs + row.restartMs);
        ASSERT_EQ(manager->snapshot().state, CoreRecoveryUiState::idle);
        EXPECT_FALSE(manager->recoverySurfaced()) << "the success cleared the episode";
        EXPECT_EQ(watch->notice(), row.announced ? ConnectButtonWatch::recoveredText() : QString());
        EXPECT_EQ(notices.size(), row.announced ? 1 : 0);
        if (row.announced)
            EXPECT_EQ(notices.at(0).at(1).toString(), QStringLiteral("连接已恢复"));
        advance(ConnectButtonWatch::kNoticeMs);
        EXPECT_TRUE(watch->notice().isEmpty());
    }
}

} // namespace
