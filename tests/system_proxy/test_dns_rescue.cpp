// The system-DNS rescue behind the diagnosis page's switch: confirmation,
// the stored choice, the re-apply (or full fetch) and its notices, and the
// rollback that runs even when the card is gone.

#include "config/chain_reapply.h"
#include "config/subscription_transform.h"
#include "controller/message_host.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/one_shot.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "system_proxy/dns_rescue.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;

const QString kKey = QString::fromLatin1(kDnsRescuePrefKey);

// Fixture whose card runs on scripted steps. They read the members below when they are called, not
// when the card is made, so a test can change an answer between two switches of the same card.
class DnsRescueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePreferences.emplace(installedPreferences(), &prefs);
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        globalState().setNavigator(&navigator);
    }
    void TearDown() override
    {
        // Global state holds a plain pointer to the navigator member, so it is cleared while that
        // member still exists.
        globalState().setNavigator(nullptr);
        setAppLogListSink({});
    }

    // A card whose pipeline answers as told; confirm answers `answer`.
    std::unique_ptr<SystemDnsCardState> card(std::optional<bool> answer)
    {
        DnsRescueSteps steps;
        steps.confirm = [this, answer]() -> QCoro::Task<std::optional<bool>> {
            ++confirms;
            co_return answer;
        };
        steps.reapply = [this](ApplyObserver observer) -> QCoro::Task<std::optional<QString>> {
            // Counted before the gate, so a test can wait for reapplies to reach 1 and know that
            // the pipeline has been entered.
            ++reapplies;
            // An engaged gate holds the re-apply here until the test completes it. An empty one
            // lets it run straight through.
            if (gate)
                co_await *gate;
            // Throws before the observer is called, so a thrown failure comes without any reported
            // outcome.
            if (reapplyThrows)
                throw std::runtime_error("core link lost");
            // With reported empty the observer is never called, which the log shows as
            // not-reported.
            if (reported)
                observer(*reported, QString());
            co_return std::optional<QString>(reapplyResult); // a plain co_return would move the member
        };
        steps.fetch = [this]() -> QCoro::Task<SubscriptionFetchResult> {
            ++fetches;
            // Builds the result from the member, which keeps its value for a later fetch.
            co_return SubscriptionFetchResult(fetchResult);
        };
        auto made = std::make_unique<SystemDnsCardState>(std::move(steps));
        // Loads the stored choice before the card is handed out, so enabled() has a value from the
        // start.
        made->load();
        return made;
    }
    QStringList notices() const
    {
        QStringList out;
        for (const CommonMessage &m : host.shown())
            out.append(m.text);
        return out;
    }
    std::optional<bool> stored() const { return prefs.getBool(kKey); }

    test::MemoryPreferences prefs;
    std::optional<ScopedOverride<Preferences *>> usePreferences;
    QObject navigator;
    MessageHost host;
    QStringList logs;
    // Matches a whole line including the prefix. Tests that need only part of a line use
    // logs.filter instead.
    bool logged(const QString &line) const { return logs.contains(QStringLiteral("[APP] ") + line); }

    int confirms = 0;
    int reapplies = 0;
    int fetches = 0;
    std::optional<ApplyObservation> reported = ApplyObservation::applied;
    // Empty stands for success. A text is a failure and ends up in the notice, except for
    // kNoRawCacheResult, which leads to the full fetch.
    std::optional<QString> reapplyResult;
    bool reapplyThrows = false;
    SubscriptionFetchResult fetchResult;
    std::optional<OneShot<bool>> gate;
};

TEST_F(DnsRescueTest, SwitchingOnNeedsTheConfirmationAndOffDoesNot)
{
    // Nothing stored: the card has read its value, and it is off.
    EXPECT_EQ(card(std::nullopt)->enabled(), std::optional<bool>(false));
    // false is a cancelled dialog, the empty value a dismissed one. Both must leave the store
    // without any value, not with a stored false.
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        auto c = card(answer);
        test::runTask(applySystemDnsRescue(c.get(), true));
        EXPECT_FALSE(stored().has_value()) << "a cancelled or dismissed dialog changes nothing";
        EXPECT_EQ(c->enabled(), false);
        EXPECT_FALSE(c->busy());
    }
    EXPECT_EQ(reapplies, 0);

    ASSERT_TRUE(prefs.setBool(kKey, true));
    confirms = 0;
    // This card's confirm would answer as dismissed, so switching off can only succeed if it never
    // asks.
    auto c = card(std::nullopt);
    EXPECT_EQ(c->enabled(), true);
    test::runTask(applySystemDnsRescue(c.get(), false));
    EXPECT_EQ(confirms, 0);
    EXPECT_EQ(stored(), false);
    EXPECT_EQ(c->enabled(), false);
    EXPECT_EQ(notices(), QStringList{QStringLiteral("已关闭系统 DNS 模式，已恢复完整 DNS 配置。")});
    EXPECT_TRUE(logged(QStringLiteral("[user-action] system_dns_rescue true→false apply=applied")));
}

TEST_F(DnsRescueTest, TheNoticeFollowsTheObservedOutcome)
{
    struct Case
    {
        std::optional<ApplyObservation> reported;
        QString notice;
        QString apply;
    };
    // The last row shares its notice with the first. Only the apply= part of the log line tells
    // them apart.
    const Case cases[] = {
        {ApplyObservation::applied, QStringLiteral("已切换到系统 DNS。离开受限网络后请记得关闭，恢复 DNS 防污染。"),
         QStringLiteral("applied")},
        {ApplyObservation::notApplied,
         QStringLiteral("设置已保存，但未能应用到内核。请稍后重试，或重启客户端后生效。"), QStringLiteral("notApplied")},
        {ApplyObservation::indeterminate, QStringLiteral("设置已保存，应用状态待确认。若未生效，请重启客户端。"),
         QStringLiteral("indeterminate")},
        {std::nullopt, QStringLiteral("已切换到系统 DNS。离开受限网络后请记得关闭，恢复 DNS 防污染。"),
         QStringLiteral("not-reported")},
    };
    for (const Case &k : cases) {
        // Each row has to start from off, otherwise the log line would not read false→true.
        ASSERT_TRUE(prefs.remove(kKey));
        logs.clear();
        reported = k.reported;
        auto c = card(true);
        test::runTask(applySystemDnsRescue(c.get(), true));
        // The choice stays stored even when it was not applied or its state is unknown. Only a
        // failure rolls it back.
        EXPECT_EQ(stored(), true);
        EXPECT_EQ(c->enabled(), true);
        ASSERT_FALSE(notices().isEmpty());
        EXPECT_EQ(notices().last(), k.notice) << k.apply.toStdString();
        EXPECT_TRUE(logged(QStringLiteral("[user-action] system_dns_rescue false→true apply=") + k.apply))
            << logs.join(QLatin1Char('\n')).toStdString();
        // Closes this row's notice so that it cannot be taken for the next one's.
        host.closeMessage(host.shown().first().id);
    }
}

TEST_F(DnsRescueTest, WithoutARawCopyTheFullFetchDecides)
{
    reapplyResult = QString::fromLatin1(kNoRawCacheResult);
    // The re-apply step still reports applied through the observer, but the notice has to follow
    // the outcome of the fetch.
    fetchResult.observation = ApplyObservation::notApplied;
    auto c = card(true);
    test::runTask(applySystemDnsRescue(c.get(), true));
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(stored(), true);
    EXPECT_EQ(notices(), QStringList{QStringLiteral("设置已保存，但未能应用到内核。请稍后重试，或重启客户端后生效。")});

    // A fetch with a message counts as failed. Switching off stores false, and the failure then
    // puts true back.
    fetchResult.message = QStringLiteral("网络不可用");
    test::runTask(applySystemDnsRescue(c.get(), false));
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(stored(), true) << "the failed fetch put the old choice back";
    EXPECT_EQ(c->enabled(), true);
}

TEST_F(DnsRescueTest, AFailureRollsBackAndSaysWhetherTheRollbackHeld)
{
    struct Case
    {
        bool throws;
        bool rollbackRefused;
        QString notice;
    };
    // The first flag picks the opening of the notice, failed to apply or failed by exception. The
    // second picks whether it says the old state is back or may not be.
    const Case cases[] = {
        {false, false, QStringLiteral("应用失败，已恢复原状态：boom")},
        {false, true, QStringLiteral("应用失败，且恢复原状态可能未成功，请重新进入本页确认开关状态：boom")},
        {true, false, QStringLiteral("操作失败，已恢复原状态：core link lost")},
        {true, true, QStringLiteral("操作失败，且恢复原状态可能未成功，请重新进入本页确认开关状态：core link lost")},
    };
    for (const Case &k : cases) {
        // The row before may have left writes refused, and the seeding below would then fail.
        prefs.refuseWrites(false);
        ASSERT_TRUE(prefs.setBool(kKey, false));
        logs.clear();
        reapplyResult = QStringLiteral("boom");
        reapplyThrows = k.throws;
        // A fresh gate for each row stops the pipeline after the new choice is stored and before
        // the rollback. In that gap the test can refuse writes for the rollback alone.
        gate.emplace();
        auto c = card(true);
        auto running = applySystemDnsRescue(c.get(), true);
        ASSERT_TRUE(test::waitUntil([&] { return c->busy(); }));
        // The new choice is stored and shown before the pipeline has answered.
        EXPECT_EQ(stored(), true);
        EXPECT_EQ(c->enabled(), true);
        prefs.refuseWrites(k.rollbackRefused);
        gate->complete(true);
        test::runTask(std::move(running));
        // A refused rollback leaves the new value true in the store, a successful one the old
        // false. The card itself shows the old choice in both cases.
        EXPECT_EQ(stored(), k.rollbackRefused) << "the old choice is back unless the store refused it";
        EXPECT_EQ(c->enabled(), false);
        EXPECT_FALSE(c->busy());
        ASSERT_FALSE(notices().isEmpty());
        EXPECT_EQ(notices().last(), k.notice);
        EXPECT_EQ(logs.filter(QStringLiteral("[user-action] system_dns_rescue rollback failed old=false new=true"))
                      .size(),
                  k.rollbackRefused ? 1 : 0);
        // filter matches parts of lines, so err=core is enough to find "core link lost".
        EXPECT_EQ(logs.filter(k.throws ? QStringLiteral("system_dns_rescue apply threw old=false new=true err=core")
                                       : QStringLiteral("system_dns_rescue apply failed old=false new=true err=boom"))
                      .size(),
                  1);
        host.closeMessage(host.shown().first().id);
    }
}

TEST_F(DnsRescueTest, TheRollbackRunsAfterTheCardIsGoneButTellsNobody)
{
    reapplyResult = QStringLiteral("boom");
    gate.emplace();
    auto c = card(true);
    auto running = applySystemDnsRescue(c.get(), true);
    // The card may only go once the re-apply has started, so that the rollback is still to come
    // when it is destroyed.
    ASSERT_TRUE(test::waitUntil([&] { return reapplies == 1; }));
    EXPECT_EQ(stored(), true);
    c.reset();
    gate->complete(true);
    test::runTask(std::move(running));
    // Nothing was stored before the switch, yet the rollback writes an explicit false and does not
    // remove the key.
    EXPECT_EQ(stored(), false);
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_EQ(logs.filter(QStringLiteral("system_dns_rescue apply failed")).size(), 1);
}

TEST_F(DnsRescueTest, ASecondSwitchWhileBusyDoesNothing)
{
    gate.emplace();
    auto c = card(true);
    auto first = applySystemDnsRescue(c.get(), true);
    ASSERT_TRUE(test::waitUntil([&] { return c->busy(); }));
    test::runTask(applySystemDnsRescue(c.get(), false));
    // Switching off never asks, so the re-apply count is what shows that the second call was
    // turned away.
    EXPECT_EQ(reapplies, 1);
    EXPECT_EQ(confirms, 1);
    gate->complete(true);
    test::runTask(std::move(first));
    EXPECT_EQ(stored(), true);
}

TEST(DnsRescueExample, TheDialogNamesTheDefaultResolversHost)
{
    EXPECT_EQ(dnsRescueExampleHost(), QStringLiteral("doh.pub"));
}

} // namespace
