// The conflict banner over the detector's verdict: when it shows, what it
// says with no, one and two rival apps, and what each button calls and
// tells the user.

#include "models/state/app_state_providers.h"
#include "pages/dashboard/proxy_conflict_banner.h"
#include "platform/one_shot.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <optional>

using namespace bw;
using namespace bw::test;

namespace {

// Visibility and wording are plain functions of a verdict and are tested directly; the model is
// then driven over a container and hooks that log what was asked. A verdict placed in the provider
// decides title, buttons and names, and each action goes out through a hook, with outcomes coming
// back as notices. Tests set the outcome fields before the action, since the hooks read them when
// they run. The model keeps following the provider, so one banner serves a whole series of
// verdicts.
ProxyConflictVerdict bannerVerdictOf(ConflictState state, QStringList apps = {}, std::optional<QString> key = QStringLiteral("k"))
{
    ProxyConflictVerdict v = ProxyConflictVerdict::of(state);
    v.rivalApps = std::move(apps);
    // The default key "k" lets the dismiss hook below take effect; passing nullopt gives the
    // verdict that it leaves alone.
    v.key = std::move(key);
    return v;
}

// Keeps calls of all hooks but the notice in one list, so a test can check which ran and in what
// order. The guide entry carries its names: A and B give "guide:A|B", an empty list gives
// "guide:".
class ConflictBannerTest : public ::testing::Test
{
protected:
    ConflictBannerHooks hooks()
    {
        ConflictBannerHooks h;
        h.cleanResidual = [this]() -> QCoro::Task<ResidualCleanOutcome> {
            m_calls.append(QStringLiteral("clean"));
            co_return m_cleanOutcome;
        };
        h.resolve = [this]() -> QCoro::Task<ResolveOutcome> {
            // Logged before the hook throws or suspends, so a call counts even if it never returns
            // a result.
            m_calls.append(QStringLiteral("resolve"));
            if (m_resolveThrows)
                throw std::runtime_error("detector gone");
            // With m_pending filled the re-check stays suspended until the test completes it.
            if (m_pending) {
                OneShot<ResolveOutcome> pending = *m_pending;
                co_return co_await pending;
            }
            co_return m_resolveOutcome;
        };
        // As the detector does: a verdict without a key stays.
        h.dismiss = [this] {
            m_calls.append(QStringLiteral("dismiss"));
            // The verdict read here is a local copy; the banner learns of the dismissal only when
            // the copy is set back.
            std::optional<ProxyConflictVerdict> v = m_container.read(proxyConflictVerdictProvider);
            if (v && v->key) {
                v->dismissed = true;
                m_container.set(proxyConflictVerdictProvider, v);
            }
        };
        h.openGuide = [this](QStringList apps) { m_calls.append(QStringLiteral("guide:") + apps.join(u'|')); };
        h.notice = [this](const QString &text, int ms) { m_notices.append(QStringLiteral("%1 (%2)").arg(text).arg(ms)); };
        return h;
    }
    void show(const ProxyConflictVerdict &v) { m_container.set(proxyConflictVerdictProvider, std::optional(v)); }

    ProviderContainer m_container;
    ResidualCleanOutcome m_cleanOutcome = ResidualCleanOutcome::cleared;
    ResolveOutcome m_resolveOutcome = ResolveOutcome::success;
    std::optional<OneShot<ResolveOutcome>> m_pending;
    bool m_resolveThrows = false;
    QStringList m_calls;
    QStringList m_notices;
    // Declared last because its hooks capture this fixture: the fields they use are built before
    // it and destroyed after it.
    ProxyConflictBannerModel m_banner{m_container, hooks()};
};

} // namespace

// Four states never show, and three show until dismissed. No verdict at all counts as nothing to
// show.
TEST(ConflictBannerVisibility, OnlyUndismissedConflictsTheUserCanActOnShow)
{
    EXPECT_FALSE(conflictBannerShown(std::nullopt));
    for (const ConflictState state : {ConflictState::clean, ConflictState::managed, ConflictState::residualSelf,
                                      ConflictState::unknown})
        EXPECT_FALSE(conflictBannerShown(bannerVerdictOf(state))) << int(state);
    for (const ConflictState state :
         {ConflictState::residualThirdParty, ConflictState::coexisting, ConflictState::portOccupiedNotOurs}) {
        ProxyConflictVerdict v = bannerVerdictOf(state);
        EXPECT_TRUE(conflictBannerShown(v)) << int(state);
        // Changes nothing but the flag, so the second check isolates dismissal from the state.
        v.dismissed = true;
        EXPECT_FALSE(conflictBannerShown(v)) << int(state);
    }
}

TEST(ConflictBannerText, TitlesAndBodiesNameTheRivalsTheWayEachStateReads)
{
    struct Row
    {
        const char *name;
        ConflictState state;
        QStringList apps;
        bool tun;
        QString title;
        QString body;
    };
    // Shared ending of the two bodies for a taken port without a rival. With TUN on just the part
    // before it differs.
    const QString quitSteps = QStringLiteral("。如果你正在运行其它代理 / 加速软件，请先完全退出它再重试;没有找到的话，可以重启一次电脑后再试 —— "
                                             "点下面「查看处理方法」看图文步骤。");
    // The same names are worded by state: a taken port joins A and B as 「A、B」 in title and body, a
    // rewritten proxy as "A 和 B" in the body alone, and a leftover does not mention its rival at
    // all.
    const Row rows[] = {
        {"port held, no rival", ConflictState::portOccupiedNotOurs, {}, false, "网页可能打不开",
         QStringLiteral("Brindlewave 需要使用的网络端口已被占用，可能导致浏览器等打不开网页（即使 Brindlewave 显示已连接）") +
             quitSteps},
        {"port held, no rival, TUN on", ConflictState::portOccupiedNotOurs, {}, true, "网页可能打不开",
         QStringLiteral("Brindlewave 需要使用的网络端口已被占用，虽然已开启虚拟网卡（TUN），但浏览器等仍可能打不开网页") +
             quitSteps},
        {"port held by two", ConflictState::portOccupiedNotOurs, {"A", "B"}, false, "检测到「A、B」正在运行",
         "同时检测到「A、B」正在运行。多个代理工具同时运行可能影响系统代理，可能导致浏览器等打不开网页（即使 Brindlewave "
         "显示已连接）。为排除冲突，请先完全退出「A、B」后重试;不清楚怎么退出?点下面「查看处理方法」看图文步骤。"},
        {"leftover of another", ConflictState::residualThirdParty, {"A"}, false, "系统里残留了旧的代理设置",
         "可能影响浏览器访问。一键清理仅会关闭系统代理开关，不会改动您的网络配置。"},
        {"rewritten, no rival", ConflictState::coexisting, {}, false, "系统代理设置已被更改",
         "当前的系统代理不是Brindlewave写入的，Brindlewave的设置可能已被覆盖，这可能导致浏览器无法正常访问。如果你正在运行其它代理 / "
         "加速软件，请先完全退出它再重试。"},
        {"rewritten, one rival", ConflictState::coexisting, {"A"}, false, "系统代理设置已被更改",
         "同时检测到 A 正在运行;当前的系统代理不是Brindlewave写入的，这可能导致浏览器无法正常访问。"},
        {"rewritten, two rivals", ConflictState::coexisting, {"A", "B"}, false, "系统代理设置已被更改",
         "同时检测到 A 和 B 正在运行;当前的系统代理不是Brindlewave写入的，这可能导致浏览器无法正常访问。"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ConflictBannerText text = conflictBannerText(bannerVerdictOf(row.state, row.apps), row.tun);
        EXPECT_EQ(text.title, row.title);
        EXPECT_EQ(text.body, row.body);
    }
}

// Publishes one verdict after another on the same banner. The buttons and the names handed to the
// guide must come from the latest one.
TEST_F(ConflictBannerTest, TheButtonsFollowTheStateAndEachCallsItsAction)
{
    EXPECT_FALSE(m_banner.shown());
    EXPECT_TRUE(m_banner.buttons().isEmpty());
    show(bannerVerdictOf(ConflictState::residualThirdParty));
    EXPECT_EQ(m_banner.buttons(), QStringList{"clean"});
    show(bannerVerdictOf(ConflictState::portOccupiedNotOurs, {"A", "B"}));
    EXPECT_EQ(m_banner.buttons(), QStringList{"guide"});
    EXPECT_EQ(m_banner.title(), QStringLiteral("检测到「A、B」正在运行"));
    m_banner.guide();
    show(bannerVerdictOf(ConflictState::coexisting));
    EXPECT_EQ(m_banner.buttons(), (QStringList{"guide", "resolved"}));
    m_banner.guide();
    // The first entry has the names of the taken port, the second is empty since the coexisting
    // verdict has none. Reading buttons or titles adds no entry.
    EXPECT_EQ(m_calls, (QStringList{"guide:A|B", "guide:"}));
}

// One verdict is enough for all rows, because the fake clean-up returns an outcome and leaves the
// provider as it was.
TEST_F(ConflictBannerTest, TheCleanUpTellsItsOutcome)
{
    show(bannerVerdictOf(ConflictState::residualThirdParty));
    const std::pair<ResidualCleanOutcome, QString> rows[] = {
        {ResidualCleanOutcome::cleared, "已关闭系统代理 (3000)"},
        {ResidualCleanOutcome::noActionNeeded, "当前状态已变化,无需清理 (5000)"},
        {ResidualCleanOutcome::needsAdminUnresolved, "系统代理仍未关闭,可重试或改用增强模式 (5000)"},
    };
    for (const auto &[outcome, notice] : rows) {
        // Cleared for each row so that comparing the list proves exactly one notice per action,
        // with its duration.
        m_notices.clear();
        m_cleanOutcome = outcome;
        runTask(m_banner.cleanUp());
        EXPECT_EQ(m_notices, QStringList{notice});
    }
}

// The guide page answers the same outcomes with texts of its own; these are the banner's, which
// point to the guide's button where the conflict remains.
TEST_F(ConflictBannerTest, TheRecheckTellsItsOutcome)
{
    show(bannerVerdictOf(ConflictState::coexisting));
    const std::pair<ResolveOutcome, QString> rows[] = {
        {ResolveOutcome::success, "Brindlewave的代理已恢复 (2000)"},
        {ResolveOutcome::stillConflict, "系统代理仍被占用，请按\"查看处理方法\"操作 (3000)"},
        {ResolveOutcome::stillOccupiedUnknown, "上网通道仍被占用，请按\"查看处理方法\"排查 (3000)"},
        {ResolveOutcome::noEffect, "代理已写入但系统未生效，请在系统的\"代理\"设置里手动确认一次 (4000)"},
        {ResolveOutcome::notApplicable, "Brindlewave未在系统代理模式下运行，无需恢复 (2000)"},
    };
    for (const auto &[outcome, notice] : rows) {
        m_notices.clear();
        m_resolveOutcome = outcome;
        runTask(m_banner.recheck());
        EXPECT_EQ(m_notices, QStringList{notice});
        // The next row relies on this, as a banner still busy starts no further re-check.
        EXPECT_FALSE(m_banner.busy());
    }
}

// An exception thrown in the hook's coroutine surfaces where the model awaits it. The model has to
// catch it, release busy and fall back to the notice of noEffect.
TEST_F(ConflictBannerTest, ARecheckThatThrowsEndsBusyAndReadsAsNotTaken)
{
    show(bannerVerdictOf(ConflictState::coexisting));
    m_resolveThrows = true;
    runTask(m_banner.recheck());
    EXPECT_FALSE(m_banner.busy());
    EXPECT_EQ(m_notices, QStringList{"代理已写入但系统未生效，请在系统的\"代理\"设置里手动确认一次 (4000)"});
}

// Busy is shared by both actions, so a running re-check also holds back the clean-up.
TEST_F(ConflictBannerTest, WhileARecheckRunsNeitherButtonActsAgain)
{
    show(bannerVerdictOf(ConflictState::coexisting));
    m_pending.emplace();
    // Kept without being awaited, so the re-check stays suspended while the other calls are made.
    QCoro::Task<void> running = m_banner.recheck();
    ASSERT_TRUE(waitUntil([&] { return m_banner.busy(); }));
    runTask(m_banner.recheck());
    runTask(m_banner.cleanUp());
    // A single entry shows that the second re-check and the clean-up both ended before reaching
    // their hooks.
    EXPECT_EQ(m_calls, QStringList{"resolve"});
    m_pending->complete(ResolveOutcome::success);
    // Lets the first re-check run to its end before busy is read again; the task can be moved but
    // not copied.
    runTask(std::move(running));
    EXPECT_FALSE(m_banner.busy());
}

// The banner does not hide by itself: it asks the hook and follows the provider. When the hook
// leaves a keyless verdict unchanged, the banner stays.
TEST_F(ConflictBannerTest, NotNowHidesAVerdictWithAKeyAndLeavesOneWithout)
{
    show(bannerVerdictOf(ConflictState::coexisting, {}, std::nullopt));
    m_banner.dismiss();
    EXPECT_TRUE(m_banner.shown());
    show(bannerVerdictOf(ConflictState::coexisting));
    m_banner.dismiss();
    EXPECT_FALSE(m_banner.shown());
    // A hidden banner gives no title either, although the dismissed verdict is still in the
    // provider.
    EXPECT_TRUE(m_banner.title().isEmpty());
}
