// A signed-in session as the running app wires it, driven through the
// screens: the traffic the core carries while connected reaches the
// traffic-source page, the core the account runs keeps its control API
// closed although the user had opened it while signed out, and the sign-in
// resets the shop's data through the hooks the app installs, and the
// heartbeat's line maps reach the failover manager the app installs.
#include "road_harness.h"
#include "road_steps.h"
#include "road_test.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

// Sends a chunk to every client every 200 ms for as long as it stays, so a
// connection through the core keeps growing between two samples.
class StreamingServer
{
public:
    StreamingServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto *timer = new QTimer(socket);
                QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(8192, 'x')); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                timer->start(200);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// The settings of each document the stand-in core applied, from its lines in
// the app's log, from offset on.
QList<QJsonObject> appliedDocuments(const QString &log, qsizetype offset)
{
    static const QRegularExpression applied(QStringLiteral("\\[stand-in core\\] applied (\\{[^\\n]*\\})"));
    QList<QJsonObject> out;
    for (auto it = applied.globalMatch(log.mid(offset)); it.hasNext();)
        out.append(QJsonDocument::fromJson(it.next().captured(1).toUtf8()).object());
    return out;
}

QString preferencesPath()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("preferences.json"));
}

class WiredSession : public bw::e2e::RoadTest
{
};

TEST_F(WiredSession, TrafficCarriedWhileConnectedShowsOnTheTrafficSourcePage)
{
    // Samples every second instead of every minute, so two of them fall
    // within the drive.
    qputenv("BRINDLEWAVE_TRAFFIC_SAMPLE_INTERVAL_MS", "1000");
    StreamingServer stream;
    QStringList failures;
    QString directTotal;
    QString statusText;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures) && co_await bw::e2e::connectProxy(r, failures)) {
            const std::unique_ptr<QTcpSocket> tunnel = co_await bw::e2e::openTunnel(r, stream.port());
            if (!tunnel) {
                failures.append(QStringLiteral("the core refused a tunnel to the streaming server"));
            } else {
                QTcpSocket *held = tunnel.get();
                QObject::connect(held, &QTcpSocket::readyRead, held, [held] { held->readAll(); });
                if (!co_await openDeveloperEntry(r, QStringLiteral("accountTrafficSource"),
                                                 QStringLiteral("trafficRange_2"))) {
                    failures.append(QStringLiteral("the traffic-source page never showed; shown: ") +
                                    r.visibleNames().join(u' '));
                } else {
                    // The page draws the history as it was when drawn; the
                    // user picks the range shown again to see it anew.
                    const auto showsDirectTraffic = [&] {
                        r.click(QStringLiteral("trafficRange_2"));
                        QQuickItem *tile = r.item(QStringLiteral("trafficDirectTile"));
                        QQuickItem *status = r.item(QStringLiteral("trafficStatus"));
                        directTotal = tile ? tile->property("total").toString() : QString();
                        statusText = status && status->isVisible() ? status->property("text").toString() : QString();
                        return r.settled(QStringLiteral("trafficDirectTile")) && !directTotal.isEmpty() &&
                               !directTotal.startsWith(QLatin1String("0 "));
                    };
                    if (!co_await Road::until(showsDirectTraffic, 30s))
                        failures.append(QStringLiteral("the page shows no traffic: total \"%1\", status \"%2\"")
                                            .arg(directTotal, statusText));
                    r.snapshot(QStringLiteral("traffic-source"));
                }
            }
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    // The samples came from the stats sampler's fetch; the runtime log names
    // no seam left without its owner but those of subsystems not built yet.
    const QStringList unexpected = bw::e2e::unexpectedPlaceholders(road.placeholdersReached());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u' ').toStdString();
}

TEST_F(WiredSession, AfterASignInTheCoreRunsWithItsControlApiClosed)
{
    // An earlier run, signed out, opened the core's external controller.
    const QString prefs = preferencesPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(prefs).path()));
    {
        QJsonObject clash{{QStringLiteral("external-controller"), QStringLiteral("127.0.0.1:9090")}};
        QJsonObject config{{QStringLiteral("patchClashConfig"), clash}};
        QJsonObject stored{{QStringLiteral("config"),
                            QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))},
                           {QStringLiteral("version"), 2}};
        QFile file(prefs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(stored).toJson());
    }
    QStringList failures;
    qsizetype signedInFrom = -1;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (!co_await Road::until([&r] { return r.settled(QStringLiteral("loginPage")); }, 60s)) {
            failures.append(QStringLiteral("the login page never showed"));
        } else {
            signedInFrom = r.runtimeLog().size();
            if (co_await bw::e2e::signInAsDemo(r, failures) &&
                !co_await Road::until([&] { return !appliedDocuments(r.runtimeLog(), signedInFrom).isEmpty(); }, 60s))
                failures.append(QStringLiteral("the core was given no document after the sign-in"));
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(road.runtimeLog().contains(QStringLiteral("[placeholder] shop.resetData")))
        << "the new session reached the shop's data";
    const QList<QJsonObject> applied = appliedDocuments(road.runtimeLog(), std::max<qsizetype>(signedInFrom, 0));
    ASSERT_FALSE(applied.isEmpty());
    for (const QJsonObject &settings : applied) {
        ASSERT_TRUE(settings.contains(QStringLiteral("external-controller")));
        EXPECT_EQ(settings.value(QStringLiteral("external-controller")).toString(), QString())
            << QJsonDocument(settings).toJson().toStdString();
    }
}

} // namespace

TEST_F(WiredSession, TheHeartbeatsLineMapsReachTheRunningFailoverManager)
{
    QStringList failures;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (!co_await Road::until([&r] { return r.settled(QStringLiteral("loginPage")); }, 60s)) {
            failures.append(QStringLiteral("the login page never showed"));
        } else if (co_await bw::e2e::signInAsDemo(r, failures) &&
                   !co_await Road::until(
                       [&] {
                           return r.runtimeLog().contains(QStringLiteral("[failover-event] ")) &&
                                  r.runtimeLog().contains(QStringLiteral(" sidecar_updated proxy_count="));
                       },
                       60s)) {
            failures.append(QStringLiteral("no heartbeat's line map reached the failover manager"));
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(road.placeholdersReached().contains(QStringLiteral("failover.manager")))
        << road.placeholdersReached().join(u' ').toStdString();
}

TEST_F(WiredSession, AfterASignInTheFailoverStackBootsAndNoPartOfItIsLeftWithoutItsOwner)
{
    QStringList failures;
    const QStringList steps{QStringLiteral("[failover-boot] policy refresh started (buildCode="),
                            QStringLiteral("[failover-boot] failover manager started"),
                            QStringLiteral("[failover-boot] smart selection started"),
                            QStringLiteral("[latency-monitor] started (hasInputs=")};
    const auto inOrder = [&steps](const QString &log) {
        qsizetype at = 0;
        for (const QString &step : steps) {
            at = log.indexOf(step, at);
            if (at < 0)
                return false;
        }
        return true;
    };
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (!co_await Road::until([&r] { return r.settled(QStringLiteral("loginPage")); }, 60s))
            failures.append(QStringLiteral("the login page never showed"));
        else if (co_await bw::e2e::signInAsDemo(r, failures)) {
            if (!co_await Road::until([&] { return inOrder(r.runtimeLog()); }, 60s))
                failures.append(QStringLiteral("the failover stack's boot did not run its steps in order"));
            // Support's page shows it all; the account page's developer mode opens it.
            if (!co_await openDeveloperEntry(r, QStringLiteral("accountLineDiagnostics"),
                                             QStringLiteral("lineDiagnosticsHeadline")))
                failures.append(QStringLiteral("the line diagnostics page did not open; shown: ") +
                                r.visibleNames().join(QLatin1Char(' ')));
            else
                r.snapshot(QStringLiteral("line-diagnostics"));
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    // Of the failover's seams only the line health check's is still awaited.
    QStringList failoverSeams;
    for (const QString &seam : bw::e2e::unexpectedPlaceholders(road.placeholdersReached()))
        if (seam.startsWith(QStringLiteral("failover.")))
            failoverSeams.append(seam);
    EXPECT_TRUE(failoverSeams.isEmpty()) << failoverSeams.join(u' ').toStdString();
}
