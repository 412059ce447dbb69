// A new release taken in as a user does it: the stand-in publishes it, the
// tools page's "检查更新" opens the dialog, "立即更新" downloads it from the
// stand-in's mirror, "立即安装" passes the administrator prompt, and the app
// ends so the root script can swap the installed bundle and start the new
// build. The next start, as that build, says "已更新完成". An image changed
// while the prompt is open is refused by root, and the old build's next start
// says the install did not complete.
#include "road_steps.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;
using bw::e2e::noticeShown;

constexpr const char *kVersion = "1.1.0";
constexpr int kBuild = 2;
// 41 bytes that would run as root once set-uid.
constexpr const char *kSwappedCore = "#!/bin/sh\nexec /bin/sh -p \"$@\" # as root\n";

// The simulated machine's state as it stands.
QJsonObject machineNow(const Road &r)
{
    QFile file(QDir(r.toolsStateDir()).filePath(QStringLiteral("state.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// What another program of the user can do while the administrator prompt
// is open: put a core of its own into the bundle of the image the app has
// checked, through a rename as a new image mounted in its place would.
bool swapTheImagesCore(const Road &r)
{
    for (const QString &mount : machineNow(r).value(QStringLiteral("mounts")).toObject().keys()) {
        const QString core = mount + QStringLiteral("/Brindlewave.app/Contents/MacOS/BrindlewaveCore");
        if (!QFileInfo::exists(core))
            continue;
        QFile swapped(core + QStringLiteral(".swap"));
        if (!swapped.open(QIODevice::WriteOnly) || swapped.write(kSwappedCore) != qint64(std::strlen(kSwappedCore)))
            return false;
        swapped.close();
        return swapped.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
               std::rename(QFile::encodeName(swapped.fileName()).constData(), QFile::encodeName(core).constData()) == 0;
    }
    return false;
}

// The first start, in a process of its own: the root script waits for that
// process to end before it touches the bundle. With swapAtPrompt, the image's
// core is replaced while the administrator prompt is open, and then the user
// approves it.
QCoro::Task<void> takeTheUpdate(Road &r, QStringList &failures, bool swapAtPrompt)
{
    const auto fail = [&failures, &r](const QString &why) {
        failures.append(why + QStringLiteral("; shown: ") + r.visibleNames().join(u' '));
        Road::requestQuit();
    };
    if (!co_await bw::e2e::signInAsDemo(r, failures)) {
        Road::requestQuit();
        co_return;
    }
    const QJsonObject release{{QStringLiteral("version"), QString::fromLatin1(kVersion)},
                              {QStringLiteral("version_code"), kBuild},
                              {QStringLiteral("update_type"), QStringLiteral("recommended")},
                              {QStringLiteral("changelog"), QStringLiteral("更快的连接")}};
    if (!r.serviceControl("POST", "/release", QJsonDocument(release).toJson(QJsonDocument::Compact))) {
        fail(QStringLiteral("the stand-in took no release"));
        co_return;
    }
    if (!r.click(QStringLiteral("railItem_tools")) ||
        !co_await Road::until([&r] { return r.settled(QStringLiteral("toolsRow_update")); }, 20s) ||
        !r.click(QStringLiteral("toolsRow_update"))) {
        fail(QStringLiteral("\"检查更新\" could not be pressed"));
        co_return;
    }
    if (!co_await Road::until([&r] { return r.settled(QStringLiteral("updateDialogButton_update")); }, 30s)) {
        fail(QStringLiteral("\"检查更新\" opened no update dialog"));
        co_return;
    }
    if (!r.text(QStringLiteral("updateDialogTitle")).contains(QString::fromLatin1(kVersion)))
        failures.append(QStringLiteral("the dialog names another version: ") +
                        r.text(QStringLiteral("updateDialogTitle")));
    if (!r.click(QStringLiteral("updateDialogButton_update")) ||
        !co_await Road::until([&r] { return r.settled(QStringLiteral("updateDialogButton_install")); }, 60s)) {
        fail(QStringLiteral("the download never became ready: ") + r.text(QStringLiteral("updateDialogError")));
        co_return;
    }
    // The image's launcher notes the relaunch in the simulated machine; the
    // old build's relaunch is only recorded, as this test starts it itself.
    const auto ctlSet = [&r](const char *pointer, const char *json) {
        r.tool(QStringLiteral("macos-fake"),
               {QStringLiteral("ctl"), QStringLiteral("set"), QString::fromLatin1(pointer), QString::fromLatin1(json)});
    };
    ctlSet(swapAtPrompt ? "/osascript/mode" : "/open/mode", swapAtPrompt ? "\"ask\"" : "\"launch\"");
    if (!r.click(QStringLiteral("updateDialogButton_install"))) {
        fail(QStringLiteral("\"立即安装\" could not be pressed"));
        co_return;
    }
    if (swapAtPrompt) {
        const auto promptOpen = [&r] {
            return machineNow(r).value(QStringLiteral("osascript")).toObject().value(QStringLiteral("open")).toBool();
        };
        if (!co_await Road::until(promptOpen, 60s)) {
            fail(QStringLiteral("the administrator prompt never opened: ") + r.text(QStringLiteral("updateDialogError")));
            co_return;
        }
        if (!swapTheImagesCore(r)) {
            fail(QStringLiteral("the mounted image holds no core to swap"));
            co_return;
        }
        ctlSet("/osascript/answer", "\"authorize\"");
    }
    // From here the app ends by itself. The drive ends now, so nothing of it
    // is left waiting when the loop stops; a watch that goes with the window
    // tells a dialog that says why it did not end, or an app still running.
    auto *watch = new QTimer(r.window());
    auto *since = new QElapsedTimer;
    since->start();
    QObject::connect(watch, &QTimer::timeout, watch, [watch, since, &r, &failures] {
        const QString error = r.text(QStringLiteral("updateDialogError"));
        if (error.isEmpty() && since->elapsed() < 60000)
            return;
        failures.append(error.isEmpty() ? QStringLiteral("the app did not end after the install")
                                        : QStringLiteral("the install failed: ") + error);
        watch->stop();
        Road::requestQuit();
    });
    QObject::connect(watch, &QObject::destroyed, [since] { delete since; });
    watch->start(250);
}

const bool kRegistered =
    bw::e2e::registerChildDrive(QStringLiteral("take-update"),
                                [](Road &r, QStringList &failures) { return takeTheUpdate(r, failures, false); }) &&
    bw::e2e::registerChildDrive(QStringLiteral("take-swapped-update"),
                                [](Road &r, QStringList &failures) { return takeTheUpdate(r, failures, true); });

QByteArray readRoadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UpdateRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kRegistered);
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        qunsetenv("BRINDLEWAVE_PACKAGE_VERSION");
        qunsetenv("BRINDLEWAVE_PACKAGE_BUILD");
    }
    Road road;
};

TEST_F(UpdateRoad, ACheckedReleaseIsDownloadedInstalledAndGreetsTheNextStart)
{
    const QString bundle = road.layOutInstalledBundle();
    const Road::ChildRun first = road.runAppInChild(QStringLiteral("take-update"), 200s);
    ASSERT_TRUE(first.ended) << "the first start never ended\n" << road.runtimeLog().right(4000).toStdString();
    EXPECT_TRUE(first.failures.isEmpty()) << first.failures.join(u'\n').toStdString() << "\n"
                                          << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(first.exitCode, 0);
    // The image came from the stand-in's mirror.
    EXPECT_FALSE(road.serviceRequests(QStringLiteral("/downloads/Brindlewave-1.1.0.dmg")).isEmpty());
    // The end after the install is not the staged exit.
    const QString firstLog = road.runtimeLog();
    EXPECT_FALSE(firstLog.contains(QStringLiteral("[recovery] app exiting, recovery disabled")))
        << firstLog.right(3000).toStdString();

    // The root script swaps the bundle once the process is gone, then starts
    // the new build through the image's launcher.
    const QString launches = QDir(road.toolsStateDir()).filePath(QStringLiteral("launches.jsonl"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readRoadFile(launches).trimmed().isEmpty(); }, 40000))
        << "no relaunch was recorded\n" << road.machineState().left(3000).toStdString();
    const QList<QByteArray> started = readRoadFile(launches).trimmed().split('\n');
    ASSERT_EQ(started.size(), 1);
    const QJsonObject launch = QJsonDocument::fromJson(started.first()).object();
    EXPECT_EQ(launch.value(QStringLiteral("bundle")).toString(), bundle);
    EXPECT_EQ(launch.value(QStringLiteral("version")).toString(), QString::fromLatin1(kVersion));
    EXPECT_EQ(launch.value(QStringLiteral("build")).toInt(), kBuild);
    EXPECT_TRUE(readRoadFile(bundle + QStringLiteral("/Contents/Info.plist")).contains("<string>1.1.0</string>"));

    // The next start, as the image's launcher starts it.
    qputenv("BRINDLEWAVE_PACKAGE_VERSION", kVersion);
    qputenv("BRINDLEWAVE_PACKAGE_BUILD", QByteArray::number(kBuild));
    QStringList failures;
    bool closed = false;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        const auto shown = [&r](const char *name) { return r.settled(QString::fromLatin1(name)); };
        // The road's secret service keeps the session, so the next start is
        // signed in; without one the user signs in again (the forced notice
        // was read on the first start).
        co_await Road::until([&] { return shown("emailFieldInput") || shown("upgradeResultCard"); }, 60s);
        if (shown("emailFieldInput") &&
            (!r.type(QStringLiteral("emailFieldInput"), QStringLiteral("demo@brindlewave.test")) ||
             !r.type(QStringLiteral("passwordFieldInput"), QStringLiteral("demo-pass-2026")) ||
             !r.click(QStringLiteral("loginSubmit")))) {
            failures.append(QStringLiteral("the sign-in could not be entered"));
            Road::requestQuit();
            co_return;
        }
        if (!co_await Road::until([&] { return shown("upgradeResultCard"); }, 30s)) {
            failures.append(QStringLiteral("the dashboard shows no post-update card; shown: ") +
                            r.visibleNames().join(u' '));
        } else {
            if (r.text(QStringLiteral("upgradeResultTitle")) != QStringLiteral("已更新完成"))
                failures.append(QStringLiteral("the card says ") + r.text(QStringLiteral("upgradeResultTitle")));
            // Signed in at once, the start offers the first-use TUN prompt over
            // the card, at times only after the card showed; this user puts it
            // off, then closes the card.
            for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
                if (shown("tunPromptSkip") && r.click(QStringLiteral("tunPromptSkip")))
                    co_await Road::until([&] { return !shown("tunPromptSkip"); }, 10s);
                co_await Road::until([&r] { return !r.overlayHeld(); }, 10s);
                co_await r.nextFrame(5s);
                closed = r.click(QStringLiteral("upgradeResultClose")) &&
                         co_await Road::until([&] { return !shown("upgradeResultCard"); }, 5s);
            }
        }
        Road::requestQuit();
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_TRUE(closed) << "the post-update card did not close";
    EXPECT_EQ(code, 0);
    // The planned end of the first start was not taken for a crash.
    EXPECT_FALSE(road.runtimeLog().contains(QStringLiteral("PREVIOUS_SESSION_DIRTY_EXIT")))
        << road.runtimeLog().right(3000).toStdString();
    const QStringList unexpected = bw::e2e::unexpectedPlaceholders(road.placeholdersReached());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u' ').toStdString();
}

// The image the app checked as the user is changed while the administrator
// prompt is open: root checks its own copy before anything becomes set-uid,
// puts the old build back, says why in the marker, and the old build's next
// start tells the user the install did not complete.
TEST_F(UpdateRoad, AnImageSwappedAtThePromptIsNeverInstalledAndTheNextStartSaysSo)
{
    const QString bundle = road.layOutInstalledBundle();
    const QByteArray oldPlist = readRoadFile(bundle + QStringLiteral("/Contents/Info.plist"));
    const Road::ChildRun first = road.runAppInChild(QStringLiteral("take-swapped-update"), 200s);
    ASSERT_TRUE(first.ended) << "the first start never ended\n" << road.runtimeLog().right(4000).toStdString();
    EXPECT_TRUE(first.failures.isEmpty()) << first.failures.join(u'\n').toStdString() << "\n"
                                          << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(first.exitCode, 0);

    // The script starts whatever stands at the app's place once it is done.
    const QString invocations = QDir(road.toolsStateDir()).filePath(QStringLiteral("invocations.jsonl"));
    const auto relaunched = [&] {
        for (const QByteArray &line : readRoadFile(invocations).split('\n')) {
            const QJsonObject call = QJsonDocument::fromJson(line).object();
            const QJsonArray argv = call.value(QStringLiteral("argv")).toArray();
            if (call.value(QStringLiteral("tool")).toString() == QLatin1String("open") && !argv.isEmpty() &&
                argv.last().toString() == bundle)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(relaunched, 60000))
        << "the script started no app\n" << road.machineState().left(3000).toStdString();
    QString marker;
    for (QDirIterator it(road.file(QStringLiteral("data")), {QStringLiteral("macos_pending_update.json")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        marker = it.next();
    ASSERT_FALSE(marker.isEmpty()) << "the script left no marker";
    const QJsonObject result = QJsonDocument::fromJson(readRoadFile(marker)).object();
    EXPECT_EQ(result.value(QStringLiteral("status")).toString(), QStringLiteral("verify_failed"));
    EXPECT_EQ(result.value(QStringLiteral("err")).toString(),
              QStringLiteral("codesign --verify --deep --strict on copied app failed"));
    const QString keptLog = result.value(QStringLiteral("helper_log")).toString();
    const QByteArray log = readRoadFile(keptLog);
    EXPECT_TRUE(log.contains("file modified: ") && log.contains("result: verify_failed")) << log.toStdString();

    // The old build stands where it stood, no backup is left, and nothing of
    // the machine was made set-uid.
    EXPECT_EQ(readRoadFile(bundle + QStringLiteral("/Contents/Info.plist")), oldPlist);
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral("/Contents/MacOS/BrindlewaveCore")));
    EXPECT_EQ(QDir(QFileInfo(bundle).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Brindlewave.app")});
    const QJsonObject files = machineNow(road).value(QStringLiteral("files")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_FALSE(it.value().toObject().value(QStringLiteral("mode")).toString().startsWith(QStringLiteral("-rws")))
            << it.key().toStdString();
    for (const QByteArray &line : readRoadFile(invocations).split('\n'))
        EXPECT_FALSE(line.contains("\"tool\":\"chown\"") && line.contains("root:admin")) << line.toStdString();

    // The next start, as the old build the script started again.
    const QString told = QStringLiteral("上次升级未完成（verify_failed）。日志：") + keptLog;
    QStringList failures;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (!co_await Road::until([&] { return noticeShown(r, told); }, 60s))
            failures.append(QStringLiteral("no notice told the failed install; shown: ") + r.visibleNames().join(u' '));
        Road::requestQuit();
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(road.runtimeLog().contains(QStringLiteral("message: ") + told));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

} // namespace
