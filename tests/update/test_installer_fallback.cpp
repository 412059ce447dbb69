// The download by hand: which address the update's download page opens and
// which the trouble screen's re-download opens, never an installer of
// another platform and never anything but a web address.

#include "models/records/app_log.h"
#include "support/run_task.h"
#include "update/installer_fallback.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;
using bw::test::runTask;
using Src = InstallerSource;

// Passed in as the support site, so a row that expects kSite says that no address from the update
// info could be used and the user is sent to the site instead.
const QString kSite = QStringLiteral("https://brindlewave.test/");

// Builds an arch entry with its middle member left empty. arch("") is an entry that is present but
// has no address, which is a different case from std::nullopt, where there is no entry.
ArchDownload arch(QString url, QStringList mirrors = {})
{
    return ArchDownload{std::move(url), {}, std::move(mirrors)};
}

// Stands in for the browser, the update check and the notice bar. The lambdas from links() write
// back through this, so an Opener has to outlive the task that uses its links; the tests keep it
// as a local and run the task to its end.
struct Opener
{
    QStringList opened;
    bool answer = true;
    bool raise = false;
    QStringList notices;
    std::optional<UpdateInfo> latest;
    bool latestFails = false;
    std::optional<ArchDownload> archEntry;

    InstallerFallbackLinks links()
    {
        InstallerFallbackLinks l;
        l.openUrl = [this](QString url) -> QCoro::Task<bool> {
            // The address is recorded before the raise, so a test can still see what was tried
            // when the browser throws.
            opened.append(url);
            if (raise)
                throw std::runtime_error("no browser");
            co_return answer;
        };
        l.fetchLatestInfo = [this]() -> QCoro::Task<std::optional<UpdateInfo>> {
            // The lambda is a coroutine, so this exception comes out where the code under test
            // awaits the task, not where it calls the function.
            if (latestFails)
                throw std::runtime_error("reply unreadable");
            co_return latest;
        };
        l.resolveArchDownload = [this](UpdateInfo) -> QCoro::Task<std::optional<ArchDownload>> { co_return archEntry; };
        l.notify = [this](const QString &t) { notices.append(t); };
        l.supportSiteUrl = kSite;
        return l;
    }
};

TEST(InstallerFallback, TheDownloadPageIsTheFirstAddressGivenAndOnlyAWebOneOpens)
{
    struct Case
    {
        const char *name;
        UpdateInfo info;
        std::optional<ArchDownload> arch;
        // Empty: nothing opens and the answer is false.
        QString opened;
    };
    const Case cases[] = {
        {"page first", {.downloadUrl = "https://d/x.dmg", .fallbackPage = "https://page/"}, arch("https://a/x.dmg"),
         "https://page/"},
        {"arch next", {.downloadUrl = "https://d/x.dmg", .mirrors = {"https://m/x.dmg"}}, arch("https://a/x.dmg"),
         "https://a/x.dmg"},
        {"first non-empty mirror", {.downloadUrl = "https://d/x.dmg", .mirrors = {"", "https://m/x.dmg"}},
         std::nullopt, "https://m/x.dmg"},
        {"arch without a url", {.downloadUrl = "https://d/x.dmg"}, arch(""), "https://d/x.dmg"},
        {"download last", {.downloadUrl = "https://d/x.dmg"}, std::nullopt, "https://d/x.dmg"},
        {"nothing", {}, std::nullopt, ""},
        {"ftp counts as unparsable", {.fallbackPage = "ftp://files/x.dmg"}, std::nullopt, ""},
        {"file counts as unparsable", {.downloadUrl = "file:///Applications/Calculator.app"}, std::nullopt, ""},
        {"no host", {.fallbackPage = "https://"}, std::nullopt, ""},
        {"not a url", {.fallbackPage = "http://exa mple.com/"}, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Opener opener;
        opener.archEntry = c.arch;
        const bool opened = runTask(openInstallerFallbackPage(c.info, opener.links()));
        // The fake browser answers true by default, so in these rows the result is true exactly
        // when an address reached it.
        EXPECT_EQ(opened, !c.opened.isEmpty());
        EXPECT_EQ(opener.opened, c.opened.isEmpty() ? QStringList{} : QStringList{c.opened});
    }

    // The browser's answer is the answer; a raise is false.
    QStringList warnings;
    // The sink writes into a local list by reference, so it is taken off again below, before that
    // list goes out of scope.
    setAppLogListSink([&](const Log &l) { warnings.append(l.payload); });
    Opener refusing;
    refusing.answer = false;
    EXPECT_FALSE(runTask(openInstallerFallbackPage({.fallbackPage = "https://page/"}, refusing.links())));
    Opener raising;
    raising.raise = true;
    EXPECT_FALSE(runTask(openInstallerFallbackPage({.fallbackPage = "https://page/"}, raising.links())));
    setAppLogListSink({});
    // A refusal and a raise both give false to the caller, and only the log tells them apart: the
    // second line also carries the exception's text.
    EXPECT_TRUE(warnings.contains("[APP] [UpdateService] openFallbackPage: launchUrl 返回 false(https://page/)"));
    EXPECT_TRUE(warnings.contains("[APP] [UpdateService] openFallbackPage: launchUrl 失败(https://page/): no browser"));
}

TEST(InstallerFallback, TheRecoveryNeverOffersAnInstallerOfAnotherPlatform)
{
    struct Case
    {
        const char *name;
        UpdateInfo info;
        std::optional<ArchDownload> arch;
        // The choice before the extension is judged, so it may well be a .exe or a .zip.
        PickedInstaller picked;
        // The reason for a detour, std::nullopt when the picked address is used as it is, and then
        // the address to open.
        ResolvedRecoveryUrl resolved;
    };
    // The rows accept .dmg and .pkg and turn down .exe, .zip and .apk, so they hold for a macOS
    // host. A page with no installer extension is accepted as a detour, while a page that is
    // itself a foreign package leads on to the support site.
    const Case cases[] = {
        {"arch package first",
         {.downloadUrl = "https://d/x.dmg", .fallbackPage = "https://page/"},
         arch("", {"", "https://am/x.dmg"}),
         {Src::arch, "https://am/x.dmg"},
         {std::nullopt, "https://am/x.dmg"}},
        {"an arch entry without candidates falls through",
         {.downloadUrl = "https://d/x.dmg"},
         arch(""),
         {Src::download, "https://d/x.dmg"},
         {std::nullopt, "https://d/x.dmg"}},
        {"download before the page",
         {.downloadUrl = "https://d/x.dmg", .fallbackPage = "https://page/"},
         std::nullopt,
         {Src::download, "https://d/x.dmg"},
         {std::nullopt, "https://d/x.dmg"}},
        {"mirror when the download is empty",
         {.mirrors = {"", "https://m/x.pkg"}},
         std::nullopt,
         {Src::download, "https://m/x.pkg"},
         {std::nullopt, "https://m/x.pkg"}},
        {"page alone", {.fallbackPage = "https://page/"}, std::nullopt, {Src::fallbackPage, "https://page/"},
         {std::nullopt, "https://page/"}},
        {"nothing", {}, std::nullopt, {Src::none, ""},
         {"no installer URL in latest info → supportUrl fallback", kSite}},
        {"a page that is a windows installer",
         {.fallbackPage = "https://page/setup.EXE?x=1"},
         std::nullopt,
         {Src::fallbackPage, "https://page/setup.EXE?x=1"},
         {"fallback_page looks like a wrong-platform installer (https://page/setup.EXE?x=1) → supportUrl", kSite}},
        {"a zip download with an ordinary page",
         {.downloadUrl = "https://d/x.zip", .fallbackPage = "https://page/"},
         std::nullopt,
         {Src::download, "https://d/x.zip"},
         {"resolved installer URL wrong extension for host (https://d/x.zip) → fallbackPage fallback",
          "https://page/"}},
        {"a zip download with an apk page",
         {.downloadUrl = "https://d/x.zip", .fallbackPage = "https://page/x.apk"},
         std::nullopt,
         {Src::download, "https://d/x.zip"},
         {"resolved installer URL wrong extension for host (https://d/x.zip) → supportUrl fallback", kSite}},
        {"a wrong arch package with the same page",
         {.fallbackPage = "https://a/x.exe"},
         arch("https://a/x.exe"),
         {Src::arch, "https://a/x.exe"},
         {"resolved installer URL wrong extension for host (https://a/x.exe) → supportUrl fallback", kSite}},
        {"a wrong download with a dmg page",
         {.downloadUrl = "https://d/x.exe", .fallbackPage = "https://page/x.dmg#top"},
         std::nullopt,
         {Src::download, "https://d/x.exe"},
         {"resolved installer URL wrong extension for host (https://d/x.exe) → fallbackPage fallback",
          "https://page/x.dmg#top"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickInstallerSource(c.info, c.arch, false), c.picked);
        EXPECT_EQ(resolveRecoveryUrl(c.arch, c.info, false, kSite), c.resolved);
    }
    // The portable package only when preferred and with its digest.
    const UpdateInfo portable{.downloadUrl = "https://d/x.dmg", .portableUrl = "https://p/x.zip",
                              .portableSha256 = "ab"};
    // The same info gives the portable package or the download depending on the last argument
    // alone; the rows above pass false there.
    EXPECT_EQ(pickInstallerSource(portable, std::nullopt, true), (PickedInstaller{Src::portable, "https://p/x.zip"}));
    EXPECT_EQ(pickInstallerSource(portable, std::nullopt, false).source, Src::download);

    // Empty entries are dropped and the order is kept, so the main address comes before the
    // mirrors whenever it is not empty.
    EXPECT_EQ(installerCandidates("", {"", "a", "", "b"}), (QStringList{"a", "b"}));
    // Outer spaces, letter case and the fragment do not count. In the next check the .dmg stands
    // in the query while the path ends in /download, so it is not taken for an installer.
    EXPECT_TRUE(looksLikeInstallerUrl("  HTTPS://x/Setup.Pkg#frag "));
    EXPECT_FALSE(looksLikeInstallerUrl("https://x/download?file=x.dmg"));
}

// Runs the whole recovery: fetch the latest info, resolve an address, open it. Trouble with the
// info leads quietly to the support site; trouble with opening leads to a notice.
TEST(InstallerFallback, TheRecoveryOpensWhatItResolvedAndTellsWhenTheBrowserFails)
{
    struct Case
    {
        const char *name;
        std::optional<UpdateInfo> latest;
        bool latestFails;
        bool answer;
        bool raise;
        QString opened;
        bool notice;
    };
    // Has both a download and a page. The recovery opens the download, whereas
    // openInstallerFallbackPage would open the page for the same info.
    const UpdateInfo info{.downloadUrl = "https://d/x.dmg", .fallbackPage = "https://page/"};
    // The failed check carries a full info as well, so kSite there shows that the raise decides.
    // In the ftp row the browser is not even asked, yet the user is told.
    const Case cases[] = {
        {"the package", info, false, true, false, "https://d/x.dmg", false},
        {"no latest info", std::nullopt, false, true, false, kSite, false},
        {"a failed check", info, true, true, false, kSite, false},
        {"the browser says no", info, false, false, false, "https://d/x.dmg", true},
        {"the browser raises", info, false, true, true, "https://d/x.dmg", true},
        {"an ftp download is not opened", UpdateInfo{.downloadUrl = "ftp://d/x.dmg"}, false, true, false, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Opener opener;
        opener.latest = c.latest;
        opener.latestFails = c.latestFails;
        opener.answer = c.answer;
        opener.raise = c.raise;
        // A raise from the check or the browser must end inside this task, since nothing here
        // catches it.
        runTask(openRecoveryDownload(opener.links()));
        // One entry at most: after a refusal no second address is tried.
        EXPECT_EQ(opener.opened, c.opened.isEmpty() ? QStringList{} : QStringList{c.opened});
        EXPECT_EQ(opener.notices, c.notice ? QStringList{"浏览器打开失败,请前往官网下载安装包"} : QStringList{});
    }
}

} // namespace
