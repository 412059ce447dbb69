// The notice after an update: the record an install arms, and what each later
// start makes of it on the fake clock.

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "update/post_update_notice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace bw;
using bw::test::FakeClock;
using bw::test::MemoryPreferences;

const QString kKey = QString::fromLatin1(kPostUpdateNoticeKey);
constexpr qint64 kDay = 86'400'000;

class PostUpdateNoticeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useClock.emplace(installedClock(), &fake);
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
    }
    void TearDown() override { setAppLogListSink({}); }

    // A fresh service, as a new process has, running this build.
    PostUpdateNoticeService &start(const QString &build, const QString &version = QStringLiteral("2.0.0"))
    {
        service.emplace();
        service->setPackageSource([build, version] { return PackageInfo{version, build, QStringLiteral("id")}; });
        return *service;
    }
    std::optional<QString> stored() const { return prefs.getString(kKey); }
    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }

    MemoryPreferences prefs;
    FakeClock fake;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<Clock *>> useClock;
    std::optional<PostUpdateNoticeService> service;
    QStringList lines;
};

TEST_F(PostUpdateNoticeTest, ArmWritesTheRecordInItsKeyOrder)
{
    start(QStringLiteral("41")).armPostUpdateNotice(42, QStringLiteral("2.0.0"));
    EXPECT_EQ(stored(), QStringLiteral(R"({"schema_version":1,"target_build":42,"target_version":"2.0.0","source":"macos-dmg",)"
                                       R"("source_build":41,"installer_image":null,"armed_at":%1})")
                            .arg(fake.nowMs()));
    EXPECT_TRUE(logged(QStringLiteral("[post-update] armed: target=2.0.0 (build 42) source=macos-dmg")));

    // A build that is not a number arms with a null source.
    start(QStringLiteral("41b")).armPostUpdateNotice(42, QStringLiteral("2.0.0"));
    EXPECT_TRUE(stored()->contains(QStringLiteral(R"("source_build":null)")));

    prefs.refuseWrites(true);
    start(QStringLiteral("41")).armPostUpdateNotice(43, QStringLiteral("2.0.1"));
    EXPECT_TRUE(logged(QStringLiteral("[SecureStorage] savePostUpdateNotice: setString returned false (build 43)")));
    EXPECT_TRUE(logged(QStringLiteral("[post-update] arm persist FAILED: target=2.0.1 (build 43) source=macos-dmg")));
}

// Each row: the record as stored, the clock's move after arming, the build the
// next start runs; then whether the notice shows, whether the record stays,
// and the log line that tells why.
TEST_F(PostUpdateNoticeTest, EachStartDecidesFromTheRecordAndTheRunningBuild)
{
    struct Row
    {
        const char *name;
        std::optional<qint64> sourceBuild;
        qint64 advanceMs;
        QString runningBuild;
        bool shown;
        bool kept;
        QString line;
    };
    const Row rows[] = {
        {"on the target", 41, kDay, QStringLiteral("42"), true, true,
         QStringLiteral("[post-update] shown: 已更新完成 2.0.0 (build 42, target_version=2.0.0, source=macos-dmg)")},
        {"a later build", 41, kDay, QStringLiteral("43"), false, false,
         QStringLiteral("marker cleared: current build 43 > target 42 (superseded)")},
        {"still the old build", 41, kDay, QStringLiteral("41"), false, true,
         QStringLiteral("not yet on target (current 41 < 42)")},
        {"the same build reinstalled", 42, kDay, QStringLiteral("42"), false, false,
         QStringLiteral("marker cleared: same-version overwrite (source == target == 42)")},
        {"a null source is no overwrite", std::nullopt, kDay, QStringLiteral("42"), true, true,
         QStringLiteral("[post-update] shown:")},
        {"exactly fourteen days", 41, kPostUpdateNoticeTtlMs, QStringLiteral("42"), true, true,
         QStringLiteral("[post-update] shown:")},
        {"fourteen days and a millisecond", 41, kPostUpdateNoticeTtlMs + 1, QStringLiteral("42"), false, false,
         QStringLiteral("marker cleared: stale marker (age=1209600001ms, ttl=1209600000ms)")},
        {"clock set back", 41, -5, QStringLiteral("42"), false, true,
         QStringLiteral("armed_at is in the future (age=-5ms; clock skew?); skip this launch, marker kept")},
        {"build not a number", 41, kDay, QStringLiteral("x42"), false, true,
         QStringLiteral("current build not parseable; skip this launch (marker kept)")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        lines.clear();
        ASSERT_TRUE(start(QStringLiteral("41")).savePostUpdateNotice(row.sourceBuild, 42, QStringLiteral("2.0.0")));
        fake.setWallTime(fake.nowMs() + row.advanceMs);
        PostUpdateNoticeService &next = start(row.runningBuild);
        next.showPostUpdateNotice();
        EXPECT_EQ(next.noticeVisible().value(), row.shown);
        EXPECT_EQ(next.versionText().value(), row.shown ? QStringLiteral("2.0.0") : QString());
        EXPECT_EQ(stored().has_value(), row.kept);
        EXPECT_TRUE(logged(row.line)) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PostUpdateNoticeTest, TheNoticeShowsAtEveryStartUntilDismissed)
{
    ASSERT_TRUE(start(QStringLiteral("41")).savePostUpdateNotice(41, 42, QStringLiteral("2.0.0")));
    for (int launch = 0; launch < 2; ++launch) {
        PostUpdateNoticeService &s = start(QStringLiteral("42"), QStringLiteral("2.0.0-b"));
        s.showPostUpdateNotice();
        ASSERT_TRUE(s.noticeVisible().value());
        EXPECT_EQ(s.versionText().value(), QStringLiteral("2.0.0-b"));
    }
    bool heard = true;
    service->noticeVisible().listen([&heard](bool v) { heard = v; });
    service->dismissPostUpdateNotice();
    EXPECT_FALSE(heard);
    EXPECT_FALSE(stored());
    EXPECT_TRUE(logged(QStringLiteral("[post-update] marker cleared: user dismissed")));

    // Once per process: a record armed after the first look is not looked at.
    PostUpdateNoticeService &s = start(QStringLiteral("42"));
    s.showPostUpdateNotice();
    ASSERT_TRUE(s.savePostUpdateNotice(41, 42, QStringLiteral("2.0.0")));
    s.showPostUpdateNotice();
    EXPECT_FALSE(s.noticeVisible().value());
}

TEST_F(PostUpdateNoticeTest, AnInvalidRecordIsIgnoredWithItsReasonAndKept)
{
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("[1,2]"), QStringLiteral("not a JSON object")},
        {QStringLiteral(R"({"schema_version":2,"target_build":42,"target_version":"2","armed_at":5})"),
         QStringLiteral("unknown schema_version 2")},
        {QStringLiteral(R"({"target_build":42,"target_version":"2","armed_at":5})"),
         QStringLiteral("unknown schema_version null")},
        {QStringLiteral(R"({"schema_version":1,"target_build":0,"target_version":"2","armed_at":5})"),
         QStringLiteral("bad target_build")},
        {QStringLiteral(R"({"schema_version":1,"target_build":"42","target_version":"2","armed_at":5})"),
         QStringLiteral("bad target_build")},
        {QStringLiteral(R"({"schema_version":1,"target_build":42,"target_version":"","armed_at":5})"),
         QStringLiteral("bad target_version")},
        {QStringLiteral(R"({"schema_version":1,"target_build":42,"target_version":"2","armed_at":1.5})"),
         QStringLiteral("bad armed_at")},
    };
    for (const auto &[text, reason] : rows) {
        SCOPED_TRACE(reason.toStdString());
        lines.clear();
        ASSERT_TRUE(prefs.setString(kKey, text));
        PostUpdateNoticeService &s = start(QStringLiteral("42"));
        s.showPostUpdateNotice();
        EXPECT_FALSE(s.noticeVisible().value());
        EXPECT_EQ(stored(), text);
        EXPECT_TRUE(logged(QStringLiteral("[SecureStorage] post-update marker invalid (%1); treating as absent").arg(reason)));
    }
    ASSERT_TRUE(prefs.setString(kKey, QStringLiteral("{not json")));
    EXPECT_FALSE(start(QStringLiteral("42")).getPostUpdateNotice());
    EXPECT_TRUE(logged(QStringLiteral("[SecureStorage] getPostUpdateNotice parse failed: ")));
}

} // namespace
