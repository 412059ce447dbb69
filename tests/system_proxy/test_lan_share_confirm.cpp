// The once-per-installation confirmation of LAN sharing: when it asks, what
// it says about the device quota, and how allow-lan ends up.

#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "support/fake_page_neighbours.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "system_proxy/lan_share_confirm.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Runs toggleAllowLan against preferences held in memory, a provider container and a scripted
// answer in place of the dialog. Tests start with allow-lan already on and the acknowledgement not
// stored, so what they observe is whether the switch stays on or is rolled back.
class LanShareConfirmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePreferences.emplace(installedPreferences(), &prefs);
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        ClashConfig c = container.read(patchClashConfigProvider);
        c.allowLan = true;
        container.set(patchClashConfigProvider, c);
    }
    // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override { setAppLogListSink({}); }

    // Stands in for the dialog: it records the quota line it was given and returns the fixed
    // answer. The length of asked is therefore the number of times the user would have been asked.
    LanShareAsk answering(std::optional<bool> answer)
    {
        return [this, answer](QString quotaLine) -> QCoro::Task<std::optional<bool>> {
            asked.append(quotaLine);
            co_return answer;
        };
    }
    bool allowLan() { return container.read(patchClashConfigProvider).allowLan; }

    // Declared before the override that points to it, so the override is undone before the
    // preferences are destroyed.
    test::MemoryPreferences prefs;
    std::optional<ScopedOverride<Preferences *>> usePreferences;
    ProviderContainer container;
    QObject context;
    test::FakeAccountSession session;
    QStringList asked;
    QStringList logs;
    bool logged(const QString &line) const { return logs.contains(QStringLiteral("[APP] ") + line); }
};

TEST_F(LanShareConfirmTest, ConfirmingStoresTheAcknowledgementAndNothingAsksAgain)
{
    EXPECT_FALSE(readLanShareAcknowledged());
    EXPECT_TRUE(test::runTask(toggleAllowLan(&context, container, answering(true))));
    EXPECT_TRUE(allowLan());
    EXPECT_TRUE(readLanShareAcknowledged());
    EXPECT_EQ(asked.size(), 1);

    // The scripted answer is now false, so sharing would go off if the question were put again.
    EXPECT_TRUE(test::runTask(toggleAllowLan(nullptr, container, answering(false))));
    EXPECT_EQ(asked.size(), 1) << "acknowledged once: no dialog, even without a context";
    EXPECT_TRUE(allowLan());
}

TEST_F(LanShareConfirmTest, AnythingButConfirmSwitchesSharingBackOff)
{
    // false is an explicit refusal and the empty optional is a dialog that ended without an
    // answer; both must roll the switch back.
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        ClashConfig c = container.read(patchClashConfigProvider);
        // The previous pass left the switch off, so it is turned on again; otherwise the check
        // below would pass without a rollback.
        c.allowLan = true;
        container.set(patchClashConfigProvider, c);
        EXPECT_FALSE(test::runTask(toggleAllowLan(&context, container, answering(answer))));
        EXPECT_FALSE(allowLan());
        EXPECT_FALSE(readLanShareAcknowledged());
    }
}

TEST_F(LanShareConfirmTest, AContextThatIsGoneSwitchesSharingOffWithoutAsking)
{
    auto gone = std::make_unique<QObject>();
    QPointer<QObject> pointer(gone.get());
    // Destroying the object clears the QPointer, so the call receives a null context.
    gone.reset();
    // The answer would be true if asked, so a result of false comes from the missing context
    // alone.
    EXPECT_FALSE(test::runTask(toggleAllowLan(pointer, container, answering(true))));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(allowLan());
    EXPECT_TRUE(logged(QStringLiteral("[allow-lan] 确认弹窗时 context 未挂载,已回滚开关")));
}

TEST_F(LanShareConfirmTest, TheQuotaLineNamesTheLimitOnlyWhenThePlanHasOne)
{
    const QString lead = QStringLiteral("请注意：每台通过本机接入的设备都会占用套餐设备额度。");
    UserInfo user;
    user.deviceLimit = 3;
    user.deviceCount = 2;
    session.signIn(user);
    // Refusing leaves the acknowledgement unstored, so the next two calls ask again and the three
    // lines can be collected in one test.
    test::runTask(toggleAllowLan(&context, container, answering(false)));
    user.deviceLimit = 0;
    session.signIn(user);
    test::runTask(toggleAllowLan(&context, container, answering(false)));
    // Signed out, there is no plan to quote, and the line is the same as for a limit of 0.
    session.signIn(std::nullopt);
    test::runTask(toggleAllowLan(&context, container, answering(false)));
    EXPECT_EQ(asked, (QStringList{lead + QStringLiteral("当前套餐支持 3 台，已登录 2 台，超出后超额设备会被暂时限制。"),
                                  lead, lead}));
}

TEST_F(LanShareConfirmTest, ARefusedWriteKeepsSharingOnAndIsLogged)
{
    prefs.refuseWrites(true);
    // The user's confirmation counts even though the acknowledgement could not be saved: sharing
    // stays on and the failure goes to the log.
    EXPECT_TRUE(test::runTask(toggleAllowLan(&context, container, answering(true))));
    EXPECT_TRUE(allowLan());
    EXPECT_TRUE(logged(
        QStringLiteral("[secure-storage] setLanShareAcknowledged persist failed: prefs flush returned false")));
}

} // namespace
