// Reading the update-check reply and the version, platform and urgency tests
// the check decides with.

#include "models/records/app_log.h"
#include "update/update_check_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

Json parse(const char *text)
{
    return Json::parse(text);
}

TEST(UpdateCheckRules, ParseReadsLenientIntegersAndRefusesMalformedObjects)
{
    struct Row
    {
        const char *name;
        const char *data;
        bool throws;
        qint64 versionCode;
        const char *updateType;
        const char *downloadUrl;
    };
    const Row rows[] = {
        {"integer code", R"({"version":"1.4.2","version_code":140})", false, 140, "recommended", ""},
        {"code as text", R"({"version_code":"140"})", false, 140, "recommended", ""},
        {"code as bad text", R"({"version_code":"14a"})", false, 0, "recommended", ""},
        {"code as real", R"({"version_code":140.0})", false, 0, "recommended", ""},
        {"code as boolean", R"({"version_code":true})", false, 0, "recommended", ""},
        {"null type and download", R"({"update_type":null,"download":null})", false, 0, "recommended", ""},
        {"required", R"({"update_type":"required","download":{"url":"https://h/a.dmg"}})", false, 0, "required",
         "https://h/a.dmg"},
        {"download not an object", R"({"download":"https://h/a.dmg"})", true, 0, "", ""},
        {"portable not an object", R"({"portable_download":[1]})", true, 0, "", ""},
        {"version not text", R"({"version":142})", true, 0, "", ""},
        {"url not text", R"({"download":{"url":5}})", true, 0, "", ""},
        {"mirror not text", R"({"download":{"mirrors":["https://m/a.dmg",3]}})", true, 0, "", ""},
        {"data not an object", R"([])", true, 0, "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.throws) {
            EXPECT_THROW(parseUpdateInfo(parse(row.data)), UpdateFormatError);
            continue;
        }
        const UpdateInfo info = parseUpdateInfo(parse(row.data));
        EXPECT_EQ(info.versionCode, row.versionCode);
        EXPECT_EQ(info.updateType, QLatin1String(row.updateType));
        EXPECT_EQ(info.downloadUrl, QLatin1String(row.downloadUrl));
    }
}

TEST(UpdateCheckRules, ParseKeepsEveryFieldAndDropsArchEntriesWithoutUrl)
{
    const UpdateInfo info = parseUpdateInfo(parse(R"({
        "version":"1.5.0","version_code":"150","changelog":"fixes","fallback_page":"https://h/dl",
        "download":{"url":"https://h/a.dmg","mirrors":["https://m/a.dmg"],"file_size":"2048","sha256":"ab"},
        "portable_download":{"url":"https://h/p.zip","sha256":"cd","file_size":7},
        "arch_downloads":{"arm64":{"url":"https://h/arm.dmg","sha256":"ef","mirrors":["https://m/arm.dmg"]},
                          "amd64":{"sha256":"00"},"odd":"not an object"}})"));
    EXPECT_EQ(info.version, u"1.5.0");
    EXPECT_EQ(info.versionCode, 150);
    EXPECT_EQ(info.changelog, u"fixes");
    EXPECT_EQ(info.mirrors, QStringList{QStringLiteral("https://m/a.dmg")});
    EXPECT_EQ(info.fileSize, 2048);
    EXPECT_EQ(info.sha256, u"ab");
    EXPECT_EQ(info.fallbackPage, u"https://h/dl");
    EXPECT_EQ(info.portableUrl, u"https://h/p.zip");
    EXPECT_EQ(info.portableSha256, u"cd");
    EXPECT_EQ(info.portableFileSize, 7);
    ASSERT_EQ(info.archDownloads.keys(), QStringList{QStringLiteral("arm64")});
    EXPECT_EQ(info.archDownloads.value(QStringLiteral("arm64")),
              (ArchDownload{QStringLiteral("https://h/arm.dmg"), QStringLiteral("ef"),
                            QStringList{QStringLiteral("https://m/arm.dmg")}}));
    // Not an object at all: no architecture packages, no failure.
    EXPECT_TRUE(parseUpdateInfo(parse(R"({"arch_downloads":[1]})")).archDownloads.isEmpty());
}

TEST(UpdateCheckRules, InstallerExtensionAndPlatform)
{
    struct Ext
    {
        const char *url;
        bool ok;
    };
    for (const Ext &e : {Ext{"", true}, Ext{"   ", true}, Ext{"https://h/a.dmg", true}, Ext{"https://h/a.PKG", true},
                         Ext{" https://h/A.DMG?x=1#frag ", true}, Ext{"https://h/a.dmg.exe", false},
                         Ext{"https://h/a.zip", false}, Ext{"https://h/a.exe?f=.dmg", false},
                         Ext{"https://h/a#.dmg", false}})
        EXPECT_EQ(isInstallerExtensionOk(QString::fromLatin1(e.url)), e.ok) << e.url;

    QStringList lines;
    setAppLogListSink([&](const Log &l) { lines.append(l.payload); });
    const auto logged = [&](const char *part) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(QString::fromUtf8(part)); });
    };
    struct Row
    {
        const char *name;
        const char *data;
        bool accepted;
        const char *line; // a line it must log, or null
    };
    const Row rows[] = {
        {"no download at all", R"({})", true, nullptr},
        {"exe main url", R"({"download":{"url":"https://h/a.exe"}})", false, nullptr},
        {"zip amd64 refuses the whole info",
         R"({"download":{"url":"https://h/a.dmg"},"arch_downloads":{"amd64":{"url":"https://h/b.zip"}}})", false,
         "[UpdateService] arch_downloads.amd64 URL has wrong extension for this platform: https://h/b.zip"},
        {"portable zip only logs", R"({"download":{"url":"https://h/a.dmg"},"portable_download":{"url":"https://h/p.zip"}})",
         true, "portable_download URL wrong extension but non-Windows (portable never consumed here) — non-blocking: https://h/p.zip"},
        {"mirror exe only logs", R"({"download":{"url":"https://h/a.dmg","mirrors":["https://m/a.exe"]}})", true,
         "[UpdateService] mirror URL extension mismatch (non-blocking): https://m/a.exe"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        lines.clear();
        EXPECT_EQ(isInstallerUrlForPlatform(parseUpdateInfo(parse(row.data))), row.accepted);
        if (row.line)
            EXPECT_TRUE(logged(row.line)) << lines.join(u'\n').toStdString();
    }
    setAppLogListSink({});
}

TEST(UpdateCheckRules, VersionComparison)
{
    struct Row
    {
        const char *a;
        const char *b;
        int result; // 2: raises
    };
    const Row rows[] = {
        {"1.4", "1.4.0", 0},       {"1.10.0", "1.9.9", 1}, {"1.4.2+7", "1.4.2", 1}, {"1.4.2", "1.4.2+3", -1},
        {"1.4.2.9", "1.4.2.1", 0}, {"2", "1.99.99", 1},    {"1.4.1", "1.4.2", -1},  {"1.4.2-beta", "1.4.2", 2},
        {"", "1.0", 2},            {"1.x", "1.0", 2},      {"1.4.2+b", "1.4.2", 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        const QString a = QString::fromLatin1(row.a);
        const QString b = QString::fromLatin1(row.b);
        if (row.result == 2) {
            EXPECT_THROW(compareVersionStrings(a, b), UpdateFormatError);
        } else {
            EXPECT_EQ(compareVersionStrings(a, b), row.result);
            EXPECT_EQ(compareVersionStrings(b, a), -row.result);
        }
    }
}

TEST(UpdateCheckRules, UrgencyAndVersionKey)
{
    struct Row
    {
        std::optional<QString> text;
        int rank;
        const char *normal;
    };
    const Row rows[] = {
        {QStringLiteral("critical"), 3, "critical"}, {QStringLiteral(" Urgent "), 2, "urgent"},
        {QStringLiteral("NORMAL"), 1, "normal"},     {QStringLiteral("soon"), 0, "normal"},
        {QString(), 0, "normal"},                    {std::nullopt, 0, "normal"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(urgencyRank(row.text), row.rank);
        EXPECT_EQ(normalizeUrgency(row.text.value_or(QString())), QLatin1String(row.normal));
    }
    EXPECT_EQ(versionKey(UpdateInfo{.version = QStringLiteral("1.4.2"), .versionCode = 140}), u"1.4.2+140");
    EXPECT_EQ(versionKey(UpdateInfo{.version = QStringLiteral("1.4.2"), .versionCode = 0}), u"1.4.2");
}

} // namespace
