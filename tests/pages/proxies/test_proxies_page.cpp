// The proxies page's state and actions over a fake clock, with doubles of the
// subscription fetch and the delay manager: the line refresh and its gate,
// leaving and returning, the panel shown without groups, the style taps, and
// a group's members as the tab page's grid reads them.

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "pages/proxies/proxies_page_model.h"
#include "pages/proxies/proxy_groups_model.h"
#include "pages/proxies/proxy_tabs.h"
#include "storage/db/profile_store.h"
#include "support/fake_clock.h"
#include "support/fake_page_neighbours.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// Stands in for the subscription fetch and the delay manager. The tests set the outcome through
// the fields and read back the number of fetches and the ordered log of manager calls.
class FakeHooks final : public ProxiesPageHooks
{
public:
    // The call is counted before the hold, so a fetch still waiting is already in fetches. After
    // the hold throwIt wins over result. With holdMs at 0 there is no wait, and the fetch ends
    // without the fake clock moving.
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced() override
    {
        ++fetches;
        if (holdMs > 0)
            co_await bw::clock().sleep(holdMs);
        if (throwIt)
            throw std::runtime_error("socket closed");
        co_return result;
    }
    void attachDelayAutoManager() override
    {
        attached = true;
        events.append(QStringLiteral("attach"));
    }
    void detachDelayAutoManager() override
    {
        attached = false;
        events.append(QStringLiteral("detach"));
    }
    // A request made while detached, or for no group, leaves no trace in events. An "auto" entry
    // therefore proves that attach came first.
    void scheduleAutoDelayTest(const QString &group) override
    {
        if (attached && !group.isEmpty())
            events.append(QStringLiteral("auto ") + group);
    }
    void cancelAutoDelayTest() override { events.append(QStringLiteral("cancel")); }

    SubscriptionFetchResult result;
    bool throwIt = false;
    qint64 holdMs = 0;
    int fetches = 0;
    bool attached = false;
    QStringList events;
};

// A message marks the fetch as failed whatever the observation says: applied with the message "x"
// is a failure, applied without one is a success.
SubscriptionFetchResult observed(ApplyObservation o, std::optional<QString> message = std::nullopt)
{
    SubscriptionFetchResult r;
    r.observation = o;
    r.message = std::move(message);
    return r;
}

// Makes a group of one line named after it, so group B holds "B-1".
Group group(const QString &name)
{
    Group g;
    g.name = name;
    g.hidden = false;
    g.all = {Proxy{name + QStringLiteral("-1"), QStringLiteral("Trojan"), std::nullopt}};
    return g;
}

// Runs the page model over a real provider container, with the store, the clock and the hooks
// replaced by doubles. The snacks and the closings of the search are collected from the page's
// signals.
class ProxiesPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("p");
        profile.url = QStringLiteral("http://127.0.0.1/sub");
        // The current group is the second one on purpose: leaving the page makes the first group
        // current, which would not show if A were current already.
        profile.currentGroupName = QStringLiteral("B");
        ASSERT_TRUE(runTask(storeProfile(store, profile)).hasValue());
        container.set(profilesProvider, QList<Profile>{profile});
        container.set(currentProfileIdProvider, std::optional<qint64>(1));
        container.set(groupsProvider, QList<Group>{group(QStringLiteral("A")), group(QStringLiteral("B"))});
        container.set(currentPageLabelProvider, PageLabel::proxies);
        // The page comes last, when the profile, the groups and the visible page label are in
        // place. Its constructor then attaches the manager and asks for a test of B, which
        // TheManagerFollowsTheVisibility reads from the log.
        makePage();
    }

    // Replaces the page with a new one whose refresh gate is open. The connections belong to the
    // page that sends the signals and go with it, while snacks and searchCloses carry on across
    // pages, so a test that compares them per page has to clear them.
    void makePage()
    {
        page = std::make_unique<ProxiesPageModel>(container, store, hooks);
        QObject::connect(page.get(), &ProxiesPageModel::snack, [this](const QString &t) { snacks.append(t); });
        QObject::connect(page.get(), &ProxiesPageModel::searchClosed, [this] { ++searchCloses; });
    }
    void refresh() { runTaskWithFakeClock(*clock, page->refreshLines()); }
    static void runTaskWithFakeClock(test::FakeClock &c, QCoro::Task<void> t)
    {
        test::runTaskWithFakeClock(c, std::move(t));
    }
    // Needs a current profile, since the optional is dereferenced unchecked. A profile without a
    // group name gives an empty string.
    QString currentGroup()
    {
        return container.read(currentProfileProvider)->currentGroupName.value_or(QString());
    }

    // Members are destroyed in reverse order, so page must stay below container, store and hooks,
    // which it uses. The clock is declared first, so it is installed before the others are built
    // and outlives them.
    test::ScopedFakeClock clock;
    test::FakeAccountSession session;
    ProviderContainer container;
    test::MemoryProfileStore store;
    FakeHooks hooks;
    std::unique_ptr<ProxiesPageModel> page;
    QStringList snacks;
    int searchCloses = 0;
};

TEST_F(ProxiesPageTest, AnAppliedRefreshHoldsTheNextOneForThirtySeconds)
{
    hooks.result = observed(ApplyObservation::applied);
    // Both calls happen at the same fake time, as nothing holds the fetch. The second is turned
    // away before it reaches the hooks, and says so in a snack.
    refresh();
    refresh();
    EXPECT_EQ(hooks.fetches, 1);
    EXPECT_EQ(snacks, (QStringList{QStringLiteral("线路已更新"), QStringLiteral("刚刚已更新，请稍后再试")}));

    // The gate opens at exactly 30000 ms: a refresh at 29999 is refused and one at 30000 goes
    // through. The refused try does not start the thirty seconds again, or the last refresh would
    // be refused too.
    clock->advance(29999);
    refresh();
    EXPECT_EQ(hooks.fetches, 1);
    clock->advance(1);
    refresh();
    EXPECT_EQ(hooks.fetches, 2);
}

TEST_F(ProxiesPageTest, OnlyAnAppliedRefreshStartsTheGate)
{
    for (const SubscriptionFetchResult &first :
         {observed(ApplyObservation::notApplied), observed(ApplyObservation::applied, QStringLiteral("x"))}) {
        // Each outcome gets its own page, so no gate can be left from the one before. Two fetches
        // for two refreshes show that neither a configuration that was not applied nor a failure
        // with a message holds the next try.
        makePage();
        hooks.fetches = 0;
        hooks.result = first;
        refresh();
        refresh();
        EXPECT_EQ(hooks.fetches, 2);
    }
}

TEST_F(ProxiesPageTest, EachOutcomeHasItsSnack)
{
    struct Row
    {
        SubscriptionFetchResult result;
        bool throws;
        QString text;
    };
    const Row rows[] = {
        {observed(ApplyObservation::applied), false, QStringLiteral("线路已更新")},
        {observed(ApplyObservation::notApplied), false, QStringLiteral("线路配置已下载，但这次没能应用，请稍后重试")},
        {observed(ApplyObservation::indeterminate), false, QStringLiteral("线路配置已保存，应用状态待确认")},
        {observed(ApplyObservation::notObserved), false, QStringLiteral("线路配置已保存，应用状态待确认")},
        // A failure shows its message as it came, markup included.
        {observed(ApplyObservation::applied, QStringLiteral("<b>503</b>")), false, QStringLiteral("更新失败：<b>503</b>")},
        {observed(ApplyObservation::applied), true, QStringLiteral("更新失败，请检查网络")},
    };
    for (const Row &row : rows) {
        // A new page per row is needed because the first row is an applied refresh, whose gate
        // would turn the second row away with another snack.
        makePage();
        snacks.clear();
        hooks.result = row.result;
        hooks.throwIt = row.throws;
        // The hold makes the fetch suspend, so the refreshing state lasts over a stretch of fake
        // time.
        hooks.holdMs = 100;
        bool sawRefreshing = false;
        // The flag latches: refreshing is read at each change signal and stays noted once seen
        // true. After refresh() returns the state is false again, so it could not be observed
        // there.
        QObject::connect(page.get(), &ProxiesPageModel::refreshingChanged,
                         [&] { sawRefreshing = sawRefreshing || page->refreshing(); });
        refresh();
        EXPECT_EQ(snacks, QStringList{row.text}) << row.text.toStdString();
        EXPECT_TRUE(sawRefreshing);
        EXPECT_FALSE(page->refreshing());
    }
}

TEST_F(ProxiesPageTest, APageGoneDuringTheFetchShowsNothing)
{
    hooks.result = observed(ApplyObservation::applied);
    hooks.holdMs = 5000;
    // The task runs at once up to the fetch's wait, which is why refreshing is already true on the
    // next line without the clock moving.
    QCoro::Task<void> running = page->refreshLines();
    EXPECT_TRUE(page->refreshing());
    // The page is destroyed while its coroutine is suspended. Advancing the clock by the full 5000
    // ms lets the coroutine resume without a page, and it must then end without emitting a snack
    // or touching the page's members.
    page.reset();
    clock->advance(5000);
    runTaskWithFakeClock(*clock, std::move(running));
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(ProxiesPageTest, LeavingMakesTheFirstGroupCurrentAndClosesTheSearch)
{
    // No group or line name contains "zz", so the search leaves nothing to show. This gives the
    // leave a query to clear.
    page->setQuery(QStringLiteral("zz"));
    ASSERT_EQ(page->emptyPanel(), QStringLiteral("noMatch"));
    container.set(currentPageLabelProvider, PageLabel::dashboard);
    // The change of group is written through the store asynchronously, so it is waited for. The
    // current group goes from B to A in the container and in the stored profile alike.
    EXPECT_TRUE(waitUntil([&] { return currentGroup() == QStringLiteral("A"); }));
    EXPECT_EQ(store.profiles.value(1).currentGroupName, QStringLiteral("A"));
    EXPECT_EQ(container.read(queryProvider(QueryTag::proxies)), QString());
    EXPECT_EQ(searchCloses, 1);
    EXPECT_TRUE(page->hasGroups());

    // With no groups the current group stays as it is.
    container.set(currentPageLabelProvider, PageLabel::proxies);
    // Makes B current again, so that a wrong switch on the next leave would be seen.
    ASSERT_TRUE(runTask(updateCurrentGroupName(container, store, QStringLiteral("B"))));
    container.set(groupsProvider, QList<Group>());
    // Drops the call just made by the update to B. A call found later then comes from the leave
    // itself.
    store.calls.clear();
    container.set(currentPageLabelProvider, PageLabel::dashboard);
    // Nothing is expected to happen, so there is no condition to wait for. One round of the event
    // loop gives a queued write the chance to appear before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(currentGroup(), QStringLiteral("B"));
    EXPECT_TRUE(store.calls.isEmpty());
}

TEST_F(ProxiesPageTest, TheManagerFollowsTheVisibility)
{
    // The visibility and the current group each ask; the manager keeps one
    // timer, so one test runs.
    EXPECT_EQ(hooks.events,
              (QStringList{QStringLiteral("attach"), QStringLiteral("auto B"), QStringLiteral("auto B")}));
    hooks.events.clear();
    container.set(currentPageLabelProvider, PageLabel::profiles);
    EXPECT_FALSE(hooks.attached);
    // Just the first two entries are compared, which pins detach before cancel. The switch to A
    // that follows the leave may still add to the log.
    EXPECT_EQ(hooks.events.mid(0, 2), (QStringList{QStringLiteral("detach"), QStringLiteral("cancel")}));
    // The switch to A has to be finished before the log is cleared, or its late events could mix
    // with those of the return.
    ASSERT_TRUE(waitUntil([&] { return currentGroup() == QStringLiteral("A"); }));

    hooks.events.clear();
    container.set(currentPageLabelProvider, PageLabel::proxies);
    EXPECT_TRUE(hooks.attached);
    EXPECT_EQ(hooks.events, (QStringList{QStringLiteral("attach"), QStringLiteral("auto A")}));
}

TEST(ProxiesEmptyPanelTest, ByLoadStatusWithTheSearchFirst)
{
    using P = ProxiesEmptyPanel;
    struct Row
    {
        GroupsLoadStatus status;
        P panel;
    };
    // With an empty search the load status picks the panel. Ready falls to the generic one as
    // well, since the function is asked about a page that has nothing to show.
    const Row rows[] = {
        {GroupsLoadStatus::loading, P::loading},
        {GroupsLoadStatus::profileMissing, P::profileMissing},
        {GroupsLoadStatus::coreUnreachable, P::coreUnreachable},
        {GroupsLoadStatus::configNotPushed, P::configNotPushed},
        {GroupsLoadStatus::ready, P::generic},
        {GroupsLoadStatus::empty, P::generic},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(proxiesEmptyPanel(QString(), row.status), row.panel) << int(row.status);
        // A search text beats the status, loading included, and blanks around it do not matter.
        EXPECT_EQ(proxiesEmptyPanel(QStringLiteral(" hk "), row.status), P::noMatch) << int(row.status);
    }
}

TEST_F(ProxiesPageTest, EachStyleTapChangesOnlyItsFieldInTheStoredConfiguration)
{
    struct Row
    {
        const char *field;
        const char *value;
        std::function<void(ProxiesStyleProps &)> expect;
    };
    const Row rows[] = {
        {"type", "list", [](ProxiesStyleProps &p) { p.type = ProxiesType::list; }},
        {"sortType", "delay", [](ProxiesStyleProps &p) { p.sortType = ProxiesSortType::delay; }},
        {"layout", "tight", [](ProxiesStyleProps &p) { p.layout = ProxiesLayout::tight; }},
        {"cardType", "min", [](ProxiesStyleProps &p) { p.cardType = ProxyCardType::min; }},
        {"iconStyle", "icon", [](ProxiesStyleProps &p) { p.iconStyle = ProxiesIconStyle::icon; }},
    };
    for (const Row &row : rows) {
        // The expectation starts from the configuration as it stands, so the rows add up: by the
        // third row type and sortType keep the values set earlier. A tap that reset another field
        // would break the comparison.
        ProxiesStyleProps expected = container.read(configProvider).proxiesStyleProps;
        row.expect(expected);
        EXPECT_TRUE(page->setStyleField(QString::fromLatin1(row.field), QString::fromLatin1(row.value)));
        EXPECT_EQ(container.read(configProvider).proxiesStyleProps, expected) << row.field;
        EXPECT_EQ(page->styleField(QString::fromLatin1(row.field)), QString::fromLatin1(row.value));
    }
    // The first row chose the list and no later row touched type.
    EXPECT_FALSE(page->isTab());
    const ProxiesStyleProps before = container.read(proxiesStyleSettingProvider);
    // One call has a known field with an unknown value, the other an unknown field with a value
    // that type would take. Both must return false and leave the settings as they were.
    EXPECT_FALSE(page->setStyleField(QStringLiteral("type"), QStringLiteral("grid")));
    EXPECT_FALSE(page->setStyleField(QStringLiteral("colour"), QStringLiteral("tab")));
    EXPECT_EQ(container.read(proxiesStyleSettingProvider), before);
}

TEST_F(ProxiesPageTest, TitleFollowsTheSignedInPlan)
{
    EXPECT_EQ(page->title(), QString());
    // A default user without plan details is enough for the fallback title. Before the sign-in the
    // title is empty.
    UserInfo user;
    session.signIn(user);
    EXPECT_EQ(page->title(), QStringLiteral("个人线路"));
    EXPECT_FALSE(page->hasProviders());
    container.set(providersProvider, QList<ExternalProvider>{ExternalProvider{}});
    EXPECT_TRUE(page->hasProviders());
}

// The grid reads a group's names by index from a model made once per group;
// only a change of that group's names resets it, so the other pages keep
// their cards and offsets, and a member's selection changing resets nothing.
TEST_F(ProxiesPageTest, AGroupsMembersModelIsResetOnlyWhenItsNamesChange)
{
    const auto proxy = [](const char *name) { return Proxy{QString::fromUtf8(name), QStringLiteral("Trojan"), {}}; };
    Group a = group(QStringLiteral("A"));
    a.all = {proxy("a-1"), proxy("🇭🇰 a-2"), proxy("a-3")};
    Group b = group(QStringLiteral("B"));
    // Captures a and b by reference, so each call publishes the two groups as the test has changed
    // them by then.
    const auto setGroups = [&] { container.set(groupsProvider, QList<Group>{a, b}); };
    setGroups();
    ProxyGroupsModel groups(container, store);
    ProxyGroupMembersModel *members = groups.membersOf(QStringLiteral("A"));
    ProxyGroupMembersModel *other = groups.membersOf(QStringLiteral("B"));
    ASSERT_NE(members, nullptr);
    // Asking again for the same group gives the same model, so a view can keep its pointer while
    // the groups change.
    EXPECT_EQ(groups.membersOf(QStringLiteral("A")), members);
    const auto namesOf = [](const ProxyGroupMembersModel *m) {
        QStringList out;
        for (int i = 0; i < m->rowCount(); ++i)
            out.append(m->data(m->index(i), ProxyGroupMembersModel::NameRole).toString());
        return out;
    };
    EXPECT_EQ(namesOf(members), (QStringList{"a-1", "🇭🇰 a-2", "a-3"}));
    EXPECT_EQ(members->names(), namesOf(members));
    EXPECT_EQ(members->count(), 3);
    EXPECT_EQ(namesOf(other), QStringList{"B-1"});
    // The counters are connected after the first fill and so count later resets alone.
    int resets = 0;
    int otherResets = 0;
    QObject::connect(members, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(other, &QAbstractItemModel::modelReset, [&] { ++otherResets; });

    // Another group's lines change, and a nested member's selection in A.
    b.all.append(proxy("B-2"));
    // The nested selection is part of the line but not of its name, so A's model must not reset
    // although the group differs. B gains a line in the same update and resets once.
    a.all[0].now = QStringLiteral("B-2");
    setGroups();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(otherResets, 1);
    EXPECT_EQ(namesOf(other), (QStringList{"B-1", "B-2"}));

    // Same count, another order: a reset with the new order.
    std::swap(a.all[0], a.all[2]);
    // The count stays 3 and just the order differs, so comparing sizes would miss this change.
    setGroups();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(namesOf(members), (QStringList{"a-3", "🇭🇰 a-2", "a-1"}));

    // A group no longer shown is empty; back again, its lines are back.
    container.set(groupsProvider, QList<Group>{b});
    // The pointer stays usable while its group is gone; the model is just empty.
    EXPECT_EQ(members->count(), 0);
    setGroups();
    EXPECT_EQ(namesOf(members), (QStringList{"a-3", "🇭🇰 a-2", "a-1"}));
    // B was published three more times with the same names, and its count of resets has not moved
    // since its own change.
    EXPECT_EQ(otherResets, 1);
    // A name no group has yet is an empty model that fills once it comes.
    ProxyGroupMembersModel *later = groups.membersOf(QStringLiteral("C"));
    EXPECT_EQ(later->count(), 0);
    container.set(groupsProvider, QList<Group>{a, b, group(QStringLiteral("C"))});
    EXPECT_EQ(namesOf(later), QStringList{"C-1"});
}

} // namespace
