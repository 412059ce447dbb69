#include "host_shell.h"
#include "host_test_support.h"
#include "in_process_messenger.h"
#include "install_location_channel.h"
#include "install_location_fixture.h"

#include "app_entry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

#include <atomic>
#include <cerrno>
#include <future>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace bw;
using namespace bw::host;
using bw::host::install_test::makeBundle;
using bw::host::install_test::writeFile;

namespace {

// Another copy's reopen socket: counts its callers and answers a pid.
class FakeCopy
{
public:
    FakeCopy(const QString &folder, qint64 pid, qint64 answer) : m_answer(answer)
    {
        const QString name = QDir(folder).filePath(host_names::instanceSocketName(pid));
        QLocalServer::removeServer(name);
        EXPECT_TRUE(m_server.listen(name)) << m_server.errorString().toStdString();
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket *s = m_server.nextPendingConnection()) {
                ++calls;
                s->write(QByteArray::number(m_answer) + '\n');
                s->disconnectFromServer();
                QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    int calls = 0;

private:
    QLocalServer m_server;
    qint64 m_answer;
};

class InstallLocationChannelTest : public install_test::InstallLocationFixture
{
protected:
    void TearDown() override
    {
        for (QProcess *p : m_sleepers) {
            p->kill();
            p->waitForFinished();
            delete p;
        }
    }

    // A live process that stands in for another copy.
    qint64 liveProcess()
    {
        auto *p = new QProcess;
        p->start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        EXPECT_TRUE(p->waitForStarted());
        m_sleepers.append(p);
        return p->processId();
    }

    // A pid that no process holds any more.
    static qint64 deadPid()
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }

    QString recordPath(qint64 pid) const
    {
        return QDir(context.runtimeFolder).filePath(QStringLiteral("running-%1.json").arg(pid));
    }

    void record(qint64 pid, const QString &bundle, const QString &identifier, std::optional<quint64> start = {})
    {
        if (!start)
            start = processStartTime(pid).value_or(1);
        const QJsonObject o{{"pid", pid},
                            {"startTime", QString::number(*start)},
                            {"bundlePath", bundle},
                            {"identifier", identifier}};
        writeFile(recordPath(pid), QJsonDocument(o).toJson());
    }

    QString installed() const { return applications("Brindlewave.app"); }

    QList<QProcess *> m_sleepers;
};

} // namespace

TEST_F(InstallLocationChannelTest, EveryLiveOtherCopyGetsTheReopenMessage)
{
    const qint64 first = liveProcess();
    const qint64 second = liveProcess();
    const qint64 reused = liveProcess();
    const qint64 dead = deadPid();
    record(first, installed(), install_test::kOwnId);
    record(second, path("Downloads/../Elsewhere/Brindlewave.app"), install_test::kOwnId);
    record(reused, installed(), install_test::kOwnId, processStartTime(reused).value_or(1) + 1);
    record(dead, installed(), install_test::kOwnId);
    FakeCopy a(context.runtimeFolder, first, first);
    FakeCopy b(context.runtimeFolder, second, second);
    FakeCopy c(context.runtimeFolder, reused, reused);
    FakeCopy d(context.runtimeFolder, dead, dead);

    EXPECT_TRUE(InstallLocationProbe::activateOtherInstance(context));
    ASSERT_TRUE(bw::test::waitUntil([&] { return a.calls == 1 && b.calls == 1; }));
    EXPECT_EQ(c.calls + d.calls, 0);
    EXPECT_FALSE(QFile::exists(recordPath(reused)));
    EXPECT_FALSE(QFile::exists(recordPath(dead)));
    EXPECT_TRUE(QFile::exists(recordPath(first)));
    QStringList siblings = InstallLocationProbe::runningSiblingPaths(context);
    siblings.sort();
    EXPECT_EQ(siblings, (QStringList{installed(), path("Elsewhere/Brindlewave.app")}));
    EXPECT_TRUE(log().isEmpty()) << log().join('\n').toStdString();
}

TEST_F(InstallLocationChannelTest, RunningCopyAtAPathNeedsTheSameIdentifier)
{
    const qint64 other = liveProcess();
    record(other, installed(), QStringLiteral("com.example.other"));
    EXPECT_FALSE(InstallLocationProbe::runningAppAtPath(context, installed()));
    EXPECT_FALSE(InstallLocationProbe::activateOtherInstance(context));
    EXPECT_TRUE(InstallLocationProbe::runningSiblingPaths(context).isEmpty());

    record(other, installed(), install_test::kOwnId);
    const auto found = InstallLocationProbe::runningAppAtPath(context, context.roots.applicationsDir + "/./Brindlewave.app");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, other);
}

TEST_F(InstallLocationChannelTest, ReopenAnswersDecideTheLogLine)
{
    const qint64 live = liveProcess();
    record(live, installed(), install_test::kOwnId);
    FakeCopy copy(context.runtimeFolder, live, 4242);
    InstallLocationProbe::requestReopen(context, RunningCopy{live, 0, installed(), install_test::kOwnId});
    const QString landed = QString("[install-location] reopen landed pid=4242, expected %1").arg(live);
    ASSERT_TRUE(bw::test::waitUntil([&] { return log().contains(landed); })) << log().join('\n').toStdString();

    clearLog();
    InstallLocationProbe::requestReopen(context, RunningCopy{deadPid(), 0, installed(), install_test::kOwnId});
    ASSERT_TRUE(bw::test::waitUntil([&] { return !log().isEmpty(); }));
    EXPECT_TRUE(log().first().startsWith("[install-location] reopen failed pid=")) << log().first().toStdString();
}

TEST_F(InstallLocationChannelTest, TheChannelRecordsThisCopyWhileItLives)
{
    {
        MacosInstallLocationChannel channel(context);
        const QString own = recordPath(QCoreApplication::applicationPid());
        ASSERT_TRUE(QFile::exists(own));
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(o.value("bundlePath").toString(), context.ownBundlePath);
        EXPECT_EQ(o.value("identifier").toString(), install_test::kOwnId);
        // A reader skips its own process.
        EXPECT_TRUE(RunningCopyRegistry(context.runtimeFolder).others().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(recordPath(QCoreApplication::applicationPid())));
}

class InstallLocationMessengerTest : public InstallLocationChannelTest
{
protected:
    void SetUp() override
    {
        InstallLocationChannelTest::SetUp();
        context.openFolder = [this](const QUrl &url) { m_opened.append(url); };
    }

    void openChannel()
    {
        m_messenger.setHandler(kInstallLocationChannel, MacosInstallLocationChannel::handler(
                                                            std::make_shared<MacosInstallLocationChannel>(context)));
    }

    QVariant call(const QString &method, const QVariant &arguments = {})
    {
        const auto reply = host::test::callAndWait(m_messenger, kInstallLocationChannel, method, arguments);
        EXPECT_TRUE(reply && reply->isSuccess()) << method.toStdString();
        return reply ? reply->value : QVariant();
    }

    static QVariantMap pathArg(const QString &p) { return {{"path", p}}; }

    InProcessMessenger m_messenger;
    QList<QUrl> m_opened;
};

TEST_F(InstallLocationMessengerTest, WorkerRepliesKeepTheirOrderAndArgumentlessReplaceDoesNotWait)
{
    makeBundle(installed(), "com.brindlewave.client");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> moving = false;
    context.beforeMove = [&moving, released] {
        moving = true;
        released.wait();
    };
    openChannel();

    QStringList order;
    const auto track = [&order](const QString &name) {
        return [&order, name](MethodReply r) { order.append(r.isSuccess() ? name : name + " failed"); };
    };
    makeBundle(applications(".qzt-move.1.app"), "com.brindlewave.client");
    m_messenger.invoke(kInstallLocationChannel, "atomicReplace",
                       QVariantMap{{"temp", applications(".qzt-move.1.app")}, {"dest", applications("New.app")}},
                       track("replace"));
    m_messenger.invoke(kInstallLocationChannel, "scanInstalledCopies", {}, track("scan 1"));
    m_messenger.invoke(kInstallLocationChannel, "scanInstalledCopies", {}, track("scan 2"));
    ASSERT_TRUE(bw::test::waitUntil([&] { return moving.load(); }));

    // Answered at once while the worker is held; a number under "dest" is absent.
    for (const QVariant &args : {QVariant(QVariantMap{{"temp", "/x"}}), QVariant(QVariantMap{{"temp", "/x"}, {"dest", 5}})})
        EXPECT_EQ(call("atomicReplace", args),
                  (QVariantMap{{"status", "failed"}, {"error", "missing temp/dest arguments"}}));
    EXPECT_TRUE(order.isEmpty());

    release.set_value();
    ASSERT_TRUE(bw::test::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (QStringList{"replace", "scan 1", "scan 2"}));
    EXPECT_TRUE(QFileInfo::exists(applications("New.app")));
}

TEST_F(InstallLocationMessengerTest, QuarantineAndWritableAnswers)
{
    openChannel();
    const QString file = path("Downloads/plain.txt");
    writeFile(file, "x");
    const QString tagged = context.ownBundlePath;
    if (::setxattr(QFile::encodeName(tagged).constData(), "user.com.apple.quarantine", "0081;", 5, 0) != 0) {
        GTEST_SKIP() << "user extended attributes are not supported here: " << std::strerror(errno);
    }
    EXPECT_EQ(call("hasQuarantine", pathArg(tagged)), 1);
    EXPECT_EQ(call("hasQuarantine", pathArg(file)), 0);
    EXPECT_EQ(call("hasQuarantine", pathArg(path("nothing"))), 2);
    EXPECT_EQ(call("hasQuarantine"), 2);

    EXPECT_EQ(call("isDirWritable", pathArg(file)), true);
    EXPECT_EQ(call("isDirWritable", pathArg(path("Downloads"))), true);
    EXPECT_EQ(call("isDirWritable", pathArg(path("nothing"))), false);
    EXPECT_EQ(call("isDirWritable", QVariantList{path("Downloads")}), false);
}

TEST_F(InstallLocationMessengerTest, MainThreadAnswers)
{
    openChannel();
    EXPECT_EQ(call("activateInstalled", pathArg(installed())), false);
    EXPECT_EQ(call("activateInstalled"), false);
    EXPECT_EQ(call("activateOtherInstance"), false);
    EXPECT_EQ(call("probeCandidate"), (QVariantMap{{"identity", "absent"}, {"build", qint64(0)}, {"running", false}}));

    const qint64 live = liveProcess();
    record(live, installed(), install_test::kOwnId);
    makeBundle(installed(), "com.brindlewave.client", "77");
    FakeCopy copy(context.runtimeFolder, live, live);
    EXPECT_EQ(call("probeCandidate", pathArg(installed())),
              (QVariantMap{{"identity", "sameBundle"}, {"build", qint64(77)}, {"running", true}}));
    EXPECT_EQ(call("activateInstalled", pathArg(installed())), true);
    ASSERT_TRUE(bw::test::waitUntil([&] { return copy.calls == 1; }));
    EXPECT_EQ(call("scanInstalledCopies").toMap().value("otherInstanceRunning"), false);

    EXPECT_EQ(call("revealInFinder", pathArg(installed())), true);
    EXPECT_EQ(call("revealInFinder"), true);
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl::fromLocalFile(context.roots.applicationsDir)});

    for (const char *method : {"Probe", "unknown"}) {
        const auto reply = host::test::callAndWait(m_messenger, kInstallLocationChannel, method);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->kind, MethodReply::Kind::notImplemented) << method;
    }
}

TEST(InstallLocationInTheShell, TheShellAnswersTheChannelAndRecordsItsCopy)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString record = runtime.filePath(QStringLiteral("brindlewave/running-%1.json").arg(QCoreApplication::applicationPid()));
    {
        HostOptions options;
        options.launchAtLogin = std::make_unique<host::test::FakeLaunchAtLogin>();
        options.runtimeDir = runtime.path();
        HostShell shell(std::move(options));
        EXPECT_TRUE(QFile::exists(record));
        const auto reply = host::test::callAndWait(shell.messenger(), kInstallLocationChannel, QStringLiteral("probe"));
        ASSERT_TRUE(reply && reply->isSuccess());
        EXPECT_EQ(reply->value.toMap().keys(),
                  (QStringList{"bundleResolves", "isDevBuild", "isNested", "isReadOnlyVolume", "isTranslocated"}));
    }
    EXPECT_FALSE(QFile::exists(record));
}
