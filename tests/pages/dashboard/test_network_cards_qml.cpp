// The views that explain and fix a system proxy gone wrong, in a real
// (offscreen) window over fake actions: the notice under the connect button
// and the login page's card that clear a leftover with administrator rights,
// the conflict banner, the TUN authorisation prompt and the LAN address card,
// each driven through its controls.
//
// With BW_SCREENSHOT_DIR set, pictures of them go there.

#include "account/account_pages_qml.h"
#include "account/clean_network_settings_card.h"
#include "settings/tool_pages_qml.h"
#include "models/state/derived_providers.h"
#include "pages/dashboard/elevated_clear_notice.h"
#include "pages/dashboard/proxy_conflict_banner.h"
#include "pages/dashboard/tun_authorization_prompt.h"
#include "models/state/app_state_providers.h"
#include "models/state/install_gate.h"
#include "models/state/macos_admin_state_provider.h"
#include "settings/lan_address_card.h"
#include "support/recording_clipboard.h"
#include "platform/one_shot.h"
#include "support/qml_window.h"
#include "system_proxy/settlement_flags.h"
#include "support/build_paths.h"

#include <optional>

namespace bw {
namespace {

using test::waitUntil;

// Three fixtures each build models over a ProviderContainer with fake hooks, expose them to an
// inline QML window as context properties, and let the tests click items by object name. Control
// runs from a click through the model into a hook, and the results are read back from the window,
// the container and the fields the hooks fill. Hooks that have to stay in progress await a
// OneShot, so a busy state lasts until the test completes it. Within each SetUp the models must
// exist before the QML loads, because its bindings refer to them by name.
class ElevatedClearViewsQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerAccountPagesQmlTypes();
        // A screenshot run is the one case that loads messages explicitly, so the assertions have
        // to hold both with and without this call.
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
        // Raised before the two models are built, so both views can be visible in the first frame,
        // where the tests look for them.
        c.set(systemProxyClearNeedsElevationProvider, true);
        ElevatedClearNoticeHooks noticeHooks;
        // Suspends until the test calls complete on clearAnswer, which keeps the notice in its
        // asking state for as long as the test needs to look at it. The awaited object is a local
        // copy living in the coroutine frame.
        noticeHooks.elevatedClear = [this]() -> QCoro::Task<bool> {
            OneShot<bool> answer = *clearAnswer;
            co_return co_await answer;
        };
        // Records the value without storing it anywhere, so the test can check both how often the
        // notice writes and what it writes.
        noticeHooks.setResidual = [this](bool value) { residualWrites.append(value); };
        notice = std::make_unique<ElevatedClearNotice>(c, noticeHooks);
        CleanNetworkSettingsHooks cardHooks;
        // Answers false at once and never calls the function it is handed. The card is found shown
        // all the same, so its visibility here does not rest on this answer.
        cardHooks.probe = [](std::function<bool()>) -> QCoro::Task<bool> { co_return false; };
        // Reads cleanOutcome when the coroutine runs, not when the hook is installed, so one test
        // can get two different answers from two clicks.
        cardHooks.clean = [this]() -> QCoro::Task<ResidualCleanOutcome> { co_return cleanOutcome; };
        card = std::make_unique<CleanNetworkSettingsCard>(c, cardHooks);
        // A context property does not take ownership: the unique_ptr members keep the models
        // alive. The names given here must match noticeModel and cardModel in the QML text below.
        qml.engine->rootContext()->setContextProperty(QStringLiteral("noticeModel"), notice.get());
        qml.engine->rootContext()->setContextProperty(QStringLiteral("cardModel"), card.get());
        // A fatal assertion in SetUp makes the framework skip the test body, so no test goes on to
        // look up items in a window that failed to load.
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 420; height: 520; visible: true
                Column {
                    width: parent.width
                    spacing: 12
                    ElevatedClearNotice { width: parent.width; notice: noticeModel }
                    CleanNetworkSettingsCard { x: 16; width: parent.width - 32; model: cardModel }
                }
            }
        )")));
        qml.frame();
    }

    // Declared first and therefore destroyed last, after the models that were built over it.
    ProviderContainer c;
    // in_place constructs the OneShot straight away, so the hook can dereference the optional
    // without a check.
    std::optional<OneShot<bool>> clearAnswer{std::in_place};
    QList<bool> residualWrites;
    ResidualCleanOutcome cleanOutcome = ResidualCleanOutcome::needsAdminUnresolved;
    std::unique_ptr<ElevatedClearNotice> notice;
    std::unique_ptr<CleanNetworkSettingsCard> card;
    // Declared after the models so that it is destroyed before them. The other way round, live
    // bindings would still refer to models already gone.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

// Drives the banner through the verdict provider alone. No verdict is set in SetUp, so the banner
// starts hidden and appears once a test calls publish.
class ConflictBannerQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
        ConflictBannerHooks hooks;
        // Fills the hook with an immediate answer; neither test of this fixture clicks the
        // clean-up button.
        hooks.cleanResidual = []() -> QCoro::Task<ResidualCleanOutcome> { co_return ResidualCleanOutcome::cleared; };
        hooks.resolve = [this]() -> QCoro::Task<ResolveOutcome> {
            OneShot<ResolveOutcome> answer = resolveAnswer;
            co_return co_await answer;
        };
        // Puts a changed copy of the verdict back into the provider, so hiding the banner goes
        // through the same state that showed it. It needs a verdict to be present, which holds
        // because the button is reachable only after publish.
        hooks.dismiss = [this] {
            std::optional<ProxyConflictVerdict> v = c.read(proxyConflictVerdictProvider);
            v->dismissed = true;
            c.set(proxyConflictVerdictProvider, v);
        };
        // guideApps is an optional so that a call with an empty list can be told from no call at
        // all.
        hooks.openGuide = [this](QStringList apps) { guideApps = apps; };
        hooks.notice = [this](const QString &text, int) { notices.append(text); };
        banner = std::make_unique<ProxyConflictBannerModel>(c, hooks);
        qml.engine->rootContext()->setContextProperty(QStringLiteral("bannerModel"), banner.get());
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 420; height: 360; visible: true
                ProxyConflictBanner { x: 14; y: 14; width: parent.width - 28; banner: bannerModel }
            }
        )")));
        qml.frame();
    }
    // Publishes a verdict for the given state and rivals, then runs a frame, so callers can query
    // the window directly afterwards without waiting.
    void publish(ConflictState state, QStringList apps)
    {
        ProxyConflictVerdict v = ProxyConflictVerdict::of(state);
        v.rivalApps = std::move(apps);
        v.key = QStringLiteral("127.0.0.1:7890");
        c.set(proxyConflictVerdictProvider, std::optional(v));
        qml.frame();
    }

    ProviderContainer c;
    // Serves a single re-check. The framework builds a new fixture for each test, so a completed
    // answer does not carry over.
    OneShot<ResolveOutcome> resolveAnswer;
    std::optional<QStringList> guideApps;
    QStringList notices;
    std::unique_ptr<ProxyConflictBannerModel> banner;
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

// Puts the TUN prompt and the LAN card in one window over one container. They share the notice
// list's fixture but not their inputs: the prompt follows the admin state, the LAN card the local
// address.
class SmallCardsQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
        registerToolPagesQmlTypes();
        gate.setBadLocation(false);
        // The starting point is a user without rights who has not put the prompt away, the state
        // in which the tests expect to find it shown.
        c.set(macosAdminStateProvider, MacosAdminState{false, false, false, std::nullopt});
        // An IPv6 address is used on purpose of the format check: it needs brackets before a port
        // can be appended.
        c.set(localIpProvider, std::optional<QString>(QStringLiteral("fe80::1")));
        TunPromptHooks hooks;
        // Holds the wizard open until the test answers, which is what makes the ring and the
        // disabled dismiss button observable.
        hooks.wizard = [this](bool) -> QCoro::Task<PermissionWizardResult> {
            OneShot<PermissionWizardResult> answer = wizardAnswer;
            co_return co_await answer;
        };
        // The wizard hook delivers only a result. The admin flag itself reaches the provider
        // through this hook, which starts from the current state and sets isAdmin.
        hooks.refreshIsAdmin = [this](bool) -> QCoro::Task<void> {
            c.set(macosAdminStateProvider, copyAdminState(c.read(macosAdminStateProvider), {.isAdmin = true}));
            co_return;
        };
        prompt = std::make_unique<TunAuthorizationPromptModel>(c, gate, hooks);
        lan = std::make_unique<LanAddressCardModel>(c, [this](const QString &text, int) { notices.append(text); });
        qml.engine->rootContext()->setContextProperty(QStringLiteral("promptModel"), prompt.get());
        qml.engine->rootContext()->setContextProperty(QStringLiteral("lanModel"), lan.get());
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 420; height: 420; visible: true
                Column {
                    x: 14; y: 14; width: parent.width - 28
                    spacing: 12
                    TunAuthorizationPromptCard { width: parent.width; prompt: promptModel }
                    LanAddressCard { width: parent.width; model: lanModel }
                }
            }
        )")));
        qml.frame();
    }

    ProviderContainer c;
    InstallGate gate;
    OneShot<PermissionWizardResult> wizardAnswer;
    test::RecordingClipboard board;
    // Declared after board, so the override ends while the board it points to still exists.
    const ScopedOverride<Clipboard *> useBoard{installedClipboard(), &board};
    QStringList notices;
    std::unique_ptr<TunAuthorizationPromptModel> prompt;
    std::unique_ptr<LanAddressCardModel> lan;
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

} // namespace

// The click leaves the wizard pending, the ring shows, and completing the answer with authorized
// takes the whole prompt away.
TEST_F(SmallCardsQmlTest, ThePromptWaitsOnTheWizardAndGoesOnceAuthorised)
{
    ASSERT_TRUE(qml.shown(QStringLiteral("tunAuthorisationPrompt")));
    qml.saveShot(QStringLiteral("tun-prompt-and-lan-card.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("tunPromptAuthorize")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("tunPromptBusy")); }));
    // The dismiss button stays in the window but is disabled, so the prompt cannot be put away
    // while the wizard is still to answer.
    EXPECT_FALSE(qml.item(QStringLiteral("tunPromptDismiss"))->isEnabled());
    wizardAnswer.complete(PermissionWizardResult::authorized);
    EXPECT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("tunAuthorisationPrompt")); }));
}

TEST_F(SmallCardsQmlTest, NotNowHidesThePrompt)
{
    ASSERT_TRUE(qml.click(QStringLiteral("tunPromptDismiss")));
    EXPECT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("tunAuthorisationPrompt")); }));
    // The dismissal is kept in the shared admin state, not just in the view, so it is the provider
    // that has to be checked.
    EXPECT_TRUE(c.read(macosAdminStateProvider).promptDismissed);
}

TEST_F(SmallCardsQmlTest, TheAddressIsCopiedOnATapAndNoAddressOffersNothing)
{
    // fe80::1 with port 7890 becomes [fe80::1]:7890; without the brackets the port would read as
    // one more group of the address. The test sets no port, so 7890 is the container's default.
    EXPECT_EQ(qml.item(QStringLiteral("lanAddressText"))->property("text").toString(), QStringLiteral("[fe80::1]:7890"));
    ASSERT_TRUE(qml.click(QStringLiteral("lanAddressCopy")));
    EXPECT_EQ(board.texts, QStringList{QStringLiteral("[fe80::1]:7890")});
    EXPECT_EQ(notices.size(), 1);
    // An optional that holds an empty string, which is not the same as an empty optional. The card
    // must treat it as having nothing to copy.
    c.set(localIpProvider, std::optional<QString>(QString()));
    qml.frame();
    EXPECT_FALSE(qml.shown(QStringLiteral("lanAddressCopy")));
    EXPECT_TRUE(qml.shown(QStringLiteral("lanAddressPending")));
    qml.saveShot(QStringLiteral("lan-card-no-address.png"));
}

// One name carries markup, so the test can tell a title that interprets its text from one that
// prints it as it is.
TEST_F(ConflictBannerQmlTest, ARivalsNamesAreDrawnAsPlainTextAndTheGuideGetsThem)
{
    EXPECT_FALSE(qml.shown(QStringLiteral("proxyConflictBanner")));
    publish(ConflictState::portOccupiedNotOurs, {QStringLiteral("<b>Rival</b>"), QStringLiteral("Other")});
    ASSERT_TRUE(qml.shown(QStringLiteral("proxyConflictBanner")));
    // With PlainText the tags appear as characters; a rich or automatic format would draw the name
    // in bold.
    EXPECT_EQ(qml.item(QStringLiteral("proxyConflictTitle"))->property("textFormat").toInt(), int(Qt::PlainText));
    // A port held by another program does not offer the re-check button, whereas the coexisting
    // state in the next test does.
    EXPECT_FALSE(qml.shown(QStringLiteral("proxyConflictResolved")));
    qml.saveShot(QStringLiteral("conflict-banner-rivals.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("proxyConflictGuide")));
    // The hook receives the names unescaped and in the order published.
    EXPECT_EQ(guideApps, (QStringList{QStringLiteral("<b>Rival</b>"), QStringLiteral("Other")}));
    ASSERT_TRUE(qml.click(QStringLiteral("proxyConflictDismiss")));
    EXPECT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("proxyConflictBanner")); }));
}

// stillConflict leaves the published verdict in place, so after the answer the banner remains and
// the button returns where the ring was.
TEST_F(ConflictBannerQmlTest, TheRecheckShowsAProgressRingAndItsNotice)
{
    publish(ConflictState::coexisting, {});
    qml.saveShot(QStringLiteral("conflict-banner-no-rivals.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("proxyConflictResolved")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("proxyConflictBusy")); }));
    EXPECT_FALSE(qml.item(QStringLiteral("proxyConflictDismiss"))->isEnabled());
    resolveAnswer.complete(ResolveOutcome::stillConflict);
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("proxyConflictResolved")); }));
    EXPECT_EQ(notices, QStringList{QStringLiteral("系统代理仍被占用，请按\"查看处理方法\"操作")});
}

// Traces a confirmed clear: the ring replaces the button while the hook waits, then the answer
// true removes the notice.
TEST_F(ElevatedClearViewsQmlTest, TheNoticeShowsAProgressRingWhileAskingAndGoesOnAConfirmedClear)
{
    ASSERT_TRUE(qml.shown(QStringLiteral("elevatedClearNotice")));
    EXPECT_FALSE(qml.shown(QStringLiteral("elevatedClearNoticeBusy")));
    qml.saveShot(QStringLiteral("elevated-clear-views.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("elevatedClearNoticeButton")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("elevatedClearNoticeBusy")); }));
    EXPECT_FALSE(qml.shown(QStringLiteral("elevatedClearNoticeButton")));
    clearAnswer->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("elevatedClearNotice")); }));
    // Comparing the whole list proves a single write, and that it lowered the flag.
    EXPECT_EQ(residualWrites, QList<bool>{false});
}

// Clicks the same button twice with different outcomes. The first leaves the card up with an
// explanation, the second hides it.
TEST_F(ElevatedClearViewsQmlTest, TheCardShowsWhyRightsAreStillNeededThenHidesOnceNothingIsLeft)
{
    ASSERT_TRUE(qml.shown(QStringLiteral("cleanNetworkSettingsCard")));
    EXPECT_FALSE(qml.shown(QStringLiteral("cleanNetworkSettingsMessage")));
    ASSERT_TRUE(qml.click(QStringLiteral("cleanNetworkSettingsButton")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("cleanNetworkSettingsMessage")); }));
    qml.frame();
    qml.saveShot(QStringLiteral("clean-network-settings-needs-rights.png"));
    // Has to be set before the second click, since the hook reads the field when it runs.
    cleanOutcome = ResidualCleanOutcome::cleared;
    ASSERT_TRUE(qml.click(QStringLiteral("cleanNetworkSettingsButton")));
    ASSERT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("cleanNetworkSettingsCard")); }));
    // Hiding the card is not enough: the flag raised in SetUp must be lowered too, so that other
    // readers of the provider agree that nothing is left.
    EXPECT_FALSE(c.read(systemProxyClearNeedsElevationProvider));
}

} // namespace bw
