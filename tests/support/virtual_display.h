#pragma once

// A test case run again in a child process on an X server of its own, for
// what only a desktop's window shows: the xcb platform draws with OpenGL
// (Mesa's software renderer) on the threaded render loop, as the product does
// on a desktop, where the offscreen platform draws in software on the GUI
// thread. The platform is chosen once per process, hence the child.
//
//   TEST(Suite, Case) {
//       if (!test::onVirtualDisplay())
//           return test::expectPassesOnVirtualDisplay();
//       ... the case, on the display ...
//   }

#include "support/run_task.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace bw::test {

inline constexpr char kOnVirtualDisplay[] = "BW_TEST_ON_VIRTUAL_DISPLAY";

inline bool onVirtualDisplay()
{
    return qEnvironmentVariableIsSet(kOnVirtualDisplay);
}

// Runs the current case in the child and expects it to pass there, on a
// display of `screen` (width x height x depth).
inline void expectPassesOnVirtualDisplay(const QString &screen = QStringLiteral("1024x768x24"))
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb (scripts/setup installs it)";
    // The server picks a free display and names it on its standard output.
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 20000));
    const QByteArray display = server.readLine().trimmed();
    ASSERT_FALSE(display.isEmpty()) << server.readAllStandardError().toStdString();

    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kOnVirtualDisplay), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.remove(QStringLiteral("QSG_RHI_BACKEND"));
    env.remove(QStringLiteral("QSG_RENDER_LOOP"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    // Read as it comes, so a child that writes much never blocks on a full pipe.
    QByteArray output;
    const bool ended = waitUntil(
        [&] {
            output += child.readAll();
            return child.state() == QProcess::NotRunning;
        },
        90000);
    if (!ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    output += child.readAll();
    server.terminate();
    server.waitForFinished(10000);
    ASSERT_TRUE(ended) << "the case on the display did not end:\n" << output.toStdString();
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                        && output.contains("[  PASSED  ] 1 test");
    EXPECT_TRUE(passed) << output.toStdString();
}

} // namespace bw::test
