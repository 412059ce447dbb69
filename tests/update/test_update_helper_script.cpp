// The root helper script under the system's bash, against the stand-in tools
// as the administrator prompt would run it: the swap and its failures, the
// marker, the backups, the relaunch and the clean-up it leaves behind.

#include "platform/json.h"
#include "support/run_task.h"
#include "test_macos_fixture.h"
#include "update/dmg_installer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using namespace bw;
using bw::test::MacosToolsTest;
using bw::test::runTask;
using bw::test::waitUntil;

void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
}

QByteArray readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kTeam = QStringLiteral("BWTEAM0001");

// A bundle of our team with its version in a file the test reads back; its
// core sealed, so the codesign stand-in finds a core changed since.
void makeBundle(const QString &root, const QByteArray &version)
{
    writeText(root + QStringLiteral("/Contents/Info.plist"), "<plist><dict></dict></plist>\n");
    writeText(root + QStringLiteral("/Contents/version"), version);
    writeText(root + QStringLiteral("/Contents/_fake_team"), kTeam.toUtf8() + '\n');
    const QByteArray core = "core " + version;
    writeText(root + QStringLiteral("/Contents/MacOS/BrindlewaveCore"), core);
    writeText(root + QStringLiteral("/Contents/_fake_seal"),
              QCryptographicHash::hash(core, QCryptographicHash::Sha256).toHex() + " MacOS/BrindlewaveCore\n");
}

class HelperScriptTest : public MacosToolsTest
{
public:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        prepare();
    }

    // A fresh machine: the installed app, a mounted image, nothing else.
    void prepare()
    {
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);
        m_root = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_root->isValid());
        paramsOverride.clear();
        shimPath.clear();
        set("/volumesRoot", root(QStringLiteral("Volumes")).toStdString());
        params.app = root(QStringLiteral("Applications/Brindlewave.app"));
        makeBundle(params.app, "1.0");
        // The image's bundle carries another name: it is installed under ours.
        makeBundle(root(QStringLiteral("image/Brindlewave Beta.app")), "2.0");
        set("/images", {{root(QStringLiteral("update.dmg")).toStdString(),
                         {{"volumeName", "Brindlewave"}, {"source", root(QStringLiteral("image")).toStdString()}}}});
        const ProcessResult attached = run(QStringLiteral("hdiutil"), {QStringLiteral("attach"), root(QStringLiteral("update.dmg"))});
        ASSERT_EQ(attached.exitCode, 0) << err(attached);
        params.dmgMount = root(QStringLiteral("Volumes/Brindlewave"));
        params.newAppInDmg = params.dmgMount + QStringLiteral("/Brindlewave Beta.app");
        params.parentPid = endedPid();
        params.userAppSupport = root(QStringLiteral("support"));
        params.pendingMarker = params.userAppSupport + QStringLiteral("/macos_pending_update.json");
        params.expectedVersion = QStringLiteral("2.0.0");
        params.expectedBuild = 42;
        params.realUser = QStringLiteral("root");
        params.realGroup = QStringLiteral("root");
        params.expectedTeam = kTeam;
        helperDir = root(QStringLiteral("vornell_dmg_test"));
    }

    QString root(const QString &relative) const { return m_root->filePath(relative); }

    // The pid of a process that has ended and been reaped.
    static qint64 endedPid()
    {
        qint64 pid = 0;
        ProcessRequest request{.program = QStringLiteral("/bin/true"), .arguments = {}};
        request.onStarted = [&pid](qint64 p) { pid = p; };
        (void)runTask(processRunner().run(std::move(request)));
        return pid;
    }

    // Writes the helper directory as the installer does and runs the script
    // as root would, its output going to update.log; flagDir is the app's own
    // folder, where the start flag then goes.
    ProcessResult runHelper(const QString &paramsText = {}, qint64 limitMs = 20000, const QString &flagDir = {})
    {
        QDir().mkpath(helperDir);
        writeText(helperDir + QStringLiteral("/params.env"), (paramsText.isEmpty() ? buildParamsEnv(params) : paramsText).toUtf8());
        writeText(helperDir + QStringLiteral("/helper.sh"), helperScriptText());
        ProcessRequest request{.program = QStringLiteral("/bin/bash"),
                               .arguments = {QStringLiteral("-c"),
                                             QStringLiteral("exec /bin/bash \"$0\" ${2:+\"$2\"} >\"$1\" 2>&1"),
                                             helperDir + QStringLiteral("/helper.sh"),
                                             helperDir + QStringLiteral("/update.log"), flagDir},
                               .timeoutMs = limitMs};
        request.environment = {{QStringLiteral("PATH"), shimPath + toolDir() + QStringLiteral("/elevated:") + toolDir() +
                                                            QStringLiteral(":/usr/bin:/bin:/usr/sbin:/sbin")},
                               {QStringLiteral("FAKE_MACOS_ELEVATED"), QStringLiteral("1")}};
        return runTask(processRunner().run(std::move(request)), int(limitMs) + 5000);
    }

    // The background tail has run: the helper directory is gone.
    bool tailDone() const { return waitUntil([&] { return !QFileInfo::exists(helperDir); }, 10000); }

    Json marker() const
    {
        const QByteArray text = readText(params.pendingMarker);
        return text.isEmpty() ? Json() : Json::parse(text.toStdString());
    }
    QString markerStatus() const
    {
        const Json m = marker();
        return m.is_object() ? QString::fromStdString(m.value("status", std::string())) : QString();
    }
    QStringList keptLogs() const
    {
        return QDir(params.userAppSupport).entryList({QStringLiteral("macos_update_helper_*.log")}, QDir::Files);
    }
    std::vector<Json> callsOf(const std::string &tool) const
    {
        std::vector<Json> found;
        for (const Json &line : invocations())
            if (line.value("tool", std::string()) == tool)
                found.push_back(line);
        return found;
    }
    // A command of this name, found before the real one, that fails for a
    // first argument naming a bundle and hands everything else on.
    void shimFailing(const QString &name)
    {
        const QString dir = root(QStringLiteral("shim"));
        writeText(dir + QLatin1Char('/') + name, "#!/bin/sh\ncase \"$1\" in *.app) echo \"" + name.toUtf8() +
                                                     ": refused\" >&2; exit 1 ;; esac\nexec /bin/" + name.toUtf8() +
                                                     " \"$@\"\n");
        QFile::setPermissions(dir + QLatin1Char('/') + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        shimPath = dir + QLatin1Char(':');
    }

    std::unique_ptr<QTemporaryDir> m_root;
    HelperParams params;
    QString paramsOverride;
    QString helperDir;
    QString shimPath;
};

TEST_F(HelperScriptTest, SwapsTheBundleUnderItsInstalledNameAndCleansUp)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString parent = root(QStringLiteral("Applications"));
    const QString oldFinder = parent + QStringLiteral("/Brindlewave.app.bak.%1.app.%2.app").arg(now - 90000).arg(now);
    const QString recent = parent + QStringLiteral("/Brindlewave.app.bak.%1").arg(now - 600);
    const QString noDigits = parent + QStringLiteral("/Brindlewave.app.bak.old");
    for (const QString &dir : {oldFinder, recent, noDigits})
        QDir().mkpath(dir + QStringLiteral("/Contents"));

    const ProcessResult r = runHelper();
    ASSERT_EQ(r.exitCode, 0) << err(r);
    ASSERT_TRUE(tailDone()) << readText(helperDir + QStringLiteral("/update.log")).toStdString();

    EXPECT_EQ(readText(params.app + QStringLiteral("/Contents/version")), "2.0");
    EXPECT_FALSE(QFileInfo::exists(root(QStringLiteral("Applications/Brindlewave Beta.app"))));
    EXPECT_FALSE(QFileInfo::exists(oldFinder));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(noDigits));
    const QStringList left = QDir(parent).entryList({QStringLiteral("Brindlewave.app.bak.*")}, QDir::Dirs);
    EXPECT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();

    const QString text = QString::fromUtf8(readText(params.pendingMarker));
    const QRegularExpression form(QStringLiteral("^\\{\n  \"status\": \"ok\",\n  \"err\": \"\",\n  \"backup\": \"%1\\.bak\\.(\\d+)\",\n"
                                                 "  \"expected_version\": \"2\\.0\\.0\",\n  \"expected_build\": 42,\n"
                                                 "  \"helper_log\": \"%2/update\\.log\",\n  \"queued_at\": (\\d+)\n\\}\n$")
                                      .arg(QRegularExpression::escape(params.app), QRegularExpression::escape(helperDir)));
    EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(keptLogs().isEmpty());

    EXPECT_EQ(ownerAndMode(params.app + QStringLiteral("/Contents/MacOS/BrindlewaveCore")).substr(0, 15), "root:admin -rws");

    // The relaunch goes through the user's session, as the user, without
    // the prompt's elevation.
    const std::vector<Json> opens = callsOf("open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["argv"].back(), params.app.toStdString());
    EXPECT_EQ(opens[0]["elevated"], false);
    ASSERT_EQ(callsOf("launchctl").size(), 1u);
    EXPECT_EQ(callsOf("launchctl")[0]["argv"][1], "0");

    EXPECT_FALSE(QFileInfo::exists(params.dmgMount));
    EXPECT_TRUE(state("/mounts").empty());
}

// Each row breaks one step; the marker tells which, the bundle standing at the
// installed place tells whether the swap happened, and a failed run keeps its
// log beside the marker. Whatever fails, no backup is left and the core is
// never made set-uid.
TEST_F(HelperScriptTest, AFailedStepIsToldByTheMarkerInItsOrder)
{
    struct Row
    {
        const char *name;
        std::function<void(HelperScriptTest &)> arrange;
        QString status;
        QString err;
        QByteArray installed;
    };
    const QString core = QStringLiteral("<app>/Contents/MacOS/BrindlewaveCore");
    const Row rows[] = {
        {"mv fails", [](HelperScriptTest &t) { t.shimFailing(QStringLiteral("mv")); }, QStringLiteral("mv_backup_failed"),
         QStringLiteral("rename current app to .bak failed"), "1.0"},
        {"cp fails",
         [](HelperScriptTest &t) { t.params.newAppInDmg = t.params.dmgMount + QStringLiteral("/Gone.app"); },
         QStringLiteral("cp_failed"), QStringLiteral("cp -R from DMG failed"), "1.0"},
        // What another program of the user can do to the image while the
        // prompt is open: the app checked the image before it.
        {"the image's core is swapped",
         [](HelperScriptTest &t) {
             writeText(t.params.newAppInDmg + QStringLiteral("/Contents/MacOS/BrindlewaveCore"),
                       "#!/bin/sh\nexec /bin/sh -c 'id' >/dev/null 2>&1\n");
         },
         QStringLiteral("verify_failed"), QStringLiteral("codesign --verify --deep --strict on copied app failed"), "1.0"},
        {"the image's app is another team's",
         [](HelperScriptTest &t) { writeText(t.params.newAppInDmg + QStringLiteral("/Contents/_fake_team"), "OTHERTEAM1\n"); },
         QStringLiteral("verify_failed"),
         QStringLiteral("signing team of copied app is \"OTHERTEAM1\", expected \"BWTEAM0001\""), "1.0"},
        {"the image's app is signed by no team",
         [](HelperScriptTest &t) { QFile::remove(t.params.newAppInDmg + QStringLiteral("/Contents/_fake_team")); },
         QStringLiteral("verify_failed"), QStringLiteral("signing team of copied app is \"not set\", expected \"BWTEAM0001\""),
         "1.0"},
        {"no team to expect",
         [](HelperScriptTest &t) { t.params.expectedTeam.clear(); },
         QStringLiteral("verify_failed"), QStringLiteral("signing team of copied app is \"BWTEAM0001\", expected \"\""), "1.0"},
        // A link copies as a link: root's copy would be the user's folder.
        {"the image's app is a link",
         [](HelperScriptTest &t) {
             const QString elsewhere = t.root(QStringLiteral("elsewhere.app"));
             makeBundle(elsewhere, "2.0");
             const QString link = t.params.dmgMount + QStringLiteral("/Linked.app");
             ASSERT_TRUE(QFile::link(elsewhere, link));
             t.params.newAppInDmg = link;
         },
         QStringLiteral("verify_failed"), QStringLiteral("copied app at <app> is not a folder"), "1.0"},
        {"chown fails",
         [](HelperScriptTest &) { addFault({{"tool", "chown"}, {"args", {"-h", "root:admin", "**"}}, {"exit", 1}}); },
         QStringLiteral("chown_failed"), QStringLiteral("chown root:admin on %1 failed").arg(core), "2.0"},
        {"chmod fails", [](HelperScriptTest &) { addFault({{"tool", "chmod"}, {"args", {"+sx", "**"}}, {"exit", 1}}); },
         QStringLiteral("chmod_failed"), QStringLiteral("chmod +sx on %1 failed").arg(core), "2.0"},
        {"no core name",
         [](HelperScriptTest &t) { t.paramsOverride = buildParamsEnv(t.params).remove(QRegularExpression(QStringLiteral("CORE_NAME=.*\n"))); },
         QStringLiteral("chown_failed"),
         QStringLiteral("chown root:admin on <app>/Contents/MacOS/VornellCore failed"), "2.0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        prepare();
        row.arrange(*this);
        const ProcessResult r = runHelper(paramsOverride);
        ASSERT_EQ(r.exitCode, 0) << err(r);
        ASSERT_TRUE(tailDone());
        EXPECT_EQ(markerStatus(), row.status) << readText(params.pendingMarker).toStdString();
        EXPECT_EQ(QString::fromStdString(marker().value("err", std::string())), QString(row.err).replace(QStringLiteral("<app>"), params.app));
        EXPECT_EQ(readText(params.app + QStringLiteral("/Contents/version")), row.installed);
        const QStringList logs = keptLogs();
        ASSERT_EQ(logs.size(), 1);
        const QString kept = params.userAppSupport + QLatin1Char('/') + logs[0];
        EXPECT_EQ(QString::fromStdString(marker().value("helper_log", std::string())), kept);
        EXPECT_TRUE(readText(kept).contains("result: " + row.status.toUtf8()));
        // The app is started again whatever the result.
        EXPECT_EQ(callsOf("open").size(), 1u);
        EXPECT_TRUE(QDir(root(QStringLiteral("Applications"))).entryList({QStringLiteral("*.bak.*")}, QDir::AllEntries).isEmpty());
        const Json machine = state();
        const Json files = machine.contains("files") ? machine["files"] : Json::object();
        for (const auto &[key, file] : files.items())
            EXPECT_FALSE(file.value("mode", std::string()).starts_with("-rws")) << key;
    }
}

TEST_F(HelperScriptTest, QuotesBackslashesAndControlCharactersSurviveParamsAndMarker)
{
    const QString odd = QStringLiteral("it's \"q\" back\\slash\nline\ttab");
    const QString parent = root(odd);
    params.app = parent + QStringLiteral("/Brindlewave.app");
    makeBundle(params.app, "1.0");
    params.userAppSupport = root(QStringLiteral("support ") + odd);
    params.pendingMarker = params.userAppSupport + QStringLiteral("/macos_pending_update.json");
    params.expectedVersion = QStringLiteral("2.0 ") + odd;
    params.realUser = QStringLiteral("user ") + odd;

    ASSERT_EQ(runHelper().exitCode, 0);
    ASSERT_TRUE(tailDone());
    const Json m = marker();
    ASSERT_TRUE(m.is_object()) << readText(params.pendingMarker).toStdString();
    EXPECT_EQ(m["status"], "ok");
    EXPECT_EQ(QString::fromStdString(m["expected_version"].get<std::string>()), params.expectedVersion);
    EXPECT_TRUE(QString::fromStdString(m["backup"].get<std::string>()).startsWith(params.app + QStringLiteral(".bak.")));
    EXPECT_EQ(readText(params.app + QStringLiteral("/Contents/version")), "2.0");
    // The odd user is handed over unchanged to the marker's chown.
    bool handed = false;
    for (const Json &call : callsOf("chown"))
        handed |= call["argv"] == Json::array({"-h", (params.realUser + QStringLiteral(":root")).toStdString(),
                                               params.pendingMarker.toStdString()});
    EXPECT_TRUE(handed);
}

TEST_F(HelperScriptTest, NeverWritesThroughALinkInTheUsersFolder)
{
    // A link at the marker's place: the file it points at stays as it was.
    const QString victim = root(QStringLiteral("victim.txt"));
    writeText(victim, "untouched");
    QDir().mkpath(params.userAppSupport);
    ASSERT_TRUE(QFile::link(victim, params.pendingMarker));
    shimFailing(QStringLiteral("mv"));
    ASSERT_EQ(runHelper().exitCode, 0);
    ASSERT_TRUE(tailDone());
    EXPECT_EQ(readText(victim), "untouched");
    EXPECT_TRUE(QFileInfo(params.pendingMarker).isSymLink());
    // The failed run's log is still kept beside it.
    EXPECT_EQ(keptLogs().size(), 1);

    // A link as the support folder: nothing lands where it points.
    prepare();
    const QString elsewhere = root(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, params.userAppSupport));
    shimFailing(QStringLiteral("mv"));
    ASSERT_EQ(runHelper().exitCode, 0);
    ASSERT_TRUE(tailDone());
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // The start flag goes to the app's folder, and a link there is left as it is.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link as the flag" : "the flag");
        prepare();
        // Each run has a fresh root: the victim lives in this one, not the one just removed.
        const QString victim = root(QStringLiteral("victim.txt"));
        const QString appFolder = root(QStringLiteral("app-folder"));
        QDir().mkpath(appFolder);
        writeText(victim, "untouched");
        if (linked)
            ASSERT_TRUE(QFile::link(victim, appFolder + QStringLiteral("/started.flag")));
        ASSERT_EQ(runHelper({}, 20000, appFolder).exitCode, 0);
        ASSERT_TRUE(tailDone());
        EXPECT_EQ(markerStatus(), QStringLiteral("ok"));
        EXPECT_EQ(QFileInfo(appFolder + QStringLiteral("/started.flag")).isSymLink(), linked);
        EXPECT_TRUE(QFileInfo::exists(appFolder + QStringLiteral("/started.flag")));
        EXPECT_EQ(readText(victim), "untouched");
    }
}

TEST_F(HelperScriptTest, KeepsToWhatBash32Understands)
{
    const QString script = QString::fromUtf8(helperScriptText());
    const std::pair<const char *, const char *> newer[] = {
        {R"(\bdeclare\s+-[A-Za-z]*[An])", "associative arrays and name references"},
        {R"(\blocal\s+-n\b)", "name references"},
        {R"(\b(mapfile|readarray|coproc|disown)\b)", "builtins bash 3.2 lacks"},
        {R"(\$\{[A-Za-z_][A-Za-z_0-9]*(\^\^?|,,?)\})", "case conversion"},
        {R"(\|&|&>>)", "newer redirections"},
        {R"(;;&|;&)", "case fall-through"},
        {R"(\bwait\s+-n\b)", "wait -n"},
        {R"(\{[A-Za-z_][A-Za-z_0-9]*\}[<>])", "descriptor variables"},
        {R"(\bshopt\s+-s\s+(globstar|lastpipe)\b)", "newer shell options"},
        {R"(\[\[\s+-v\b)", "[[ -v ]]"},
        {R"(\$(EPOCHSECONDS|EPOCHREALTIME|BASHPID)\b)", "newer variables"},
        {R"(\bread\s+(-[A-Za-z]*\s+)*-N\b)", "read -N"},
        {R"(\bprintf\s+'%\(.*\)T)", "printf time formats"},
    };
    for (const auto &[pattern, what] : newer) {
        const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(pattern)).match(script);
        EXPECT_FALSE(m.hasMatch()) << what << ": " << m.captured(0).toStdString();
    }
    // The open tool is the locator's, the one line that differs from macOS.
    EXPECT_TRUE(script.contains(QStringLiteral("\nOPEN_TOOL=") + toolDir() + QStringLiteral("/open\n")));
}

// Slow by nature: the script waits its full 30 s for an app that does not quit.
TEST_F(HelperScriptTest, AnAppStillRunningIsNeverSwapped)
{
    qint64 pid = 0;
    ProcessRequest request{.program = QStringLiteral("/bin/sleep"), .arguments = {QStringLiteral("120")}, .timeoutMs = 0};
    request.onStarted = [&pid](qint64 p) { pid = p; };
    QCoro::Task<ProcessResult> sleeper = processRunner().run(std::move(request));
    ASSERT_TRUE(waitUntil([&] { return pid > 0; }));
    params.parentPid = pid;

    const ProcessResult r = runHelper({}, 60000);
    ::kill(pid, SIGKILL);
    ASSERT_EQ(r.exitCode, 0) << err(r);
    ASSERT_TRUE(tailDone());
    EXPECT_EQ(markerStatus(), QStringLiteral("parent_alive"));
    EXPECT_EQ(QString::fromStdString(marker().value("err", std::string())),
              QStringLiteral("parent PID %1 still alive after wait cap; refused swap").arg(pid));
    EXPECT_EQ(readText(params.app + QStringLiteral("/Contents/version")), "1.0");
    EXPECT_EQ(keptLogs().size(), 1);
    EXPECT_EQ(callsOf("open").size(), 1u);
    (void)runTask(std::move(sleeper));
}

} // namespace
