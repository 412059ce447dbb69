#include "test_macos_fixture.h"

#include "platform/machine_identifier.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>

#include <QProcess>

#include <csignal>

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace bw;
using namespace bw::test;

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray infoPlist(const char *bundleId, const char *version)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "\t<key>CFBundleExecutable</key>\n\t<string>Brindlewave</string>\n"
                      "\t<key>CFBundleIdentifier</key>\n\t<string>") +
           bundleId + "</string>\n\t<key>CFBundleVersion</key>\n\t<string>" + version + "</string>\n</dict>\n</plist>\n";
}

} // namespace

TEST_F(MacosToolsTest, EveryToolWithAStandInIsInTheToolDirectory)
{
    for (const ToolEntry &entry : toolTable()) {
        if (!entry.relocatable)
            continue;
        SCOPED_TRACE(entry.name.toStdString());
        EXPECT_TRUE(QFileInfo(toolDir() + QLatin1Char('/') + entry.name).isExecutable());
        EXPECT_EQ(resolveToolProgram(entry.systemPath), toolDir() + QLatin1Char('/') + entry.name);
    }
}

TEST_F(MacosToolsTest, StatPrintsOwnerGroupAndModeForTheAuthorisationCheck)
{
    const QString fmt = QStringLiteral("%Su:%Sg %Sp");
    const QString core = statePath(QStringLiteral("BrindlewaveCore"));
    ASSERT_TRUE(writeFile(core, "core"));
    ::chmod(QFile::encodeName(core).constData(), 0755);
    struct Row
    {
        const char *name;
        Json record;
        std::string out;
    };
    const Row rows[] = {
        {"authorised", {{"owner", "root"}, {"group", "admin"}, {"mode", "-rwsr-sr-x"}}, "root:admin -rwsr-sr-x\n"},
        {"group wheel", {{"owner", "root"}, {"group", "wheel"}, {"mode", "-rwsr-xr-x"}}, "root:wheel -rwsr-xr-x\n"},
        {"no set-uid bit", {{"owner", "root"}, {"group", "admin"}, {"mode", "-rwxr-xr-x"}}, "root:admin -rwxr-xr-x\n"},
        // A file the state does not know is read for real; gid 0 is "wheel".
        {"real file", nullptr, "root:wheel -rwxr-xr-x\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        set("/files", row.record.is_null() ? Json::object() : Json({{core.toStdString(), row.record}}));
        const ProcessResult r = run(QStringLiteral("stat"), {QStringLiteral("-f"), fmt, core});
        EXPECT_EQ(r.exitCode, 0);
        if (::getuid() == 0 || !row.record.is_null()) {
            EXPECT_EQ(out(r), row.out);
        }
    }
    const ProcessResult missing = run(QStringLiteral("stat"), {QStringLiteral("-f"), fmt, statePath(QStringLiteral("nope"))});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardOutput.isEmpty());
    EXPECT_NE(err(missing).find("No such file or directory"), std::string::npos);
}

// Owner and mode belong to the file, as on macOS: a rename takes them along,
// a file put at the old path is itself, and a link given to chown or chmod
// is followed unless -h says otherwise.
TEST_F(MacosToolsTest, ChownAndChmodFollowTheFileNotThePath)
{
    const QString core = statePath(QStringLiteral("MacOS/BrindlewaveCore"));
    const QString moved = statePath(QStringLiteral("MacOS/moved"));
    ASSERT_TRUE(writeFile(core, "core"));
    ::chmod(QFile::encodeName(core).constData(), 0755);
    const QString chown = toolDir() + QStringLiteral("/elevated/chown");
    const QString chmod = toolDir() + QStringLiteral("/elevated/chmod");
    const std::string real = ownerAndMode(core);
    ASSERT_EQ(run(chown, {QStringLiteral("root:admin"), core}).exitCode, 0);
    ASSERT_EQ(run(chmod, {QStringLiteral("+sx"), core}).exitCode, 0);
    EXPECT_EQ(ownerAndMode(core), "root:admin -rwsr-sr-x");

    ASSERT_TRUE(QFile::rename(core, moved));
    EXPECT_EQ(ownerAndMode(moved), "root:admin -rwsr-sr-x");
    ASSERT_TRUE(writeFile(core, "another"));
    ::chmod(QFile::encodeName(core).constData(), 0755);
    EXPECT_EQ(ownerAndMode(core), real);
    // A chmod of a file nobody recorded is the real tool's.
    ASSERT_EQ(run(chmod, {QStringLiteral("700"), core}).exitCode, 0);
    EXPECT_EQ(ownerAndMode(core), real.substr(0, real.find(' ')) + " -rwx------");

    // A link: stat shows the link itself; chown follows it to the file
    // unless -h, which records the link.
    const QString link = statePath(QStringLiteral("MacOS/link"));
    ASSERT_TRUE(QFile::link(core, link));
    ASSERT_EQ(run(chown, {QStringLiteral("root:admin"), link}).exitCode, 0);
    EXPECT_EQ(ownerAndMode(core).substr(0, 11), "root:admin ");
    EXPECT_NE(ownerAndMode(link).substr(0, 11), "root:admin ");
    ASSERT_EQ(run(chown, {QStringLiteral("-h"), QStringLiteral("root:admin"), link}).exitCode, 0);
    EXPECT_EQ(ownerAndMode(link).substr(0, 12), "root:admin l");

    // An entry left by an earlier file whose inode number a new one got is
    // not the new file's.
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(moved).constData(), &st), 0);
    const std::string key = "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    ASSERT_TRUE(state("/files").contains(key)) << state("/files").dump();
    set(("/files/" + key + "/born").c_str(), "1.5");
    EXPECT_NE(ownerAndMode(moved).substr(0, 11), "root:admin ");

    // A test's description of a path moves onto the file there at its first
    // chmod, and from then on follows that file.
    set("/files", Json{{core.toStdString(), {{"owner", "root"}, {"group", "wheel"}, {"mode", "-rwxr-xr-x"}}}});
    EXPECT_EQ(ownerAndMode(core), "root:wheel -rwxr-xr-x");
    ASSERT_EQ(run(chmod, {QStringLiteral("u+s"), core}).exitCode, 0);
    ASSERT_TRUE(QFile::remove(moved));
    ASSERT_TRUE(QFile::rename(core, moved));
    EXPECT_EQ(ownerAndMode(moved), "root:wheel -rwsr-xr-x");
    ASSERT_TRUE(writeFile(core, "third"));
    ::chmod(QFile::encodeName(core).constData(), 0755);
    EXPECT_EQ(ownerAndMode(core), real);
    EXPECT_FALSE(state("/files").contains(core.toStdString()));
}

TEST_F(MacosToolsTest, CoreAuthorisationScriptMakesTheCoreSetUidRootAdmin)
{
    const QString core = statePath(QStringLiteral("o'neil/BrindlewaveCore"));
    ASSERT_TRUE(writeFile(core, "core"));
    ::chmod(QFile::encodeName(core).constData(), 0755);
    const QString q = QLatin1Char('\'') + QString(core).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    QString shell = QStringLiteral("chown root:admin ") + q + QStringLiteral("; chmod +sx ") + q;
    shell.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QString script = QStringLiteral("do shell script \"") + shell + QStringLiteral("\" with administrator privileges");

    const ProcessResult r = run(QStringLiteral("osascript"), {QStringLiteral("-e"), script});
    EXPECT_EQ(r.exitCode, 0) << err(r);
    EXPECT_EQ(out(run(QStringLiteral("stat"), {QStringLiteral("-f"), QStringLiteral("%Su:%Sg %Sp"), core})),
              "root:admin -rwsr-sr-x\n");
    // The real file never became set-uid.
    EXPECT_EQ(QFileInfo(core).permissions() & QFileDevice::ExeOwner, QFileDevice::ExeOwner);
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(core).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_ISUID, 0u);

    const std::vector<Json> log = invocations();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["tool"], "chown");
    EXPECT_EQ(log[0]["elevated"], true);
    EXPECT_EQ(log[1]["tool"], "chmod");
    EXPECT_EQ(log[2]["tool"], "osascript");
    EXPECT_EQ(log[2]["body"], shell.replace(QStringLiteral("\\\\"), QStringLiteral("\\")).toStdString());
}

TEST_F(MacosToolsTest, ToolsAnswerFromTheState)
{
    const Json processes = Json::array(
        {{{"pid", 812}, {"comm", "/Applications/ClashX.app/Contents/MacOS/ClashX"}, {"args", "/Applications/ClashX.app/Contents/MacOS/ClashX"}},
         {{"pid", 901}, {"comm", "/Applications/Brindlewave.app/Contents/MacOS/BrindlewaveCore"},
          {"args", "/Applications/Brindlewave.app/Contents/MacOS/BrindlewaveCore /tmp/VornellSocket_42.sock"}}});
    struct Row
    {
        const char *name;
        std::vector<std::pair<const char *, Json>> setup;
        QString program;
        QStringList args;
        int exitCode;
        std::string out;
    };
    const Row rows[] = {
        {"ps lists full paths under its header", {{"/processes", processes}}, QStringLiteral("ps"), {QStringLiteral("-eo"), QStringLiteral("comm")}, 0,
         "COMM\n/Applications/ClashX.app/Contents/MacOS/ClashX\n/Applications/Brindlewave.app/Contents/MacOS/BrindlewaveCore\n"},
        {"pgrep matches whole command lines", {{"/processes", processes}}, QStringLiteral("pgrep"), {QStringLiteral("-fl"), QStringLiteral("Vornell")}, 0,
         "901 /Applications/Brindlewave.app/Contents/MacOS/BrindlewaveCore /tmp/VornellSocket_42.sock\n"},
        {"pgrep without a match", {{"/processes", processes}}, QStringLiteral("pgrep"), {QStringLiteral("-fl"), QStringLiteral("Nothing")}, 1, ""},
        {"netstat fails as on macOS", {}, QStringLiteral("netstat"), {QStringLiteral("-ano"), QStringLiteral("-p"), QStringLiteral("TCP")}, 1, ""},
        {"netstat as a Windows fixture",
         {{"/netstat/mode", "windows"}, {"/netstat/listeners", Json::array({{{"local", "127.0.0.1:47992"}, {"pid", 4242}}})}},
         QStringLiteral("netstat"), {QStringLiteral("-ano"), QStringLiteral("-p"), QStringLiteral("TCP")}, 0,
         "\nActive Connections\n\n  Proto  Local Address          Foreign Address        State           PID\n"
         "  TCP    127.0.0.1:47992        0.0.0.0:0              LISTENING       4242\n"},
        {"route without a default route", {{"/network/defaultRoute", nullptr}}, QStringLiteral("route"),
         {QStringLiteral("-n"), QStringLiteral("get"), QStringLiteral("default")}, 1, ""},
        {"ifconfig raw text", {{"/ifconfig/raw", "utun: no unit\n"}}, QStringLiteral("/sbin/ifconfig"), {}, 0, "utun: no unit\n"},
        {"sysctl value", {{"/sysctl/hw.optional.arm64", "0"}}, QStringLiteral("sysctl"), {QStringLiteral("-n"), QStringLiteral("hw.optional.arm64")}, 0, "0\n"},
        {"sysctl unknown oid", {{"/sysctl", Json::object()}}, QStringLiteral("sysctl"), {QStringLiteral("-n"), QStringLiteral("hw.optional.arm64")}, 1, ""},
        {"defaults delete of a present domain", {{"/defaults/domains", {"com.example.vornell"}}}, QStringLiteral("defaults"),
         {QStringLiteral("delete"), QStringLiteral("com.example.vornell")}, 0, ""},
        {"defaults delete of an absent domain", {}, QStringLiteral("defaults"), {QStringLiteral("delete"), QStringLiteral("com.example.vornell")}, 1, ""},
        {"ps lists pids and command lines", {{"/processes", processes}}, QStringLiteral("ps"),
         {QStringLiteral("-axww"), QStringLiteral("-o"), QStringLiteral("pid="), QStringLiteral("-o"), QStringLiteral("command=")}, 0,
         "  812 /Applications/ClashX.app/Contents/MacOS/ClashX\n"
         "  901 /Applications/Brindlewave.app/Contents/MacOS/BrindlewaveCore /tmp/VornellSocket_42.sock\n"},
        {"unsupported arguments", {}, QStringLiteral("ps"), {QStringLiteral("aux")}, 64, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        for (const auto &[pointer, value] : row.setup)
            set(pointer, value);
        const ProcessResult r = run(row.program, row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << err(r);
        EXPECT_EQ(out(r), row.out);
    }

    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    const std::string route = out(run(QStringLiteral("route"), {QStringLiteral("-n"), QStringLiteral("get"), QStringLiteral("default")}));
    EXPECT_NE(route.find("\n  interface: en0\n"), std::string::npos);
    const std::string ifconfig = out(run(QStringLiteral("/sbin/ifconfig"), {}));
    EXPECT_NE(ifconfig.find("\nutun0: flags="), std::string::npos);
    EXPECT_NE(out(run(QStringLiteral("/usr/sbin/ioreg"), {QStringLiteral("-rd1"), QStringLiteral("-c"), QStringLiteral("IOPlatformExpertDevice")}))
                  .find("\"IOPlatformUUID\" = \"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\""),
              std::string::npos);
    const ProcessResult absent = run(QStringLiteral("defaults"), {QStringLiteral("delete"), QStringLiteral("com.example.gone")});
    EXPECT_EQ(err(absent), "Domain (com.example.gone) not found.\nDefaults have not been changed.\n");
}

TEST_F(MacosToolsTest, RelocationToolsCopyVerifyAndClearQuarantine)
{
    const QString app = statePath(QStringLiteral("Volumes/Brindlewave/Brindlewave.app"));
    ASSERT_TRUE(writeFile(app + QStringLiteral("/Contents/Info.plist"), infoPlist("com.example.brindlewave", "42")));
    ASSERT_TRUE(writeFile(app + QStringLiteral("/Contents/MacOS/Brindlewave"), "#!/bin/sh\n"));
    ASSERT_TRUE(writeFile(app + QStringLiteral("/Contents/_fake_codesign"), "valid\n"));
    ASSERT_TRUE(writeFile(app + QStringLiteral("/Contents/_fake_seal"),
                          QCryptographicHash::hash(infoPlist("com.example.brindlewave", "42"), QCryptographicHash::Sha256).toHex() +
                              " Info.plist\n"));
    set("/quarantine", {app.toStdString(), (app + QStringLiteral("/Contents/MacOS/Brindlewave")).toStdString(), "/elsewhere"});

    // A link inside the bundle is copied as a link; what it points at stays untouched.
    const QString linked = statePath(QStringLiteral("build/brindlewave"));
    ASSERT_TRUE(writeFile(linked, "the real executable"));
    ASSERT_TRUE(QFile::link(linked, app + QStringLiteral("/Contents/MacOS/brindlewave")));
    ASSERT_TRUE(writeFile(app + QStringLiteral("/Contents/_fake_team"), "TEAM1\n"));

    const QString target = statePath(QStringLiteral("Applications/.qzt-move.1.abc"));
    ASSERT_EQ(run(QStringLiteral("/usr/bin/ditto"), {app, target}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Contents/MacOS/Brindlewave")));
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/Contents/MacOS/brindlewave")).symLinkTarget(), linked);
    EXPECT_TRUE(QFileInfo(linked).isFile());
    EXPECT_FALSE(QFileInfo(linked).isSymLink());

    // The signing team travels with the copy.
    ProcessResult team = run(QStringLiteral("codesign"), {QStringLiteral("-dv"), QStringLiteral("--verbose=2"), target});
    EXPECT_EQ(team.exitCode, 0);
    EXPECT_NE(err(team).find("\nTeamIdentifier=TEAM1\n"), std::string::npos) << err(team);
    set("/codesignTeam", {{target.toStdString(), "TEAM9"}});
    team = run(QStringLiteral("codesign"), {QStringLiteral("-dv"), target});
    EXPECT_NE(err(team).find("\nTeamIdentifier=TEAM9\n"), std::string::npos) << err(team);
    team = run(QStringLiteral("codesign"), {QStringLiteral("-dv"), linked});
    EXPECT_NE(err(team).find("\nTeamIdentifier=not set\n"), std::string::npos) << err(team);

    const QStringList read = {QStringLiteral("read"), target + QStringLiteral("/Contents/Info")};
    ProcessResult r = run(QStringLiteral("/usr/bin/defaults"), read + QStringList{QStringLiteral("CFBundleIdentifier")});
    EXPECT_EQ(out(r), "com.example.brindlewave\n");
    EXPECT_EQ(out(run(QStringLiteral("defaults"), read + QStringList{QStringLiteral("CFBundleVersion")})), "42\n");
    r = run(QStringLiteral("defaults"), read + QStringList{QStringLiteral("CFBundleShortVersionString")});
    EXPECT_EQ(r.exitCode, 1);

    const QStringList verify = {QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict")};
    EXPECT_EQ(run(QStringLiteral("/usr/bin/codesign"), verify + QStringList{target}).exitCode, 0);
    set("/codesign", {{target.toStdString(), "invalid"}});
    r = run(QStringLiteral("codesign"), verify + QStringList{target});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(err(r), target.toStdString() + ": a sealed resource is missing or invalid\n");

    ASSERT_EQ(run(QStringLiteral("/usr/bin/xattr"), {QStringLiteral("-dr"), QStringLiteral("com.apple.quarantine"), app}).exitCode, 0);
    EXPECT_EQ(state("/quarantine"), Json({"/elsewhere"}));

    // A copy cut short still exits 0, as a full disk can leave it.
    set("/ditto/maxFiles", 1);
    const QString partial = statePath(QStringLiteral("partial.app"));
    ASSERT_EQ(run(QStringLiteral("ditto"), {app, partial}).exitCode, 0);
    EXPECT_EQ(QDir(partial + QStringLiteral("/Contents")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A bundle is signed only as far as its seal says, as on macOS: without one
// it is unsigned, whatever its marker says, and a file changed after signing,
// or reached through a link, breaks the signature; a verdict the state gives
// for the path still wins.
TEST_F(MacosToolsTest, CodesignVerifiesABundleOnlyAsItsSealSays)
{
    const QString app = statePath(QStringLiteral("Volumes/Brindlewave/Brindlewave.app"));
    const QString core = app + QStringLiteral("/Contents/MacOS/BrindlewaveCore");
    ASSERT_TRUE(writeFile(core, "#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE(writeFile(app + QStringLiteral("/Contents/_fake_seal"),
                          QCryptographicHash::hash("#!/bin/sh\nexit 0\n", QCryptographicHash::Sha256).toHex() +
                              " MacOS/BrindlewaveCore\n"));
    const QStringList verify = {QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"), app};
    EXPECT_EQ(run(QStringLiteral("codesign"), verify).exitCode, 0);

    const QString unsealed = statePath(QStringLiteral("Unsealed.app"));
    ASSERT_TRUE(writeFile(unsealed + QStringLiteral("/Contents/MacOS/BrindlewaveCore"), "#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE(writeFile(unsealed + QStringLiteral("/Contents/_fake_codesign"), "valid\n"));
    ProcessResult r = run(QStringLiteral("codesign"), {QStringLiteral("--verify"), QStringLiteral("--deep"),
                                                        QStringLiteral("--strict"), unsealed});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(err(r), unsealed.toStdString() + ": code object is not signed at all\n");

    const QString copy = statePath(QStringLiteral("Applications/Brindlewave.app"));
    ASSERT_EQ(run(QStringLiteral("ditto"), {app, copy}).exitCode, 0);
    EXPECT_EQ(run(QStringLiteral("codesign"), {QStringLiteral("--verify"), copy}).exitCode, 0);

    const std::string broken = app.toStdString() + ": a sealed resource is missing or invalid\nfile modified: " +
                               core.toStdString() + "\n";
    ASSERT_TRUE(writeFile(core, "#!/bin/sh\necho a core the image did not hold\n"));
    r = run(QStringLiteral("codesign"), verify);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(err(r), broken);
    // Gone, or a link in its place, is no better.
    ASSERT_TRUE(QFile::remove(core));
    EXPECT_EQ(err(run(QStringLiteral("codesign"), verify)), broken);
    ASSERT_TRUE(QFile::link(copy + QStringLiteral("/Contents/MacOS/BrindlewaveCore"), core));
    EXPECT_EQ(err(run(QStringLiteral("codesign"), verify)), broken);
    // So is a folder on the way that is a link to an intact one elsewhere.
    ASSERT_TRUE(QFile::remove(core));
    ASSERT_TRUE(QDir(app + QStringLiteral("/Contents/MacOS")).removeRecursively());
    ASSERT_TRUE(QFile::link(copy + QStringLiteral("/Contents/MacOS"), app + QStringLiteral("/Contents/MacOS")));
    EXPECT_EQ(err(run(QStringLiteral("codesign"), verify)), broken);

    set("/codesign", {{app.toStdString(), "valid"}});
    EXPECT_EQ(run(QStringLiteral("codesign"), verify).exitCode, 0);
}

// The root script reads its copy's identifier, version and build through
// plutil, by a path relative to its folder.
TEST_F(MacosToolsTest, PlutilExtractsATopLevelValueOfAPropertyList)
{
    const QString plist = statePath(QStringLiteral("Brindlewave.app/Contents/Info.plist"));
    ASSERT_TRUE(writeFile(plist, infoPlist("com.example.a&amp;b", "42")));
    const auto extract = [&](const char *key, const char *format) {
        ProcessRequest request{.program = toolDir() + QStringLiteral("/plutil"),
                               .arguments = {QStringLiteral("-extract"), QString::fromLatin1(key), QString::fromLatin1(format),
                                             QStringLiteral("-o"), QStringLiteral("-"),
                                             QStringLiteral("Brindlewave.app/Contents/Info.plist")},
                               .workingDirectory = statePath(QString())};
        return runTask(processRunner().run(std::move(request)));
    };
    ProcessResult r = extract("CFBundleIdentifier", "xml1");
    EXPECT_EQ(r.exitCode, 0) << err(r);
    EXPECT_NE(out(r).find("<plist version=\"1.0\">\n<string>com.example.a&amp;b</string>\n</plist>\n"), std::string::npos)
        << out(r);
    EXPECT_EQ(out(extract("CFBundleIdentifier", "raw")), "com.example.a&b\n");
    EXPECT_EQ(out(extract("CFBundleVersion", "raw")), "42\n");
    r = extract("CFBundleShortVersionString", "xml1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(err(r), "Brindlewave.app/Contents/Info.plist: Could not extract value, error: No value at that key path or "
                      "invalid key path: CFBundleShortVersionString\n");
    ASSERT_TRUE(QFile::remove(plist));
    EXPECT_EQ(extract("CFBundleVersion", "xml1").exitCode, 1);
}

// The client reads the attribute itself, so the stand-in's removal must take
// the real one as well, unless the state keeps it on purpose.
TEST_F(MacosToolsTest, CodesignDisplaysAPlainExecutableWithItsCodeDirectoryHash)
{
    const QString exe = statePath(QStringLiteral("bin/BrindlewaveCore"));
    ASSERT_TRUE(writeFile(exe, "core bytes"));
    const std::string hash =
        QCryptographicHash::hash("core bytes", QCryptographicHash::Sha256).left(20).toHex().toStdString();

    ProcessResult shown = run(QStringLiteral("codesign"), {QStringLiteral("-dv"), QStringLiteral("--verbose=4"), exe});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(err(shown).find("\nIdentifier=BrindlewaveCore\n"), std::string::npos) << err(shown);
    EXPECT_NE(err(shown).find("\nCDHash=" + hash + "\n"), std::string::npos) << err(shown);

    // The state's entry wins over the file's own hash.
    set("/codesignCdhash", {{exe.toStdString(), "0a0b"}});
    shown = run(QStringLiteral("codesign"), {QStringLiteral("-dv"), QStringLiteral("--verbose=4"), exe});
    EXPECT_NE(err(shown).find("\nCDHash=0a0b\n"), std::string::npos) << err(shown);
}

TEST_F(MacosToolsTest, XattrRemovalAlsoClearsTheRealAttributeUnlessSticky)
{
    const QString app = statePath(QStringLiteral("Applications/Brindlewave.app"));
    const QString binary = app + QStringLiteral("/Contents/MacOS/Brindlewave");
    ASSERT_TRUE(writeFile(binary, "#!/bin/sh\n"));
    const auto tag = [](const QString &path) {
        return ::setxattr(QFile::encodeName(path).constData(), "user.com.apple.quarantine", "0081;", 5, 0) == 0;
    };
    const auto tagged = [](const QString &path) {
        return ::getxattr(QFile::encodeName(path).constData(), "user.com.apple.quarantine", nullptr, 0) >= 0;
    };
    if (!tag(app) || !tag(binary))
        GTEST_SKIP() << "user extended attributes are not supported here";
    const QStringList removeAll = {QStringLiteral("-dr"), QStringLiteral("com.apple.quarantine"), app};

    set("/xattr/sticky", true);
    ASSERT_EQ(run(QStringLiteral("xattr"), removeAll).exitCode, 0);
    EXPECT_TRUE(tagged(app) && tagged(binary));

    set("/xattr/sticky", false);
    ASSERT_EQ(run(QStringLiteral("xattr"), {QStringLiteral("-d"), QStringLiteral("com.apple.quarantine"), app}).exitCode, 0);
    EXPECT_FALSE(tagged(app));
    EXPECT_TRUE(tagged(binary));
    ASSERT_EQ(run(QStringLiteral("xattr"), removeAll).exitCode, 0);
    EXPECT_FALSE(tagged(binary));
}

TEST_F(MacosToolsTest, OpenFailsFirstThenRecords)
{
    const QString app = statePath(QStringLiteral("Brindlewave.app"));
    ASSERT_TRUE(QDir().mkpath(app));
    set("/open/failFirst", 2);
    const std::pair<QStringList, int> calls[] = {
        {{app}, 1}, {{app}, 1}, {{app}, 0}, {{QStringLiteral("-R"), app}, 0},
        {{QStringLiteral("-n"), app}, 0}, {{QStringLiteral("x-apple.systempreferences:com.apple.preference.security")}, 0},
        {{statePath(QStringLiteral("missing"))}, 1},
    };
    for (const auto &[args, code] : calls) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(run(QStringLiteral("/usr/bin/open"), args).exitCode, code);
    }
    EXPECT_EQ(invocations().size(), std::size(calls));
}

TEST_F(MacosToolsTest, DiskImagesMountUnderTheVolumesRootAndDetach)
{
    const QString source = statePath(QStringLiteral("dmg-root"));
    ASSERT_TRUE(writeFile(source + QStringLiteral("/Brindlewave.app/Contents/Info.plist"), infoPlist("com.example.brindlewave", "43")));
    const QString image = statePath(QStringLiteral("update_2.0.dmg"));
    ASSERT_TRUE(writeFile(image, "dmg"));
    const QString volumes = statePath(QStringLiteral("Volumes"));
    set("/volumesRoot", volumes.toStdString());
    set("/images", {{image.toStdString(), {{"volumeName", "Brindlewave"}, {"source", source.toStdString()}}}});

    const QStringList attach = {QStringLiteral("attach"), QStringLiteral("-nobrowse"), QStringLiteral("-readonly"), QStringLiteral("-plist"), image};
    const std::string first = out(run(QStringLiteral("hdiutil"), attach));
    const std::string mountKey = "<key>mount-point</key>\n\t\t\t<string>";
    EXPECT_NE(first.find(mountKey + volumes.toStdString() + "/Brindlewave</string>"), std::string::npos);
    EXPECT_TRUE(QFileInfo::exists(volumes + QStringLiteral("/Brindlewave/Brindlewave.app/Contents/Info.plist")));
    // A stale mount makes the next one "<name> 1".
    const std::string second = out(run(QStringLiteral("hdiutil"), attach));
    const QString stale = volumes + QStringLiteral("/Brindlewave 1");
    EXPECT_NE(second.find(mountKey + stale.toStdString() + "</string>"), std::string::npos);

    set("/hdiutil/busy", {stale.toStdString()});
    EXPECT_EQ(run(QStringLiteral("hdiutil"), {QStringLiteral("detach"), stale, QStringLiteral("-quiet")}).exitCode, 16);
    EXPECT_EQ(run(QStringLiteral("hdiutil"), {QStringLiteral("detach"), stale, QStringLiteral("-force"), QStringLiteral("-quiet")}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(state("/mounts").size(), 1u);

    set("/images", {{image.toStdString(), {{"volumeName", "Brindlewave"}, {"source", source.toStdString()}, {"attach", "noMountPoint"}}}});
    EXPECT_EQ(out(run(QStringLiteral("hdiutil"), attach)).find("mount-point"), std::string::npos);
    const ProcessResult unknown = run(QStringLiteral("hdiutil"), {QStringLiteral("attach"), QStringLiteral("-plist"), source});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(err(unknown), "hdiutil: attach failed - image not recognized\n");
}

TEST_F(MacosToolsTest, FaultRulesMatchByPatternAndWearOut)
{
    addFault({{"tool", "sysctl"}, {"regex", "arm64$"}, {"times", 2}, {"exit", 1}, {"stderr", "boom\n"}});
    addFault({{"tool", "ps"}, {"stdout", "garbage\n"}});
    const QStringList arch = {QStringLiteral("-n"), QStringLiteral("hw.optional.arm64")};
    for (int i = 0; i < 2; ++i) {
        const ProcessResult r = run(QStringLiteral("sysctl"), arch);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(err(r), "boom\n");
    }
    EXPECT_EQ(out(run(QStringLiteral("sysctl"), arch)), "1\n");
    EXPECT_EQ(out(run(QStringLiteral("ps"), {QStringLiteral("-eo"), QStringLiteral("comm")})), "garbage\n");
    EXPECT_EQ(state("/faults").size(), 1u);

    // The elevated helpers wrap their command; what they run is recorded.
    const ProcessResult wrapped = run(QStringLiteral("/bin/launchctl"), {QStringLiteral("asuser"), QStringLiteral("501"), QStringLiteral("/bin/sh"),
                                                                           QStringLiteral("-c"), QStringLiteral("echo ran; exit 3")});
    EXPECT_EQ(wrapped.exitCode, 3);
    EXPECT_EQ(out(wrapped), "ran\n");
    EXPECT_EQ(invocations().back()["exec"], Json({"/bin/sh", "-c", "echo ran; exit 3"}));
    EXPECT_EQ(run(QStringLiteral("/usr/bin/sudo"), {QStringLiteral("-u"), QStringLiteral("tester"), QStringLiteral("/bin/sh"),
                                                     QStringLiteral("-c"), QStringLiteral("exit 5")}).exitCode, 5);
    EXPECT_EQ(invocations().back()["tool"], "sudo");
}

TEST_F(MacosToolsTest, DetachedStartsAndBackgroundedAdminScriptsLeaveNothingHolding)
{
    // The detached start goes through the locator as well.
    const QString app = statePath(QStringLiteral("Brindlewave.app"));
    ASSERT_TRUE(QDir().mkpath(app));
    ASSERT_TRUE(processRunner().startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-n"), app}).has_value());
    ASSERT_TRUE(waitUntil([&] { return !invocations().empty(); }));
    EXPECT_EQ(invocations().front()["argv"], Json({"-n", app.toStdString()}));

    // The update helper is started in the background with its output in a
    // log; osascript returns at once while the helper goes on elevated.
    const QString helper = statePath(QStringLiteral("helper.sh"));
    const QString log = statePath(QStringLiteral("update.log"));
    const QString flag = statePath(QStringLiteral("started.flag"));
    ASSERT_TRUE(writeFile(helper, QByteArray("sleep 1; echo \"elevated=$FAKE_MACOS_ELEVATED\"; : > '") + QFile::encodeName(flag) + "'\n"));
    const QString command = QStringLiteral("(/bin/bash '") + helper + QStringLiteral("' </dev/null >'") + log +
                            QStringLiteral("' 2>&1 &) </dev/null");
    const ProcessResult r = run(QStringLiteral("osascript"),
                                {QStringLiteral("-e"), QStringLiteral("do shell script \"") + command + QStringLiteral("\" with administrator privileges")},
                                2000);
    EXPECT_EQ(r.exitCode, 0) << err(r);
    EXPECT_FALSE(QFileInfo::exists(flag));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(flag); }));
    QFile output(log);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    EXPECT_EQ(output.readAll(), QByteArray("elevated=1\n"));
}

// A networksetup write held up by a delay is a live process, as a slow one
// is on a Mac: ps lists it by its macOS path while it waits, a signal ends
// it before its change lands, and a tool of another simulated machine is
// not in this machine's list.
TEST_F(MacosToolsTest, ADelayedToolIsARunningProcessThatPsListsAndASignalEnds)
{
    addFault({{"tool", "networksetup"}, {"args", {"-setsecurewebproxy", "**"}}, {"delay_ms", 20000}});
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const auto startDelayed = [](const QString &service, const QString &machine) {
        QProcess process;
        process.setProgram(toolDir() + QStringLiteral("/networksetup"));
        process.setArguments({QStringLiteral("-setsecurewebproxy"), service, QStringLiteral("127.0.0.1"), QStringLiteral("7890")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MACOS_FAKE_DIR"), machine);
        process.setProcessEnvironment(environment);
        qint64 pid = 0;
        EXPECT_TRUE(process.startDetached(&pid));
        return pid;
    };
    const QStringList listing = {QStringLiteral("-axww"), QStringLiteral("-o"), QStringLiteral("pid="), QStringLiteral("-o"),
                                 QStringLiteral("command=")};
    const QString elsewhere = other.path();
    ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("/state.json"), R"({"faults":[{"tool":"networksetup","delay_ms":20000}]})"));
    const qint64 theirs = startDelayed(QStringLiteral("Wi-Fi"), elsewhere);
    const qint64 ours = startDelayed(QStringLiteral("Thunderbolt Bridge"), m_state.path());
    ASSERT_GT(ours, 0);
    const std::string line = std::to_string(ours) + " /usr/sbin/networksetup -setsecurewebproxy Thunderbolt Bridge 127.0.0.1 7890\n";
    ASSERT_TRUE(waitUntil([&] { return out(run(QStringLiteral("ps"), listing)).find(line) != std::string::npos; }, 10000))
        << out(run(QStringLiteral("ps"), listing));
    EXPECT_EQ(out(run(QStringLiteral("ps"), listing)).find(std::to_string(theirs) + " "), std::string::npos);

    ASSERT_EQ(::kill(pid_t(ours), SIGTERM), 0);
    ASSERT_EQ(::kill(pid_t(theirs), SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return out(run(QStringLiteral("ps"), listing)).empty(); }, 10000));
    EXPECT_EQ(state("/network/services/1/secure")["enabled"], false) << "the ended write never landed";
}

namespace {

class NoSystemGuid final : public DeviceInformation
{
public:
    QString systemGuid() const override { return {}; }
};

} // namespace

TEST_F(MacosToolsTest, WithoutASystemGuidTheMachineIdentifierComesFromIoregOrNotAtAll)
{
    NoSystemGuid noGuid;
    const ScopedOverride useNoGuid(installedDeviceInformation(), static_cast<DeviceInformation *>(&noGuid));
    set("/ioreg/IOPlatformUUID", "A1B2C3D4-0000-1111-2222-333344445555");
    MachineIdentifier answered;
    EXPECT_EQ(runTask(answered.resolve()), QStringLiteral("A1B2C3D4-0000-1111-2222-333344445555"));

    // A tool that never answers is given up after its limit: no identifier.
    addFault({{"tool", "ioreg"}, {"hang", true}});
    MachineIdentifier hanging;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(runTask(hanging.resolve()), std::nullopt);
    EXPECT_GE(elapsed.elapsed(), kIoregLimitMs - 100);
    EXPECT_LT(elapsed.elapsed(), kIoregLimitMs + 2000);
}
