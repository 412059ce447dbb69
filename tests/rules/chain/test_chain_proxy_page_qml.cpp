// The chain page's quick-fill card in a real (offscreen) window, driven by
// its controls' objectNames.

#include "controls/page_text.h"
#include "platform/credential_store.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "rules/chain/chain_cards_qml.h"
#include "rules/chain/chain_page_actions.h"
#include "rules/chain/chain_proxy_page_model.h"
#include "rules/chain/chain_proxy_page_qml.h"
#include "rules/chain/chain_quick_fill_model.h"
#include "rules/proxy_chain_service.h"
#include "storage/vault/storage_key.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QPointer>
#include <QSignalSpy>

namespace bw {
namespace {

// The card sees its form under the context name quickForm. The paste signal only raises a counter,
// because reading the clipboard is left to whoever hosts the card.
const char *const kCardWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 480; height: 720; visible: true
        property int pastes: 0
        ChainProxyQuickFill {
            width: parent.width
            form: quickForm
            onPasteRequested: pastes = pastes + 1
        }
    }
)";

class QuickFillCardTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        registerChainProxyPageQmlTypes();
        // Collects what the form would write into the editor, so the card can be tested without a
        // page.
        form.setEditorFill([this](const QString &yaml) { filled.append(yaml); });
        // The context property must exist before load(), since the card's bindings look it up
        // while the window is built.
        w.engine->rootContext()->setContextProperty(QStringLiteral("quickForm"), &form);
        ASSERT_TRUE(w.load(QString::fromLatin1(kCardWindow)));
    }
    QString textOf(const char *name) const { return w.item(QString::fromLatin1(name))->property("text").toString(); }
    // Clicks the field for focus, then sends one key per character. toLatin1() limits it to
    // Latin-1 text; other characters would be sent as 0.
    void typeInto(const char *name, const QString &text)
    {
        ASSERT_TRUE(w.click(QString::fromLatin1(name)));
        for (const QChar c : text)
            QTest::keyClick(w.window.get(), c.toLatin1());
    }

    // Declared before the window and so destroyed after it: the bindings never outlive the form
    // they read.
    ChainProxyQuickFillModel form;
    QStringList filled;
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(QuickFillCardTest, RecognisedLineOpensTheFormAndFillsTheEditor)
{
    EXPECT_FALSE(w.shown(QStringLiteral("quickFillForm")));
    EXPECT_FALSE(w.shown(QStringLiteral("quickFillStatus")));
    EXPECT_EQ(textOf("quickFillToggle"), QStringLiteral("手动填写"));

    // Typing alone reaches the form's line but recognises nothing; the form below opens only after
    // the button.
    typeInto("quickFillLine", QStringLiteral("https://alice:pw@1.2.3.4:8443"));
    EXPECT_EQ(form.line(), QStringLiteral("https://alice:pw@1.2.3.4:8443"));
    ASSERT_TRUE(w.click(QStringLiteral("quickFillRecognise")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("quickFillForm")); }));
    EXPECT_EQ(textOf("quickFillToggle"), QStringLiteral("收起"));
    EXPECT_EQ(textOf("quickFillHost"), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(textOf("quickFillPort"), QStringLiteral("8443"));
    EXPECT_EQ(textOf("quickFillUsername"), QStringLiteral("alice"));
    EXPECT_EQ(textOf("quickFillStatus"), QString::fromUtf8("已识别,请核对后点「填入下方」"));
    // The https scheme is split into two settings: HTTP as the protocol and TLS switched on. Port
    // and user come from the same line.
    EXPECT_TRUE(w.item(QStringLiteral("quickFillHttp"))->property("checked").toBool());
    ASSERT_TRUE(w.shown(QStringLiteral("quickFillTls")));
    EXPECT_TRUE(w.item(QStringLiteral("quickFillTls"))->property("checked").toBool());

    // TLS belongs to HTTP only: choosing SOCKS5 hides it.
    ASSERT_TRUE(w.click(QStringLiteral("quickFillSocks5")));
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("quickFillTls")); }));
    EXPECT_EQ(form.protocolText(), QStringLiteral("socks5"));

    // Adds "!" to the field instead of replacing it. The "pw!" in the result thus proves that
    // recognition had filled in the password, which the test does not read directly.
    typeInto("quickFillPassword", QStringLiteral("!"));
    ASSERT_TRUE(w.click(QStringLiteral("quickFillFill")));
    ASSERT_EQ(filled.size(), 1);
    // No TLS line is written, although the pasted address had switched TLS on: the protocol is now
    // SOCKS5.
    EXPECT_EQ(filled[0], QStringLiteral("name: \"1.2.3.4\"\ntype: socks5\nserver: \"1.2.3.4\"\nport: 8443\n"
                                        "username: \"alice\"\npassword: \"pw!\"\n"));
    // Filling closes the form and empties the line, so the login does not stay in view.
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("quickFillForm")); }));
    EXPECT_TRUE(textOf("quickFillLine").isEmpty());
    EXPECT_EQ(textOf("quickFillStatus"), QString::fromUtf8("已填入下方,请点「保存」"));
}

TEST_F(QuickFillCardTest, EnterRecognisesAndErrorsShowInTheStatusLine)
{
    typeInto("quickFillLine", QStringLiteral("vmess://x"));
    // Return in the line does the same as the recognise button.
    QTest::keyClick(w.window.get(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("quickFillStatus")); }));
    EXPECT_TRUE(textOf("quickFillStatus").startsWith(QString::fromUtf8("认不出这一行的协议。")));
    EXPECT_TRUE(form.statusIsError());
    EXPECT_FALSE(w.shown(QStringLiteral("quickFillForm"))) << "a failure leaves the form closed as it was";

    ASSERT_TRUE(w.click(QStringLiteral("quickFillToggle")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("quickFillForm")); }));
    // The failed line set no protocol, so filling stops at that check and the editor gets nothing.
    ASSERT_TRUE(w.click(QStringLiteral("quickFillFill")));
    EXPECT_EQ(form.status(), QString::fromUtf8("请先选择协议(SOCKS5 / HTTP)"));
    EXPECT_TRUE(filled.isEmpty());

    ASSERT_TRUE(w.click(QStringLiteral("quickFillPaste")));
    EXPECT_EQ(w.get("pastes").toInt(), 1);
}

// The page is pushed from a Component, so the StackView owns it and destroys it on pop. Immediate
// skips the transitions, which would otherwise keep both items alive for a while.
const char *const kPageWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 480; height: 1400; visible: true
        property alias stack: stack
        StackView { id: stack; anchors.fill: parent; initialItem: Item {} }
        Component { id: pageComponent; ChainProxyPage {} }
        function openPage() { stack.push(pageComponent, {}, StackView.Immediate) }
        function closePage() { stack.pop(StackView.Immediate) }
    }
)";

const QString kHttpNode = QStringLiteral("type: http\nserver: web.example\nport: 8080\n");
const QString kBusy = QString::fromUtf8("正在处理上一个操作，请稍候");

// The page over the chain service in a temporary root, its actions wired to
// scripted neighbours: the re-apply succeeds, the proxy runs, and a delay
// test waits until the test lets it answer.
class ChainProxyPageTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Types and hooks all come before load(), because the QML import is resolved there and the
        // page uses the installed service as soon as it opens.
        registerChainProxyPageQmlTypes();
        registerChainCardQmlTypes();
        registerPageTextQmlTypes();
        usePrefs.emplace(installedPreferences(), &prefs);
        useCredentials.emplace(installedCredentialStore(), &credentials);
        resetStorageKeyForTesting();
        useService.emplace(installedProxyChainService(), &service);
        useReapply.emplace(chainSubscriptionReapplyHook(),
                           [](ChainApplyObserver) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        useRunning.emplace(chainProxyRunningHook(), [] { return true; });
        // A single address, so one press of the test button means exactly one probe.
        useUrls.emplace(chainProbeUrlsSetting(), QStringList{QStringLiteral("http://127.0.0.1:9/generate_204")});
        useDelay.emplace(chainDelayTestHook(),
                         [this](QString, QString) -> QCoro::Task<Expected<int, QString>> {
                             // Counted before the wait, so a test can wait for probes to reach 1
                             // and know that the link test is now held at delay.
                             ++probes;
                             co_return Expected<int, QString>(co_await delay);
                         });
        ASSERT_TRUE(w.load(QString::fromLatin1(kPageWindow)));
    }
    void TearDown() override
    {
        // A probe still waiting is let go first, while the hooks and the service are in place;
        // otherwise its coroutine would stay suspended beyond the test.
        if (!delay.isSettled())
            delay.complete(-1);
        // The window goes before the overrides, so no page is left to use the installed service
        // once they are undone.
        w.window.reset();
        useDelay.reset();
        useUrls.reset();
        useRunning.reset();
        useReapply.reset();
        useService.reset();
        resetStorageKeyForTesting();
        useCredentials.reset();
        usePrefs.reset();
    }

    void openLoaded()
    {
        w.call("openPage");
        ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("chainProxyContent")); }));
    }
    // Returns null when no page is open, so callers use it only after openLoaded().
    ChainProxyPageModel *model() const
    {
        QQuickItem *page = w.item(QStringLiteral("chainProxyPage"));
        return page ? qobject_cast<ChainProxyPageModel *>(page->property("model").value<QObject *>()) : nullptr;
    }
    bool enabled(const char *name) const { return w.item(QString::fromLatin1(name))->isEnabled(); }
    QString textOf(const char *name) const
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        // A missing item gives an empty text, which lets the waits poll for a label before it
        // exists.
        return i ? i->property("text").toString() : QString();
    }
    // The text of the open dialog of that kind, if one is open.
    QQuickItem *dialog(const QString &kind) const
    {
        QQuickItem *text = w.item(QStringLiteral("chainProxyDialogText"));
        // The dialogs share one text item; its dialogKind tells them apart. Null means that no
        // dialog or another one is open.
        return text != nullptr && text->property("dialogKind").toString() == kind ? text : nullptr;
    }
    bool dialogShown(const QString &kind) const
    {
        QQuickItem *d = dialog(kind);
        return d != nullptr && d->isVisible();
    }
    // A click on a button inside the named dialog.
    bool clickInDialog(const char *button) { return w.click(QString::fromLatin1(button)); }
    // Stores the node through the service, past the page and its questions. With udp set to true,
    // switching on later is not refused for want of consent.
    void saveNode(const char *type)
    {
        const Json raw{{"type", type}, {"server", "exit.example"}, {"port", 1080}, {"udp", true}};
        ASSERT_TRUE(test::runTask(service.saveChainExitNode(false, "home", 1080, raw, "exit.example", type)));
    }
    QString snack() const { return w.shown(QStringLiteral("appSnackBarText")) ? textOf("appSnackBarText") : QString(); }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    ProxyChainService service;
    // Settles once, so a test gets a single delay result; a negative value reads as a timeout.
    OneShot<int> delay;
    int probes = 0;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<CredentialStore *>> useCredentials;
    std::optional<ScopedOverride<ProxyChainService *>> useService;
    std::optional<ScopedOverride<ChainSubscriptionReapply>> useReapply;
    std::optional<ScopedOverride<ProxyRunningCheck>> useRunning;
    std::optional<ScopedOverride<QStringList>> useUrls;
    std::optional<ScopedOverride<ChainDelayTest>> useDelay;
    // Declared last and so destroyed first, before the service and stores that the page uses.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(ChainProxyPageTest, SpinnerUntilLoadedThenTheContent)
{
    // The write queue is held, so the first load waits.
    OneShot<bool> hold;
    // Holding the write turn keeps the page in its loading state for as long as the test needs,
    // with no reliance on timing.
    auto turn = service.waitForWriteTurn(hold, service.generation());
    w.call("openPage");
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("chainProxyLoading")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("chainProxyContent")));
    EXPECT_EQ(w.item(QStringLiteral("chainProxyPage"))->property("title").toString(),
              QString::fromUtf8("链式代理（自定义出口）"));
    hold.complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("chainProxyContent")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("chainProxyLoading")));
    EXPECT_FALSE(w.shown(QStringLiteral("savedExitNodeCard"))) << "no node, no saved-node card";
    EXPECT_FALSE(enabled("chainProxyTest")) << "nothing to test before a node is saved";
    EXPECT_TRUE(enabled("chainProxySave"));
    EXPECT_FALSE(w.shown(QStringLiteral("chainProxyMessageBox")));
    ASSERT_TRUE(w.click(QStringLiteral("quickFillToggle")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("quickFillForm")); }));
    w.saveShot(QStringLiteral("chain-proxy-empty.png"));
}

TEST_F(ChainProxyPageTest, AFailedFirstLoadStillOpensThePage)
{
    OneShot<bool> hold;
    auto turn = service.waitForWriteTurn(hold, service.generation());
    w.call("openPage");
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("chainProxyLoading")); }));
    // The page is already waiting, so its load began under the old generation and is refused when
    // the hold ends. The content must appear all the same, or the spinner would never stop.
    service.advanceGeneration();
    hold.complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("chainProxyContent")); }));
}

TEST_F(ChainProxyPageTest, DecliningTheUdpQuestionStoresNothing)
{
    openLoaded();
    // Set as a property because the text has several lines; the next check shows that the binding
    // carries it to the model.
    w.item(QStringLiteral("exitNodePasteEditor"))->setProperty("text", kHttpNode);
    EXPECT_EQ(model()->editorText(), kHttpNode) << "the editor's text is the page's";
    ASSERT_TRUE(w.click(QStringLiteral("chainProxySave")));
    ASSERT_TRUE(test::waitUntil([&] { return dialogShown(ChainProxyPageModel::kUdpDialog); }));
    EXPECT_EQ(textOf("dialogTitle"), QString::fromUtf8("这个出口不承载 UDP"));
    // The save counts as running while its question is open, so it cannot be started twice.
    EXPECT_FALSE(enabled("chainProxySave")) << "a save runs";
    ASSERT_TRUE(clickInDialog("chainProxyDialogNo"));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("exitNodePasteError")); }));
    EXPECT_TRUE(textOf("exitNodePasteError").startsWith(QString::fromUtf8("未保存:这个出口不承载 UDP")));
    EXPECT_FALSE(isChainExitComplete(service.state()));
    EXPECT_EQ(model()->editorText(), kHttpNode) << "the refused text stays to be mended";
    EXPECT_TRUE(enabled("chainProxySave"));
}

TEST_F(ChainProxyPageTest, WhileATestRunsEverythingElseWaits)
{
    saveNode("socks5");
    ASSERT_TRUE(test::runTask(service.setChainEnabled(true)));
    openLoaded();
    ASSERT_TRUE(w.shown(QStringLiteral("savedExitNodeCard")));
    ASSERT_TRUE(enabled("chainProxyTest"));
    ASSERT_TRUE(w.click(QStringLiteral("chainProxyTest")));
    // Waits for the probe itself, not just for the progress text, so the checks below run while
    // the test is certainly in flight.
    ASSERT_TRUE(test::waitUntil([&] { return probes == 1; }));
    EXPECT_FALSE(enabled("chainProxyTest"));
    EXPECT_FALSE(enabled("chainProxySave"));
    EXPECT_TRUE(w.shown(QStringLiteral("chainProxyTestProgress")));
    EXPECT_EQ(textOf("chainProxyMessageText"), QString::fromUtf8("正在通过链路测试连通性..."));

    // Both refusals show the same words, so the text on screen cannot reveal the second one.
    // Counting the signals can.
    const QSignalSpy snacks(model(), &ChainProxyPageModel::snackRequested);
    ASSERT_TRUE(w.click(QStringLiteral("chainProxySwitch")));
    ASSERT_TRUE(test::waitUntil([&] { return snack() == kBusy; }));
    // The click was refused, so the stored value stays on; the switch's own look is checked after
    // the test has ended.
    EXPECT_TRUE(service.state().enabled);
    ASSERT_TRUE(w.click(QStringLiteral("savedExitNodeClear")));
    ASSERT_TRUE(test::waitUntil([&] { return snacks.count() == 2; }));
    EXPECT_EQ(snacks[1][0].toString(), kBusy);
    EXPECT_FALSE(dialog(ChainProxyPageModel::kClearDialog)) << "no clear confirmation while a test runs";

    // Lets the held probe answer with 87, a valid delay, which ends the test as a success and
    // records its time.
    delay.complete(87);
    ASSERT_TRUE(test::waitUntil([&] { return textOf("chainProxyMessageText").startsWith(QString::fromUtf8("链路连通：")); }));
    EXPECT_EQ(model()->messageTone(), QStringLiteral("success"));
    ASSERT_TRUE(test::waitUntil([&] { return service.state().lastTestEpochMs.has_value(); }));
    ASSERT_TRUE(test::waitUntil([&] { return enabled("chainProxyTest") && enabled("chainProxySave"); }));
    EXPECT_TRUE(w.item(QStringLiteral("chainProxySwitch"))->property("checked").toBool())
        << "a refused switch shows the node's value again";
    QQuickItem *content = w.item(QStringLiteral("chainProxyContent"));
    // Scrolls to the very end, content height less the visible height, so that the picture shows
    // the lower cards.
    content->setProperty("contentY", content->property("contentHeight").toReal() - content->height());
    w.saveShot(QStringLiteral("chain-proxy-saved.png"));
}

TEST_F(ChainProxyPageTest, SwitchingOnNeedsANodeAndAYes)
{
    openLoaded();
    ASSERT_TRUE(w.click(QStringLiteral("chainProxySwitch")));
    ASSERT_TRUE(test::waitUntil([&] { return snack() == QString::fromUtf8("还没有保存有效的出口节点配置。"); }));
    EXPECT_FALSE(dialog(ChainProxyPageModel::kEnableDialog));
    EXPECT_FALSE(service.state().enabled);

    // The node appears while the page is open, so this also shows that the switch follows the
    // service without reopening the page.
    saveNode("socks5");
    ASSERT_TRUE(w.click(QStringLiteral("chainProxySwitch")));
    ASSERT_TRUE(test::waitUntil([&] { return dialogShown(ChainProxyPageModel::kEnableDialog); }));
    ASSERT_TRUE(clickInDialog("chainProxyDialogNo"));
    ASSERT_TRUE(test::waitUntil([&] { return !dialogShown(ChainProxyPageModel::kEnableDialog); }));
    // Gives the page one more frame, so that a late change would show before the checks.
    w.frame();
    EXPECT_FALSE(service.state().enabled);
    // has_value() tells an unwritten key from one stored as false.
    EXPECT_FALSE(prefs.getBool(kChainEnabledKey).has_value()) << "declining writes nothing";
    EXPECT_FALSE(w.item(QStringLiteral("chainProxySwitch"))->property("checked").toBool());
}

TEST_F(ChainProxyPageTest, AClosedPageUpdatesNothing)
{
    openLoaded();
    // Weak, so the test itself does not keep the model alive and its end can be observed below.
    const std::weak_ptr<ChainProxyPageModel> kept = model()->shared_from_this();
    w.item(QStringLiteral("exitNodePasteEditor"))->setProperty("text", kHttpNode);
    ASSERT_TRUE(w.click(QStringLiteral("chainProxySave")));
    ASSERT_TRUE(test::waitUntil([&] { return dialogShown(ChainProxyPageModel::kUdpDialog); }));
    // QPointer turns null when the item is deleted, which makes the deletion visible without
    // touching a dead object.
    QPointer<QQuickItem> page = w.item(QStringLiteral("chainProxyPage"));
    w.call("closePage");
    // The view deletes the popped page on the loop's next turn.
    ASSERT_TRUE(test::waitUntil([&] {
        // Qt holds deferred deletes back until control returns to the event loop, which does not
        // happen inside a test body, so they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page.isNull();
    }));
    ASSERT_TRUE(test::waitUntil([&] { return !dialogShown(ChainProxyPageModel::kUdpDialog); }))
        << "the page's dialog goes with it";
    // The open question held the save, and the save held the model. Expiry shows that the dialog
    // was answered on closing; a coroutine left waiting would keep the model for good.
    ASSERT_TRUE(test::waitUntil([&] { return kept.expired(); })) << "the save ended and let the model go";
    w.frame();
    EXPECT_TRUE(snack().isEmpty());
    EXPECT_FALSE(isChainExitComplete(service.state())) << "a dialog closed with its page answers no";
}

TEST_F(ChainProxyPageTest, QuickFillFillsTheEditor)
{
    openLoaded();
    ASSERT_TRUE(w.click(QStringLiteral("quickFillLine")));
    // Plain ASCII, so each char can go to keyClick as it is.
    for (const char c : std::string("socks5://1.2.3.4:1080"))
        QTest::keyClick(w.window.get(), c);
    QTest::keyClick(w.window.get(), Qt::Key_Return);
    // The fill button belongs to the form that recognition opens, so its showing means that the
    // line was understood.
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("quickFillFill")); }));
    ASSERT_TRUE(w.click(QStringLiteral("quickFillFill")));
    const QString yaml = QStringLiteral("name: \"1.2.3.4\"\ntype: socks5\nserver: \"1.2.3.4\"\nport: 1080\n");
    // Reads the text from the editor item first and then from the model, so both ends of the
    // binding are checked.
    ASSERT_TRUE(test::waitUntil([&] { return textOf("exitNodePasteEditor") == yaml; }));
    EXPECT_EQ(model()->editorText(), yaml);
}

} // namespace
} // namespace bw
