// The one-time scrub of the other client's leftovers over a temporary HOME,
// with the defaults and pgrep stand-ins: what it deletes, what it never
// touches, and when it leaves its done key unset so the next start retries.

#include "shell/legacy_scrub.h"

#include "models/records/app_log.h"
#include "platform/paths.h"
#include "support/memory_preferences.h"
#include "support/temp_app_root.h"
#include "standins/test_macos_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

namespace bw {
namespace {

using test::runTask;

const QString kId = QString::fromLatin1(legacyBundleId);

// Refuses to delete the paths it is given, as a locked file would.
class RefusingFiles final : public LegacyFileSystem
{
public:
    QStringList refused;
    // Matches on the file name alone, so "config.yaml" is refused in whichever folder it lies.
    // Other files are really deleted by the base class. The returned text is the error that the
    // scrub puts in its log line.
    std::optional<QString> removeFile(const QString &path) override
    {
        if (refused.contains(QFileInfo(path).fileName()))
            return QStringLiteral("Operation not permitted");
        return LegacyFileSystem::removeFile(path);
    }
};

class LegacyScrubTest : public test::MacosToolsTest
{
public:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        set("/defaults/domains", Json::array({kId.toStdString()}));
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        QDir().mkpath(Paths::appSupportDir());
        // A file in our own data folder, there to show that the scrub leaves that folder alone.
        write(QDir(Paths::appSupportDir()).filePath(QStringLiteral("ours.txt")));
    }
    void TearDown() override
    {
        // The sink captures this and has to go before the fixture does.
        setAppLogListSink({});
        qputenv("HOME", m_savedHome);
        MacosToolsTest::TearDown();
    }

    QString home(const QString &relative) const { return QDir(m_home.path()).filePath(relative); }
    QString legacyDir() const { return home(QStringLiteral("Library/Application Support/") + kId); }
    QString plist() const { return home(QStringLiteral("Library/Preferences/") + kId + QStringLiteral(".plist")); }
    static void write(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // exists() follows a link and is false for one whose target is gone, so links are asked about
    // separately.
    static bool present(const QString &path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }
    // Four items that the scrub should delete, among them a whole folder and the database's side
    // file, and one unknown file that it must leave in place.
    void fillLegacyDir(const QString &dir)
    {
        write(dir + QStringLiteral("/profiles/1.yaml"));
        write(dir + QStringLiteral("/config.yaml"));
        write(dir + QStringLiteral("/database.sqlite"));
        write(dir + QStringLiteral("/database.sqlite-wal"));
        write(dir + QStringLiteral("/keep-me.txt"));
    }
    void scrub(LegacyScrubContext context = {})
    {
        // The 20000 leaves room for pgrep and defaults both to run into their 5000 ms bounds
        // within one scrub.
        runTask(legacyScrubOnce(prefs, std::move(context), Paths::appSupportDir()), 20000);
    }
    // A key that was never set reads as not done, which is what makes the next start try again.
    bool done() const { return prefs.getBool(QString::fromLatin1(kLegacyScrubDoneKey)).value_or(false); }
    bool logged(const QString &text) const
    {
        for (const QString &line : logs)
            if (line.contains(text))
                return true;
        return false;
    }
    int toolCalls(const std::string &tool) const
    {
        int n = 0;
        for (const Json &call : invocations())
            if (call.value("tool", std::string()) == tool)
                ++n;
        return n;
    }
    void listProcesses(const Json &processes) { set("/processes", processes); }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    QStringList logs;

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome;
};

TEST_F(LegacyScrubTest, TheCasesItMeets)
{
    // Each row arranges one situation, runs one scrub and checks what is left. A null logLine
    // means that no log text is expected of that row.
    struct Row
    {
        const char *what;
        std::function<void(LegacyScrubTest &)> arrange;
        std::function<void(LegacyScrubTest &)> check;
        const char *logLine;
    };
    const QString ours = QDir(Paths::appSupportDir()).filePath(QStringLiteral("ours.txt"));
    const Row rows[] = {
        {"no HOME",
         [](LegacyScrubTest &) { qputenv("HOME", QByteArray()); },
         [](LegacyScrubTest &t) {
             // Without a HOME the scrub ends before either tool is run, and the domain is still
             // listed.
             EXPECT_EQ(t.toolCalls("pgrep") + t.toolCalls("defaults"), 0);
             EXPECT_EQ(t.state("/defaults/domains").size(), 1u);
         },
         nullptr},
        {"only the preferences file",
         [](LegacyScrubTest &t) { write(t.plist()); },
         [](LegacyScrubTest &t) {
             EXPECT_FALSE(present(t.plist()));
             EXPECT_TRUE(t.state("/defaults/domains").empty());
         },
         "done (complete)"},
        {"a link to our own data folder",
         [](LegacyScrubTest &t) {
             QDir().mkpath(QFileInfo(t.legacyDir()).path());
             ASSERT_TRUE(QFile::link(Paths::appSupportDir(), t.legacyDir()));
         },
         [ours](LegacyScrubTest &t) {
             // A link into our own folder stops the scrub before it deletes anything, the link and
             // the preferences domain included.
             EXPECT_TRUE(QFileInfo(t.legacyDir()).isSymLink());
             EXPECT_TRUE(QFile::exists(ours));
             EXPECT_EQ(t.toolCalls("defaults"), 0);
         },
         "legacy path resolves into current data dir; skipping"},
        {"a link elsewhere",
         [](LegacyScrubTest &t) {
             t.fillLegacyDir(t.home(QStringLiteral("elsewhere")));
             QDir().mkpath(QFileInfo(t.legacyDir()).path());
             ASSERT_TRUE(QFile::link(t.home(QStringLiteral("elsewhere")), t.legacyDir()));
         },
         [](LegacyScrubTest &t) {
             // Here the link itself is deleted while the files behind it stay, even those whose
             // names are on the list to delete.
             EXPECT_FALSE(present(t.legacyDir()));
             EXPECT_TRUE(QFile::exists(t.home(QStringLiteral("elsewhere/profiles/1.yaml"))));
             EXPECT_TRUE(QFile::exists(t.home(QStringLiteral("elsewhere/config.yaml"))));
         },
         "removed the link itself without following it"},
        {"\"not found\" from defaults",
         [](LegacyScrubTest &t) {
             t.fillLegacyDir(t.legacyDir());
             // With no domain listed, defaults answers that it was not found. That counts as
             // already clean, so the run ends as complete and not as partial.
             t.set("/defaults/domains", Json::array());
         },
         [](LegacyScrubTest &t) {
             for (const char *gone : {"profiles", "config.yaml", "database.sqlite", "database.sqlite-wal"})
                 EXPECT_FALSE(present(t.legacyDir() + QLatin1Char('/') + QLatin1String(gone))) << gone;
             EXPECT_TRUE(QFile::exists(t.legacyDir() + QStringLiteral("/keep-me.txt")));
             EXPECT_TRUE(t.logged(QStringLiteral("(domain absent, ok)")));
         },
         "done (complete)"},
        {"pgrep lists only us",
         [](LegacyScrubTest &t) {
             t.fillLegacyDir(t.legacyDir());
             // The arguments contain the other client's name, so a match on text alone would take
             // this process for it. Its own process id is what rules it out.
             t.listProcesses(Json::array({{{"pid", QCoreApplication::applicationPid()},
                                           {"args", "/Applications/Brindlewave.app --from-Vornell"}}}));
         },
         [](LegacyScrubTest &t) { EXPECT_FALSE(present(t.legacyDir() + QStringLiteral("/config.yaml"))); },
         "done (complete)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The first row empties HOME, so the value is kept here and put back right after the
        // scrub, before the checks and the next row.
        const QByteArray home = qgetenv("HOME");
        ASSERT_EQ(ctl({"reset"}).exitCode, 0);
        set("/defaults/domains", Json::array({kId.toStdString()}));
        ctl({"clear-log"});
        QDir(legacyDir()).removeRecursively();
        QFile::remove(legacyDir());
        QFile::remove(plist());
        // Without this, the rows after the first would test nothing: a scrub that finds its done
        // key set returns without acting.
        ASSERT_TRUE(prefs.remove(QString::fromLatin1(kLegacyScrubDoneKey)));
        logs.clear();

        r.arrange(*this);
        scrub();
        qputenv("HOME", home);
        // Holds for the skipped cases too: a missing HOME or a link to our own folder is final and
        // is not tried again.
        EXPECT_TRUE(done());
        r.check(*this);
        if (r.logLine)
            EXPECT_TRUE(logged(QString::fromUtf8(r.logLine))) << logs.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(LegacyScrubTest, ADeleteThatFailsEndsPartialAndIsNotRepeated)
{
    fillLegacyDir(legacyDir());
    RefusingFiles files;
    files.refused = {QStringLiteral("config.yaml")};
    const ScopedOverride<LegacyFileSystem *> use(installedLegacyFileSystem(), &files);
    scrub();
    EXPECT_TRUE(done());
    EXPECT_TRUE(logged(QStringLiteral("[legacy-scrub] could not delete ") + legacyDir() +
                       QStringLiteral("/config.yaml: Operation not permitted")));
    // The one item left is config.yaml. The failure does not stop the run, so the profiles folder
    // is deleted all the same.
    EXPECT_TRUE(logged(QStringLiteral(
        "[legacy-scrub] done (partial, 1 item(s) left; terminal — marker set, see per-item logs above)")));
    EXPECT_FALSE(present(legacyDir() + QStringLiteral("/profiles")));

    ctl({"clear-log"});
    // The file could be deleted now, but the done key is set: the second scrub runs no tool and
    // leaves the file where it is.
    files.refused.clear();
    scrub();
    EXPECT_TRUE(invocations().empty());
    EXPECT_TRUE(QFile::exists(legacyDir() + QStringLiteral("/config.yaml")));
}

TEST_F(LegacyScrubTest, OurCoreIsNotTheOtherClientButTheOtherClientMakesItWait)
{
    fillLegacyDir(legacyDir());
    const QString coreExe = QStringLiteral("/Applications/Brindlewave.app/Contents/MacOS/core");
    // All three command lines contain the other client's name, and each is known as our core by a
    // different sign: 4242 by its arguments, 4243 by the path of its executable, and 4244 only by
    // the process id that the context reports.
    const Json ours = Json::array({
        {{"pid", 4242}, {"args", "/opt/x/core -ext-ctl-unix /tmp/VornellSocket_17.sock"}},
        {{"pid", 4243}, {"args", (coreExe + QStringLiteral(" -d /tmp/Vornell")).toStdString()}},
        {{"pid", 4244}, {"args", "/usr/local/bin/core Vornell"}},
    });
    LegacyScrubContext context{[] { return std::optional<qint64>(4244); }, coreExe};

    Json withOther = ours;
    // None of those signs fits process 999, so this single entry holds back the whole scrub,
    // although our own cores are listed beside it.
    withOther.push_back({{"pid", 999}, {"args", "/Applications/Vornell.app/Contents/MacOS/Vornell"}});
    listProcesses(withOther);
    scrub(context);
    EXPECT_FALSE(done());
    EXPECT_TRUE(QFile::exists(legacyDir() + QStringLiteral("/config.yaml")));
    // The process check comes before any deletion, so neither the files nor the preferences domain
    // have been touched.
    EXPECT_EQ(toolCalls("defaults"), 0);
    EXPECT_TRUE(logged(QStringLiteral("[legacy-scrub] upstream Vornell process detected; skipping scrub this launch "
                                      "(will retry next start)")));

    listProcesses(ours);
    scrub(context);
    EXPECT_TRUE(done());
    EXPECT_FALSE(present(legacyDir() + QStringLiteral("/config.yaml")));
}

// pgrep and defaults get 5 s each: a hanging pgrep is "maybe running" and
// nothing is deleted; a hanging defaults leaves one item.
TEST_F(LegacyScrubTest, HangingToolsEndWithinTheirBound)
{
    fillLegacyDir(legacyDir());
    // One time only: the second scrub below gets a normal answer from pgrep and so reaches
    // defaults.
    addFault({{"tool", "pgrep"}, {"hang", true}, {"times", 1}});
    QElapsedTimer timer;
    timer.start();
    scrub();
    // The 5000 ms bound plus 3000 ms of slack, so 8000 ms at most for a scrub that stops at pgrep.
    EXPECT_LT(timer.elapsed(), kLegacyToolTimeoutMs + 3000);
    EXPECT_FALSE(done());
    EXPECT_TRUE(QFile::exists(legacyDir() + QStringLiteral("/config.yaml")));
    EXPECT_TRUE(logged(QStringLiteral("(assume running, retry next launch)")));

    addFault({{"tool", "defaults"}, {"hang", true}});
    scrub();
    // The two timeouts end differently. An unanswered process check leaves the done key unset,
    // while a domain that could not be deleted is counted as one item left and the scrub is still
    // marked done.
    EXPECT_TRUE(done());
    EXPECT_TRUE(logged(QStringLiteral("[legacy-scrub] defaults delete domain ") + kId +
                       QStringLiteral(" failed: timed out after 5000 ms")));
    EXPECT_TRUE(logged(QStringLiteral("done (partial, 1 item(s) left;")));
}

TEST_F(LegacyScrubTest, AFolderThatCannotBeResolvedIsLeftForTheNextStart)
{
    QDir().mkpath(QFileInfo(legacyDir()).path());
    // The target is never created, so the scrub cannot tell whether the link leads to our own
    // folder. It then leaves even the link in place, unlike the link to an existing folder
    // elsewhere, which it deletes.
    ASSERT_TRUE(QFile::link(home(QStringLiteral("nowhere")), legacyDir()));
    scrub();
    EXPECT_FALSE(done());
    EXPECT_TRUE(QFileInfo(legacyDir()).isSymLink());
    EXPECT_TRUE(logged(QStringLiteral("[legacy-scrub] path compare failed: ")));
    EXPECT_TRUE(logged(QStringLiteral(" (fail-closed, retry next launch)")));
}

} // namespace
} // namespace bw
