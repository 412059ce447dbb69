/*
 * Runs the intranet editor's add, delete and clear actions with scripted dialogs and checks what
 * reaches the service. An action asks the screen for text or a confirmation, changes the service
 * and then calls the quiet re-apply hook, which the fixture replaces with a counter. The tests
 * compare the service's settings, the recorded dialog texts and the number of re-applies.
 * Preferences live in memory, and both overrides are installed before the test body and removed
 * after it.
 */
#include "rules/intranet_editor_actions.h"

#include "platform/preferences.h"
#include "rules/internal_network_service.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <deque>

using namespace bw;

namespace {

// Answers the dialogs from a script and records what was shown.
class ScriptedScreen final : public IntranetEditorScreen
{
public:
    // One answer is taken per askEntry call, and nullopt stands for a cancelled dialog. A test
    // must queue enough of them, since front() on an empty deque is undefined.
    std::deque<std::optional<QString>> entries;
    bool confirms = true;
    bool acceptsRisk = false;
    QStringList shown;
    std::optional<EntryPrompt> lastPrompt;

    QCoro::Task<std::optional<QString>> askEntry(EntryPrompt prompt) override
    {
        // Kept so that a test can call the prompt's validator itself, which the scripted answers
        // bypass.
        lastPrompt = prompt;
        std::optional<QString> next = entries.front();
        entries.pop_front();
        co_return next;
    }
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmText) override
    {
        shown.append(title + u'|' + text + u'|' + confirmText);
        co_return confirms;
    }
    QCoro::Task<bool> confirmRisk(QString warning) override
    {
        shown.append(QStringLiteral("risk|") + warning);
        co_return acceptsRisk;
    }
    void showFloatingMessage(QString text) override { shown.append(QStringLiteral("message|") + text); }
};

class IntranetEditorActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useReapply.emplace(quietProfileReapplyHook(), [this] { ++reapplies; });
    }
    void TearDown() override
    {
        useReapply.reset();
        usePrefs.reset();
    }

    test::MemoryPreferences prefs;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<QuietProfileReapply>> useReapply;
    int reapplies = 0;
    InternalNetworkService service;
    ScriptedScreen screen;
    // Built from screen and service, so it has to be declared after both.
    IntranetEditorActions actions{screen, service};
};

TEST_F(IntranetEditorActionsTest, AddsReapplyAndARefusedAddSaysSo)
{
    screen.entries = {QString("10.1.0.0/16"), QString("10.1.0.0/16"), std::nullopt, QString("not a range")};
    test::runTask(actions.addCidr());
    EXPECT_EQ(screen.lastPrompt->title, "添加内网网段");
    // The validator returns an error text for a refused entry and nothing for a good one, so true
    // here means refused.
    EXPECT_TRUE(screen.lastPrompt->validator("10.0.0"));
    EXPECT_FALSE(screen.lastPrompt->validator("10.0.0.0/8"));
    EXPECT_EQ(service.settings().cidrs, QList<QString>{"10.1.0.0/16"});
    EXPECT_EQ(reapplies, 1);

    test::runTask(actions.addCidr());
    EXPECT_EQ(screen.shown, QStringList{"message|已存在或已达上限"});
    test::runTask(actions.addCidr());
    test::runTask(actions.addCidr());
    EXPECT_EQ(reapplies, 1) << "a refused, cancelled or invalid add re-applies nothing";
}

TEST_F(IntranetEditorActionsTest, ASuffixWithARiskIsAddedOnlyWhenConfirmed)
{
    const ScopedOverride useRisk(ruleRiskWarningHook(), RuleRiskCheck([](UserRuleMatch, const QString &p,
                                                                          UserRuleTarget, bool) {
        return p == "wide.example" ? std::optional<QString>("too wide") : std::nullopt;
    }));
    screen.entries = {QString("wide.example"), QString(" Corp.Example ")};
    test::runTask(actions.addDomainSuffix());
    EXPECT_EQ(screen.shown, QStringList{"risk|too wide"});
    test::runTask(actions.addDomainSuffix());
    EXPECT_EQ(service.settings().domainSuffixes, QList<QString>{"corp.example"});
    // acceptsRisk is still false, so wide.example is dropped after its warning; corp.example
    // raises no warning and accounts for the single re-apply.
    EXPECT_EQ(reapplies, 1);
}

TEST_F(IntranetEditorActionsTest, DeletionsAndClearAskFirst)
{
    // Added through the service directly, so neither call counts as a re-apply.
    ASSERT_TRUE(test::runTask(service.addInternalCidr("10.0.0.0/8")));
    ASSERT_TRUE(test::runTask(service.addInternalDomainSuffix("corp.example")));
    screen.confirms = false;
    test::runTask(actions.deleteCidr("10.0.0.0/8"));
    EXPECT_EQ(service.settings().cidrs.size(), 1);
    EXPECT_EQ(reapplies, 0);

    screen.confirms = true;
    test::runTask(actions.deleteCidr("10.0.0.0/8"));
    EXPECT_TRUE(service.settings().cidrs.isEmpty());
    test::runTask(actions.clearAll());
    EXPECT_EQ(service.settings(), InternalNetworkSettings{});
    EXPECT_EQ(screen.shown, (QStringList{"删除|确认删除 \"10.0.0.0/8\" 吗？|删除", "删除|确认删除 \"10.0.0.0/8\" 吗？|删除",
                                         "清空全部|将删除所有已添加的内网域名和网段，此操作不可撤销。|全部清空"}));
    // One for the confirmed deletion and one for the clear; the declined deletion adds none.
    EXPECT_EQ(reapplies, 2);
}

} // namespace
