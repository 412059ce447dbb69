// The application's lifecycle from the GUI application's states.

#include "platform/app_lifecycle.h"

#include <QMetaObject>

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

} // namespace
