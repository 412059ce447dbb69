/*
 * Runs the rules page's actions against a rule service kept in in-memory preferences, with a
 * scripted page answering the dialogs. A test loads the answers, runs an action to its end with
 * runTask, and then compares the stored rules, the questions asked, the messages shown and the
 * number of apply requests. The actions find the service, scheduler, provider container and risk
 * check through process-wide slots, which the fixture overrides for the length of a test. Some
 * tests close the page from inside a dialog, to tell what must still be stored from what must be
 * dropped.
 */
#include "rules/user_rules/rule_editor_actions.h"

#include "models/state/settings_providers.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "rules/intranet_editor_actions.h"
#include "support/memory_preferences.h"
#include "support/recording_clipboard.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <deque>

using namespace bw;

namespace {

// The rules page as the actions see it: dialogs answered from a script, and
// what was shown kept in order.
class RecordingRulesPage final : public CustomRulesPageContext
{
public:
    // This is what mounted() reports. A test clears it in whileAsking to play a page that closes
    // while a question is open.
    bool isMounted = true;
    // One entry is used up by each rule dialog, in order, and nullopt means the user dismissed it.
    // There must be an entry for every dialog opened, as the front is read without a check.
    std::deque<std::optional<UserRule>> dialogAnswers;
    std::optional<RejectIntent> wizardAnswer;
    // Yes is the default, so a test scripts these only when a refusal matters.
    bool acceptsRisk = true, acceptsDelete = true, acceptsClear = true;
    // Left empty, this plays a review closed without a choice.
    std::optional<priv::BulkRiskAction> review;
    std::optional<BulkRuleParseResult> bulk;
    QStringList asked;
    QStringList snacks;
    QStringList preview;
    QList<RiskyBulkEntry> reviewed;
    // Runs while a dialog is open, as the user would act then.
    std::function<void()> whileAsking;

    bool mounted() const override { return isMounted; }
    void showSnackBar(const QString &text) override { snacks.append(text); }
    QCoro::Task<std::optional<UserRule>> openUserRuleDialog(std::optional<UserRule> existing, UserRuleTarget target,
                                                            std::optional<UserRuleMatch> match) override
    {
        // Logs the rule's id or "new", then the target and the preset match as numbers, with -1
        // for no preset. Editing rule 7, a direct one, gives "dialog:7:0:-1".
        asked.append(QStringLiteral("dialog:%1:%2:%3")
                         .arg(existing ? QString::number(existing->id) : QStringLiteral("new"))
                         .arg(int(target))
                         .arg(match ? int(*match) : -1));
        // The callback runs before the answer is taken, so it may still change the answer as well
        // as close the page.
        touch();
        std::optional<UserRule> next = dialogAnswers.front();
        dialogAnswers.pop_front();
        co_return next;
    }
    QCoro::Task<std::optional<RejectIntent>> openQuickRuleWizard() override
    {
        asked.append("wizard");
        touch();
        co_return wizardAnswer;
    }
    QCoro::Task<bool> confirmRuleRisk(QString warning) override
    {
        asked.append("risk:" + warning);
        touch();
        co_return acceptsRisk;
    }
    QCoro::Task<std::optional<priv::BulkRiskAction>> reviewRiskyRules(QList<RiskyBulkEntry> risky) override
    {
        asked.append("review");
        reviewed = risky;
        touch();
        co_return review;
    }
    QCoro::Task<bool> confirmDeleteRule(UserRule) override
    {
        asked.append("delete");
        touch();
        co_return acceptsDelete;
    }
    QCoro::Task<bool> confirmClearRules() override
    {
        asked.append("clear");
        touch();
        co_return acceptsClear;
    }
    QCoro::Task<std::optional<BulkRuleParseResult>> openBulkRulePage(UserRuleTarget target) override
    {
        asked.append(QStringLiteral("bulk:%1").arg(int(target)));
        touch();
        co_return bulk;
    }
    // A preview asks nothing, so it neither enters the log nor runs whileAsking.
    void showRulePreview(QStringList lines) override { preview = lines; }

private:
    void touch()
    {
        if (whileAsking)
            whileAsking();
    }
};

// Counts requests at the moment they are made, so these tests need no clock and no delay.
class CountingScheduler final : public RuleApplyScheduler
{
public:
    int requests = 0;
    void scheduleRuleApply() override { ++requests; }
};

// Builds a rule as the dialog would hand it back. The tests keep id 0 for a new rule and pass the
// stored id for an edit.
UserRule chosen(const QString &pattern, UserRuleMatch match = UserRuleMatch::suffix,
                UserRuleTarget target = UserRuleTarget::direct, qint64 id = 0)
{
    UserRule rule;
    rule.id = id;
    rule.pattern = pattern;
    rule.match = match;
    rule.target = target;
    return rule;
}

// Builds a parsed line that is always a suffix rule with the reject target; an error marks it as
// one that failed to parse.
BulkRuleLine editorLine(const QString &pattern, std::optional<QString> error = std::nullopt)
{
    return BulkRuleLine{pattern, pattern, UserRuleMatch::suffix, UserRuleTarget::reject, error};
}

class RuleEditorActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The slots are filled before the load starts, so loading already runs against the
        // fixture's preferences.
        usePrefs.emplace(installedPreferences(), &prefs);
        useService.emplace(installedUserRuleService(), &service);
        useScheduler.emplace(installedRuleApplyScheduler(), &scheduler);
        useContainer.emplace(processWideSlot<ProviderContainer *>(), &container);
        // This stub makes risk predictable: "risky.example" yields "warn risky.example", and a
        // pattern without that beginning yields no warning.
        useRisk.emplace(ruleRiskWarningHook(), [](UserRuleMatch, const QString &pattern, UserRuleTarget, bool) {
            return pattern.startsWith("risky") ? std::optional<QString>("warn " + pattern) : std::nullopt;
        });
        (void)service.startLoad();
    }
    void TearDown() override
    {
        useRisk.reset();
        useContainer.reset();
        useScheduler.reset();
        useService.reset();
        usePrefs.reset();
    }

    QStringList patterns() const
    {
        QStringList out;
        for (const UserRule &rule : service.rules())
            out.append(rule.pattern);
        return out;
    }
    // Adds s0.example, s1.example and so on in one call, straight through the service. The
    // scheduler is told by the actions and not by the service, so filling leaves its count at 0.
    void fill(int n)
    {
        QList<BulkRuleLine> lines;
        for (int i = 0; i < n; ++i)
            lines.append(editorLine(QStringLiteral("s%1.example").arg(i)));
        (void)test::runTask(service.addUserRules(lines));
    }

    // The objects stand before the overrides that point at them, so they are destroyed after them.
    test::MemoryPreferences prefs;
    UserRuleService service;
    CountingScheduler scheduler;
    ProviderContainer container;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<UserRuleService *>> useService;
    std::optional<ScopedOverride<RuleApplyScheduler *>> useScheduler;
    std::optional<ScopedOverride<ProviderContainer *>> useContainer;
    std::optional<ScopedOverride<RuleRiskCheck>> useRisk;
    std::shared_ptr<RecordingRulesPage> page = std::make_shared<RecordingRulesPage>();
};

TEST_F(RuleEditorActionsTest, EveryStoredChangeTellsTheSchedulerOnceAlsoAfterClosing)
{
    ASSERT_TRUE(test::runTask(service.addUserRule(true, UserRuleMatch::suffix, "a.example", UserRuleTarget::direct)));
    ASSERT_TRUE(test::runTask(service.addUserRule(true, UserRuleMatch::suffix, "b.example", UserRuleTarget::direct)));
    // These copies are not refreshed. After the edit step the stored rule no longer has a's
    // pattern, so later steps given a must still find it by something else than the pattern.
    const UserRule a = service.rules()[0];
    const UserRule b = service.rules()[1];
    // The user answers each dialog just as the page goes away.
    page->whileAsking = [this] { page->isMounted = false; };

    // The steps share one service and run in this order, each on what the previous one left. Once
    // the first dialog has closed the page it stays closed, so the steps up to the bulk add run
    // without a mounted page.
    const struct
    {
        const char *name;
        // Each function sets up its answers just before it starts its action, so they cannot be
        // used up by an earlier step.
        std::function<QCoro::Task<>()> act;
    } changes[] = {
        {"add", [&] {
             page->dialogAnswers = {chosen("c.example")};
             return addUserRuleInSection(page, UserRuleTarget::direct);
         }},
        {"edit", [&] {
             page->dialogAnswers = {chosen("a2.example", UserRuleMatch::exact, UserRuleTarget::proxy, a.id)};
             return editUserRule(page, a);
         }},
        {"toggle", [&] { return toggleUserRule(page, b, false); }},
        {"reorder", [&] { return reorderSection(page, UserRuleTarget::direct, {b.id, a.id}); }},
        {"pause", [&] { return setRulesPausedFromPage(page, true); }},
        {"delete marker", [&] {
             // The marker is the edit dialog's way to say that the user chose to delete, so this
             // path gets no separate confirmation.
             page->dialogAnswers = {userRuleDeleteMarker()};
             return editUserRule(page, b);
         }},
        {"delete", [&] { return deleteUserRuleWithConfirm(page, a); }},
        {"bulk", [&] {
             // The page is opened again and kept open through this step, which is why its message
             // is the single one found at the end.
             page->isMounted = true;
             page->bulk = BulkRuleParseResult{{editorLine("d.example")}, 0};
             page->whileAsking = {};
             return bulkAddUserRules(page);
         }},
        {"clear", [&] {
             // The page closes once more, this time during the question, and the confirmed
             // clearing must still go through.
             page->whileAsking = [this] { page->isMounted = false; };
             return clearUserRulesWithConfirm(page);
         }},
    };
    int expected = 0;
    for (const auto &change : changes) {
        test::runTask(change.act());
        // The count is compared after each step, so a step that asks twice or not at all is named
        // by the failure and cannot be balanced by another.
        EXPECT_EQ(scheduler.requests, ++expected) << change.name;
    }
    EXPECT_TRUE(service.rules().isEmpty());
    // Clearing removes the rules but leaves the pause set earlier in place.
    EXPECT_TRUE(service.isPaused());
    EXPECT_EQ(page->snacks, QStringList{"已添加 1 条"}) << "a closed page shows nothing; the bulk add ran open";
}

TEST_F(RuleEditorActionsTest, EditKeepsTheRuleAndAnsweringNothingChangesNothing)
{
    ASSERT_TRUE(test::runTask(service.addUserRule(true, UserRuleMatch::suffix, "a.example", UserRuleTarget::direct)));
    const UserRule before = service.rules()[0];
    // The first answer dismisses the dialog and the second changes match and target. The scripted
    // rule carries no order or creation time of its own, so the checks below show that an edit
    // keeps the stored ones.
    page->dialogAnswers = {std::nullopt, chosen("a.example", UserRuleMatch::keyword, UserRuleTarget::reject, before.id)};
    test::runTask(editUserRule(page, before));
    EXPECT_EQ(service.rules()[0], before);
    test::runTask(editUserRule(page, before));
    const UserRule after = service.rules()[0];
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.order, before.order);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.match, UserRuleMatch::keyword);
    EXPECT_EQ(after.target, UserRuleTarget::reject);
    EXPECT_EQ(page->asked[0], QStringLiteral("dialog:%1:0:-1").arg(before.id));
    // Only the second edit stored something.
    EXPECT_EQ(scheduler.requests, 1);
}

TEST_F(RuleEditorActionsTest, ARiskyRuleNeedsAYesAndAClosedPageNeverAsks)
{
    page->acceptsRisk = false;
    // One answer for each of the three calls: warning refused, page closed before the warning,
    // warning accepted.
    page->dialogAnswers = {chosen("risky.example"), chosen("risky.example"), chosen("risky.example")};
    test::runTask(addUserRuleInSection(page, UserRuleTarget::proxy));
    // The warning comes after the dialog, because it depends on the pattern entered there.
    EXPECT_EQ(page->asked, (QStringList{"dialog:new:1:-1", "risk:warn risky.example"}));
    EXPECT_TRUE(service.rules().isEmpty());

    // Without a page the warning cannot be shown, so the rule is dropped even though the script
    // would say yes. An ordinary rule is stored in the same situation.
    page->whileAsking = [this] { page->isMounted = false; };
    page->acceptsRisk = true;
    test::runTask(addUserRuleInSection(page, UserRuleTarget::proxy));
    EXPECT_TRUE(service.rules().isEmpty()) << "a warning is never passed over unseen";

    page->whileAsking = {};
    page->isMounted = true;
    test::runTask(addUserRuleInSection(page, UserRuleTarget::proxy));
    EXPECT_EQ(patterns(), QStringList{"risky.example"});
    EXPECT_EQ(scheduler.requests, 1);
}

TEST_F(RuleEditorActionsTest, TheCapIsTheOnlyRefusalTold)
{
    // With 500 rules the list is exactly full, so a single further rule is refused.
    fill(500);
    page->dialogAnswers = {chosen("more.example")};
    test::runTask(addUserRuleInSection(page, UserRuleTarget::direct));
    EXPECT_EQ(page->snacks, QStringList{"已达到上限 500 条，请先删除一些规则"});
    // A refused rule changes nothing stored, so nothing needs to be applied.
    EXPECT_EQ(scheduler.requests, 0);
}

TEST_F(RuleEditorActionsTest, TheWizardLeadsToItsAction)
{
    const struct
    {
        std::optional<RejectIntent> choice;
        QStringList asked;
    } cases[] = {
        {RejectIntent::blockApp, {"wizard", "dialog:new:2:4"}},
        {RejectIntent::blockWebsite, {"wizard", "dialog:new:2:0"}},
        {RejectIntent::bulkBlocklist, {"wizard", "bulk:2"}},
        {std::nullopt, {"wizard"}},
    };
    for (const auto &c : cases) {
        page->asked.clear();
        page->wizardAnswer = c.choice;
        // The dialog is dismissed and the bulk page returns nothing, so each case ends after its
        // questions. Assigning a fresh answer also drops one left over from a case that opened no
        // dialog.
        page->dialogAnswers = {std::nullopt};
        test::runTask(quickBlockAction(page));
        EXPECT_EQ(page->asked, c.asked);
    }
}

TEST_F(RuleEditorActionsTest, TheBulkMessageIsBuiltFromItsParts)
{
    // The added part always appears, even for 0; the skipped and blank parts appear only when
    // above 0, and the note about the cap goes last.
    const struct
    {
        int added, skipped, blank;
        bool cap;
        QString text;
    } cases[] = {
        {3, 0, 0, false, "已添加 3 条"},
        {2, 3, 0, true, "已添加 2 条，跳过 3 条（已达上限）"},
        {0, 1, 4, false, "已添加 0 条，跳过 1 条，忽略空行 4 条"},
        {1, 0, 2, false, "已添加 1 条，忽略空行 2 条"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bulkAddMessage(c.added, c.skipped, c.blank, c.cap), c.text);

    // The same parts as a real add reports them: 498 rules, 5 new lines, 2 blank.
    fill(498);
    // Only two places are left, 498 + 2 = 500, so n1 and n2 are stored and the other three
    // skipped. The 2 after the lines is the number of blank lines.
    page->bulk = BulkRuleParseResult{{editorLine("n1.example"), editorLine("n2.example"), editorLine("n3.example"), editorLine("n4.example"),
                                      editorLine("n5.example")},
                                     2};
    test::runTask(bulkAddUserRules(page, UserRuleTarget::reject));
    EXPECT_EQ(page->snacks, QStringList{"已添加 2 条，跳过 3 条，忽略空行 2 条（已达上限）"});
    // The whole batch makes one request, however many lines it stored.
    EXPECT_EQ(scheduler.requests, 1);
}

TEST_F(RuleEditorActionsTest, BulkRiskReview)
{
    // Removing both risky lines leaves just the one with an error, which is not stored either, so
    // the batch ends with the message that everything risky was cancelled.
    page->bulk = BulkRuleParseResult{{editorLine("risky1.example"), editorLine("bad", QString("格式错误")), editorLine("risky2.example")}, 0};
    page->review = priv::BulkRiskAction::removeRisky;
    test::runTask(bulkAddUserRules(page));
    ASSERT_EQ(page->reviewed.size(), 2) << "a line with an error is not asked about";
    EXPECT_EQ(page->reviewed[1].warning, "warn risky2.example");
    EXPECT_EQ(page->snacks, QStringList{"已取消所有风险规则"});
    EXPECT_TRUE(service.rules().isEmpty());
    EXPECT_EQ(scheduler.requests, 0);

    // The review still answers removeRisky, but now a harmless line remains and is stored.
    page->snacks.clear();
    page->bulk = BulkRuleParseResult{{editorLine("risky1.example"), editorLine("ok.example")}, 0};
    test::runTask(bulkAddUserRules(page));
    EXPECT_EQ(patterns(), QStringList{"ok.example"});

    page->review = priv::BulkRiskAction::keep;
    page->bulk = BulkRuleParseResult{{editorLine("risky1.example")}, 0};
    test::runTask(bulkAddUserRules(page));
    EXPECT_EQ(patterns(), (QStringList{"ok.example", "risky1.example"}));

    const int before = int(service.rules().size());
    // An empty answer means that the review was closed, which must not be taken for keep.
    page->review.reset();
    page->bulk = BulkRuleParseResult{{editorLine("risky3.example")}, 0};
    test::runTask(bulkAddUserRules(page));
    EXPECT_EQ(service.rules().size(), before) << "a dismissed review adds nothing";

    page->snacks.clear();
    // No lines but three blank ones: the user is told that nothing was entered and not that 0 were
    // added.
    page->bulk = BulkRuleParseResult{{}, 3};
    test::runTask(bulkAddUserRules(page));
    EXPECT_EQ(page->snacks, QStringList{"未填写任何规则"});
}

TEST_F(RuleEditorActionsTest, TheFirstAppRuleTurnsFindProcessOnOnce)
{
    // The mode starts as off, so that a later value of always can only come from the action.
    updateNotifierValue(container, patchClashConfigProvider, [](const ClashConfig &old) {
        ClashConfig next = old;
        next.findProcessMode = FindProcessMode::off;
        return std::optional<ClashConfig>(next);
    });
    page->dialogAnswers = {chosen("Telegram.exe", UserRuleMatch::process, UserRuleTarget::reject),
                           chosen("WeChat.exe", UserRuleMatch::process, UserRuleTarget::reject)};
    test::runTask(addRuleWithMatch(page, UserRuleMatch::process));
    EXPECT_EQ(container.read(patchClashConfigProvider).findProcessMode, FindProcessMode::always);
    // The mode is already on for the second app rule, so it is not set or announced again, which
    // leaves one message.
    test::runTask(addRuleWithMatch(page, UserRuleMatch::process));
    EXPECT_EQ(page->snacks, QStringList{"已自动开启「查找进程」以便「按应用」规则生效"});
}

TEST_F(RuleEditorActionsTest, DisabledAppRulesLeaveFindProcessAlone)
{
    updateNotifierValue(container, patchClashConfigProvider, [](const ClashConfig &old) {
        ClashConfig next = old;
        next.findProcessMode = FindProcessMode::off;
        return std::optional<ClashConfig>(next);
    });
    UserRule off = chosen("Telegram.exe", UserRuleMatch::process);
    // A disabled rule matches nothing, so it gives no reason to switch the process lookup on.
    off.enabled = false;
    page->dialogAnswers = {off};
    test::runTask(addUserRuleInSection(page, UserRuleTarget::direct));
    EXPECT_EQ(container.read(patchClashConfigProvider).findProcessMode, FindProcessMode::off);
    EXPECT_TRUE(page->snacks.isEmpty());
}

TEST_F(RuleEditorActionsTest, CopyAndPreview)
{
    test::RecordingClipboard board;
    // The template argument is deduced here, so the cast supplies the interface pointer that the
    // slot holds. The board is declared first and so outlives the override.
    const ScopedOverride useBoard(installedClipboard(), static_cast<Clipboard *>(&board));
    ASSERT_TRUE(test::runTask(service.addUserRule(true, UserRuleMatch::suffix, "p.example", UserRuleTarget::proxy)));
    ASSERT_TRUE(test::runTask(service.addUserRule(true, UserRuleMatch::exact, "r.example", UserRuleTarget::reject)));
    test::runTask(copyUserRulesToClipboard(page));
    ASSERT_EQ(board.texts.size(), 1);
    EXPECT_TRUE(board.texts[0].contains("p.example"));
    EXPECT_EQ(page->snacks, QStringList{"规则列表已复制到剪贴板，仅含本地规则，可粘贴给客服"});

    // The board now refuses the text. The size checked below still counts the message from the
    // first copy.
    board.accepts = false;
    test::runTask(copyUserRulesToClipboard(page));
    EXPECT_EQ(page->snacks.size(), 1) << "nothing copied is never reported as copied";

    test::runTask(previewGeneratedRules(page));
    ASSERT_EQ(page->preview.size(), 2) << "proxy rules are in the preview";
    // The reject rule was added second but comes first, so the preview does not follow the order
    // of adding.
    EXPECT_TRUE(page->preview[0].contains("r.example"));
    EXPECT_TRUE(page->preview[1].contains("p.example"));
}

} // namespace
