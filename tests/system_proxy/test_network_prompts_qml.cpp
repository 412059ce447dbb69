// The network prompts in a real (offscreen) window over the notice overlay:
// the system DNS card and its confirmation, the LAN sharing confirmation,
// the import confirmation of an app link and the post-upgrade prompt.

#include "controller/message_host.h"
#include "settings/tool_pages_qml.h"
#include "models/state/global_state.h"
#include "pages/profiles/app_link_import.h"
#include "shell/message_host_qml.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "system_proxy/dns_rescue.h"
#include "system_proxy/lan_share_confirm.h"
#include "system_proxy/post_upgrade_auth.h"
#include "support/build_paths.h"

#include <QQmlContext>

namespace bw {
namespace {

// The overlay is declared after the card and fills the window, so its dialogs appear over the
// card. The card reads the context property dnsState, which must exist before this text is loaded.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 420; height: 640; visible: true
        SystemDnsCard { objectName: "card"; x: 16; y: 16; width: 388; card: dnsState }
        NoticeOverlay { anchors.fill: parent }
    }
)";

// Drives the prompts through real clicks and keys in a loaded QML window, with the DNS steps that
// would reach outside the test replaced by stubs. The confirmation step is the real one, so its
// dialog goes through the navigator and the overlay.
class NetworkPromptsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerMessageHostQmlType();
        registerToolPagesQmlTypes();
        usePreferences.emplace(installedPreferences(), &prefs);
        globalState().setNavigator(&navigator);
        DnsRescueSteps steps;
        // Calls the real confirmation, so switching the card on waits until the test answers the
        // dialog.
        steps.confirm = [] { return confirmEnableDnsRescue(); };
        // Counts the calls and reports success to the observer at once, so a test can tell whether
        // a choice led to a reapply.
        steps.reapply = [this](ApplyObserver observer) -> QCoro::Task<std::optional<QString>> {
            ++reapplies;
            observer(ApplyObservation::applied, QString());
            co_return std::nullopt;
        };
        steps.fetch = []() -> QCoro::Task<SubscriptionFetchResult> { co_return SubscriptionFetchResult(); };
        state = std::make_unique<SystemDnsCardState>(std::move(steps));
        // Must come before the load, because the card's binding to dnsState is evaluated while the
        // window is created.
        w.engine->rootContext()->setContextProperty(QStringLiteral("dnsState"), state.get());
        ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
    }
    void TearDown() override
    {
        // The window goes first, while the navigator is still set. The global state is then
        // cleared, because it holds a pointer to a member of this fixture.
        w.window.reset();
        globalState().setNavigator(nullptr);
    }
    bool switchOn() const { return w.item(QStringLiteral("systemDnsSwitch"))->property("checked").toBool(); }

    test::MemoryPreferences prefs;
    std::optional<ScopedOverride<Preferences *>> usePreferences;
    QObject navigator;
    // Declared before the QML window so that it is destroyed after it; the context property refers
    // to this object without owning it.
    std::unique_ptr<SystemDnsCardState> state;
    test::QmlWindow w{bw::test::qmlModuleDir()};
    int reapplies = 0;
};

TEST_F(NetworkPromptsTest, TheDnsCardWaitsForTheStoredChoiceAndAsksBeforeSwitchingOn)
{
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("systemDnsSwitch")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("systemDnsLoading")));
    EXPECT_FALSE(switchOn());

    // The empty optional means the stored choice has not been read yet, which is different from
    // off. The card then shows its loading item in place of the switch.
    state->setEnabled(std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("systemDnsLoading")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("systemDnsSwitch"))) << "no switch before the read";
    // Reads the stored choice, after which the switch can be shown again.
    state->load();
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("systemDnsSwitch")); }));

    // Busy: a tap changes nothing and asks nothing.
    state->setBusy(true);
    ASSERT_TRUE(w.click(QStringLiteral("systemDnsSwitch")));
    // There is no condition to wait for when nothing should happen, so the test lets a frame pass
    // and then checks that no dialog is there.
    w.frame();
    EXPECT_FALSE(w.shown(QStringLiteral("systemDnsConfirmEnable")));
    EXPECT_FALSE(switchOn());
    state->setBusy(false);

    // Dismissed: the mode stays off.
    ASSERT_TRUE(w.click(QStringLiteral("systemDnsSwitch")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("systemDnsConfirmEnable")); }));
    EXPECT_TRUE(w.item(QStringLiteral("systemDnsConfirmText"))
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("（如 doh.pub）")));
    w.saveShot(QStringLiteral("system-dns-confirm.png"));
    // Escape closes the dialog without a choice, which must count as a refusal.
    QTest::keyClick(w.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("systemDnsConfirmEnable")); }));
    w.frame();
    EXPECT_FALSE(switchOn());
    // Compares with false rather than testing for a value: the choice has to be known and off, not
    // unread.
    EXPECT_EQ(state->enabled(), false);
    EXPECT_EQ(reapplies, 0);

    // Confirmed: on, stored, applied.
    ASSERT_TRUE(w.click(QStringLiteral("systemDnsSwitch")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("systemDnsConfirmEnable")); }));
    ASSERT_TRUE(w.click(QStringLiteral("systemDnsConfirmEnable")));
    // The change runs asynchronously through the dialog and the reapply, so both conditions are
    // awaited: the new state is set and the card is no longer busy.
    ASSERT_TRUE(test::waitUntil([&] { return !state->busy() && state->enabled() == true; }));
    EXPECT_TRUE(test::waitUntil([&] { return switchOn(); }));
    // The dismissed attempt left the count at 0, so this one call comes from the confirmed switch.
    EXPECT_EQ(reapplies, 1);
    EXPECT_EQ(w.item(QStringLiteral("systemDnsSubtitle"))->property("text").toString(),
              QStringLiteral("已启用 · 适用于校园网 / 公司网 / 受管控网络"));
    w.saveShot(QStringLiteral("system-dns-card-on.png"));
}

TEST_F(NetworkPromptsTest, LanSharingIsConfirmedOnlyWithTheBoxTicked)
{
    // The outer optional tells whether the question has finished; the inner one is the answer,
    // which may itself be empty. One level could not separate "still open" from "closed without an
    // answer".
    std::optional<std::optional<bool>> answer;
    // Writes the answer once the dialog closes. The coroutine reaches answer through this lambda's
    // capture, so both the lambda and answer must live until it has finished.
    auto asking = [&answer](QString quota) -> QCoro::Task<void> {
        answer = co_await askLanShareConfirmation(std::move(quota));
    };
    auto first = asking(lanShareQuotaLine(3, 2));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("lanShareConfirm")); }));
    // The confirm button is there from the start but stays disabled until the box is ticked.
    EXPECT_FALSE(w.item(QStringLiteral("lanShareConfirm"))->isEnabled());
    EXPECT_TRUE(w.item(QStringLiteral("lanShareQuotaLine"))->property("text").toString().contains(QStringLiteral("3 台")));

    // A tap outside does not close it.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("lanShareAcknowledgeBox"))) << "a tap outside does not close it";

    ASSERT_TRUE(w.click(QStringLiteral("lanShareAcknowledgeBox")));
    ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("lanShareConfirm"))->isEnabled(); }));
    w.saveShot(QStringLiteral("lan-share-confirm.png"));
    ASSERT_TRUE(w.click(QStringLiteral("lanShareConfirm")));
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional<bool>(true));

    answer.reset();
    // Waits until the first dialog is gone from the window. Items are looked up by name, so a
    // second dialog opened too early could be mistaken for the first.
    ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("lanShareConfirm")) == nullptr; }));
    auto second = asking(lanShareQuotaLine(0, 0));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("lanShareCancel")); }));
    // Cancelling works without ticking the box, and it gives false rather than an empty answer.
    ASSERT_TRUE(w.click(QStringLiteral("lanShareCancel")));
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional<bool>(false));
}

TEST_F(NetworkPromptsTest, TheImportConfirmationShowsTheAddressAsText)
{
    // The outer optional is filled when the callback runs; the inner one is the button's answer.
    std::optional<std::optional<bool>> answer;
    // The address contains markup on purpose: unescaped, the rich text would render "sub" in bold
    // and hide the tags from the user.
    globalState().showMessage(appLinkDialogBody(QStringLiteral("http://127.0.0.1/<b>sub</b>"), 0xFF6750A4),
                              [&answer](std::optional<bool> a) { answer = a; }, appLinkDialogTitle());
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("dialogMessage")); }));
    // The rich text as laid out: the markup of the address is text in it.
    const QString shown = w.item(QStringLiteral("dialogMessage"))->property("text").toString();
    // The text property returns the markup source, so an escaped address shows up as entities.
    EXPECT_TRUE(shown.contains(QStringLiteral("&lt;b&gt;sub&lt;/b&gt;"))) << shown.toStdString();
    // A sentence, not the catalogue's words run together.
    EXPECT_EQ(w.item(QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("Add Profile"));
    // The address is wrapped in a span, and these two checks pin the words just before it and the
    // question mark just after it.
    EXPECT_TRUE(shown.contains(QStringLiteral("Do you want to pass<span"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("</span>?"))) << shown.toStdString();
    w.saveShot(QStringLiteral("app-link-import.png"));
    ASSERT_TRUE(w.click(QStringLiteral("cancelButton")));
    EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional<bool>(false));
}

TEST_F(NetworkPromptsTest, ThePostUpgradePromptClosesOnlyThroughItsButtons)
{
    // Here too the outer optional means the prompt has closed, and the inner one is the choice
    // made in it.
    std::optional<std::optional<PostUpgradeChoice>> choice;
    auto asking = [&choice]() -> QCoro::Task<void> { choice = co_await showTunPostUpgradePrompt(); };
    auto first = asking();
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("tunPromptAuthorizeNow")); }));
    EXPECT_EQ(w.item(QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("升级完成"));
    // The point lies near the window's corner, outside the dialog. A prompt that could be
    // dismissed this way would close without a choice.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("tunPromptAuthorizeNow"))) << "a tap outside does not close it";
    w.saveShot(QStringLiteral("tun-post-upgrade-prompt.png"));
    ASSERT_TRUE(w.click(QStringLiteral("tunPromptAuthorizeNow")));
    // The choice arrives after the click, when the awaiting coroutine resumes, so it is waited for
    // rather than read at once.
    ASSERT_TRUE(test::waitUntil([&] { return choice.has_value(); }));
    EXPECT_EQ(*choice, std::optional<PostUpgradeChoice>(PostUpgradeChoice::authorize));

    choice.reset();
    // The first prompt must be gone before the second opens, since both use the same item names.
    ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("tunPromptAuthorizeNow")) == nullptr; }));
    auto second = asking();
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("tunPromptSkip")); }));
    ASSERT_TRUE(w.click(QStringLiteral("tunPromptSkip")));
    ASSERT_TRUE(test::waitUntil([&] { return choice.has_value(); }));
    // Skipping is a choice of its own, distinct from an empty result.
    EXPECT_EQ(*choice, std::optional<PostUpgradeChoice>(PostUpgradeChoice::skip));
}

} // namespace
} // namespace bw
