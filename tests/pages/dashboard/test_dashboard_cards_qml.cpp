// The mode and TUN cards on the dashboard and the catalogue's cards in their
// gallery, in a real (offscreen) window over fake providers: choosing a
// segment, the TUN switch, the switch cards' sheets and the detection help.
//
// With BW_SCREENSHOT_DIR set, pictures of the dashboard (both modes, the four
// TUN states, narrow and wide) and of the gallery are saved there.

#include "account/account_pages_qml.h"
#include "controls/donut_chart.h"
#include "controls/page_text.h"
#include "settings/tool_pages_qml.h"
#include "models/state/app_state_providers.h"
#include "update/update_qml.h"
#include "models/state/settings_providers.h"
#include "pages/dashboard/dashboard_view_model.h"
#include "support/fake_app_controller.h"
#include "support/fake_page_neighbours.h"
#include "support/account_cards_qml.h"
#include "shop/payment_qml.h"
#include "shop/shop_qml.h"
#include "support/dashboard_qml_types.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

using test::waitUntil;

// Drives the dashboard page and the card gallery through clicks and provider writes, one new set
// of objects per test. SetUp prepares the QML types and the model, then openDashboard or
// openGallery loads a small window document that binds dashboardModel, so providers that must hold
// from the first frame are written before that call. Results are read back from item properties,
// from the providers, or from the fake controller's call list. After a later provider write, a
// test runs a frame or waits on a condition before it looks at the items.
class DashboardCardsQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The QML documents below name these types, so they have to be registered before the first
        // load.
        test::registerDashboardPageQmlTypes();
        registerControlItemTypes();
        registerToolPagesQmlTypes();
        // The Chinese messages are loaded for picture runs; an ordinary run leaves the messages as
        // they are.
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
        // Written before the model is made, so the model starts with a profile list that isn't
        // empty.
        c.set(profilesProvider, QList<Profile>{Profile{}});
        model = std::make_unique<DashboardViewModel>(c);
        // The engine gets a bare pointer and takes no ownership; the fixture's unique_ptr keeps
        // the model. The name has to be in the root context before load(), because the documents
        // bind to it while they are built.
        qml.engine->rootContext()->setContextProperty(QStringLiteral("dashboardModel"), model.get());
    }

    void openDashboard(int width = 800, int height = 900)
    {
        // Each arg() call fills the lowest marker still left, so the order of the calls matters:
        // width goes to %1 and height to %2.
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: %2; visible: true
                DashboardPage { anchors.fill: parent; dashboard: dashboardModel }
            }
        )")
                                 .arg(width)
                                 .arg(height)));
        qml.frame();
    }
    void openGallery(int width = 800, int height = 900)
    {
        // %3 stands first in the text, but arg() goes by number and not by position, so the path
        // is still the third argument. Being last, it is not searched for markers by a later
        // arg(). The import makes the QML files of tests/support usable by name.
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            import "file:%3"
            ApplicationWindow {
                width: %1; height: %2; visible: true
                CardGallery { anchors.fill: parent; dashboard: dashboardModel }
            }
        )")
                                 .arg(width)
                                 .arg(height)
                                 .arg(bw::test::sourcePath(QStringLiteral("tests/support")))));
        qml.frame();
    }
    // Gives null when nothing in the window has the name; tests use that both to check that an
    // item exists and to wait for a sheet to go away.
    QQuickItem *item(const char *name) const { return qml.item(QString::fromLatin1(name)); }
    // The named item has to exist in the loaded page, since the property is read from it directly.
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    // Changes the mode in the provider, as if it had changed elsewhere, and not through the
    // controller. The config is read, altered and written whole, so its other fields keep their
    // values.
    void setMode(Mode mode)
    {
        ClashConfig config = c.read(patchClashConfigProvider);
        config.mode = mode;
        c.set(patchClashConfigProvider, config);
    }
    // Sets the providers to one of four TUN situations. "off" is disabled and disconnected,
    // "pendingConnection" is enabled but disconnected, "pendingCore" is enabled and connected
    // while the real TUN state is still false, and "on" has all three true. The config's other
    // fields are kept.
    void setTunState(const char *state)
    {
        // Held as a QByteArray so that == compares the characters; on two const char pointers it
        // would compare addresses.
        const QByteArray s(state);
        ClashConfig config = c.read(patchClashConfigProvider);
        config.tun.enable = s != "off";
        c.set(patchClashConfigProvider, config);
        const bool connected = s == "pendingCore" || s == "on";
        c.set(initProvider, true);
        c.set(coreStatusProvider, connected ? CoreStatus::connected : CoreStatus::disconnected);
        // The run time goes with the connection: a value while connected, none otherwise, so the
        // two providers never contradict each other here.
        c.set(runTimeProvider, connected ? std::optional<qint64>(1000) : std::nullopt);
        c.set(realTunEnableProvider, s == "on");
    }
    // Sheets open in the window's overlay, which item() searches too.
    QQuickItem *popupItem(const char *name) const { return item(name); }

    // Members are destroyed in reverse order, so the container declared first outlives the model
    // that was built on it.
    ProviderContainer c;
    // Keeps the requests it gets as strings such as "changeMode:global", in order, so a test can
    // compare the whole list and notice an extra call as well as an absent one.
    test::FakeAppController controller;
    test::FakeAccountSession session;
    test::FakeCoreRecovery recovery;
    test::FakeEnvBlockers blockers;
    std::unique_ptr<DashboardViewModel> model;
    // Declared after the model so that it is destroyed first: the QML items and their bindings are
    // gone before the object behind dashboardModel is.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(DashboardCardsQmlTest, TheColumnHoldsBothCardsInTheirPlaces)
{
    openDashboard();
    QQuickItem *mode = item("proxyModeCard");
    QQuickItem *tun = item("tunCard");
    ASSERT_TRUE(mode && tun);
    EXPECT_TRUE(mode->isVisible());
    EXPECT_TRUE(tun->isVisible());
    // A visible item can still have collapsed to no height, so the size is checked apart from the
    // visibility.
    EXPECT_GT(mode->height(), 40);
    EXPECT_GT(tun->height(), 40);
    // The mode card, a gap of 8, the TUN card.
    EXPECT_DOUBLE_EQ(tun->y(), mode->y() + mode->height() + 8);
    EXPECT_EQ(text("proxyModeTitle"), QStringLiteral("代理模式"));
    EXPECT_EQ(text("tunTitle"), QStringLiteral("虚拟网卡 (TUN)"));
}

TEST_F(DashboardCardsQmlTest, ChoosingASegmentChangesTheModeAndTheChosenOneDoesNothing)
{
    openDashboard();
    // Rule is the mode the page starts with, so this click lands on the chosen segment and must
    // leave the call list empty.
    EXPECT_TRUE(qml.click(QStringLiteral("modeSegment_rule")));
    EXPECT_TRUE(controller.calls.isEmpty());
    EXPECT_TRUE(qml.click(QStringLiteral("modeSegment_global")));
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("changeMode:global")});

    // The click above is checked as a request to the controller; the mode itself is put in the
    // provider here, so the look of the segment is tested apart from the request.
    setMode(Mode::global);
    qml.frame();
    EXPECT_TRUE(item("modeSegment_global")->property("selected").toBool());
    EXPECT_EQ(item("proxyModeDescription")->property("color").value<QColor>(), QColor(0xF5, 0x7C, 0x00));
    // Global is now the chosen one, so this click adds nothing and the next adds
    // "changeMode:rule": three clicks on segments since the start of the list, but two entries.
    EXPECT_TRUE(qml.click(QStringLiteral("modeSegment_global")));
    EXPECT_TRUE(qml.click(QStringLiteral("modeSegment_rule")));
    EXPECT_EQ(controller.calls, (QStringList{QStringLiteral("changeMode:global"), QStringLiteral("changeMode:rule")}));
}

TEST_F(DashboardCardsQmlTest, AStoredDirectModeIsCorrectedAfterTheFirstFrame)
{
    // Has to come before the page opens, so that direct is what the page finds at its start.
    setMode(Mode::direct);
    openDashboard();
    // The correction arrives later than the load, so the test waits for it and doesn't read the
    // list at once.
    ASSERT_TRUE(waitUntil([&] { return !controller.calls.isEmpty(); }));
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("changeMode:rule")});
    EXPECT_TRUE(item("modeSegment_rule")->property("selected").toBool());
    // Two more frames give a repeated correction the chance to show; the count must stay at one.
    qml.frame();
    qml.frame();
    EXPECT_EQ(controller.calls.size(), 1);
}

TEST_F(DashboardCardsQmlTest, TheTunSwitchChangesOnlyTunEnable)
{
    ClashConfig config = c.read(patchClashConfigProvider);
    // Stack and device are set first so that the comparison below also covers the fields next to
    // enable.
    config.tun.stack = TunStack::gvisor;
    config.tun.device = QStringLiteral("utun7");
    c.set(patchClashConfigProvider, config);
    openDashboard();
    EXPECT_FALSE(item("tunStatusMark")->isVisible());

    ASSERT_TRUE(qml.click(QStringLiteral("tunSwitch")));
    // The expected value is the earlier config with one field changed. Comparing whole records
    // makes the test fail if the switch touches anything else.
    ClashConfig expected = config;
    expected.tun.enable = true;
    EXPECT_EQ(c.read(patchClashConfigProvider), expected);
    qml.frame();
    EXPECT_TRUE(item("tunSwitch")->property("checked").toBool());
    EXPECT_TRUE(item("tun-status-dot")->isVisible());
    // TUN is enabled but nothing is connected yet, so the card says it is waiting for the
    // connection.
    EXPECT_EQ(text("tunStatusText"), QStringLiteral("等待连接"));

    setTunState("on");
    qml.frame();
    EXPECT_EQ(text("tunStatusText"), QStringLiteral("已开启"));

    // A change from elsewhere shows on the switch after a user's toggle too.
    ASSERT_TRUE(qml.click(QStringLiteral("tunSwitch")));
    EXPECT_FALSE(c.read(patchClashConfigProvider).tun.enable);
    setTunState("on");
    qml.frame();
    EXPECT_TRUE(item("tunSwitch")->property("checked").toBool());
}

TEST_F(DashboardCardsQmlTest, EachSwitchCardOpensItsSheetWithItsRows)
{
    openGallery();
    // The rows are name endings: "tunStack" is looked up as coreSettingRow_tunStack, and it is
    // expected in both the TUN and the VPN sheet.
    struct Case
    {
        const char *card;
        const char *title;
        QStringList rows;
    };
    const Case cases[] = {
        {"tunButtonCard", "TUN", {"tunEnable", "autoSetSystemDns", "tunStack"}},
        {"systemProxyButtonCard", "System proxy", {"systemProxy", "bypassDomain"}},
        {"vpnButtonCard", "VPN", {"vpnEnable", "vpnSystemProxy", "tunStack"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.card);
        QQuickItem *card = item(k.card);
        ASSERT_TRUE(card);
        // Raises the card's signal by name, so opening the sheet doesn't depend on where a pointer
        // would land.
        QMetaObject::invokeMethod(card, "clicked");
        qml.frame();
        QQuickItem *sheetTitle = popupItem("sheetTitle");
        ASSERT_TRUE(sheetTitle);
        EXPECT_EQ(sheetTitle->property("text").toString(), QString::fromLatin1(k.title));
        for (const QString &row : k.rows)
            EXPECT_TRUE(popupItem(("coreSettingRow_" + row).toLatin1().constData())) << row.toStdString();
        // The card exposes its open sheet in shownSheet; that object is needed to close it.
        QObject *shown = card->property("shownSheet").value<QObject *>();
        ASSERT_TRUE(shown);
        QMetaObject::invokeMethod(shown, "finish", Q_ARG(QVariant, QVariant()));
        // All the sheets use the name sheetTitle. Without this wait the next round could find the
        // title of the sheet that is still closing.
        ASSERT_TRUE(waitUntil([&] { return popupItem("sheetTitle") == nullptr; }));
    }
}

TEST_F(DashboardCardsQmlTest, TheSheetRowsWriteTheirOwnRecords)
{
    openGallery();
    // Copies from before the clicks, so each check can ask for the opposite of the old value
    // whatever the default is.
    const NetworkProps network = c.read(networkSettingProvider);
    const VpnProps vpn = c.read(vpnSettingProvider);
    // Opens a card's sheet, clicks one row and closes the sheet again, so the calls below each
    // start with no sheet in the way.
    const auto switchRow = [&](const char *card, const char *row) {
        QMetaObject::invokeMethod(item(card), "clicked");
        const QString name = QStringLiteral("coreSettingRow_") + QLatin1String(row);
        // The click needs the row in its final place, so the wait asks for the sheet to be fully
        // opened as well as for the row to be shown.
        ASSERT_TRUE(waitUntil([&] {
            QObject *shown = item(card)->property("shownSheet").value<QObject *>();
            return shown != nullptr && shown->property("opened").toBool() && qml.shown(name);
        }));
        qml.saveShot(QLatin1String(card) + QStringLiteral("_sheet.png"));
        ASSERT_TRUE(qml.click(name));
        QObject *shown = item(card)->property("shownSheet").value<QObject *>();
        QMetaObject::invokeMethod(shown, "finish", Q_ARG(QVariant, QVariant()));
        // Waits for the row to vanish, so the closing sheet doesn't cover the next card's.
        ASSERT_TRUE(waitUntil([&] { return !qml.shown(name); }));
    };
    switchRow("systemProxyButtonCard", "systemProxy");
    // Both records have a field called systemProxy. The row of the system proxy sheet must flip
    // the one in the network record and leave the VPN record equal as a whole.
    EXPECT_EQ(c.read(networkSettingProvider).systemProxy, !network.systemProxy);
    EXPECT_EQ(c.read(vpnSettingProvider), vpn);
    switchRow("vpnButtonCard", "vpnSystemProxy");
    EXPECT_EQ(c.read(vpnSettingProvider).systemProxy, !vpn.systemProxy);
    EXPECT_EQ(c.read(networkSettingProvider).systemProxy, !network.systemProxy) << "the network record kept";
    switchRow("tunButtonCard", "tunEnable");
    // TUN starts disabled here, so one click on the row has to give true.
    EXPECT_TRUE(c.read(patchClashConfigProvider).tun.enable);
    // The card's own switch follows the row.
    EXPECT_TRUE(item("tunButtonCardSwitch")->property("checked").toBool());
}

TEST_F(DashboardCardsQmlTest, TheSwitchCardsWriteTheirSettings)
{
    openGallery();
    const NetworkProps network = c.read(networkSettingProvider);
    const VpnProps vpn = c.read(vpnSettingProvider);
    ASSERT_TRUE(qml.click(QStringLiteral("systemProxyButtonCardSwitch")));
    EXPECT_EQ(c.read(networkSettingProvider).systemProxy, !network.systemProxy);
    ASSERT_TRUE(qml.click(QStringLiteral("vpnButtonCardSwitch")));
    // The card's switch stands for enable, while systemProxy in the same record belongs to a row
    // of the sheet and must stay as it was.
    EXPECT_EQ(c.read(vpnSettingProvider).enable, !vpn.enable);
    EXPECT_EQ(c.read(vpnSettingProvider).systemProxy, vpn.systemProxy);
    ASSERT_TRUE(qml.click(QStringLiteral("tunButtonCardSwitch")));
    EXPECT_TRUE(c.read(patchClashConfigProvider).tun.enable);
}

TEST_F(DashboardCardsQmlTest, TheDetectionHelpOpensItsDialog)
{
    openGallery();
    ASSERT_TRUE(qml.click(QStringLiteral("detectionHelpButton")));
    qml.frame();
    QObject *dialog = item("networkDetectionCard")->property("shownDialog").value<QObject *>();
    ASSERT_TRUE(dialog);
    // Reading a property an object lacks gives an invalid QVariant, which toBool() turns into
    // false, so this accepts a dialog that reports either visible or opened.
    EXPECT_TRUE(dialog->property("visible").toBool() || dialog->property("opened").toBool());
    EXPECT_EQ(dialog->property("message").toString(), QStringLiteral("Relying on third-party api is for reference only"));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("tip"));
}

TEST_F(DashboardCardsQmlTest, TheStatusCardsShowTheirValues)
{
    c.set(localIpProvider, std::optional<QString>(QString()));
    // With no IP info and the flag false, the detection card has to show its failure text,
    // "timeout".
    c.set(networkDetectionProvider, NetworkDetectionState{false, std::nullopt});
    openGallery();
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *intranet = item("intranetIpCard");
        // Searched below this card and not in the whole window, so a text of the same name in
        // another card can't be taken for it.
        QQuickItem *value = intranet ? test::findNamed(intranet, QStringLiteral("cardValueText")) : nullptr;
        return value && value->property("text").toString() == QStringLiteral("No network");
    }));
    QQuickItem *failure = test::findNamed(item("networkDetectionCard"), QStringLiteral("cardFailureText"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->property("text").toString(), QStringLiteral("timeout"));
    EXPECT_EQ(text("networkSpeedText"), QStringLiteral("↑ 0B/s   ↓ 0B/s"));
    // The memory card samples after the gallery's frames.
    ASSERT_TRUE(waitUntil([&] {
        // Asks for a repaint on each poll, so frames keep coming while the test waits for a
        // sample. The real memory use varies, so any value above zero will do.
        qml.window->update();
        return item("memorySampler")->property("memoryUsage").toDouble() > 0;
    }));
}

TEST_F(DashboardCardsQmlTest, Pictures)
{
    if (qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "no BW_SCREENSHOT_DIR";
    for (const int width : {420, 900}) {
        openDashboard(width, 1000);
        for (const Mode mode : {Mode::rule, Mode::global}) {
            setMode(mode);
            qml.frame();
            // Gives names such as dashboard_mode_rule_420.png, so the two widths don't overwrite
            // each other.
            qml.saveShot(QStringLiteral("dashboard_mode_%1_%2.png").arg(QLatin1String(memberName(mode).data())).arg(width));
        }
        // Back to rule after the global picture, so the TUN pictures all show the same mode.
        setMode(Mode::rule);
        for (const char *state : {"off", "pendingConnection", "pendingCore", "on"}) {
            setTunState(state);
            qml.frame();
            qml.saveShot(QStringLiteral("dashboard_tun_%1_%2.png").arg(QLatin1String(state)).arg(width));
        }
    }
    // Periods of 7 and 5 repeat together only after 35 steps, so the 30 points are all different.
    // Point 8, for example, is 1 * 4000 and 3 * 9000, that is 4000 and 27000.
    for (int i = 0; i < 30; ++i)
        appendAnnounced(c, trafficsProvider, Traffic{(i % 7) * 4000, (i % 5) * 9000});
    // 3 << 28 is 805306368 bytes (768 MiB) and 5 << 29 is 2684354560 (2.5 GiB). The second is more
    // than a 32-bit int holds, so the values are widened before the shift.
    c.set(totalTrafficProvider, Traffic{qint64(3) << 28, qint64(5) << 29});
    c.set(localIpProvider, std::optional<QString>(QStringLiteral("192.168.1.23")));
    c.set(networkDetectionProvider,
          NetworkDetectionState{false, IpInfo{QStringLiteral("203.0.113.7"), QStringLiteral("jp")}});
    for (const int width : {420, 900}) {
        openGallery(width, 900);
        qml.saveShot(QStringLiteral("gallery_%1.png").arg(width));
    }
}

} // namespace
} // namespace bw
