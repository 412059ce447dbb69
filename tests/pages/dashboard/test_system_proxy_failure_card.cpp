// The card under the connect button when our system proxy did not take: which
// cause it names, which fixes it offers, and what each fix leaves in the
// settlement's flags.

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "pages/dashboard/system_proxy_failure_card.h"
#include "support/run_task.h"
#include "system_proxy/proxy_conflict_detector.h"
#include "system_proxy/settlement_flags.h"

#include <gtest/gtest.h>

#include <functional>

using namespace bw;
using namespace bw::test;

namespace {

// A settable source stands behind the derived proxy state, so tests can change the connection by
// writing one value. The card reads that state and the settlement's flags from the container and
// derives its visibility, cause and buttons from them. Each fix passes a gate, calls a hook that
// returns a prepared outcome, and writes the result back into the flags, from which the card is
// read again. The outcome must therefore be set before the fix runs, and flags have to be reset
// where a test reuses a container.
const StateProvider<ProxyState> cardProxyState{"failureCardProxyState", ProxyState(), Lifetime::lasting};

class FailureCardTest : public ::testing::Test
{
protected:
    // Runs after the members are initialised, so the card already exists when its state arrives
    // and has to follow the container. The result is a shown card with an unexplained failure on
    // port 7890.
    FailureCardTest()
    {
        m_container.set(cardProxyState, ProxyState{true, true, {QStringLiteral("intra.example")}, 7890});
        m_container.set(systemProxyUnconfirmedProvider, true);
    }

    FailureCardHooks hooks()
    {
        FailureCardHooks h;
        // Logs the port and whether the bypass list arrived, as in "retry:7890:1", where the 1 is
        // the bool for intra.example being present.
        h.retryWrite = [this](QStringList bypass, int port) -> QCoro::Task<ProxyWriteOutcome> {
            m_writes.append(QStringLiteral("retry:%1:%2").arg(port).arg(bypass.contains(QStringLiteral("intra.example"))));
            co_return m_outcome;
        };
        // Logs the port alone; the bypass list is not looked at for the administrator write.
        h.elevatedWrite = [this](QStringList, int port) -> QCoro::Task<ProxyWriteOutcome> {
            m_writes.append(QStringLiteral("elevated:%1").arg(port));
            co_return m_outcome;
        };
        // Looked up on each call, so the answer follows the field and is not fixed when the card
        // is built.
        h.managed = [this] { return m_managed; };
        h.confirmTunOneTime = [this]() -> QCoro::Task<bool> { co_return m_confirmTun; };
        h.markTunOneTime = [this]() -> QCoro::Task<void> {
            m_markedTunOneTime = true;
            co_return;
        };
        h.openDiagnosis = [this] { ++m_diagnosisOpened; };
        h.notice = [this](const QString &text, int) { m_notices.append(text); };
        return h;
    }

    // Watching inside the override makes proxyStateProvider recompute whenever a test sets
    // cardProxyState.
    ProviderContainer m_container{
        {proxyStateProvider.overrideWith([](Ref &ref) { return ref.watch(cardProxyState); })}};
    ProxyWriteOutcome m_outcome;
    QStringList m_writes;
    QStringList m_notices;
    bool m_managed = false;
    bool m_confirmTun = false;
    bool m_markedTunOneTime = false;
    int m_diagnosisOpened = 0;
    // Last, so that the container and the fields its hooks use are ready before it and outlive it.
    SystemProxyFailureCard m_card{m_container, hooks()};
};

} // namespace

TEST_F(FailureCardTest, EachCauseNamesItselfAndOffersItsFixes)
{
    struct Row
    {
        const char *name;
        // Management is answered by a hook and not by a provider, so a row changes it through the
        // reference instead of the container.
        std::function<void(ProviderContainer &, bool &managed)> arrange;
        FailureCardCause cause;
        QString primary;
        bool howTo;
        bool diagnosis;
        bool tunButton;
        QString messageStart;
    };
    const Row rows[] = {
        {"unexplained", [](ProviderContainer &, bool &) {}, FailureCardCause::other, "retry", false, true, true,
         "网络没能正常接管"},
        {"needs rights", [](ProviderContainer &c, bool &) { c.set(systemProxyNeedsElevationProvider, true); },
         FailureCardCause::needsAuthorisation, "authorise", false, true, true, "这台电脑修改系统网络设置需要管理员授权"},
        // The automatic proxy wins over a rights refusal: no authorise, no retry.
        {"shadowed and needs rights",
         [](ProviderContainer &c, bool &) {
             c.set(systemProxyShadowedProvider, true);
             c.set(systemProxyNeedsElevationProvider, true);
         },
         FailureCardCause::autoProxy, "none", true, true, true, "系统里开启了“自动代理”"},
        {"managed", [](ProviderContainer &, bool &managed) { managed = true; }, FailureCardCause::managed, "none",
         false, true, true, "这台电脑的网络由公司或组织的策略管理"},
        {"authorised yet ineffective",
         [](ProviderContainer &c, bool &) { c.set(systemProxyElevatedUnconfirmedProvider, true); },
         FailureCardCause::authorisedButIneffective, "none", false, true, true, "已经授权过了"},
        // TUN on: the first slot is the diagnosis, and no second one follows.
        {"tun unconfirmed", [](ProviderContainer &c, bool &) { c.set(realTunEnableProvider, true); },
         FailureCardCause::tunUnconfirmed, "diagnosis", false, false, false, "虚拟网卡已开"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A container per row, because the rows only raise flags and never lower them; a shared
        // one would carry one row's cause into the next.
        ProviderContainer container{
            {proxyStateProvider.overrideWith([](Ref &ref) { return ref.watch(cardProxyState); })}};
        container.set(cardProxyState, ProxyState{true, true, {}, 7890});
        container.set(systemProxyUnconfirmedProvider, true);
        bool managed = false;
        row.arrange(container, managed);
        FailureCardHooks h = hooks();
        // Replaces the fixture's hook with this row's variable. Both the variable and the
        // container are declared before the card and so outlive it.
        h.managed = [&managed] { return managed; };
        const SystemProxyFailureCard card(container, h);
        EXPECT_TRUE(card.shown());
        EXPECT_EQ(card.cause(), row.cause);
        EXPECT_EQ(card.primaryName(), row.primary);
        EXPECT_EQ(card.howToButton(), row.howTo);
        EXPECT_EQ(card.diagnosisButton(), row.diagnosis);
        EXPECT_EQ(card.tunButton(), row.tunButton);
        // The hint takes the place of the button: with TUN already on there is no button and the
        // hint has text, otherwise the reverse.
        EXPECT_EQ(card.tunHint().isEmpty(), row.tunButton);
        // Compares only the beginning, leaving the rest of each message free to change.
        EXPECT_TRUE(card.message().startsWith(row.messageStart)) << card.message().toStdString();
    }
}

// With an empty hook the card has to fall back on the detector's verdict. The same card goes from
// other to managed once the verdict is published, so it is not fixed at construction.
TEST_F(FailureCardTest, AManagedVerdictOfTheConflictDetectorCountsWithoutAHook)
{
    FailureCardHooks h = hooks();
    h.managed = nullptr;
    const SystemProxyFailureCard card(m_container, h);
    EXPECT_EQ(card.cause(), FailureCardCause::other);
    ProxyConflictVerdict verdict;
    verdict.state = ConflictState::managed;
    m_container.set(proxyConflictVerdictProvider, std::optional<ProxyConflictVerdict>(verdict));
    EXPECT_EQ(card.cause(), FailureCardCause::managed);
}

// Takes away one condition at a time: first the second flag of the proxy state, with the failure
// still unconfirmed, then the unconfirmed flag.
TEST_F(FailureCardTest, ShowsOnlyForAnUnconfirmedSystemProxy)
{
    EXPECT_TRUE(m_card.shown());
    m_container.set(cardProxyState, ProxyState{true, false, {}, 7890});
    EXPECT_FALSE(m_card.shown());
    // Restores the proxy state first, so that the last check depends on the unconfirmed flag
    // alone.
    m_container.set(cardProxyState, ProxyState{true, true, {}, 7890});
    m_container.set(systemProxyUnconfirmedProvider, false);
    EXPECT_FALSE(m_card.shown());
}

TEST_F(FailureCardTest, RetryWritesWithTheBypassListAndAWedgedAnswerStopsFurtherRetries)
{
    // A confirmed write: the card lowers the unconfirmed flag, which also takes away its reason to
    // show.
    m_outcome = ProxyWriteOutcome{true, true, true, false, false};
    runTask(m_card.retrySystemProxyFromCard());
    EXPECT_EQ(m_writes, QStringList{QStringLiteral("retry:7890:1")});
    EXPECT_FALSE(m_container.read(systemProxyUnconfirmedProvider));

    m_container.set(systemProxyUnconfirmedProvider, true);
    // Only the fourth value is set, the wedged answer. The failure stays, and the first slot turns
    // from retry into noResponse.
    m_outcome = ProxyWriteOutcome{false, false, false, true, false};
    runTask(m_card.retrySystemProxyFromCard());
    EXPECT_TRUE(m_container.read(systemProxyUnconfirmedProvider));
    EXPECT_EQ(m_card.primaryName(), QStringLiteral("noResponse"));
    runTask(m_card.retrySystemProxyFromCard());
    // Two writes after three calls: the last one ended before the hook.
    EXPECT_EQ(m_writes.size(), 2);
    // A new port offers the retry again.
    m_container.set(cardProxyState, ProxyState{true, true, {}, 7891});
    EXPECT_EQ(m_card.primaryName(), QStringLiteral("retry"));
}

// Tries each fix against a different gate: the retry with TUN on, the administrator write with the
// first flag of the proxy state off.
TEST_F(FailureCardTest, AClosedGateWritesNothingAndLeavesTheFailureShown)
{
    m_container.set(realTunEnableProvider, true);
    runTask(m_card.retrySystemProxyFromCard());
    // TUN goes off again so that the proxy state alone has to stop the second fix.
    m_container.set(realTunEnableProvider, false);
    m_container.set(cardProxyState, ProxyState{false, true, {}, 7890});
    runTask(m_card.elevatedReapplyFromCard());
    EXPECT_TRUE(m_writes.isEmpty());
    EXPECT_TRUE(m_container.read(systemProxyUnconfirmedProvider));
    // A fix that stops at the gate must not leave the card busy, or its buttons would stay
    // blocked.
    EXPECT_FALSE(m_card.busy());
}

// Starts each row from a rights refusal and checks the four flags together. Written but not in
// effect sets only the second outcome value: needsElevation falls, elevatedUnconfirmed rises, and
// the user gets a notice.
TEST_F(FailureCardTest, TheAdministratorWriteSetsTheFlagsItsOutcomeCalls)
{
    struct Row
    {
        const char *name;
        ProxyWriteOutcome outcome;
        bool unconfirmed, needsElevation, elevatedUnconfirmed, shadowed;
        bool notice;
    };
    const Row rows[] = {
        {"confirmed", {true, true, true, false, false}, false, false, false, false, false},
        {"shadowed", {false, true, false, false, true}, true, false, false, true, false},
        {"written, not in effect", {false, true, false, false, false}, true, false, true, false, true},
        // The user declined: as it was.
        {"declined", {false, false, false, false, false}, true, true, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share the fixture's container and each run writes to these flags, so all four
        // are set back first.
        m_container.set(systemProxyUnconfirmedProvider, true);
        m_container.set(systemProxyNeedsElevationProvider, true);
        m_container.set(systemProxyElevatedUnconfirmedProvider, false);
        m_container.set(systemProxyShadowedProvider, false);
        m_notices.clear();
        m_outcome = row.outcome;
        runTask(m_card.elevatedReapplyFromCard());
        EXPECT_EQ(m_container.read(systemProxyUnconfirmedProvider), row.unconfirmed);
        EXPECT_EQ(m_container.read(systemProxyNeedsElevationProvider), row.needsElevation);
        EXPECT_EQ(m_container.read(systemProxyElevatedUnconfirmedProvider), row.elevatedUnconfirmed);
        EXPECT_EQ(m_container.read(systemProxyShadowedProvider), row.shadowed);
        // Of the four outcomes only the one written without taking effect is announced; a shadowed
        // write is explained by its own flag and a refusal leaves things as they were.
        EXPECT_EQ(m_notices.size(), row.notice ? 1 : 0);
    }
}

// Runs the same action with the confirmation refused, which is the fixture's default, and then
// given. A refusal must leave both the one-time mark and the configuration untouched.
TEST_F(FailureCardTest, TunForOneRunOnlyAfterConfirmation)
{
    runTask(m_card.enableTunOneTime());
    EXPECT_FALSE(m_markedTunOneTime);
    EXPECT_FALSE(m_container.read(patchClashConfigProvider).tun.enable);

    m_confirmTun = true;
    runTask(m_card.enableTunOneTime());
    // The mark and the switch belong together: TUN enabled without the mark would not be known as
    // meant for one run.
    EXPECT_TRUE(m_markedTunOneTime);
    EXPECT_TRUE(m_container.read(patchClashConfigProvider).tun.enable);
}
