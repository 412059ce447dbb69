// The chain page's cards in a real (offscreen) window, for each input state.

#include "rules/chain/chain_cards.h"
#include "rules/chain/chain_cards_qml.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QDateTime>

namespace bw {
namespace {

// Tests the field map built for a saved exit node, then the cards that show it inside a real
// window. The window's root properties are the inputs, set from C++ with setProperty, and its
// handlers only record what the cards signal: toggles collects values, clears and pastes count
// clicks. The nodes built here carry a password and a uuid in their raw fields, so the tests can
// check that neither reaches the map or the screen.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 460; height: 1900; visible: true
        property var node: ({})
        property bool chainOn: false
        property bool saved: false
        property string pasteError: ""
        property string message: ""
        property string tone: ""
        property var toggles: []
        property int clears: 0
        property int pastes: 0
        Column {
            width: parent.width - 20
            x: 10
            spacing: 10
            ChainProxyWarningBanner {}
            ChainProxySwitchCard {
                chainEnabled: chainOn
                saved: window.saved
                onToggle: (v) => toggles = toggles.concat([v])
            }
            ChainProxyPurposeCard {}
            SavedExitNodeCard { node: window.node; onClear: clears++ }
            ExitNodePasteCard { errorText: pasteError; onPasteFromClipboard: pastes++ }
            ChainProxyMessageBox { message: window.message; tone: window.tone; visible: message.length > 0 }
            ChainProxyUsageCard {}
        }
        id: window
    }
)";

// The two secrets are written after the caller's fields, so they are present whatever `raw` held;
// it is taken by value and the caller's object stays as it was.
ChainExitNode node(const QString &type, bool allowUdpDirect, Json raw)
{
    ChainExitNode n;
    n.type = type;
    n.server = "10.0.0.1";
    n.port = 1080;
    raw["password"] = "hunter2-secret";
    raw["uuid"] = "5f1e0c3a-uuid";
    n.rawProxyFields = raw;
    n.allowUdpDirect = allowUdpDirect;
    return n;
}

TEST(ChainCardFieldsTest, UnnamedUntestedNodesAndTheUdpRow)
{
    ChainExitNode plain = node("socks5", false, Json{{"udp", true}});
    QVariantMap fields = savedExitNodeCardFields(plain);
    EXPECT_EQ(fields["title"], "已保存的出口节点");
    EXPECT_EQ(fields["lastTest"], "未测试");
    EXPECT_EQ(fields["address"], "10.0.0.1:1080");
    EXPECT_EQ(fields["protocol"], "socks5");

    plain.displayName = "home";
    // Built from local time and expected back as local time, so the check doesn't depend on the
    // machine's zone.
    plain.lastTestEpochMs = QDateTime(QDate(2025, 3, 7), QTime(9, 5)).toMSecsSinceEpoch();
    fields = savedExitNodeCardFields(plain);
    EXPECT_EQ(fields["title"], "home");
    EXPECT_EQ(fields["lastTest"], "2025-03-07 09:05") << "the test time is local";

    // The warning needs both consent and a node that can't carry UDP. http is warned about even
    // when its fields claim udp, while ss follows its udp field.
    const struct
    {
        const char *name;
        ChainExitNode node;
        bool warned;
    } cases[] = {
        {"http with consent", node("http", true, Json::object()), true},
        {"http without consent", node("http", false, Json::object()), false},
        {"http that claims udp", node("http", true, Json{{"udp", true}}), true},
        {"socks5 with udp", node("socks5", true, Json{{"udp", true}}), false},
        {"ss with udp", node("ss", true, Json{{"udp", true}}), false},
        {"ss without udp", node("ss", true, Json{{"udp", false}}), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(savedExitNodeCardFields(c.node)["udpDirect"].toBool(), c.warned) << c.name;

    // Iterating a QVariantMap yields its values, so the keys aren't checked. Looking for "uuid"
    // works because the planted value ends in it.
    for (const QVariant &value : savedExitNodeCardFields(node("vmess", true, Json::object())))
        EXPECT_FALSE(value.toString().contains("hunter2") || value.toString().contains("uuid"));
}

class ChainCardsQmlTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Comes before the load because the window's text uses the card types.
        registerChainCardQmlTypes();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // loaded window.
        ASSERT_TRUE(w.load(QString::fromUtf8(kWindow)));
    }
    // A missing or hidden item gives an empty string, so a match with a non-empty text also proves
    // that the item is visible.
    QString text(const char *name) const
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i != nullptr && i->isVisible() ? i->property("text").toString() : QString();
    }
    // Every text the window shows, for a look over all of it.
    QStringList shownTexts(QQuickItem *from) const
    {
        QStringList out;
        // Hidden items end the descent, since their children aren't shown either.
        if (!from->isVisible())
            return out;
        const QVariant t = from->property("text");
        if (t.isValid() && !t.toString().isEmpty())
            out.append(t.toString());
        for (QQuickItem *child : from->childItems())
            out += shownTexts(child);
        return out;
    }

    // gtest builds a new fixture for each test, so properties and click counts don't carry over.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(ChainCardsQmlTest, TheSwitchCardFollowsItsInputsAndNeverRefuses)
{
    // The first row has the chain on with nothing saved: being on decides the text before `saved`
    // is looked at.
    const struct
    {
        bool on, saved;
        QString title, body;
    } cases[] = {
        {true, false, "链式代理已启用", "主代理列表多出一个「🏠 自定义出口」组，选择后流量会经我们的节点转发到你的出口节点。"},
        {false, true, "启用链式代理", "已保存出口节点。打开后会先弹确认对话框，不会立即改变现有连接。"},
        {false, false, "启用链式代理", "需先在下方粘贴一段出口节点 YAML 并保存，再回到这里打开开关。"},
    };
    for (const auto &c : cases) {
        w.window->setProperty("chainOn", c.on);
        w.window->setProperty("saved", c.saved);
        EXPECT_EQ(text("chainSwitchTitle"), c.title);
        EXPECT_EQ(text("chainSwitchText"), c.body);
    }
    // The loop leaves both inputs false, so this clicks an off switch with no node saved, and the
    // card must still signal. The handler records the value without changing chainOn.
    ASSERT_TRUE(w.click("chainProxySwitch"));
    EXPECT_EQ(w.get("toggles").toList(), QVariantList{true});
    EXPECT_FALSE(w.item("chainProxySwitch")->property("checked").toBool()) << "the page decides, not the card";
}

TEST_F(ChainCardsQmlTest, TheSavedNodeShowsOnlyItsNamedFields)
{
    ChainExitNode saved = node("http", true, Json::object());
    saved.displayName = "<b>home</b>";
    w.window->setProperty("node", savedExitNodeCardFields(saved));
    w.window->setProperty("message", "链路探测失败：127.0.0.1：超时");
    w.window->setProperty("tone", "error");
    w.window->setProperty("pasteError", "YAML 格式不合法：x");
    w.frame();
    EXPECT_EQ(text("savedExitNodeTitle"), "<b>home</b>");
    // The text property holds the raw name in any format, so only textFormat shows that the tags
    // aren't rendered as markup.
    EXPECT_EQ(w.item("savedExitNodeTitle")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(w.shown("savedExitNodeUdpWarning"));
    EXPECT_EQ(text("exitNodePasteError"), "YAML 格式不合法：x");
    // Runs while the node, the message and the paste error are all set, so their texts are
    // searched too.
    for (const QString &shown : shownTexts(w.window->contentItem()))
        EXPECT_FALSE(shown.contains("hunter2") || shown.contains("5f1e0c3a")) << shown.toStdString();
    w.saveShot("chain_cards.png");

    // A socks5 node with udp clears the warning, and an empty error text must hide its line.
    w.window->setProperty("node", savedExitNodeCardFields(node("socks5", true, Json{{"udp", true}})));
    w.window->setProperty("pasteError", "");
    EXPECT_FALSE(w.shown("savedExitNodeUdpWarning"));
    EXPECT_FALSE(w.shown("exitNodePasteError"));
    ASSERT_TRUE(w.click("savedExitNodeClear"));
    ASSERT_TRUE(w.click("exitNodePasteFromClipboard"));
    // Both counters start at 0, so 1 in each means that each button signalled once and reached its
    // own handler.
    EXPECT_EQ(w.get("clears").toInt(), 1);
    EXPECT_EQ(w.get("pastes").toInt(), 1);
}

} // namespace
} // namespace bw
