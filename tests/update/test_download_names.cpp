// What a download run takes from outside text: file names from package URLs,
// the mirror order, and the mirror headers it relies on.

#include "api/dl_endpoint_resolver.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "update/update_download_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace bw;

// The name comes from the last path segment, percent-decoded. When that leaves nothing, a dot
// name, a separator or a NUL, the whole segment is dropped and the version builds
// "update_<version>.dmg" instead. The version is outside text too, so it gets its own replacement
// of unsuitable characters.
TEST(ArtifactFileName, HostileSegmentsFallBackToASafeName)
{
    struct Row
    {
        const char *url;
        const char *version;
        const char *expected;
    };
    // "Brindle%20wave.dmg?x=1#f" loses query and fragment, then decodes to "Brindle wave.dmg".
    // "..%2F..%2Fetc%2Fpasswd" is one segment until decoding shows its slashes, and it falls back
    // rather than being cut down to "passwd". In the version "../../1.5 beta/+x" each slash, blank
    // and plus becomes one underscore while dots stay, giving ".._.._1.5_beta__x". The last row
    // ends in a lone UTF-8 lead byte, which decodes to a replacement character and so also becomes
    // an underscore.
    const Row rows[] = {
        {"https://dl1.brindlewave.test/downloads/Brindlewave-1.5.0.dmg", "1.5.0", "Brindlewave-1.5.0.dmg"},
        {"https://dl1.brindlewave.test/downloads/Brindle%20wave.dmg?x=1#f", "1.5.0", "Brindle wave.dmg"},
        {"https://dl1.brindlewave.test/downloads/", "1.5.0", "update_1.5.0.dmg"},
        {"https://dl1.brindlewave.test", "1.5.0", "update_1.5.0.dmg"},
        {"https://dl1.brindlewave.test/a/..", "1.5.0", "update_1.5.0.dmg"},
        {"https://dl1.brindlewave.test/a/%2E%2E", "1.5.0", "update_1.5.0.dmg"},
        {"https://dl1.brindlewave.test/a/%2e", "1.5.0", "update_1.5.0.dmg"},
        {"https://dl1.brindlewave.test/a/..%2F..%2Fetc%2Fpasswd", "1.5.0", "update_1.5.0.dmg"},
        {"https://dl1.brindlewave.test/a/..%5Cwin.dmg", "1.5.0", "update_1.5.0.dmg"},
        {"https://dl1.brindlewave.test/a/x%00.dmg", "1.5.0", "update_1.5.0.dmg"},
        {"not a url at all %zz", "1.5.0", "update_1.5.0.dmg"},
        {"", "1.5.0", "update_1.5.0.dmg"},
        {"https://dl1.brindlewave.test/", "../../1.5 beta/+x", "update_.._.._1.5_beta__x.dmg"},
        {"https://dl1.brindlewave.test/", "1.5\\0\xE4", "update_1.5_0_.dmg"},
    };
    for (const Row &row : rows) {
        const QString name = artifactFileName(QString::fromUtf8(row.url), QString::fromUtf8(row.version));
        EXPECT_EQ(name, QString::fromUtf8(row.expected)) << row.url;
        // Checked apart from the expected column, so a mistaken edit to the table cannot let a
        // separator or NUL through.
        EXPECT_FALSE(name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(u'\0'))) << row.url;
        // Joined to the download directory, this name would mean its parent.
        EXPECT_NE(name, QStringLiteral(".."));
    }
}

// Points TMPDIR at a directory of the test's own, so the download directory is created there and
// not in the real temporary location.
class DownloadDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        old = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
    }
    // Runs before the members are destroyed, so TMPDIR stops naming the directory before
    // QTemporaryDir deletes it.
    void TearDown() override { qputenv("TMPDIR", old); }
    QTemporaryDir tmp;
    QByteArray old;
};

TEST_F(DownloadDirTest, IsOursAndPrivateAndALinkThereIsRefused)
{
    const std::optional<QString> dir = updateDownloadDir();
    ASSERT_TRUE(dir);
    // The added slash matters: without it a sibling that merely shares the prefix, such as "/t/ab"
    // next to "/t/a", would pass.
    EXPECT_TRUE(dir->startsWith(tmp.path() + u'/'));
    struct stat st{};
    // lstat reports on the entry itself, where stat would follow a link and show the mode of its
    // target.
    ASSERT_EQ(::lstat(QFile::encodeName(*dir).constData(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: everything for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A name in the dir stays inside it, whatever the URL said.
    const QString joined = *dir + u'/' + artifactFileName(QStringLiteral("https://x.test/..%2F..%2Fowned"), QStringLiteral("1"));
    EXPECT_EQ(QFileInfo(joined).absolutePath(), *dir);

    // Someone made the name a link to a directory of theirs first.
    ASSERT_TRUE(QDir(*dir).removeRecursively());
    // A real directory, private and owned by the same user, so the refusal below can only come
    // from the link and not from the target's owner or mode.
    QTemporaryDir elsewhere;
    // The second argument is the name being created. The removal above has to come first, as
    // QFile::link does not replace an existing entry.
    ASSERT_TRUE(QFile::link(elsewhere.path(), *dir));
    QString error;
    EXPECT_FALSE(updateDownloadDir(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(MirrorHeaders, ReadersTakeAnyText)
{
    // A missing header means 60 seconds, and a readable number is held between 1 and 90: "120"
    // gives 90, "0" and "-4" give 1.
    EXPECT_EQ(retryAfterSeconds(std::nullopt), 60);
    EXPECT_EQ(retryAfterSeconds(QByteArray("120")), 90);
    EXPECT_EQ(retryAfterSeconds(QByteArray("0")), 1);
    EXPECT_EQ(retryAfterSeconds(QByteArray(" 7 ")), 7);
    EXPECT_EQ(retryAfterSeconds(QByteArray("-4")), 1);
    EXPECT_EQ(retryAfterSeconds(QByteArray("Wed, 21 Oct 2026 07:28:00 GMT")), 60);
    // Too large for an integer, so it counts as unreadable and yields the default 60, not the
    // upper limit 90. The date form above takes the same path.
    EXPECT_EQ(retryAfterSeconds(QByteArray("99999999999999999999999")), 60);

    EXPECT_EQ(parseContentLength(QByteArray("262144")), 262144);
    EXPECT_FALSE(parseContentLength(QByteArray("-1")));
    // The whole text must be a number; the leading 12 is not taken on its own.
    EXPECT_FALSE(parseContentLength(QByteArray("12abc")));
    // An empty value gives no length at all, which callers can tell apart from a length of 0.
    EXPECT_FALSE(parseContentLength(QByteArray("")));
    EXPECT_FALSE(parseContentLength(std::nullopt));

    EXPECT_TRUE(acceptsByteRanges(QByteArray("Bytes")));
    EXPECT_FALSE(acceptsByteRanges(QByteArray("none")));
    EXPECT_FALSE(acceptsByteRanges(std::nullopt));

    EXPECT_TRUE(contentRangeStartsAt(QByteArray("bytes 10000-262143/262144"), 10000));
    EXPECT_FALSE(contentRangeStartsAt(QByteArray("bytes 0-262143/262144"), 10000));
    // "100000" begins with "10000", so this fails only if the start is compared as a full number
    // and not as a text prefix.
    EXPECT_FALSE(contentRangeStartsAt(QByteArray("bytes 100000-262143/262144"), 10000));
    // Without the header even offset 0 is not confirmed.
    EXPECT_FALSE(contentRangeStartsAt(std::nullopt, 0));
}

// Flattens each candidate to one string, so a single list comparison covers order, URL and bypass
// flag. The host is left out here and checked separately.
QStringList urls(const QList<MirrorUrl> &list)
{
    QStringList out;
    for (const MirrorUrl &m : list)
        out << m.url + (m.sniBypass ? QStringLiteral(" [bypass]") : QString());
    return out;
}

class MirrorOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useClock.emplace(installedClock(), &fake);
    }
    // The overrides below hold pointers to these two objects. Members are destroyed in reverse
    // order, so the overrides must stay declared after them.
    test::MemoryPreferences prefs;
    test::FakeClock fake;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<Clock *>> useClock;
    // Built with the fixture, before SetUp installs the fakes, so the resolver has to look up
    // preferences and clock when used, not when constructed.
    DlEndpointResolver resolver;
};

const QString kPkg = QStringLiteral("/downloads/Brindlewave-1.5.0.dmg");

// The tail follows the host directly, so it must begin with a slash.
QString on(const char *host, const QString &tail = kPkg)
{
    return QStringLiteral("https://") + QString::fromLatin1(host) + tail;
}

TEST_F(MirrorOrderTest, CandidatesComeInOrderEachOnce)
{
    struct Sticky
    {
        const char *host;
        // Minutes before the fake clock's present time at which the host was stored.
        qint64 ageMin;
    };
    struct Row
    {
        const char *name;
        // Left empty, no catalogue is saved and the built-in hosts stand alone.
        QList<DownloadHost> served;
        std::optional<Sticky> sticky;
        QString url;
        QStringList listed;
        QStringList expected;
    };
    const QString q = QStringLiteral("?k=1#top");
    const QString byp = QStringLiteral(" [bypass]");
    // The order expected when nothing is served or remembered. The canonical URL's host keeps its
    // place here instead of moving to the front.
    const QStringList builtIns = {on("dl1.brindlewave.test"), on("dl2.brindlewave.test"), on("dl3.brindlewave.test"),
                                  on("198.51.100.44") + byp, on("203.0.113.45") + byp};
    // In the merged row the served "DL2" entry replaces the built-in one regardless of case,
    // bringing its own spelling, its bypass flag and the late position its 9 gives. The "quenmoor"
    // host drops out despite its 0, while the untagged one stays. A sticky host moves to the front
    // up to and including 30 minutes, but only if the catalogue has it. A canonical host outside
    // the set gets no mirrors from the resolver, just itself and then the listed URLs. Those are
    // trimmed, blank ones skipped, and duplicates compared without case, the first spelling
    // winning.
    const std::vector<Row> rows = {
        {"built-ins alone, canonical folded in", {}, std::nullopt, on("dl2.brindlewave.test"), {}, builtIns},
        {"merged with a served catalogue",
         {{QStringLiteral("DL2.Brindlewave.test"), 9, QStringLiteral("brindlewave"), true},
          {QStringLiteral("cdn.brindlewave.test"), 2, std::nullopt, false},
          {QStringLiteral("cdn.quenmoor.test"), 0, QStringLiteral("quenmoor"), false}},
         std::nullopt,
         on("dl1.brindlewave.test", kPkg + q),
         {QStringLiteral(" https://legacy.test/a.dmg ")},
         {on("dl1.brindlewave.test", kPkg + q), on("cdn.brindlewave.test", kPkg + q), on("dl3.brindlewave.test", kPkg + q),
          on("198.51.100.44", kPkg + q) + byp, on("203.0.113.45", kPkg + q) + byp,
          on("DL2.Brindlewave.test", kPkg + q) + byp, QStringLiteral("https://legacy.test/a.dmg")}},
        {"sticky within its time", {}, Sticky{"DL3.brindlewave.TEST", 29}, on("dl1.brindlewave.test"), {},
         {on("dl3.brindlewave.test"), on("dl1.brindlewave.test"), on("dl2.brindlewave.test"), on("198.51.100.44") + byp,
          on("203.0.113.45") + byp}},
        {"sticky at exactly 30 minutes", {}, Sticky{"203.0.113.45", 30}, on("dl1.brindlewave.test"), {},
         {on("203.0.113.45") + byp, on("dl1.brindlewave.test"), on("dl2.brindlewave.test"), on("dl3.brindlewave.test"),
          on("198.51.100.44") + byp}},
        {"sticky past its time", {}, Sticky{"dl3.brindlewave.test", 31}, on("dl1.brindlewave.test"), {}, builtIns},
        {"sticky host not in the catalogue", {}, Sticky{"gone.brindlewave.test", 1}, on("dl1.brindlewave.test"), {},
         builtIns},
        {"canonical host outside the built-in set",
         {{QStringLiteral("cdn.brindlewave.test"), 0, std::nullopt, false}},
         Sticky{"dl3.brindlewave.test", 1},
         QStringLiteral("https://brindlewave.test/downloads/x.dmg"),
         {QStringLiteral("https://m1.test/x.dmg"), QStringLiteral("https://brindlewave.test/downloads/x.dmg ")},
         {QStringLiteral("https://brindlewave.test/downloads/x.dmg"), QStringLiteral("https://m1.test/x.dmg")}},
        {"duplicates in case or blanks",
         {},
         std::nullopt,
         QStringLiteral("https://brindlewave.test/x.dmg"),
         {QStringLiteral(" HTTPS://BRINDLEWAVE.TEST/X.DMG"), QStringLiteral("https://m.test/a.dmg\t"),
          QStringLiteral("https://M.test/A.dmg"), QString(), QStringLiteral("   ")},
         {QStringLiteral("https://brindlewave.test/x.dmg"), QStringLiteral("https://m.test/a.dmg")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row, so a sticky host from one row cannot reorder the next.
        test::MemoryPreferences fresh;
        ScopedOverride<Preferences *> use(installedPreferences(), &fresh);
        if (row.sticky) {
            ASSERT_TRUE(fresh.setString(QString::fromLatin1(kDlStickyHostKey), QString::fromLatin1(row.sticky->host)));
            // An age of 29 stores a time 1,740,000 ms before now.
            ASSERT_TRUE(fresh.setInt(QString::fromLatin1(kDlStickyAtKey), fake.nowMs() - row.sticky->ageMin * 60000));
        }
        // Created after the sticky values are stored and anew for each row, because a resolver
        // reads them just once.
        DlEndpointResolver r;
        if (!row.served.isEmpty())
            r.saveDlCatalog(DownloadCatalog{QStringLiteral("7"), row.served, {}, {}, {}});
        const QList<MirrorUrl> list = resolveMirrorUrls(row.url, row.listed, [&] { return r.resolve(); });
        EXPECT_EQ(urls(list), row.expected) << urls(list).join(u'\n').toStdString();
        // A resolver-made URL names its host, which a published download makes sticky.
        for (const MirrorUrl &m : list)
            if (m.host)
                EXPECT_TRUE(m.url.startsWith(QStringLiteral("https://") + *m.host + u'/')) << m.url.toStdString();
    }
}

TEST_F(MirrorOrderTest, RememberedHostIsStoredAndReadOncePerProcess)
{
    resolver.rememberStickyHost(QStringLiteral("dl2.brindlewave.test"));
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kDlStickyHostKey)), QStringLiteral("dl2.brindlewave.test"));
    EXPECT_EQ(prefs.getInt(QString::fromLatin1(kDlStickyAtKey)), fake.nowMs());
    EXPECT_EQ(resolver.resolve().first().host, QStringLiteral("dl2.brindlewave.test"));
    // An empty host is ignored and does not clear the remembered one.
    resolver.rememberStickyHost(QString());
    EXPECT_EQ(resolver.stickyHost(), QStringLiteral("dl2.brindlewave.test"));

    // Stands in for the next process: it shares no memory with the first resolver and can learn
    // the host only from the preferences.
    DlEndpointResolver restarted;
    // Ten minutes later is still inside the 30 for which a sticky host counts.
    fake.advance(10 * 60000);
    EXPECT_EQ(restarted.resolve().first().host, QStringLiteral("dl2.brindlewave.test"));
    // Read once: a later write by someone else is not picked up.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kDlStickyHostKey), QStringLiteral("dl3.brindlewave.test")));
    EXPECT_EQ(restarted.resolve().first().host, QStringLiteral("dl2.brindlewave.test"));
}

// serverHosts hands back the catalogue as served. Sorting by number and leaving out "quenmoor"
// hosts happen only on the way to the mirror list.
TEST(MirrorCatalogue, ServedHostsKeepOrderAndFlagsAndSettingsAreClamped)
{
    DownloadCatalog c;
    c.version = QStringLiteral("1");
    // The numbers run 3, 1, 2 on purpose: a sorted result would fail the checks below.
    c.hosts = {{QStringLiteral("a.test"), 3, QStringLiteral("brindlewave"), false},
               {QStringLiteral("198.51.100.9"), 1, std::nullopt, true},
               {QStringLiteral("b.test"), 2, QStringLiteral("quenmoor"), false}};
    DlEndpointResolver r;
    r.saveDlCatalog(c);
    const QList<MirrorHost> hosts = r.serverHosts();
    // Stops the test on a wrong size, since at() must not be called beyond the end of the list.
    ASSERT_EQ(hosts.size(), 3);
    EXPECT_EQ(hosts.at(0), (MirrorHost{QStringLiteral("a.test"), 3, QStringLiteral("brindlewave"), false}));
    EXPECT_EQ(hosts.at(1), (MirrorHost{QStringLiteral("198.51.100.9"), 1, std::nullopt, true}));
    EXPECT_EQ(hosts.at(2), (MirrorHost{QStringLiteral("b.test"), 2, QStringLiteral("quenmoor"), false}));

    EXPECT_EQ(builtInMirrorHosts().size(), 10);
    // Each value lies outside its range: 1 is raised to 5, 120 seconds is cut to 60 and returned
    // as 60000 ms, and 0.9 is lowered to 0.5.
    c.stall_kbps = 1;
    c.stall_window_s = 120;
    c.min_progress = 0.9;
    const DownloadStallSettings clamped = downloadStallSettings(c);
    EXPECT_EQ(clamped.stallKbps, 5);
    EXPECT_EQ(clamped.windowMs, 60000);
    EXPECT_DOUBLE_EQ(clamped.minProgress, 0.5);
    // With no catalogue the standing defaults apply, not the limits of the ranges.
    const DownloadStallSettings standing = downloadStallSettings(std::nullopt);
    EXPECT_EQ(standing.stallKbps, 50);
    EXPECT_EQ(standing.windowMs, 10000);
    EXPECT_DOUBLE_EQ(standing.minProgress, 0.1);
}

} // namespace
