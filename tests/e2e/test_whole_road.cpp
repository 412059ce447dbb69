// The product's main job on this machine, done as a user does it: the app
// starts on a fresh machine, comes up with its core, and quits clean.
#include "road_harness.h"

#include <QApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

class WholeRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
    }

    bool logHas(const QString &line) const { return road.runtimeLog().contains(line); }

    // Indexes of lines in the runtime log, in the order given; -1 for one
    // that is missing or out of order.
    QList<qsizetype> positions(const QStringList &lines) const
    {
        const QString log = road.runtimeLog();
        QList<qsizetype> at;
        qsizetype from = 0;
        for (const QString &line : lines) {
            const qsizetype found = log.indexOf(line, from);
            at.append(found);
            if (found >= 0)
                from = found + line.size();
        }
        return at;
    }

    Road road;
};

TEST_F(WholeRoad, StartsWithItsCoreAndQuitsClean)
{
    QStringList failures;
    const int code = road.runApp([&failures](Road &r) -> QCoro::Task<void> {
        if (!co_await Road::until([&r] { return r.runtimeLog().contains(QStringLiteral("[startup-coord] ready")); },
                                  60s))
            failures.append(QStringLiteral("the core never became ready"));
        if (r.coreProcesses().isEmpty())
            failures.append(QStringLiteral("no core process runs while the app does"));
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(road.coreProcesses().isEmpty());
    EXPECT_TRUE(road.socketsLeft().isEmpty()) << road.socketsLeft().join(QLatin1Char(' ')).toStdString();
    // The staged exit: recovery off first, the network handed back, then the end.
    const QList<qsizetype> stages = positions({QStringLiteral("[recovery] app exiting, recovery disabled"),
                                               QStringLiteral("[exit] "), QStringLiteral("] exit")});
    EXPECT_FALSE(stages.contains(-1)) << road.runtimeLog().right(3000).toStdString();
    // Nothing the core ran on is left in the clear.
    EXPECT_TRUE(road.filesHolding("proxies:").isEmpty()) << road.filesHolding("proxies:").join(' ').toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
