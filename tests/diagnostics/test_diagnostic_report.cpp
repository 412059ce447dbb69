// The report that leaves the device: the finding's and the report's JSON key
// lists, the UTC time stamp, the 300 s cache on the clock, and the item for
// a process list that could not be read.

#include "diagnostics/diagnosis_inputs.h"
#include "diagnostics/diagnostic_report.h"
#include "support/fake_clock.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Gives the keys in the order the JSON holds them. The expected lists below are not alphabetical,
// so they check the order of writing as well as the set of keys.
QStringList keysOf(const Json &j)
{
    QStringList keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// The advice is optional so that a test can tell no advice (nullopt) from advice that is set but
// empty.
DiagnosticFinding finding(std::optional<QString> advice)
{
    DiagnosticFinding f;
    f.id = QStringLiteral("port_conflict");
    f.status = DiagnosticStatus::failed;
    f.title = QStringLiteral("端口 7890 被占用");
    f.detail = QStringLiteral("该端口已被占用，可能导致启动失败");
    f.suggestion = std::move(advice);
    return f;
}

TEST(DiagnosticReportJson, TheFindingWritesItsFiveKeysAndNothingOfItsButton)
{
    // Without advice the suggestion key is left out, not written as null.
    EXPECT_EQ(keysOf(diagnosticFindingToJson(finding(std::nullopt))),
              (QStringList{"id", "status", "title", "detail"}));
    // An empty text still counts as set, so the key is written with "" as its value.
    const Json empty = diagnosticFindingToJson(finding(QString()));
    EXPECT_EQ(keysOf(empty), (QStringList{"id", "status", "title", "detail", "suggestion"}));
    EXPECT_EQ(empty["suggestion"], "");
    EXPECT_EQ(empty["status"], "failed");

    // Label, action and reason code are for the app itself. Comparing with the same finding
    // without them shows that none of the three reaches the report.
    DiagnosticFinding withButton = finding(QStringLiteral("换端口"));
    withButton.actionLabel = QStringLiteral("重启核心");
    withButton.action = {[] {}};
    withButton.reasonCode = QStringLiteral("system_proxy_shadowed_by_auto_config");
    EXPECT_EQ(diagnosticFindingToJson(withButton), diagnosticFindingToJson(finding(QStringLiteral("换端口"))));
}

TEST(DiagnosticReportJson, HeaderKeysOnlyWhenSetAndTheTimeInUtc)
{
    // 12:00:00 at UTC+8 is 04:00:00 UTC.
    const QDateTime noonShanghai(QDate(2026, 3, 4), QTime(12, 0), QTimeZone(8 * 3600));
    DiagnosticReport bare;
    // The report counts in microseconds and Qt gives milliseconds, hence the factor of 1000.
    bare.createdAtUs = noonShanghai.toMSecsSinceEpoch() * 1000;
    const Json j = diagnosticReportToJson(bare);
    EXPECT_EQ(keysOf(j), (QStringList{"created_at", "platform", "items"}));
    // With no microseconds left over, the fraction has three digits. The report below adds 123456
    // µs and gets six, .123456, so the length of the stamp varies.
    EXPECT_EQ(j["created_at"], "2026-03-04T04:00:00.000Z");
    EXPECT_EQ(j["platform"], "macos");
    // An empty list is still written, unlike the header fields, which are left out when not set.
    EXPECT_TRUE(j["items"].is_array() && j["items"].empty());

    DiagnosticReport full = bare;
    full.createdAtUs += 123456;
    full.appVersion = QStringLiteral("1.2.3");
    full.osVersion = QStringLiteral("macOS 14.1");
    full.fingerprint = QStringLiteral("ab****yz");
    full.authRestoreSource = QStringLiteral("blob");
    full.fingerprintSource = QStringLiteral("cache");
    full.items = {finding(std::nullopt), finding(QStringLiteral("x"))};
    const Json k = diagnosticReportToJson(full);
    EXPECT_EQ(keysOf(k), (QStringList{"created_at", "platform", "app_version", "os_version", "fingerprint",
                                      "auth_restore_source", "fingerprint_source", "items"}));
    EXPECT_EQ(k["created_at"], "2026-03-04T04:00:00.123456Z");
    EXPECT_EQ(k["items"].size(), 2u);
    EXPECT_EQ(k["items"][1]["suggestion"], "x");
}

// The cache tells the time by the installed clock, so the fake one is put in place before the
// cache is first used.
TEST(DiagnosticReportCache, KeptForThreeHundredSecondsInclusive)
{
    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    DiagnosticReportCache cache;
    EXPECT_FALSE(cache.cached().has_value());
    DiagnosticReport report = emptyDiagnosticReport();
    report.items = {finding(std::nullopt)};
    cache.store(report);
    // 300'000 ms is the limit itself, and at that age the report is still given out, equal to the
    // one stored.
    clock.advance(300'000);
    ASSERT_TRUE(cache.cached().has_value());
    EXPECT_EQ(*cache.cached(), report);
    // One microsecond more is past it; the fake clock moves in milliseconds,
    // so put the report a microsecond earlier instead.
    clock.setWallTime(clock.nowMs() - 1);
    cache.store(report);
    clock.setWallTime(clock.nowMs() + 300'001);
    EXPECT_FALSE(cache.cached().has_value());
}

// The argument tells whether the list could be read. A failed reading is reported as skipped, not
// failed, because it says nothing about whether a conflicting program is running.
TEST(DiagnosisInputs, AnUnreadProcessListNamesBothDependentChecks)
{
    EXPECT_FALSE(processEnumerationFinding(true).has_value());
    const std::optional<DiagnosticFinding> f = processEnumerationFinding(false);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->id, QStringLiteral("process_enumeration"));
    EXPECT_EQ(f->status, DiagnosticStatus::skipped);
    EXPECT_EQ(f->title, QStringLiteral("本机软件环境检测未完成"));
    EXPECT_EQ(f->detail, QStringLiteral("无法读取当前运行的程序列表(可能被安全软件/EDR 拦住或系统繁忙),因此「是否存在冲突的代理软件、"
                                        "企业 VPN 客户端」这几项本轮未能确认。这不代表一定没有,仅表示本次没查成;可稍后重试诊断。"));
    // Left unset and not empty, so the finding's JSON has no suggestion key.
    EXPECT_FALSE(f->suggestion.has_value());
}

} // namespace
} // namespace bw
