/*
 * Drives the page model on its own, with no window, by handing it port functions that record what
 * they are asked and give back results the test picks. A diagnosis or line check stays pending
 * until the test completes its one-shot, so the running state, a stop and a late result can each
 * be observed. Questions, notices and switches land in lists that the expectations read. The last
 * test leaves the rig aside and calls the default ports, answering their dialog requests through
 * the global state.
 */
#include "diagnostics/network_diagnosis_page.h"
#include "models/state/global_state.h"
#include "platform/one_shot.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::test;

namespace {

// The title repeats the id, since these tests check what the status and the id lead to and not the
// wording of a finding.
DiagnosticFinding finding(const char *id, DiagnosticStatus status)
{
    DiagnosticFinding f;
    f.id = QString::fromLatin1(id);
    f.status = status;
    f.title = f.id;
    return f;
}

DiagnosticReport reportOf(QList<DiagnosticFinding> items)
{
    DiagnosticReport r;
    r.items = std::move(items);
    return r;
}

// The numbers come back in the expectations: 900 and 120 in the latency text, 3 and 8 as the two
// ends of the switch.
LineHealthResult suggestion()
{
    LineHealthResult r;
    r.verdict = LineHealthVerdict::suggestSwitch;
    r.title = QStringLiteral("建议切换线路");
    r.groupName = QStringLiteral("自动选择");
    r.currentLineId = 3;
    r.currentAvgMs = 900;
    r.bestNode = QStringLiteral("东京 02");
    r.bestLineId = 8;
    r.bestAvgMs = 120;
    return r;
}

// The ports capture this rig by address, so it has to outlive the page model; each test declares
// the rig first and the model second.
struct DiagnosisRig
{
    // One one-shot serves every run of a rig. The send test completes it once and runs the
    // diagnosis twice, relying on a completed one-shot to answer again.
    OneShot<DiagnosticReport> diagnosis;
    QList<OneShot<LineHealthResult>> lineChecks;
    QStringList dialogs;
    std::optional<bool> answer = true;
    bool signedIn = true;
    // Holds either a log number or an error text, as uploadLogs returns both as a plain string and
    // the page has to tell them apart.
    QString uploadAnswer = QStringLiteral("LOG-20260102-AB12");
    QStringList notices;
    QStringList shownNumbers;
    QList<qint64> switched;

    // confirmSend stays unset here, and the send test expects its question to arrive through
    // confirm instead.
    NetworkDiagnosisPorts ports()
    {
        NetworkDiagnosisPorts p;
        p.runDiagnostics = [this]() -> QCoro::Task<DiagnosticReport> { co_return co_await diagnosis; };
        // The stop callback is ignored, so a check the page has stopped stays pending and can
        // still deliver a late result.
        p.runLineCheck = [this](QList<DiagnosticFinding>, std::function<bool()>) -> QCoro::Task<LineHealthResult> {
            lineChecks.append(OneShot<LineHealthResult>());
            // Waits on a copy, because a later append may move the list's elements while this
            // coroutine is suspended. The copy and the list entry share their state, which is how
            // completing lineChecks[0] reaches the waiter.
            OneShot<LineHealthResult> mine = lineChecks.last();
            co_return co_await mine;
        };
        p.switchLine = [this](QString, qint64 from, qint64 to, QString) -> QCoro::Task<bool> {
            switched << from << to;
            co_return true;
        };
        p.confirm = [this](QString title, QString, QString yes) -> QCoro::Task<std::optional<bool>> {
            dialogs << title + QLatin1Char('/') + yes;
            co_return answer;
        };
        p.hasSessionTokens = [this]() -> QCoro::Task<bool> { co_return signedIn; };
        p.currentLogs = [] { return QList<Log>(); };
        p.uploadLogs = [this](QList<Log>) -> QCoro::Task<QString> { co_return uploadAnswer; };
        p.uploadReport = [](DiagnosticReport) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("RPT-1");
        };
        p.notify = [this](const QString &text, qint64) { notices << text; };
        p.showLogNumber = [this](const QString &n) { shownNumbers << n; };
        p.openSupportChat = [] {};
        return p;
    }
};

} // namespace

TEST(NetworkDiagnosisPage, TheSummaryCountsOnlyWarningsAndFailures)
{
    using S = DiagnosticStatus;
    struct Case
    {
        QList<DiagnosticFinding> items;
        const char *state;
        QString headline;
    };
    // Problems take precedence over skipped items: a warning, a failure and a skip give "problems"
    // with a count of 2, while a pass and a skip give "skippedOnly".
    const Case cases[] = {
        {{}, "healthy", QStringLiteral("网络环境良好")},
        {{finding("dns", S::passed), finding("clock", S::skipped)}, "skippedOnly", QStringLiteral("部分检查未完成")},
        {{finding("dns", S::warning), finding("api", S::failed), finding("clock", S::skipped)}, "problems",
         QStringLiteral("检测到 2 个可能影响使用的问题")},
    };
    for (const Case &c : cases) {
        DiagnosisRig rig;
        NetworkDiagnosisPageModel page(rig.ports());
        // Started before the one-shot completes, so that the running state can be seen.
        page.startDiagnosis();
        EXPECT_TRUE(page.running()) << "the page opens on the running view";
        rig.diagnosis.complete(reportOf(c.items));
        ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
        EXPECT_EQ(page.summaryStateName(), QString::fromLatin1(c.state));
        EXPECT_EQ(page.summaryHeadline(), c.headline);
    }

    // An environment problem changes the line card's advice; the same id
    // passed does not.
    DiagnosisRig rig;
    NetworkDiagnosisPageModel page(rig.ports());
    // Completed ahead of the start: the one-shot keeps its result for whoever waits later.
    rig.diagnosis.complete(reportOf({finding("env_network_restricted", S::warning)}));
    page.startDiagnosis();
    ASSERT_TRUE(waitUntil([&] { return page.hasReport(); }));
    EXPECT_TRUE(page.lineMessage().startsWith(QStringLiteral("已检测到可能影响代理生效的本机网络环境问题")));
    DiagnosisRig calm;
    NetworkDiagnosisPageModel calmPage(calm.ports());
    calm.diagnosis.complete(reportOf({finding("env_network_restricted", S::passed)}));
    calmPage.startDiagnosis();
    ASSERT_TRUE(waitUntil([&] { return calmPage.hasReport(); }));
    EXPECT_TRUE(calmPage.lineMessage().startsWith(QStringLiteral("当你感觉当前网络很慢")));
}

TEST(NetworkDiagnosisPage, AStoppedLineCheckLeavesOnlyTheNextOnesResultAndASwitchIsShown)
{
    DiagnosisRig rig;
    NetworkDiagnosisPageModel page(rig.ports());
    rig.diagnosis.complete(reportOf({}));
    page.startDiagnosis();
    ASSERT_TRUE(waitUntil([&] { return page.hasReport(); }));

    page.startLineHealthCheck();
    EXPECT_EQ(page.lineTitle(), QStringLiteral("正在体检线路"));
    page.stopLineCheck();
    EXPECT_FALSE(page.lineCheckRunning());
    page.startLineHealthCheck();
    ASSERT_EQ(rig.lineChecks.size(), 2);
    LineHealthResult stale;
    stale.title = QStringLiteral("first");
    // The stopped check finishes first, with a title of its own, so a page that accepted it would
    // show "first".
    rig.lineChecks[0].complete(stale);
    rig.lineChecks[1].complete(suggestion());
    ASSERT_TRUE(waitUntil([&] { return !page.lineCheckRunning(); }));
    EXPECT_EQ(page.lineTitle(), QStringLiteral("建议切换线路"));
    EXPECT_EQ(page.lineLatency(), QStringLiteral("当前线路约 900ms · 建议线路约 120ms"));
    ASSERT_TRUE(page.canSwitchLine());

    // A refusal must end the flow before switchLine and leave the suggestion in place, or the
    // second runSwitch would have nothing to act on.
    rig.answer = false;
    runTask(page.runSwitch());
    EXPECT_TRUE(rig.switched.isEmpty());
    rig.answer = true;
    runTask(page.runSwitch());
    EXPECT_EQ(rig.dialogs.last(), QStringLiteral("切换到建议线路？/确认切换"));
    EXPECT_EQ(rig.switched, (QList<qint64>{3, 8}));
    EXPECT_EQ(page.lineTitle(), QStringLiteral("已切换到建议线路"));
    // The suggested line is now the current one, so its 120ms replaces the 900ms.
    EXPECT_EQ(page.lineLatency(), QStringLiteral("当前线路约 120ms"));
    EXPECT_FALSE(page.canSwitchLine());
}

TEST(NetworkDiagnosisPage, SendingGivesTheNumberOnceAndSignedOutOnlyTheReport)
{
    DiagnosisRig rig;
    NetworkDiagnosisPageModel page(rig.ports());
    rig.diagnosis.complete(reportOf({}));
    runTask(page.runDiagnosis());
    EXPECT_EQ(page.sendLabel(), QStringLiteral("发送给客服"));

    // This text is no log number, so it must surface as a failure notice and leave the send button
    // usable for another try.
    rig.uploadAnswer = QStringLiteral("账号已切换，请重新上传");
    runTask(page.runSend());
    EXPECT_EQ(rig.notices.last(), QStringLiteral("上传失败：账号已切换，请重新上传"));
    EXPECT_TRUE(page.canSend());

    rig.uploadAnswer = QStringLiteral("LOG-20260102-AB12");
    runTask(page.runSend());
    EXPECT_EQ(rig.dialogs.last(), QStringLiteral("上传诊断日志/确认上传"));
    // Comparing the whole list also proves that the failed attempt before it showed no number.
    EXPECT_EQ(rig.shownNumbers, QStringList{QStringLiteral("LOG-20260102-AB12")});
    EXPECT_EQ(page.sendLabel(), QStringLiteral("已发送"));
    EXPECT_FALSE(page.canSend());
    runTask(page.runDiagnosis());
    EXPECT_EQ(page.sendLabel(), QStringLiteral("发送给客服")) << "a new run clears the receipt";

    // Without session tokens the page sends the report alone; the RPT number can come from
    // uploadReport and not from uploadLogs.
    rig.signedIn = false;
    runTask(page.runSend());
    EXPECT_EQ(rig.dialogs.last(), QStringLiteral("发送诊断报告/确认发送"));
    EXPECT_EQ(rig.notices.last(), QStringLiteral("报告已发送，编号: RPT-1"));
    EXPECT_EQ(page.sentReceipt(), std::optional<QString>(QStringLiteral("RPT-1")));
}

// The app's own dialogs: the switch asks with its own confirm button, the
// send with the consent form that fits the session; a dismissal is no answer.
TEST(NetworkDiagnosisPage, TheAppsDialogsCarryTheFlowsButtonsAndForm)
{
    // A plain object is enough as navigator, since the handler below answers the requests and no
    // dialog is built. It is also the connection's context, so the connection ends with it.
    QObject navigator;
    globalState().setNavigator(&navigator);
    QList<std::pair<QString, QVariantMap>> asked;
    // Captured by reference, so changing it later changes how the next dialog is answered.
    QVariant reply = true;
    QObject::connect(&globalState(), &GlobalState::appDialogRequested, &navigator,
                     [&](int id, const QString &name, const QVariantMap &properties) {
                         asked.append({name, properties});
                         globalState().answerAppDialog(id, reply);
                     });
    const NetworkDiagnosisPorts ports = defaultNetworkDiagnosisPorts();

    EXPECT_EQ(runTask(ports.confirm(QStringLiteral("切换到建议线路？"), QStringLiteral("建议切换到：\n\n东京 <02>"),
                                    QStringLiteral("确认切换"))),
              std::optional<bool>(true));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, QStringLiteral("CommonDialog"));
    EXPECT_EQ(asked[0].second.value(QStringLiteral("title")).toString(), QStringLiteral("切换到建议线路？"));
    EXPECT_EQ(asked[0].second.value(QStringLiteral("confirmText")).toString(), QStringLiteral("确认切换"));
    EXPECT_EQ(asked[0].second.value(QStringLiteral("cancelText")).toString(), QStringLiteral("取消"));
    // Angle brackets are escaped and each newline becomes a br tag. The escaping has to come
    // first, or the inserted tags would be escaped too.
    EXPECT_EQ(asked[0].second.value(QStringLiteral("message")).toString(),
              QStringLiteral("建议切换到：<br><br>东京 &lt;02&gt;"));

    // An invalid variant stands for a dismissed dialog and must come out as nullopt, distinct from
    // an explicit false.
    reply = QVariant();
    EXPECT_EQ(runTask(ports.confirmSend(false)), std::nullopt) << "dismissed";
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].first, QStringLiteral("UploadLogsConfirmDialog"));
    EXPECT_EQ(asked[1].second.value(QStringLiteral("signedIn")), QVariant(false));
    // The navigator is a local object, so the global pointer to it is cleared before it goes out
    // of scope.
    globalState().setNavigator(nullptr);
}
