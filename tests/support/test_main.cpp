#include "platform/background.h"
#include "storage/db/profile_id.h"
#include "system_proxy/proxy_inspector.h"
#include "support/run_task.h"

#include <QApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <gtest/gtest.h>

namespace {

// What the product keeps once per process and no case installs, made fresh
// for every case so a case does not depend on those that ran before it in the
// same process.
class FreshProcessStatePerCase final : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override
    {
        // Ids only rise with the clock: after a case took one by the system
        // clock, a case on a fake clock of an earlier date would be refused
        // every id.
        bw::profileIdGenerator() = bw::ProfileIdGenerator();
        // The port a screen noted as ours would make another case's leftover
        // proxy at the usual port look foreign.
        bw::noteOurProxyPort(0);
    }
};

} // namespace

// Tests run with a real Qt application (offscreen), so timers, sockets,
// processes and QML behave as in the product. A QApplication, since the tests
// link Qt Widgets: Qt Test's helpers then take qApp for one.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the product does: the web engine before the application object.
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BrindlewaveTests"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessStatePerCase);
    const int failed = RUN_ALL_TESTS();
    // Background jobs a test left running deliver to their waiters before the
    // application goes, so their coroutines end instead of being cut off.
    bw::test::waitUntil([] { return bw::backgroundJobsInFlight() == 0; }, 5000);
    // Objects a test handed to deleteLater go now, not with the process.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return failed;
}
