// The small diagnostic screens in an offscreen window, driven through their
// objectNames: the help page's cards and its two buttons, the finding card's
// accent and button, the failover group rows and their revert, and the
// preparation step row in its three states.

#include "diagnostics/diagnostics_qml.h"
#include "diagnostics/network_diagnosis_page.h"
#include "platform/one_shot.h"
#include "settings/tool_pages_qml.h"
#include "models/records/app_log.h"
#include "shell/support_chat.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QQuickItem>

namespace bw {
namespace {

// Takes the place of the support chat and records the calls, so a click can be checked without
// opening an overlay.
class CountingChat final : public SupportChatHost
{
public:
    void openCrispOverlay(QObject *context) override
    {
        ++opens;
        lastContext = context;
    }
    int opens = 0;
    // Not owned. It is only compared with the page item while the window is alive.
    QObject *lastContext = nullptr;
};

class DiagnosticScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types have to be registered before a test loads QML that imports Brindlewave.
        registerDiagnosticsQmlTypes();
        // The diagnosis page the help page opens draws the system DNS card.
        registerToolPagesQmlTypes();
    }
    // GoogleTest builds a new fixture for each test, so no window or context property carries over
    // from one test to the next.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(DiagnosticScreensTest, HelpPageShowsNineCollapsedCardsThatExpandOneByOne)
{
    CountingChat chat;
    // Declared after chat, so the override ends before chat is destroyed.
    const ScopedOverride<SupportChatHost *> useChat{installedSupportChatHost(), &chat};
    // The StackView stands in for the real navigator. Its pushNamedPage notes the name and returns
    // null, which lets the test see both the request and how the page handles a push that created
    // nothing.
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 480; height: 1400; visible: true
            StackView {
                objectName: "navigator"
                anchors.fill: parent
                property string lastPushed
                function pushNamedPage(name, properties) { lastPushed = name; return null }
                initialItem: HelpPage {}
            }
        }
    )")));
    w.frame();
    for (int i = 0; i < 9; ++i)
        ASSERT_NE(w.item(QStringLiteral("faqEntryCard%1").arg(i)), nullptr) << i;
    // Cards are numbered from 0, so nine cards end at index 8 and a lookup of index 9 must find
    // nothing.
    EXPECT_EQ(w.item(QStringLiteral("faqEntryCard9")), nullptr) << "nine cards on a desktop";
    for (int i = 0; i < 9; ++i) {
        // The question is read from the card's own entry map, so this tests what the page handed
        // to each card. The phone-only question must not be among them.
        const QString q = w.item(QStringLiteral("faqEntryCard%1").arg(i))->property("entry").toMap().value("question").toString();
        EXPECT_NE(q, QStringLiteral("手机锁屏或过一会就自动断开？（后台被系统关闭）"));
        EXPECT_FALSE(w.shown(QStringLiteral("faqEntryCard%1Answer").arg(i))) << "collapsed at first";
        EXPECT_FALSE(w.shown(QStringLiteral("faqEntryCard%1Button").arg(i)));
    }
    w.saveShot(QStringLiteral("help-page.png"));

    // Card 2 is opened before card 0 to show that opening one card neither opens its neighbour nor
    // closes another.
    ASSERT_TRUE(w.click(QStringLiteral("faqEntryCard2Title")));
    // Polled, since the answer need not be visible as soon as the click returns.
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("faqEntryCard2Answer")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("faqEntryCard1Answer")));
    ASSERT_TRUE(w.click(QStringLiteral("faqEntryCard0Title")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("faqEntryCard0Answer")); }));
    EXPECT_TRUE(w.shown(QStringLiteral("faqEntryCard2Answer"))) << "the other stays open";
    EXPECT_FALSE(w.shown(QStringLiteral("faqEntryCard0Button"))) << "no entry here has an action";
    w.saveShot(QStringLiteral("help-page-expanded.png"));
    // A second click on the same title closes that card alone; card 0 has to stay open.
    ASSERT_TRUE(w.click(QStringLiteral("faqEntryCard2Title")));
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("faqEntryCard2Answer")); }));
    EXPECT_TRUE(w.shown(QStringLiteral("faqEntryCard0Answer")));

    QStringList lines;
    // The sink writes into a local list, so it is installed just for this click and cleared right
    // after it.
    setAppLogListSink([&lines](const Log &l) { lines.append(l.payload); });
    ASSERT_TRUE(w.click(QStringLiteral("helpDiagnosisButton")));
    setAppLogListSink({});
    // The name is recorded even though the push returned null, so the request did reach the
    // navigator.
    EXPECT_EQ(w.item(QStringLiteral("navigator"))->property("lastPushed").toString(),
              QStringLiteral("NetworkDiagnosisPage"));
    // This navigator made nothing: the page says so.
    EXPECT_TRUE(lines.contains(QStringLiteral("[APP] [help] no page named NetworkDiagnosisPage"))) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(w.click(QStringLiteral("helpSupportButton")));
    ASSERT_TRUE(test::waitUntil([&] { return chat.opens == 1; }));
    // The button has to pass the page itself as the context, not the button or the window.
    EXPECT_EQ(chat.lastContext, w.item(QStringLiteral("helpPage")));
}

// The shop's quick actions reach the page by its name; its diagnosis button
// pushes the diagnosis page the same way, over it.
TEST_F(DiagnosticScreensTest, TheNavigatorPushesTheHelpPageByName)
{
    // Nothing completes this, so the diagnosis started by the page stays pending and no result can
    // change the screen during the test.
    OneShot<DiagnosticReport> run;
    NetworkDiagnosisPorts ports;
    // The coroutine reads run through a reference. run is declared first and so outlives the ports
    // and the override.
    ports.runDiagnostics = [&]() -> QCoro::Task<DiagnosticReport> { co_return co_await run; };
    const ScopedOverride<NetworkDiagnosisPorts *> usePorts{installedNetworkDiagnosisPorts(), &ports};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 480; height: 1400; visible: true
            PageNavigator { objectName: "navigator"; anchors.fill: parent; initialItem: Item {} }
        }
    )")));
    QVariant pushed;
    // Functions declared in QML take and return QVariant when invoked from C++, so the page name
    // is wrapped in one and the result is received in one.
    ASSERT_TRUE(QMetaObject::invokeMethod(w.item(QStringLiteral("navigator")), "pushNamedPage",
                                          Q_RETURN_ARG(QVariant, pushed), Q_ARG(QVariant, QStringLiteral("HelpPage")),
                                          Q_ARG(QVariant, QVariant())));
    QQuickItem *navigator = w.item(QStringLiteral("navigator"));
    // Being visible is not enough: a StackView is busy while a transition runs, and the click
    // should come after the page has settled.
    ASSERT_TRUE(test::waitUntil([&] {
        return w.shown(QStringLiteral("helpDiagnosisButton")) && !navigator->property("busy").toBool();
    }));
    w.frame();
    ASSERT_TRUE(w.click(QStringLiteral("helpDiagnosisButton")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("networkDiagnosisPage")); }));
    // The empty initial item, the help page and the diagnosis page make three.
    EXPECT_EQ(navigator->property("depth").toInt(), 3);
}

TEST_F(DiagnosticScreensTest, TheFindingCardsAccentAndButtonFollowTheFinding)
{
    int ran = 0;
    // Label and action are switched separately, so a case can offer either half of a button
    // without the other. The texts are the same in every case.
    const auto finding = [&](DiagnosticStatus status, bool label, bool action) {
        DiagnosticFinding f;
        f.status = status;
        f.title = QStringLiteral("系统代理被修改");
        f.detail = QStringLiteral("另一个应用改写了系统代理");
        f.suggestion = QStringLiteral("关闭其他代理软件后重试");
        if (label)
            f.actionLabel = QStringLiteral("修复");
        // The counter is captured by reference, so clicks in all the cases add up in ran.
        if (action)
            f.action.run = [&ran] { ++ran; };
        return f;
    };
    // The last two rows each have just one half of a button: passed has a label without an action,
    // skipped an action without a label. Neither may show a button. A null shot means no
    // screenshot is saved.
    const struct
    {
        DiagnosticStatus status;
        bool label, action, warning;
        const char *shot;
    } cases[] = {
        {DiagnosticStatus::warning, true, true, true, "finding-card-warning.png"},
        {DiagnosticStatus::failed, true, true, false, "finding-card-failed.png"},
        {DiagnosticStatus::passed, true, false, false, nullptr},
        {DiagnosticStatus::skipped, false, true, false, nullptr},
    };
    for (const auto &c : cases) {
        // Declared before the window, so it is destroyed after the QML that is bound to it.
        DiagnosticFindingItem item(finding(c.status, c.label, c.action));
        // Each case gets its own window and engine, so the card is created afresh with its
        // finding.
        test::QmlWindow window{bw::test::qmlModuleDir()};
        // Set before load, because the bindings look up testFinding while the card is being
        // created.
        window.engine->rootContext()->setContextProperty(QStringLiteral("testFinding"), &item);
        // The root repeats two theme colours as properties, so the accent can be compared with the
        // theme's value instead of a colour written into the test.
        ASSERT_TRUE(window.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                objectName: "root"
                width: 420; height: 260; visible: true
                property color tertiary: AppColors.tertiary
                property color error: AppColors.error
                DiagnosticFindingCard { x: 10; y: 10; width: 400; finding: testFinding }
            }
        )")));
        window.frame();
        QObject *root = window.window.get();
        QQuickItem *card = window.item(QStringLiteral("diagnosticFindingCard"));
        // Only a warning takes the tertiary colour. Failed, passed and skipped are all expected to
        // show the error colour.
        const QVariant expected = root->property(c.warning ? "tertiary" : "error");
        EXPECT_EQ(card->property("accent"), expected) << int(c.status);
        EXPECT_EQ(window.item(QStringLiteral("diagnosticFindingCardIcon"))->property("text").toString(),
                  c.warning ? QStringLiteral("warning") : QStringLiteral("error"));
        EXPECT_TRUE(window.shown(QStringLiteral("diagnosticFindingCardAdvice")));
        const bool button = c.label && c.action;
        EXPECT_EQ(window.shown(QStringLiteral("diagnosticFindingCardButton")), button) << int(c.status);
        if (c.shot)
            window.saveShot(QString::fromLatin1(c.shot));
        if (button) {
            // ran keeps growing across the cases, so the check is on the difference: one click,
            // one run, finished by the time click() returns.
            const int before = ran;
            ASSERT_TRUE(window.click(QStringLiteral("diagnosticFindingCardButton")));
            EXPECT_EQ(ran, before + 1);
        }
    }
}

// Keeps the two actions in separate lists, so a revert that was sent as a reset would be noticed.
class RecordingRowActions final : public FailoverRowActions
{
public:
    void userManualRevert(const QString &group) override { reverted << group; }
    void userManualResetEntry(const QString &group) override { reset << group; }
    QStringList reverted;
    QStringList reset;
};

TEST_F(DiagnosticScreensTest, FailoverRowsShowTheirGroupAndTheRevertPassesIt)
{
    // Declared before the row items, which are given its address.
    RecordingRowActions actions;
    FailoverGroupRow healthy;
    healthy.groupName = QStringLiteral("hk");
    healthy.label = QStringLiteral("香港");
    healthy.entryCount = 3;
    // Routed away and on a backup entry at the same time. Routing has to win, so the entry line
    // and the reset button stay hidden although the entry data is filled in.
    FailoverGroupRow away;
    away.groupName = QStringLiteral("jp");
    away.label = QStringLiteral("日本");
    away.phase = FailoverPhase::failedOver;
    away.routedAway = true;
    away.routeTarget = QStringLiteral("日本 03");
    // Shown as 3-3 9:05:07: month, day and hour lose their leading zero, minutes and seconds keep
    // it.
    away.switchedAt = QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7));
    away.entryCount = 3;
    away.onBackupEntry = true;
    away.backupEntryNumber = 2;
    away.lineSwitches24h = 1;
    FailoverGroupRowItem first(healthy, &actions);
    FailoverGroupRowItem second(away, &actions);
    // Both names have to exist before the load, since the groups array in the QML refers to them.
    w.engine->rootContext()->setContextProperty(QStringLiteral("firstGroup"), &first);
    w.engine->rootContext()->setContextProperty(QStringLiteral("secondGroup"), &second);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 480; height: 420; visible: true
            FailoverStatusCard {
                x: 10; y: 10; width: 460
                summary: Component { Label { text: "故障转移：已开启" } }
                groups: [firstGroup, secondGroup]
            }
        }
    )")));
    w.frame();
    const auto text = [&](const char *name) { return w.item(QString::fromLatin1(name))->property("text").toString(); };
    // The phase was left at its default, which reads as normal.
    EXPECT_EQ(text("failoverGroupRow0Phase"), QStringLiteral("正常"));
    // With three entries and no backup in use, the row names the main entry and the count.
    EXPECT_EQ(text("failoverGroupRow0Entry"), QStringLiteral("当前入口：主入口 (共 3 个可用)"));
    EXPECT_FALSE(w.shown(QStringLiteral("failoverGroupRow0Route")));
    EXPECT_FALSE(w.shown(QStringLiteral("failoverGroupRow0Revert")));
    // No line switches were set for this group, so that line is left out.
    EXPECT_FALSE(w.shown(QStringLiteral("failoverGroupRow0LineSwitches")));

    EXPECT_EQ(text("failoverGroupRow1Phase"), QStringLiteral("已切换"));
    EXPECT_EQ(text("failoverGroupRow1Route"), QStringLiteral("当前路由到：日本 03"));
    EXPECT_EQ(text("failoverGroupRow1SwitchTime"), QStringLiteral("切换时间：3-3 9:05:07"));
    EXPECT_FALSE(w.shown(QStringLiteral("failoverGroupRow1Entry"))) << "routed away: never the entry lines";
    EXPECT_FALSE(w.shown(QStringLiteral("failoverGroupRow1ResetEntry")));
    // The count of line switches is shown for a group that is routed away, unlike the entry lines.
    EXPECT_TRUE(w.shown(QStringLiteral("failoverGroupRow1LineSwitches")));
    w.saveShot(QStringLiteral("failover-status-card.png"));

    ASSERT_TRUE(w.click(QStringLiteral("failoverGroupRow1Revert")));
    // The action receives groupName "jp", not the label shown to the user.
    EXPECT_EQ(actions.reverted, QStringList{QStringLiteral("jp")});
    // The click on revert must not reach the other action as well.
    EXPECT_TRUE(actions.reset.isEmpty());
}

TEST_F(DiagnosticScreensTest, ThePreparationRowKeepsItsLabelInEveryState)
{
    // Long enough that it cannot fit into four lines at a width of 300, which the truncation check
    // below depends on.
    const QString label = QStringLiteral("正在同步用户信息与套餐权益，这一步需要与服务端核对账户、套餐、设备数量与线路清单，"
                                         "网络较慢时可能需要多等一会儿，请不要关闭应用，完成后会自动进入下一步，"
                                         "如果长时间没有进展，请检查网络连接后重新打开应用再试一次");
    w.engine->rootContext()->setContextProperty(QStringLiteral("stepLabel"), label);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 320; height: 200; visible: true
            PreparationStepRow { x: 10; y: 10; width: 300; label: stepLabel; icon: "sync" }
        }
    )")));
    QQuickItem *row = w.item(QStringLiteral("preparationStepRow"));
    QQuickItem *text = w.item(QStringLiteral("preparationStepRowLabel"));
    // Each row gives a state, the one mark that may be visible in it and the font weight of the
    // label.
    const struct
    {
        const char *state;
        const char *mark;
        int weight;
    } cases[] = {{"pending", "preparationStepRowIcon", 400},
                 {"active", "preparationStepRowSpinner", 600},
                 {"done", "preparationStepRowCheck", 400}};
    for (const auto &c : cases) {
        // The same row is moved from state to state, so this also tests that the mark of the
        // previous state disappears.
        row->setProperty("stepState", QString::fromLatin1(c.state));
        // A frame has to pass before lineCount and truncated are read, because they depend on the
        // text layout.
        w.frame();
        EXPECT_EQ(text->property("text").toString(), label) << c.state;
        EXPECT_EQ(text->property("font").value<QFont>().weight(), c.weight) << c.state;
        // Checked with truncated: at most four lines alone would also hold for a short label, and
        // truncated shows that the limit really took effect. The active state matters because its
        // heavier weight can change the wrapping.
        EXPECT_LE(text->property("lineCount").toInt(), 4) << c.state;
        EXPECT_TRUE(text->property("truncated").toBool()) << c.state;
        // Exactly one mark may be shown. QByteArray makes the comparison go by content, where two
        // plain char pointers would be compared by address.
        for (const char *mark : {"preparationStepRowIcon", "preparationStepRowSpinner", "preparationStepRowCheck"})
            EXPECT_EQ(w.shown(QString::fromLatin1(mark)), QByteArray(mark) == c.mark) << c.state << mark;
        w.saveShot(QStringLiteral("preparation-step-%1.png").arg(QLatin1String(c.state)));
    }
}

} // namespace
} // namespace bw
