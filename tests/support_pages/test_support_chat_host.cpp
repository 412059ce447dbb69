// The support chat host over a fake web view, a fake root overlay and a fake
// clock: the panel size, one creation for concurrent opens, a disposal that
// overtakes a creation, the heartbeat rebuilds and their limit, closing on an
// unsafe and a safe machine, a failed load made anew on the next open, and
// the listener made again on resume.

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "support/chat/chat_bridge.h"
#include "support/chat/chat_host.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"
#include "support/fake_root_overlay.h"
#include "support/fake_support_web_view.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/webview_fuse.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Each test opens, hides or disposes one CrispRealtimeWebviewHost and then reads back what the
// fakes recorded. The fixture puts its fakes into the installed slots and hands the host callbacks
// that write into fixture fields, so overlay entries, marker state and log lines can be checked
// after each step. A test plays the web page itself: it asks the host for a view, emits bridge
// events on it, and moves the fake clock to make timers due.
constexpr qint64 kSecond = 1000;

class ChatHostTest : public ::testing::Test
{
protected:
    ChatHostTest()
    {
        // Drops the six characters of the "[APP] " prefix, so logged() can compare whole lines
        // with the host's own text.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload.mid(QStringLiteral("[APP] ").size())); });
        test::runTaskWithFakeClock(clock, fuse.initAtStartup());
        overlay.mount(&context, QSize(1280, 800));
        host = std::make_unique<CrispRealtimeWebviewHost>(deps());
    }
    ~ChatHostTest() override
    {
        // The host goes first, while the sink still works. The sink holds this fixture's pointer,
        // so it must be removed before logs is destroyed.
        host.reset();
        setAppLogListSink({});
    }

    ChatHostDeps deps()
    {
        ChatHostDeps d;
        d.signedInUser = [this] { return user; };
        d.launchUrl = [this](const QString &url) { launched.append(url); };
        d.writeActiveMarker = [this](QString) -> QCoro::Task<> {
            // Counted before the wait, so a test can see that a creation has begun while
            // markerPresent is still false.
            ++markerWrites;
            if (holdMarker) {
                // The coroutine waits on its own copy in its frame, and the test completes
                // holdMarker, so the two must share one state. This local hides the fixture's
                // SupportGate of the same name.
                const OneShot<bool> gate = *holdMarker;
                (void)co_await gate;
            }
            markerPresent = true;
        };
        d.deleteActiveMarker = [this]() -> QCoro::Task<> {
            markerPresent = false;
            co_return;
        };
        d.settings = [] {
            ChatSettings s;
            s.embedBase = QStringLiteral("https://go.chat.test");
            s.chatDomain = QStringLiteral("chat.test");
            return s;
        };
        d.fuse = &fuse;
        d.gate = &gate;
        d.lifecycle = &lifecycle;
        return d;
    }

    // The panel builds its view when it is made.
    test::FakeSupportWebView *panelView()
    {
        // Stands in for the panel's QML, which no test here loads. Call it after the host has a
        // panel entry; the pointer returned is borrowed and must not be used once that view is
        // disposed.
        host->buildWebView(nullptr);
        return factory.last;
    }
    bool opened(QObject *where)
    {
        return test::runTaskWithFakeClock(clock, host->openPanel(where));
    }
    void ready(test::FakeSupportWebView *view)
    {
        view->finishLoad(QUrl(QStringLiteral("https://go.chat.test/chat/embed/?website_id=x")));
        view->emitBridge(QStringLiteral("ready"));
    }
    bool logged(const QString &line) const { return logs.contains(line); }
    void makeSafe()
    {
        fuse.markSafe();
        // A fatal assertion needs a void function and leaves just this helper when it fails; the
        // calling test still runs on.
        ASSERT_TRUE(fuse.safe());
    }

    test::TempAppRoot root;
    test::FakeClock clock;
    // Each override follows the fake it points at. Members are destroyed in reverse order, so the
    // slot is released before its fake goes; keep these pairs in this order.
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeRootOverlay overlay;
    const ScopedOverride<RootOverlay *> useOverlay{installedRootOverlay(), &overlay};
    test::FakeSupportWebViewFactory factory;
    const ScopedOverride<SupportWebViewFactory *> useFactory{installedSupportWebViewFactory(), &factory};
    test::FakeAppLifecycle lifecycle;
    WebviewFuse fuse;
    // Built from fuse, so it must stay declared after it.
    SupportGate gate{fuse};
    QObject context;
    std::optional<UserInfo> user = UserInfo{.id = 42, .email = QStringLiteral("a@b.test"), .planName = QStringLiteral("月付")};
    QStringList launched;
    int markerWrites = 0;
    bool markerPresent = false;
    // Empty lets marker writes finish at once; a value holds them until the test completes it.
    std::optional<OneShot<bool>> holdMarker;
    QStringList logs;
    std::unique_ptr<CrispRealtimeWebviewHost> host;
};

TEST_F(ChatHostTest, PanelSizeFollowsTheWindow)
{
    struct Case
    {
        std::optional<QSize> window;
        QSize panel;
    };
    // The cases change one side at a time: a 311 wide window narrows the panel to 280 but leaves
    // the height at 560, and a 420 high one cuts the height to 360 but leaves the width at 400.
    // With no window size the panel is 400 by 560.
    const Case cases[] = {
        {QSize(311, 800), QSize(280, 560)},
        {QSize(1920, 1080), QSize(400, 560)},
        {QSize(600, 420), QSize(400, 360)},
        {std::nullopt, QSize(400, 560)},
    };
    for (const Case &c : cases) {
        QObject where;
        overlay.mount(&where, c.window);
        ASSERT_TRUE(test::runTaskWithFakeClock(clock, host->ensureWebView(&where)));
        EXPECT_EQ(host->panelSize(), c.panel) << (c.window ? c.window->width() : -1);
        const auto panels = overlay.live(QStringLiteral("SupportPage"));
        ASSERT_EQ(panels.size(), 1);
        EXPECT_EQ(panels.first()->recipe.properties.value(QStringLiteral("panelWidth")).toInt(), c.panel.width());
        // Without this the next round would still find the panel of this one, and its entry would
        // outlive the context it was mounted on, which ends with the loop body.
        test::runTaskWithFakeClock(clock, host->disposeAll());
    }
}

TEST_F(ChatHostTest, TwoOpensDuringACreationMakeOneView)
{
    holdMarker.emplace();
    std::optional<bool> first;
    std::optional<bool> second;
    // A lambda coroutine reads its captures through the closure, and into is a reference, so open,
    // first and second must outlive both tasks.
    auto open = [&](std::optional<bool> &into) -> QCoro::Task<> { into = co_await host->openPanel(&context); };
    QCoro::Task<> a = open(first);
    QCoro::Task<> b = open(second);
    // QCoro tasks start running when called, so both opens are already under way here without any
    // event loop turn. The second has joined the first instead of writing a marker of its own.
    EXPECT_EQ(markerWrites, 1);
    EXPECT_FALSE(first.has_value());
    holdMarker->complete(true);
    // This asks whether both optionals hold a value, not whether the value is true; the results
    // are checked next.
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(markerWrites, 1);
    EXPECT_EQ(overlay.live(QStringLiteral("SupportPage")).size(), 1);
    EXPECT_TRUE(host->isPanelVisible());
    EXPECT_EQ(overlay.live(QStringLiteral("SupportBall")).size(), 1);
}

TEST_F(ChatHostTest, DisposalDuringTheMarkerWriteLeavesNothing)
{
    holdMarker.emplace();
    std::optional<bool> made;
    auto create = [&]() -> QCoro::Task<> { made = co_await host->ensureWebView(&context); };
    QCoro::Task<> creating = create();
    bool disposed = false;
    auto dispose = [&]() -> QCoro::Task<> {
        co_await host->disposeAll();
        disposed = true;
    };
    QCoro::Task<> disposing = dispose();
    // Disposal was asked for while the creation was still stuck in its marker write. Releasing the
    // write now lets the creation find out that it has been overtaken, and it reports false.
    holdMarker->complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return made && disposed; }));
    EXPECT_FALSE(*made);
    EXPECT_FALSE(host->hasPanelEntry());
    EXPECT_TRUE(overlay.live(QStringLiteral("SupportPage")).isEmpty());
    // The released write sets the flag to true, so it is false here only if the deletion ran after
    // the write. A deletion done as soon as disposal was asked for would leave the marker behind.
    EXPECT_FALSE(markerPresent);
}

TEST_F(ChatHostTest, HeartbeatRebuildsTwiceThenStops)
{
    const QString attempt1 = QStringLiteral("[crisp-host] heartbeat timeout — rebuilding webview (attempt 1/2)");
    const QString attempt2 = QStringLiteral("[crisp-host] heartbeat timeout — rebuilding webview (attempt 2/2)");
    const QString attempt3 = QStringLiteral("[crisp-host] heartbeat timeout — rebuilding webview (attempt 3/2)");
    const QString limit = QStringLiteral(
        "[crisp-host] rebuild limit reached — realtime stopped for this session, support remains available via "
        "browser");
    host->setBallContext(&context);
    ASSERT_TRUE(opened(&context));
    ready(panelView());
    // Heartbeats keep it alive.
    for (int i = 0; i < 10; ++i) {
        // Ten rounds of 30 s make 300 s, twice the silence allowed, so a host that ignored
        // heartbeats would have rebuilt by now.
        clock.advance(30 * kSecond);
        factory.last->emitBridge(QStringLiteral("heartbeat"), clock.nowMs());
    }
    EXPECT_FALSE(logged(attempt1));
    // Silence: the first tick more than 150 s after the last heartbeat rebuilds.
    clock.advance(150 * kSecond);
    // Exactly 150 s of silence is not yet too long, as the bound is strict. The next 45 s bring it
    // to 195 s and give a tick the chance to notice.
    EXPECT_FALSE(logged(attempt1));
    clock.advance(45 * kSecond);
    ASSERT_TRUE(logged(attempt1));
    ASSERT_TRUE(host->hasPanelEntry()) << "the rebuild makes the view again on the ball's context";
    EXPECT_TRUE(host->isPanelVisible());

    // The clock is set back while the new page comes up: its heartbeat then
    // looks stale within 120 s of the rebuild, and the spacing holds.
    clock.setWallTime(clock.nowMs() - 180 * kSecond);
    ready(panelView());
    // Call the wall time before the set-back T. The page reports ready at T - 180 s and the clock
    // ends at T + 15 s, so the silence is 195 s. The rebuild happened in the 45 s before T, at
    // most 60 s ago, which is under the 120 s spacing, so no second attempt is made.
    clock.advance(195 * kSecond);
    EXPECT_FALSE(logged(attempt2));

    clock.setWallTime(clock.nowMs() + 180 * kSecond);
    ready(panelView());
    // With the clock put right, 200 s passes both the 150 s silence and the 120 s spacing, so the
    // second attempt goes ahead.
    clock.advance(200 * kSecond);
    ASSERT_TRUE(logged(attempt2));
    ready(panelView());
    clock.advance(200 * kSecond);
    // The attempt is counted and logged before the limit is applied, hence "3/2". This third one
    // disposes the view and deletes the marker instead of making a new view.
    EXPECT_TRUE(logged(attempt3));
    EXPECT_TRUE(logged(limit));
    EXPECT_FALSE(host->hasPanelEntry());
    EXPECT_TRUE(overlay.live(QStringLiteral("SupportPage")).isEmpty());
    EXPECT_FALSE(markerPresent);
}

TEST_F(ChatHostTest, ClosingDisposesOnlyOnAnUnsafeMachine)
{
    ASSERT_TRUE(opened(&context));
    ready(panelView());
    host->closePanel(true);
    EXPECT_TRUE(test::waitUntil([&] { return !host->hasPanelEntry(); }));
    EXPECT_TRUE(logged(QStringLiteral("[crisp-host] webview disposed (panel closed before webview_safe)")));

    makeSafe();
    ASSERT_TRUE(opened(&context));
    test::FakeSupportWebView *view = panelView();
    ready(view);
    host->closePanel(true);
    // Disposal after a close does not happen within the call, so time must pass before its absence
    // means anything.
    clock.advance(kSecond);
    EXPECT_TRUE(host->hasPanelEntry());
    EXPECT_FALSE(host->isPanelVisible());
    EXPECT_TRUE(view->scripts.contains(kChatCloseScript));
    // The hidden listener still counts.
    view->emitBridge(QStringLiteral("message_received"), QStringLiteral("您好"));
    // The page's figure is taken as it stands: one message has arrived, yet the count becomes 3.
    view->emitBridge(QStringLiteral("unread"), 3);
    EXPECT_EQ(host->unreadCount(), 3);
    EXPECT_EQ(host->lastMessageValue().toString(), QStringLiteral("您好"));
}

// The chat was out of reach when the view loaded (the proxy was on and could
// not reach it): on a safe machine closing keeps the failed view, so the next
// open makes it anew instead of showing the same failure for the rest of the
// run.
TEST_F(ChatHostTest, OpeningAgainAfterAFailedLoadMakesTheViewAnew)
{
    makeSafe();
    ASSERT_TRUE(opened(&context));
    panelView()->failMainFrame(QStringLiteral("net::ERR_TUNNEL_CONNECTION_FAILED (-111)"));
    ASSERT_EQ(host->connectionState(), SupportConnectionState::error);
    host->closePanel(true);
    ASSERT_TRUE(host->hasPanelEntry()) << "a safe machine keeps its view";

    ASSERT_TRUE(opened(&context));
    // Read before panelView(), while the new view has not been built, so the old error must
    // already be cleared by the open itself.
    EXPECT_EQ(host->connectionState(), SupportConnectionState::loading);
    test::FakeSupportWebView *fresh = panelView();
    EXPECT_EQ(factory.views.size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("[crisp-host] webview disposed (opened again after a failed load)")));
    ready(fresh);
    EXPECT_EQ(host->connectionState(), SupportConnectionState::ready);

    // A view that loaded is kept across opens.
    host->closePanel(true);
    ASSERT_TRUE(opened(&context));
    EXPECT_EQ(host->connectionState(), SupportConnectionState::ready);
    // Still the one disposal from the failed load, so this second close and open reused the loaded
    // view.
    EXPECT_EQ(logs.filter(QStringLiteral("webview disposed")).size(), 1);
}

TEST_F(ChatHostTest, ReadyOnAnUnsafeMachineMarksItSafeAfterTenSeconds)
{
    ASSERT_TRUE(opened(&context));
    ready(panelView());
    // The two steps reach 9 s and 11 s after ready, one on each side of the ten second wait.
    clock.advance(9 * kSecond);
    EXPECT_FALSE(fuse.safe());
    clock.advance(2 * kSecond);
    EXPECT_TRUE(fuse.safe());
}

TEST_F(ChatHostTest, ResumeRecreatesTheListenerOnlyWhileSupportIsActive)
{
    makeSafe();
    host->attachBall(&context);
    host->setBallContext(&context);
    ASSERT_FALSE(host->hasPanelEntry());

    lifecycle.set(AppLifecycleState::paused);
    lifecycle.set(AppLifecycleState::resumed);
    clock.advance(kSecond);
    EXPECT_FALSE(host->hasPanelEntry()) << "no support activity yet";

    // This is the id of the fixture's user, as text.
    gate.markSupportActive(QStringLiteral("42"));
    lifecycle.set(AppLifecycleState::paused);
    lifecycle.set(AppLifecycleState::resumed);
    ASSERT_TRUE(test::waitUntil([&] { return host->hasPanelEntry(); }));
    EXPECT_FALSE(host->isPanelVisible());
    EXPECT_TRUE(logged(QStringLiteral("[crisp-host] hidden listener running (webview_safe machine)")));
}

TEST_F(ChatHostTest, IdleTeardownWaitsForAHiddenPanel)
{
    makeSafe();
    ASSERT_TRUE(opened(&context));
    ready(panelView());
    // Runs in half-minute steps and sends a heartbeat after each, so that a heartbeat rebuild
    // cannot be mistaken for the idle teardown. The entry is checked again after the clock moves,
    // because that very step may have disposed the view that factory.last points to.
    auto liveFor = [&](int minutes) {
        for (int i = 0; i < minutes * 2 && host->hasPanelEntry(); ++i) {
            clock.advance(30 * kSecond);
            if (host->hasPanelEntry())
                factory.last->emitBridge(QStringLiteral("heartbeat"), clock.nowMs());
        }
    };
    liveFor(30);
    EXPECT_TRUE(host->hasPanelEntry()) << "a visible panel is never idle";
    host->closePanel(false);
    // Up to 32 steps, counted from the close: the 30 minutes spent visible did not remove the
    // panel, while 16 hidden ones do.
    liveFor(16);
    EXPECT_FALSE(host->hasPanelEntry());
    EXPECT_FALSE(host->hasBallEntry());
}

TEST_F(ChatHostTest, SignOutWipesTheProfileWithOrWithoutAView)
{
    makeSafe();
    ASSERT_TRUE(opened(&context));
    test::FakeSupportWebView *view = panelView();
    ready(view);
    view->emitBridge(QStringLiteral("unread"), 2);
    test::runTaskWithFakeClock(clock, host->disposeAll(true));
    // Read from the factory because the view is gone after the disposal and its own script list
    // with it.
    EXPECT_TRUE(factory.allScripts.contains(kChatClearStorageScript));
    EXPECT_EQ(factory.profileWipes, 1);
    EXPECT_EQ(host->unreadCount(), 0);
    EXPECT_FALSE(host->hasBallEntry());

    // After an idle teardown there is no view, and the wipe still happens.
    test::runTaskWithFakeClock(clock, host->disposeAll(true));
    EXPECT_EQ(factory.profileWipes, 2);
    // Without the sign-out flag the profile is left alone, so the count stays at 2.
    test::runTaskWithFakeClock(clock, host->disposeAll(false));
    EXPECT_EQ(factory.profileWipes, 2);
}

} // namespace
} // namespace bw
