// The custom rules page's model with the rule service, the rule actions and
// the debounced apply on a fake clock: what reaches the core, and when.

#include "rules/user_rules/custom_rules_page_model.h"

#include "models/state/global_state.h"
#include "platform/preferences.h"
#include "rules/intranet_editor_actions.h"
#include "rules/user_rule_service.h"
#include "rules/user_rules/rule_apply_scheduler.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

// Wires the real service, debouncer and model together through the installed hooks. The final
// apply is replaced by a counter, and time moves only when a test advances the fake clock.
class CustomRulesPageModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QList<UserRule> rules;
        for (int i = 0; i < 3; ++i)
            rules.append(UserRule{100 + i, QStringLiteral("s%1.example.com").arg(i), UserRuleMatch::suffix,
                                  UserRuleTarget::proxy, true, i, std::nullopt, 1});
        // Stored before the model opens, because opening is what starts the load awaited below.
        ASSERT_TRUE(prefs.setString(kUserRulesKey, encodeUserRules(rules)));
        model.emplace();
        QObject::connect(&*model, &CustomRulesPageModel::messageRequested,
                         [this](const QString &text) { messages.append(text); });
        // The window's dialog host, as far as the rule dialog needs one.
        globalState().setNavigator(&navigator);
        // Records each dialog request as its id and "name:defaultTarget" and leaves it unanswered,
        // so a test can choose when to answer.
        QObject::connect(&globalState(), &GlobalState::appDialogRequested, &navigator,
                         [this](int id, const QString &name, const QVariantMap &properties) {
                             dialogs.append({id, name + u':' + properties.value("defaultTarget").toString()});
                         });
        model->open();
        ASSERT_TRUE(test::waitUntil([&] { return service.isLoaded(); }));
    }
    void TearDown() override
    {
        // The model goes first, while the navigator and the installed service and scheduler still
        // exist.
        model.reset();
        globalState().setNavigator(nullptr);
    }

    // An unknown id reads as disabled.
    bool enabled(qint64 id) const
    {
        for (const UserRule &r : service.rules())
            if (r.id == id)
                return r.enabled;
        return false;
    }

    // Comes before the debouncer so that the debouncer lives entirely under the fake clock.
    test::ScopedFakeClock fakeClock;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    UserRuleService service;
    // Each override follows the object it points to, so on destruction the hook is restored before
    // that object goes.
    const ScopedOverride<UserRuleService *> useService{installedUserRuleService(), &service};
    RuleApplyDebouncer debouncer;
    const ScopedOverride<RuleApplyScheduler *> useScheduler{installedRuleApplyScheduler(), &debouncer};
    int applies = 0;
    // Stands in for the real reapply; applies counts how often a change would have reached the
    // core.
    const ScopedOverride<QuietProfileReapply> useApply{quietProfileReapplyHook(), [this] { ++applies; }};
    QObject navigator;
    // Built in SetUp, once the rules are stored, and destroyed in TearDown before the other
    // members.
    std::optional<CustomRulesPageModel> model;
    QStringList messages;
    QList<std::pair<int, QString>> dialogs;
};

TEST_F(CustomRulesPageModelTest, QuickChangesApplyOnceAfterTheDelay)
{
    model->toggleRule("100", false);
    model->toggleRule("101", false);
    model->toggleRule("102", false);
    // Toggles are stored by asynchronous tasks, so the clock must not move until all three have
    // landed.
    ASSERT_TRUE(test::waitUntil([&] { return !enabled(100) && !enabled(101) && !enabled(102); }));
    // The delay is 400 ms: nothing happens at 399, one apply covers all three toggles at 400, and
    // 5000 ms more brings no further one.
    fakeClock->advance(399);
    EXPECT_EQ(applies, 0);
    fakeClock->advance(1);
    EXPECT_EQ(applies, 1);
    fakeClock->advance(5000);
    EXPECT_EQ(applies, 1);
}

TEST_F(CustomRulesPageModelTest, LeavingWithinTheDelayAppliesOnceAtTheClose)
{
    model->toggleRule("100", false);
    ASSERT_TRUE(test::waitUntil([&] { return !enabled(100); }));
    fakeClock->advance(100);
    EXPECT_EQ(applies, 0);
    // Closing 100 ms into the delay applies at once instead of waiting for the remaining 300 ms.
    model->close();
    EXPECT_EQ(applies, 1);
    // The pending timer must be cancelled by the close, or the same change would be applied a
    // second time.
    fakeClock->advance(5000);
    EXPECT_EQ(applies, 1);
}

// The dialog is requested before the close and answered after it, so the waiting action has to
// finish without an open page.
TEST_F(CustomRulesPageModelTest, ARuleDialogAnsweredAfterTheCloseIsStoredAndApplied)
{
    model->addRule("direct");
    ASSERT_TRUE(test::waitUntil([&] { return dialogs.size() == 1; }));
    EXPECT_EQ(dialogs.first().second, "UserRuleDialog:direct");
    model->close();
    EXPECT_EQ(applies, 0) << "nothing was pending at the close";

    // The answer carries its id as the text "0", which here leads to a new rule and not an edit:
    // the count goes from 3 to 4.
    globalState().answerAppDialog(dialogs.first().first, QVariantMap{{"id", "0"},
                                                     {"pattern", "intranet.example.com"},
                                                     {"match", "suffix"},
                                                     {"target", "direct"},
                                                     {"enabled", true}});
    ASSERT_TRUE(test::waitUntil([&] { return service.rules().size() == 4; }));
    EXPECT_EQ(service.rules().last().pattern, "intranet.example.com");
    // The scheduler still accepts work after the close, with the usual 400 ms delay.
    fakeClock->advance(400);
    EXPECT_EQ(applies, 1) << "the stored rule reaches the core";
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
}

TEST_F(CustomRulesPageModelTest, AfterTheCloseNewQuestionsAnswerNone)
{
    model->close();
    model->addRule("proxy");
    // Lets queued work run, so a dialog request that was merely delayed would be caught.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(service.rules().size(), 3);
}

TEST_F(CustomRulesPageModelTest, RulesShownByGroupInOrderWithCounts)
{
    test::runTask(service.addUserRule(true, UserRuleMatch::keyword, "<i>ads</i>", UserRuleTarget::reject));
    // The error is put on rule 100, one of the three proxy rules, while the rule stays enabled.
    service.recordRuleErrors({{100, QStringLiteral("域名格式不正确")}});
    EXPECT_EQ(model->totalCount(), 4);
    EXPECT_EQ(model->effectiveCount(), 3) << "a rule with an error is not in force";
    ASSERT_EQ(model->failedRules().size(), 1);
    EXPECT_EQ(model->failedRules().first().toMap().value("lastError"), "域名格式不正确");
    EXPECT_TRUE(model->directRules().isEmpty());
    // A failed rule is listed in its own group as well as among the failed ones, so the proxy
    // group still has three.
    ASSERT_EQ(model->proxyRules().size(), 3);
    EXPECT_EQ(model->proxyRules().first().toMap().value("id"), "100");
    ASSERT_EQ(model->rejectRules().size(), 1);
    // The model passes markup through unescaped; showing it as plain text is left to the view.
    EXPECT_EQ(model->rejectRules().first().toMap().value("pattern"), "<i>ads</i>");
}

} // namespace
