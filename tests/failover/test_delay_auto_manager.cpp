// The delay tests of the proxy pages against an in-process core on the fake
// clock: batch keys, generations, waves, retries, freshness and the sweep.

#include "failover/delay_auto_manager.h"

#include "account/subscription_wiring.h"
#include "failover/failover_wiring.h"
#include "controller/app_controller_init.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "platform/state/provider_container.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::runTask;
using bw::test::runTaskWithFakeClock;
using bw::test::waitUntil;

// Plays the core itself: a socket peer receives the delay requests, counts them per proxy, and
// answers at once from a script or holds them until a test replies. Requests leave through the
// installed CoreClient, and results land in the provider container, where the tests read them back
// by URL and proxy name. The edge-case rows share one fixture and rebuild the tracker and manager
// between them, while the container, the link and the fake clock carry on. Advancing the clock
// moves timers, but socket traffic needs the real event loop, so a test may have to pump events as
// well.
const QString kUrl = QStringLiteral("http://127.0.0.1/generate_204");

// An empty list of names gives an empty group, which the row about a failing batch relies on.
QList<Proxy> proxies(const QStringList &names)
{
    QList<Proxy> out;
    for (const QString &n : names)
        out.append(Proxy{n, QStringLiteral("Shadowsocks"), std::nullopt});
    return out;
}

// The names are distinct, p0 to p119 for a count of 120, so attempts.size() can tell how many
// different proxies were asked.
QStringList numbered(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("p%1").arg(i));
    return out;
}

// The members are public because the table rows reach them through a DelayAutoManagerTest
// reference, which protected access from the derived test class would not allow.
class DelayAutoManagerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // delayRunnerFor gets just the manager, so the client has to be put in place here before a
        // test is started.
        useClient.emplace(CoreClient::installed(), client.get());
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        // The connection completes through the event loop, so a test must not send until the
        // client has seen it.
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
        // An empty optional returned from here means no reply is sent now. The request data is a
        // JSON string whose content is JSON text again, hence the parse of a string.
        core.setHandler(ActionMethod::asyncTestDelay, [this](const CoreTestPeer::Request &r, CoreTestPeer &) {
            const Json params = Json::parse(r.data.get<std::string>());
            const QString name = fromStd(params["proxy-name"].get<std::string>());
            ++attempts[name];
            // Read before an answer exists, so it shows what the page would display while the test
            // runs. A retry overwrites it, which leaves the marker seen by the last attempt.
            markerWhenAsked[name] = delay(name);
            if (hold) {
                pending.append(r);
                return std::optional<Json>();
            }
            // Without a script the answer is 100. Otherwise a request uses up one entry: {-1, -1,
            // 80} gives -1 twice, then 80, and a fourth request would get 100. A std::nullopt
            // entry is silence, so the client runs into its timeout.
            QList<std::optional<int>> &script = answers[name];
            const std::optional<int> value = script.isEmpty() ? std::optional<int>(100) : script.takeFirst();
            if (!value)
                return std::optional<Json>();
            return std::optional<Json>(answerText(name, *value));
        });
        manager->registerRunner(delayRunnerFor(*manager));
    }
    // The sink captured this and writes to logs, so it has to go before the fixture is destroyed.
    void TearDown() override { setAppLogListSink({}); }

    // Wraps the dumped object in a JSON string, the same double encoding the requests arrive in.
    static Json answerText(const QString &name, int value)
    {
        return Json(Json{{"name", toStd(name)}, {"url", toStd(kUrl)}, {"value", value}}.dump());
    }
    // Answers the held request for name with value.
    void answerHeld(const QString &name, int value)
    {
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const Json params = Json::parse(pending[i].data.get<std::string>());
            if (fromStd(params["proxy-name"].get<std::string>()) == name) {
                // The reply reads the held entry, so removal comes second. Returning straight
                // after it keeps the loop from going on with shifted indices. If a name is held
                // twice, the older request is answered.
                core.reply(pending[i], answerText(name, value));
                pending.removeAt(i);
                return;
            }
        }
        ADD_FAILURE() << "no held request for " << name.toStdString();
    }
    void answerAllHeld()
    {
        // The name comes from the first entry, so answerHeld matches at index 0 and removes it,
        // and the list shrinks by one per turn. The value 100 is what the rows about dropped
        // answers look for.
        while (!pending.isEmpty()) {
            const Json params = Json::parse(pending.first().data.get<std::string>());
            answerHeld(fromStd(params["proxy-name"].get<std::string>()), 100);
        }
    }
    // Gives std::nullopt both for a proxy without an entry and for an entry without a value, so a
    // test cannot tell the two apart here.
    std::optional<qint64> delay(const QString &name)
    {
        return container.read(delayDataSourceProvider).value(kUrl).value(name, std::nullopt);
    }
    // A QCoro task runs up to its first suspension as soon as it is called. The tests can
    // therefore start a batch, inspect the held requests, and wait for the result later with
    // runTask.
    QCoro::Task<BatchRequestResult> batch(const QStringList &names,
                                          BatchRequestSource source = BatchRequestSource::manual,
                                          QString group = QStringLiteral("G"))
    {
        return manager->requestBatchTest(group, proxies(names), source, kUrl);
    }
    // Lets the link deliver what is in flight without moving the fake clock.
    void settle()
    {
        // Twenty passes of up to 5 ms give an unwanted extra request roughly 100 ms of real time
        // to show up. It is used to show that something did not happen, where waitUntil has no
        // condition to wait for.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    // Declared after client, so the override is undone before the client it points to is
    // destroyed.
    std::optional<ScopedOverride<CoreClient *>> useClient;
    CoreTestPeer core;
    ProviderContainer container;
    // Must stay above manager, which is constructed from *tracker and has to be destroyed first.
    std::optional<DelayTestTracker> tracker{std::in_place};
    std::optional<DelayAutoManager> manager{std::in_place, container, *tracker};

    // While true, requests pile up in pending and stay unanswered until the test replies, which
    // lets it choose the order of the answers.
    bool hold = false;
    QList<CoreTestPeer::Request> pending;
    QMap<QString, QList<std::optional<int>>> answers;
    QMap<QString, int> attempts;
    QMap<QString, std::optional<qint64>> markerWhenAsked;
    QStringList logs;
};

TEST_F(DelayAutoManagerTest, EdgeCases)
{
    struct Row
    {
        const char *what;
        std::function<void(DelayAutoManagerTest &)> run;
    };
    const std::vector<Row> rows = {
        {"a second request of a running key starts nothing",
         [](DelayAutoManagerTest &t) {
             t.hold = true;
             auto first = t.batch({QStringLiteral("a")});
             ASSERT_TRUE(waitUntil([&] { return t.pending.size() == 1; }));
             EXPECT_TRUE(t.manager->isBatchRunning(QStringLiteral("G"), kUrl));
             // The key joins group and URL with a bar, so the same group tested against another
             // URL would be a different key.
             EXPECT_TRUE(t.manager->runningBatches()->contains(QStringLiteral("G|") + kUrl));
             EXPECT_EQ(runTask(t.batch({QStringLiteral("a")})), BatchRequestResult::alreadyRunning);
             // A wrongly started second request would still be on its way, so it gets time to
             // arrive before the count is checked.
             t.settle();
             EXPECT_EQ(t.attempts.value(QStringLiteral("a")), 1);
             t.answerAllHeld();
             EXPECT_EQ(runTask(std::move(first)), BatchRequestResult::started);
             EXPECT_FALSE(t.manager->isBatchRunning(QStringLiteral("G"), kUrl));
             EXPECT_TRUE(t.manager->runningBatches()->isEmpty());
         }},
        {"an empty group fails and publishes nothing",
         [](DelayAutoManagerTest &t) {
             const auto before = t.manager->runningBatches();
             EXPECT_EQ(runTask(t.batch({})), BatchRequestResult::failed);
             EXPECT_EQ(t.manager->runningBatches(), before);
         }},
        {"a single test started after a batch wins though the batch answers later",
         [](DelayAutoManagerTest &t) {
             t.hold = true;
             auto b = t.batch({QStringLiteral("a")});
             // Waiting here fixes the order: pending[0] belongs to the batch and pending[1] to the
             // single test.
             ASSERT_TRUE(waitUntil([&] { return t.pending.size() == 1; }));
             auto single = t.manager->probeAndRecordDelayForPage(proxies({QStringLiteral("a")}).first(), kUrl);
             ASSERT_TRUE(waitUntil([&] { return t.pending.size() == 2; }));
             // Both held requests are for "a", and answerHeld would pick the older one, so the
             // replies are sent by index. The batch's 300 arrives last, so plain last-write-wins
             // would leave 300 instead of the expected 50.
             t.core.reply(t.pending[1], answerText(QStringLiteral("a"), 50));
             t.core.reply(t.pending[0], answerText(QStringLiteral("a"), 300));
             t.pending.clear();
             runTask(std::move(single));
             runTask(std::move(b));
             EXPECT_EQ(t.delay(QStringLiteral("a")), 50);
         }},
        {"a batch started after a single test wins though the single test answers later",
         [](DelayAutoManagerTest &t) {
             t.hold = true;
             auto single = t.manager->probeAndRecordDelayForPage(proxies({QStringLiteral("a")}).first(), kUrl);
             ASSERT_TRUE(waitUntil([&] { return t.pending.size() == 1; }));
             auto b = t.batch({QStringLiteral("a")});
             ASSERT_TRUE(waitUntil([&] { return t.pending.size() == 2; }));
             // The mirror case: the batch is now the newer test and is answered first, so its 300
             // must survive the 50 that follows.
             t.core.reply(t.pending[1], answerText(QStringLiteral("a"), 300));
             t.core.reply(t.pending[0], answerText(QStringLiteral("a"), 50));
             t.pending.clear();
             runTask(std::move(b));
             runTask(std::move(single));
             EXPECT_EQ(t.delay(QStringLiteral("a")), 300);
         }},
        {"a long list runs in waves of 50, 50 and 20, then re-sorts once",
         [](DelayAutoManagerTest &t) {
             t.hold = true;
             const qint64 sortBefore = t.container.read(sortNumProvider);
             auto b = t.batch(numbered(120));
             for (int wave : {50, 50, 20}) {
                 ASSERT_TRUE(waitUntil([&] { return t.pending.size() == wave; }));
                 // The wait could succeed while the count is passing through 50 on its way up.
                 // Settling and checking again shows that a 51st request is not sent before the
                 // wave is answered.
                 t.settle();
                 EXPECT_EQ(t.pending.size(), wave);
                 t.answerAllHeld();
             }
             EXPECT_EQ(runTask(std::move(b)), BatchRequestResult::started);
             EXPECT_EQ(t.attempts.size(), 120);
             // One step for three waves: sorting after every wave would give sortBefore + 3. The
             // comparison is relative because the container keeps its count from earlier rows.
             EXPECT_EQ(t.container.read(sortNumProvider), sortBefore + 1);
         }},
        {"retries until a positive answer; silence ends as -1 after three tries",
         [](DelayAutoManagerTest &t) {
             // A -1 is an answer but not a positive one, so it is retried just like silence.
             t.answers[QStringLiteral("late")] = {-1, -1, 80};
             t.answers[QStringLiteral("mute")] = {std::nullopt, std::nullopt, std::nullopt};
             // The clock is not reset between rows, so elapsed time is measured from here.
             const qint64 start = t.clock->monotonicMs();
             EXPECT_EQ(runTaskWithFakeClock(*t.clock, t.batch({QStringLiteral("late"), QStringLiteral("mute")})),
                       BatchRequestResult::started);
             EXPECT_EQ(t.attempts.value(QStringLiteral("late")), 3);
             EXPECT_EQ(t.delay(QStringLiteral("late")), 80);
             EXPECT_TRUE(t.manager->hasRecentDelaySuccess(kUrl, QStringLiteral("late")));
             EXPECT_EQ(t.attempts.value(QStringLiteral("mute")), 3);
             EXPECT_EQ(t.delay(QStringLiteral("mute")), -1);
             EXPECT_FALSE(t.manager->hasRecentDelaySuccess(kUrl, QStringLiteral("mute")));
             // Three 6 s waits with 0.5 s between them.
             EXPECT_GE(t.clock->monotonicMs() - start, 3 * CoreClient::kTestDelayTimeoutMs + 2 * 500);
             // The marker is from the third attempt, so it stayed at 0 through the retries and -1
             // was written only after the last one.
             EXPECT_EQ(t.markerWhenAsked.value(QStringLiteral("mute")), 0);
         }},
        {"auto tests skip a success younger than 600 s, manual ones do not",
         [](DelayAutoManagerTest &t) {
             t.manager->recordSuccess(kUrl, QStringLiteral("a"));
             // One second short of the limit. The manual request that follows runs at the same
             // moment and ignores the recorded success.
             t.clock->advance(599000);
             EXPECT_EQ(runTask(t.batch({QStringLiteral("a")}, BatchRequestSource::automatic)),
                       BatchRequestResult::skippedFresh);
             EXPECT_EQ(t.attempts.value(QStringLiteral("a")), 0);
             EXPECT_EQ(runTask(t.batch({QStringLiteral("a")})), BatchRequestResult::started);
             EXPECT_EQ(t.attempts.value(QStringLiteral("a")), 1);
             t.manager->recordSuccess(kUrl, QStringLiteral("b"));
             // Exactly 600 s already counts as stale, so the limit itself is outside the fresh
             // range.
             t.clock->advance(600000);
             EXPECT_EQ(runTask(t.batch({QStringLiteral("b")}, BatchRequestSource::automatic)),
                       BatchRequestResult::started);
             EXPECT_EQ(t.attempts.value(QStringLiteral("b")), 1);
             // An auto batch writes passively: no spinner while it runs.
             EXPECT_EQ(t.markerWhenAsked.value(QStringLiteral("b")), std::nullopt);
         }},
        {"answers after invalidateSession are dropped and leave no record",
         [](DelayAutoManagerTest &t) {
             t.hold = true;
             auto b = t.batch({QStringLiteral("a")});
             ASSERT_TRUE(waitUntil([&] { return t.pending.size() == 1; }));
             t.manager->invalidateSession();
             t.answerAllHeld();
             // The batch still runs to its end and reports started; what is dropped is the writing
             // of its results.
             EXPECT_EQ(runTask(std::move(b)), BatchRequestResult::started);
             EXPECT_NE(t.delay(QStringLiteral("a")), 100);
             EXPECT_TRUE(t.manager->batchRecords().isEmpty());
             EXPECT_TRUE(t.manager->successTimes().isEmpty());
         }},
        {"answers after clearForLogout are dropped, and later tests write again",
         [](DelayAutoManagerTest &t) {
             t.hold = true;
             auto single = t.manager->probeAndRecordDelayForPage(proxies({QStringLiteral("a")}).first(), kUrl);
             ASSERT_TRUE(waitUntil([&] { return t.pending.size() == 1; }));
             // Called while the request is held, so the single test has to notice on resuming that
             // its session is over.
             t.manager->clearForLogout();
             t.answerAllHeld();
             runTask(std::move(single));
             EXPECT_NE(t.delay(QStringLiteral("a")), 100);
             t.hold = false;
             // Shows that the clearing ends just the tests begun before it and does not block the
             // manager for good.
             EXPECT_EQ(runTask(t.batch({QStringLiteral("a")})), BatchRequestResult::started);
             EXPECT_EQ(t.delay(QStringLiteral("a")), 100);
         }},
        {"the sweep stops when nothing is left and restarts with a batch or attach",
         [](DelayAutoManagerTest &t) {
             EXPECT_FALSE(t.manager->sweepRunning());
             EXPECT_EQ(runTask(t.batch({QStringLiteral("a")})), BatchRequestResult::started);
             EXPECT_TRUE(t.manager->sweepRunning());
             EXPECT_EQ(t.manager->batchRecords().size(), 1);
             // At 570 s the record is younger than 600 s and must survive. Another 60 s brings it
             // to 630 s, past the limit, and with no entries left the sweep ends itself.
             t.clock->advance(570000);
             EXPECT_TRUE(t.manager->sweepRunning());
             EXPECT_EQ(t.manager->batchRecords().size(), 1);
             t.clock->advance(60000);
             EXPECT_TRUE(t.manager->batchRecords().isEmpty());
             EXPECT_TRUE(t.manager->successTimes().isEmpty());
             EXPECT_FALSE(t.manager->sweepRunning());
             // Attaching starts the sweep even though there is nothing to remove yet.
             t.manager->attachDelayAutoManager();
             EXPECT_TRUE(t.manager->sweepRunning());
         }},
    };
    // An ASSERT inside a row leaves just that row's lambda, so the remaining rows still run; the
    // trace names the row that failed.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        DelayAutoManagerTest &t = *this;
        // The manager was built on the old tracker, so it goes before the tracker is replaced. The
        // new one has no runner until registerRunner is called again.
        t.manager.reset();
        t.tracker.emplace();
        t.manager.emplace(t.container, *t.tracker);
        t.manager->registerRunner(delayRunnerFor(*t.manager));
        // The container outlives the manager. Without this, the 100 that an earlier row stored for
        // "a" would fail the rows expecting that 100 was not written.
        t.container.set(delayDataSourceProvider, DelayMap());
        t.hold = false;
        t.pending.clear();
        t.answers.clear();
        t.attempts.clear();
        t.markerWhenAsked.clear();
        row.run(t);
    }
}

TEST_F(DelayAutoManagerTest, AutoTestsAreDebouncedAndNeedTheAttachedPage)
{
    Group group;
    group.name = QStringLiteral("G");
    group.all = proxies({QStringLiteral("a")});
    group.testUrl = kUrl;
    Group other = group;
    other.name = QStringLiteral("H");
    other.all = proxies({QStringLiteral("b")});
    // Scheduling passes a group name alone, so the proxies and the test URL have to be found
    // through this provider.
    container.set(groupsProvider, QList<Group>{group, other});

    manager->scheduleAutoDelayTest(QStringLiteral("G"));
    clock->advance(1000);
    EXPECT_TRUE(attempts.isEmpty()) << "not attached";

    manager->attachDelayAutoManager();
    manager->scheduleAutoDelayTest(QStringLiteral("G"));
    clock->advance(200);
    // Scheduled 200 ms after G. At 500 ms in total, H has waited 300 ms and is asked, while G is
    // not: the later call replaces the waiting one even for a different group.
    manager->scheduleAutoDelayTest(QStringLiteral("H"));
    clock->advance(300);
    ASSERT_TRUE(waitUntil([&] { return attempts.value(QStringLiteral("b")) == 1; }));
    EXPECT_EQ(attempts.value(QStringLiteral("a")), 0);

    manager->scheduleAutoDelayTest(QStringLiteral("G"));
    // Detaching has to cancel the test that is already waiting, not merely refuse new ones.
    manager->detachDelayAutoManager();
    clock->advance(1000);
    settle();
    EXPECT_EQ(attempts.value(QStringLiteral("a")), 0);
}

// The running app's subscription neighbours hand a written configuration's
// invalidation to the installed manager: tests begun before it write nothing.
TEST_F(DelayAutoManagerTest, ASubscriptionRefreshInTheAppDropsTheAnswersOfEarlierTests)
{
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs(installedPreferences(), &prefs);
    // The hooks below are made without a manager argument, so the fixture's manager is reached
    // through this installed pointer.
    ScopedOverride<DelayAutoManager *> useManager(installedDelayAutoManager(), &*manager);
    AppControllerRuntime runtime(container);
    test::MemoryProfileStore store;
    AppSubscriptionNeighbours neighbours(runtime, container, store, subscriptionFailoverHooks());

    hold = true;
    auto running = batch({QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 2; }));
    // Both requests are held at this point, so the batch is certain to be under way when the
    // invalidation comes.
    neighbours.invalidateDelayTestSession();
    answerAllHeld();
    EXPECT_EQ(runTask(std::move(running)), BatchRequestResult::started);
    EXPECT_NE(delay(QStringLiteral("a")), 100);
    EXPECT_NE(delay(QStringLiteral("b")), 100);
    EXPECT_TRUE(manager->batchRecords().isEmpty());

    // A test begun after it writes again.
    hold = false;
    EXPECT_EQ(runTask(batch({QStringLiteral("a")})), BatchRequestResult::started);
    EXPECT_EQ(delay(QStringLiteral("a")), 100);
}

} // namespace
