// The tools page's rows and state texts, and the DNS page's confirmed reset.

#include "l10n/message_lookup.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "pages/home/dns_reset.h"
#include "pages/home/tools_page.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(ToolsPageTest, ServiceRowsInOrder)
{
    // The ids pin the order as well as the content. The update row has to stay at index 7, because
    // the update test below picks it by that number.
    QStringList ids, titles;
    for (const ToolsRow &row : toolsServiceRows({})) {
        ids.append(row.id);
        titles.append(row.title);
    }
    EXPECT_EQ(ids, QStringList({"account", "website", "customRules", "support", "messages", "diagnosis",
                                "uploadLogs", "update", "signOut", "quit"}));
    EXPECT_EQ(titles.first(), QStringLiteral("账户"));
    EXPECT_EQ(titles.last(), QStringLiteral("关闭软件"));
    QStringList entries;
    for (const ToolsRow &row : toolsSettingsEntries())
        entries.append(row.id);
    EXPECT_EQ(entries, QStringList({"chainProxy", "hotkeys", "basicConfig", "advancedConfig", "application"}));
}

TEST(ToolsPageTest, MessageBadge)
{
    // No messages gives no text at all. Counts are shown exactly up to 9, and from 10 on the text
    // stays at 9+.
    EXPECT_EQ(messageBadgeText(0), QString());
    EXPECT_EQ(messageBadgeText(1), QStringLiteral("1"));
    EXPECT_EQ(messageBadgeText(9), QStringLiteral("9"));
    EXPECT_EQ(messageBadgeText(10), QStringLiteral("9+"));
    EXPECT_EQ(messageBadgeText(250), QStringLiteral("9+"));
}

// The row's texts the catalogue has read in the window's language; a failed
// check never says the app is current.
TEST(ToolsPageTest, UpdateRowFollowsTheBadgeState)
{
    // The rows fix which state wins when several are set: checking, then downloaded, then
    // announced, then failed, and the latest-version text only when none is. The dot follows
    // downloaded or announced alone, so it stays on during a check. Where both languages list the
    // same Chinese text, that text is expected to show unchanged in English.
    const struct
    {
        bool checking, downloaded, announced, failed;
        const char *chinese, *english;
        bool dot;
    } cases[] = {
        {false, false, false, false, "当前已是最新版本", "The current application is already the latest version", false},
        {false, false, false, true, "检查出错", "Check error", false},
        {true, false, false, true, "正在检查...", "Checking...", false},
        {true, true, false, false, "正在检查...", "Checking...", true},
        {true, false, true, false, "正在检查...", "Checking...", true},
        {false, true, false, false, "已下载,点击安装", "已下载,点击安装", true},
        {false, true, true, true, "已下载,点击安装", "已下载,点击安装", true},
        {false, false, true, true, "有新版本可升级", "有新版本可升级", true},
    };
    for (const char *language : {"zh_CN", "en"}) {
        loadLocaleMessages(localeFromSetting(QString::fromLatin1(language)));
        const bool chinese = QLatin1String(language) == QLatin1String("zh_CN");
        EXPECT_EQ(toolsServiceRows({})[7].title, chinese ? QStringLiteral("检查更新") : QStringLiteral("Check for updates"));
        for (const auto &c : cases) {
            // Names the language and the English text in any failure, since the same rows run once
            // for each language.
            SCOPED_TRACE(std::string(language) + " " + c.english);
            UpdateBadgeState state;
            state.checking = c.checking;
            state.downloadReady = c.downloaded;
            state.hasPendingHint = c.announced;
            state.checkFailed = c.failed;
            EXPECT_EQ(updateRowSubtitle(state), QString::fromUtf8(chinese ? c.chinese : c.english));
            EXPECT_EQ(showsUpdateDot(state), c.dot);
            // Only a running check blocks the tap; after a failed check the row can still be
            // tapped.
            EXPECT_EQ(updateRowTappable(state), !c.checking);
            // The row built for the page must carry the same subtitle as the function checked
            // above.
            EXPECT_EQ(toolsServiceRows(state)[7].subtitle, updateRowSubtitle(state));
        }
    }
    // The loaded language would otherwise carry over to tests that run later, and the row test
    // above expects Chinese titles without loading any.
    resetLocaleState();
}

// Sets up a config changed both inside and outside its DNS section, and answers the confirmation
// with whatever the test has put into answer.
class DnsResetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        globalState().setNavigator(&navigator);
        // The answer is read when the question arrives, so a test can change it between two
        // resets. Title and text are joined with a bar to let one string check both.
        QObject::connect(&globalState(), &GlobalState::messageRequested, &navigator,
                         [this](int id, const QString &title, const QString &message, bool, bool) {
                             asked.append(title + QLatin1Char('|') + message);
                             globalState().answerMessage(id, answer);
                         });
        // The port, tun and hosts are filled in so that a reset reaching beyond the DNS section
        // could be noticed.
        ClashConfig config;
        config.mixedPort = 7999;
        config.tun.enable = true;
        config.hosts.insert(QStringLiteral("a.test"), QStringLiteral("127.0.0.1"));
        // One list is emptied and another extended, because a reset that merged with the defaults
        // instead of replacing the section could get either one wrong.
        config.dns.nameserver.clear();
        config.dns.fallbackFilter.domain.append(QStringLiteral("+.extra.test"));
        config.dns.defaultNameserver = {QStringLiteral("1.2.3.4"), QStringLiteral("5.6.7.8")};
        config.dns.listen = QStringLiteral("127.0.0.1:53");
        config.dns.enable = false;
        c.set(patchClashConfigProvider, config);
        c.set(overrideDnsProvider, true);
    }
    // The shared state must not keep a pointer to the navigator, which is destroyed with the
    // fixture.
    void TearDown() override { globalState().setNavigator(nullptr); }

    QObject navigator;
    ProviderContainer c;
    QVariant answer = true;
    QStringList asked;
};

TEST_F(DnsResetTest, AConfirmedResetReplacesOnlyTheDnsSection)
{
    const ClashConfig before = c.read(patchClashConfigProvider);
    // Left empty at first, so a callback that never runs can be told from one that reports false.
    std::optional<bool> done;
    resetDnsToDefaults(c, [&](bool made) { done = made; });
    // Comparing the whole list also shows that the question was asked only once.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Reset|Make sure to reset")});
    EXPECT_EQ(done, true);
    const ClashConfig after = c.read(patchClashConfigProvider);
    EXPECT_EQ(after.dns, defaultDnsSettings());
    EXPECT_EQ(after.dns.nameserver.size(), 2) << "an emptied list comes back";
    EXPECT_EQ(after.dns.fallbackFilter.domain.size(), 3) << "an extended list loses its extra entry";
    ClashConfig rest = after;
    // Putting the old DNS section into the copy cancels the one expected difference, so the
    // comparison covers all the remaining fields together.
    rest.dns = before.dns;
    EXPECT_EQ(rest, before) << "every other field stays";
    EXPECT_TRUE(c.read(overrideDnsProvider));
}

TEST_F(DnsResetTest, CancelOrDismissalLeavesTheWholeRecord)
{
    const ClashConfig before = c.read(patchClashConfigProvider);
    // The invalid QVariant stands for a dialog closed without a choice, and it has to count as a
    // refusal just like false.
    for (const QVariant &a : {QVariant(false), QVariant()}) {
        answer = a;
        std::optional<bool> done;
        resetDnsToDefaults(c, [&](bool made) { done = made; });
        // The callback must run on a refusal too: done is new in each pass and would still be
        // empty if it had not.
        EXPECT_EQ(done, false);
        EXPECT_EQ(c.read(patchClashConfigProvider), before);
    }
    EXPECT_TRUE(c.read(overrideDnsProvider));
}

} // namespace
} // namespace bw
