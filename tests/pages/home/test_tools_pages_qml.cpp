// The tools page and the pages it opens, in an offscreen window over a real
// state container, driven by objectName: the rows and their state texts,
// opening pages on the narrow view and beside it, the menus, the DNS reset,
// the hot-key page with its recorder fed key events with scan codes, and
// the resources page.
//
// With BW_SCREENSHOT_DIR set, the pages are also saved there as pictures.

#include "account/account_pages_qml.h"
#include "account/manual_update_check.h"
#include "account/tools_account_qml.h"
#include "controls/page_text.h"
#include "l10n/message_lookup.h"
#include "diagnostics/diagnostics_qml.h"
#include "diagnostics/network_diagnosis_page.h"
#include "platform/one_shot.h"
#include "settings/tool_pages_qml.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "models/state/unread_messages.h"
#include "platform/preferences.h"
#include "controls/donut_chart.h"
#include "pages/connections/history_pages_qml.h"
#include "stats/traffic_source_qml.h"
#include "pages/home/dns_reset.h"
#include "pages/home/home_view_model.h"
#include "pages/home/tools_page.h"
#include "pages/profiles/profiles_page_model.h"
#include "rules/overrides/code_editor_document.h"
#include "rules/user_rules/user_rules_qml.h"
#include "settings/language_follower.h"
#include "settings/tool_actions.h"
#include "shell/support_chat.h"
#include "support/fake_clock.h"
#include "support/fake_update_badge.h"
#include "support/ball/support_ball.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QPointer>
#include <QSet>

#include <functional>

namespace bw {
namespace {

class FakeUnread final : public UnreadMessageCounter
{
public:
    int value() const override { return count; }
    // Stores the count before emitting: a directly connected slot runs inside the emit and would
    // otherwise read the old number from value().
    void set(int n)
    {
        count = n;
        emit changed();
    }
    int count = 0;
};

// Takes the place of the update row's action and counts the taps that reach it, so a test can tell
// a tap the row let through from one it ignored, without any check running.
class CountingHooks final : public ToolsPageHooks
{
public:
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

// A self-update whose check takes a second of the test's clock.
class SlowUpdateCheck final : public ManualUpdateHooks
{
public:
    QCoro::Task<std::optional<UpdateInfo>> manualCheckForUpdate() override
    {
        // Counted before the suspension, so a test can see that the check has begun while it is
        // still pending.
        ++asked;
        // Sleeps on the installed clock, not on real time: the check stays pending until the test
        // advances its fake clock by these 1000, which leaves room to press again meanwhile.
        co_await bw::clock().sleep(1000);
        co_return std::nullopt;
    }
    int asked = 0;
};

// A self-update whose check fails, as a server error makes it.
class FailingUpdateCheck final : public ManualUpdateHooks
{
public:
    QCoro::Task<std::optional<UpdateInfo>> manualCheckForUpdate() override
    {
        ++asked;
        throw UpdateCheckError(QStringLiteral("服务器内部错误（HTTP 500）"));
        // Never reached, but this statement is what makes the function a coroutine. Without it the
        // exception would leave the call itself instead of being kept in the task and rethrown
        // where the task is awaited.
        co_return std::nullopt;
    }
    int asked = 0;
};

class CountingChat final : public SupportChatHost
{
public:
    void openCrispOverlay(QObject *) override { ++opened; }
    int opened = 0;
};

// XKB key codes are the evdev codes shifted by 8, so K, evdev 37, is sent as 45 and left Ctrl, 29,
// as 37. The recorder is fed the shifted number as its native scan code.
constexpr quint32 xkb(int evdev) { return quint32(evdev + 8); }
constexpr int kEvCtrlL = 29, kEvShiftL = 42, kEvK = 37, kEvS = 31;

// Holds one window, one settings container and the fakes for a single test. Message requests are
// answered by the fixture itself, so a test drives a page with clicks and reads the result from
// the container or from the items' properties.
class ToolsPagesQmlTest : public ::testing::Test
{
protected:
    // Runs before a page is loaded, and has to: a QML type must be registered when the engine
    // resolves it, and homeModel must be in the root context when a page binds its home property
    // to it.
    void SetUp() override
    {
        registerToolsAccountQmlType();
        // The rows open the account and custom rules pages, which make their own models.
        registerAccountPagesQmlTypes();
        registerUserRuleQmlTypes();
        // The advanced menu opens the scripts page, whose editor is the code editor.
        registerCodeEditorQmlTypes();
        registerProfilesQmlTypes();
        registerHomeQmlTypes();
        registerHistoryPagesQmlTypes();
        // The connection rows and the account page's traffic-source page.
        registerControlItemTypes();
        registerTrafficSourceQmlTypes();
        registerToolPagesQmlTypes();
        registerPageTextQmlTypes();
        globalState().setNavigator(&navigator);
        // Answers a message request inside the signal, with whatever `answer` holds at that
        // moment, and keeps its text. No message dialog has to be clicked, so a test can read the
        // settings right after the click that asked.
        QObject::connect(&globalState(), &GlobalState::messageRequested, &navigator,
                         [this](int id, const QString &, const QString &message, bool, bool) {
                             messages.append(message);
                             globalState().answerMessage(id, answer);
                         });
        w.engine->rootContext()->setContextProperty(QStringLiteral("homeModel"), &home);
    }
    // The navigator is a member and dies with the fixture while the global state lives on into the
    // next test, so the pointer is taken back first.
    void TearDown() override { globalState().setNavigator(nullptr); }

    // The page inside a navigator, as the home page holds it.
    void open(const QString &page, int width = 480)
    {
        // The width decides how rows open their pages: at 480 they are pushed on the stack, at
        // 1100 they open beside the rail. Calling open() again loads a new page over the same
        // container, so settings changed earlier in the test are still there.
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: 1600; visible: true
                property alias depth: stack.depth
                StackView {
                    id: stack
                    objectName: "stack"
                    anchors.fill: parent
                    initialItem: %2 { home: homeModel }
                }
            }
        )")
                                  .arg(width)
                                  .arg(page)));
    }
    QString text(const QString &name, const char *property = "text") const
    {
        // A missing item yields a marker with its name instead of an empty string, so a failed
        // comparison shows whether the text was wrong or the item was not there.
        QQuickItem *i = w.item(name);
        return i ? i->property(property).toString() : QStringLiteral("<missing %1>").arg(name);
    }
    QString subtitle(const QString &row) const
    {
        // The subtitle's objectName is the same in the different rows, so the search starts at the
        // row. A missing row or a row without a subtitle gives an empty string.
        QQuickItem *r = w.item(row);
        QQuickItem *s = r ? test::findNamed(r, QStringLiteral("settingsSubtitle")) : nullptr;
        return s ? s->property("text").toString() : QString();
    }
    // The items' names top to bottom.
    QStringList inOrder(const QStringList &names) const
    {
        // Missing and hidden items are dropped, so comparing the result with the full expected
        // list checks presence, visibility and order in one step. Items a at y 100 and b at y 300,
        // asked for as {b, a}, come back as {a, b}.
        QList<std::pair<double, QString>> ys;
        for (const QString &n : names)
            if (QQuickItem *i = w.item(n); i && i->isVisible())
                ys.append({i->mapToScene(QPointF()).y(), n});
        // Pairs compare by height first and by name on equal heights, so two items on one line
        // come out alphabetically, not in the order they were asked for.
        std::stable_sort(ys.begin(), ys.end());
        QStringList out;
        for (const auto &y : ys)
            out.append(y.second);
        return out;
    }
    void key(QEvent::Type type, int evdev)
    {
        // The Qt key is unknown and no modifiers are given, even while Ctrl is down. The recorder
        // can therefore learn the key from the scan code alone, and a held modifier from its own
        // earlier press.
        QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, xkb(evdev), 0, 0);
        // sendEvent() delivers before it returns, which is why the tests read the recorder's chips
        // right after key() without waiting.
        QGuiApplication::sendEvent(w.window.get(), &event);
    }
    QObject *recorder() const
    {
        // The dialog is reached through the page's shownDialog property. Null means either that
        // the page is not there or that it shows no dialog.
        QQuickItem *page = w.item(QStringLiteral("hotkeyManagementPage"));
        return page ? page->property("shownDialog").value<QObject *>() : nullptr;
    }
    // The dialog object can exist before it has finished opening, so `opened` is asked as well.
    // While it is opening or closing neither this nor recorderClosed() holds, and a test waits for
    // the state it needs.
    bool recorderOpen() const { return recorder() && recorder()->property("opened").toBool(); }
    bool recorderClosed() const { return !recorder(); }

    // A bare object that stands for the navigator. It is also the context of the signal
    // connections, so they end when the fixture is destroyed.
    QObject navigator;
    // What the fixture replies to message requests; set to false to cancel a confirmation.
    QVariant answer = true;
    QStringList messages;
    FakeUnread unread;
    // Member order matters here. Members are destroyed in reverse, so the window and its QML go
    // first, then the model, then the container, and each override is undone before the fake it
    // points to is gone.
    const ScopedOverride<UnreadMessageCounter *> useUnread{installedUnreadMessageCounter(), &unread};
    CountingHooks hooks;
    const ScopedOverride<ToolsPageHooks *> useHooks{installedToolsPageHooks(), &hooks};
    CountingChat chat;
    const ScopedOverride<SupportChatHost *> useChat{installedSupportChatHost(), &chat};
    test::FakeUpdateBadge badge;
    ProviderContainer c;
    HomeViewModel home{c};
    // Declared last, so it is built when everything the pages use is in place and torn down before
    // any of it.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(ToolsPagesQmlTest, TheRowsInOrderWithTheBadgeAndTheUpdateRow)
{
    open(QStringLiteral("ToolsPage"));
    const QStringList rows{"toolsRow_account",  "toolsRow_website",  "toolsRow_customRules", "toolsRow_support",
                           "toolsRow_messages", "toolsRow_diagnosis", "toolsRow_uploadLogs", "toolsRow_update",
                           "toolsRow_signOut",  "toolsRow_quit",     "toolsSwitch_autoLaunch", "toolsSwitch_autoRun",
                           "toolsRow_chainProxy", "languageItem",    "toolsRow_hotkeys",     "toolsRow_basicConfig",
                           "toolsRow_advancedConfig", "toolsRow_application"};
    EXPECT_EQ(inOrder(rows), rows);

    // The two sides of the limit: 9 is still written out, 10 becomes "9+". At 0 the badge is
    // hidden, so its text is not looked at.
    const struct
    {
        int count;
        bool shown;
        const char *text;
    } badges[] = {{0, false, ""}, {9, true, "9"}, {10, true, "9+"}};
    for (const auto &b : badges) {
        unread.set(b.count);
        EXPECT_EQ(w.shown(QStringLiteral("toolsMessageBadge")), b.shown) << b.count;
        if (b.shown)
            EXPECT_EQ(text(QStringLiteral("toolsMessageBadgeText")), QString::fromLatin1(b.text));
    }

    // An update is ready and a check is running at the same time: the running check decides both
    // the text and whether a tap counts. Clearing only `checking` below brings the ready text out.
    badge.set({.hasPendingHint = false, .downloadReady = true, .checking = true});
    EXPECT_EQ(subtitle(QStringLiteral("toolsRow_update")), QStringLiteral("Checking..."));
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_update")));
    EXPECT_EQ(hooks.checks, 0) << "no tap while a check runs";
    badge.set({.hasPendingHint = false, .downloadReady = true, .checking = false});
    EXPECT_EQ(subtitle(QStringLiteral("toolsRow_update")), QStringLiteral("已下载,点击安装"));
    EXPECT_TRUE(w.shown(QStringLiteral("toolsUpdateDot")));
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_update")));
    // Exactly one, which also shows that the tap made during the check was dropped and not kept
    // for later.
    EXPECT_EQ(hooks.checks, 1);
    QStringList asked;
    // Answers app dialogs at once with false, so the log upload is asked about but not confirmed.
    // The names collected here show which dialog a row opened.
    QObject::connect(&globalState(), &GlobalState::appDialogRequested, &navigator,
                     [&](int id, const QString &name, const QVariantMap &) {
                         asked.append(name);
                         globalState().answerAppDialog(id, false);
                     });
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_support")));
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_uploadLogs")));
    EXPECT_EQ(chat.opened, 1);
    EXPECT_EQ(asked, QStringList{QStringLiteral("UploadLogsConfirmDialog")});

    ASSERT_TRUE(w.click(QStringLiteral("toolsSwitch_autoRun")));
    EXPECT_TRUE(c.read(appSettingProvider).autoRun);
    EXPECT_FALSE(c.read(appSettingProvider).autoLaunch) << "one switch, one field";
    w.saveShot(QStringLiteral("tools-narrow.png"));
}

// The running app's row: the check the account page shares, one at a time.
TEST_F(ToolsPagesQmlTest, TheUpdateRowRunsTheSharedManualCheck)
{
    // Must be in place before the row is pressed, because the slow check takes its sleep from the
    // clock installed at that moment.
    test::ScopedFakeClock clock;
    SlowUpdateCheck check;
    const ScopedOverride<ManualUpdateHooks *> useCheck{installedManualUpdateHooks(), &check};
    // Replaces the fixture's counting hooks for this test, so a tap goes through the shared check
    // and ends in SlowUpdateCheck. As locals, the overrides are undone in reverse order when the
    // test ends.
    SharedCheckToolsPageHooks shared;
    const ScopedOverride<ToolsPageHooks *> useShared{installedToolsPageHooks(), &shared};
    open(QStringLiteral("ToolsPage"));

    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_update")));
    ASSERT_TRUE(test::waitUntil([&] { return check.asked == 1; }));
    // The count shows that the check has begun, the flag that it has not ended: its sleep waits
    // for the test to move the clock.
    EXPECT_TRUE(updateBadgeNotifier().manualCheckRunning());
    // Neither this row nor the account page's starts a second check meanwhile.
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_update")));
    // A QCoro task starts running when it is called, so holding it without awaiting it is enough
    // to make the attempt.
    QCoro::Task<> fromAccountPage = startManualUpdateCheck();
    // Something that must not happen cannot be waited for. Turning the event loop ten times gives
    // a second check its chance to start before the count is read.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(check.asked, 1);

    // Ends the first check's sleep. The press that follows then has to be accepted, which shows
    // that the refused attempts left nothing locked.
    clock->advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return !updateBadgeNotifier().manualCheckRunning(); }));
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_update")));
    EXPECT_TRUE(test::waitUntil([&] { return check.asked == 2; }));
    // Lets the second check finish too, since the clock and the check it uses are locals of this
    // test.
    clock->advance(1000);
    EXPECT_TRUE(test::waitUntil([&] { return !updateBadgeNotifier().manualCheckRunning(); }));
}

// A failed check is a notice, no dialog, and the row no longer says the app
// is current; both read the window's language, a Chinese window the failure's
// own text. The row can be pressed again at once.
TEST_F(ToolsPagesQmlTest, AFailedCheckSaysSoInTheWindowsLanguage)
{
    FailingUpdateCheck check;
    const ScopedOverride<ManualUpdateHooks *> useCheck{installedManualUpdateHooks(), &check};
    SharedCheckToolsPageHooks shared;
    const ScopedOverride<ToolsPageHooks *> useShared{installedToolsPageHooks(), &shared};
    QStringList notices;
    // The connection is kept so that it can be cut at the end: its context, the navigator, lives
    // as long as the fixture, while the list it appends to is a local of this test.
    const QMetaObject::Connection noticed = QObject::connect(
        &globalState(), &GlobalState::noticeRequested, &navigator,
        [&notices](const QString &, const QString &text, const QString &, int) { notices.append(text); });
    const struct
    {
        const char *language, *title, *notice, *row;
    } cases[] = {
        {"en", "Check for updates", "Check error", "Check error"},
        {"ja", "アップデートを確認", "確認エラー", "確認エラー"},
        {"ru", "Проверить обновления", "Ошибка проверки", "Ошибка проверки"},
        {"zh_CN", "检查更新", "服务器内部错误（HTTP 500）", "检查出错"},
    };
    // Inside this loop `c` is the case and hides the fixture's container of the same name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        // The language is loaded before the page is opened, so the page is built with it and the
        // row's title can be compared at once.
        loadLocaleMessages(localeFromSetting(QString::fromLatin1(c.language)));
        open(QStringLiteral("ToolsPage"));
        notices.clear();
        // The check object is shared by the four cases, so its count keeps growing: 0 to 1 in the
        // first, 3 to 4 in the last. The count is compared with its value before the press.
        const int before = check.asked;
        EXPECT_EQ(text(QStringLiteral("toolsRow_update"), "titleText"), QString::fromUtf8(c.title));
        ASSERT_TRUE(w.click(QStringLiteral("toolsRow_update")));
        ASSERT_TRUE(test::waitUntil([&] { return !notices.isEmpty(); }));
        EXPECT_EQ(check.asked, before + 1);
        EXPECT_EQ(notices, QStringList{QString::fromUtf8(c.notice)});
        EXPECT_TRUE(messages.isEmpty()) << "no dialog";
        // The running flag is shared state that outlives the page. Going on before it clears could
        // let the next language's press be refused.
        EXPECT_TRUE(test::waitUntil([&] { return !updateBadgeNotifier().manualCheckRunning(); }));
        EXPECT_TRUE(test::waitUntil([&] { return subtitle(QStringLiteral("toolsRow_update")) == QString::fromUtf8(c.row); }))
            << subtitle(QStringLiteral("toolsRow_update")).toStdString();
    }
    // The next check that answers puts the row back.
    ManualUpdateHooks answering;
    // Laid over the failing check, so the next press runs the base class's own. The language is
    // still the last case's, which is why the expected row text is Chinese.
    const ScopedOverride<ManualUpdateHooks *> useAnswering{installedManualUpdateHooks(), &answering};
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_update")));
    EXPECT_TRUE(test::waitUntil([&] { return subtitle(QStringLiteral("toolsRow_update")) == QStringLiteral("当前已是最新版本"); }))
        << subtitle(QStringLiteral("toolsRow_update")).toStdString();
    QObject::disconnect(noticed);
    // The loaded language is shared by the whole process; left in Chinese it would reach the tests
    // that expect English texts.
    resetLocaleState();
}

TEST_F(ToolsPagesQmlTest, ACancelledSignOutOrQuitChangesNothing)
{
    open(QStringLiteral("ToolsPage"));
    // Both rows are tried on the same page, so the second round also shows that cancelling the
    // first left the page usable.
    for (const char *row : {"toolsRow_signOut", "toolsRow_quit"}) {
        ASSERT_TRUE(w.click(QString::fromLatin1(row)));
        ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("toolsConfirmCancel")); })) << row;
        EXPECT_FALSE(text(QStringLiteral("toolsConfirmText")).isEmpty()) << row;
        ASSERT_TRUE(w.click(QStringLiteral("toolsConfirmCancel")));
        // The overlay is looked for only after the confirmation has gone, when the cancel has been
        // taken in; earlier its absence would show little.
        ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("toolsConfirmCancel")); })) << row;
        EXPECT_FALSE(w.shown(QStringLiteral("toolsBlockingOverlay"))) << row;
    }
}

TEST_F(ToolsPagesQmlTest, RowsOpenTheirPagesOnTheNarrowViewAndBesideIt)
{
    open(QStringLiteral("ToolsPage"));
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_hotkeys")));
    // The stack's first item counts as 1, so one pushed page makes the depth 2. In the wide window
    // below the side page is not on this stack, and the depth stays 1.
    ASSERT_TRUE(test::waitUntil([&] { return w.get("depth").toInt() == 2; })) << "pushed on the narrow view";
    EXPECT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("hotkeyManagementPage")); }));

    // The message centre is the real one.
    open(QStringLiteral("ToolsPage"));
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_messages")));
    EXPECT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("notificationsPage")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("toolsPlaceholder")));

    open(QStringLiteral("ToolsPage"), 1100);
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_advancedConfig")));
    EXPECT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("advancedConfigPage")); }));
    EXPECT_EQ(w.get("depth").toInt(), 1) << "beside the rail it opens as a side page";
    EXPECT_TRUE(w.shown(QStringLiteral("extendPageFrame")));
    w.saveShot(QStringLiteral("tools-wide.png"));
}

// Wherever the support ball was stored, on either side, it comes to rest
// clear of the tools page's texts (the page's title, the sections' heads, the
// rows' titles) as well as of its rows and switches, at the narrow width as
// at the wide one.
TEST_F(ToolsPagesQmlTest, TheSupportBallRestsClearOfThePagesTextsAndRowsAtEveryWidth)
{
    // Gives the ball a stored position chosen by the test and keeps the positions written here in
    // memory.
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    for (const int width : {560, 800}) {
        SCOPED_TRACE(width);
        // Not open(), because the ball has to lie over the stack. The window is 720 high, and the
        // ball's model starts as null so that the page can be laid out before a model exists.
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: 720; visible: true
                property QtObject ball: null
                StackView {
                    anchors.fill: parent
                    initialItem: ToolsPage { home: homeModel }
                }
                SupportFloatingBall { anchors.fill: parent; model: ball }
            }
        )")
                                  .arg(width)));
        ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("toolsRow_account")); }));
        w.settleLayout();
        QQuickItem *floating = w.item(QStringLiteral("supportFloatingBall"));
        QQuickItem *button = w.item(QStringLiteral("supportBallButton"));
        // Rectangles are taken in scene coordinates, so that items with different parents can be
        // compared with each other.
        const auto sceneRect = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        // A std::function, since a lambda held in `auto` could not call itself by name here. It
        // stops at a hidden item, so nothing beneath it counts as covered ground.
        const std::function<void(QQuickItem *, QList<QRectF> &)> rows = [&](QQuickItem *from, QList<QRectF> &out) {
            if (!from->isVisible())
                return;
            if (from->objectName().startsWith(QLatin1String("toolsRow_"))
                || from->objectName().startsWith(QLatin1String("toolsSwitch_")))
                out.append(sceneRect(from));
            for (QQuickItem *child : from->childItems())
                rows(child, out);
        };
        // Gathers the texts, the rows and the ball's place afresh at each call. It is polled while
        // the ball may still be on its way, so a list taken once could be out of date.
        const auto clear = [&] {
            QList<QRectF> covered = test::shownTexts(w.window->contentItem(), floating);
            rows(w.window->contentItem(), covered);
            const QRectF ball = sceneRect(button);
            // intersects() is false for rectangles that merely touch, so a ball resting exactly
            // against a row's edge counts as clear.
            return std::none_of(covered.begin(), covered.end(), [&](const QRectF &r) { return r.intersects(ball); });
        };
        // The stored form is two fractions with four decimals. The first takes both ends, 0 and 1,
        // and the second a start, a place in between and an end, so both sides are tried at three
        // heights.
        for (const char *place : {"0.0000,0.0000", "0.0000,0.5000", "0.0000,1.0000", "1.0000,0.0000", "1.0000,0.7800",
                                  "1.0000,1.0000"}) {
            SCOPED_TRACE(place);
            // Written before the model below is made, so that the model can start from this
            // position.
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kSupportBallPositionKey), QString::fromLatin1(place)));
            SupportBallModel ball(nullptr);
            w.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
            EXPECT_TRUE(test::waitUntil([&] { return clear(); }));
            // One picture for each width is enough, taken at the first place.
            if (QByteArray(place) == "0.0000,0.0000")
                w.saveShot(QStringLiteral("tools-support-ball-%1.png").arg(width));
            // The model is a local of this round, so the view lets go of it before it is
            // destroyed.
            w.window->setProperty("ball", QVariant());
        }
    }
}

// The diagnosis row pushes the diagnosis page by name on the app's navigator,
// which then runs its diagnosis.
TEST_F(ToolsPagesQmlTest, TheDiagnosisRowPushesTheDiagnosisPage)
{
    registerDiagnosticsQmlTypes();
    // No report is ever delivered to this, so the diagnosis stays suspended at its co_await and
    // the page stays on its running view, which is what the test looks for.
    OneShot<DiagnosticReport> run;
    int runs = 0;
    NetworkDiagnosisPorts ports;
    ports.runDiagnostics = [&]() -> QCoro::Task<DiagnosticReport> {
        // Counted before the wait, so a run that never ends still shows up as one run.
        ++runs;
        co_return co_await run;
    };
    const ScopedOverride<NetworkDiagnosisPorts *> usePorts{installedNetworkDiagnosisPorts(), &ports};
    // A PageNavigator takes the place of the plain StackView that open() uses, because this row
    // pushes its page by name.
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 480; height: 1600; visible: true
            property alias depth: stack.depth
            PageNavigator { id: stack; anchors.fill: parent; initialItem: ToolsPage { home: homeModel } }
        }
    )")));
    ASSERT_TRUE(w.click(QStringLiteral("toolsRow_diagnosis")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("diagnosisRunningView")); }));
    EXPECT_EQ(w.get("depth").toInt(), 2);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(w.shown(QStringLiteral("toolsPlaceholder")));
}

// Every page a settings page opens comes and goes the same way in a narrow
// window (pushed on the window's stack) and beside the rail (on the side
// sheet's own stack): it opens, and its back arrow returns to the page below.
class SheetPagesQmlTest : public ToolsPagesQmlTest, public ::testing::WithParamInterface<int>
{
protected:
    QQuickItem *shownItem(const QString &name) const
    {
        // Several pages on a stack use the same names, backButton for one, and the covered ones
        // are hidden. A match therefore needs the name and visibility, and the first one in child
        // order wins.
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            // Once an item is found the remaining calls return at once, so a later match cannot
            // replace the first.
            if (found)
                return;
            if (i->objectName() == name && i->isVisible()) {
                found = i;
                return;
            }
            for (QQuickItem *child : i->childItems())
                walk(child);
        };
        walk(w.window->contentItem());
        return found;
    }
    // A click on the shown item `name`, inside the shown item `within` when given.
    bool tap(const QString &name, const QString &within = {})
    {
        // tap() reports false rather than failing the test, because false mostly means "not yet":
        // callers poll it with waitUntil() until the item is there, at rest and inside the window.
        QQuickItem *scope = within.isEmpty() ? w.window->contentItem() : shownItem(within);
        if (!scope)
            return false;
        QQuickItem *target = nullptr;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            // Hidden branches are skipped as a whole, so a covered page's button of the same name
            // is not picked.
            if (target || !i->isVisible())
                return;
            if (i->objectName() == name) {
                target = i;
                return;
            }
            for (QQuickItem *child : i->childItems())
                walk(child);
        };
        walk(scope);
        // While a page is still moving, a click could land where the target no longer is. The
        // caller tries again once the transition has ended.
        if (!target || transitionRunning())
            return false;
        w.settleLayout();
        // A page that slides in moves its rows: the click waits until the
        // target stands still from one frame to the next.
        QPointer<QQuickItem> guard(target);
        // Drawing frames runs events, and those can destroy the item. The guard turns null when
        // that happens, so it is checked again after each frame before the item is touched.
        QPointF at = target->mapToScene(QPointF());
        // Stops at the first frame that leaves the position unchanged: with x at 300, 120, 0 and
        // 0, the third frame drawn ends the loop. The limit of 100 keeps an item that never rests
        // from holding the test up.
        for (int i = 0; i < 100 && guard; ++i) {
            w.frame();
            if (!guard)
                return false;
            const QPointF now = target->mapToScene(QPointF());
            if (now == at)
                break;
            at = now;
        }
        if (!guard || !target->isVisible())
            return false;
        const QPointF inWindow = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // The centre must lie inside the window, where a click can reach it. In a window 800 wide
        // an x of 800 is already outside, as for a row of a sheet that has not slid in yet.
        if (inWindow.x() < 0 || inWindow.y() < 0 || inWindow.x() >= w.window->width()
            || inWindow.y() >= w.window->height())
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }
    bool isShown(const QString &name) const { return shownItem(name) != nullptr; }
    // A stack view or a route that still moves its page.
    bool transitionRunning() const
    {
        // Walks the whole tree, hidden items included. Two things count as moving: a `busy`
        // property that is true, as a StackView has during a transition, and an item offering
        // closeWithPageResult() whose `settled` is not yet true. The method is looked up by name,
        // since the item is recognised by what it offers and not by its class.
        bool running = false;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (running)
                return;
            // An item without such a property returns an invalid value, which converts to false.
            if (i->property("busy").toBool())
                running = true;
            // A page growing out of its row.
            if (i->metaObject()->indexOfMethod("closeWithPageResult()") >= 0 && !i->property("settled").toBool())
                running = true;
            for (QQuickItem *child : i->childItems())
                walk(child);
        };
        walk(w.window->contentItem());
        return running;
    }
    std::string shownNames() const
    {
        // Only used in failure messages: it lists the visible pages and sheets, so a page that did
        // not open can be told from another one that did.
        QStringList names;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (!i->isVisible())
                return;
            // The shortened "heet" matches names with "Sheet" as well as "sheet".
            if (i->objectName().endsWith(QLatin1String("Page")) || i->objectName().contains(QLatin1String("heet")))
                names << i->objectName();
            for (QQuickItem *child : i->childItems())
                walk(child);
        };
        walk(w.window->contentItem());
        return names.join(QLatin1Char(' ')).toStdString();
    }
    // Opens `page` through the clicks, then leaves it through `back`, which
    // lies inside it; `below` is the page that shows again.
    void roundTrip(const QStringList &clicks, const QString &page, const QString &back, const QString &below)
    {
        SCOPED_TRACE(page.toStdString() + " at " + std::to_string(GetParam()));
        // Each click is retried until its target is shown and at rest. With an empty list the page
        // is expected to be open already, and the call only tests the way back.
        for (const QString &c : clicks)
            ASSERT_TRUE(test::waitUntil([&] { return tap(c); })) << c.toStdString() << " is not shown";
        ASSERT_TRUE(test::waitUntil([&] { return isShown(page); })) << "did not open; shown: " << shownNames();
        // The back button is looked for inside `page`, because the page beneath has one too, often
        // under the same name.
        ASSERT_TRUE(test::waitUntil([&] { return tap(back, page); })) << "no way back";
        // Both halves are needed: the page could be gone with the wrong one beneath it, or the one
        // beneath could show while the page is still leaving.
        EXPECT_TRUE(test::waitUntil([&] { return !isShown(page) && isShown(below); })) << "did not come back";
    }
    void escape()
    {
        QTest::keyClick(w.window.get(), Qt::Key_Escape);
    }
};

TEST_P(SheetPagesQmlTest, EveryPageASettingsPageOpensComesBackWithItsBackArrow)
{
    open(QStringLiteral("ToolsPage"), GetParam());
    ASSERT_TRUE(tap(QStringLiteral("toolsRow_advancedConfig")));
    ASSERT_TRUE(test::waitUntil([&] { return isShown(QStringLiteral("advancedConfigPage")); }));
    const QString advanced = QStringLiteral("advancedConfigPage");
    // The calls form a chain, and each starts on the page where the one before ended. Changing the
    // order or the last argument of one breaks those that follow.
    roundTrip({"menuRow_script"}, "scriptsPage", "backButton", advanced);
    // Goes two pages deep but comes back one: the round trip is the editor's, and it ends on the
    // scripts page. The empty click list below then takes the scripts page back to the advanced
    // one.
    roundTrip({"menuRow_script", "addScriptButton"}, "scriptEditor", "codeEditorBack", "scriptsPage");
    roundTrip({}, "scriptsPage", "backButton", advanced);
    roundTrip({"menuRow_network", "menuRow_bypassDomain"}, "listEditorPage", "editorBackButton", "networkSettingsPage");
    roundTrip({}, "networkSettingsPage", "backButton", advanced);
    roundTrip({"menuRow_dns", "dnsRow_nameserver"}, "listEditorPage", "editorBackButton", "dnsSettingsPage");
    roundTrip({}, "dnsSettingsPage", "backButton", advanced);
}

TEST_P(SheetPagesQmlTest, TheCustomRulesPagesOpenAndComeBack)
{
    open(QStringLiteral("ToolsPage"), GetParam());
    const QString rules = QStringLiteral("customRulesPage");
    ASSERT_TRUE(tap(QStringLiteral("toolsRow_customRules")));
    ASSERT_TRUE(test::waitUntil([&] { return isShown(rules); }));
    // The intranet page has two ways in, the card on the page and the menu, and must return to the
    // rules page from both.
    roundTrip({"intranetEntryCard"}, "intranetPage", "backButton", rules);
    roundTrip({"rulesMenuButton", "menu_internal_network"}, "intranetPage", "backButton", rules);
    roundTrip({"rulesMenuButton", "menu_bulk"}, "addressListEditor", "backButton", rules);
}

TEST_P(SheetPagesQmlTest, EscapeLeavesTheTopPageThenTheSheet)
{
    // Of the two widths the suite runs with, 480 is skipped here and 800 goes on.
    if (GetParam() <= 600)
        GTEST_SKIP() << "no side sheet in the narrow window";
    open(QStringLiteral("ToolsPage"), GetParam());
    ASSERT_TRUE(tap(QStringLiteral("toolsRow_advancedConfig")));
    // The sheet may still be sliding in: its rows are tapped once they stand inside the window.
    ASSERT_TRUE(test::waitUntil([&] { return tap(QStringLiteral("menuRow_network")); }));
    ASSERT_TRUE(test::waitUntil([&] { return isShown(QStringLiteral("networkSettingsPage")); }));
    escape();
    // The inner page has to be gone before the second Escape; sent too early, that key could meet
    // the page that is still leaving instead of the sheet.
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(QStringLiteral("networkSettingsPage")); }));
    EXPECT_TRUE(isShown(QStringLiteral("advancedConfigPage"))) << "the sheet stays";
    escape();
    // With its inner page gone the sheet is down to its first page, so this Escape closes the
    // sheet itself and the tools page is left.
    EXPECT_TRUE(test::waitUntil([&] { return !isShown(QStringLiteral("advancedConfigPage")); }));
    EXPECT_TRUE(isShown(QStringLiteral("toolsPage")));
}

TEST_P(SheetPagesQmlTest, ASheetDrawsItsControlsInTheViewsColours)
{
    // As the app's view: a plain window whose root page carries the theme.
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import QtQuick.Controls.Material
        import Brindlewave
        Window {
            width: %1; height: 1600; visible: true
            Page {
                objectName: "themedView"
                anchors.fill: parent
                Material.theme: Material.Light
                Material.accent: AppColors.primary
                StackView { anchors.fill: parent; initialItem: ToolsPage { home: homeModel } }
            }
        }
    )")
                               .arg(GetParam())));
    // The accents the shown switches draw themselves with.
    auto switchAccents = [&] {
        // A set, so that switches drawing in one colour add up to a single entry and one switch in
        // another colour shows as a second.
        QSet<QString> accents;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (!i->isVisible())
                return;
            // inherits() also accepts types derived from the Quick Controls switch, as QML
            // components built on it are. The attached Material style is a child object of its
            // item, so it is found by class name among the item's direct children.
            if (i->inherits("QQuickSwitch"))
                for (QObject *child : i->children())
                    if (QByteArray(child->metaObject()->className()) == "QQuickMaterialStyle")
                        accents << child->property("accent").value<QColor>().name();
            for (QQuickItem *child : i->childItems())
                walk(child);
        };
        walk(w.window->contentItem());
        return accents;
    };
    // The colour to compare with is read from the view itself, not written here, so a new primary
    // colour in the theme needs no change in this test.
    QSet<QString> theViews;
    for (QObject *child : shownItem(QStringLiteral("themedView"))->children())
        if (QByteArray(child->metaObject()->className()) == "QQuickMaterialStyle")
            theViews << child->property("accent").value<QColor>().name();
    ASSERT_EQ(theViews.size(), 1);
    // If the view used the default accent, a sheet that had lost the theme would draw in the same
    // colour and the comparison below would pass without proving anything.
    ASSERT_NE(*theViews.begin(), QStringLiteral("#e91e63")) << "the view's accent is Material's default";
    // A page pushed inside the sheet: the DNS page's switches.
    ASSERT_TRUE(test::waitUntil([&] { return tap(QStringLiteral("toolsRow_advancedConfig")); }));
    ASSERT_TRUE(test::waitUntil([&] { return tap(QStringLiteral("menuRow_dns")); }));
    ASSERT_TRUE(test::waitUntil([&] { return isShown(QStringLiteral("dnsSettingsPage")) && !transitionRunning(); }));
    // Two empty sets must not be compared: the check waits until at least one switch with a style
    // is on show.
    ASSERT_TRUE(test::waitUntil([&] { return !switchAccents().isEmpty(); }));
    EXPECT_EQ(switchAccents(), theViews);
    w.saveShot(QStringLiteral("sheet-dns-%1.png").arg(GetParam()));
}

TEST_P(SheetPagesQmlTest, ALanguageChoiceRedrawsTheOpenScreensAtOnce)
{
    // Carries a change of the language setting over to the loaded texts, and has to live as long
    // as the test changes that setting.
    const LanguageFollower follower(c);
    open(QStringLiteral("ToolsPage"), GetParam());
    // The title's name is shared by the pages, so it is searched for inside the shown page. A page
    // that is not shown gives an empty string, which the waits below take as not yet.
    auto titleOf = [&](const QString &page) {
        QQuickItem *p = shownItem(page);
        QQuickItem *t = p ? test::findNamed(p, QStringLiteral("scaffoldTitle")) : nullptr;
        return t ? t->property("text").toString() : QString();
    };
    ASSERT_EQ(titleOf(QStringLiteral("toolsPage")), QStringLiteral("Tools"));
    ASSERT_TRUE(tap(QStringLiteral("languageItem")));
    ASSERT_TRUE(test::waitUntil([&] { return tap(QStringLiteral("option_4")); })) << "no Chinese option";
    EXPECT_TRUE(test::waitUntil([&] { return titleOf(QStringLiteral("toolsPage")) == QStringLiteral("设置"); }));
    EXPECT_TRUE(test::waitUntil([&] { return subtitle(QStringLiteral("languageItem")) == QStringLiteral("中文简体"); }));
    // The list of options has to be gone before the next tap, since it lies over the row to be
    // pressed.
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(QStringLiteral("option_0")); }));

    // A page open over it follows too, whatever changed the setting.
    ASSERT_TRUE(test::waitUntil([&] { return tap(QStringLiteral("toolsRow_advancedConfig")); }));
    ASSERT_TRUE(test::waitUntil([&] { return titleOf(QStringLiteral("advancedConfigPage")) == QStringLiteral("高级配置"); }))
        << titleOf(QStringLiteral("advancedConfigPage")).toStdString();
    // Changes the setting through the container, with no page involved, and leaves the other
    // fields as they are by working on a copy of the whole record.
    c.update(appSettingProvider, [](const AppSettingProps &p) {
        AppSettingProps copy = p;
        copy.locale = QStringLiteral("en");
        return copy;
    });
    EXPECT_TRUE(test::waitUntil(
        [&] { return titleOf(QStringLiteral("advancedConfigPage")) == QStringLiteral("Advanced configuration"); }));
}

TEST_P(SheetPagesQmlTest, TheDnsPageScrollsWithTheMouseWheel)
{
    // A height of 400 makes the DNS page taller than its view. At the 1600 the other tests use,
    // there might be nothing to scroll and contentY would stay at 0.
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: %1; height: 400; visible: true
            StackView { anchors.fill: parent; initialItem: AdvancedConfigPage { home: homeModel } }
        }
    )")
                               .arg(GetParam())));
    ASSERT_TRUE(test::waitUntil([&] { return tap(QStringLiteral("menuRow_dns")); }));
    ASSERT_TRUE(test::waitUntil([&] { return isShown(QStringLiteral("dnsSettingsPage")) && !transitionRunning(); }));
    QQuickItem *view = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (view = shownItem(QStringLiteral("dnsSettingsView"))) != nullptr; }));
    // The rows may be laid out after the page appears. A wheel event sent before the content
    // outgrows the view would have nowhere to scroll to.
    ASSERT_TRUE(test::waitUntil([&] { return view->property("contentHeight").toDouble() > view->height(); }));
    const QPointF at = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
    QTest::mouseMove(w.window.get(), at.toPoint());
    // A wheel notch is 120 units, so -240 is two notches towards the user, which moves the content
    // up and makes contentY grow. The pixel delta stays zero, as with an ordinary mouse.
    QWheelEvent wheel(at, at, QPoint(0, 0), QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.window.get(), &wheel);
    EXPECT_TRUE(test::waitUntil([&] { return view->property("contentY").toDouble() > 0; }));
}

// Runs the tests of this suite in both layouts: at 800 pages open in the sheet beside the rail, at
// 480 on the window's own stack.
INSTANTIATE_TEST_SUITE_P(Widths, SheetPagesQmlTest, ::testing::Values(800, 480));

TEST_F(ToolsPagesQmlTest, TheMenusListTheirRowsInOrder)
{
    // A row that is missing, hidden or out of place makes the comparison below fail, since
    // inOrder() leaves out what is not visible. A row that is present but not listed here does
    // not.
    const struct
    {
        const char *page;
        QStringList rows;
    } menus[] = {
        {"ApplicationSettingsPage",
         {"menuRow_autoLaunch", "menuRow_minimizeOnExit", "menuRow_silentLaunch", "menuRow_tabAnimation",
          "menuRow_logcat", "menuRow_autoCloseConnections", "menuRow_onlyStatisticsProxy",
          "menuRow_backgroundUpdateDownload", "menuRow_supportChatBall"}},
        {"BasicConfigPage",
         {"menuRow_logLevel", "menuRow_keepAliveInterval", "menuRow_testUrl", "menuRow_port", "menuRow_hosts",
          "menuRow_ipv6", "menuRow_allowLan", "menuRow_unifiedDelay", "menuRow_appendSystemDns",
          "menuRow_findProcessMode", "menuRow_tcpConcurrent", "menuRow_geodataLoader", "menuRow_externalController"}},
        {"AdvancedConfigPage", {"menuRow_network", "menuRow_dns", "menuRow_addedRules", "menuRow_script"}},
        {"NetworkSettingsPage",
         {"menuHeader_system", "menuRow_systemProxy", "menuRow_bypassDomain", "menuHeader_options", "menuRow_tun",
          "menuRow_autoSetSystemDns", "menuRow_stackMode"}},
        {"ResourcesPage", {"geoDataItem_GEOIP", "geoDataItem_GEOSITE", "geoDataItem_MMDB", "geoDataItem_ASN"}},
    };
    for (const auto &m : menus) {
        open(QString::fromLatin1(m.page));
        EXPECT_EQ(inOrder(m.rows), m.rows) << m.page;
        EXPECT_EQ(w.item(QStringLiteral("menuRow_autoRun")), nullptr) << m.page << ": AutoRun is the tools page's";
        // Only a page that has the support ball row gets this check, so the other menus pass it
        // by.
        if (QQuickItem *ball = w.item(QStringLiteral("menuRow_supportChatBall")))
            EXPECT_NE(test::findNamed(ball, QStringLiteral("supportBallSettingAction")), nullptr)
                << m.page << ": a row with no control";
        w.saveShot(QString::fromLatin1(m.page) + QStringLiteral(".png"));
    }
}

TEST_F(ToolsPagesQmlTest, MenuRowsActOnTheSettings)
{
    open(QStringLiteral("ApplicationSettingsPage"));
    // Read first, so the test holds whichever way the setting starts out.
    const bool before = c.read(appSettingProvider).minimizeOnExit;
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_minimizeOnExit")));
    EXPECT_EQ(c.read(appSettingProvider).minimizeOnExit, !before);

    // A port other than one a default page would show, set before the page opens, so the row's
    // text must come from the container.
    ClashConfig config;
    config.mixedPort = 7999;
    c.set(patchClashConfigProvider, config);
    open(QStringLiteral("BasicConfigPage"));
    EXPECT_EQ(subtitle(QStringLiteral("menuRow_port")), QStringLiteral("7999"));
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_port")));
    EXPECT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("submitPortsButton")); }));

    open(QStringLiteral("AdvancedConfigPage"));
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_dns")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("dnsSettingsPage")); }));
    EXPECT_TRUE(w.shown(QStringLiteral("dnsResetButton")));
}

TEST_F(ToolsPagesQmlTest, CoreRowsShowAndWriteTheirOneField)
{
    open(QStringLiteral("BasicConfigPage"));
    EXPECT_EQ(subtitle(QStringLiteral("menuRow_keepAliveInterval")), QStringLiteral("30 Seconds"));
    // The expected record is a copy of the one before with a single field turned, and the whole
    // records are compared. A tap that changed anything else as well would fail.
    const ClashConfig before = c.read(patchClashConfigProvider);
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_ipv6")));
    ClashConfig expected = before;
    expected.ipv6 = !before.ipv6;
    EXPECT_EQ(c.read(patchClashConfigProvider), expected) << "a tap on the row flips its one field";

    EXPECT_FALSE(w.shown(QStringLiteral("lanShareCard")));
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_allowLan")));
    EXPECT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("lanShareCard")); })) << "the card follows";
    w.saveShot(QStringLiteral("basic-config-rows.png"));
    // The second tap turns the sharing off again, so the card must both appear and go away with
    // the setting.
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_allowLan")));
    EXPECT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("lanShareCard")); }));

    ASSERT_TRUE(w.click(QStringLiteral("menuRow_logLevel")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("option_0")); }));
    ASSERT_TRUE(w.click(QStringLiteral("option_0")));
    EXPECT_TRUE(test::waitUntil([&] { return c.read(patchClashConfigProvider).logLevel == LogLevel::debug; }));
    EXPECT_TRUE(test::waitUntil([&] { return subtitle(QStringLiteral("menuRow_logLevel")) == "debug"; }));

    open(QStringLiteral("NetworkSettingsPage"));
    // Kept to show that the network page leaves the VPN settings untouched when the system proxy
    // is switched.
    const VpnProps vpn = c.read(vpnSettingProvider);
    const bool proxyBefore = c.read(networkSettingProvider).systemProxy;
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_systemProxy")));
    EXPECT_EQ(c.read(networkSettingProvider).systemProxy, !proxyBefore);
    EXPECT_EQ(c.read(vpnSettingProvider), vpn) << "the network record, not the VPN one";
    EXPECT_EQ(subtitle(QStringLiteral("menuRow_stackMode")), QStringLiteral("mixed"));
    w.saveShot(QStringLiteral("network-rows.png"));
}

TEST_F(ToolsPagesQmlTest, TheDnsResetAsksAndRestoresOnlyTheDnsSection)
{
    // Differs from the defaults both inside the DNS section and outside it. After the reset 7999
    // must still be there, while the emptied servers and the added filter must be gone.
    ClashConfig config;
    config.mixedPort = 7999;
    config.dns.nameserver.clear();
    config.dns.fakeIpFilter.append(QStringLiteral("*.extra.test"));
    c.set(patchClashConfigProvider, config);
    open(QStringLiteral("DnsSettingsPage"));
    w.saveShot(QStringLiteral("dns.png"));

    // First round: the question is asked but refused, so the record must stay equal to the one set
    // above, filter and all.
    answer = false;
    ASSERT_TRUE(w.click(QStringLiteral("dnsResetButton")));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Make sure to reset")});
    EXPECT_EQ(c.read(patchClashConfigProvider), config);

    answer = true;
    ASSERT_TRUE(w.click(QStringLiteral("dnsResetButton")));
    // Built from the test's own record with just the DNS section replaced, so a reset that also
    // put back the port would fail.
    ClashConfig expected = config;
    expected.dns = defaultDnsSettings();
    EXPECT_EQ(c.read(patchClashConfigProvider), expected);
}

TEST_F(ToolsPagesQmlTest, DnsRowsShowTheirValuesWriteBackAndRedrawAfterReset)
{
    ClashConfig config;
    config.mixedPort = 7999;
    config.dns.listen = QStringLiteral("127.0.0.1:53");
    config.dns.fallbackFilter.geoipCode = QStringLiteral("US");
    config.dns.enhancedMode = DnsMode::fakeIp;
    c.set(patchClashConfigProvider, config);
    c.set(overrideDnsProvider, true);
    open(QStringLiteral("DnsSettingsPage"));
    w.saveShot(QStringLiteral("dns-body.png"));

    // Names some rows out of the page, among them the headers, to pin that the options come before
    // the fallback filter. Rows that are not named are not checked here.
    EXPECT_EQ(inOrder({"dnsRow_overrideDns", "dnsSection_options", "dnsRow_enable", "dnsRow_listen",
                       "dnsRow_proxyServerNameserver", "dnsSection_fallbackFilter", "dnsRow_fallbackFilter.geoip",
                       "dnsRow_fallbackFilter.domain"}),
              (QStringList{"dnsRow_overrideDns", "dnsSection_options", "dnsRow_enable", "dnsRow_listen",
                           "dnsRow_proxyServerNameserver", "dnsSection_fallbackFilter",
                           "dnsRow_fallbackFilter.geoip", "dnsRow_fallbackFilter.domain"}));
    EXPECT_EQ(subtitle(QStringLiteral("dnsRow_listen")), QStringLiteral("127.0.0.1:53"));
    EXPECT_EQ(subtitle(QStringLiteral("dnsRow_enhancedMode")), QStringLiteral("fakeIp"));
    EXPECT_EQ(subtitle(QStringLiteral("dnsRow_fallbackFilter.geoipCode")), QStringLiteral("US"));
    EXPECT_EQ(subtitle(QStringLiteral("dnsRow_enable")), QStringLiteral("System DNS will be used when turned off"));

    // A tap on a switch row flips its field alone; the override row its own value.
    ASSERT_TRUE(w.click(QStringLiteral("dnsRow_enable")));
    ClashConfig expected = config;
    expected.dns.enable = false;
    EXPECT_EQ(c.read(patchClashConfigProvider), expected);
    // The override was set to true above, so one tap makes it false. It has its own provider,
    // which is why the configuration is compared again and must not have moved.
    ASSERT_TRUE(w.click(QStringLiteral("dnsRow_overrideDns")));
    EXPECT_FALSE(c.read(overrideDnsProvider));
    EXPECT_EQ(c.read(patchClashConfigProvider), expected);

    // A change from elsewhere shows in the row.
    expected.dns.listen = QStringLiteral("0.0.0.0:5353");
    c.set(patchClashConfigProvider, expected);
    EXPECT_EQ(subtitle(QStringLiteral("dnsRow_listen")), QStringLiteral("0.0.0.0:5353"));

    answer = true;
    ASSERT_TRUE(w.click(QStringLiteral("dnsResetButton")));
    // Compared with a default-constructed Dns and not with written-out values, so the test follows
    // when the defaults change.
    EXPECT_EQ(subtitle(QStringLiteral("dnsRow_listen")), Dns().listen);
    EXPECT_EQ(subtitle(QStringLiteral("dnsRow_fallbackFilter.geoipCode")), Dns().fallbackFilter.geoipCode);
    EXPECT_FALSE(c.read(overrideDnsProvider)) << "the reset leaves the override alone";
}

TEST_F(ToolsPagesQmlTest, DnsTextAndListRowsStoreWhatTheyAreGiven)
{
    open(QStringLiteral("DnsSettingsPage"));
    ASSERT_TRUE(w.click(QStringLiteral("dnsRow_listen")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("inputField")); }));
    // Two spaces show that the text is stored as given, neither trimmed nor taken for empty. The
    // field is set directly, without key events.
    w.item(QStringLiteral("inputField"))->setProperty("text", QStringLiteral("  "));
    ASSERT_TRUE(w.click(QStringLiteral("submitButton")));
    ASSERT_TRUE(test::waitUntil([&] { return c.read(patchClashConfigProvider).dns.listen == QStringLiteral("  "); }));
    // The dialog must have closed before the next row is pressed, or the click would meet the
    // dialog.
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("inputField")); }));

    // Emptying a list in its editor and going back stores the empty list.
    ASSERT_TRUE(w.click(QStringLiteral("dnsRow_fakeIpFilter")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("listEditorPage")); }));
    // The list's contents live in an editor object that the page exposes as a property; its
    // methods are called by name, as QML would call them.
    QObject *editor = w.item(QStringLiteral("listEditorPage"))->property("editor").value<QObject *>();
    ASSERT_NE(editor, nullptr);
    // Nothing has touched this list so far, so it must open with the default entries. This also
    // makes sure there is something to delete.
    EXPECT_EQ(editor->property("count").toInt(), Dns().fakeIpFilter.size());
    QMetaObject::invokeMethod(editor, "selectAll");
    QMetaObject::invokeMethod(editor, "deleteSelected");
    ASSERT_TRUE(w.click(QStringLiteral("editorBackButton")));
    ASSERT_TRUE(test::waitUntil([&] { return c.read(patchClashConfigProvider).dns.fakeIpFilter.isEmpty(); }));
    // The spaces stored before are still there: writing the list back replaced its own field and
    // not the whole section.
    EXPECT_EQ(c.read(patchClashConfigProvider).dns.listen, QStringLiteral("  "));
}

TEST_F(ToolsPagesQmlTest, TheAutoLaunchNoticeOpensAtEachPressAndLeavesTheSwitch)
{
    open(QStringLiteral("ApplicationSettingsPage"));
    EXPECT_EQ(subtitle(QStringLiteral("menuRow_autoLaunch")), QStringLiteral("开机自动启动并登录Brindlewave"));
    // The row itself switches. First, so the switch's own slide has ended
    // long before the window goes: a style animation still running then
    // would write to a destroyed item.
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_autoLaunch")));
    EXPECT_TRUE(c.read(appSettingProvider).autoLaunch);
    // The click above left the setting on, so the first round turns it off through the container
    // and the second on again. The notice has to behave the same in both.
    for (const bool on : {false, true}) {
        AppSettingProps props = c.read(appSettingProvider);
        props.autoLaunch = on;
        c.set(appSettingProvider, props);
        // Two presses, because the notice must open again after it has been closed once.
        for (int press = 0; press < 2; ++press) {
            SCOPED_TRACE(press);
            w.frame();
            ASSERT_TRUE(w.click(QStringLiteral("autoLaunchNoticeButton")));
            EXPECT_EQ(c.read(appSettingProvider).autoLaunch, on) << "the button is not the switch";
            ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("securitySoftwareNoticeText")); }));
            if (on && press == 0)
                w.saveShot(QStringLiteral("security-notice.png"));
            EXPECT_EQ(text(QStringLiteral("securitySoftwareNoticeText")),
                      QStringLiteral("部分安全软件（如火绒、电脑管家等）会在第一次启用自启动时弹出确认。这是为了写入"
                                     "\"开机启动项\"，请选择\"允许\"。"));
            ASSERT_TRUE(w.click(QStringLiteral("securitySoftwareNoticeOkButton")));
            ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("securitySoftwareNoticeText")); }));
            // Checked again after the OK, since closing the notice could change the setting as
            // well as opening it.
            EXPECT_EQ(c.read(appSettingProvider).autoLaunch, on);
        }
    }
}

TEST_F(ToolsPagesQmlTest, AGeoRowsEditOpensTheTextEditorAndStoresItsAnswer)
{
    QVariantMap asked;
    QObject::connect(&globalState(), &GlobalState::appDialogRequested, &navigator,
                     [&](int id, const QString &name, const QVariantMap &properties) {
                         // Keeps the dialog's properties and adds its name under "name", so one
                         // map holds all that was asked and also tells, by not being empty, that
                         // the request came.
                         asked = properties;
                         asked.insert(QStringLiteral("name"), name);
                         globalState().answerAppDialog(id, QStringLiteral("ftp://mirror.test/metadb"));
                     });
    open(QStringLiteral("ResourcesPage"));
    QQuickItem *mmdb = w.item(QStringLiteral("geoDataItem_MMDB"));
    ASSERT_NE(mmdb, nullptr);
    // The edit button has the same name in each of the resource rows, so it is searched for inside
    // the MMDB row and clicked by its place in the window.
    QQuickItem *edit = test::findNamed(mmdb, QStringLiteral("geoDataEdit"));
    ASSERT_NE(edit, nullptr);
    const QPointF centre = edit->mapToScene(QPointF(edit->width() / 2, edit->height() / 2));
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked.value(QStringLiteral("name")), QStringLiteral("TextEditDialog"));
    EXPECT_EQ(asked.value(QStringLiteral("title")), QStringLiteral("MMDB"));
    EXPECT_EQ(asked.value(QStringLiteral("value")), GeoXUrl{}.mmdb);
    // The answer given inside the signal is stored as it is, and the row shows it without the page
    // being opened again.
    EXPECT_EQ(c.read(patchClashConfigProvider).geoXUrl.mmdb, QStringLiteral("ftp://mirror.test/metadb"));
    EXPECT_EQ(test::findNamed(mmdb, QStringLiteral("geoDataLocation"))->property("text").toString(),
              QStringLiteral("ftp://mirror.test/metadb"));
    // The sync button is there and the sign of a running sync is not, so changing the address
    // leaves the row at rest.
    EXPECT_TRUE(test::findNamed(mmdb, QStringLiteral("geoDataSync"))->isVisible());
    EXPECT_FALSE(test::findNamed(mmdb, QStringLiteral("geoDataSyncing"))->isVisible());
}

TEST_F(ToolsPagesQmlTest, TheRecorderTakesScanCodesAndConfirmsOrRemoves)
{
    open(QStringLiteral("HotkeyManagementPage"));
    EXPECT_EQ(subtitle(QStringLiteral("menuRow_start")), QStringLiteral("No HotKey"));
    // The names are given in another order than the page's on purpose: the result follows the
    // items' places, not the list passed in.
    EXPECT_EQ(inOrder({"menuRow_tun", "menuRow_view", "menuRow_start", "menuRow_proxy", "menuRow_mode"}),
              QStringList({"menuRow_start", "menuRow_view", "menuRow_mode", "menuRow_proxy", "menuRow_tun"}));

    ASSERT_TRUE(w.click(QStringLiteral("menuRow_start")));
    ASSERT_TRUE(test::waitUntil([&] { return recorderOpen(); }));
    EXPECT_EQ(text(QStringLiteral("dialogTitle")), QStringLiteral("Start/Stop"));
    EXPECT_TRUE(w.shown(QStringLiteral("hotKeyPrompt")));
    key(QEvent::KeyPress, kEvCtrlL);
    key(QEvent::KeyPress, kEvK);
    // The chips must keep the combination after the keys are let go, or there would be nothing
    // left to confirm with a mouse click.
    key(QEvent::KeyRelease, kEvK);
    key(QEvent::KeyRelease, kEvCtrlL);
    EXPECT_EQ(text(QStringLiteral("hotKeyModifierChip"), "label"), QStringLiteral("CTRL"));
    EXPECT_EQ(text(QStringLiteral("hotKeyKeyChip"), "label"), QStringLiteral("K")) << "the releases changed nothing";
    EXPECT_TRUE(w.shown(QStringLiteral("hotKeyPlus")));
    w.saveShot(QStringLiteral("recorder.png"));
    ASSERT_TRUE(w.click(QStringLiteral("hotKeyConfirm")));
    ASSERT_TRUE(test::waitUntil([&] { return recorderClosed(); }));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(subtitle(QStringLiteral("menuRow_start")), QStringLiteral("CTRL+K"));

    // Shift held when the focus left is not held any more.
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_view")));
    ASSERT_TRUE(test::waitUntil([&] { return recorderOpen(); }));
    key(QEvent::KeyPress, kEvShiftL);
    QQuickItem *keys = w.item(QStringLiteral("hotKeyRecorderKeys"));
    ASSERT_NE(keys, nullptr);
    // The focus leaves while Shift is down and no release is ever sent, so the recorder has to
    // forget the key by itself. Otherwise the S that follows would be taken as SHIFT+S.
    keys->setFocus(false);
    ASSERT_TRUE(test::waitUntil([&] { return !keys->hasActiveFocus(); }));
    keys->forceActiveFocus();
    key(QEvent::KeyPress, kEvS);
    EXPECT_EQ(w.item(QStringLiteral("hotKeyModifierChip")), nullptr);
    EXPECT_EQ(text(QStringLiteral("hotKeyKeyChip"), "label"), QStringLiteral("S"));
    ASSERT_TRUE(w.click(QStringLiteral("hotKeyConfirm")));
    ASSERT_TRUE(test::waitUntil([&] { return recorderClosed(); }));
    // S without a modifier is refused with this message and the row keeps no binding. It is the
    // one message in the list, because the valid combination before brought none.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Please enter the correct hotkey")});
    EXPECT_EQ(subtitle(QStringLiteral("menuRow_view")), QStringLiteral("No HotKey"));

    ASSERT_TRUE(w.click(QStringLiteral("menuRow_start")));
    ASSERT_TRUE(test::waitUntil([&] { return recorderOpen(); }));
    EXPECT_EQ(text(QStringLiteral("hotKeyKeyChip"), "label"), QStringLiteral("K")) << "starts from the stored binding";
    ASSERT_TRUE(w.click(QStringLiteral("hotKeyRemove")));
    ASSERT_TRUE(test::waitUntil([&] { return recorderClosed(); }));
    const QList<HotKeyAction> stored = c.read(hotKeyActionsProvider);
    // Removing keeps an entry for the action with neither key nor modifiers, and the row reads
    // that as no hot key. The refused binding of the other row left no entry, hence one in all.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].action, HotAction::start);
    EXPECT_FALSE(stored[0].key.has_value());
    EXPECT_TRUE(stored[0].modifiers.isEmpty());
    EXPECT_EQ(subtitle(QStringLiteral("menuRow_start")), QStringLiteral("No HotKey"));
}

TEST_F(ToolsPagesQmlTest, TheRecorderConsumesTheKeysItSees)
{
    // An item behind the page holds the focus and counts the key presses that reach it, so one the
    // recorder let through would be seen.
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 480; height: 700; visible: true
            property int keysBehind: 0
            Item {
                objectName: "behind"
                anchors.fill: parent
                focus: true
                Keys.onPressed: keysBehind++
            }
            HotkeyManagementPage { anchors.fill: parent; home: homeModel }
        }
    )")));
    ASSERT_TRUE(w.click(QStringLiteral("menuRow_tun")));
    ASSERT_TRUE(test::waitUntil([&] { return recorderOpen(); }));
    key(QEvent::KeyPress, kEvS);
    EXPECT_EQ(w.get("keysBehind").toInt(), 0);
    // The recorder did receive the key, so the zero above means it was held back and not that the
    // event went nowhere.
    EXPECT_EQ(text(QStringLiteral("hotKeyKeyChip"), "label"), QStringLiteral("S"));
}

} // namespace
} // namespace bw
