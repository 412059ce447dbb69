// The message coordinator: its fetches against the in-process stand-in
// service on the fake clock (the service's request log counts what was
// really sent), and its marks on a preferences store that counts writes.

#include "../account/stand_in_session_fixture.h"
#include "support/app_message_coordinator.h"
#include "support/app_message_popup.h"
#include "support/service_request_log.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

const QString kPath = QString::fromLatin1(kAppMessagesPath);
const QString kRevisionKey = QString::fromLatin1(kAppMessagesRevisionKey);
const QString kReadKey = QString::fromLatin1(kAppMessagesReadIdsKey);
const QString kShownKey = QString::fromLatin1(kAppMessagesPopupShownIdsKey);

class CoordinatorFetchTest : public test::StandInSessionTest<test::SignInSession>
{
protected:
    void SetUp() override
    {
        // An ASSERT that fails in the base SetUp only returns from that function, so
        // HasFatalFailure() must be asked before its session is used.
        StandInSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        const ApiEnvelope<Json> reply =
            runTask(auth().login(QStringLiteral("demo@brindlewave.test"), QStringLiteral("demo-pass-2026")));
        ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
        coordinator = std::make_unique<AppMessageCoordinator>(&apiClient());
    }
    void TearDown() override
    {
        // The coordinator holds a pointer to the session's API client, so it must go before the
        // base class takes the session down.
        coordinator.reset();
        StandInSessionTest::TearDown();
    }

    // Counts what reached the service, so a fetch that was held back or joined to another adds
    // nothing.
    int requests() const { return int(test::serviceRequestLog(service->requestLogPath(), kPath).size()); }

    // Moves the fake clock in small steps and runs the event loop after each, so that a timer and
    // the work it starts happen near their own time. advance(250) moves 100, 100 and then 50,
    // since the last step is cut to what remains.
    void advance(qint64 ms, qint64 step = 100)
    {
        for (qint64 done = 0; done < ms; done += step) {
            fakeClock.advance(std::min(step, ms - done));
            QCoreApplication::processEvents();
        }
    }
    // Runs both, the second started while the first is still out.
    void together(QCoro::Task<> first, QCoro::Task<> second)
    {
        // QCoro tasks start when they are called, so both are already running on entry and this
        // only waits for them. The lambda captures nothing and takes the tasks by value, because
        // parameters live in the coroutine's frame while captures would be lost with the temporary
        // lambda.
        runTask([](QCoro::Task<> a, QCoro::Task<> b) -> QCoro::Task<> {
            co_await std::move(a);
            co_await std::move(b);
        }(std::move(first), std::move(second)));
    }

    std::unique_ptr<AppMessageCoordinator> coordinator;
};

TEST_F(CoordinatorFetchTest, TheFirstFetchComesThreeSecondsAfterTheStart)
{
    coordinator->startAppMessages();
    // 2900 ms is one step short of the delay, and the next 100 ms reach exactly 3000.
    advance(2900);
    EXPECT_EQ(requests(), 0);
    advance(100);
    // The clock releases the request, but the reply comes through the event loop, so the test has
    // to wait for it.
    ASSERT_TRUE(waitUntil([&] { return coordinator->liveMessages().size() == 3; }));
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(coordinator->unreadCount(), 3);
    EXPECT_EQ(prefs.getInt(kRevisionKey), 1);
    // The stand-in's seeded forced notice is the one pending.
    ASSERT_TRUE(coordinator->pendingForcePopup());
    EXPECT_EQ(coordinator->pendingForcePopup()->title, u"线路维护通知");
}

TEST_F(CoordinatorFetchTest, AHintEqualToTheStoredRevisionFetchesOnlyWhileTheListIsEmpty)
{
    // The revision is stored before the start, as if an earlier run had left it there. The first
    // hint of 1 then equals what is known and still fetches, because no list is loaded yet.
    ASSERT_TRUE(prefs.setInt(kRevisionKey, 1));
    coordinator->startAppMessages();
    runTask(coordinator->onRevisionReceived(1));
    EXPECT_EQ(requests(), 1);
    ASSERT_EQ(coordinator->liveMessages().size(), 3);
    runTask(coordinator->onRevisionReceived(1));
    EXPECT_EQ(requests(), 1);
    // A newer revision does fetch.
    runTask(coordinator->onRevisionReceived(2));
    EXPECT_EQ(requests(), 2);
}

TEST_F(CoordinatorFetchTest, HintsOfZeroOrLessAndAnyHintWhileStoppedDoNothing)
{
    // The coordinator has not been started yet, so even a valid hint is ignored.
    runTask(coordinator->onRevisionReceived(5));
    coordinator->startAppMessages();
    runTask(coordinator->onRevisionReceived(0));
    runTask(coordinator->onRevisionReceived(-4));
    EXPECT_EQ(requests(), 0);
    // From here the coordinator is stopped with its three-second delay still running. The 3500 ms
    // below pass the end of that delay, so a timer that outlived the stop would show up as a
    // request.
    coordinator->stop();
    runTask(coordinator->onRevisionReceived(5));
    runTask(coordinator->refreshNow());
    // The first fetch's delay ends while stopped.
    advance(3500);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests(), 0);
    EXPECT_FALSE(coordinator->pendingForcePopup());
}

TEST_F(CoordinatorFetchTest, AFailedReplyHoldsEveryFetchOffForSixtySeconds)
{
    script({{"path", kPath.toStdString()}, {"action", "code"}, {"code", 2001}, {"message", "维护中"}, {"times", 1}});
    coordinator->startAppMessages();
    runTask(coordinator->refreshNow());
    EXPECT_EQ(requests(), 1);
    EXPECT_TRUE(logged(QStringLiteral("[AppMessageCoordinator] fetch failed code=2001 msg=维护中; cooling down 60s")));
    EXPECT_TRUE(coordinator->liveMessages().isEmpty());

    // The delayed first fetch, hints and pulls all fall inside the cool-down.
    advance(59'000);
    // The fake clock stands at 59.0 s after the failure here, and at 59.9 s for the last refused
    // pull.
    runTask(coordinator->onRevisionReceived(5));
    runTask(coordinator->refreshNow());
    advance(900);
    runTask(coordinator->refreshNow());
    EXPECT_EQ(requests(), 1);

    // This makes 60.0 s, and a fetch is allowed again at exactly that point.
    advance(100);
    runTask(coordinator->refreshNow());
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(coordinator->liveMessages().size(), 3);
}

TEST_F(CoordinatorFetchTest, AHintDuringAFetchWaitsForItAndSendsNoSecondRequest)
{
    coordinator->startAppMessages();
    // Whichever of the two starts first sends the request, and the other waits for its result.
    together(coordinator->onRevisionReceived(8), coordinator->onRevisionReceived(9));
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(coordinator->liveMessages().size(), 3);
    // A pull joins a fetch the same way.
    together(coordinator->onRevisionReceived(20), coordinator->refreshNow());
    // The total is now two: one for each pair.
    EXPECT_EQ(requests(), 2);
}

TEST_F(CoordinatorFetchTest, AReplyWithoutTheRevisionStoresTheRequestedOne)
{
    // The reply succeeds but carries no revision, so the coordinator has to fall back on the
    // number it asked for.
    script({{"path", kPath.toStdString()},
            {"action", "code"},
            {"code", 0},
            {"data", Json::array({{{"id", 5}, {"title", "t"}}})}});
    coordinator->startAppMessages();
    runTask(coordinator->onRevisionReceived(7));
    EXPECT_EQ(coordinator->revision(), 7);
    EXPECT_EQ(prefs.getInt(kRevisionKey), 7);
    // A pull asks for one past what is known.
    runTask(coordinator->refreshNow());
    EXPECT_EQ(requests(), 2);
    // The pull asked for 7 + 1, and with no revision in the reply that 8 is what gets stored.
    EXPECT_EQ(coordinator->revision(), 8);
    EXPECT_EQ(prefs.getInt(kRevisionKey), 8);
}

TEST_F(CoordinatorFetchTest, AReplyAfterAStopChangesNothing)
{
    coordinator->startAppMessages();
    // The fetch starts here but is not awaited until after the stop, so its reply arrives at a
    // coordinator that has already been stopped.
    QCoro::Task<> out = coordinator->refreshNow();
    coordinator->stop();
    runTask(std::move(out));
    // The request itself did go out. The stop only makes its result count for nothing.
    ASSERT_TRUE(waitUntil([&] { return requests() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(coordinator->liveMessages().isEmpty());
    EXPECT_FALSE(coordinator->revision());
    // Nor does it hold the next session's fetch off.
    coordinator->startAppMessages();
    runTask(coordinator->refreshNow());
    EXPECT_EQ(coordinator->liveMessages().size(), 3);
}

// The marks, over a list the test hands in.
class CoordinatorMarksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink holds `this`, so TearDown must replace it before the fixture is destroyed.
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
    }
    void TearDown() override { setAppLogListSink({}); }

    // The fetch reads `served` when it is called, so a test may change the list between fetches.
    // The reply carries no revision, so every successful fetch stores the one asked for.
    std::unique_ptr<AppMessageCoordinator> make()
    {
        return std::make_unique<AppMessageCoordinator>(
            AppMessageCoordinator::Fetch([this]() -> QCoro::Task<ApiEnvelope<QList<AppMessage>>> {
                ApiEnvelope<QList<AppMessage>> reply;
                reply.code = 0;
                reply.data = served;
                co_return reply;
            }));
    }
    // The explicit pull loads the list at once. The fake clock does not move, so the delayed first
    // fetch stays out of the way.
    std::unique_ptr<AppMessageCoordinator> startedWithList()
    {
        auto c = make();
        c->startAppMessages();
        runTask(c->refreshNow());
        return c;
    }
    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }

    test::MemoryPreferences prefs;
    test::ScopedFakeClock fake;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    QList<AppMessage> served{{.id = 1, .title = QStringLiteral("a")},
                             {.id = 2, .title = QStringLiteral("b"), .isForcePopup = true},
                             {.id = 3, .title = QStringLiteral("c")}};
    QStringList lines;
};

TEST_F(CoordinatorMarksTest, AShownMarkAlsoReadsAndARepeatWritesNothing)
{
    auto c = startedWithList();
    // Starting and fetching already wrote the revision, so the log is cleared to leave only the
    // writes made by the mark.
    prefs.clearWriteLog();
    QSignalSpy published(c.get(), &AppMessageCoordinator::liveMessagesChanged);
    c->markPopupShown(2);
    EXPECT_TRUE(c->isRead(2));
    EXPECT_FALSE(c->pendingForcePopup());
    EXPECT_EQ(c->unreadCount(), 2);
    // The shown set goes first, so a crash between the two never leaves a
    // read popup that pops up again.
    EXPECT_EQ(prefs.writtenKeys(), (QStringList{kShownKey, kReadKey}));
    EXPECT_EQ(published.count(), 1);

    c->markPopupShown(2);
    c->markMessageRead(2);
    // Both repeats find the id already in its set: still the same two writes and one publish.
    EXPECT_EQ(prefs.writeCount(), 2);
    EXPECT_EQ(published.count(), 1);
}

TEST_F(CoordinatorMarksTest, ARefusedWriteIsLoggedAndTheIdReachesTheStoreWithTheNextSave)
{
    auto c = startedWithList();
    prefs.refuseWrites(true);
    c->markMessageRead(1);
    EXPECT_TRUE(logged(QStringLiteral("[AppMessageCoordinator] save ids failed: ")));
    // The mark holds in memory although the store refused it, so the user does not see the message
    // turn unread again.
    EXPECT_TRUE(c->isRead(1));
    EXPECT_EQ(c->unreadCount(), 2);
    prefs.refuseWrites(false);
    c->markMessageRead(3);
    // Each save writes the whole set, which is how id 1, refused earlier, gets stored together
    // with 3.
    EXPECT_EQ(prefs.getStringList(kReadKey), (QStringList{"1", "3"}));
}

TEST_F(CoordinatorMarksTest, MarksAndRevisionOutliveSignOutAndTheNextAccount)
{
    auto c = startedWithList();
    c->markMessageRead(1);
    c->markPopupShown(2);
    const std::optional<qint64> revision = c->revision();
    ASSERT_TRUE(revision);
    c->stop();
    EXPECT_TRUE(c->liveMessages().isEmpty());
    EXPECT_EQ(c->unreadCount(), 0);
    // Another account signs in, in this process and after a restart.
    runTask(c->refreshNow());
    // The pull just above ran while stopped and did nothing. The one after this start is the first
    // to count for the new account.
    c->startAppMessages();
    runTask(c->refreshNow());
    EXPECT_TRUE(c->isRead(1));
    EXPECT_FALSE(c->pendingForcePopup());
    // Messages 1 and 2 stay read, which leaves only 3 of the three served.
    EXPECT_EQ(c->unreadCount(), 1);
    auto restarted = startedWithList();
    EXPECT_TRUE(restarted->isRead(1));
    EXPECT_TRUE(restarted->isRead(2));
    EXPECT_FALSE(restarted->pendingForcePopup());
    // Two fetches succeeded since `revision` was noted, one after the second start and one by the
    // restarted coordinator. Each asked for one more than it knew; the pull made while stopped
    // adds nothing.
    EXPECT_EQ(prefs.getInt(kRevisionKey), *revision + 2);
}

TEST_F(CoordinatorMarksTest, MarkAllWithNothingUnreadNeitherWritesNorPublishes)
{
    auto c = startedWithList();
    c->markAllMessagesRead();
    EXPECT_EQ(c->unreadCount(), 0);
    // The first call did write, so the log is cleared and the spy is created only now, before the
    // repeat.
    prefs.clearWriteLog();
    QSignalSpy published(c.get(), &AppMessageCoordinator::liveMessagesChanged);
    c->markAllMessagesRead();
    EXPECT_EQ(prefs.writeCount(), 0);
    EXPECT_EQ(published.count(), 0);
}

TEST_F(CoordinatorMarksTest, ExpiryAppliesAtFetchAndAtEachPublish)
{
    const qint64 now = fake->nowMs() / 1000;
    // Message 1 ended a second ago and is dropped at the fetch, which leaves two. Message 2 has
    // ten seconds left, and 3 has no end.
    served = {{.id = 1, .expireAt = now - 1}, {.id = 2, .isForcePopup = true, .expireAt = now + 10}, {.id = 3}};
    auto c = startedWithList();
    ASSERT_EQ(c->liveMessages().size(), 2);
    fake->advance(10'000);
    // Nothing changes by itself; the next publish drops the expired one, and
    // an expired forced message no longer pops up.
    EXPECT_EQ(c->liveMessages().size(), 2);
    // In whole seconds the clock now equals expireAt, and a message counts as expired from that
    // second on.
    EXPECT_FALSE(c->pendingForcePopup());
    c->markMessageRead(3);
    EXPECT_EQ(c->liveMessages().size(), 1);
    EXPECT_EQ(c->unreadCount(), 0);
    // "Mark all" also covers the message that expired after the fetch.
    c->markAllMessagesRead();
    EXPECT_TRUE(c->isRead(2));
}

TEST_F(CoordinatorMarksTest, StoredListsLoadWithTheirBadElementsSkipped)
{
    // The list has to be stored before the start, where it is read. "x" and the empty string are
    // not numbers and are skipped, so 2 and 3 are read and one of three stays unread.
    ASSERT_TRUE(prefs.setStringList(kReadKey, {"x", "2", "", "3"}));
    auto c = startedWithList();
    EXPECT_TRUE(c->isRead(2));
    EXPECT_TRUE(c->isRead(3));
    EXPECT_EQ(c->unreadCount(), 1);
}

TEST_F(CoordinatorMarksTest, TheUnreadCountNotifiesOnlyWhenItChanges)
{
    auto c = startedWithList();
    QSignalSpy unread(c.get(), &AppMessageCoordinator::unreadCountChanged);
    QSignalSpy published(c.get(), &AppMessageCoordinator::liveMessagesChanged);
    runTask(c->refreshNow());
    // The refetched list is the same, so it is published once but the count stays at 3 and sends
    // no signal. The mark then takes it to 2.
    EXPECT_EQ(unread.count(), 0);
    EXPECT_EQ(published.count(), 1);
    c->markMessageRead(1);
    EXPECT_EQ(unread.count(), 1);
}

TEST_F(CoordinatorMarksTest, APopupNoWindowCouldShowStaysPending)
{
    auto c = startedWithList();
    int asked = 0;
    // Stands in for a dialog host with no window: it calls back at once with no result, from
    // inside showIfPending().
    AppMessagePopupGate gate(*c, [&asked](const QVariantMap &, std::function<void(std::optional<QVariant>)> done) {
        ++asked;
        done(std::nullopt);
    });
    gate.showIfPending();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(gate.popupOpen());
    // Nothing was shown, so no shown mark may be stored. That is what lets the second call ask
    // again.
    EXPECT_FALSE(prefs.contains(kShownKey));
    ASSERT_TRUE(c->pendingForcePopup());
    gate.showIfPending();
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace bw
