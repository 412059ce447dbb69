// What the small diagnostic screens show, without a window: the help page's
// questions on a desktop, when a card or entry has a button, a failover
// group's lines, the short switch time and a preparation step's look.

#include "diagnostics/diagnostic_views.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(HelpEntries, TenInOrderAndTheDesktopLeavesOutOnlyThePhoneEntry)
{
    const QList<FaqEntry> &all = faqEntries();
    // Has to stop the test when it fails, since all[8] is read further down.
    ASSERT_EQ(all.size(), 10);
    EXPECT_EQ(all.first().question, QStringLiteral("如何连接？"));
    EXPECT_EQ(all.last().question, QStringLiteral("支持哪些设备？"));
    QStringList hidden;
    for (const FaqEntry &e : all)
        if (!faqEntryShownOnDesktop(e))
            hidden << e.question;
    // Compares the whole list, so a second hidden entry fails the test just as a missing one does.
    EXPECT_EQ(hidden, QStringList{QStringLiteral("手机锁屏或过一会就自动断开？（后台被系统关闭）")});
    EXPECT_TRUE(faqEntryHasButton(all[8]));
    // Goes through the full list, before any filtering for the desktop. Inserting or moving an
    // entry ahead of index 8 breaks this.
    for (qsizetype i = 0; i < all.size(); ++i)
        EXPECT_EQ(faqEntryHasButton(all[i]), i == 8) << i;
}

TEST(Buttons, OnlyALabelTogetherWithAnActionMakesOne)
{
    const auto run = [] {};
    // Runs all four combinations through both the help entry and the finding card, which have to
    // follow the same rule.
    for (const bool label : {false, true})
        for (const bool action : {false, true}) {
            FaqEntry e;
            DiagnosticFinding f;
            if (label) {
                e.actionLabel = QStringLiteral("go");
                f.actionLabel = QStringLiteral("go");
            }
            if (action) {
                e.action = [](QObject *) {};
                // run must hold a callable to count as an action, so an empty lambda is enough. It
                // is never called here.
                f.action.run = run;
            }
            EXPECT_EQ(faqEntryHasButton(e), label && action) << label << action;
            EXPECT_EQ(findingCardLook(f).showButton, label && action) << label << action;
        }
}

TEST(FindingCard, OnlyWarningTakesTheTertiaryAccent)
{
    // Passed and skipped are listed too, so that a status without a special case is known to get
    // the other accent.
    for (const auto &[status, warning] : {std::pair{DiagnosticStatus::warning, true},
                                          std::pair{DiagnosticStatus::failed, false},
                                          std::pair{DiagnosticStatus::passed, false},
                                          std::pair{DiagnosticStatus::skipped, false}}) {
        DiagnosticFinding f;
        f.status = status;
        EXPECT_EQ(findingCardLook(f).warningAccent, warning);
    }
    DiagnosticFinding withAdvice;
    withAdvice.suggestion = QStringLiteral("重启");
    EXPECT_TRUE(findingCardLook(withAdvice).showAdvice);
    // A default finding has an empty suggestion, and that alone hides the advice.
    EXPECT_FALSE(findingCardLook(DiagnosticFinding{}).showAdvice);
}

TEST(FailoverRow, TheLinesOfAHealthyARoutedAwayAndABackupEntryGroup)
{
    FailoverGroupRow healthy;
    healthy.label = QStringLiteral("香港");
    FailoverRowLines lines = failoverRowLines(healthy);
    EXPECT_EQ(lines.phaseText, QStringLiteral("正常"));
    EXPECT_EQ(lines.phaseTone, RowTone::primary);
    // No entry count has been set yet, so the entry line is empty as well.
    EXPECT_TRUE(lines.routeLine.isEmpty() && lines.entryLine.isEmpty() && lines.lineSwitchesLine.isEmpty());
    EXPECT_FALSE(lines.showRevert || lines.showResetEntry);
    // With a count of 3 the same group gains its entry line.
    healthy.entryCount = 3;
    EXPECT_EQ(failoverRowLines(healthy).entryLine, QStringLiteral("当前入口：主入口 (共 3 个可用)"));
    EXPECT_EQ(failoverRowLines(healthy).entryTone, RowTone::muted);

    // Copied after entryCount was set. The entry line therefore disappears because of the routing
    // and not for want of data.
    FailoverGroupRow away = healthy;
    away.phase = FailoverPhase::failedOver;
    away.routedAway = true;
    away.routeTarget = QStringLiteral("香港 02");
    away.onBackupEntry = true;
    away.entrySwitches24h = 2;
    away.lineSwitches24h = 1;
    lines = failoverRowLines(away);
    EXPECT_EQ(lines.phaseText, QStringLiteral("已切换"));
    EXPECT_EQ(lines.routeLine, QStringLiteral("当前路由到：香港 02"));
    // switchedAt was never set, so the line is dropped instead of showing an invalid time.
    EXPECT_TRUE(lines.switchTimeLine.isEmpty()) << "no time known";
    EXPECT_TRUE(lines.showRevert);
    EXPECT_TRUE(lines.entryLine.isEmpty() && lines.entrySwitchesLine.isEmpty()) << "never the entry lines";
    EXPECT_FALSE(lines.showResetEntry);
    EXPECT_EQ(lines.lineSwitchesLine, QStringLiteral("24h 内线路已切换：1 次"));

    // Differs from away in routedAway, phase and entry number. The switch count of 2 set there was
    // suppressed and now appears, next to a reset button.
    FailoverGroupRow backup = away;
    backup.routedAway = false;
    backup.phase = FailoverPhase::verifying;
    backup.backupEntryNumber = 2;
    lines = failoverRowLines(backup);
    EXPECT_EQ(lines.phaseText, QStringLiteral("验证中"));
    // Number 2 and the count of 3, carried over from healthy, both go into the text.
    EXPECT_EQ(lines.entryLine, QStringLiteral("当前入口：备用 #2 (已自动切换 / 共 3 个)"));
    EXPECT_EQ(lines.entryTone, RowTone::orange);
    EXPECT_TRUE(lines.showResetEntry);
    EXPECT_EQ(lines.entrySwitchesLine, QStringLiteral("24h 内入口已切换：2 次"));
}

TEST(FailoverRow, TheShortTimeDropsLeadingZerosExceptInMinutesAndSeconds)
{
    // The three cases cover one-digit parts, two-digit parts with zero seconds, and midnight,
    // whose hour is a single 0.
    EXPECT_EQ(formatShortTime(QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7))), QStringLiteral("3-3 9:05:07"));
    EXPECT_EQ(formatShortTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 0))), QStringLiteral("12-31 23:59:00"));
    EXPECT_EQ(formatShortTime(QDateTime(QDate(2026, 1, 9), QTime(0, 0, 9))), QStringLiteral("1-9 0:00:09"));
}

TEST(PreparationStep, EachStateChangesOnlyItsMarkWeightAndColour)
{
    // preparationStepLook depends on the state alone, so the three looks can be taken first and
    // compared afterwards.
    const PreparationStepLook done = preparationStepLook(PreparationStepState::done);
    const PreparationStepLook active = preparationStepLook(PreparationStepState::active);
    const PreparationStepLook pending = preparationStepLook(PreparationStepState::pending);
    EXPECT_EQ(done.mark, PreparationStepLook::Mark::check);
    EXPECT_EQ(active.mark, PreparationStepLook::Mark::spinner);
    EXPECT_EQ(pending.mark, PreparationStepLook::Mark::icon);
    EXPECT_EQ(active.weight, 600);
    EXPECT_EQ(done.weight, 400);
    EXPECT_FALSE(active.mutedText);
    // Done and pending share the muted text and are told apart by their mark and opacity.
    EXPECT_TRUE(done.mutedText && pending.mutedText);
    EXPECT_DOUBLE_EQ(pending.opacity, 0.7);
    EXPECT_DOUBLE_EQ(done.opacity, 1.0);
}

} // namespace
} // namespace bw
