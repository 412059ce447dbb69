// The move over fixture trees: the host's install-location channel answers
// in-process, the macOS tool stand-ins run as real processes.

#include "shell/relocation_launcher.h"
#include "shell/relocator.h"

#include "models/records/app_log.h"
#include "models/state/install_gate.h"
#include "models/state/install_lease.h"
#include "platform/host_messenger.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "shell/app_relauncher.h"
#include "shell/bounded_process.h"

#include "install_location_channel.h"
#include "running_copies.h"
#include "host/install_location_fixture.h"
#include "support/fake_messenger.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace bw;
using namespace bw::test;
using bw::host::install_test::makeBundle;
using bw::host::install_test::writeFile;

namespace {

// The same identifier makeBundle is given for the application's own copies below; a bundle with
// another one is reported as a different application.
const QString kOwnId = QStringLiteral("com.brindlewave.client");

// Runs the control command of the fake tools and waits for it. Their state lives in the folder
// named by MACOS_FAKE_DIR, so that variable has to be set first.
ProcessResult ctl(const QStringList &args)
{
    return runTask(processRunner().run(
        {.program = (bw::test::macosToolDir() + QStringLiteral("/macos-fake")), .arguments = QStringList{"ctl"} + args}));
}

// A JSON pointer segment for a key that holds slashes.
QString pointerKey(QString key)
{
    // The tilde is escaped first, because the slash turns into "~1" and would otherwise be escaped
    // again. "/a~b" becomes "/a~0b" and then "~1a~0b".
    return key.replace(QLatin1Char('~'), QStringLiteral("~0")).replace(QLatin1Char('/'), QStringLiteral("~1"));
}

// Signs a bundle as far as the codesign stand-in asks: a seal over its
// Info.plist, which copies of the bundle carry along.
void seal(const QString &bundle)
{
    QFile info(bundle + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    // The digest is taken from the file as it is now, so sealing has to come after the bundle's
    // Info.plist is written.
    writeFile(bundle + QStringLiteral("/Contents/_fake_seal"),
              QCryptographicHash::hash(info.readAll(), QCryptographicHash::Sha256).toHex() + " Info.plist\n");
}

void setState(const QString &pointer, const Json &value)
{
    // The value travels as JSON text, so a plain word such as invalid arrives with its quotes.
    ASSERT_EQ(ctl({QStringLiteral("set"), pointer, QString::fromStdString(value.dump())}).exitCode, 0);
}

// Answers what the test says for some calls and passes the rest to the channel.
class SteeredClient final : public InstallLocationClient
{
public:
    QSet<QString> unwritable;
    bool activationFails = false;
    // When set, the scan reports this build for the copies it finds, while the bundles on disk
    // keep their own.
    std::optional<qint64> scannedBuild;

    QCoro::Task<bool> isDirWritable(QString path) override
    {
        if (unwritable.contains(path))
            co_return false;
        // The qualified name calls the base class; an unqualified call would come back to this
        // override without end.
        co_return co_await InstallLocationClient::isDirWritable(path);
    }
    QCoro::Task<bool> activateInstalled(QString path) override
    {
        if (activationFails)
            co_return false;
        co_return co_await InstallLocationClient::activateInstalled(path);
    }
    QCoro::Task<InstalledCopiesScan> scanInstalledCopies() override
    {
        InstalledCopiesScan scan = co_await InstallLocationClient::scanInstalledCopies();
        // Only the reported number is changed. Paths, identity and the running mark stay as the
        // channel found them.
        if (scannedBuild)
            for (InstalledCopy &copy : scan.candidates)
                copy.build = *scannedBuild;
        co_return scan;
    }
};

class RelocatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_state.isValid());
        // Both variables have to be in place before the first tool runs, and the reset right below
        // is already one.
        qputenv(kToolDirEnvironmentVariable, bw::test::macosToolDir().toUtf8());
        qputenv("MACOS_FAKE_DIR", QFile::encodeName(m_state.path()));
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);

        // The running application sits on a mounted volume and not in an applications folder,
        // which is the situation the move is meant for.
        ownBundle = m_root.file(QStringLiteral("Volumes/Brindlewave/Brindlewave.app"));
        makeBundle(ownBundle, "com.brindlewave.client", "100", "Brindlewave");
        seal(ownBundle);
        // The team the running application is signed by. An installed copy must carry the same one
        // before it is started.
        writeFile(ownBundle + QStringLiteral("/Contents/_fake_team"), "TEAM1\n");
        // Only the shared applications folder is created here. The partial scan test puts a plain
        // file where the user's own folder would be.
        ASSERT_TRUE(QDir().mkpath(Paths::applicationsDir()));

        host::InstallLocationContext context;
        // The roots lie below the temporary folder, so the scan sees the copies made by the tests
        // and not those installed on the machine.
        context.roots = installRootsUnder(m_root.path());
        context.ownBundlePath = ownBundle;
        context.runtimeFolder = m_root.file(QStringLiteral("run/brindlewave"));
        ASSERT_TRUE(QDir().mkpath(context.runtimeFolder));
        context.log = [](const QString &) {};
        // Folders the channel would open for the user are only noted down.
        context.openFolder = [this](const QUrl &folder) { revealed.append(folder.toLocalFile()); };
        runtimeFolder = context.runtimeFolder;
        m_channel = std::make_shared<host::MacosInstallLocationChannel>(context);
        m_messenger.setHandler(QString::fromLatin1(kInstallLocationChannel),
                               host::MacosInstallLocationChannel::handler(m_channel));
        // The overrides are held in optionals so that TearDown can end them at a chosen point,
        // before the channel is dropped.
        m_useMessenger.emplace(installedHostMessenger(), &m_messenger);
        m_useClient.emplace(installedInstallLocationClient(), &client);
        m_useLimits.emplace(installedRelocationLimits(), &limits);
        setAppLogListSink([this](const Log &record) { logs.append(record.payload); });
        // The gate belongs to the whole process, so a phase or a dismissed card from an earlier
        // test has to be cleared.
        resetInstallGate();
        undismissInstallGateCard();
    }

    void TearDown() override
    {
        setAppLogListSink({});
        // The overrides end in the reverse of the order in which they were set, and only then are
        // the handler and the channel removed.
        m_useLimits.reset();
        m_useClient.reset();
        m_useMessenger.reset();
        m_messenger.setHandler(QString::fromLatin1(kInstallLocationChannel), {});
        m_channel.reset();
        if (m_sleeper.state() != QProcess::NotRunning) {
            // The sleeping process would otherwise live on for up to a minute.
            m_sleeper.kill();
            m_sleeper.waitForFinished();
        }
        resetInstallGate();
        // A move that ended in the exit keeps its lease for the rest of the process.
        if (auto held = installLeaseRegistry().current())
            installLeaseRegistry().releaseInstallLease(std::const_pointer_cast<InstallLease>(held));
        qunsetenv(kToolDirEnvironmentVariable);
        qunsetenv("MACOS_FAKE_DIR");
    }

    // Build 100 is the running application's own and the number the installed copies are compared
    // with.
    RelocateInputs inputs() const { return {ownBundle, 100, kOwnId, QStringLiteral("Brindlewave.app")}; }

    // Builds a mover with a fixed process number, a recorded restart and a point just before the
    // swap where a test can step in.
    Relocator relocator()
    {
        RelocatorHooks hooks;
        hooks.pid = [] { return qint64(4242); };
        hooks.restartToBundle = [this](const QString &path) {
            restarted.append(path);
            return restartStarts;
        };
        hooks.beforeSwap = [this] {
            // Looked up only when the swap is reached, so a test may set the function any time
            // before that, and most leave it empty.
            if (raceDestination)
                raceDestination();
        };
        return Relocator(hooks);
    }

    // The mover is a temporary that lives until the end of the full expression. runTask finishes
    // inside that expression, so the task does not outlive it.
    RelocateResult relocate() { return runTask(relocator().relocate(inputs()), 20000); }

    // Puts a sealed copy with the given build into the applications folder and returns its path. A
    // null team leaves the team file out, which makes an ad hoc copy.
    QString installed(const char *version, const char *team = "TEAM1")
    {
        const QString path = QDir(Paths::applicationsDir()).filePath(QStringLiteral("Brindlewave.app"));
        makeBundle(path, "com.brindlewave.client", version, "Brindlewave");
        seal(path);
        if (team)
            writeFile(path + QStringLiteral("/Contents/_fake_team"), team);
        return path;
    }

    // Registers a live process as a copy running from path.
    void runningAt(const QString &path)
    {
        m_sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(m_sleeper.waitForStarted());
        // The record describes a process that really exists, with its true start time when that
        // can be read, so the number alone does not have to identify it.
        const qint64 pid = m_sleeper.processId();
        const QJsonObject record{{"pid", pid},
                                 {"startTime", QString::number(host::processStartTime(pid).value_or(1))},
                                 {"bundlePath", path},
                                 {"identifier", kOwnId}};
        writeFile(QDir(runtimeFolder).filePath(QStringLiteral("running-%1.json").arg(pid)),
                  QJsonDocument(record).toJson());
    }

    // Names of the tools in the order they ran, taken from the log with one JSON object per line.
    // No log yet means that no tool ran. The control commands of the tests do not appear in it.
    QStringList toolsRun() const
    {
        QStringList tools;
        QFile file(m_state.filePath(QStringLiteral("invocations.jsonl")));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    tools.append(QString::fromStdString(Json::parse(line.toStdString())["tool"].get<std::string>()));
        return tools;
    }

    // The arguments of each call to one tool, without the tool's own name: for open that is just
    // the path, for ditto the source and then the destination.
    QList<QStringList> callsTo(const std::string &tool) const
    {
        QList<QStringList> calls;
        QFile file(m_state.filePath(QStringLiteral("invocations.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const Json entry = Json::parse(line.toStdString());
            if (entry["tool"] != tool)
                continue;
            QStringList argv;
            for (const Json &a : entry["argv"])
                argv.append(QString::fromStdString(a.get<std::string>()));
            calls.append(argv);
        }
        return calls;
    }

    static QStringList leftoverTemps(const QString &folder)
    {
        // The names begin with a dot, so without the Hidden filter the list would be empty even
        // when something was left behind.
        return QDir(folder).entryList({QStringLiteral(".qzt-move.*")}, QDir::AllEntries | QDir::Hidden);
    }

    bool logged(const QString &part) const
    {
        return std::any_of(logs.cbegin(), logs.cend(), [&](const QString &l) { return l.contains(part); });
    }

    TempAppRoot m_root;
    QTemporaryDir m_state;
    QString ownBundle;
    QString runtimeFolder;
    SteeredClient client;
    RelocationLimits limits;
    QStringList revealed;
    QStringList restarted;
    QStringList logs;
    // The answer the recorded restart gives; as long as it is true, a hand-over counts as started.
    bool restartStarts = true;
    std::function<void()> raceDestination;

private:
    std::shared_ptr<host::MacosInstallLocationChannel> m_channel;
    FakeMessenger m_messenger;
    std::optional<ScopedOverride<MethodMessenger *>> m_useMessenger;
    std::optional<ScopedOverride<InstallLocationClient *>> m_useClient;
    std::optional<ScopedOverride<RelocationLimits *>> m_useLimits;
    QProcess m_sleeper;
};

TEST(RelocatorRules, CanonicalAppNames)
{
    const struct
    {
        const char *name;
        bool valid;
    } cases[] = {{"B.app", true},        {"Brindlewave.app", true}, {".app", false},      {"app", false},
                 {"Brindlewave", false}, {"a..b.app", false},       {"x/B.app", false},   {"x\\B.app", false},
                 {"../B.app", false},    {"B.app.zip", false}};
    // A valid name has something before a final ".app" and holds neither a slash, a backslash nor
    // two dots in a row. "B.app" passes, "B.app.zip" and ".app" do not.
    for (const auto &c : cases)
        EXPECT_EQ(isValidCanonicalAppName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

TEST(RelocatorRules, BestCopyOnEqualBuildsPrefersCanonicalThenApplicationsThenRunning)
{
    // The arguments come in order of preference, canonical, applications folder, running. The
    // record wants the last three the other way round.
    const auto copy = [](const char *path, qint64 build, bool canonical, bool underApps, bool running) {
        return InstalledCopy{QString::fromUtf8(path), CandidateIdentity::sameBundle, build, running, underApps,
                             canonical};
    };
    const struct
    {
        // Each row settles one step of the comparison. In the first, build 99 has all three marks
        // and still loses to build 100 with none; in the last all is equal and the earlier entry
        // wins.
        QList<InstalledCopy> copies;
        const char *best;
    } cases[] = {
        {{copy("low", 99, true, true, true), copy("high", 100, false, false, false)}, "high"},
        {{copy("plain", 100, false, true, true), copy("canonical", 100, true, false, false)}, "canonical"},
        {{copy("home", 100, true, false, true), copy("apps", 100, true, true, false)}, "apps"},
        {{copy("idle", 100, true, true, false), copy("running", 100, true, true, true)}, "running"},
        {{copy("first", 100, true, true, true), copy("second", 100, true, true, true)}, "first"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.best);
        EXPECT_EQ(pickBestCopy(c.copies)->path, QString::fromUtf8(c.best));
    }
    // With nothing to choose from there is no copy, and not an empty one.
    EXPECT_FALSE(pickBestCopy({}).has_value());
}

TEST_F(RelocatorTest, PartialScanEndsFailedAndWritesNothing)
{
    // A user folder that cannot be listed makes the scan partial.
    writeFile(Paths::userApplicationsDir(), "not a folder");
    RelocationLauncherHooks hooks;
    hooks.inputs = [this] { return std::optional<RelocateInputs>(inputs()); };
    hooks.relocate = [this](RelocateInputs in) -> QCoro::Task<RelocateResult> {
        // A named local, so that the mover stays alive in the coroutine until the awaited move is
        // done.
        Relocator r = relocator();
        co_return co_await r.relocate(std::move(in));
    };
    runTask(launchRelocation(hooks), 20000);

    EXPECT_EQ(installGate().movePhase(), InstallGatePhase::failed);
    EXPECT_EQ(installGate().outcome(), RelocateOutcome::failed);
    // An incomplete scan might have missed an installed copy, so it ends the move before anything
    // is copied.
    EXPECT_TRUE(logged(QStringLiteral("detail=scan status=partial — refuse auto write")));
    EXPECT_FALSE(toolsRun().contains(QStringLiteral("ditto")));
    EXPECT_TRUE(QDir(Paths::applicationsDir()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(installLeaseRegistry().current());
}

TEST_F(RelocatorTest, OnlyALowerBuildInstalledAsksForAnUpdateAndCopiesNothing)
{
    // Build 90 is below the running build 100, so switching to it would be a step back. The result
    // names the old copy and leaves the decision to the user.
    const QString old = installed("90");
    const RelocateResult r = relocate();
    EXPECT_EQ(r.outcome, RelocateOutcome::needsUpdate);
    EXPECT_EQ(r.target, old);
    // Not even the signature of the old copy is looked at, as it is never going to be started.
    EXPECT_TRUE(toolsRun().isEmpty()) << toolsRun().join(' ').toStdString();
    EXPECT_TRUE(leftoverTemps(Paths::applicationsDir()).isEmpty());
}

TEST_F(RelocatorTest, ARunningCopyIsActivatedAndTheAppExitsOrLaunchedWhenActivationFails)
{
    const QString copy = installed("120");
    // A live process registered for the copy is what makes the scan report it as running, and so
    // leads to activation and not to a launch.
    runningAt(copy);
    int exits = 0;
    RelocationLauncherHooks hooks;
    hooks.inputs = [this] { return std::optional<RelocateInputs>(inputs()); };
    hooks.relocate = [this](RelocateInputs in) -> QCoro::Task<RelocateResult> {
        Relocator r = relocator();
        co_return co_await r.relocate(std::move(in));
    };
    hooks.exitApp = [&]() -> QCoro::Task<void> {
        ++exits;
        co_return;
    };
    QStringList notices;
    hooks.notify = [&](const QString &text) { notices.append(text); };
    runTask(launchRelocation(hooks), 20000);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(notices, QStringList{QStringLiteral("正在切换到已安装版本…")});
    // Bringing a running copy to the front needs no restart and no removal of the quarantine mark;
    // both belong to launching.
    EXPECT_TRUE(restarted.isEmpty());
    EXPECT_FALSE(toolsRun().contains(QStringLiteral("xattr")));

    // In the second run the copy is still registered, but activating it fails. The move then
    // launches the same copy, which brings in the xattr step.
    client.activationFails = true;
    const RelocateResult r = relocate();
    EXPECT_EQ(r.outcome, RelocateOutcome::switchedToExisting);
    EXPECT_EQ(r.target, copy);
    EXPECT_EQ(restarted, QStringList{copy});
    EXPECT_TRUE(logged(QStringLiteral("[relocator] activateExisting target no longer running → launch it")));
    EXPECT_TRUE(toolsRun().contains(QStringLiteral("xattr")));
}

TEST_F(RelocatorTest, LaunchingAnInstalledCopyRefusesWhatItCannotTrust)
{
    const QByteArray attribute = "user.com.apple.quarantine";
    const struct Case
    {
        const char *name;
        std::function<void(const QString &path)> arrange;
        const char *team;
        QString detail;
        // Tells how far the checks got. Signature and team are checked before the quarantine mark
        // is removed, the build number after it, so only the later refusals show an xattr call.
        bool stripped;
    } cases[] = {
        {"codesign invalid",
         [](const QString &path) { setState(QStringLiteral("/codesign/") + pointerKey(path), "invalid"); }, "TEAM1",
         QStringLiteral("existing copy codesign failed exit=1 "), false},
        {"quarantine that sticks",
         [&](const QString &path) {
             // The mark is really set on the bundle, and the fake tool is told to leave it there.
             // The removal therefore runs, but the look afterwards still finds it.
             ASSERT_EQ(::setxattr(QFile::encodeName(path).constData(), attribute.constData(), "q", 1, 0), 0);
             setState(QStringLiteral("/xattr/sticky"), true);
         },
         "TEAM1", QStringLiteral("de-quarantine did not take (state=present); refuse to switch"), true},
        {"build mismatch", [&](const QString &) { client.scannedBuild = 101; }, "TEAM1",
         QStringLiteral("target build 100 != candidate 101"), true},
        {"another team", [](const QString &) {}, "TEAM2",
         QStringLiteral("existing copy team TEAM2 != running TEAM1; refuse to switch"), false},
        {"ad hoc copy", [](const QString &) {}, nullptr,
         QStringLiteral("existing copy team none != running TEAM1; refuse to switch"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Settings made for one case, such as the invalid signature or the sticky mark, stay in
        // the fake tools until they are reset.
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        // The log is emptied as well, because the check for xattr at the end must see this case's
        // calls only.
        ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);
        client.scannedBuild.reset();
        // Removes the copy together with any attribute set on it, so each case starts from a
        // freshly made bundle.
        QDir(Paths::applicationsDir()).removeRecursively();
        const QString path = installed("100", c.team);
        // Runs after the copy exists, since the cases need its path or its files.
        c.arrange(path);
        restarted.clear();

        const RelocateResult r = relocate();
        EXPECT_EQ(r.outcome, RelocateOutcome::failed);
        EXPECT_EQ(r.target, path);
        EXPECT_TRUE(r.detail.value_or(QString()).startsWith(c.detail)) << r.detail.value_or(QString()).toStdString();
        EXPECT_TRUE(restarted.isEmpty());
        EXPECT_EQ(toolsRun().contains(QStringLiteral("xattr")), c.stripped);
    }
    // The same copy, trusted, is handed over to.
    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    client.scannedBuild.reset();
    QDir(Paths::applicationsDir()).removeRecursively();
    // Equal builds are good enough: a copy with build 100 is taken over as it is, and nothing is
    // copied again.
    const QString path = installed("100");
    const RelocateResult r = relocate();
    EXPECT_EQ(r.outcome, RelocateOutcome::switchedToExisting);
    EXPECT_EQ(restarted, QStringList{path});
}

TEST_F(RelocatorTest, FreshInstallFallsBackToTheUsersFolderAndFailsWithoutAnyWritableOne)
{
    client.unwritable = {Paths::applicationsDir()};
    RelocateResult r = relocate();
    const QString userCopy = QDir(Paths::userApplicationsDir()).filePath(QStringLiteral("Brindlewave.app"));
    EXPECT_EQ(r.outcome, RelocateOutcome::relocatedRestarting) << r.detail.value_or(QString()).toStdString();
    EXPECT_EQ(r.target, userCopy);
    EXPECT_TRUE(QFile::exists(userCopy + QStringLiteral("/Contents/Info.plist")));
    // The folder that refused must not hold a started copy either.
    EXPECT_FALSE(QFile::exists(QDir(Paths::applicationsDir()).filePath(QStringLiteral("Brindlewave.app"))));

    // Without this the second run would find the copy made by the first and switch to it, and the
    // missing destination would never be noticed.
    QDir(userCopy).removeRecursively();
    client.unwritable.insert(Paths::userApplicationsDir());
    r = relocate();
    EXPECT_EQ(r.outcome, RelocateOutcome::failed);
    EXPECT_EQ(r.detail, QStringLiteral("no writable install destination"));
}

TEST_F(RelocatorTest, FreshInstallCopiesVerifiesSwapsAndStartsTheHandOver)
{
    // The real hand-over, waiting on a process that has already gone.
    const pid_t gone = ::fork();
    // The child ends at once and the parent collects it. Uncollected it would remain as a zombie,
    // whose number still looks alive to the hand-over.
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    RelauncherHooks relaunch;
    relaunch.pid = [gone] { return qint64(gone); };
    // Short waits keep the test quick: at most three of 50 ms for the old process and as many
    // tries at opening.
    relaunch.timing = HandOverTiming{.waitCount = 3, .waitSleepMs = 50, .openAttempts = 3, .retrySleepMs = 50};
    AppRelauncher relauncher(relaunch);
    RelocatorHooks hooks;
    hooks.pid = [] { return qint64(4242); };
    // The relauncher is captured by reference, so it is declared before the mover and outlives it.
    hooks.restartToBundle = [&](const QString &path) { return relauncher.restartToBundle(path); };
    Relocator mover(hooks);

    const RelocateResult r = runTask(mover.relocate(inputs()), 20000);
    const QString dest = QDir(Paths::applicationsDir()).filePath(QStringLiteral("Brindlewave.app"));
    ASSERT_EQ(r.outcome, RelocateOutcome::relocatedRestarting) << r.detail.value_or(QString()).toStdString();
    EXPECT_EQ(r.target, dest);
    EXPECT_TRUE(QFile::exists(dest + QStringLiteral("/Contents/Info.plist")));
    EXPECT_TRUE(leftoverTemps(Paths::applicationsDir()).isEmpty());
    // The hand-over works on after the move has returned, so the call to open has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return !callsTo("open").isEmpty(); }));
    EXPECT_EQ(callsTo("open"), QList<QStringList>{{dest}});

    const QStringList tools = toolsRun();
    // The order is the rule here: copy, check the signature, read the bundle's values, remove the
    // quarantine mark, and open only at the very end. Opening earlier would start a copy that had
    // not been checked.
    const QStringList order{QStringLiteral("ditto"), QStringLiteral("codesign"), QStringLiteral("defaults"),
                            QStringLiteral("defaults"), QStringLiteral("xattr"), QStringLiteral("open")};
    EXPECT_EQ(tools, order);
    // The second argument of ditto is the destination. value() gives an empty text if the call is
    // missing, so the check below fails without a crash.
    const QString temp = callsTo("ditto").value(0).value(1);
    // The name holds the process number from the hook, 4242, and 32 hexadecimal digits, which
    // keeps two moves from using the same folder.
    EXPECT_TRUE(QFileInfo(temp).fileName().contains(
        QRegularExpression(QStringLiteral("^\\.qzt-move\\.4242\\.[0-9a-f]{32}$"))))
        << temp.toStdString();
    // The temporary copy lies next to its destination and so on the same volume, which a rename
    // needs.
    EXPECT_EQ(QFileInfo(temp).path(), Paths::applicationsDir());
}

TEST_F(RelocatorTest, ADestinationTakenBeforeTheSwapIsAHazardAndTheCopyIsRemoved)
{
    const QString dest = QDir(Paths::applicationsDir()).filePath(QStringLiteral("Brindlewave.app"));
    // Another application appears at the destination after the copy was made and just before the
    // swap, when the earlier look at the folder is out of date.
    raceDestination = [&] { makeBundle(dest, "com.other.app", "1", "Other"); };
    const RelocateResult r = relocate();
    EXPECT_EQ(r.outcome, RelocateOutcome::hazard);
    EXPECT_EQ(r.target, dest);
    EXPECT_TRUE(r.detail.value_or(QString()).startsWith(QStringLiteral("swap refused: ")))
        << r.detail.value_or(QString()).toStdString();
    // The folder is shown to the user once, so that the conflict can be sorted out by hand.
    EXPECT_EQ(revealed, QStringList{Paths::applicationsDir()});
    EXPECT_TRUE(leftoverTemps(Paths::applicationsDir()).isEmpty());
    EXPECT_TRUE(restarted.isEmpty());
    // The other application must still be in place: a refused swap may not overwrite or remove it.
    EXPECT_EQ(runTask(installLocationClient().probeCandidate(dest)).identity, CandidateIdentity::differentBundle);
}

TEST_F(RelocatorTest, AHangingCopyIsKilledAtItsLimitAndTheTemporaryCopyRemoved)
{
    // The copy starts, then hangs: the temporary folder exists when the limit hits.
    ASSERT_EQ(ctl({QStringLiteral("fault"), QStringLiteral(R"({"tool":"ditto","hang":true})")}).exitCode, 0);
    // The installed limits point to this member, so the change counts for the next move. 1000 ms
    // shows up as "1s" in the message, and a killed tool as exit -1.
    limits.dittoMs = 1000;
    const RelocateResult r = relocate();
    EXPECT_EQ(r.outcome, RelocateOutcome::failed);
    EXPECT_EQ(r.detail, QStringLiteral("ditto exit=-1 timed out after 1s"));
    EXPECT_TRUE(leftoverTemps(Paths::applicationsDir()).isEmpty());
    // A copy cut short is never passed on to the signature check.
    EXPECT_FALSE(toolsRun().contains(QStringLiteral("codesign")));
}

TEST_F(RelocatorTest, ALeaseHeldByAnInstallationKeepsTheCardIdle)
{
    // An update takes the lease first. There is one lease for both kinds of work, so the move
    // cannot start while it is held.
    const auto updater = installLeaseRegistry().acquireInstallLease(QStringLiteral("/tmp/x.dmg"),
                                                                    QStringLiteral("macos-updater"), 101);
    ASSERT_TRUE(updater);
    QStringList notices;
    bool relocated = false;
    RelocationLauncherHooks hooks;
    hooks.inputs = [this] { return std::optional<RelocateInputs>(inputs()); };
    hooks.relocate = [&](RelocateInputs) -> QCoro::Task<RelocateResult> {
        // Set only if the move is really begun; it has to stay false, since the lease is asked for
        // before that.
        relocated = true;
        co_return RelocateResult{};
    };
    hooks.notify = [&](const QString &text) { notices.append(text); };
    runTask(launchRelocation(hooks));
    // Given back by hand, as the registry belongs to the whole process and the next test needs it
    // free.
    installLeaseRegistry().releaseInstallLease(updater);

    EXPECT_EQ(notices, QStringList{QStringLiteral("更新正在进行中,请稍候再试")});
    EXPECT_FALSE(relocated);
    // A busy lease is not a failed move: the phase stays idle, and the user can try again once the
    // update is done.
    EXPECT_EQ(installGate().movePhase(), InstallGatePhase::idle);
    EXPECT_TRUE(logged(QStringLiteral("install lease 被占(holder=macos-updater)")));
}

} // namespace
