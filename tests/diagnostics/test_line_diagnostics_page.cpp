// The line diagnostics page: its model over a manager whose observables the
// test sets by hand, and the page itself in an offscreen window on the fake
// clock, driven through its objectNames.

#include "diagnostics/line_diagnostics_page.h"

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "controls/donut_chart.h"
#include "diagnostics/diagnostics_qml.h"
#include "failover/line_recommendation.h"
#include "models/state/app_dialogs.h"
#include "models/state/global_state.h"
#include "shell/message_host_qml.h"
#include "api/line_setting_prefs.h"
#include "failover/policy_refresh_coordinator.h"
#include "models/records/app_log.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

namespace bw {
namespace {

constexpr qint64 kSec = 1000;

class RecordingLineRowActions final : public FailoverRowActions
{
public:
    void userManualRevert(const QString &group) override { reverted << group; }
    void userManualResetEntry(const QString &group) override { reset << group; }
    QStringList reverted;
    QStringList reset;
};

FailoverEvent event(const QString &name, qint64 atMs, Json fields = Json::object())
{
    return FailoverEvent{name, QDateTime::fromMSecsSinceEpoch(atMs), std::move(fields)};
}

class LineDiagnosticsTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        registerDiagnosticsQmlTypes();
        registerControlItemTypes();
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        manager.emplace(container, *client, &hooks);
        ports.manager = [this] { return &*manager; };
        ports.smartSelection = [this]() -> SmartSelectionManager & { return smart; };
        ports.sendHeartbeat = [this]() -> QCoro::Task<> {
            ++heartbeats;
            if (heartbeatHold)
                co_await *heartbeatHold;
        };
        ports.readFailoverUserToggle = [this] { return prefs.getBool(QString::fromLatin1(kFailoverUserToggleKey)); };
        ports.loadSmartSelectionUserEnabled = [this] {
            return prefs.getBool(QString::fromLatin1(kSmartSelectionUserEnabledKey)).value_or(false);
        };
        ports.toggleShowAll = [this](bool on) { showAllAsked.append(on); };
    }
    void setStatus(std::function<void(FailoverManagerStatus &)> change)
    {
        FailoverManagerStatus s = manager->status.value();
        change(s);
        manager->status.set(s);
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeAppLifecycle lifecycle;
    ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    RecordingLineRowActions actions;
    ScopedOverride<FailoverRowActions *> useActions{installedFailoverRowActions(), &actions};
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    ProviderContainer container;
    RegionFailoverHooks hooks;
    std::optional<RegionFailoverManager> manager;
    SmartSelectionManager smart;
    LineDiagnosticsPorts ports;
    int heartbeats = 0;
    std::optional<OneShot<bool>> heartbeatHold;
    QList<bool> showAllAsked;
};

TEST_F(LineDiagnosticsTest, TheStatusCardSaysWhetherTheManagerRunsAndWhatToDo)
{
    struct Case
    {
        const char *name;
        std::function<void(FailoverManagerStatus &)> status;
        const char *headline;
        FailoverStatusLook::Tint tint;
        const char *reason;
        const char *advice;
    };
    const Case cases[] = {
        {"the policy is still coming", [](FailoverManagerStatus &) {}, "正在加载策略…", FailoverStatusLook::Tint::neutral,
         "客户端登录后正在异步拉取策略，通常 5-30 秒就绪。如长时间停留请检查网络。", ""},
        {"the kill switch",
         [](FailoverManagerStatus &s) {
             s.killSwitch = true;
             s.stale = false;
             s.policyRevision = 4;
             s.reason = QStringLiteral("服务端紧急停止");
         },
         "已暂停（需注意）", FailoverStatusLook::Tint::attention, "原因：服务端紧急停止",
         "建议：这是服务方运维侧的统一暂停，请等运维解除。本机无需操作。"},
        {"an old client",
         [](FailoverManagerStatus &s) {
             s.readOnly = true;
             s.stale = false;
             s.policyRevision = 4;
             s.reason = QStringLiteral("客户端版本过低");
         },
         "已暂停（需注意）", FailoverStatusLook::Tint::attention, "原因：客户端版本过低",
         "建议：请在「账户」页点「检查更新」升级到最新客户端版本。"},
        {"the proxy is off with a fresh policy",
         [](FailoverManagerStatus &s) {
             s.stale = false;
             s.policyRevision = 4;
             s.reason = QStringLiteral("代理未运行");
         },
         "未运行", FailoverStatusLook::Tint::neutral, "原因：代理未运行", ""},
        {"running",
         [](FailoverManagerStatus &s) {
             s.active = true;
             s.stale = false;
             s.policyRevision = 4;
             s.reason.clear();
         },
         "运行中", FailoverStatusLook::Tint::normal, "", ""},
    };
    for (const Case &c : cases) {
        FailoverManagerStatus status = initialFailoverManagerStatus();
        c.status(status);
        const FailoverStatusLook look = failoverStatusLook(status);
        EXPECT_EQ(look.headline, QString::fromUtf8(c.headline)) << c.name;
        EXPECT_EQ(look.tint, c.tint) << c.name;
        EXPECT_EQ(look.reasonLine, QString::fromUtf8(c.reason)) << c.name;
        EXPECT_EQ(look.adviceLine, QString::fromUtf8(c.advice)) << c.name;
        ASSERT_EQ(look.rows.size(), 5) << c.name;
        EXPECT_EQ(look.rows[0].label, QStringLiteral("紧急关闭"));
        EXPECT_EQ(look.rows[0].value, status.killSwitch ? QStringLiteral("已开启") : QStringLiteral("未开启")) << c.name;
        EXPECT_EQ(look.rows[3].value, status.readOnly ? QStringLiteral("版本过低，仅读") : QStringLiteral("正常"))
            << c.name;
        EXPECT_EQ(look.rows[4].value, QString::number(status.policyRevision)) << c.name;
    }
}

TEST_F(LineDiagnosticsTest, EventsShowTheFirstTwentyAndCountTheRest)
{
    const qint64 at = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3)).toMSecsSinceEpoch();
    QList<FailoverEvent> events;
    Json fields = Json::object();
    fields["line_id"] = 5;
    fields["reason"] = "no_candidate";
    fields["groups"] = Json::array({"HK", "JP"});
    events.append(event(QStringLiteral("failover"), at, fields));
    for (int i = 1; i < 25; ++i)
        events.append(event(QStringLiteral("probe_result"), at));
    const QStringList lines = failoverEventLines(events);
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines[0], QStringLiteral("3-7 9:05:03  failover  {line_id: 5, reason: no_candidate, groups: [HK, JP]}"));
    EXPECT_EQ(lines[1], QStringLiteral("3-7 9:05:03  probe_result")) << "no fields, no trailing blanks";
    EXPECT_EQ(lines[20], QStringLiteral("… 还有 5 条历史事件，需要查看请上传日志给客服。"));
    EXPECT_EQ(failoverEventLines(events.mid(0, 20)).size(), 20);
}

TEST_F(LineDiagnosticsTest, RowsFollowTheGroupViewsAndAreReplacedOnlyWhenTheyDiffer)
{
    LineDiagnosticsPageModel model(ports);
    model.open();
    EXPECT_TRUE(model.groupRows().isEmpty());
    const int empty = model.rowReplacements();

    FailoverGroupView away;
    away.originalProxy = QStringLiteral("HK 01");
    away.currentTarget = QStringLiteral("HK 02");
    away.phase = FailoverPhase::failedOver;
    away.switchTimesMs = {1, 2};
    OrderedMap<QString, FailoverGroupView> views;
    views.insert(QStringLiteral("HK"), away);
    manager->groupViews.set(views);
    ASSERT_EQ(model.groupRows().size(), 1);
    EXPECT_EQ(model.rowReplacements(), empty + 1);
    auto *row = qobject_cast<FailoverGroupRowItem *>(model.groupRows().first().value<QObject *>());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->routeLine(), QStringLiteral("当前路由到：HK 02"));
    EXPECT_TRUE(row->switchTimeLine().isEmpty()) << "no failed-over time, no time line";
    EXPECT_TRUE(row->showRevert());
    EXPECT_EQ(row->lineSwitchesLine(), QStringLiteral("24h 内线路已切换：2 次"));
    EXPECT_EQ(model.monitoringChip(), QStringLiteral("正在监控 1 条 · 合并"));

    // A view that changes only what no row shows leaves the rows alone.
    away.originalProxy = QStringLiteral("HK 09");
    views.insert(QStringLiteral("HK"), away);
    manager->groupViews.set(views);
    EXPECT_EQ(model.rowReplacements(), empty + 1);
    away.failedOverAtMs = 1767225600000;
    views.insert(QStringLiteral("HK"), away);
    manager->groupViews.set(views);
    EXPECT_EQ(model.rowReplacements(), empty + 2);
}

TEST_F(LineDiagnosticsTest, TheStoredSwitchesArriveAfterTheOpenAndAMissingToggleShowsOn)
{
    LineDiagnosticsPageModel model(ports);
    model.open();
    EXPECT_FALSE(model.failoverToggleLoaded());
    ASSERT_TRUE(test::waitUntil([&] { return model.failoverToggleLoaded() && model.smartEnabledLoaded(); }));
    EXPECT_TRUE(model.failoverToggle()) << "nothing stored: on";

    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kFailoverUserToggleKey), false));
    LineDiagnosticsPageModel second(ports);
    second.open();
    second.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(second.failoverToggleLoaded()) << "a late read finds the page closed";
}

class LineDiagnosticsPageTest : public LineDiagnosticsTest
{
public:
    void openPage()
    {
        model = new LineDiagnosticsPageModel(ports);
        w.engine->rootContext()->setContextProperty(QStringLiteral("pageModel"), model);
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 520; height: 2200; visible: true
                LineDiagnosticsPage { anchors.fill: parent; model: pageModel }
            }
        )")));
        model->setParent(w.window.get());
        w.frame();
    }
    void tapsApart(int taps, qint64 apartMs)
    {
        for (int i = 0; i < taps; ++i) {
            if (i > 0)
                clock->advance(apartMs);
            ASSERT_TRUE(w.click(QStringLiteral("smartSelectionUnlockIcon")));
        }
    }
    bool experiments() { return w.shown(QStringLiteral("smartSelectionExperiments")); }

    test::QmlWindow w{bw::test::qmlModuleDir()};
    LineDiagnosticsPageModel *model = nullptr;
};

TEST_F(LineDiagnosticsPageTest, TheLocalSwitchAndTheUnlockedSmartSelectionSwitchWriteThrough)
{
    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kSmartSelectionAllowedKey), true));
    smart.refreshSmartSelection();
    openPage();
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("failoverToggleSwitch")); }));
    EXPECT_TRUE(w.item(QStringLiteral("failoverToggleSwitch"))->property("checked").toBool());
    ASSERT_TRUE(w.click(QStringLiteral("failoverToggleSwitch")));
    ASSERT_TRUE(test::waitUntil([&] { return manager->userToggle() == false; }));
    EXPECT_FALSE(w.item(QStringLiteral("failoverToggleSwitch"))->property("checked").toBool());

    tapsApart(4, 500);
    EXPECT_FALSE(experiments()) << "four taps do nothing visible";
    clock->advance(500);
    ASSERT_TRUE(w.click(QStringLiteral("smartSelectionUnlockIcon")));
    ASSERT_TRUE(test::waitUntil([&] { return experiments(); })) << "the fifth tap within 5 s unlocks";
    w.saveShot(QStringLiteral("line-diagnostics-unlocked.png"));

    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("smartSelectionSwitch")); }));
    ASSERT_TRUE(w.click(QStringLiteral("smartSelectionSwitch")));
    ASSERT_TRUE(test::waitUntil([&] { return smart.status.value().userEnabled; }));
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kSmartSelectionUserEnabledKey)), true);

    ASSERT_TRUE(w.click(QStringLiteral("showAllGroupsSwitch")));
    ASSERT_TRUE(test::waitUntil([&] { return !showAllAsked.isEmpty(); }));
    EXPECT_EQ(showAllAsked, QList<bool>{true});
}

TEST_F(LineDiagnosticsPageTest, FiveTapsSpreadOverSixSecondsDoNotUnlock)
{
    openPage();
    tapsApart(5, 1500);
    w.frame();
    EXPECT_FALSE(experiments());
    clock->advance(5 * kSec);
    tapsApart(3, 100);
    w.frame();
    EXPECT_FALSE(experiments()) << "the reset timer cleared the old series";
}

TEST_F(LineDiagnosticsPageTest, ARowsRevertReachesTheManualRevertAndTheRefreshShowsItIsBusy)
{
    FailoverGroupView away;
    away.originalProxy = QStringLiteral("HK 01");
    away.currentTarget = QStringLiteral("HK 02");
    away.phase = FailoverPhase::failedOver;
    away.failedOverAtMs = clock->nowMs();
    OrderedMap<QString, FailoverGroupView> views;
    views.insert(QStringLiteral("HK"), away);
    manager->groupViews.set(views);
    setStatus([](FailoverManagerStatus &s) {
        s.active = true;
        s.stale = false;
        s.policyRevision = 4;
        s.reason.clear();
    });
    manager->recentEvents.set({event(QStringLiteral("failover"), clock->nowMs(), Json{{"line_id", 5}})});
    openPage();
    EXPECT_EQ(w.item(QStringLiteral("lineDiagnosticsHeadline"))->property("text").toString(), QStringLiteral("运行中"));
    ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("eventLine0")) != nullptr; }));
    w.saveShot(QStringLiteral("line-diagnostics-page.png"));

    ASSERT_TRUE(w.click(QStringLiteral("failoverGroupRow0Revert")));
    EXPECT_EQ(actions.reverted, QStringList{QStringLiteral("HK")});

    heartbeatHold.emplace();
    ASSERT_TRUE(w.click(QStringLiteral("refreshServerStatusButton")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("refreshServerStatusBusy")); }));
    EXPECT_FALSE(w.item(QStringLiteral("refreshServerStatusButton"))->isEnabled());
    model->refreshServerStatus();
    EXPECT_EQ(heartbeats, 1) << "a refresh while one runs does nothing";
    heartbeatHold->complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("refreshServerStatusBusy")); }));
    EXPECT_TRUE(w.item(QStringLiteral("refreshServerStatusButton"))->isEnabled());
}

TEST_F(LineDiagnosticsPageTest, TheEventsRedrawAtMostOnceASecond)
{
    openPage();
    const auto first = [&] {
        QQuickItem *line = w.item(QStringLiteral("eventLine0"));
        return line ? line->property("text").toString() : QString();
    };
    const auto publish = [&](const char *name) {
        QList<FailoverEvent> events = manager->recentEvents.value();
        events.prepend(event(QString::fromLatin1(name), clock->nowMs()));
        manager->recentEvents.set(events);
        QCoreApplication::processEvents();
    };
    publish("a");
    EXPECT_TRUE(first().endsWith(QStringLiteral("  a"))) << "the first change shows at once";
    clock->advance(100);
    publish("b");
    clock->advance(800);
    publish("c");
    EXPECT_TRUE(first().endsWith(QStringLiteral("  a"))) << first().toStdString();
    clock->advance(100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(first().endsWith(QStringLiteral("  c"))) << "the latest at the window's end";
    clock->advance(1500);
    publish("d");
    EXPECT_TRUE(first().endsWith(QStringLiteral("  d"))) << "after a quiet second, at once";
}

// The line prompt over the app's dialog host: its texts and buttons in both
// forms, an answer by button, a tap outside, and a close from code.
class LineRecommendationDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerMessageHostQmlType();
        globalState().setNavigator(&navigator);
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 520; height: 640; visible: true
                NoticeOverlay { anchors.fill: parent }
            }
        )")));
    }
    void TearDown() override
    {
        w.window.reset();
        globalState().setNavigator(nullptr);
    }
    int show(const std::optional<QString> &candidate)
    {
        const LinePromptTexts texts = linePromptTexts(candidate);
        answer.reset();
        answered = false;
        const int id = showClosableAppDialog(QString::fromLatin1(kLineRecommendationDialog),
                                             {{QStringLiteral("titleText"), texts.title},
                                              {QStringLiteral("bodyText"), texts.body},
                                              {QStringLiteral("dismissText"), texts.dismissText},
                                              {QStringLiteral("primaryText"), texts.primaryText},
                                              {QStringLiteral("primaryAction"), texts.primaryAction}},
                                             [this](std::optional<QVariant> result) {
                                                 answered = true;
                                                 answer = std::move(result);
                                             });
        EXPECT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("lineRecommendationPrimaryButton")); }));
        w.frame();
        return id;
    }
    QString text(const char *name) { return w.item(QString::fromLatin1(name))->property("text").toString(); }

    QObject navigator;
    test::QmlWindow w{bw::test::qmlModuleDir()};
    bool answered = false;
    std::optional<QVariant> answer;
};

TEST_F(LineRecommendationDialogTest, BothFormsAnswerByTheirButtonsAndCodeCanCloseThem)
{
    const QString tricky = QStringLiteral("<b>HK</b> & 02");
    show(tricky);
    EXPECT_EQ(text("lineRecommendationBody"),
              QStringLiteral("当前网络到这条线路多次连接异常，建议切换到：\n\n") + tricky +
                  QStringLiteral("\n\n你可以在线路页随时改回原线路。"));
    EXPECT_EQ(w.item(QStringLiteral("lineRecommendationBody"))->property("textFormat").toInt(), int(Qt::PlainText))
        << "a line's name shows as it is";
    EXPECT_EQ(text("lineRecommendationDismissButton"), QStringLiteral("暂不提醒"));
    EXPECT_EQ(text("lineRecommendationPrimaryButton"), QStringLiteral("自动换一条"));
    QQuickItem *dismiss = w.item(QStringLiteral("lineRecommendationDismissButton"));
    QQuickItem *primary = w.item(QStringLiteral("lineRecommendationPrimaryButton"));
    EXPECT_LT(dismiss->mapToScene({0, 0}).x(), primary->mapToScene({0, 0}).x()) << "暂不提醒 comes first";
    w.saveShot(QStringLiteral("line-prompt-candidate.png"));
    ASSERT_TRUE(w.click(QStringLiteral("lineRecommendationPrimaryButton")));
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(answer, QVariant(QStringLiteral("confirmSwitch")));

    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("lineRecommendationPrimaryButton")); }));
    show(std::nullopt);
    EXPECT_EQ(text("lineRecommendationPrimaryButton"), QStringLiteral("去线路页"));
    w.saveShot(QStringLiteral("line-prompt-no-candidate.png"));
    ASSERT_TRUE(w.click(QStringLiteral("lineRecommendationPrimaryButton")));
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(answer, QVariant(QStringLiteral("openLineList")));

    // A tap outside answers nothing.
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("lineRecommendationPrimaryButton")); }));
    show(std::nullopt);
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(answer.has_value());

    // Code closes it through the same host; its asker hears the given answer.
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("lineRecommendationPrimaryButton")); }));
    const int id = show(tricky);
    ASSERT_NE(id, 0);
    closeAppDialog(id, QStringLiteral("dismiss"));
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, QVariant(QStringLiteral("dismiss")));
    EXPECT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("lineRecommendationPrimaryButton")); }));
}

} // namespace
} // namespace bw
