// The chain page's quick-fill card in a real (offscreen) window, driven by
// its controls' objectNames.

#include "rules/chain/chain_proxy_page_qml.h"
#include "rules/chain/chain_quick_fill_model.h"
#include "support/qml_window.h"

namespace bw {
namespace {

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
        form.setEditorFill([this](const QString &yaml) { filled.append(yaml); });
        w.engine->rootContext()->setContextProperty(QStringLiteral("quickForm"), &form);
        ASSERT_TRUE(w.load(QString::fromLatin1(kCardWindow)));
    }
    QString textOf(const char *name) const { return w.item(QString::fromLatin1(name))->property("text").toString(); }
    void typeInto(const char *name, const QString &text)
    {
        ASSERT_TRUE(w.click(QString::fromLatin1(name)));
        for (const QChar c : text)
            QTest::keyClick(w.window.get(), c.toLatin1());
    }

    ChainProxyQuickFillModel form;
    QStringList filled;
    test::QmlWindow w{QStringLiteral(BW_QML_MODULE_DIR "/Brindlewave")};
};

TEST_F(QuickFillCardTest, RecognisedLineOpensTheFormAndFillsTheEditor)
{
    EXPECT_FALSE(w.shown(QStringLiteral("quickFillForm")));
    EXPECT_FALSE(w.shown(QStringLiteral("quickFillStatus")));
    EXPECT_EQ(textOf("quickFillToggle"), QStringLiteral("手动填写"));

    typeInto("quickFillLine", QStringLiteral("https://alice:pw@1.2.3.4:8443"));
    EXPECT_EQ(form.line(), QStringLiteral("https://alice:pw@1.2.3.4:8443"));
    ASSERT_TRUE(w.click(QStringLiteral("quickFillRecognise")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("quickFillForm")); }));
    EXPECT_EQ(textOf("quickFillToggle"), QStringLiteral("收起"));
    EXPECT_EQ(textOf("quickFillHost"), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(textOf("quickFillPort"), QStringLiteral("8443"));
    EXPECT_EQ(textOf("quickFillUsername"), QStringLiteral("alice"));
    EXPECT_EQ(textOf("quickFillStatus"), QString::fromUtf8("已识别,请核对后点「填入下方」"));
    EXPECT_TRUE(w.item(QStringLiteral("quickFillHttp"))->property("checked").toBool());
    ASSERT_TRUE(w.shown(QStringLiteral("quickFillTls")));
    EXPECT_TRUE(w.item(QStringLiteral("quickFillTls"))->property("checked").toBool());

    // TLS belongs to HTTP only: choosing SOCKS5 hides it.
    ASSERT_TRUE(w.click(QStringLiteral("quickFillSocks5")));
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("quickFillTls")); }));
    EXPECT_EQ(form.protocolText(), QStringLiteral("socks5"));

    typeInto("quickFillPassword", QStringLiteral("!"));
    ASSERT_TRUE(w.click(QStringLiteral("quickFillFill")));
    ASSERT_EQ(filled.size(), 1);
    EXPECT_EQ(filled[0], QStringLiteral("name: \"1.2.3.4\"\ntype: socks5\nserver: \"1.2.3.4\"\nport: 8443\n"
                                        "username: \"alice\"\npassword: \"pw!\"\n"));
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("quickFillForm")); }));
    EXPECT_TRUE(textOf("quickFillLine").isEmpty());
    EXPECT_EQ(textOf("quickFillStatus"), QString::fromUtf8("已填入下方,请点「保存」"));
}

TEST_F(QuickFillCardTest, EnterRecognisesAndErrorsShowInTheStatusLine)
{
    typeInto("quickFillLine", QStringLiteral("vmess://x"));
    QTest::keyClick(w.window.get(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("quickFillStatus")); }));
    EXPECT_TRUE(textOf("quickFillStatus").startsWith(QString::fromUtf8("认不出这一行的协议。")));
    EXPECT_TRUE(form.statusIsError());
    EXPECT_FALSE(w.shown(QStringLiteral("quickFillForm"))) << "a failure leaves the form closed as it was";

    ASSERT_TRUE(w.click(QStringLiteral("quickFillToggle")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("quickFillForm")); }));
    ASSERT_TRUE(w.click(QStringLiteral("quickFillFill")));
    EXPECT_EQ(form.status(), QString::fromUtf8("请先选择协议(SOCKS5 / HTTP)"));
    EXPECT_TRUE(filled.isEmpty());

    ASSERT_TRUE(w.click(QStringLiteral("quickFillPaste")));
    EXPECT_EQ(w.get("pastes").toInt(), 1);
}

} // namespace
} // namespace bw
