// The keep-background-connection page's model: it follows the lifecycle only
// while open, reads the status at the opening and at each return to the
// foreground, and a read that ends after the page closed stores nothing.

#include "account/keep_background_page.h"

#include "platform/one_shot.h"
#include "support/fake_app_lifecycle.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Reads that answer when the test says so.
class HeldReader final : public BatteryExemptionReader
{
public:
    QCoro::Task<BatteryExemption> read() override
    {
        ++reads;
        OneShot<BatteryExemption> waiting = answer;
        co_return co_await waiting;
    }
    void answerWith(BatteryExemption value)
    {
        OneShot<BatteryExemption> due = std::exchange(answer, {});
        due.complete(value);
    }
    int reads = 0;
    OneShot<BatteryExemption> answer;
};

TEST(KeepBackgroundPage, OnThisDesktopTheGuideIsLoadedAndTheStatusUnknown)
{
    KeepBackgroundPageModel page;
    page.open();
    EXPECT_TRUE(page.guideLoaded());
    EXPECT_EQ(page.exemption(), BatteryExemption::unknown);
    EXPECT_EQ(page.statusText(), QStringLiteral("后台运行限制：未知"));
}

TEST(KeepBackgroundPage, ReadsAgainAtEachReturnWhileOpenAndStoresNothingOnceClosed)
{
    test::FakeAppLifecycle lifecycle(AppLifecycleState::hidden);
    const ScopedOverride<AppLifecycle *> useLifecycle(installedAppLifecycle(), &lifecycle);
    HeldReader reader;
    const ScopedOverride<BatteryExemptionReader *> useReader(installedBatteryExemptionReader(), &reader);
    KeepBackgroundPageModel page;
    page.open();
    EXPECT_EQ(lifecycle.observerCount(), 1);
    EXPECT_EQ(reader.reads, 1);
    reader.answerWith(BatteryExemption::exempt);
    EXPECT_EQ(page.exemption(), BatteryExemption::exempt);

    lifecycle.set(AppLifecycleState::inactive);
    EXPECT_EQ(reader.reads, 1) << "only a return to the foreground reads again";
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_EQ(reader.reads, 2);
    reader.answerWith(BatteryExemption::notExempt);
    EXPECT_EQ(page.exemption(), BatteryExemption::notExempt);

    // Closed before the read ends: nothing stored, no more lifecycle.
    lifecycle.set(AppLifecycleState::hidden);
    lifecycle.set(AppLifecycleState::resumed);
    page.close();
    EXPECT_EQ(lifecycle.observerCount(), 0);
    reader.answerWith(BatteryExemption::exempt);
    EXPECT_EQ(page.exemption(), BatteryExemption::notExempt);
    lifecycle.set(AppLifecycleState::hidden);
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_EQ(reader.reads, 3);
}

} // namespace
} // namespace bw
