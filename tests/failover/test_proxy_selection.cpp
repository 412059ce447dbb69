// A tap on a proxy card: the choice reaches the profile's row before the
// core is asked, and a change the core misses keeps the stored choice.

#include "failover/proxy_selection.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::runTask;
using bw::test::runTaskWithFakeClock;
using bw::test::waitUntil;

// The stored row, the profile list and the current profile id must share this value, or a tap
// would not find its row.
constexpr qint64 kProfileId = 7;

// Builds a group with the same three members each time, so a test names a, b or c in whichever
// group it taps. Without a third argument the group reports no current proxy.
Group group(const char *name, GroupType type, std::optional<QString> now = std::nullopt)
{
    Group g;
    g.name = QString::fromLatin1(name);
    g.type = type;
    g.now = std::move(now);
    for (const char *p : {"a", "b", "c"})
        g.all.append(Proxy{QString::fromLatin1(p), QStringLiteral("Shadowsocks"), std::nullopt});
    return g;
}

// Joins a real client to a peer core over a local socket, with an in-memory profile store and a
// fake clock. Each change the core receives is recorded together with the stored row at that
// moment, which is how the tests prove the write came first.
class ProxySelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // The peer connects to the path the client's link listens on, and the wait keeps a test
        // from tapping before the client sees the connection.
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
        // These two get a fixed answer, so a request for either does not sit until its time-out.
        core.setReply(ActionMethod::closeConnections, true);
        core.setReply(ActionMethod::resetConnections, true);
        // Reads the store while the request is being handled. For the tap on F and c the recorded
        // row already holds c, which it could not if the core were asked before the write.
        core.setHandler(ActionMethod::changeProxy, [this](const CoreTestPeer::Request &r, CoreTestPeer &) {
            const Json params = Json::parse(r.data.get<std::string>());
            const QString groupName = fromStd(params["group-name"].get<std::string>());
            const QString proxyName = fromStd(params["proxy-name"].get<std::string>());
            sent.append(groupName + QLatin1Char('=') + proxyName);
            const RawProfile row = store.profiles.value(kProfileId);
            // A missing entry becomes nullopt and an emptied one stays an empty string; the unpin
            // case depends on telling these apart.
            rowWhenSent.append(row.selectedMap.contains(groupName)
                                   ? std::optional<QString>(row.selectedMap.value(groupName))
                                   : std::nullopt);
            // Returning no value leaves the request unanswered, so the client runs into its
            // time-out.
            if (coreSilent)
                return std::optional<Json>();
            // The reply text decides the outcome: left unset, the change counts as accepted, while
            // a text such as "proxy not found" makes it a failure.
            return std::optional<Json>(Json(toStd(coreReply)));
        });

        container.set(groupsProvider, QList<Group>{group("S", GroupType::Selector, QStringLiteral("a")),
                                                   group("U", GroupType::URLTest, QStringLiteral("a")),
                                                   group("F", GroupType::Fallback, QStringLiteral("a")),
                                                   group("R", GroupType::Relay)});
        Profile profile;
        profile.id = kProfileId;
        profile.label = QStringLiteral("home");
        profile.url = QStringLiteral("http://127.0.0.1/sub");
        // U starts pinned to b while the core reports a, so tapping b is an unpin and the shown
        // mark has somewhere else to go.
        profile.selectedMap.insert(QStringLiteral("U"), QStringLiteral("b"));
        // The row is stored before the provider gets the same profile, so both start out equal;
        // the recorded calls are then cleared so that tests see just the writes they cause.
        ASSERT_TRUE(runTask(storeProfile(store, profile)).hasValue());
        container.set(profilesProvider, QList<Profile>{profile});
        container.set(currentProfileIdProvider, std::optional<qint64>(kProfileId));
        store.calls.clear();
    }
    void TearDown() override { setAppLogListSink({}); }

    SelectProxyOutcome tap(const char *groupName, const char *proxy)
    {
        // Runs the selection to its end but not the debounced core request, which stays pending
        // until the clock moves. The callback counts the refreshes that follow accepted changes.
        return runTask(selectProxy(container, store, debouncer, *client, QString::fromLatin1(groupName),
                                   QString::fromLatin1(proxy), [this] { ++refreshes; }));
    }
    // Lets the debounce pass and the core answer what it will.
    void passDebounce(qsizetype expectSent)
    {
        // The fake clock releases the debounce, but the request still crosses a real socket and
        // has to be waited for. The argument is the running total of requests in the test, not the
        // number this step adds.
        clock->advance(Debouncer::kDefaultDelayMs);
        ASSERT_TRUE(waitUntil([&] { return sent.size() == expectSent; }));
    }
    std::optional<QString> stored(const char *groupName)
    {
        const RawProfile row = store.profiles.value(kProfileId);
        const QString g = QString::fromLatin1(groupName);
        // Nullopt means the group has no entry in the row; an empty string means an entry that
        // pins nothing.
        return row.selectedMap.contains(g) ? std::optional<QString>(row.selectedMap.value(g)) : std::nullopt;
    }
    std::optional<QString> shown(const char *groupName)
    {
        return container.read(getSelectedProxyNameProvider(QString::fromLatin1(groupName)));
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    // The client refers to the link object above it, and the link to the health object, so this
    // order lets each be destroyed before what it uses.
    std::unique_ptr<CoreClient> client;
    CoreTestPeer core;
    ProviderContainer container;
    test::MemoryProfileStore store;
    Debouncer debouncer;

    QString coreReply;
    bool coreSilent = false;
    QStringList sent;
    // Filled in step with the sent list: the entry at an index is the row's choice when that
    // request arrived.
    QList<std::optional<QString>> rowWhenSent;
    int refreshes = 0;
    QStringList logs;
};

TEST_F(ProxySelectionTest, CardTaps)
{
    // Tapping the pinned proxy of a self-choosing group unpins it: the core
    // chooses again and the selected mark follows its now.
    EXPECT_EQ(tap("U", "b"), SelectProxyOutcome::stored);
    // Unpinning keeps the key with an empty value. Had the entry been removed, the optional would
    // be empty and this comparison would fail.
    EXPECT_EQ(stored("U"), QString());
    EXPECT_EQ(shown("U"), QStringLiteral("a"));
    passDebounce(1);
    EXPECT_EQ(sent.last(), QStringLiteral("U="));
    EXPECT_EQ(rowWhenSent.last(), QString());

    // Another proxy of a Fallback group is pinned at once; the mark waits for
    // the core's now.
    EXPECT_EQ(tap("F", "c"), SelectProxyOutcome::stored);
    // Two providers disagree on purpose here: this one follows the stored pin, while the shown
    // mark still follows what the core last reported.
    EXPECT_EQ(container.read(getProxyNameProvider(QStringLiteral("F"))), QStringLiteral("c"));
    EXPECT_EQ(shown("F"), QStringLiteral("a"));
    passDebounce(2);
    EXPECT_EQ(rowWhenSent.last(), QStringLiteral("c"));

    // A Selector's stored choice shows before the core hears of it.
    EXPECT_EQ(tap("S", "b"), SelectProxyOutcome::stored);
    EXPECT_EQ(shown("S"), QStringLiteral("b"));
    // Still the two requests from the earlier taps, as the debounce for this one has not passed.
    EXPECT_EQ(sent.size(), 2);
    passDebounce(3);
    EXPECT_EQ(rowWhenSent.last(), QStringLiteral("b"));

    // Two groups within 600 ms: both stored, only the last sent.
    EXPECT_EQ(tap("S", "c"), SelectProxyOutcome::stored);
    // The second tap lands halfway through the first one's delay and replaces its pending request,
    // so the full delay counts again from there and the total rises from 3 to 4, not 5.
    clock->advance(300);
    EXPECT_EQ(tap("F", "b"), SelectProxyOutcome::stored);
    EXPECT_EQ(stored("S"), QStringLiteral("c"));
    EXPECT_EQ(stored("F"), QStringLiteral("b"));
    passDebounce(4);
    EXPECT_EQ(sent.last(), QStringLiteral("F=b"));
    // A further full delay shows that the replaced request for S does not arrive late.
    clock->advance(Debouncer::kDefaultDelayMs);
    EXPECT_EQ(sent.size(), 4);

    // A Relay cannot be chosen: nothing is written or sent.
    const QStringList callsBefore = store.calls;
    EXPECT_EQ(tap("R", "a"), SelectProxyOutcome::notSelectable);
    EXPECT_EQ(stored("R"), std::nullopt);
    EXPECT_EQ(store.calls, callsBefore);
    EXPECT_FALSE(debouncer.isPending(FunctionTag::changeProxy));

    // Four refreshes match the four accepted requests: U, F, S and F again. The replaced change of
    // S and the refused Relay add none.
    ASSERT_TRUE(waitUntil([&] { return refreshes == 4; }));
    EXPECT_TRUE(logs.filter(QStringLiteral("[user-action] 切换线路 group=F proxy=b")).size() == 1);
}

TEST_F(ProxySelectionTest, AChangeTheCoreMissesKeepsTheStoredChoice)
{
    struct Row
    {
        const char *what;
        bool silent;
        QString reply;
    };
    for (const Row &row : {Row{"rejected", false, QStringLiteral("proxy not found")}, Row{"unanswered", true, {}}}) {
        SCOPED_TRACE(row.what);
        // The handler reads these two when the request arrives, so they must be set before the
        // debounce is let through.
        coreSilent = row.silent;
        coreReply = row.reply;
        logs.clear();
        const int refreshesBefore = refreshes;
        // Each row needs a proxy other than the stored one, b first and then c, because repeating
        // a choice returns unchanged and sends nothing.
        const char *proxy = row.silent ? "c" : "b";
        EXPECT_EQ(tap("S", proxy), SelectProxyOutcome::stored);
        // Taken after the tap and before the delay passes, so it counts on exactly one request
        // from this row.
        const qsizetype expected = sent.size() + 1;
        passDebounce(expected);
        // The unanswered change gives up at the link's time-out.
        runTaskWithFakeClock(*clock, bw::clock().sleep(CoreClient::kDefaultTimeoutMs + 1000));
        ASSERT_TRUE(waitUntil([&] { return !logs.filter(QStringLiteral("changeProxy failed")).isEmpty(); }));
        // One failure line per change, even after the clock has run past the time-out: the change
        // is not tried again within that span.
        EXPECT_EQ(logs.filter(QStringLiteral("changeProxy failed")).size(), 1);
        // A failed change does not run the refresh callback, in contrast to the accepted ones.
        EXPECT_EQ(refreshes, refreshesBefore);
        EXPECT_EQ(stored("S"), QString::fromLatin1(proxy));
        // What the next setupConfig sends as its selected map.
        EXPECT_EQ(container.read(selectedMapProvider).value(QStringLiteral("S")), QString::fromLatin1(proxy));
    }
}

TEST_F(ProxySelectionTest, AnUnchangedChoiceWritesNoRow)
{
    // SetUp already stored b for U. The result is true although no row is written, so true means
    // the choice is in place, not that the store was touched.
    EXPECT_EQ(runTask(persistProfileSelection(container, store, QStringLiteral("U"), QStringLiteral("b"))), true);
    EXPECT_TRUE(store.calls.isEmpty());
    EXPECT_EQ(tap("S", "b"), SelectProxyOutcome::stored);
    // The first tap does write, so its calls are cleared to let the second one be judged alone.
    store.calls.clear();
    EXPECT_EQ(tap("S", "b"), SelectProxyOutcome::unchanged);
    EXPECT_TRUE(store.calls.isEmpty());
}

} // namespace
