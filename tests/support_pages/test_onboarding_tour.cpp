// The onboarding tour: when it shows, what its targets and cards hold, how
// its gate holds the dialogs behind it, and its coach marks in a real window
// over anchors like the dashboard's.

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/onboarding_anchors.h"
#include "pages/dashboard/dashboard_startup.h"
#include "pages/dashboard/dashboard_view_model.h"
#include "support/dashboard_qml_types.h"
#include "support/fake_page_neighbours.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "shell/start_gate.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/run_task.h"
#include "support/tour/onboarding_tour.h"
#include "support/tour/tour_overlay_model.h"
#include "support/build_paths.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <stdexcept>

namespace bw {
namespace {

// Exercises the onboarding tour at three depths: its rules against an overlay that merely records,
// its coach marks as a QML layer over plain rectangles, and that layer over the dashboard page. A
// tour collects the mounted anchors, hands their targets to the installed overlay and settles a
// shared one-shot once the overlay reports an end; the same one-shot is the gate that the popup
// and the wizard wait on. Finishing or skipping writes the version flag, while a throwing overlay
// or a lost layer leaves it unset. The QML tests use process-wide anchors and overlay state, so
// their fixtures clear both afterwards.
const QString kConnect = QStringLiteral("onboarding_dashboard_connect_button");
const QString kTun = QStringLiteral("onboarding_dashboard_tun");
const QString kActions = QStringLiteral("onboarding_dashboard_actions");

// Keeps the three callbacks instead of calling them, so a test decides when and how the tour ends
// and can look at the gate while it is still open.
class ScriptedOverlay final : public CoachMarkOverlay
{
public:
    void show(const QList<TourTarget> &targets, const CoachMarkSettings &s, std::function<void()> finished,
              std::function<void()> skipped, std::function<void()> gone) override
    {
        // Throws before anything is recorded: after a failed show the count and the callbacks are
        // those of the show before it, or empty if there was none.
        if (throws)
            throw std::runtime_error("overlay torn down");
        ++shows;
        shown = targets;
        settings = s;
        finish = std::move(finished);
        skip = std::move(skipped);
        lost = std::move(gone);
    }
    bool throws = false;
    int shows = 0;
    QList<TourTarget> shown;
    CoachMarkSettings settings;
    std::function<void()> finish;
    std::function<void()> skip;
    std::function<void()> lost;
};

class TourTest : public ::testing::Test
{
protected:
    // The sink captures this fixture, so TearDown replaces it with an empty one before the members
    // it appends to are destroyed.
    void SetUp() override { setAppLogListSink([this](const Log &l) { logs.append(l.payload); }); }
    void TearDown() override { setAppLogListSink({}); }
    // An empty optional means the flag was never written, which the tests tell apart from a stored
    // 0.
    std::optional<qint64> flag() const { return prefs.getInt(QString::fromLatin1(kOnboardingVersionKey)); }

    test::MemoryPreferences prefs;
    // Declared after the preferences it points to, and therefore destroyed before them; the
    // overlay and its override below keep the same order.
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScriptedOverlay overlay;
    const ScopedOverride<CoachMarkOverlay *> useOverlay{installedCoachMarkOverlay(), &overlay};
    // The window is 1000 high: the 55 % line lies at 550.
    QHash<QString, QRectF> mounted;
    // Looks the anchor up when the tour asks, not when the tour is built, so a test can fill the
    // map just before it starts a tour. An anchor missing from the map counts as a control that is
    // not on screen.
    OnboardingTour tour{[this](const QString &anchor) -> std::optional<AnchorPlace> {
        if (!mounted.contains(anchor))
            return std::nullopt;
        return AnchorPlace{mounted.value(anchor), 1000};
    }};
    QStringList logs;
};

// Three reasons to show nothing, each tried with the others out of the way. The results are
// settled on return, without an event loop running, so a caller awaiting them is not held up.
TEST_F(TourTest, ASeenFlagOrNoAnchorShowsNothingAndLeavesTheGateFree)
{
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kOnboardingVersionKey), 1));
    mounted.insert(kConnect, QRectF(10, 10, 80, 80));
    EXPECT_TRUE(tour.showOnboardingIfNeeded({}).isSettled());
    EXPECT_EQ(overlay.shows, 0);

    // A stored 0 is older than the version 1 written by a finished tour, so the flag no longer
    // stops the tour and the missing anchors have to.
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kOnboardingVersionKey), 0));
    mounted.clear();
    EXPECT_TRUE(tour.showOnboardingIfNeeded({}).isSettled());
    EXPECT_TRUE(tour.waitForOnboardingGate().isSettled());
    EXPECT_EQ(overlay.shows, 0);
    EXPECT_EQ(flag(), 0) << "no anchor: tried again next time";

    // Now the flag is 0 and an anchor is mounted, which leaves the caller's predicate as the one
    // thing that can hold the tour back.
    mounted.insert(kConnect, QRectF(10, 10, 80, 80));
    EXPECT_TRUE(tour.showOnboardingIfNeeded([] { return false; }).isSettled()) << "the caller's screen is gone";
    EXPECT_EQ(overlay.shows, 0);
}

// The TUN anchor stays unmounted, so two targets are shown out of a list of three.
TEST_F(TourTest, TargetsKeepTheirNumbersAndTheCardFlipsAtTheLine)
{
    mounted.insert(kConnect, QRectF(100, 500, 100, 100));  // centre 550: on the line, below
    // One pixel lower than the button above is enough to flip the card: 501 + 100 / 2 = 551, past
    // the line at 550. The comparison is strict, as a centre of exactly 550 still gets its card
    // below.
    mounted.insert(kActions, QRectF(100, 501, 100, 100));  // centre 551: above
    const OneShot<bool> done = tour.showOnboardingIfNeeded({});
    ASSERT_EQ(overlay.shows, 1);
    ASSERT_EQ(overlay.shown.size(), 2);
    const TourTarget &hero = overlay.shown[0];
    EXPECT_EQ(hero.id, QStringLiteral("tour_hero"));
    EXPECT_EQ(hero.shape, TourShape::circle);
    EXPECT_EQ(hero.radius, 16);
    EXPECT_EQ(hero.focusPadding, 6);
    EXPECT_EQ(hero.contentPadding, 16);
    EXPECT_FALSE(hero.contentAbove);
    // Numbers come from the full list of steps, not from the targets shown: the second card here
    // reads 3 / 3, and no card reads 2 / 3.
    EXPECT_EQ(tourCounterText(hero.position, hero.total), QStringLiteral("1 / 3"));
    EXPECT_FALSE(hero.isLast);
    const TourTarget &actions = overlay.shown[1];
    EXPECT_EQ(actions.title, QStringLiteral("常用入口"));
    EXPECT_TRUE(actions.contentAbove);
    EXPECT_EQ(tourCounterText(actions.position, actions.total), QStringLiteral("3 / 3"));
    EXPECT_TRUE(actions.isLast);
    EXPECT_EQ(overlay.settings.shadowOpacity, 0.78);
    EXPECT_EQ(overlay.settings.skipText, QStringLiteral("跳过引导"));

    // Showing the overlay is not the end of the tour; the one-shot stays open until a callback
    // runs, and the flag is written by then.
    EXPECT_FALSE(done.isSettled());
    overlay.finish();
    EXPECT_TRUE(done.isSettled());
    EXPECT_EQ(flag(), 1);
    EXPECT_TRUE(tour.waitForOnboardingGate().isSettled());
}

// A second call during a running tour must join it. Starting another would show the overlay twice
// and leave the first caller waiting on callbacks that were replaced.
TEST_F(TourTest, TwoCallsShareOneTourAndTheGateHoldsUntilItEnds)
{
    mounted.insert(kTun, QRectF(0, 0, 300, 60));
    const OneShot<bool> first = tour.showOnboardingIfNeeded({});
    const OneShot<bool> second = tour.showOnboardingIfNeeded({});
    EXPECT_TRUE(first.sameAs(second));
    EXPECT_EQ(overlay.shows, 1);
    const OneShot<bool> gate = tour.waitForOnboardingGate();
    // The gate is the running tour's own one-shot, so whoever waits at it is released by the same
    // event as the tour's callers.
    EXPECT_TRUE(gate.sameAs(first));
    // Skipping counts as having seen the tour: it settles the gate and writes the same flag value
    // as finishing does.
    overlay.skip();
    EXPECT_TRUE(gate.isSettled());
    EXPECT_EQ(flag(), 1);
    EXPECT_TRUE(tour.showOnboardingIfNeeded({}).isSettled()) << "seen now";
}

// An overlay that throws must not hold up what waits behind the tour: the exception is caught and
// logged, and both the call and the gate come back settled.
TEST_F(TourTest, AFailingOverlayIsLoggedAndLeavesTheFlagUnset)
{
    mounted.insert(kConnect, QRectF(10, 10, 80, 80));
    overlay.throws = true;
    EXPECT_TRUE(tour.showOnboardingIfNeeded({}).isSettled());
    EXPECT_TRUE(tour.waitForOnboardingGate().isSettled());
    // Still never written, so the tour can be offered again.
    EXPECT_EQ(flag(), std::nullopt);
    ASSERT_EQ(logs.filter(QStringLiteral("[onboarding_tour] coach.show threw overlay torn down")).size(), 1)
        << logs.join('\n').toStdString();

    // No overlay on the window at all fails the same way.
    const ScopedOverride<CoachMarkOverlay *> none{installedCoachMarkOverlay(), nullptr};
    // The second search leaves out the exception's text, so it matches the line from the scripted
    // throw as well as the one from the null overlay, which makes two.
    EXPECT_TRUE(tour.showOnboardingIfNeeded({}).isSettled());
    EXPECT_EQ(logs.filter(QStringLiteral("[onboarding_tour] coach.show threw ")).size(), 2);
    EXPECT_EQ(flag(), std::nullopt);
}

// Home's sequence: the tour, then the forced popup.
class TourGateHooks final : public StartGateHooks
{
public:
    explicit TourGateHooks(OnboardingTour &t) : tour(t) {}
    // Awaits the tour's end, not merely its start; this is what keeps the start gate from going on
    // to the popup while the coach marks are up.
    QCoro::Task<> showOnboardingIfNeeded() override { (void)co_await tour.showOnboardingIfNeeded({}); }
    QCoro::Task<> showPendingMessagePopup() override
    {
        ++popups;
        co_return;
    }
    int listenMessages(std::function<void()>) override { return 1; }
    AuthState currentAuthState() override { return AuthState::unauthenticated; }
    OnboardingTour &tour;
    int popups = 0;
};

// Runs the start gate on a fake clock, so the popup's delay passes without real waiting and the
// tour is left as the only thing in its way.
TEST_F(TourTest, AForcedPopupWaitsForTheSkipAndFollowsIt)
{
    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    TourGateHooks hooks{tour};
    const ScopedOverride<StartGateHooks *> useHooks{installedStartGateHooks(), &hooks};
    mounted.insert(kConnect, QRectF(10, 10, 80, 80));
    // Created after the hooks and both overrides, and so destroyed before them: the gate never
    // outlives the objects it was set up with.
    auto gate = std::make_unique<StartGate>();
    attachStartGateListeners(gate.get());
    // Goes 10 ms past the popup's delay. The popup count is still 0 afterwards, so it is the
    // unfinished tour that holds the popup, not the timer.
    test::runTaskWithFakeClock(clock, clock.sleep(kPostHomePopupDelayMs + 10));
    ASSERT_EQ(overlay.shows, 1);
    EXPECT_EQ(hooks.popups, 0);
    overlay.skip();
    ASSERT_TRUE(test::waitUntil([&] { return hooks.popups == 1; }));
    EXPECT_EQ(flag(), 1);
}

// The coach marks over real items, with the process's tour and anchors.
class TourLayerTest : public ::testing::Test
{
protected:
    void SetUp() override { registerTourQmlTypes(); }
    // The overlay model and the anchor table outlive a test. Skipping ends a tour that a failed
    // assertion left running, and clearing the anchors drops their pointers before the window and
    // its items are destroyed.
    void TearDown() override
    {
        tourOverlayModel().skip();
        for (const QString &a : {kConnect, kTun, kActions})
            registerOnboardingAnchor(a, nullptr);
    }
    bool load()
    {
        // The two rectangles lie on either side of the 55 % line of a window 1000 high: the centre
        // of "connect" is at 160, that of "tun" at 740. The "actions" item has a position but no
        // size.
        return w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 800; height: 1000; visible: true
                Rectangle { objectName: "connect"; x: 40; y: 100; width: 120; height: 120 }
                Rectangle { objectName: "tun"; x: 40; y: 700; width: 400; height: 80 }
                Item { objectName: "actions"; x: 40; y: 300 }
                OnboardingTourLayer {}
            }
        )"));
    }
    void anchor(const QString &name, const char *item) { registerOnboardingAnchor(name, w.item(QString::fromLatin1(item))); }
    // A missing item gives an empty string, so a comparison fails with a readable message instead
    // of dereferencing null.
    QString text(const char *name) const
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i != nullptr ? i->property("text").toString() : QString();
    }
    std::optional<qint64> flag() const { return prefs.getInt(QString::fromLatin1(kOnboardingVersionKey)); }

    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    // Last member, so the window and its layer are destroyed while the preferences are still
    // installed.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(TourLayerTest, OnlyTheConnectButtonGivesOneCardWhoseNextEndsTheTour)
{
    ASSERT_TRUE(load());
    anchor(kConnect, "connect");
    anchor(kActions, "actions");  // no size yet: not mounted
    const OneShot<bool> done = onboardingTour().showOnboardingIfNeeded({});
    ASSERT_TRUE(w.shown(QStringLiteral("onboardingTourLayer")));
    EXPECT_EQ(text("tourStepCounter"), QStringLiteral("1 / 3"));
    EXPECT_EQ(text("tourStepTitle"), QStringLiteral("一键启动"));
    // The only card shown is still step 1 of 3, so its button keeps the wording for going on,
    // although pressing it ends the tour.
    EXPECT_EQ(text("tourNextButton"), QStringLiteral("下一步"));
    EXPECT_TRUE(w.shown(QStringLiteral("onboardingSkipButton")));
    w.saveShot(QStringLiteral("onboarding-tour-step.png"));

    ASSERT_TRUE(w.click(QStringLiteral("tourNextButton")));
    ASSERT_TRUE(test::waitUntil([&] { return done.isSettled(); }));
    EXPECT_EQ(flag(), 1);
    EXPECT_FALSE(w.shown(QStringLiteral("onboardingTourLayer")));
}

// Follows one tour through both ways of moving on, with a coroutine parked at the gate to show
// that advancing a step does not open it.
TEST_F(TourLayerTest, TheBackdropAdvancesAndTheSkipOnALaterStepReleasesTheWizard)
{
    ASSERT_TRUE(load());
    anchor(kConnect, "connect");
    anchor(kTun, "tun");
    const OneShot<bool> done = onboardingTour().showOnboardingIfNeeded({});
    ASSERT_TRUE(w.shown(QStringLiteral("onboardingTourLayer")));
    QQuickItem *card = w.item(QStringLiteral("tourStepCard"));
    ASSERT_NE(card, nullptr);
    // 220 is the bottom edge of the connect rectangle, 100 + 120.
    EXPECT_GT(card->y(), 220) << "the connect button sits high: its card goes below";

    // The dashboard's permission wizard waits at the gate.
    ProviderContainer container;
    AppDashboardNeighbours neighbours{container, passOnboardingGate};
    bool wizardMayAsk = false;
    // The coroutine uses its captures through the closure, so the lambda is a named local that
    // lives as long as the task; a temporary would be gone by the time the wait resumes.
    auto waiting = [&]() -> QCoro::Task<void> {
        co_await neighbours.waitForOnboardingGate();
        wizardMayAsk = true;
    };
    // QCoro tasks start at once, so this call already runs up to the gate; the task is kept so
    // that it can be resumed after the skip.
    QCoro::Task<void> wait = waiting();

    // This point is to the right of both rectangles, which end at x 160 and x 440, so the click
    // lands on neither control.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(700, 500));
    ASSERT_TRUE(test::waitUntil([&] { return text("tourStepCounter") == QStringLiteral("2 / 3"); }));
    // 700 is the top edge of the TUN rectangle.
    EXPECT_LT(card->y() + card->height(), 700) << "the TUN card sits low: its card goes above";
    EXPECT_EQ(text("tourNextButton"), QStringLiteral("下一步")) << "only the third step's card says 完成";
    EXPECT_FALSE(wizardMayAsk);

    ASSERT_TRUE(w.click(QStringLiteral("onboardingSkipButton")));
    ASSERT_TRUE(test::waitUntil([&] { return wizardMayAsk; }));
    EXPECT_TRUE(done.isSettled());
    EXPECT_EQ(flag(), 1);
    EXPECT_FALSE(w.shown(QStringLiteral("onboardingTourLayer")));
}

TEST_F(TourLayerTest, TheCutOutFollowsAControlThatMovesAfterTheTourBegan)
{
    ASSERT_TRUE(load());
    anchor(kConnect, "connect");
    const OneShot<bool> done = onboardingTour().showOnboardingIfNeeded({});
    ASSERT_TRUE(w.shown(QStringLiteral("onboardingTourLayer")));
    QQuickItem *pulse = w.item(QStringLiteral("onboardingPulse"));
    ASSERT_NE(pulse, nullptr);
    // Only the difference is compared later, so the padding of the cut-out around the button does
    // not matter.
    const qreal before = pulse->y();
    // A notice card appearing above the button pushes it down.
    w.item(QStringLiteral("connect"))->setY(180);
    // The button moves from y 100 to 180, so the cut-out has to move by 80 too. The tour was given
    // its targets earlier, so this passes only if the place is read again while the step is up.
    ASSERT_TRUE(test::waitUntil([&] { return qFuzzyCompare(pulse->y(), before + 80); }))
        << "the cut-out stayed at " << pulse->y();
    ASSERT_TRUE(w.click(QStringLiteral("onboardingSkipButton")));
    ASSERT_TRUE(test::waitUntil([&] { return done.isSettled(); }));
}

TEST_F(TourLayerTest, ALayerThatGoesMidTourOpensTheGateWithoutMarkingItSeen)
{
    ASSERT_TRUE(load());
    anchor(kConnect, "connect");
    const OneShot<bool> done = onboardingTour().showOnboardingIfNeeded({});
    ASSERT_TRUE(w.shown(QStringLiteral("onboardingTourLayer")));
    // Destroys the layer together with its window in the middle of a step. Nobody pressed
    // anything, so the wait must end without the flag being written, unlike after a skip.
    w.window.reset();
    ASSERT_TRUE(test::waitUntil([&] { return done.isSettled(); }));
    EXPECT_EQ(flag(), std::nullopt) << "offered again at the next home";
}

// The tour over the real dashboard in the window's own layouts: the title
// band and the rail around it at the default size, the bottom bar at the
// smallest, with notices above the connect block pushing the TUN card and
// the shortcuts below the fold.
struct TourWindow
{
    // Band, rail and bar become the page's top, left and bottom margins: 800 x 720 leaves the page
    // 720 x 692, and 560 x 620 leaves it 560 x 540.
    int width, height, band, rail, bar;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; without it a failure would print the parameter as raw bytes.
void PrintTo(const TourWindow &size, std::ostream *out)
{
    *out << size.width << "x" << size.height;
}

class TourOnTheDashboardTest : public ::testing::TestWithParam<TourWindow>
{
protected:
    // The model has to be a context property before the window loads, because the page in the QML
    // binds to it by name.
    void SetUp() override
    {
        test::registerDashboardPageQmlTypes();
        c.set(profilesProvider, QList<Profile>{Profile{}});
        model = std::make_unique<DashboardViewModel>(c);
        w.engine->rootContext()->setContextProperty(QStringLiteral("dashboardModel"), model.get());
        DiagnosticFinding finding;
        finding.id = QStringLiteral("f1");
        finding.title = QStringLiteral("Port in use");
        // Two entries, to make the notices tall enough to push the lower controls out of view; the
        // test checks that they do.
        blockers.publish({finding, finding});
    }
    void TearDown() override
    {
        tourOverlayModel().skip();
        for (const QString &a : {kConnect, kTun, kActions})
            registerOnboardingAnchor(a, nullptr);
    }
    // A missing item gives a null rectangle. QRectF::contains is false whenever either rectangle
    // is null, so stepInPlace then fails instead of passing by accident.
    QRectF sceneRect(const char *name) const
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i != nullptr ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
    // The step's card and its button wholly inside the window, its control
    // inside the cut-out and the cut-out inside the page's visible part.
    bool stepInPlace(const QString &anchor) const
    {
        // Here the anchors are not registered by the test; until one is, the step counts as not in
        // place and the wait goes on.
        auto *control = qobject_cast<QQuickItem *>(onboardingAnchor(anchor));
        if (control == nullptr)
            return false;
        const QRectF window(0, 0, w.window->width(), w.window->height());
        const QRectF hole = sceneRect("onboardingPulse");
        // The checks nest: control inside cut-out, cut-out inside the scroll view's visible part.
        // A control below the fold therefore passes only after the page has scrolled to it.
        return window.contains(sceneRect("tourStepCard")) && window.contains(sceneRect("tourNextButton")) &&
               hole.contains(control->mapRectToScene(QRectF(0, 0, control->width(), control->height()))) &&
               sceneRect("dashboardScroll").contains(hole);
    }

    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ProviderContainer c;
    test::FakeAccountSession session;
    test::FakeEnvBlockers blockers;
    std::unique_ptr<DashboardViewModel> model;
    // Declared after the model, so the QML that binds to the model is destroyed first.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_P(TourOnTheDashboardTest, EveryStepShowsItsControlAndItsButtonInsideTheWindow)
{
    const TourWindow size = GetParam();
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: %1; height: %2; visible: true
            DashboardPage {
                anchors.fill: parent
                anchors.topMargin: %3
                anchors.leftMargin: %4
                anchors.bottomMargin: %5
                dashboard: dashboardModel
            }
            OnboardingTourLayer {}
        }
    )")
                               .arg(size.width)
                               .arg(size.height)
                               .arg(size.band)
                               .arg(size.rail)
                               .arg(size.bar)));
    w.frame();
    QQuickItem *scroll = w.item(QStringLiteral("dashboardScroll"));
    ASSERT_NE(scroll, nullptr);
    // A precondition of the test: if the whole column fitted, no step would need scrolling and the
    // checks below would prove nothing about it.
    ASSERT_GT(scroll->property("contentHeight").toReal(), scroll->height()) << "the column does not reach the fold";

    const OneShot<bool> done = onboardingTour().showOnboardingIfNeeded({});
    const std::pair<QString, const char *> steps[] = {
        {kConnect, "下一步"}, {kTun, "下一步"}, {kActions, "完成"}};
    int position = 0;
    for (const auto &step : steps) {
        const QString anchor = step.first;
        SCOPED_TRACE(anchor.toStdString());
        const QString counter = tourCounterText(++position, 3);
        // Counter and geometry must hold in the same poll. The counter alone can change while the
        // page and the card are still on their way to their places.
        ASSERT_TRUE(test::waitUntil([&] {
            return w.item(QStringLiteral("tourStepCounter"))->property("text").toString() == counter &&
                   stepInPlace(anchor);
        })) << "card " << sceneRect("tourStepCard").y() << "+" << sceneRect("tourStepCard").height()
            << ", cut-out " << sceneRect("onboardingPulse").y() << "+" << sceneRect("onboardingPulse").height()
            << " in a window " << size.height << " high";
        EXPECT_EQ(w.item(QStringLiteral("tourNextButton"))->property("text").toString(), QString::fromUtf8(step.second));
        w.frame();
        w.saveShot(QStringLiteral("onboarding-tour-%1x%2-%3.png").arg(size.width).arg(size.height).arg(position));
        // On the first two steps this brings up the next card; on the third it ends the tour,
        // which the wait after the loop relies on.
        ASSERT_TRUE(w.click(QStringLiteral("tourNextButton")));
    }
    ASSERT_TRUE(test::waitUntil([&] { return done.isSettled(); }));
    EXPECT_EQ(prefs.getInt(QString::fromLatin1(kOnboardingVersionKey)), 1);
    EXPECT_FALSE(w.shown(QStringLiteral("onboardingTourLayer")));
}

// The window's size at its first start, and its smallest on a large display
// (the mobile layout: no title band, the bar below).
INSTANTIATE_TEST_SUITE_P(WindowSizes, TourOnTheDashboardTest,
                         ::testing::Values(TourWindow{800, 720, 28, 80, 0}, TourWindow{560, 620, 0, 0, 80}),
                         [](const ::testing::TestParamInfo<TourWindow> &info) {
                             // Gives names such as 800x720; GoogleTest accepts no dashes or spaces
                             // in them.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

} // namespace
} // namespace bw
