// Pushed core events through the bus to the application's handlers: the
// logs list, the runtime log file, notices, requests, delays, providers and
// the crash of the link.

#include "core/core_client.h"
#include "core/core_event_bus.h"
#include "core/core_event_handlers.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "core/delay_records.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/records/runtime_log_file.h"
#include "platform/paths.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::waitUntil;

// The defaulted comparison lets a test compare whole lists, which checks the number and order of
// the notices along with their content.
struct Notice
{
    QString text;
    bool quiet = false;
    bool operator==(const Notice &) const = default;
};

// Sends an event the whole way: the peer pushes it over the socket, the link gives it to the bus,
// and the bus calls the handlers, which change the container or call a hook. The hooks only
// record, so tests read the outcome from the container, the recorded lists and the log file.
class CoreEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The runtime log file is shared by the whole process while each test has its own
        // temporary root. It is reset before and after, so no test goes on writing to another's
        // file.
        resetRuntimeLogFileForTesting();
        setAppLogListSink([this](const Log &l) { appLogs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        handlers = std::make_unique<CoreEventHandlers>(container, *client, debouncer, tracker);
        handlers->setNoticeHook([this](const QString &text, bool quiet) { notices.append({text, quiet}); });
        handlers->setGroupsRefreshHook([this] { ++groupRefreshes; });
        handlers->setCrashHook([this](const QString &message) { crashes.append(message); });
        // The bus is attached and the handlers are listening before the peer connects, so the
        // first pushed event already has a receiver.
        bus.attachTo(*ipc);
        bus.addListener(handlers.get());
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
    }
    void TearDown() override
    {
        // The sink captures this fixture and must not outlive it.
        setAppLogListSink({});
        resetRuntimeLogFileForTesting();
    }

    qsizetype logCount() { return container.read(logsProvider).size(); }
    QString runtimeLog() const
    {
        // Lines may still be waiting to be written, so they are flushed before the file is read. A
        // file that does not exist reads as an empty text.
        runtimeLogFile().flushRuntimeLogNow();
        QFile f(QDir(Paths::appSupportDir()).filePath(QStringLiteral("runtime_logs/runtime.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void pushLog(const Json &data)
    {
        const qsizetype before = logCount();
        core.pushEvent(CoreEventType::log, data);
        // An unreadable entry is followed by a marker, so the wait always ends.
        core.pushEvent(CoreEventType::log, Json{{"LogLevel", "info"}, {"Payload", "marker"}});
        // The marker of an earlier push may still be the last entry, so the payload alone would
        // end the wait too soon. The count must grow as well: by 1 if the entry was unreadable, by
        // 2 if it was listed.
        ASSERT_TRUE(waitUntil([&] { return logCount() > before && container.read(logsProvider).last().payload == "marker"; }));
    }
    QStringList payloads()
    {
        QStringList out;
        for (const Log &l : container.read(logsProvider))
            out.append(l.payload);
        return out;
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    ProviderContainer container;
    Debouncer debouncer;
    DelayTestTracker tracker;
    CoreEventBus bus;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreEventHandlers> handlers;
    CoreTestPeer core;
    QList<Notice> notices;
    QStringList crashes;
    QStringList appLogs;
    int groupRefreshes = 0;
};

TEST_F(CoreEventsTest, AnErrorLogIsListedWrittenAndShownOnce)
{
    pushLog(Json{{"LogLevel", "error"}, {"Payload", "x"}});
    const Log error = container.read(logsProvider).at(0);
    EXPECT_EQ(error.logLevel, LogLevel::error);
    EXPECT_EQ(error.payload, "x");
    // The marker pushed behind the error is at info level and raises nothing, so the list holds
    // the error alone, with the quiet flag set.
    EXPECT_EQ(notices, QList<Notice>{(Notice{"x", true})});
    // The line in the file carries the same time as the listed entry, so one entry can be found in
    // both places.
    EXPECT_TRUE(runtimeLog().contains("[" + error.dateTime + "] [ERROR] x\n")) << runtimeLog().toStdString();

    pushLog(Json{{"LogLevel", "debug"}, {"Payload", "quiet detail"}});
    EXPECT_TRUE(payloads().contains("quiet detail"));
    // A debug entry stays in the list on screen but does not reach the file.
    EXPECT_FALSE(runtimeLog().contains("quiet detail"));
    EXPECT_EQ(notices.size(), 1) << "only errors raise a notice";
}

TEST_F(CoreEventsTest, LogEntriesAreReadLeniently)
{
    // The wall time is set before the push, because entries are stamped on arrival. The 2020 date
    // sent by the core must not show up.
    clock->setWallTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    pushLog(Json{{"Payload", "no level"}, {"dateTime", "2020-01-01 00:00:00"}});
    const Log entry = container.read(logsProvider).at(0);
    EXPECT_EQ(entry.logLevel, LogLevel::info);
    EXPECT_EQ(entry.dateTime, "2026-03-04 05:06:07") << "stamped when received";

    pushLog(Json{{"LogLevel", "trace"}, {"Payload", "unknown level"}});
    pushLog(Json{{"LogLevel", "info"}, {"Payload", 5}});
    pushLog(Json{{"LogLevel", "warning"}, {"Payload", "a\r\nb"}});
    EXPECT_FALSE(payloads().contains("unknown level"));
    EXPECT_EQ(payloads().filter("marker").size(), 4) << "later events still arrive";
    // Two of the four pushes are unreadable, the unknown level and the payload that is a number.
    // Each leaves one line here, and the dispatch goes on.
    EXPECT_EQ(appLogs.filter("[core-event] dispatch of CoreEventType.log failed").size(), 2);
    // The carriage return and the line feed each become a space, so one entry stays on one line of
    // the file.
    EXPECT_TRUE(runtimeLog().contains("] [WARN] a  b\n"));
}

TEST_F(CoreEventsTest, RequestsAndDelaysReachTheirState)
{
    int announced = 0;
    auto sub = container.listen(requestsProvider, [&](const auto &, const auto &) { ++announced; });
    // The metadata is an empty object, which is enough: its fields may all be absent.
    core.pushEvent(CoreEventType::request,
                   Json::parse(R"({"id":"r1","start":"2026-01-01T00:00:00Z","metadata":{},"chains":[],)"
                               R"("rule":"MATCH","rulePayload":""})"));
    ASSERT_TRUE(waitUntil([&] { return container.read(requestsProvider).size() == 1; }));
    EXPECT_EQ(container.read(requestsProvider).first().id, "r1");
    EXPECT_EQ(announced, 1);

    core.pushEvent(CoreEventType::delay, Json{{"name", "香港 01"}, {"url", "u"}, {"value", 400}});
    ASSERT_TRUE(waitUntil([&] { return container.read(delayDataSourceProvider).contains("u"); }));
    // Delays are kept by test address first and by proxy name second, so the same proxy can have
    // one result for each address.
    EXPECT_EQ(container.read(delayDataSourceProvider)["u"].value("香港 01"), 400);

    // A second result 1 s later restarts the 5 s wait: one refresh.
    clock->advance(1000);
    core.pushEvent(CoreEventType::delay, Json{{"name", "b"}, {"url", "u"}, {"value", 90}});
    ASSERT_TRUE(waitUntil([&] { return container.read(delayDataSourceProvider)["u"].contains("b"); }));
    // The second result came at 1000 ms, so the refresh is due at 6000. After this step the clock
    // is at 5999 and nothing has run; 1 ms more brings the one refresh. A wait that was not
    // restarted would have fired at 5000.
    clock->advance(4999);
    EXPECT_EQ(groupRefreshes, 0);
    clock->advance(1);
    EXPECT_EQ(groupRefreshes, 1);
    clock->advance(10000);
    EXPECT_EQ(groupRefreshes, 1);
}

TEST_F(CoreEventsTest, ALoadedProviderReplacesItsEntryAndRefreshesTheGroups)
{
    ExternalProvider old;
    old.name = "p1";
    old.type = "Proxy";
    // The list starts with p1 alone, so its size shows whether a loaded provider was replaced or
    // wrongly added.
    container.set(providersProvider, QList<ExternalProvider>{old});
    // A loaded event carries only a name, and the handlers then ask the core for the record. The
    // peer answers with a count of 7 for any name but "broken", which gets a list that cannot be
    // read as a provider.
    core.setHandler(ActionMethod::getExternalProvider, [](const CoreTestPeer::Request &r, CoreTestPeer &) {
        const std::string name = r.data.get<std::string>();
        if (name == "broken")
            return std::optional<Json>("[]");
        return std::optional<Json>(R"({"name":")" + name
                                   + R"(","type":"Proxy","count":7,"vehicle-type":"HTTP","update-at":"2026-01-01T00:00:00Z"})");
    });

    struct Row
    {
        const char *name;
        // The rows share one container, so the 7 set by the first row stays and the later rows
        // must leave it alone.
        qint64 countOfP1;
        int refreshes;
    };
    const Row rows[] = {
        {"p1", 7, 1},     // replaced, refreshed
        {"other", 7, 1},  // not in the list: unchanged, still refreshed
        {"broken", 7, 0}, // unreadable: unchanged, no refresh
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        groupRefreshes = 0;
        // Counted before the push, so the wait below ends on this row's request and not on an
        // earlier one.
        const int requests = int(core.requests().size());
        core.pushEvent(CoreEventType::loaded, r.name);
        ASSERT_TRUE(core.waitForRequests(requests + 1));
        // A good reply ends with a refresh pending, a bad one with a log line. The lines are not
        // cleared between rows, so the unreadable row has to come last; any row after it would
        // stop waiting at once.
        ASSERT_TRUE(waitUntil([&] { return debouncer.isPending(FunctionTag::loadedProvider)
                                           || appLogs.filter("could not be read").size() > 0; }));
        EXPECT_EQ(container.read(providersProvider).size(), 1);
        EXPECT_EQ(container.read(providersProvider).first().count, r.countOfP1);
        // Lets the 5 s wait run out. It also leaves nothing pending, which the next row's wait
        // depends on.
        clock->advance(5000);
        EXPECT_EQ(groupRefreshes, r.refreshes);
    }
}

TEST_F(CoreEventsTest, CrashesReachTheHandlerFromTheCoreAndFromTheLink)
{
    core.pushEvent(CoreEventType::crash, "panic: boom");
    core.pushEvent(CoreEventType::crash, 42); // not text: dropped
    ASSERT_TRUE(waitUntil([&] { return crashes.size() == 1; }));
    // Losing the link is reported through the same hook as a crash sent by the core, with a text
    // of its own.
    core.close();
    ASSERT_TRUE(waitUntil([&] { return crashes.size() == 2; }));
    // The number 42 was pushed before the link closed, so its absence here shows that it was
    // dropped and not merely late.
    EXPECT_EQ(crashes, (QStringList{"panic: boom", "socket done"}));
}

// A listener that leaves during a dispatch stops that dispatch; later events
// go to the listeners that remain.
TEST_F(CoreEventsTest, ListenersChangingMidDispatchStopIt)
{
    // Takes itself off the bus from inside the call that the bus is making to it, and counts how
    // often it was called.
    struct Leaver : CoreEventListener
    {
        CoreEventBus *bus = nullptr;
        int logs = 0;
        void onLog(const Log &) override
        {
            ++logs;
            bus->removeListener(this);
        }
        void onDelay(const Delay &) override {}
        void onRequest(const TrackerInfo &) override {}
        void onLoaded(const QString &) override {}
        void onCrash(const QString &) override {}
    } leaver;
    leaver.bus = &bus;
    // The handlers are removed and added again to put the leaver ahead of them. In the other order
    // they would have the first event before the leaver stopped the dispatch.
    bus.removeListener(handlers.get());
    bus.addListener(&leaver);
    bus.addListener(handlers.get());
    bus.emitCoreEvent(CoreEvent{CoreEventType::log, Json{{"Payload", "first"}}});
    // Both events are queued before either is delivered, so the second must survive the dispatch
    // that the first one breaks off.
    bus.emitCoreEvent(CoreEvent{CoreEventType::log, Json{{"Payload", "second"}}});
    EXPECT_EQ(leaver.logs, 0) << "delivery waits for a later turn";
    ASSERT_TRUE(waitUntil([&] { return logCount() == 1; }));
    EXPECT_EQ(leaver.logs, 1);
    // The first event reached only the leaver, whose removal ended that dispatch before the
    // handlers' turn. The second found the handlers as the sole listener.
    EXPECT_EQ(payloads(), QStringList{"second"});
    // The broken dispatch leaves one line in the log, and the one after it leaves none.
    EXPECT_EQ(appLogs.filter("concurrent modification").size(), 1);
}

} // namespace
