// "网络诊断" in an offscreen window over a model whose ports the test holds,
// driven by objectName: the running view at once, each summary, the line
// card's stop and restart, the confirmed switch, the send button's receipt,
// and every way to the page pushing it by name.
//
// With BW_SCREENSHOT_DIR set, the page's states are also saved as pictures.

#include "account/login_page_model.h"
#include "diagnostics/diagnostics_qml.h"
#include "diagnostics/network_diagnosis_page.h"
#include "models/state/global_state.h"
#include "pages/dashboard/system_proxy_failure_card.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "settings/tool_pages_qml.h"
#include "shell/start_gate.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QQuickItem>

namespace bw {
namespace {

// Title and detail are read as UTF-8 because the callers pass Chinese literals; the id is plain
// Latin-1.
DiagnosticFinding finding(const char *id, DiagnosticStatus status, const char *title, const char *detail = "")
{
    DiagnosticFinding f;
    f.id = QString::fromLatin1(id);
    f.status = status;
    f.title = QString::fromUtf8(title);
    f.detail = QString::fromUtf8(detail);
    // Passed and skipped findings keep an empty suggestion; the advice belongs to the two statuses
    // the page counts as problems.
    if (status == DiagnosticStatus::warning || status == DiagnosticStatus::failed)
        f.suggestion = QStringLiteral("关闭其他代理软件后重试");
    return f;
}

DiagnosticReport reportOf(QList<DiagnosticFinding> items)
{
    DiagnosticReport r;
    r.items = std::move(items);
    return r;
}

LineHealthResult suggestion()
{
    LineHealthResult r;
    r.verdict = LineHealthVerdict::suggestSwitch;
    r.title = QStringLiteral("建议切换线路");
    r.detail = QStringLiteral("当前线路较慢");
    r.groupName = QStringLiteral("自动选择");
    r.currentLineId = 3;
    r.currentAvgMs = 900;
    r.bestNode = QStringLiteral("东京 02");
    r.bestLineId = 8;
    r.bestAvgMs = 120;
    return r;
}

// The page's ports; each wait is a one-shot the test completes.
struct Rig
{
    // One entry per call of runDiagnostics, so the size tells how many runs the page has started
    // and last() is the run in progress.
    QList<OneShot<DiagnosticReport>> runs;
    QList<OneShot<LineHealthResult>> lineChecks;
    // Holds switch titles and consent markers in the order asked, so comparing the whole list also
    // catches an extra question.
    QStringList asked;
    QList<qint64> switched;
    QStringList shownNumbers;
    QStringList notices;
    bool signedIn = true;

    // The functions keep a pointer to this rig and read its fields when called, so a test can flip
    // signedIn between two sends. The rig must outlive whatever holds the ports.
    NetworkDiagnosisPorts ports()
    {
        NetworkDiagnosisPorts p;
        p.runDiagnostics = [this]() -> QCoro::Task<DiagnosticReport> {
            runs.append(OneShot<DiagnosticReport>());
            // The coroutine holds its own copy, since a rerun appends to the list and may move the
            // entries while this one is suspended.
            OneShot<DiagnosticReport> mine = runs.last();
            co_return co_await mine;
        };
        // The stop callback is not consulted, so a stopped check ends when the test completes it.
        // That lets a stale result arrive after a newer check has begun.
        p.runLineCheck = [this](QList<DiagnosticFinding>, std::function<bool()>) -> QCoro::Task<LineHealthResult> {
            lineChecks.append(OneShot<LineHealthResult>());
            OneShot<LineHealthResult> mine = lineChecks.last();
            co_return co_await mine;
        };
        p.switchLine = [this](QString, qint64 from, qint64 to, QString) -> QCoro::Task<bool> {
            switched << from << to;
            co_return true;
        };
        p.confirm = [this](QString title, QString, QString) -> QCoro::Task<std::optional<bool>> {
            asked << title;
            co_return true;
        };
        // Records which consent form was requested instead of opening a dialog; the argument is
        // true when the page found a session.
        p.confirmSend = [this](bool signedInForm) -> QCoro::Task<std::optional<bool>> {
            asked << (signedInForm ? QStringLiteral("signed-in consent") : QStringLiteral("signed-out consent"));
            co_return true;
        };
        p.hasSessionTokens = [this]() -> QCoro::Task<bool> { co_return signedIn; };
        p.currentLogs = [] { return QList<Log>(); };
        p.uploadLogs = [](QList<Log>) -> QCoro::Task<QString> { co_return QStringLiteral("LOG-20260102-AB12"); };
        p.uploadReport = [](DiagnosticReport) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("RPT-7");
        };
        p.notify = [this](const QString &text, qint64) { notices << text; };
        p.showLogNumber = [this](const QString &n) { shownNumbers << n; };
        p.openSupportChat = [] {};
        return p;
    }
};

// Loads the real QML page over the rig's ports and finds its items by objectName. A typical test
// calls openPage, which starts the first run, then finishRun to reach the results, and then clicks
// and waits.
class NetworkDiagnosisPageQmlTest : public ::testing::Test
{
protected:
    // The types have to be registered before any QML that imports them is loaded.
    void SetUp() override
    {
        registerDiagnosticsQmlTypes();
        // The page's system DNS card.
        registerToolPagesQmlTypes();
    }

    // The model must be a context property before the load, because the QML binds pageModel while
    // the page is being created. Creating the page starts a run, so rig.runs has an entry
    // afterwards.
    void openPage()
    {
        model = new NetworkDiagnosisPageModel(rig.ports());
        w.engine->rootContext()->setContextProperty(QStringLiteral("pageModel"), model);
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 520; height: 1300; visible: true
                NetworkDiagnosisPage { anchors.fill: parent; model: pageModel }
            }
        )")));
        // From here the window owns the model and deletes it, so the fixture keeps just a plain
        // pointer.
        model->setParent(w.window.get());
        w.frame();
    }
    // A missing item gives a text naming it, such as "<missing diagnosisSendButton>", so a failed
    // comparison says what was not found instead of showing an empty string.
    QString text(const QString &name) const
    {
        QQuickItem *i = w.item(name);
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // A missing item counts as disabled, so a false result does not show that the item exists; the
    // text check beside it does.
    bool enabled(const QString &name) const
    {
        QQuickItem *i = w.item(name);
        return i && i->isEnabled();
    }
    // Completes the latest run and waits for the results view.
    void finishRun(QList<DiagnosticFinding> items)
    {
        // Calling last() on an empty list is not allowed, so a page that never started its run has
        // to stop here.
        ASSERT_FALSE(rig.runs.isEmpty());
        rig.runs.last().complete(reportOf(std::move(items)));
        // The result reaches the page through the event loop, so the view is waited for and a
        // frame is drawn before the items are read.
        ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("diagnosisResults")); }));
        w.frame();
    }

    // Member order matters, as destruction runs backwards: the window and its model go first, then
    // the rig their ports point into, then the override, and last the preferences it points to.
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    Rig rig;
    test::QmlWindow w{bw::test::qmlModuleDir()};
    // Null until openPage; the navigator tests leave it null, as their pages are made by name.
    NetworkDiagnosisPageModel *model = nullptr;
};

// The first run starts without a click. When it throws, the page must fall back to the idle view,
// and the button there must start a second run.
TEST_F(NetworkDiagnosisPageQmlTest, ThePageOpensRunningAndAFailedRunLeavesTheStartButton)
{
    openPage();
    EXPECT_TRUE(w.shown(QStringLiteral("diagnosisRunningView"))) << "no tap needed";
    EXPECT_FALSE(w.shown(QStringLiteral("diagnosisIdleView")));
    ASSERT_EQ(rig.runs.size(), 1);

    // The exception is rethrown out of the port's await, as if the diagnosis itself had failed.
    rig.runs.last().fail(std::make_exception_ptr(std::runtime_error("no core")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("diagnosisIdleView")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("diagnosisResults")));
    w.saveShot(QStringLiteral("network-diagnosis-idle.png"));
    ASSERT_TRUE(w.click(QStringLiteral("diagnosisStartButton")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("diagnosisRunningView")); }));
    EXPECT_EQ(rig.runs.size(), 2);
}

// One page goes through each set of findings in turn, so cards left over from the previous report
// would show up as failures too.
TEST_F(NetworkDiagnosisPageQmlTest, EachSummaryShowsWithItsCards)
{
    using S = DiagnosticStatus;
    const struct
    {
        QList<DiagnosticFinding> items;
        const char *headline;
        // Also the number of problem rows expected: with 2, rows 0 and 1 are shown and row 2 is
        // not.
        int problems;
        bool passedCard, incompleteCard;
        const char *shot;
    } cases[] = {
        {{}, "网络环境良好", 0, false, false, nullptr},
        {{finding("dns", S::passed, "DNS 解析", "正常"), finding("api", S::passed, "服务连接", "正常")},
         "网络环境良好", 0, true, false, "network-diagnosis-healthy.png"},
        {{finding("dns", S::passed, "DNS 解析", "正常"), finding("clock", S::skipped, "系统时间", "未能读取")},
         "部分检查未完成", 0, true, true, nullptr},
        {{finding("system_proxy", S::warning, "系统代理未生效", "另一个应用改写了系统代理"),
          finding("api", S::failed, "服务连接失败", "无法连接到服务"),
          finding("clock", S::skipped, "系统时间", "未能读取"), finding("dns", S::passed, "DNS 解析", "正常")},
         "检测到 2 个可能影响使用的问题", 2, true, true, "network-diagnosis-problems.png"},
    };
    openPage();
    bool first = true;
    for (const auto &c : cases) {
        // The first case uses the run that opening the page began; the later ones need a rerun.
        if (!first) {
            ASSERT_TRUE(w.click(QStringLiteral("diagnosisRerunButton")));
            // Waiting for the running view makes sure the new run is the last entry before
            // finishRun completes it. Otherwise the previous run, already finished, could be
            // completed again.
            ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("diagnosisRunningView")); }));
        }
        first = false;
        finishRun(c.items);
        EXPECT_EQ(text(QStringLiteral("diagnosisSummaryHeadline")), QString::fromUtf8(c.headline));
        EXPECT_EQ(w.shown(QStringLiteral("diagnosisProblemsHeading")), c.problems > 0) << c.headline;
        // Three rows are probed although no case has more than two problems, so a surplus row is
        // noticed.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(w.shown(QStringLiteral("diagnosisProblem%1").arg(i)), i < c.problems) << c.headline << i;
        EXPECT_EQ(w.shown(QStringLiteral("diagnosisPassedCard")), c.passedCard) << c.headline;
        EXPECT_EQ(w.shown(QStringLiteral("diagnosisIncompleteCard")), c.incompleteCard) << c.headline;
        if (c.shot)
            w.saveShot(QString::fromLatin1(c.shot));
    }
    // Problems in report order, each with its own title.
    EXPECT_EQ(text(QStringLiteral("diagnosisProblem0Title")), QStringLiteral("系统代理未生效"));
    EXPECT_EQ(text(QStringLiteral("diagnosisProblem1Title")), QStringLiteral("服务连接失败"));
    // Counts passed findings alone: the last report has four, of which just the DNS one passed.
    EXPECT_EQ(text(QStringLiteral("diagnosisPassedTitle")), QStringLiteral("1 项检测正常"));

    // The folded cards open on a tap of their head, one row per item.
    EXPECT_FALSE(w.shown(QStringLiteral("diagnosisIncompleteRow0")));
    // Opening one card must not open the other, so they are tapped one at a time with a check
    // between.
    ASSERT_TRUE(w.click(QStringLiteral("diagnosisIncompleteHeader")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("diagnosisIncompleteRow0")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("diagnosisPassedRow0"))) << "the other stays closed";
    ASSERT_TRUE(w.click(QStringLiteral("diagnosisPassedHeader")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("diagnosisPassedRow0")); }));
}

// The same button starts and stops the check, so its label tells which action the next click
// takes.
TEST_F(NetworkDiagnosisPageQmlTest, AStopThenAStartShowsOnlyTheSecondResultAndAConfirmedSwitchIsShown)
{
    openPage();
    finishRun({});
    EXPECT_EQ(text(QStringLiteral("diagnosisLineTitle")), QStringLiteral("网络线路体检"));
    ASSERT_TRUE(w.click(QStringLiteral("diagnosisLineCheckButton")));
    ASSERT_TRUE(test::waitUntil([&] { return text(QStringLiteral("diagnosisLineCheckButton")) == QStringLiteral("停止检测"); }));
    EXPECT_EQ(text(QStringLiteral("diagnosisLineTitle")), QStringLiteral("正在体检线路"));
    ASSERT_TRUE(w.click(QStringLiteral("diagnosisLineCheckButton")));
    // The label must be back to the start text before the third click, or that click would be
    // taken as another stop.
    ASSERT_TRUE(test::waitUntil([&] { return text(QStringLiteral("diagnosisLineCheckButton")) == QStringLiteral("快速检测一下"); }));
    ASSERT_TRUE(w.click(QStringLiteral("diagnosisLineCheckButton")));
    // The second entry proves that a new check began rather than the stopped one being resumed;
    // the entries are then completed by index.
    ASSERT_TRUE(test::waitUntil([&] { return rig.lineChecks.size() == 2; }));

    LineHealthResult stale;
    stale.verdict = LineHealthVerdict::normal;
    stale.title = QStringLiteral("线路正常");
    rig.lineChecks[0].complete(stale);
    // Gives the stale result a chance to be delivered. Without this the next expectation could
    // pass simply because nothing had run yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("diagnosisLineTitle")), QStringLiteral("正在体检线路")) << "the stopped check is dropped";
    rig.lineChecks[1].complete(suggestion());
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("diagnosisLineSwitchButton")); }));
    EXPECT_EQ(text(QStringLiteral("diagnosisLineTitle")), QStringLiteral("建议切换线路"));
    EXPECT_EQ(text(QStringLiteral("diagnosisLineLatency")), QStringLiteral("当前线路约 900ms · 建议线路约 120ms"));

    ASSERT_TRUE(w.click(QStringLiteral("diagnosisLineSwitchButton")));
    // The title changes after the confirm and switchLine coroutines have finished, so once it
    // reads as switched the recorded lists can be checked.
    ASSERT_TRUE(test::waitUntil([&] { return text(QStringLiteral("diagnosisLineTitle")) == QStringLiteral("已切换到建议线路"); }));
    EXPECT_EQ(rig.asked, QStringList{QStringLiteral("切换到建议线路？")});
    EXPECT_EQ(rig.switched, (QList<qint64>{3, 8}));
    EXPECT_EQ(text(QStringLiteral("diagnosisLineLatency")), QStringLiteral("当前线路约 120ms"));
    // With the suggestion used up there is nothing left to switch to, so the button goes away.
    EXPECT_FALSE(w.shown(QStringLiteral("diagnosisLineSwitchButton")));
}

// A receipt belongs to one report: sending disables the button, and a fresh run makes it usable
// again. The second half repeats the send without a session.
TEST_F(NetworkDiagnosisPageQmlTest, TheSendButtonReadsSentUntilTheNextRun)
{
    openPage();
    finishRun({});
    EXPECT_EQ(text(QStringLiteral("diagnosisSendButton")), QStringLiteral("发送给客服"));
    ASSERT_TRUE(w.click(QStringLiteral("diagnosisSendButton")));
    ASSERT_TRUE(test::waitUntil([&] { return text(QStringLiteral("diagnosisSendButton")) == QStringLiteral("已发送"); }));
    EXPECT_EQ(rig.asked, QStringList{QStringLiteral("signed-in consent")});
    EXPECT_EQ(rig.shownNumbers, QStringList{QStringLiteral("LOG-20260102-AB12")});
    EXPECT_FALSE(enabled(QStringLiteral("diagnosisSendButton")));

    ASSERT_TRUE(w.click(QStringLiteral("diagnosisRerunButton")));
    // Completes the run started by the click above; the new report is what clears the receipt.
    finishRun({});
    EXPECT_EQ(text(QStringLiteral("diagnosisSendButton")), QStringLiteral("发送给客服"));
    EXPECT_TRUE(enabled(QStringLiteral("diagnosisSendButton")));

    // Read by the port at the moment of sending, so no new page or ports are needed.
    rig.signedIn = false;
    ASSERT_TRUE(w.click(QStringLiteral("diagnosisSendButton")));
    ASSERT_TRUE(test::waitUntil([&] { return text(QStringLiteral("diagnosisSendButton")) == QStringLiteral("已发送"); }));
    EXPECT_EQ(rig.asked.last(), QStringLiteral("signed-out consent"));
    // The notice carries the report's number, which differs from the LOG number, so it shows which
    // upload was used.
    EXPECT_EQ(rig.notices.last(), QStringLiteral("报告已发送，编号: RPT-7"));
}

// The consent before a send, in both forms: signed out it asks only for the
// report and says the logs stay here.
TEST_F(NetworkDiagnosisPageQmlTest, TheConsentDialogHasASignedInAndASignedOutForm)
{
    const struct
    {
        bool signedIn;
        const char *title, *button, *shot;
    } forms[] = {
        {true, "上传诊断日志", "确认上传", "upload-consent-signed-in.png"},
        {false, "发送诊断报告", "确认发送", "upload-consent-signed-out.png"},
    };
    for (const auto &f : forms) {
        // The %1 is filled with the literal true or false, so the form is fixed before the dialog
        // opens itself on completion.
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 520; height: 700; visible: true
                property var answer
                UploadLogsConfirmDialog {
                    objectName: "consent"
                    signedIn: %1
                    onAnswered: (result) => answer = result
                    Component.onCompleted: open()
                }
            }
        )")
                                  .arg(f.signedIn ? QStringLiteral("true") : QStringLiteral("false"))));
        ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("uploadLogsConfirm")); })) << f.title;
        QObject *consent = w.window->findChild<QObject *>(QStringLiteral("consent"));
        ASSERT_NE(consent, nullptr);
        EXPECT_EQ(consent->property("title").toString(), QString::fromUtf8(f.title));
        EXPECT_EQ(text(QStringLiteral("uploadLogsConfirm")), QString::fromUtf8(f.button));
        // The sentence saying that app logs are not uploaded must be in the signed-out form and
        // absent from the signed-in one.
        EXPECT_EQ(text(QStringLiteral("uploadLogsConfirmText")).contains(QStringLiteral("不会上传应用日志")), !f.signedIn);
        w.frame();
        w.saveShot(QString::fromLatin1(f.shot));
        ASSERT_TRUE(w.click(QStringLiteral("uploadLogsConfirm")));
        // The property is undefined until the dialog answers, which reads as false, so the wait
        // ends on a positive answer.
        ASSERT_TRUE(test::waitUntil([&] { return w.window->property("answer").toBool(); })) << f.title;
    }
}

// Every way to the page pushes it by name on the navigator; the page then
// runs its diagnosis on the ports installed for pages made by name.
class DiagnosisLinksTest : public NetworkDiagnosisPageQmlTest
{
protected:
    // Builds a window whose navigator starts on the named QML type: "HelpPage" becomes "HelpPage
    // {}". The caller then triggers a link that should push the diagnosis page on top.
    void openNavigator(const QString &first)
    {
        // Cleared before the load, as the earlier navigator lives in the window being replaced and
        // the global state must not keep pointing at it.
        globalState().setNavigator(nullptr);
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 520; height: 1300; visible: true
                PageNavigator { objectName: "navigator"; anchors.fill: parent; initialItem: %1 {} }
            }
        )")
                                  .arg(first)));
        globalState().setNavigator(w.item(QStringLiteral("navigator")));
        w.frame();
    }
    // Runs before the fixture's members are destroyed, so the global pointer is gone before the
    // window that holds the navigator.
    void TearDown() override { globalState().setNavigator(nullptr); }
    // Needs both the running view and exactly one run: the view shows that the page is there, the
    // run that it uses the installed ports and started once.
    bool pageRan()
    {
        return test::waitUntil([&] { return w.shown(QStringLiteral("diagnosisRunningView")) && rig.runs.size() == 1; });
    }

    // The rig is a base class member and so already exists when this initializer runs. The
    // override is declared after the ports because it points at them.
    NetworkDiagnosisPorts ports = rig.ports();
    const ScopedOverride<NetworkDiagnosisPorts *> usePorts{installedNetworkDiagnosisPorts(), &ports};
};

// Each hook is called directly, in place of a click on the screen it belongs to, since the hook is
// what pushes the page.
TEST_F(DiagnosisLinksTest, TheHooksOfTheGateTheSignInPageAndTheFailureCardPushThePage)
{
    const struct
    {
        const char *link;
        std::function<void()> open;
    } links[] = {
        {"start gate", [] { StartGateHooks().openNetworkDiagnosis(); }},
        {"sign-in page", [] { SignInPageHooks().openNetworkDiagnosis(); }},
        {"failure card", [] { FailureCardHooks::real().openDiagnosis(); }},
    };
    for (const auto &l : links) {
        // Runs pile up across the loop, so without the clear pageRan would see two on the second
        // link and fail.
        rig.runs.clear();
        openNavigator(QStringLiteral("Item"));
        EXPECT_FALSE(w.shown(QStringLiteral("networkDiagnosisPage")));
        l.open();
        EXPECT_TRUE(pageRan()) << l.link;
        // Depth 2 is the starting Item plus the pushed page; 1 would mean the page had replaced
        // it, and 3 that it was pushed twice.
        EXPECT_EQ(w.item(QStringLiteral("navigator"))->property("depth").toInt(), 2) << l.link;
    }
}

// Here the link is a real button on a loaded page, so the click and the push behind it are tested
// together.
TEST_F(DiagnosisLinksTest, TheHelpPagesButtonPushesThePage)
{
    openNavigator(QStringLiteral("HelpPage"));
    ASSERT_TRUE(w.click(QStringLiteral("helpDiagnosisButton")));
    EXPECT_TRUE(pageRan());
}

} // namespace
} // namespace bw
