// The address other devices enter as their proxy: how it is written, what
// the card says without one, and what a copy does.

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/replaceable.h"
#include "settings/lan_address_card.h"
#include "support/recording_clipboard.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::test;

// The brackets keep the port apart from the colons of an IPv6 address: fe80::1 with 7890 becomes
// [fe80::1]:7890. An empty text and a missing value both give no address, not a lone port.
TEST(LanAddressText, AnIpv6AddressIsBracketedAndNoAddressGivesNothing)
{
    struct Row
    {
        std::optional<QString> ip;
        qint64 port;
        std::optional<QString> address;
    };
    const Row rows[] = {
        {QStringLiteral("192.168.1.5"), 7890, QStringLiteral("192.168.1.5:7890")},
        {QStringLiteral("fe80::1"), 7890, QStringLiteral("[fe80::1]:7890")},
        {QStringLiteral(""), 7890, std::nullopt},
        {std::nullopt, 7890, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(lanAddressText(row.ip, row.port), row.address) << row.ip.value_or("none").toStdString();
}

class LanAddressCardTest : public ::testing::Test
{
protected:
    // The sink drops the leading "[APP] " from each payload, so a check can start at the message's
    // own tag. It captures the fixture, so the destructor has to remove it.
    LanAddressCardTest() { setAppLogListSink([this](const Log &l) { logs.append(l.payload.mid(QStringLiteral("[APP] ").size())); }); }
    ~LanAddressCardTest() override { setAppLogListSink({}); }

    RecordingClipboard board;
    // The board is declared before the override that points to it, so it is still there when the
    // override is undone.
    const ScopedOverride<Clipboard *> useBoard{installedClipboard(), &board};
    ProviderContainer c;
    QStringList notices;
    QStringList logs;
    // The card comes last because it uses the container and its callback fills notices. A notice
    // is kept as text, slash and duration.
    LanAddressCardModel card{c, [this](const QString &text, int ms) { notices.append(text + u'/' + QString::number(ms)); }};
};

TEST_F(LanAddressCardTest, TheLineFollowsTheLocalIpAndThePort)
{
    EXPECT_EQ(card.line(), QStringLiteral("正在获取本机地址…"));
    EXPECT_FALSE(card.copyable());
    // A present but empty value means no address was found, while the unset one above means it is
    // still being looked for. The card has a separate line for each.
    c.set(localIpProvider, std::optional<QString>(QString()));
    EXPECT_EQ(card.line(), QStringLiteral("未检测到局域网连接，请确认本机已连接 Wi-Fi 或有线网络"));
    card.copy();
    EXPECT_TRUE(board.texts.isEmpty());
    int changes = 0;
    QObject::connect(&card, &LanAddressCardModel::changed, [&] { ++changes; });
    c.set(localIpProvider, std::optional<QString>(QStringLiteral("fe80::1")));
    ClashConfig config = c.read(patchClashConfigProvider);
    config.mixedPort = 7891;
    c.set(patchClashConfigProvider, config);
    // One notice for the address and one for the port: both are parts of the line.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(card.line(), QStringLiteral("[fe80::1]:7891"));
}

TEST_F(LanAddressCardTest, ACopyTellsTheUserAndARefusedOneIsOnlyLogged)
{
    c.set(localIpProvider, std::optional<QString>(QStringLiteral("10.0.0.2")));
    card.copy();
    // The port is the config's default, as this test sets none.
    EXPECT_EQ(board.texts, QStringList{QStringLiteral("10.0.0.2:7890")});
    EXPECT_EQ(notices, QStringList{QStringLiteral("本机地址已复制，可粘贴到其他设备的代理设置/2000")});
    board.accepts = false;
    card.copy();
    // The count is still that of the first copy, so the refused one gave no notice. The log line
    // begins with the fixed text, and what follows it is left open.
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(logs.last().startsWith(QStringLiteral("[lan-access] 复制本机地址失败: "))) << logs.join('\n').toStdString();
}
