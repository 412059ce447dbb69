// The groups and providers read back from an in-process core: stale results,
// the failure path with its hand-over to recovery, the providers' text, and
// the debounced refresh that core events start.

#include "core/core_client.h"
#include "core/core_event_bus.h"
#include "core/core_event_handlers.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "core/delay_records.h"
#include "core/groups_refresh.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/fake_recovery_link.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::FakeRecoveryLink;
using bw::test::runTaskWithFakeClock;
using bw::test::waitUntil;

// The smallest answer with both special cases: GLOBAL lists a member, missing, that has no object
// of its own, and a is a plain proxy without members.
const Json kProxies = Json::parse(R"({"all":["GLOBAL","a"],"proxies":{
    "GLOBAL":{"name":"GLOBAL","type":"Selector","all":["a","missing"],"now":"a"},
    "a":{"name":"a","type":"Shadowsocks"}}})");

Group namedGroup(const QString &name)
{
    Group g;
    g.name = name;
    return g;
}

// The client, the link and the refresh are the real ones; the peer plays the core over a socket
// and the recovery link is a fake. health is shared, so timeouts seen by the link are visible to
// the refresh.
class GroupsRefreshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        // The socket lies in this fixture's temporary root, so fixtures do not meet on one path.
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        refresh = std::make_unique<GroupsRefresh>(container, *client, health, debouncer);
        // The core is the side that connects, so the link must exist before the peer can dial in.
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        // Without this wait a test could send its first request before the link has noticed the
        // peer.
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
    }
    void TearDown() override { setAppLogListSink({}); }

    // Drives the fake clock until the task ends, so the timeouts and retry pauses of a refresh
    // take no real time.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        return runTaskWithFakeClock(*clock, std::move(task));
    }
    // Counts what reached the peer since the fixture was set up, retries included. Tests that loop
    // therefore compare with a count taken before the run.
    qsizetype requestsOf(const QString &method) const
    {
        qsizetype n = 0;
        for (const auto &r : core.requests())
            n += r.method == method ? 1 : 0;
        return n;
    }

    // First in the list and so destroyed last, after the link whose socket lies inside it.
    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    ProviderContainer container;
    Debouncer debouncer;
    // The order of these three matters: the client refers to the link and the refresh to the
    // client, and members are destroyed from the last to the first.
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<GroupsRefresh> refresh;
    CoreTestPeer core;
    FakeRecoveryLink recovery;
    // Declared after recovery, so the override ends before the fake it points to is destroyed.
    const ScopedOverride<RecoveryLink *> useRecovery{installedRecoveryLink(), &recovery};
    QStringList logs;
};

TEST_F(GroupsRefreshTest, ReadsTheCoresGroupsInItsOrder)
{
    core.setReply(ActionMethod::getProxies, kProxies);
    run(refresh->updateGroups());
    const QList<Group> groups = container.read(groupsProvider);
    ASSERT_EQ(groups.size(), 1) << "plain proxies are no groups";
    EXPECT_EQ(groups[0].name, "GLOBAL");
    ASSERT_EQ(groups[0].all.size(), 1) << "a member without an object drops out";
    EXPECT_EQ(groups[0].all[0].name, "a");
}

TEST_F(GroupsRefreshTest, ASupersededResultIsDroppedAndTheNewerGroupsStay)
{
    // The second reply holds no groups at all: once superseded, even an empty answer must neither
    // be asked for again nor clear the newer list.
    for (const Json &reply : {kProxies, Json{{"proxies", Json::object()}, {"all", Json::array()}}}) {
        SCOPED_TRACE(reply.dump());
        logs.clear();
        container.set(groupsProvider, QList<Group>{namedGroup("newer")});
        bool current = true;
        const qsizetype before = requestsOf("getProxies");
        // Flipping current inside the handler puts the change between the request and its reply,
        // so the refresh passes its check before asking and fails the one after.
        core.setHandler(ActionMethod::getProxies, [&](const CoreTestPeer::Request &, CoreTestPeer &) {
            current = false; // another apply took over while the core answered
            return std::optional<Json>(reply);
        });
        run(refresh->updateGroups([&] { return current; }));
        EXPECT_EQ(container.read(groupsProvider), QList<Group>{namedGroup("newer")});
        EXPECT_EQ(requestsOf("getProxies") - before, 1) << "no retry once superseded";
        EXPECT_EQ(logs.filter("[ui-refresh] groups 结果迟到且已换主").size(), 1) << logs.join('\n').toStdString();
    }
}

TEST_F(GroupsRefreshTest, AnExhaustedRefreshClearsTheGroupsAndBridgesToRecoveryOnlyWhenItShould)
{
    struct Row
    {
        bool wantsRunning;
        CoreRecoveryUiState state;
        int expectedMarks;
    };
    // Recovery is told of the failure just when the core is wanted and recovery is idle. While it
    // is already recovering a second mark would be noise, and a core that should be stopped is not
    // missed.
    const Row rows[] = {
        {true, CoreRecoveryUiState::idle, 1},
        {true, CoreRecoveryUiState::recovering, 0},
        {false, CoreRecoveryUiState::idle, 0},
    };
    // getProxies goes unanswered: every call times out and the link degrades.
    for (const Row &row : rows) {
        // Makes one number of both inputs, the state in the tens and wantsRunning in the units, so
        // the failing row can be told from the trace.
        SCOPED_TRACE(int(row.state) * 10 + row.wantsRunning);
        logs.clear();
        recovery.startupFailures.clear();
        recovery.wantsRunning = row.wantsRunning;
        recovery.snap.state = row.state;
        container.set(groupsProvider, QList<Group>{namedGroup("old")});
        // The peer keeps its requests from one row to the next, so the three attempts are measured
        // as a difference.
        const qsizetype before = requestsOf("getProxies");
        run(refresh->updateGroups());
        EXPECT_EQ(requestsOf("getProxies") - before, 3);
        EXPECT_TRUE(health.isInvokeHealthDegraded());
        EXPECT_TRUE(container.read(groupsProvider).isEmpty());
        EXPECT_EQ(logs.filter("updateGroups error: retry error (3 attempts exhausted, see IPC health)").size(), 1);
        EXPECT_EQ(recovery.startupFailures.size(), row.expectedMarks);
        // The list is empty in the rows that expect no mark, so index 0 may be read just in the
        // first.
        if (row.expectedMarks > 0)
            EXPECT_EQ(recovery.startupFailures[0], StartupFailureReason::coreDisconnected);
    }
}

TEST_F(GroupsRefreshTest, AFailureAfterTheOwnerChangedNeitherClearsNorBridges)
{
    recovery.wantsRunning = true;
    container.set(groupsProvider, QList<Group>{namedGroup("newer")});
    bool current = true;
    core.setHandler(ActionMethod::getProxies, [&](const CoreTestPeer::Request &, CoreTestPeer &) {
        return std::optional<Json>(Json("not proxies")); // a failure, not a retry
    });
    // Answers true once and false from then on. The refresh starts as the owner and has lost that
    // role when the failure is handled, so the failure path has to ask again before it clears
    // anything.
    run(refresh->updateGroups([&] {
        const bool was = current;
        current = false;
        return was;
    }));
    EXPECT_EQ(container.read(groupsProvider), QList<Group>{namedGroup("newer")});
    EXPECT_TRUE(recovery.startupFailures.isEmpty());
}

TEST_F(GroupsRefreshTest, ProvidersFollowTheCoresText)
{
    ExternalProvider stale;
    stale.name = "stale";
    container.set(providersProvider, QList<ExternalProvider>{stale});
    core.setReply(ActionMethod::getProxies, kProxies);

    // The core sends the providers as text, so the reply is a JSON string that itself contains
    // JSON, not a parsed array.
    core.setReply(ActionMethod::getExternalProviders, Json(R"([{"name":"p1","type":"Proxy","count":3,"vehicle-type":"HTTP",
        "update-at":"2026-01-01T00:00:00Z"}])"));
    run(refresh->refreshGroupsAndProviders("L1", {}, true));
    ASSERT_EQ(container.read(providersProvider).size(), 1);
    EXPECT_EQ(container.read(providersProvider)[0].name, "p1");
    EXPECT_EQ(container.read(providersProvider)[0].count, 3);

    // Empty text means there are no providers and clears the list, unlike broken text below, which
    // leaves it alone.
    core.setReply(ActionMethod::getExternalProviders, Json(""));
    run(refresh->refreshGroupsAndProviders("L2", {}, true));
    EXPECT_TRUE(container.read(providersProvider).isEmpty());

    // Filled again because the empty text has just cleared it; otherwise a kept list could not be
    // told from a cleared one.
    container.set(providersProvider, QList<ExternalProvider>{stale});
    // Three ways to be bad: text that does not parse, an object where an array belongs, and an
    // entry whose count is a string.
    for (const char *bad : {"{not json", R"({"name":"p"})", R"([{"count":"many"}])"}) {
        logs.clear();
        core.setReply(ActionMethod::getExternalProviders, Json(bad));
        run(refresh->refreshGroupsAndProviders("L3", {}, true));
        EXPECT_EQ(logs.filter("[apply cid=L3] updateProviders failed (non-critical, fail-open").size(), 1) << bad;
        // The end line is written after a failure too, so the failure did not break off the rest
        // of the refresh.
        EXPECT_EQ(logs.filter("[apply cid=L3] updateProviders end in").size(), 1);
        EXPECT_EQ(container.read(providersProvider).size(), 1) << "a bad text leaves the list";
    }
}

TEST_F(GroupsRefreshTest, ASupersededProvidersRefreshAsksNothing)
{
    // The check comes before the request, so a refresh that has already lost its turn costs the
    // core nothing.
    run(refresh->updateProviders([] { return false; }));
    EXPECT_EQ(requestsOf("getExternalProviders"), 0);
    EXPECT_EQ(logs.filter("[ui-refresh] providers 已换主,跳过").size(), 1);
}

TEST_F(GroupsRefreshTest, ACoreDelayEventEndsInOneDebouncedRefresh)
{
    DelayTestTracker tracker;
    CoreEventHandlers handlers(container, *client, debouncer, tracker);
    // The handlers do not know the refresh; this hook is how a delay event reaches it.
    handlers.setGroupsRefreshHook([this] { refresh->updateGroupsDebounced(); });
    CoreEventBus bus;
    bus.attachTo(*ipc);
    bus.addListener(&handlers);
    core.setReply(ActionMethod::getProxies, kProxies);

    // Two events in a row, as from a batch of tests, must fall into one debounce period and lead
    // to one request.
    core.pushEvent(CoreEventType::delay, Json{{"name", "a"}, {"url", "u"}, {"value", 80}});
    core.pushEvent(CoreEventType::delay, Json{{"name", "a"}, {"url", "u"}, {"value", 90}});
    // The events arrive over the socket, so their coming is awaited before the fake clock runs;
    // otherwise the task below could start with no refresh scheduled.
    ASSERT_TRUE(waitUntil([&] { return debouncer.isPending(FunctionTag::updateDelay); }));
    // Sleeping in steps of 100 ms lets the fake clock reach the debounce delay and the reply come
    // in. The lambda holds the captured this and lives until run returns, so the coroutine can use
    // it throughout.
    run([this]() -> QCoro::Task<> {
        while (container.read(groupsProvider).isEmpty())
            co_await clock->sleep(100);
    }());
    EXPECT_EQ(requestsOf("getProxies"), 1);
    EXPECT_EQ(container.read(groupsProvider).at(0).name, "GLOBAL");
}

TEST_F(GroupsRefreshTest, AFailedRecoveryMakesTheProxiesPageCoreUnreachable)
{
    // The sources are shared state outside the fixture, so they are set back to empty before the
    // test ends.
    setGroupsLoadSources(withRecoveryInput({}));
    // The profile and the init flag are set before listening, so seen starts with the settled
    // status and not with the steps that lead to it.
    container.set(currentProfileIdProvider, std::optional<qint64>(1));
    container.set(initProvider, true);
    QList<GroupsLoadStatus> seen;
    auto sub = container.listen(groupsLoadStatusProvider, [&](auto, GroupsLoadStatus s) { seen.append(s); },
                                {.fireImmediately = true});
    // A failed recovery gives coreUnreachable, and a new attempt turns it back into loading; the
    // leading empty comes from fireImmediately.
    recovery.publish(CoreRecoveryUiState::failed, StartupFailureReason::coreDisconnected);
    recovery.publish(CoreRecoveryUiState::recovering);
    setGroupsLoadSources({});
    EXPECT_EQ(seen, (QList<GroupsLoadStatus>{GroupsLoadStatus::empty, GroupsLoadStatus::coreUnreachable,
                                             GroupsLoadStatus::loading}));
}

// The reply is taken apart in place when it has the usual form; whatever
// its form, the result or the error is the record reader's.
TEST(TakeProxiesData, ReadsAsTheRecordReader)
{
    const char *replies[] = {
        R"({"proxies":{"DIRECT":{"name":"DIRECT","type":"Direct"},"G":{"name":"G","type":"Selector","all":["DIRECT"]}},"all":["DIRECT","G"]})",
        R"({"proxies":{},"all":[]})",
        R"({"proxies":{"a":{"type":"Direct"}},"all":["a",7]})",
        R"({"proxies":[],"all":[]})",
        R"({"all":["a"]})",
        R"({"proxies":{"a":1}})",
        R"([1])",
    };
    for (const char *text : replies) {
        SCOPED_TRACE(text);
        const Json reply = Json::parse(text);
        // The general reader sets the expected outcome, so the test names none itself and follows
        // the reader if its rules change.
        const auto expected = fromJson<ProxiesData>(reply);
        const auto taken = takeProxiesData(reply);
        // Must stop here on a mismatch, as the lines below read a value or an error from both
        // results.
        ASSERT_EQ(taken.hasValue(), expected.hasValue());
        if (expected)
            EXPECT_EQ(taken.value(), expected.value());
        else
            EXPECT_EQ(taken.error(), expected.error().text());
    }
}

} // namespace
