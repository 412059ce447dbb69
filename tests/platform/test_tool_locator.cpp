/*
 * Checks how a tool's name or system path becomes the program that is run. The directory for tools
 * comes from the environment variable, else from the preference, else from the platform's default,
 * and the tests set up each of these sources in turn. The last test goes through the process
 * runner, to show that a start obeys the same lookup.
 */
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bw;

namespace {

// Sets the tool directory variable for one scope and removes it at the end. An earlier value is
// not restored, so scopes follow one another and are not nested.
class ScopedToolDir
{
public:
    explicit ScopedToolDir(const QString &dir)
    {
        // A null string means "not set" and removes the variable, which also hides a value
        // inherited from the shell that started the tests.
        if (dir.isNull())
            qunsetenv(kToolDirEnvironmentVariable);
        else
            qputenv(kToolDirEnvironmentVariable, QFile::encodeName(dir));
    }
    ~ScopedToolDir() { qunsetenv(kToolDirEnvironmentVariable); }
    ScopedToolDir(const ScopedToolDir &) = delete;
    ScopedToolDir &operator=(const ScopedToolDir &) = delete;
};

} // namespace

TEST(ToolLocator, ToolDirectoryTakesEveryRelocatableToolAndEveryBareName)
{
    const ScopedToolDir scoped(QStringLiteral("/opt/bw-tools"));
    // With an empty table the loop would pass without checking anything.
    ASSERT_FALSE(toolTable().isEmpty());
    for (const ToolEntry &entry : toolTable()) {
        SCOPED_TRACE(entry.name.toStdString());
        // A relocatable tool such as scutil is expected at /opt/bw-tools/scutil; one that is not
        // relocatable keeps its system path although the variable is set.
        const QString expected = entry.relocatable ? QStringLiteral("/opt/bw-tools/") + entry.name : entry.systemPath;
        EXPECT_EQ(toolPath(entry.tool), expected);
        EXPECT_EQ(resolveToolProgram(entry.name), expected);
        // Asking by the full system path must not get round the tool directory.
        EXPECT_EQ(resolveToolProgram(entry.systemPath), expected);
        EXPECT_TRUE(entry.systemPath.startsWith(QLatin1Char('/')));
    }
    // Nothing is looked up on the search path while a tool directory is set.
    EXPECT_EQ(resolveToolProgram(QStringLiteral("pkill")), QStringLiteral("/opt/bw-tools/pkill"));
    // Programs named by a path that is not a tool's stay as they are.
    EXPECT_EQ(resolveToolProgram(QStringLiteral("/usr/local/bin/networksetup")), QStringLiteral("/usr/local/bin/networksetup"));
    EXPECT_EQ(resolveToolProgram(QStringLiteral("/app/BrindlewaveCore")), QStringLiteral("/app/BrindlewaveCore"));
}

TEST(ToolLocator, NamesAndPathsAreUnique)
{
    QSet<QString> seen;
    for (const ToolEntry &entry : toolTable()) {
        EXPECT_FALSE(seen.contains(entry.name)) << entry.name.toStdString();
        // Names and paths share one set, so a name equal to another entry's path would fail too.
        EXPECT_FALSE(seen.contains(entry.systemPath)) << entry.systemPath.toStdString();
        seen << entry.name << entry.systemPath;
        EXPECT_EQ(findTool(entry.name)->tool, entry.tool);
    }
    EXPECT_FALSE(findTool(QStringLiteral("frobnicate")).has_value());
}

TEST(ToolLocator, TheEnvironmentWinsOverThePreference)
{
    test::MemoryPreferences prefs;
    const ScopedOverride usePrefs(installedPreferences(), &prefs);
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kToolDirPreferenceKey), QStringLiteral("/srv/tools")));
    {
        // Without the variable the preference decides; the next scope sets both, and the variable
        // wins.
        const ScopedToolDir scoped{QString()};
        EXPECT_EQ(toolPath(Tool::Scutil), QStringLiteral("/srv/tools/scutil"));
    }
    {
        const ScopedToolDir scoped(QStringLiteral("/opt/bw-tools"));
        EXPECT_EQ(toolPath(Tool::Scutil), QStringLiteral("/opt/bw-tools/scutil"));
    }
}

TEST(ToolLocator, WithoutSettingTheBundledStandInsServe)
{
    const test::TempAppRoot root;
    const ScopedToolDir scoped{QString()};
#if defined(__APPLE__)
    EXPECT_EQ(toolDirectory(), QString());
    EXPECT_EQ(toolPath(Tool::Networksetup), QStringLiteral("/usr/sbin/networksetup"));
#else
    const QString bundled = QDir(Paths::executableDir()).filePath(QStringLiteral("macos-tools"));
    EXPECT_EQ(toolDirectory(), bundled);
    EXPECT_EQ(resolveToolProgram(QStringLiteral("osascript")), bundled + QStringLiteral("/osascript"));
#endif
    // Holds on both branches: perl keeps its system path even where the bundled directory is in
    // use.
    EXPECT_EQ(toolPath(Tool::Perl), QStringLiteral("/usr/bin/perl"));
}

// The runner starts programs only through the locator: with a tool directory
// that lacks a tool, the system's namesake is never run in its place.
TEST(ToolLocator, RunnerNeverFallsBackToTheSystemsNamesake)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const ScopedToolDir scoped(empty.path());
    // Bare names and a full system path are mixed, as both have to end in the empty directory.
    for (const char *name : {"ps", "stat", "/sbin/ifconfig", "netstat"}) {
        SCOPED_TRACE(name);
        ProcessRequest request;
        request.program = QString::fromLatin1(name);
        const ProcessResult r = test::runTask(processRunner().run(request));
        EXPECT_TRUE(r.failedToStart);
        // A program that never started gives -2, outside the 0 to 255 a Unix program can exit
        // with.
        EXPECT_EQ(r.exitCode, -2);
    }
    // The programs kept from the system still run.
    ProcessRequest shell;
    // The tool directory is still the empty one, so exit code 3 proves that the system's shell
    // ran.
    shell.program = QStringLiteral("sh");
    shell.arguments = {QStringLiteral("-c"), QStringLiteral("exit 3")};
    EXPECT_EQ(test::runTask(processRunner().run(shell)).exitCode, 3);
}
