// The machine's architecture as the download picks its package: sysctl
// through the tool locator, answered by the macOS stand-in's sysctl state.

#include "platform/preferences.h"
#include "support/memory_preferences.h"
#include "test_macos_fixture.h"
#include "update/update_service.h"

namespace {

using namespace bw;

class DetectArchTest : public test::MacosToolsTest
{
protected:
    QString arch() { return test::runTask(service.downloadEngine().detectArch()); }

    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    UpdateService service;
};

TEST_F(DetectArchTest, SysctlsAnswerPicksThePackage)
{
    struct Row
    {
        Json value;
        const char *arch;
    };
    const Row rows[] = {{"1", "arm64"}, {" 1\n", "arm64"}, {"0", "amd64"}, {"", "amd64"}};
    for (const Row &row : rows) {
        set("/sysctl/hw.optional.arm64", row.value);
        EXPECT_EQ(arch(), QString::fromLatin1(row.arch)) << row.value.dump();
    }
    // An Intel machine has no such name: sysctl fails with nothing on stdout.
    ASSERT_EQ(ctl({QStringLiteral("set"), QStringLiteral("/sysctl"), QStringLiteral("{}")}).exitCode, 0);
    EXPECT_EQ(arch(), QStringLiteral("amd64"));

    UpdateInfo info;
    info.versionCode = 150;
    info.archDownloads[QStringLiteral("arm64")] = {QStringLiteral("https://dl1.brindlewave.test/a-arm64.dmg"), {}, {}};
    EXPECT_FALSE(test::runTask(service.downloadEngine().resolveArchDownload(info)));
    set("/sysctl/hw.optional.arm64", "1");
    const std::optional<ArchDownload> picked = test::runTask(service.downloadEngine().resolveArchDownload(info));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->url, QStringLiteral("https://dl1.brindlewave.test/a-arm64.dmg"));
}

TEST_F(DetectArchTest, AToolThatCannotRunMeansArm64)
{
    qputenv(kToolDirEnvironmentVariable, QFile::encodeName(statePath(QStringLiteral("no-tools-here"))));
    EXPECT_EQ(arch(), QStringLiteral("arm64"));
}

} // namespace
