// The chat panel in a real window over a host of the test's own: what it
// shows over the web view in each connection state, that collapsing asks the
// page to close the chat, and that its browser buttons fall back to the
// clipboard when no browser opens.

#include "support/chat/chat_page_qml.h"
#include "support/chat/support_openers.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Loads the real SupportPage into a 900 by 700 window, over a QML object that plays the host and
// hooks that record what the buttons ask for. The test sets connectionState on that object and
// looks at which cover is shown, then clicks the buttons and reads the calls back from the hooks
// and from closes. Since launchUrl records the address and reports failure, each browser button is
// driven into its clipboard path, which ends in a notice the test can wait for.
class FallbackHooks final : public SupportOpenerHooks
{
public:
    QCoro::Task<bool> launchUrl(QString url) override
    {
        launched.append(url);
        co_return false;
    }
    bool copyToClipboard(const QString &text) override
    {
        copied.append(text);
        return true;
    }
    void showNotice(const QString &text, qint64, std::function<void()>) override { notices.append(text); }
    EndpointCatalog catalog() override { return {}; }
    // Differs from the backup address, so the recorded launches tell which button was pressed.
    QString serviceSiteUrl() override { return QStringLiteral("https://brindlewave.test/"); }
    QString backupChatUrl() override { return QStringLiteral("https://go.chat.test/chat/embed/?website_id=w1"); }
    QStringList launched, copied, notices;
};

// The host's side the panel reads and calls, in QML.
const QString kPanelWindow = QStringLiteral(R"QML(
import QtQuick
import QtQuick.Controls
import Brindlewave

ApplicationWindow {
    width: 900
    height: 700
    visible: true
    property alias host: fakeHost
    QtObject {
        id: fakeHost
        property string connectionState: "loading"
        property var closes: []
        property int builds: 0
        function closePanel(sendClose) { closes = closes.concat([sendClose]) }
        function buildWebView(parent) { builds += 1; return null }
    }
    SupportPage {
        host: fakeHost
        panelVisible: true
        panelWidth: 400
        panelHeight: 560
    }
}
)QML");

TEST(SupportPanelQml, ShowsTheStateOverTheViewAndItsWaysOut)
{
    // The types must be registered before the window's QML is loaded.
    registerChatPageQmlTypes();
    FallbackHooks hooks;
    // Declared after hooks and before the window, so on the way out the window goes first, then
    // the override, then the hooks it points to.
    const ScopedOverride<SupportOpenerHooks *> useHooks(installedSupportOpenerHooks(), &hooks);
    test::QmlWindow w(bw::test::qmlModuleDir());
    ASSERT_TRUE(w.load(kPanelWindow));
    QObject *host = w.get("host").value<QObject *>();
    ASSERT_NE(host, nullptr);
    // The page asks for its view once while loading. The fake returns null, so everything below
    // has to work with no web view in the panel.
    EXPECT_EQ(host->property("builds").toInt(), 1);

    QQuickItem *panel = w.item(QStringLiteral("supportPanel"));
    ASSERT_NE(panel, nullptr);
    w.settleLayout();
    EXPECT_EQ(panel->width(), 400);
    EXPECT_EQ(panel->height(), 560);
    // 16 from the right and bottom edges.
    const QPointF corner = panel->mapToScene(QPointF(panel->width(), panel->height()));
    // For this window the corner is at (884, 684).
    EXPECT_EQ(corner, QPointF(900 - 16, 700 - 16));

    EXPECT_TRUE(w.shown(QStringLiteral("supportPanelConnecting")));
    EXPECT_FALSE(w.shown(QStringLiteral("supportPanelError")));
    w.saveShot(QStringLiteral("support-panel-connecting.png"));

    host->setProperty("connectionState", QStringLiteral("ready"));
    EXPECT_FALSE(w.shown(QStringLiteral("supportPanelConnecting")));
    EXPECT_FALSE(w.shown(QStringLiteral("supportPanelError")));
    w.saveShot(QStringLiteral("support-panel-ready.png"));

    host->setProperty("connectionState", QStringLiteral("error"));
    EXPECT_TRUE(w.shown(QStringLiteral("supportPanelError")));
    w.saveShot(QStringLiteral("support-panel-error.png"));

    ASSERT_TRUE(w.click(QStringLiteral("supportPanelBrowser")));
    // The click returns before the opener has finished, so the notice is awaited before the
    // recorded lists are read.
    ASSERT_TRUE(test::waitUntil([&] { return hooks.notices.size() == 1; }));
    EXPECT_EQ(hooks.launched, QStringList{QStringLiteral("https://brindlewave.test/")});
    // The first button copies both addresses, one per line, though it tried to launch just the
    // service site.
    EXPECT_EQ(hooks.copied.last(), QStringLiteral("https://brindlewave.test/\nhttps://go.chat.test/chat/embed/?website_id=w1"));
    ASSERT_TRUE(w.click(QStringLiteral("supportPanelBackup")));
    ASSERT_TRUE(test::waitUntil([&] { return hooks.notices.size() == 2; }));
    EXPECT_EQ(hooks.launched.last(), QStringLiteral("https://go.chat.test/chat/embed/?website_id=w1"));
    EXPECT_TRUE(hooks.notices.last().endsWith(QStringLiteral("https://go.chat.test/chat/embed/?website_id=w1")));

    ASSERT_TRUE(w.click(QStringLiteral("supportPanelCollapse")));
    // One call, with its argument true, which is what asks for the chat to be closed in the page
    // as well.
    EXPECT_EQ(host->property("closes").toList(), QVariantList{true});
}

} // namespace
} // namespace bw
