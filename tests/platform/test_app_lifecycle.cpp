// The application's lifecycle from the GUI application's states, and hidden
// while the main window is hidden to the tray.

#include "platform/app_lifecycle.h"
#include "support/run_task.h"

#include <QMetaObject>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(AppLifecycle, FollowsTheApplicationStateUntilDetached)
{
    QtAppLifecycle lifecycle;
    QList<AppLifecycleState> seen;
    QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [&](AppLifecycleState s) { seen.append(s); });
    const std::pair<Qt::ApplicationState, AppLifecycleState> rows[] = {
        {Qt::ApplicationActive, AppLifecycleState::resumed},
        {Qt::ApplicationHidden, AppLifecycleState::hidden},
        {Qt::ApplicationSuspended, AppLifecycleState::paused},
        {Qt::ApplicationInactive, AppLifecycleState::inactive},
    };
    for (const auto &[qt, state] : rows) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&lifecycle, "onApplicationStateChanged", Q_ARG(Qt::ApplicationState, qt)));
        EXPECT_EQ(lifecycle.state(), state);
    }
    EXPECT_EQ(seen.size(), 4);

    ASSERT_TRUE(QMetaObject::invokeMethod(&lifecycle, "onAboutToQuit"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&lifecycle, "onApplicationStateChanged",
                                          Q_ARG(Qt::ApplicationState, Qt::ApplicationActive)));
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::detached) << "quitting is final";
}

void applicationBecomes(QtAppLifecycle &lifecycle, Qt::ApplicationState state)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&lifecycle, "onApplicationStateChanged", Q_ARG(Qt::ApplicationState, state)));
}

// Hiding the window to the tray leaves the desktop's application merely
// inactive; the lifecycle says hidden until the window is back.
TEST(AppLifecycle, AWindowHiddenToTheTrayIsHiddenUntilItIsShownAndActiveAgain)
{
    QtAppLifecycle lifecycle;
    QWindow window;
    window.show();
    lifecycle.followMainWindow(&window);
    applicationBecomes(lifecycle, Qt::ApplicationActive);
    ASSERT_EQ(lifecycle.state(), AppLifecycleState::resumed);
    QList<AppLifecycleState> seen;
    QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [&](AppLifecycleState s) { seen.append(s); });

    window.hide();
    applicationBecomes(lifecycle, Qt::ApplicationInactive);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::hidden);
    applicationBecomes(lifecycle, Qt::ApplicationActive);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::hidden) << "still in the tray";
    applicationBecomes(lifecycle, Qt::ApplicationInactive);

    // Shown, the window is back with the application's own state.
    window.show();
    applicationBecomes(lifecycle, Qt::ApplicationInactive);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::inactive);
    applicationBecomes(lifecycle, Qt::ApplicationActive);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::resumed);
    EXPECT_EQ(seen, (QList<AppLifecycleState>{AppLifecycleState::hidden, AppLifecycleState::inactive,
                                              AppLifecycleState::resumed}));

    // Without a window followed, the application's state alone counts.
    lifecycle.followMainWindow(nullptr);
    window.hide();
    applicationBecomes(lifecycle, Qt::ApplicationInactive);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::inactive);
}

// A resume is the window coming back from the tray or from being minimised;
// a focus that only went elsewhere and came back, or the first activation of
// the run, is none.
TEST(AppLifecycle, OnlyAWindowBackFromHiddenOrMinimisedCountsAsAResume)
{
    QtAppLifecycle lifecycle;
    QWindow window;
    window.show();
    lifecycle.followMainWindow(&window);
    int resumes = 0;
    QObject::connect(&lifecycle, &AppLifecycle::cameBack, [&] { ++resumes; });
    applicationBecomes(lifecycle, Qt::ApplicationActive);
    EXPECT_EQ(resumes, 0) << "the start";

    applicationBecomes(lifecycle, Qt::ApplicationInactive);
    applicationBecomes(lifecycle, Qt::ApplicationActive);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::resumed);
    EXPECT_EQ(resumes, 0) << "a focus return";

    window.hide();
    applicationBecomes(lifecycle, Qt::ApplicationInactive);
    window.show();
    applicationBecomes(lifecycle, Qt::ApplicationActive);
    EXPECT_EQ(resumes, 1) << "back from the tray";

    window.showMinimized();
    applicationBecomes(lifecycle, Qt::ApplicationInactive);
    ASSERT_TRUE(bw::test::waitUntil([&] { return lifecycle.state() == AppLifecycleState::hidden; }, 5000))
        << "minimised counts as hidden";
    window.showNormal();
    applicationBecomes(lifecycle, Qt::ApplicationActive);
    ASSERT_TRUE(bw::test::waitUntil([&] { return lifecycle.state() == AppLifecycleState::resumed; }, 5000));
    EXPECT_EQ(resumes, 2) << "back from being minimised";
}

} // namespace
