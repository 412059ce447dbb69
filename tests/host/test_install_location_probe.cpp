#include "bundle_info.h"
#include "install_location_fixture.h"

#include <QFileInfo>

#include <limits>

using namespace bw;
using namespace bw::host;
using bw::host::install_test::makeBundle;
using bw::host::install_test::writeFile;

namespace {

class InstallLocationProbeTest : public install_test::InstallLocationFixture
{
};

QStringList candidatePaths(const QVariantMap &scan)
{
    QStringList paths;
    for (const QVariant &c : scan.value(QStringLiteral("candidates")).toList())
        paths.append(c.toMap().value(QStringLiteral("path")).toString());
    paths.sort();
    return paths;
}

QVariantMap candidateAt(const QVariantMap &scan, const QString &path)
{
    for (const QVariant &c : scan.value(QStringLiteral("candidates")).toList()) {
        if (c.toMap().value(QStringLiteral("path")).toString() == path)
            return c.toMap();
    }
    return {};
}

} // namespace

TEST_F(InstallLocationProbeTest, ProbeFactsOfTheOwnBundle)
{
    EXPECT_EQ(InstallLocationProbe::probeMap(context),
              (QVariantMap{{"isDevBuild", false},
                           {"bundleResolves", true},
                           {"isNested", false},
                           {"isReadOnlyVolume", false},
                           {"isTranslocated", false}}));

    context.ownBundlePath = path("src/Build/Products/Debug/Brindlewave.app");
    EXPECT_TRUE(InstallLocationProbe::isDevBuild(context));
    context.ownBundlePath = path("Library/DerivedData/x/Build/Products/Debug/Brindlewave.app");
    EXPECT_TRUE(InstallLocationProbe::isDevBuild(context));
    context.ownBundlePath = path("build/products/Brindlewave.app");
    EXPECT_FALSE(InstallLocationProbe::isDevBuild(context));

    // Only a lower-case ".app" resolves, although each of these has its list.
    for (const char *name : {"Upper.APP", "NoExtension"}) {
        makeBundle(applications(name), "com.brindlewave.client");
        EXPECT_FALSE(InstallLocationProbe::bundleResolves(applications(name))) << name;
    }
    EXPECT_FALSE(InstallLocationProbe::bundleResolves(applications("Missing.app")));

    makeBundle(applications("Outer.app/Contents/Resources/Inner.app"), "com.brindlewave.client");
    EXPECT_TRUE(InstallLocationProbe::isNested(applications("Outer.app/Contents/Resources/Inner.app")));
    EXPECT_FALSE(InstallLocationProbe::isNested(applications("Outer.app")));
    EXPECT_FALSE(InstallLocationProbe::isNested(QStringLiteral("/Brindlewave.app")));

    QString asked;
    context.isReadOnlyVolume = [&asked](const QString &p) {
        asked = p;
        return true;
    };
    context.ownBundlePath = applications("Outer.app");
    EXPECT_TRUE(InstallLocationProbe::probeMap(context).value("isReadOnlyVolume").toBool());
    EXPECT_EQ(asked, applications("Outer.app"));
}

TEST_F(InstallLocationProbeTest, OwnBundleComesFromTheSettingTheAppFolderOrTheExecutableFolder)
{
    EXPECT_EQ(ownBundlePath("/opt/x/../Brindlewave.app", "/usr/bin/brindlewave"), "/opt/Brindlewave.app");
    EXPECT_EQ(ownBundlePath({}, "/Applications/Brindlewave.app/Contents/MacOS/brindlewave"),
              "/Applications/Brindlewave.app");
    EXPECT_EQ(ownBundlePath({}, "/work/build/bin/brindlewave"), "/work/build/bin");
    EXPECT_EQ(ownBundlePath({}, "/work/Contents/MacOS/brindlewave"), "/work/Contents/MacOS");
}

TEST_F(InstallLocationProbeTest, CandidateFactsFollowWhatLiesAtThePath)
{
    const auto facts = [](const char *identity, qint64 build, bool running) {
        return QVariantMap{{"identity", identity}, {"build", build}, {"running", running}};
    };
    makeBundle(applications("Brindlewave.app"), "com.brindlewave.client", "250");
    makeBundle(applications("Other.app"), "com.example.other", "7");
    ASSERT_TRUE(QDir().mkpath(applications("Plain.app")));
    ASSERT_TRUE(QFile::link(applications("Brindlewave.app"), applications("Link.app")));
    writeFile(applications("Binary.app/Contents/Info.plist"), QByteArray("bplist00\xd1\x01\x02", 11));
    writeFile(applications("Broken.app/Contents/Info.plist"),
              "<plist><dict><key>CFBundleIdentifier</key><string>com.brindlewave.client</string>");
    writeFile(applications("Nested.app/Contents/Info.plist"),
              "<plist><dict><key>Inner</key><dict><key>CFBundleIdentifier</key><string>x</string></dict>"
              "</dict></plist>");

    const struct
    {
        std::optional<QString> path;
        bool running;
        QVariantMap expected;
    } rows[] = {
        {applications("Brindlewave.app"), true, facts("sameBundle", 250, true)},
        {applications("Other.app"), false, facts("differentBundle", 7, false)},
        {applications("Link.app"), true, facts("unreadable", 0, true)},
        {applications("Plain.app"), false, facts("unreadable", 0, false)},
        {applications("Binary.app"), false, facts("unreadable", 0, false)},
        {applications("Broken.app"), false, facts("unreadable", 0, false)},
        {applications("Nested.app"), false, facts("unreadable", 0, false)},
        {applications("Nowhere.app"), false, facts("absent", 0, false)},
        {QString(), true, facts("absent", 0, true)},
        {std::nullopt, true, facts("absent", 0, false)},
    };
    for (const auto &row : rows)
        EXPECT_EQ(InstallLocationProbe::probeCandidate(context, row.path, row.running), row.expected)
            << (row.path ? row.path->toStdString() : "no path");
}

TEST_F(InstallLocationProbeTest, BuildNumbersAreStrictSigned64BitDecimals)
{
    const struct
    {
        const char *text;
        qint64 build;
    } rows[] = {
        {"1234", 1234}, {"0042", 42}, {"+7", 7}, {"-3", -3}, {"1.2.3", 0}, {" 12", 0}, {"12 ", 0}, {"", 0},
        {"+", 0}, {"-", 0}, {"+-1", 0}, {"--1", 0}, {"12a", 0}, {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()}, {"9223372036854775808", 0},
        {"99999999999999999999", 0}, {"\xd9\xa1\xd9\xa2", 0},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(parseBuildNumber(QString::fromUtf8(row.text)), row.build) << '"' << row.text << '"';
        makeBundle(applications("Versioned.app"), "com.brindlewave.client", row.text);
        EXPECT_EQ(InstallLocationProbe::build(applications("Versioned.app")), row.build) << '"' << row.text << '"';
    }
}

TEST_F(InstallLocationProbeTest, ScanListsOnlyRealCopiesOfThisApplication)
{
    makeBundle(applications("Brindlewave.app"), "com.brindlewave.client", "300");
    makeBundle(applications("Brindlewave 2.app"), "com.brindlewave.client", "200");
    makeBundle(applications("Other.app"), "com.example.other");
    makeBundle(applications("NoId.app"), nullptr);
    ASSERT_TRUE(QFile::link(applications("Brindlewave.app"), applications("Linked.app")));
    makeBundle(applications("Brindlewave.APP"), "com.brindlewave.client");
    ASSERT_TRUE(QDir().mkpath(applications(".qzt-move.1234")));
    makeBundle(applications(".qzt-move.5678.app"), "com.brindlewave.client");
    const QString userCopy = QDir(context.roots.userApplicationsDir).filePath("Brindlewave.app");
    makeBundle(userCopy, "com.brindlewave.client", "150");

    const QString installed = applications("Brindlewave.app");
    QVariantMap scan = InstallLocationProbe::scanInstalledCopies(context, {installed});
    EXPECT_EQ(scan.value("status"), "ok");
    EXPECT_TRUE(scan.value("dirErrors").toMap().isEmpty());
    QStringList expected{installed, applications("Brindlewave 2.app"), userCopy};
    expected.sort();
    EXPECT_EQ(candidatePaths(scan), expected);
    QStringList stale = scan.value("staleTemps").toStringList();
    stale.sort();
    EXPECT_EQ(stale, (QStringList{applications(".qzt-move.1234"), applications(".qzt-move.5678.app")}));

    EXPECT_EQ(candidateAt(scan, installed), (QVariantMap{{"path", installed},
                                                         {"identity", "sameBundle"},
                                                         {"build", qint64(300)},
                                                         {"running", true},
                                                         {"underApplications", true},
                                                         {"isCanonicalName", true}}));
    EXPECT_FALSE(candidateAt(scan, applications("Brindlewave 2.app")).value("isCanonicalName").toBool());
    EXPECT_FALSE(candidateAt(scan, applications("Brindlewave 2.app")).value("running").toBool());
    EXPECT_FALSE(candidateAt(scan, userCopy).value("underApplications").toBool());
    // The only other copy runs from a listed candidate.
    EXPECT_FALSE(scan.value("otherInstanceRunning").toBool());

    // A copy running from somewhere else while the installed ones are idle.
    scan = InstallLocationProbe::scanInstalledCopies(context, {path("Elsewhere/Brindlewave.app")});
    EXPECT_TRUE(scan.value("otherInstanceRunning").toBool());
    EXPECT_FALSE(candidateAt(scan, installed).value("running").toBool());
    EXPECT_FALSE(InstallLocationProbe::scanInstalledCopies(context, {}).value("otherInstanceRunning").toBool());
}

TEST_F(InstallLocationProbeTest, ScanOfMissingAndUnreadableFolders)
{
    EXPECT_EQ(InstallLocationProbe::scanInstalledCopies(context, {}),
              (QVariantMap{{"status", "ok"},
                           {"dirErrors", QVariantMap()},
                           {"candidates", QVariantList()},
                           {"staleTemps", QStringList()},
                           {"otherInstanceRunning", false}}));

    writeFile(context.roots.applicationsDir, "not a folder");
    const QString userCopy = QDir(context.roots.userApplicationsDir).filePath("Brindlewave.app");
    makeBundle(userCopy, "com.brindlewave.client");
    const QVariantMap scan = InstallLocationProbe::scanInstalledCopies(context, {});
    EXPECT_EQ(scan.value("status"), "partial");
    const QVariantMap errors = scan.value("dirErrors").toMap();
    ASSERT_EQ(errors.keys(), QStringList{context.roots.applicationsDir});
    EXPECT_TRUE(errors.first().toString().contains("Not a directory")) << errors.first().toString().toStdString();
    EXPECT_EQ(candidatePaths(scan), QStringList{userCopy});
}

TEST_F(InstallLocationProbeTest, CanonicalNameFallsBackToTheRunningFolder)
{
    EXPECT_EQ(InstallLocationProbe::canonicalBundleDirName(context), "Brindlewave.app");
    for (const char *name : {static_cast<const char *>(""), "a/b", static_cast<const char *>(nullptr)}) {
        context.ownBundlePath = path("Downloads/Renamed Copy.app");
        makeBundle(context.ownBundlePath, "com.brindlewave.client", "1", name);
        EXPECT_EQ(InstallLocationProbe::canonicalBundleDirName(context), "Renamed Copy.app") << (name ? name : "none");
    }
}

TEST_F(InstallLocationProbeTest, ReplaceMovesOnlyARealFolderOntoNothing)
{
    const QString dir = context.roots.applicationsDir;
    const QString temp = applications(".qzt-move.1.app");
    const QString dest = applications("Brindlewave.app");
    makeBundle(temp, "com.brindlewave.client");

    EXPECT_EQ(InstallLocationProbe::atomicReplace(context, temp, dest),
              (QVariantMap{{"status", "committed"}, {"resultingPath", dest}}));
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(QFileInfo::exists(dest + "/Contents/Info.plist"));
    EXPECT_TRUE(log().isEmpty());

    // Given back exactly as passed, not standardised.
    makeBundle(temp, "com.brindlewave.client");
    const QString oddDest = dir + "//Fresh.app";
    EXPECT_EQ(InstallLocationProbe::atomicReplace(context, temp, oddDest).value("resultingPath"), oddDest);
}

TEST_F(InstallLocationProbeTest, ReplaceRefusesOrFailsAndTouchesNothing)
{
    const QString dir = context.roots.applicationsDir;
    const QString temp = applications(".qzt-move.1.app");
    makeBundle(temp, "com.brindlewave.client");
    makeBundle(applications("Installed.app"), "com.brindlewave.client", "5");
    ASSERT_TRUE(QDir().mkpath(applications("Empty.app")));
    ASSERT_TRUE(QFile::link(applications("gone"), applications("Dangling.app")));
    writeFile(applications(".qzt-move.file"), "x");
    ASSERT_TRUE(QFile::link(temp, applications(".qzt-move.link")));

    const struct
    {
        QString temp;
        QString dest;
        const char *status;
        QString error;
    } rows[] = {
        {dir + "/./.qzt-move.1.app", applications("New.app"), "refused",
         QString("temp/dest not same-parent (temp=%1/./.qzt-move.1.app dest=%2)").arg(dir, applications("New.app"))},
        {applications(".qzt-move.none"), applications("New.app"), "failed",
         "temp missing at commit: " + applications(".qzt-move.none")},
        {applications(".qzt-move.file"), applications("New.app"), "refused", "temp is not a directory (type=NSFileTypeRegular)"},
        {applications(".qzt-move.link"), applications("New.app"), "refused",
         "temp is not a directory (type=NSFileTypeSymbolicLink)"},
        {temp, applications("Installed.app"), "refused", "dest already exists (type=NSFileTypeDirectory); no-clobber, refusing"},
        {temp, applications("Empty.app"), "refused", "dest already exists (type=NSFileTypeDirectory); no-clobber, refusing"},
        {temp, applications("Dangling.app"), "refused",
         "dest already exists (type=NSFileTypeSymbolicLink); no-clobber, refusing"},
    };
    for (const auto &row : rows) {
        clearLog();
        const QVariantMap result = InstallLocationProbe::atomicReplace(context, row.temp, row.dest);
        EXPECT_EQ(result, (QVariantMap{{"status", row.status}, {"error", row.error}})) << row.error.toStdString();
        EXPECT_EQ(log(), QStringList{QString("[install-location] atomicReplace %1: %2").arg(row.status, row.error)});
    }
    EXPECT_TRUE(QFileInfo::exists(temp + "/Contents/Info.plist"));
    EXPECT_FALSE(QFileInfo::exists(applications("New.app")));
    EXPECT_EQ(InstallLocationProbe::build(applications("Installed.app")), 5);
    EXPECT_TRUE(QDir(applications("Empty.app")).isEmpty());
    EXPECT_TRUE(QFileInfo(applications("Dangling.app")).isSymLink());

    // An empty folder that appears after the checks is not replaced either.
    const QString raced = applications("Raced.app");
    context.beforeMove = [raced] { QDir().mkpath(raced); };
    clearLog();
    const QVariantMap result = InstallLocationProbe::atomicReplace(context, temp, raced);
    EXPECT_EQ(result.value("status"), "failed");
    EXPECT_TRUE(result.value("error").toString().startsWith("moveItem failed: ")) << result.value("error").toString().toStdString();
    EXPECT_EQ(log().size(), 1);
    EXPECT_TRUE(QDir(raced).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(temp + "/Contents/Info.plist"));
}
