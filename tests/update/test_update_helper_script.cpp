// The root helper script under the system's bash, against the stand-in tools
// as the administrator prompt would run it (umask 077 and all): the swap and
// its failures, the marker, the backups, the relaunch and the clean-up it
// leaves behind, what its user can do with the installed app, and a process
// of another user racing it for the app's place.

#include "platform/json.h"
#include "support/run_task.h"
#include "test_macos_fixture.h"
#include "update/dmg_installer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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

void writeProgram(const QString &path, const QByteArray &text)
{
    writeText(path, text);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QByteArray readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kTeam = QStringLiteral("BWTEAM0001");
const QString kBundleId = QStringLiteral("brindlewave");
// Another user of the machine, in the group that may write the applications
// folder (as an administrator account may write /Applications).
constexpr int kOtherUid = 54321;

QByteArray infoPlist(const QByteArray &id, const QByteArray &version, const QByteArray &build)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>" + id + "</string>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>Brindlewave</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n\t<string>" + version + "</string>\n"
           "\t<key>CFBundleVersion</key>\n\t<string>" + build + "</string>\n</dict>\n</plist>\n";
}

// Seals a bundle's Info.plist, launcher and core as its signature would, so
// the codesign stand-in finds any of them changed since.
void seal(const QString &root)
{
    QByteArray lines;
    for (const char *below : {"Info.plist", "MacOS/Brindlewave", "MacOS/BrindlewaveCore"})
        lines += QCryptographicHash::hash(readText(root + QStringLiteral("/Contents/") + QLatin1String(below)),
                                          QCryptographicHash::Sha256)
                     .toHex() +
                 ' ' + below + '\n';
    writeText(root + QStringLiteral("/Contents/_fake_seal"), lines);
}

// A signed bundle of our team; its launcher prints its version, which is
// also in a file the test reads back.
void makeBundle(const QString &root, const QByteArray &version, const QByteArray &build,
                const QByteArray &id = kBundleId.toUtf8())
{
    writeText(root + QStringLiteral("/Contents/Info.plist"), infoPlist(id, version, build));
    writeText(root + QStringLiteral("/Contents/version"), version);
    writeText(root + QStringLiteral("/Contents/_fake_team"), kTeam.toUtf8() + '\n');
    writeProgram(root + QStringLiteral("/Contents/MacOS/Brindlewave"), "#!/bin/sh\necho " + version + "\n");
    writeProgram(root + QStringLiteral("/Contents/MacOS/BrindlewaveCore"), "#!/bin/sh\necho core " + version + "\n");
    seal(root);
}

// A folder's access list for its new entries (Linux's form of it) that lets
// uid in fully.
QByteArray inheritedAccessFor(int uid)
{
    struct Entry
    {
        quint16 tag;
        quint16 perm;
        quint32 id;
    };
    constexpr quint32 none = 0xffffffffu;
    const Entry entries[] = {{0x01, 7, none}, {0x02, 7, quint32(uid)}, {0x04, 5, none}, {0x10, 7, none}, {0x20, 5, none}};
    QByteArray blob;
    const quint32 version = 2;
    blob.append(reinterpret_cast<const char *>(&version), sizeof version);
    for (const Entry &e : entries) {
        blob.append(reinterpret_cast<const char *>(&e.tag), sizeof e.tag);
        blob.append(reinterpret_cast<const char *>(&e.perm), sizeof e.perm);
        blob.append(reinterpret_cast<const char *>(&e.id), sizeof e.id);
    }
    return blob;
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
        makeBundle(params.app, "1.0", "41");
        // The image's bundle carries another name: it is installed under ours.
        makeBundle(root(QStringLiteral("image/Brindlewave Beta.app")), "2.0.0", "42");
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
        params.expectedBundleId = kBundleId;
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
    // as the privileged start does: under umask 077, its output going to
    // update.log; flagDir is the app's own folder, where the start flag then
    // goes.
    ProcessResult runHelper(const QString &paramsText = {}, qint64 limitMs = 20000, const QString &flagDir = {})
    {
        QDir().mkpath(helperDir);
        writeText(helperDir + QStringLiteral("/params.env"), (paramsText.isEmpty() ? buildParamsEnv(params) : paramsText).toUtf8());
        writeText(helperDir + QStringLiteral("/helper.sh"), helperScriptText());
        ProcessRequest request{.program = QStringLiteral("/bin/bash"),
                               .arguments = {QStringLiteral("-c"),
                                             QStringLiteral("umask 077; exec /bin/bash \"$0\" ${2:+\"$2\"} >\"$1\" 2>&1"),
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

    // The marker's object; null when there is none, or what stands there is none.
    Json marker() const
    {
        const Json m = Json::parse(readText(params.pendingMarker).toStdString(), nullptr, false);
        return m.is_object() ? m : Json();
    }
    QString markerStatus() const
    {
        const Json m = marker();
        return m.is_object() ? QString::fromStdString(m.value("status", std::string())) : QString();
    }
    QString markerErr() const
    {
        const Json m = marker();
        return m.is_object() ? QString::fromStdString(m.value("err", std::string())) : QString();
    }
    QStringList keptLogs() const
    {
        return QDir(params.userAppSupport).entryList({QStringLiteral("macos_update_helper_*.log")}, QDir::Files);
    }
    // What the applications folder holds besides the app, hidden entries too.
    QStringList besideTheApp() const
    {
        QStringList names = QDir(root(QStringLiteral("Applications"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("Brindlewave.app"));
        return names;
    }
    std::vector<Json> callsOf(const std::string &tool) const
    {
        std::vector<Json> found;
        for (const Json &line : invocations())
            if (line.value("tool", std::string()) == tool)
                found.push_back(line);
        return found;
    }
    // The files below the test's root the stand-in holds for set-uid, as
    // chown and chmod under the prompt recorded them. A recorded chmod gives
    // the real file its execute bits, so only files with one are asked about.
    QStringList setUidFiles() const
    {
        QStringList found;
        for (QDirIterator it(m_root->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            struct stat st {};
            if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) &&
                ownerAndMode(path).find(" -rws") != std::string::npos)
                found.append(path);
        }
        return found;
    }
    // A command of this name, found before the real one, that runs body
    // (sh, with the arguments as "$@") and then hands everything on to the
    // real command, or exits when body does.
    void shim(const QString &name, const QByteArray &body, const QString &real = {})
    {
        const QString dir = root(QStringLiteral("shim"));
        const QByteArray target = (real.isEmpty() ? QStringLiteral("/bin/") + name : real).toUtf8();
        writeProgram(dir + QLatin1Char('/') + name, "#!/bin/sh\n" + body + "\nexec " + target + " \"$@\"\n");
        shimPath = dir + QLatin1Char(':');
    }
    // Fails for a first argument naming a bundle.
    void shimFailing(const QString &name)
    {
        shim(name, "case \"$1\" in *.app) echo \"" + name.toUtf8() + ": refused\" >&2; exit 1 ;; esac");
    }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QCoro::Task<ProcessResult>> m_racer;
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
    // Old enough, but another app's folder under a backup's name: root never
    // removes what is not this app.
    const QString foreign = parent + QStringLiteral("/Brindlewave.app.bak.%1").arg(now - 90000);
    for (const QString &dir : {oldFinder, recent, noDigits})
        makeBundle(dir, "0.9", "40");
    makeBundle(foreign, "9.9", "99", "com.example.other");

    const ProcessResult r = runHelper();
    ASSERT_EQ(r.exitCode, 0) << err(r);
    ASSERT_TRUE(tailDone()) << readText(helperDir + QStringLiteral("/update.log")).toStdString();

    EXPECT_EQ(readText(params.app + QStringLiteral("/Contents/version")), "2.0.0");
    EXPECT_FALSE(QFileInfo::exists(oldFinder));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(noDigits));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    // Root's folder and the old build are gone; only the backups it left stand.
    QStringList left = besideTheApp();
    left.sort();
    EXPECT_EQ(left, (QStringList{QFileInfo(foreign).fileName(), QFileInfo(recent).fileName(), QFileInfo(noDigits).fileName()}));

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

// The privileged start's umask 077 reaches the script; what it installs
// still has the modes of an app the system installed, so the user the app
// belongs to can open and start it. Root's own folders stay private.
TEST_F(HelperScriptTest, TheInstalledAppIsOneItsUserCanReadAndStart)
{
    ASSERT_TRUE(QFile::setPermissions(m_root->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                          QFile::ExeOther));
    ASSERT_EQ(runHelper().exitCode, 0);
    ASSERT_TRUE(tailDone());
    ASSERT_EQ(markerStatus(), QStringLiteral("ok")) << markerErr().toStdString();

    QStringList wrong;
    const auto check = [&wrong](const QString &path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            wrong.append(path + QStringLiteral(" gone"));
            return;
        }
        const mode_t bits = st.st_mode & 07777;
        const mode_t expected = S_ISDIR(st.st_mode) || (st.st_mode & 0111) ? 0755 : 0644;
        if (st.st_uid != 0 || bits != expected || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            wrong.append(QStringLiteral("%1 uid %2 mode %3").arg(path).arg(st.st_uid).arg(bits, 0, 8));
    };
    check(params.app);
    for (QDirIterator it(params.app, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        check(it.next());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
    // The core alone is set-uid, as the stand-in records it.
    EXPECT_EQ(ownerAndMode(params.app + QStringLiteral("/Contents/MacOS/BrindlewaveCore")), "root:admin -rwsr-sr-x");

    const ProcessResult asUser = run(
        QStringLiteral("/usr/bin/setpriv"),
        {QStringLiteral("--reuid=%1").arg(kOtherUid), QStringLiteral("--regid=%1").arg(kOtherUid),
         QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
         QStringLiteral("ls \"$1/Contents\" >/dev/null && cat \"$1/Contents/Info.plist\" >/dev/null && "
                        "\"$1/Contents/MacOS/Brindlewave\""),
         QStringLiteral("sh"), params.app});
    EXPECT_EQ(asUser.exitCode, 0) << err(asUser);
    EXPECT_EQ(out(asUser), "2.0.0\n");

    struct stat support {};
    ASSERT_EQ(::lstat(QFile::encodeName(params.userAppSupport).constData(), &support), 0);
    EXPECT_EQ(support.st_mode & 07777, 0700u);
}

// Each row breaks one step; the marker tells which, the bundle standing at the
// installed place tells whether the swap happened, and a failed run keeps its
// log beside the marker. Whatever fails, an app stands at the app's place, no
// backup or folder of root's is left, and nothing is made set-uid.
TEST_F(HelperScriptTest, AFailedStepIsToldByTheMarkerInItsOrder)
{
    struct Row
    {
        const char *name;
        std::function<void(HelperScriptTest &)> arrange;
        QString status;
        QString err;
        QByteArray installed;
        // What the run leaves beside the app, by name pattern.
        QString aside = {};
    };
    const QString core = QStringLiteral("<app>/Contents/MacOS/BrindlewaveCore");
    const Row rows[] = {
        {"the old build cannot move aside", [](HelperScriptTest &t) { t.shimFailing(QStringLiteral("mv")); },
         QStringLiteral("mv_backup_failed"), QStringLiteral("rename current app to .bak failed"), "1.0"},
        {"cp fails",
         [](HelperScriptTest &t) { t.params.newAppInDmg = t.params.dmgMount + QStringLiteral("/Gone.app"); },
         QStringLiteral("cp_failed"), QStringLiteral("cp -R from DMG failed"), "1.0"},
        // What stands at root's folder's name when root looks is not root's
        // own private folder (another user renamed one in): nothing is done there.
        {"root's folder is not private",
         [](HelperScriptTest &t) { t.shim(QStringLiteral("mktemp"), "case \"$1 $2\" in '-d '*.update.*) d=$(/bin/mktemp \"$@\") && /bin/chmod 755 \"$d\" && echo \"$d\"; exit ;; esac"); },
         QStringLiteral("cp_failed"), QStringLiteral("cannot make root's own folder beside the app"), "1.0"},
        // An app in a folder of the user's, which carries an access list its
        // new entries inherit: root's folder would let that user in whatever
        // its mode says.
        {"root's folder inherits an access list",
         [](HelperScriptTest &t) {
             const QByteArray folder = QFile::encodeName(t.root(QStringLiteral("Applications")));
             ASSERT_EQ(::setxattr(folder.constData(), "system.posix_acl_default", inheritedAccessFor(kOtherUid).constData(),
                                  size_t(inheritedAccessFor(kOtherUid).size()), 0),
                       0)
                 << std::strerror(errno);
         },
         QStringLiteral("cp_failed"), QStringLiteral("cannot make root's own folder beside the app"), "1.0"},
        // What another program of the user can do to the image while the
        // prompt is open: the app checked the image before it.
        {"the image's core is swapped",
         [](HelperScriptTest &t) {
             writeProgram(t.params.newAppInDmg + QStringLiteral("/Contents/MacOS/BrindlewaveCore"),
                          "#!/bin/sh\nexec /bin/sh -c 'id' >/dev/null 2>&1\n");
         },
         QStringLiteral("verify_failed"), QStringLiteral("codesign --verify --deep --strict on copied app failed"), "1.0"},
        {"the image's app carries no signature",
         [](HelperScriptTest &t) { QFile::remove(t.params.newAppInDmg + QStringLiteral("/Contents/_fake_seal")); },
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
        // Signed intact by the same team, but not what the user chose.
        {"the image holds another app of the team",
         [](HelperScriptTest &t) { makeBundle(t.params.newAppInDmg, "2.0.0", "42", "com.example.other"); },
         QStringLiteral("verify_failed"),
         QStringLiteral("identifier of copied app is \"com.example.other\", expected \"brindlewave\""), "1.0"},
        {"the image holds an older build",
         [](HelperScriptTest &t) { makeBundle(t.params.newAppInDmg, "0.5-old", "5"); },
         QStringLiteral("verify_failed"), QStringLiteral("version of copied app is \"0.5-old\", expected \"2.0.0\""), "1.0"},
        {"the image holds another build of the version",
         [](HelperScriptTest &t) { makeBundle(t.params.newAppInDmg, "2.0.0", "40"); },
         QStringLiteral("verify_failed"), QStringLiteral("build of copied app is \"40\", expected \"42\""), "1.0"},
        // A link copies as a link: root's copy would be the user's folder.
        {"the image's app is a link",
         [](HelperScriptTest &t) {
             const QString elsewhere = t.root(QStringLiteral("elsewhere.app"));
             makeBundle(elsewhere, "2.0.0", "42");
             const QString link = t.params.dmgMount + QStringLiteral("/Linked.app");
             ASSERT_TRUE(QFile::link(elsewhere, link));
             t.params.newAppInDmg = link;
         },
         QStringLiteral("verify_failed"), QStringLiteral("copied app is not a folder"), "1.0"},
        // The new build is installed; only the core's authorisation is left
        // for the next start.
        {"chown fails",
         [](HelperScriptTest &) { addFault({{"tool", "chown"}, {"args", {"-h", "root:admin", "**"}}, {"exit", 1}}); },
         QStringLiteral("chown_failed"), QStringLiteral("chown root:admin on %1 failed").arg(core), "2.0.0"},
        {"chmod fails", [](HelperScriptTest &) { addFault({{"tool", "chmod"}, {"args", {"+sx", "**"}}, {"exit", 1}}); },
         QStringLiteral("chmod_failed"), QStringLiteral("chmod +sx on %1 failed").arg(core), "2.0.0"},
        {"no core name",
         [](HelperScriptTest &t) { t.paramsOverride = buildParamsEnv(t.params).remove(QRegularExpression(QStringLiteral("CORE_NAME=.*\n"))); },
         QStringLiteral("chown_failed"),
         QStringLiteral("chown root:admin on <app>/Contents/MacOS/VornellCore failed"), "2.0.0"},
        // Root's checked copy is taken away during its quarantine step: the
        // old build stays, as no new one can take its place.
        {"root's copy vanishes",
         [](HelperScriptTest &t) { t.shim(QStringLiteral("xattr"), "/bin/rm -rf \"$3\"", toolDir() + QStringLiteral("/xattr")); },
         QStringLiteral("mv_failed"), QStringLiteral("moving the new build into the app's place failed"), "1.0"},
        {"the last rename fails",
         [](HelperScriptTest &t) { t.shim(QStringLiteral("mv"), "case \"$1\" in ../*) echo 'mv: refused' >&2; exit 1 ;; esac"); },
         QStringLiteral("mv_failed"), QStringLiteral("moving the new build into the app's place failed"), "1.0"},
        // Something fills the app's place once the old build has left it:
        // that goes aside and the old build comes back.
        {"the app's place is taken",
         [](HelperScriptTest &t) {
             t.shim(QStringLiteral("mv"), "/bin/mv \"$@\" || exit; case \"$2\" in ./previous) /bin/mkdir -p \"$1/Contents\"; esac; exit 0");
         },
         QStringLiteral("mv_failed"), QStringLiteral("something stood at the app's place before the new build could move in"),
         "1.0", QStringLiteral("^Brindlewave\\.app\\.taken\\.\\d+$")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        prepare();
        row.arrange(*this);
        const ProcessResult r = runHelper(paramsOverride);
        ASSERT_EQ(r.exitCode, 0) << err(r);
        ASSERT_TRUE(tailDone());
        EXPECT_EQ(markerStatus(), row.status) << readText(params.pendingMarker).toStdString();
        EXPECT_EQ(markerErr(), QString(row.err).replace(QStringLiteral("<app>"), params.app));
        EXPECT_EQ(readText(params.app + QStringLiteral("/Contents/version")), row.installed);
        const QStringList logs = keptLogs();
        ASSERT_EQ(logs.size(), 1);
        const QString kept = params.userAppSupport + QLatin1Char('/') + logs[0];
        EXPECT_EQ(QString::fromStdString(marker().value("helper_log", std::string())), kept);
        EXPECT_TRUE(readText(kept).contains("result: " + row.status.toUtf8()));
        // The app is started again whatever the result.
        EXPECT_EQ(callsOf("open").size(), 1u);
        const QStringList aside = besideTheApp();
        if (row.aside.isEmpty())
            EXPECT_TRUE(aside.isEmpty()) << aside.join(QLatin1Char(' ')).toStdString();
        else
            EXPECT_TRUE(aside.size() == 1 && QRegularExpression(row.aside).match(aside[0]).hasMatch())
                << aside.join(QLatin1Char(' ')).toStdString();
        // Root's copy may have had its set-uid core when the last renames
        // failed; it is gone with root's folder.
        EXPECT_TRUE(setUidFiles().isEmpty()) << setUidFiles().join(QLatin1Char(' ')).toStdString();
    }
}

// One racer of the table below, and which of its moments a run of the case
// strikes from: every kRaceShards-th, from the shard's own. A whole racer's
// moments, each a full install, take long enough under a loaded sanitized
// build to come near a test's time limit.
struct RaceShard
{
    int racer;
    int shard;
};
constexpr int kRaceShards = 3;

void PrintTo(const RaceShard &race, std::ostream *os)
{
    *os << "racer " << race.racer << " shard " << race.shard;
}

class HelperScriptRaceTest : public HelperScriptTest, public ::testing::WithParamInterface<RaceShard>
{
};

// Another user of the machine racing the script: before each command it runs
// (every one is first on PATH, and waits until the racer has had its turn)
// the racer acts, striking from each moment in turn. Each row is one such
// user, what it does at its turns and what it must never have won.
TEST_P(HelperScriptRaceTest, ARacingUserNeverWinsFromAnyMoment)
{
    struct Racer
    {
        const char *name;
        int uid;
        // The machine as this racer finds it.
        std::function<void(HelperScriptTest &)> arrange;
        // A bash function "turn", run with $n, $command and $args of the
        // moment; $app, $support and $top name the places.
        QByteArray turn;
        // What it won; empty when nothing.
        std::function<QStringList(HelperScriptTest &)> won;
        QString status;
        // Strikes only from the first command that names the support folder.
        bool fromSupport = false;
    };
    const QString victim = QStringLiteral("victim");
    const QByteArray victimText = "root's own file\n";
    const Racer racers[] = {
        // One who may write the applications folder, as an administrator
        // account may write /Applications: it renames whatever stands at the
        // app's place away and puts a signed copy of the new build of its
        // own there, renames root's folders beside the app away for folders
        // of its own, and at every later command puts a core of its own into
        // its copy. It never has a file of its own made set-uid.
        {"for the app's place", kOtherUid,
         [](HelperScriptTest &t) {
             const QString applications = t.root(QStringLiteral("Applications"));
             EXPECT_EQ(::chown(QFile::encodeName(applications).constData(), 0, kOtherUid), 0);
             EXPECT_EQ(::chmod(QFile::encodeName(applications).constData(), 0775), 0);
             makeBundle(t.root(QStringLiteral("racer/Brindlewave.app")), "2.0.0", "42");
         },
         R"(turn() {
  # Once root has begun to give the core its owner, that file stays.
  case "$command" in chown|chmod) frozen=yes ;; esac
  if [ ! -O "$app" ]; then
    if [ -e "$app" ] || [ -L "$app" ]; then /bin/mv "$app" "$app.moved.$n" 2>/dev/null; fi
    /bin/cp -R "$top/racer/Brindlewave.app" "$app" 2>/dev/null
  fi
  for folder in "${app%/*}"/.*.update.*; do
    case "$folder" in *.moved.*) continue ;; esac
    if [ -d "$folder" ] && [ ! -O "$folder" ]; then
      /bin/mv "$folder" "$folder.moved.$n" 2>/dev/null && /bin/mkdir "$folder" 2>/dev/null
    fi
  done
  if [ -z "${frozen:-}" ] && [ -O "$app/Contents/MacOS/BrindlewaveCore" ]; then
    printf '#!/bin/sh\nexec /bin/sh -p -c id # %s\n' "$n" >"$app/Contents/MacOS/BrindlewaveCore"
  fi
})",
         [](HelperScriptTest &t) {
             QStringList files;
             for (QDirIterator it(t.m_root->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
                  it.hasNext();) {
                 const QString path = it.next();
                 struct stat st {};
                 if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == uid_t(kOtherUid) &&
                     ownerAndMode(path).find(" -rws") != std::string::npos)
                     files.append(path + QStringLiteral(" set-uid"));
             }
             return files;
         },
         QStringLiteral("ok")},
        // The user the app belongs to, whose support folder root writes the
        // marker and the kept log into (a failed run keeps both): every file
        // of root's there it swaps for a name of a file of root's, and the
        // place a rename of root's is bound for, while free, it makes a link
        // to a folder of root's. Root's file keeps its content, owner and
        // mode, and root leaves nothing of use in its folder.
        {"in the user's support folder", 65534,
         [victim, victimText](HelperScriptTest &t) {
             t.params.realUser = QStringLiteral("nobody");
             t.params.realGroup = QStringLiteral("nogroup");
             t.params.expectedBuild = 43;
             // The user's folders, as their home holds them.
             t.params.userAppSupport = t.root(QStringLiteral("home/support"));
             t.params.pendingMarker = t.params.userAppSupport + QStringLiteral("/macos_pending_update.json");
             for (const QString &folder : {t.root(QStringLiteral("home")), t.params.userAppSupport}) {
                 QDir().mkpath(folder);
                 EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
                 EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
             }
             // Linux lets a user link only a file it may read and write;
             // macOS lets it link any.
             writeText(t.root(victim), victimText);
             EXPECT_EQ(::chmod(QFile::encodeName(t.root(victim)).constData(), 0666), 0);
             QDir().mkpath(t.root(QStringLiteral("rootdir")));
         },
         R"(turn() {
  for file in "$support"/* "$support"/.*; do
    if [ -f "$file" ] && [ ! -L "$file" ] && [ ! -O "$file" ] && ! [ "$file" -ef "$top/victim" ]; then
      /bin/rm -f "$file" && /bin/ln "$top/victim" "$file"
    fi
  done
  if [ "$command" = mv ]; then
    place="$support/${args##*/}"
    case "${args##*/}" in
      macos_*) [ -e "$place" ] || [ -L "$place" ] || /bin/ln -s "$top/rootdir" "$place" ;;
    esac
  fi
})",
         [victim, victimText](HelperScriptTest &t) {
             QStringList wins;
             const QString path = t.root(victim);
             if (readText(path) != victimText || ownerAndMode(path) != "root:wheel -rw-rw-rw-")
                 wins.append(path + QStringLiteral(" is ") + QString::fromStdString(ownerAndMode(path)));
             for (const QFileInfo &entry : QDir(t.root(QStringLiteral("rootdir"))).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                 if (entry.ownerId() != 0 || entry.size() != 0 || !entry.isFile())
                     wins.append(entry.filePath() + QStringLiteral(" left in root's folder"));
             return wins;
         },
         QStringLiteral("verify_failed"), true},
    };
    const auto arrange = [&](const Racer &racer, int strikeFrom) -> qint64 {
        const QString turns = root(QStringLiteral("turns"));
        QDir().mkpath(turns);
        EXPECT_EQ(::chmod(QFile::encodeName(turns).constData(), 0777), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(m_root->path()).constData(), 0755), 0);
        for (const char *fifo : {"/requests", "/turn"})
            EXPECT_EQ(run(QStringLiteral("/usr/bin/mkfifo"), {QStringLiteral("-m"), QStringLiteral("666"), turns + QLatin1String(fifo)}).exitCode, 0);
        racer.arrange(*this);

        // Each command asks for the racer's turn, naming itself and its
        // arguments, and waits until the turn is over; the script runs one
        // command at a time.
        const QString shims = root(QStringLiteral("shim"));
        const std::pair<const char *, QString> commands[] = {
            {"cp", {}}, {"mv", {}}, {"rm", {}}, {"rmdir", {}}, {"mkdir", {}}, {"mktemp", {}}, {"ln", {}}, {"ls", {}},
            {"cat", {}}, {"chmod", toolDir() + QStringLiteral("/elevated/chmod")},
            {"chown", toolDir() + QStringLiteral("/elevated/chown")}, {"codesign", toolDir() + QStringLiteral("/codesign")},
            {"plutil", toolDir() + QStringLiteral("/plutil")}, {"xattr", toolDir() + QStringLiteral("/xattr")}};
        for (const auto &[name, real] : commands)
            writeProgram(shims + QLatin1Char('/') + QLatin1String(name),
                         "#!/bin/sh\necho " + QByteArray(name) + " \"$*\" >'" + turns.toUtf8() + "/requests'\n"
                         "read done <'" + turns.toUtf8() + "/turn'\nexec " +
                             (real.isEmpty() ? QByteArray("/bin/") + name : real.toUtf8()) + " \"$@\"\n");
        shimPath = shims + QLatin1Char(':');

        const QString script = root(QStringLiteral("racer.sh"));
        writeProgram(script, "#!/bin/bash\napp=$1 from=$2 turns=$3 support=$4 top=$5 n=0\n" + racer.turn + R"(
exec 3<>"$turns/requests"
while read -r command args <&3; do
  n=$((n + 1))
  printf '%s %s %s\n' "$n" "$command" "$args" >>"$turns/moments"
  [ "$n" -lt "$from" ] || turn
  echo done >"$turns/turn"
done
)");
        qint64 pid = 0;
        ProcessRequest request{.program = QStringLiteral("/usr/bin/setpriv"),
                               .arguments = {QStringLiteral("--reuid=%1").arg(racer.uid), QStringLiteral("--regid=%1").arg(racer.uid),
                                             QStringLiteral("--clear-groups"), QStringLiteral("/bin/bash"), script,
                                             params.app, QString::number(strikeFrom), turns, params.userAppSupport,
                                             m_root->path()},
                               .timeoutMs = 0};
        request.onStarted = [&pid](qint64 p) { pid = p; };
        m_racer = std::make_unique<QCoro::Task<ProcessResult>>(processRunner().run(std::move(request)));
        EXPECT_TRUE(waitUntil([&] { return pid > 0; }));
        return pid;
    };
    const auto raced = [&](const Racer &racer, int strikeFrom) {
        const qint64 pid = arrange(racer, strikeFrom);
        const ProcessResult r = runHelper();
        const bool done = tailDone();
        ::kill(-pid, SIGKILL);
        (void)runTask(std::move(*m_racer));
        m_racer.reset();
        EXPECT_EQ(r.exitCode, 0) << err(r);
        EXPECT_TRUE(done);
        return QString::fromUtf8(readText(root(QStringLiteral("turns/moments")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };

    const Racer &racer = racers[GetParam().racer];
    SCOPED_TRACE(racer.name);
    // A run the racer only watches: the commands it may strike before.
    prepare();
    const QStringList moments = raced(racer, 1 << 30);
    ASSERT_EQ(markerStatus(), racer.status) << markerErr().toStdString();
    ASSERT_GT(moments.size(), 10);
    int first = 1;
    if (racer.fromSupport)
        while (first <= moments.size() && !moments[first - 1].contains(params.userAppSupport))
            ++first;
    ASSERT_LE(first, moments.size());
    QStringList wins;
    int runs = 0;
    for (int from = first + GetParam().shard; from <= moments.size(); from += kRaceShards) {
        SCOPED_TRACE(from);
        prepare();
        raced(racer, from);
        ++runs;
        const QStringList won = racer.won(*this);
        if (!won.isEmpty())
            wins.append(QStringLiteral("from %1 (%2, %3): %4")
                            .arg(from)
                            .arg(moments[from - 1], markerStatus(), won.join(QLatin1Char(' '))));
    }
    EXPECT_TRUE(wins.isEmpty()) << wins.size() << " of " << runs << " runs:\n"
                                << wins.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(, HelperScriptRaceTest,
                         ::testing::Values(RaceShard{0, 0}, RaceShard{0, 1}, RaceShard{0, 2}, RaceShard{1, 0},
                                           RaceShard{1, 1}, RaceShard{1, 2}),
                         [](const ::testing::TestParamInfo<RaceShard> &info) {
                             return std::string(info.param.racer == 0 ? "forTheAppsPlace" : "inTheUsersSupportFolder") +
                                    "_" + std::to_string(info.param.shard + 1) + "of" + std::to_string(kRaceShards);
                         });

TEST_F(HelperScriptTest, QuotesBackslashesAndControlCharactersSurviveParamsAndMarker)
{
    const QString odd = QStringLiteral("it's \"q\" back\\slash\nline\ttab");
    const QString parent = root(odd);
    params.app = parent + QStringLiteral("/Brindlewave.app");
    makeBundle(params.app, "1.0", "41");
    params.userAppSupport = root(QStringLiteral("support ") + odd);
    params.pendingMarker = params.userAppSupport + QStringLiteral("/macos_pending_update.json");
    // The user must be one the machine knows, for root to see that the
    // support folder is theirs; the group is handed on unchecked.
    params.realGroup = QStringLiteral("group ") + odd;

    ASSERT_EQ(runHelper().exitCode, 0);
    ASSERT_TRUE(tailDone());
    Json m = marker();
    ASSERT_TRUE(m.is_object()) << readText(params.pendingMarker).toStdString();
    EXPECT_EQ(m["status"], "ok") << m.dump();
    EXPECT_TRUE(QString::fromStdString(m["backup"].get<std::string>()).startsWith(params.app + QStringLiteral(".bak.")));
    EXPECT_EQ(readText(params.app + QStringLiteral("/Contents/version")), "2.0.0");
    // The odd group is handed over unchanged to the marker's chown.
    bool handed = false;
    for (const Json &call : callsOf("chown"))
        handed |= call["argv"].size() == 3 && call["argv"][1] == (QStringLiteral("root:") + params.realGroup).toStdString();
    EXPECT_TRUE(handed);

    // An odd version text reaches the marker as it was, and root compares
    // it with its copy's as it is.
    prepare();
    params.expectedVersion = QStringLiteral("2.0 ") + odd;
    ASSERT_EQ(runHelper().exitCode, 0);
    ASSERT_TRUE(tailDone());
    m = marker();
    ASSERT_TRUE(m.is_object()) << readText(params.pendingMarker).toStdString();
    EXPECT_EQ(QString::fromStdString(m["expected_version"].get<std::string>()), params.expectedVersion);
    EXPECT_EQ(QString::fromStdString(m["err"].get<std::string>()),
              QStringLiteral("version of copied app is \"2.0.0\", expected \"%1\"").arg(params.expectedVersion));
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

// A core the app left running is ended before the swap; a process whose
// command line only holds the core's path further on is another program
// (here another user's copy of the app, whose path ends in ours) and runs on.
TEST_F(HelperScriptTest, EndsTheCoreLeftRunningAndNoOtherProgram)
{
    const QString core = params.app + QStringLiteral("/Contents/MacOS/BrindlewaveCore");
    const auto startAs = [](const QString &name, qint64 *pid) {
        ProcessRequest request{.program = QStringLiteral("/bin/bash"),
                               .arguments = {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" sleep 60"), name},
                               .timeoutMs = 30000};
        request.onStarted = [pid](qint64 p) { *pid = p; };
        return processRunner().run(std::move(request));
    };
    qint64 orphan = 0;
    qint64 other = 0;
    QCoro::Task<ProcessResult> orphanRun = startAs(core, &orphan);
    QCoro::Task<ProcessResult> otherRun = startAs(root(QStringLiteral("home")) + core, &other);
    ASSERT_TRUE(waitUntil([&] { return orphan > 0 && other > 0; }));
    // The names are in place once bash has become sleep.
    const auto named = [](qint64 pid, const QString &name) {
        return readText(QStringLiteral("/proc/%1/cmdline").arg(pid)).startsWith(QFile::encodeName(name) + '\0');
    };
    ASSERT_TRUE(waitUntil([&] { return named(orphan, core) && named(other, root(QStringLiteral("home")) + core); }));

    ASSERT_EQ(runHelper().exitCode, 0);
    ASSERT_TRUE(tailDone());
    EXPECT_EQ(markerStatus(), QStringLiteral("ok")) << markerErr().toStdString();
    EXPECT_EQ(::kill(pid_t(other), 0), 0);
    ::kill(pid_t(other), SIGKILL);
    const ProcessResult ended = runTask(std::move(orphanRun), 40000);
    EXPECT_TRUE(ended.crashed && !ended.timedOut);
    (void)runTask(std::move(otherRun), 40000);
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
    EXPECT_EQ(markerErr(), QStringLiteral("parent PID %1 still alive after wait cap; refused swap").arg(pid));
    EXPECT_EQ(readText(params.app + QStringLiteral("/Contents/version")), "1.0");
    EXPECT_EQ(keptLogs().size(), 1);
    EXPECT_EQ(callsOf("open").size(), 1u);
    (void)runTask(std::move(sleeper));
}

} // namespace
