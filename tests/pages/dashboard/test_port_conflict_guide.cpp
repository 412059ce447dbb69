// The conflict guide page's model over the detector's verdict: which names it
// shows and in which form, the one rescan of a page opened without names, and
// what each re-check outcome tells the user and whether the page closes.

#include "pages/dashboard/port_conflict_guide.h"
#include "platform/one_shot.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <optional>

using namespace bw;
using namespace bw::test;

namespace {

// Plain functions that pick names and decide the page's form are checked through a table, then the
// page model is run over a container and counting hooks. The verdict enters through the provider,
// the opener's names through setApps, and the rescan's through a hook, so a test can supply each
// source on its own. Hooks read the fixture's fields when called, which means a test arranges a
// field first and runs the model's task afterwards. Suspended re-checks are made by filling
// pending before the call.
std::optional<ProxyConflictVerdict> verdictOf(ConflictState state, QStringList apps = {})
{
    ProxyConflictVerdict v = ProxyConflictVerdict::of(state);
    v.rivalApps = std::move(apps);
    return v;
}

class ConflictGuideTest : public ::testing::Test
{
protected:
    ConflictGuideHooks hooks()
    {
        ConflictGuideHooks h;
        // Counts the call before choosing a path, so a re-check that is still suspended is counted
        // as well. With pending filled it waits for the test, otherwise it returns outcome at
        // once.
        h.resolve = [this]() -> QCoro::Task<ResolveOutcome> {
            ++resolves;
            if (pending) {
                OneShot<ResolveOutcome> answer = *pending;
                co_return co_await answer;
            }
            co_return outcome;
        };
        h.rescan = [this]() -> QCoro::Task<std::optional<QStringList>> {
            ++rescans;
            // An empty optional stands for a rescan that brought nothing, and a list for the names
            // it found.
            co_return std::optional<QStringList>(found);
        };
        // Joins text and duration into one string such as "text (2000)", so a single comparison
        // covers both.
        h.notice = [this](const QString &text, int ms) { notices.append(QStringLiteral("%1 (%2)").arg(text).arg(ms)); };
        return h;
    }
    // Opens a page in the order the model needs: names first, then the close signal, then opened,
    // whose rescan depends on whether names are there. The task is run to its end, so the counters
    // are settled on return.
    std::unique_ptr<PortConflictGuideModel> open(QStringList apps)
    {
        auto model = std::make_unique<PortConflictGuideModel>(container, hooks());
        model->setApps(std::move(apps));
        // The counter belongs to the fixture, so it adds up over the pages a test opens. The
        // connection itself ends with the model.
        QObject::connect(model.get(), &PortConflictGuideModel::closeRequested, [this] { ++closes; });
        runTask(model->opened());
        return model;
    }

    ProviderContainer container;
    ResolveOutcome outcome = ResolveOutcome::success;
    std::optional<OneShot<ResolveOutcome>> pending;
    std::optional<QStringList> found;
    int resolves = 0;
    int rescans = 0;
    int closes = 0;
    QStringList notices;
};

} // namespace

// Feeds the names chosen by the first function into the two that follow, as their results depend
// on that choice and not on the verdict alone.
TEST(ConflictGuideNames, VerdictThenOpenerThenRescanAndTheFormTheyGive)
{
    const QStringList verdictApps{QStringLiteral("Surge")};
    const QStringList opener{QStringLiteral("Hiddify")};
    const QStringList remembered{QStringLiteral("WireGuard")};
    struct Case
    {
        const char *what;
        std::optional<ProxyConflictVerdict> verdict;
        QStringList apps, remembered, names;
        bool culprit, recheck;
        // What the rival form's reason says.
        const char *why;
    };
    // Fragments looked up with contains, so the wording around them may change without touching
    // the table.
    const char *const taken = "端口已被占用，因此没有写入系统代理";
    const char *const notOurs = "当前的系统代理不是 Brindlewave 写入的";
    const char *const rivalsOnly = "其它代理软件运行时，可能改写系统代理";
    const Case cases[] = {
        {"the verdict's names win", verdictOf(ConflictState::coexisting, verdictApps), opener, remembered, verdictApps,
         true, true, notOurs},
        {"then the opener's", verdictOf(ConflictState::coexisting), opener, remembered, opener, true, true, notOurs},
        {"then the rescan's", verdictOf(ConflictState::coexisting), {}, remembered, remembered, true, true, notOurs},
        {"port taken, nobody named", verdictOf(ConflictState::portOccupiedNotOurs), {}, {}, {}, false, false, taken},
        {"port taken by a named rival: no re-check, a restart frees it",
         verdictOf(ConflictState::portOccupiedNotOurs), opener, {}, opener, true, false, taken},
        {"a rewritten proxy without names still offers the re-check", verdictOf(ConflictState::coexisting), {}, {}, {},
         true, true, notOurs},
        {"no verdict yet", std::nullopt, {}, {}, {}, true, true, rivalsOnly},
        {"our proxy in place, a rival running", verdictOf(ConflictState::clean, verdictApps), {}, {}, verdictApps, true,
         true, rivalsOnly},
        {"a dead leftover of another program", verdictOf(ConflictState::residualThirdParty), opener, {}, opener, true,
         true, notOurs},
    };
    for (const Case &c : cases) {
        const QStringList names = conflictGuideNames(c.verdict, c.apps, c.remembered);
        EXPECT_EQ(names, c.names) << c.what;
        // For a taken port the two answers part. With the opener's Hiddify there is a culprit but
        // no re-check; with no name at all both are false.
        EXPECT_EQ(conflictGuideHasCulprit(c.verdict, names), c.culprit) << c.what;
        EXPECT_EQ(conflictGuideOffersRecheck(c.verdict, names), c.recheck) << c.what;
        EXPECT_TRUE(conflictGuideRivalWhy(c.verdict).contains(QString::fromUtf8(c.why))) << c.what;
    }
}

// The verdict carries no names in any of the three openings, so the opener's list and the rescan's
// result alone make the difference.
TEST_F(ConflictGuideTest, APageOpenedBlindRescansOnceAndOneOpenedWithNamesNever)
{
    container.set(proxyConflictVerdictProvider, verdictOf(ConflictState::portOccupiedNotOurs));
    found = QStringList{QStringLiteral("Clash Verge"), QStringLiteral("Surge")};
    auto blind = open({});
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(blind->names(), *found);
    EXPECT_TRUE(blind->hasCulprit()) << "the names found turn it into the rival form";
    EXPECT_EQ(blind->title(), QStringLiteral("其他代理软件冲突处理"));
    runTask(blind->opened());
    EXPECT_EQ(rescans, 1) << "the opening hook runs once";

    // Only the opener's name keeps this page from rescanning; the verdict is the same as for the
    // blind page above.
    auto named = open({QStringLiteral("Surge")});
    EXPECT_EQ(rescans, 1);

    // Nothing found keeps the blind form.
    found.reset();
    auto stillBlind = open({});
    EXPECT_EQ(rescans, 2);
    EXPECT_FALSE(stillBlind->hasCulprit());
    EXPECT_EQ(stillBlind->title(), QStringLiteral("上网通道占用处理"));
}

// The page stays open while the verdict changes under it. From a taken port without names,
// offering no re-check, it moves to the coexisting form, which has a culprit and a re-check.
TEST_F(ConflictGuideTest, ANewVerdictRebuildsThePage)
{
    container.set(proxyConflictVerdictProvider, verdictOf(ConflictState::portOccupiedNotOurs));
    auto page = open({});
    int changes = 0;
    QObject::connect(page.get(), &PortConflictGuideModel::changed, [&] { ++changes; });
    EXPECT_FALSE(page->recheckOffered());
    container.set(proxyConflictVerdictProvider, verdictOf(ConflictState::coexisting));
    // Checks only that listeners were told; how many signals one verdict causes is left open.
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(page->hasCulprit());
    EXPECT_TRUE(page->recheckOffered());
}

TEST_F(ConflictGuideTest, EachRecheckOutcomeHasItsNoticeAndOnlyTwoClose)
{
    struct Case
    {
        ResolveOutcome outcome;
        const char *notice;
        bool closes;
    };
    const Case cases[] = {
        {ResolveOutcome::success, "Brindlewave的系统代理已重新写入，请重试一次 (2000)", true},
        {ResolveOutcome::stillConflict, "系统代理仍被占用，请按页面上的步骤逐项确认后再点 (3000)", false},
        {ResolveOutcome::stillOccupiedUnknown,
         "上网通道仍被占用。请按页面上的步骤逐项确认；若找不到占用的软件，重启一次电脑 (4000)", false},
        {ResolveOutcome::noEffect, "代理设置已写入，但系统未生效；请在系统的\"代理\"设置里手动确认一次 (4000)", false},
        {ResolveOutcome::notApplicable, "Brindlewave未在系统代理模式下运行，无需恢复 (2000)", true},
    };
    container.set(proxyConflictVerdictProvider, verdictOf(ConflictState::coexisting, {QStringLiteral("Surge")}));
    // One page serves all rows. A close request is merely counted and nothing destroys the model,
    // so the loop can continue after a closing outcome.
    auto page = open({});
    for (const Case &c : cases) {
        notices.clear();
        closes = 0;
        outcome = c.outcome;
        runTask(page->recheck());
        EXPECT_EQ(notices, QStringList{QString::fromUtf8(c.notice)}) << int(c.outcome);
        EXPECT_EQ(closes, c.closes ? 1 : 0) << int(c.outcome);
        // Needed for the next row too, since a page still busy would ignore its re-check.
        EXPECT_FALSE(page->busy());
    }
}

TEST_F(ConflictGuideTest, OneRecheckAtATimeAndNothingAfterThePageWent)
{
    container.set(proxyConflictVerdictProvider, verdictOf(ConflictState::coexisting));
    auto page = open({QStringLiteral("Surge")});
    // Filled before the call, because the hook chooses between waiting and answering at the moment
    // it runs.
    pending.emplace();
    // A QCoro task starts running when called, so the page is busy before anyone awaits it. The
    // task is kept so that it can be finished later.
    QCoro::Task<void> first = page->recheck();
    EXPECT_TRUE(page->busy());
    runTask(page->recheck());
    EXPECT_EQ(resolves, 1) << "a second tap while busy asks nothing";

    // Destroys the model while its re-check is suspended. Whatever runs after the answer must not
    // touch the model again.
    page.reset();
    (void)pending->complete(ResolveOutcome::success);
    // Runs the rest of the coroutine to its end. Without this the two checks below could pass
    // simply because nothing had resumed yet.
    runTask(std::move(first));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(closes, 0);
}
