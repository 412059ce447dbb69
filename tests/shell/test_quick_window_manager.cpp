// The start-up's window operations on a real view.

#include "shell/quick_window_manager.h"
#include "support/run_task.h"

#include <QQuickView>

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(QuickWindowManager, SizesOnTheFirstExposeAndHoldsTheCloseButton)
{
    QQuickView view;
    QuickWindowManager window(&view);
    int ready = 0;
    int closeRequests = 0;
    window.setCloseRequestHandler([&] { ++closeRequests; });

    ASSERT_FALSE(window.ensureInitialized().has_value());
    ASSERT_TRUE(window.displaySize().has_value());
    // The first size is the starting one, the second the minimum; the title is checked after the
    // expose.
    const WindowOptions options{{700, 500}, {560, 420}, QStringLiteral("Brindlewave")};
    ASSERT_FALSE(window.waitUntilReadyToShow(options, [&] {
                          ++ready;
                          (void)window.setPreventClose(true);
                      }).has_value());
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.size(), QSize(700, 500));
    // The size is set at once, but the callback has to wait for the window to be exposed.
    EXPECT_EQ(ready, 0);

    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return ready == 1; }));
    EXPECT_EQ(view.title(), QStringLiteral("Brindlewave"));
    EXPECT_EQ(view.minimumSize(), QSize(560, 420));

    // The callback switched the close prevention on, so closing leaves the window visible and asks
    // the handler once. The ready callback does not run again.
    view.close();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(ready, 1);
}

} // namespace
