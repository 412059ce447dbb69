// The quick-fill form: a line read into its fields, the form's refusals, and
// the YAML it hands the page. Its log lines say what happened, never what
// the credentials are.

#include "models/records/app_log.h"
#include "rules/chain/chain_quick_fill_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace bw;

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const QString kRecognised = u("已识别,请核对后点「填入下方」");
const QString kNeedsProtocol =
    u("已识别地址,但这行没写协议 —— 请在下方选 SOCKS5 还是 HTTP(选错会连不上;供应商页面上通常标了)");

class QuickFill : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        form.setEditorFill([this](const QString &yaml) { filled.append(yaml); });
    }
    void TearDown() override { setAppLogListSink({}); }

    void fillForm(const char *protocol, const char *host, const char *port)
    {
        form.setProtocolText(QString::fromUtf8(protocol));
        form.setHost(QString::fromUtf8(host));
        form.setPort(QString::fromUtf8(port));
    }

    ChainProxyQuickFillModel form;
    QStringList filled;
    QStringList logs;
};

TEST_F(QuickFill, SmartParseFillsTheForm)
{
    const struct
    {
        const char *line;
        QString protocol;
        bool tls;
        QString status;
        const char *log;
    } cases[] = {
        {"socks5://alice:pw@1.2.3.4:1080", QStringLiteral("socks5"), false, kRecognised,
         "智能识别成功: protocol=socks5 needsProtocol=false hasAuth=true"},
        {"https://1.2.3.4:443", QStringLiteral("http"), true, kRecognised,
         "智能识别成功: protocol=http needsProtocol=false hasAuth=false"},
        {"  HTTPS://1.2.3.4:443", QStringLiteral("http"), true, kRecognised, "protocol=http"},
        {"http://1.2.3.4:443", QStringLiteral("http"), false, kRecognised, "protocol=http"},
        // A bare address says nothing of TLS, whatever its port.
        {"1.2.3.4:443", QString(), false, kNeedsProtocol,
         "智能识别成功: protocol=? needsProtocol=true hasAuth=false"},
    };
    for (const auto &c : cases) {
        form.setTls(!c.tls);
        form.setProtocolText(QStringLiteral("http"));
        form.setLine(QString::fromUtf8(c.line));
        logs.clear();
        form.smartParseExitLine();
        EXPECT_EQ(form.protocolText(), c.protocol) << c.line;
        EXPECT_EQ(form.tls(), c.tls) << c.line;
        EXPECT_EQ(form.host(), QStringLiteral("1.2.3.4")) << c.line;
        EXPECT_TRUE(form.expanded()) << c.line;
        EXPECT_EQ(form.status(), c.status) << c.line;
        EXPECT_FALSE(form.statusIsError()) << c.line;
        ASSERT_EQ(logs.size(), 1) << c.line;
        EXPECT_TRUE(logs[0].contains(u(c.log))) << logs[0].toStdString();
    }
    form.setLine(QStringLiteral("socks5://alice:p%40ss@1.2.3.4:1080"));
    form.smartParseExitLine();
    EXPECT_EQ(form.port(), QStringLiteral("1080"));
    EXPECT_EQ(form.username(), QStringLiteral("alice"));
    EXPECT_EQ(form.password(), QStringLiteral("p@ss"));
}

TEST_F(QuickFill, FailedParseClearsTheFieldsAndKeepsTheFormAsItWas)
{
    for (const bool expanded : {false, true}) {
        form.setLine(QStringLiteral("socks5://alice:pw@1.2.3.4:1080"));
        form.smartParseExitLine();
        form.setExpanded(expanded);
        form.setLine(QStringLiteral("vmess://abc"));
        logs.clear();
        form.smartParseExitLine();
        EXPECT_EQ(form.expanded(), expanded);
        for (const QString &field : {form.host(), form.port(), form.username(), form.password()})
            EXPECT_TRUE(field.isEmpty());
        EXPECT_FALSE(form.protocol());
        EXPECT_FALSE(form.tls());
        EXPECT_TRUE(form.statusIsError());
        EXPECT_TRUE(form.status()->startsWith(u("认不出这一行的协议。")));
        EXPECT_EQ(logs, QStringList{u("[APP] [proxy-chain] 智能识别失败: ") + *form.status()});
    }
}

TEST_F(QuickFill, FormRefusesWhatItCannotBuild)
{
    const struct
    {
        const char *protocol;
        const char *host;
        const char *port;
        const char *error;
    } cases[] = {
        {"", "1.2.3.4", "1080", "请先选择协议(SOCKS5 / HTTP)"},
        {"socks5", "   ", "1080", "请填写主机"},
        {"http", "1.2.3.4", "0", "端口无效,应为 1-65535 的整数"},
        {"http", "1.2.3.4", "", "端口无效,应为 1-65535 的整数"},
    };
    for (const auto &c : cases) {
        fillForm(c.protocol, c.host, c.port);
        form.fillYamlFromQuickForm();
        EXPECT_EQ(form.status(), u(c.error));
        EXPECT_TRUE(form.statusIsError());
    }
    EXPECT_TRUE(filled.isEmpty());
    EXPECT_EQ(form.host(), QStringLiteral("1.2.3.4")) << "a refusal keeps what the user typed";
}

TEST_F(QuickFill, FillHandsThePageTheYamlAndResetsTheForm)
{
    form.setLine(QStringLiteral("socks5://alice:pw@1.2.3.4:1080"));
    form.smartParseExitLine();
    form.setHost(QStringLiteral("  1.2.3.4  "));
    form.setProtocolText(QStringLiteral("http"));
    form.setTls(true);
    const QSignalSpy changes(&form, &ChainProxyQuickFillModel::changed);
    logs.clear();
    form.fillYamlFromQuickForm();
    ASSERT_EQ(filled.size(), 1);
    EXPECT_EQ(filled[0], QStringLiteral("name: \"1.2.3.4\"\ntype: http\nserver: \"1.2.3.4\"\nport: 1080\n"
                                        "username: \"alice\"\npassword: \"pw\"\ntls: true\n"));
    EXPECT_EQ(logs, QStringList{u("[APP] [proxy-chain] 快捷表单生成 YAML: type=http tls=true hasAuth=true")});
    for (const QString &field : {form.line(), form.host(), form.port(), form.username(), form.password()})
        EXPECT_TRUE(field.isEmpty());
    EXPECT_FALSE(form.protocol());
    EXPECT_FALSE(form.tls());
    EXPECT_FALSE(form.expanded());
    EXPECT_EQ(form.status(), u("已填入下方,请点「保存」"));
    EXPECT_FALSE(form.statusIsError());
    EXPECT_EQ(changes.count(), 1);

    // TLS left on from an http choice does not reach a socks5 node.
    fillForm("socks5", "h", "1");
    form.setTls(true);
    form.fillYamlFromQuickForm();
    ASSERT_EQ(filled.size(), 2);
    EXPECT_FALSE(filled[1].contains(QStringLiteral("tls")));
}

TEST_F(QuickFill, LogsNeverHoldTheCredentials)
{
    const QString secret = QStringLiteral("Sup3r-s3cret");
    for (const QString &line : {QStringLiteral("socks5://vendor-user:") + secret + QStringLiteral("@1.2.3.4:1080"),
                                QStringLiteral("1.2.3.4:1080:vendor-user:") + secret,
                                QStringLiteral("socks5://vendor-user:") + secret + QStringLiteral("@[::1"),
                                QStringLiteral("socks5://vendor-user:") + secret + QStringLiteral("@1.2.3.4:0")}) {
        form.setLine(line);
        form.smartParseExitLine();
    }
    fillForm("socks5", "1.2.3.4", "1080");
    form.setUsername(QStringLiteral("vendor-user"));
    form.setPassword(secret);
    form.fillYamlFromQuickForm();
    ASSERT_FALSE(logs.isEmpty());
    for (const QString &line : logs) {
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("vendor-user"))) << line.toStdString();
    }
}

TEST_F(QuickFill, TheLineHoldsOneLine)
{
    form.setLine(QStringLiteral("socks5://a:b@h:1\r\nsecond\nthird\r"));
    EXPECT_EQ(form.line(), QStringLiteral("socks5://a:b@h:1 second third "));
    form.setProtocolText(QStringLiteral("vmess"));
    EXPECT_FALSE(form.protocol());
}

} // namespace
