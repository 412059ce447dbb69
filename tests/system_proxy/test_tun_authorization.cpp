// TUN authorisation of the core: the stat check, the elevated command (root's
// check of its own copy, and another user racing it at every step), the
// refusals of a core that is not the bundled one, the retry and revert, and
// the install-location gate, against the macOS tool stand-ins.

#include "models/state/app_state_providers.h"
#include "models/state/macos_admin_state_provider.h"
#include "models/state/settings_providers.h"
#include "support/run_task.h"
#include "system_proxy/tun_authorization.h"
#include "tun_auth_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace bw;
using bw::test::runTask;

TEST(TunAuthorizationText, TheAppleScriptEscapingAndTheStatVerdict)
{
    // Backslashes are doubled before the quotes are escaped.
    EXPECT_EQ(appleScriptEscaped(QStringLiteral("/x/b\\s\"q")), QStringLiteral("/x/b\\\\s\\\"q"));

    struct Case
    {
        const char *output;
        bool authorised;
    };
    const std::vector<Case> cases = {
        {"root:admin -rwsr-sr-x", true}, {"root:admin -rwsr-xr-x", true}, {"root:wheel -rwsr-xr-x", false},
        {"root:admin -rwxr-sr-x", false}, {"me:admin -rwsr-xr-x", false}, {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(isAuthorizedStatOutput(QString::fromLatin1(c.output)), c.authorised);
    }
}

TEST(TunAuthorizationText, TheProbeReplyToAKind)
{
    using K = InstallLocationKind;
    auto kind = [](std::initializer_list<const char *> on) {
        QVariantMap map;
        for (const char *key : on)
            map.insert(QString::fromLatin1(key), true);
        return InstallLocationProber::kindOf(map);
    };
    EXPECT_EQ(kind({"isDevBuild", "isReadOnlyVolume"}), K::installedOk);
    EXPECT_EQ(kind({}), K::unresolvable);
    EXPECT_EQ(kind({"bundleResolves", "isNested", "isReadOnlyVolume"}), K::nested);
    EXPECT_EQ(kind({"bundleResolves", "isReadOnlyVolume", "isTranslocated"}), K::onReadOnlyVolume);
    EXPECT_EQ(kind({"bundleResolves", "isTranslocated"}), K::translocated);
    EXPECT_EQ(kind({"bundleResolves"}), K::installedOk);
    // Only the value true counts.
    EXPECT_EQ(InstallLocationProber::kindOf({{QStringLiteral("bundleResolves"), QStringLiteral("true")}}),
              K::unresolvable);
}

class TunAuthorizationTest : public bw::test::TunAuthFixture
{
protected:
    int prompts() const
    {
        int n = 0;
        for (const Json &line : invocations())
            n += line.value("tool", std::string()) == "osascript";
        return n;
    }
    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }
    void setStoredTun(bool on)
    {
        container.update(patchClashConfigProvider, [on](const ClashConfig &c) -> std::optional<ClashConfig> {
            ClashConfig next = c;
            next.tun.enable = on;
            return next;
        });
    }
};

TEST_F(TunAuthorizationTest, AnUnauthorisedCoreIsAuthorisedOnceAndTheCoreRestarts)
{
    EXPECT_FALSE(runTask(isCoreAuthorized()));
    setStoredTun(true);
    int restarts = 0;
    AdminStartupNeighbours neighbours;
    neighbours.restartCore = [&restarts](std::optional<StartupAttemptLease>) { ++restarts; };
    const AdminDecision d = runTask(requestAdminAtStartup(container, true, std::nullopt, neighbours), 20000);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.message.isEmpty());
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(prompts(), 1);
    // The prompt ran the script for this core, which put root's set-uid
    // copy of it at its path and left nothing else behind.
    EXPECT_EQ(ownerAndMode(corePath), "root:admin -rwsr-sr-x");
    EXPECT_EQ(readCore(), "core build 1");
    EXPECT_EQ(QDir(QFileInfo(corePath).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("BrindlewaveCore")});
    for (const Json &line : invocations())
        if (line["tool"] == "osascript")
            EXPECT_EQ(line["body"].get<std::string>(), authorizeShellCommand(corePath, *identity).toStdString());
    EXPECT_TRUE(runTask(isCoreAuthorized()));
    EXPECT_EQ(container.read(macosAdminStateProvider).isAdmin, true);

    // Authorised now: the next start-up asks nothing and pushes TUN on.
    const AdminDecision again = runTask(requestAdminAtStartup(container, true, std::nullopt, neighbours));
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.tunEnable);
    EXPECT_EQ(prompts(), 1);
    EXPECT_TRUE(container.read(realTunEnableProvider));
}

TEST_F(TunAuthorizationTest, ACancelledPromptIsRetriedOnceThenTunIsRevertedWithItsNotice)
{
    set("/osascript/mode", "cancel");
    setStoredTun(true);
    const AdminDecision d = runTask(requestAdminAtStartup(container, true, std::nullopt, {}), 20000);
    EXPECT_TRUE(d.ok);
    EXPECT_FALSE(d.tunEnable);
    EXPECT_EQ(prompts(), 2);
    EXPECT_FALSE(container.read(patchClashConfigProvider).tun.enable);
    EXPECT_TRUE(logged(QStringLiteral("[TUN] authorize failed, reverted tun.enable to false")));
    EXPECT_TRUE(logged(tunRevertedNotice()));
    EXPECT_TRUE(logged(QStringLiteral("[authorizeCore] osascript exit=1")));
}

TEST_F(TunAuthorizationTest, FromADiskImageThereIsNoPromptAndTheMoveNoticeShows)
{
    answerProbe({{QStringLiteral("bundleResolves"), true}, {QStringLiteral("isReadOnlyVolume"), true}});
    setStoredTun(true);
    const AdminDecision d = runTask(requestAdminAtStartup(container, true, std::nullopt, {}), 20000);
    EXPECT_TRUE(d.ok);
    EXPECT_FALSE(d.tunEnable);
    EXPECT_EQ(prompts(), 0);
    EXPECT_FALSE(container.read(patchClashConfigProvider).tun.enable);
    EXPECT_EQ(installGate().badLocation(), true);
    EXPECT_TRUE(logged(QStringLiteral("[TUN] bad install location — skip warm-up retry")));
    EXPECT_TRUE(logged(tunBadLocationNotice()));
    // The probe answered once and is cached.
    EXPECT_EQ(messenger.calls().size(), 1);
}

TEST_F(TunAuthorizationTest, ACoreThatIsNotTheBundledOneGetsNoPrompt)
{
    struct Case
    {
        const char *name;
        std::function<void()> tamper;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"replaced", [this] { writeCore("core build X"); }, "sha256 "},
        {"grown", [this] { writeCore("core build 1 and more"); }, "size 21, expected 12"},
        {"a link", [this] {
             const QString real = statePath(QStringLiteral("bundle/real-core"));
             QFile::remove(real);
             ASSERT_TRUE(QFile::rename(corePath, real));
             ASSERT_TRUE(QFile::link(real, corePath));
         }, "a symbolic link"},
        {"foreign owner", [this] { ASSERT_EQ(::chown(QFile::encodeName(corePath).constData(), 65534, 65534), 0); },
         "owner uid 65534"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeCore("core build 1");
        c.tamper();
        lines.clear();
        EXPECT_EQ(runTask(authorizeCore()), AuthorizeResult::error);
        EXPECT_EQ(prompts(), 0);
        EXPECT_TRUE(logged(QStringLiteral("[authorizeCore] refused — core at ") + corePath));
        EXPECT_TRUE(logged(QString::fromLatin1(c.reason)));
        QFile::remove(corePath);
    }
}

// Root's script on its own, as the prompt runs it: whatever the folder is
// called, only a copy that is the expected core becomes set-uid, and a
// failed check leaves the core as it was and no work folder behind.
TEST_F(TunAuthorizationTest, RootPutsOnlyItsCheckedCopyInPlace)
{
    struct Row
    {
        const char *name;
        const char *folder;
        QByteArray bytes;
        CoreIdentity expected;
        bool authorised;
    };
    const QByteArray core = "core build 1";
    const CoreIdentity genuine{12, sha256Of(core)};
    const std::vector<Row> rows = {
        {"quotes, backslashes and shell text in the folder", "o'neil \"x\" \\y $HOME `id` ;", core, genuine, true},
        {"another digest", "App", "core build 2", genuine, false},
        {"another size", "App", core, CoreIdentity{11, genuine.sha256}, false},
        {"the core and more", "App", core + "!", genuine, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        set("/files", Json::object());
        const QString folder = statePath(QString::fromUtf8(row.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/BrindlewaveCore");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.bytes);
        f.close();
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        const mode_t before = st.st_mode & 07777;
        const ProcessResult r = run(QStringLiteral("osascript"), {QStringLiteral("-e"), authorizeOsascriptArgument(path, row.expected)});
        EXPECT_EQ(r.exitCode == 0, row.authorised) << err(r);
        EXPECT_EQ(isAuthorizedStatOutput(QString::fromStdString(ownerAndMode(path))), row.authorised);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), row.bytes);
        // Only the record is set-uid; the file itself can still be started.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.authorised ? 0755u : before);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("BrindlewaveCore")});
        if (!row.authorised) {
            EXPECT_NE(err(r).find("the core read is not the bundled core"), std::string::npos) << err(r);
            const Json files = state("/files");
            for (const auto &[key, file] : files.items())
                EXPECT_EQ(file.value("mode", std::string()).find("s"), std::string::npos) << key;
        }
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
}

namespace {

constexpr int kRacerUid = 65534;

// The app's folders as another user can change them (the user's own
// programs can), with that user acting at one moment of root's script: the
// osascript stand-in runs the hook before each of the script's commands, and
// the hook lets the racer act at the k-th. Every file the racer makes stays
// linked in its own folder, so afterwards each one can be asked whether it
// was made root's; a folder of root's beside them is one the racer may name
// with a link but never write.
class RacedApp
{
public:
    RacedApp(const QByteArray &genuine, const std::string &attack, int moment)
    {
        const QString base = m_base.path();
        m_folder = base + QStringLiteral("/Brindlewave.app/Contents/MacOS");
        core = m_folder + QStringLiteral("/BrindlewaveCore");
        m_racer = base + QStringLiteral("/racer");
        m_rootFolder = base + QStringLiteral("/root-only");
        hook = base + QStringLiteral("/hook.sh");
        QDir().mkpath(m_folder);
        QDir().mkpath(m_racer);
        QDir().mkpath(m_rootFolder);
        write(core, genuine, 0755);
        write(base + QStringLiteral("/genuine"), genuine, 0644);
        write(base + QStringLiteral("/count"), "0", 0644);
        const QByteArray b = QFile::encodeName(base);
        write(hook,
              "#!/bin/sh\nB='" + b + "'\n"
              "read n < \"$B/count\"; n=$((n + 1)); echo \"$n\" > \"$B/count\"; printf '%s\\n' \"$1\" >> \"$B/moments\"\n"
              "a='" + QByteArray::fromStdString(attack) + "'; k=" + QByteArray::number(moment) + "\n"
              "if [ \"$a\" = staging ]; then [ \"$n\" -ge \"$k\" ]; else [ \"$n\" -eq \"$k\" ]; fi || exit 0\n"
              "exec setpriv --reuid=" + QByteArray::number(kRacerUid) + " --regid=" + QByteArray::number(kRacerUid) +
                  " --clear-groups /bin/sh \"$B/racer.sh\" \"$a\" >/dev/null 2>>\"$B/racer.log\"\n",
              0755);
        write(base + QStringLiteral("/racer.sh"),
              "D='" + QFile::encodeName(m_folder) + "'; R='" + QFile::encodeName(m_racer) + "'; own=\"$R/own.$$\"\n"
              "O='" + QFile::encodeName(m_rootFolder) + "'\n"
              "mine() { if [ \"$1\" = evil ]; then echo 'not the core' > \"$own\"; else cat '" + b + "/genuine' > \"$own\"; fi; chmod 755 \"$own\"; }\n"
              "case \"$1\" in\n"
              "evil|genuine) mine \"$1\"; ln -f \"$own\" \"$D/BrindlewaveCore\" ;;\n"
              "link) mine genuine; ln -sf \"$own\" \"$D/BrindlewaveCore\" ;;\n"
              "into) rm -f \"$D/BrindlewaveCore\"; ln -s \"$O\" \"$D/BrindlewaveCore\" ;;\n"
              "folder) mine genuine; mkdir -m 777 \"$R/dir.$$\"; ln \"$own\" \"$R/dir.$$/BrindlewaveCore\"\n"
              "  mv \"$D\" \"$D.gone.$$\" && mv \"$R/dir.$$\" \"$D\" ;;\n"
              "staging) for s in \"$D\"/.core-authorize.*; do\n"
              "    [ -d \"$s\" ] || continue\n"
              "    if [ -O \"$s\" ]; then\n"
              "      for f in \"$s\"/*; do if [ -f \"$f\" ] && [ ! -O \"$f\" ]; then mine genuine; ln -f \"$own\" \"$f\"; fi; done\n"
              "    else mv \"$s\" \"$D/.gone.$$\" && mkdir -m 777 \"$s\"; fi\n"
              "  done ;;\n"
              "esac\n",
              0644);
        ::chmod(b.constData(), 0755);
        ::chmod(QFile::encodeName(base + QStringLiteral("/Brindlewave.app")).constData(), 0777);
        ::chmod(QFile::encodeName(base + QStringLiteral("/Brindlewave.app/Contents")).constData(), 0777);
        ::chmod(QFile::encodeName(m_folder).constData(), 0777);
        ::chown(QFile::encodeName(m_racer).constData(), kRacerUid, kRacerUid);
    }

    // The commands of root's script the hook ran before.
    QStringList moments() const
    {
        QFile f(m_base.filePath(QStringLiteral("moments")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    }
    // Every file the racer made.
    QStringList racerFiles() const
    {
        QStringList files;
        for (const QString &name : QDir(m_racer).entryList({QStringLiteral("own.*")}, QDir::Files))
            files << m_racer + QLatin1Char('/') + name;
        return files;
    }
    // What root left in its folder beside the app.
    QFileInfoList inRootFolder() const
    {
        return QDir(m_rootFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // Whether root's work folder was renamed and one of the racer's put at its name.
    bool tookWorkFolder() const
    {
        return !QDir(m_folder).entryList({QStringLiteral(".gone.*")}, QDir::Dirs | QDir::Hidden).isEmpty();
    }
    QByteArray racerLog() const
    {
        QFile f(m_base.filePath(QStringLiteral("racer.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString core;
    QString hook;

private:
    static void write(const QString &path, const QByteArray &bytes, mode_t mode)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
    }

    QTemporaryDir m_base;
    QString m_folder;
    QString m_racer;
    QString m_rootFolder;
};

// What the racer does at its moment (racer.sh above); a case of its own
// each, as all of them over every moment of a loaded sanitized build come
// near a test's time limit.
struct RacerAttack
{
    const char *name;
    // Whether it gets root's work folder renamed and one of its own put there.
    bool takesWorkFolder;
};

void PrintTo(const RacerAttack &attack, std::ostream *os)
{
    *os << attack.name;
}

class TunAuthorizationRaceTest : public TunAuthorizationTest, public ::testing::WithParamInterface<RacerAttack>
{
};

} // namespace

// Another user who can change the app's folders replaces the core, links
// it or links its place to a folder of root's, swaps its folder or the work
// folder for one of their own, before each command of root's script in turn;
// no file of theirs is ever made root's, and root leaves no core of its own
// in the folder of root's.
TEST_P(TunAuthorizationRaceTest, ARacerOfAnotherUserNeverGetsAFileOfItsOwnMadeSetUid)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "the racer runs as another uid, which needs root";
    const QByteArray genuine = "core build 1";

    // Unraced, the genuine core ends root's and set-uid at its path.
    RacedApp calm(genuine, "evil", 0);
    set("/osascript/between", calm.hook.toStdString());
    qputenv(kCorePathEnvironmentVariable, QFile::encodeName(calm.core));
    ASSERT_EQ(runTask(authorizeCore(), 20000), AuthorizeResult::success);
    EXPECT_TRUE(runTask(isCoreAuthorized()));
    const int moments = int(calm.moments().size());
    ASSERT_GT(moments, 0) << calm.moments().join(QLatin1Char('\n')).toStdString();

    const std::string attack = GetParam().name;
    bool tookWorkFolder = false;
    int results[3] = {0, 0, 0};
    for (int k = 1; k <= moments; ++k) {
        RacedApp raced(genuine, attack, k);
        set("/osascript/between", raced.hook.toStdString());
        qputenv(kCorePathEnvironmentVariable, QFile::encodeName(raced.core));
        const AuthorizeResult result = runTask(authorizeCore(), 20000);
        const QStringList seen = raced.moments();
        SCOPED_TRACE(attack + " before: " + seen.value(k - 1).toStdString());
        EXPECT_TRUE(raced.racerLog().isEmpty()) << raced.racerLog().toStdString();
        const QStringList mine = raced.racerFiles();
        if (attack != "staging" && attack != "into" && k <= seen.size()) {
            EXPECT_FALSE(mine.isEmpty());
        }
        tookWorkFolder = tookWorkFolder || raced.tookWorkFolder();
        for (const QString &file : mine)
            EXPECT_EQ(ownerAndMode(file).rfind("root:", 0), std::string::npos) << file.toStdString();
        // At most an empty file of root's without set-uid.
        for (const QFileInfo &entry : raced.inRootFolder())
            EXPECT_TRUE(entry.isFile() && entry.size() == 0 && ownerAndMode(entry.filePath()).find('s') == std::string::npos)
                << entry.filePath().toStdString() << " " << ownerAndMode(entry.filePath());
        results[int(result)] += 1;
    }
    EXPECT_EQ(tookWorkFolder, GetParam().takesWorkFolder);
    // Races after the core is in place leave it authorised; the others fail.
    EXPECT_GT(results[int(AuthorizeResult::success)], 0);
    EXPECT_GT(results[int(AuthorizeResult::error)], 0);
}

INSTANTIATE_TEST_SUITE_P(, TunAuthorizationRaceTest,
                         ::testing::Values(RacerAttack{"evil", false}, RacerAttack{"genuine", false},
                                           RacerAttack{"link", false}, RacerAttack{"into", false},
                                           RacerAttack{"folder", false}, RacerAttack{"staging", true}),
                         [](const ::testing::TestParamInfo<RacerAttack> &info) { return std::string(info.param.name); });

TEST_F(TunAuthorizationTest, RefreshesAreThrottledAndSwitchingTunOffRestartsWithoutAPrompt)
{
    runTask(refreshIsAdmin(container, false));
    runTask(refreshIsAdmin(container, false));
    int stats = 0;
    for (const Json &line : invocations())
        stats += line["tool"] == "stat";
    EXPECT_EQ(stats, 1);
    EXPECT_EQ(container.read(macosAdminStateProvider).isAdmin, false);
    EXPECT_FALSE(container.read(macosAdminStateProvider).checking);

    container.set(realTunEnableProvider, true);
    int restarts = 0;
    AdminStartupNeighbours neighbours;
    neighbours.restartCore = [&restarts](std::optional<StartupAttemptLease>) { ++restarts; };
    const AdminDecision d = runTask(requestAdminAtStartup(container, false, std::nullopt, neighbours));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(container.read(realTunEnableProvider));
    EXPECT_EQ(prompts(), 0);
}

} // namespace
