// The dashboard's mode, TUN, switch and status cards without a window: the
// TUN card's state, the mode correction, the texts by plan, the speed and
// flag formats and the chart's points, and what the switches write.

#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "pages/dashboard/dashboard_cards.h"
#include "pages/dashboard/dashboard_cards_model.h"
#include "support/fake_app_controller.h"
#include "support/fake_page_neighbours.h"
#include "system_proxy/settlement_flags.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Each row is one decision of tunCardState, and the text and colour are then derived from the
// state it gave, so a wrong state fails all the way through. The rows also fix the precedence: the
// setting first, then whether there is a working connection, and last whether TUN is in effect.
TEST(TunCardStateTable, EveryInputAndItsState)
{
    const CoreRecoveryUiSnapshot idle;
    const CoreRecoveryUiSnapshot recovering{CoreRecoveryUiState::recovering, std::nullopt};
    struct Case
    {
        const char *name;
        bool setting;
        CoreStatus core;
        bool running;
        bool restricted;
        CoreRecoveryUiSnapshot recovery;
        bool tunInEffect;
        TunCardState expected;
        const char *text;
    };
    // In the first row the setting is off while TUN is in effect, and off wins. In the recovering
    // row TUN is in effect too, but recovery holds the card at pendingConnection. The two
    // restricted rows give the same states as their unrestricted twins.
    const Case cases[] = {
        {"setting off while connected", false, CoreStatus::connected, true, false, idle, true, TunCardState::off, ""},
        {"on while stopped", true, CoreStatus::connected, false, false, idle, false,
         TunCardState::pendingConnection, "等待连接"},
        {"on while the core connects", true, CoreStatus::connecting, true, false, idle, false,
         TunCardState::pendingConnection, "等待连接"},
        {"on while the core is gone", true, CoreStatus::disconnected, true, false, idle, false,
         TunCardState::pendingConnection, "等待连接"},
        {"on while recovering", true, CoreStatus::connected, true, false, recovering, true,
         TunCardState::pendingConnection, "等待连接"},
        {"connected, not yet in effect", true, CoreStatus::connected, true, false, idle, false,
         TunCardState::pendingCore, "尚未生效"},
        {"connected and in effect", true, CoreStatus::connected, true, false, idle, true, TunCardState::on, "已开启"},
        {"degraded counts as connected", true, CoreStatus::connected, true, true, idle, false,
         TunCardState::pendingCore, "尚未生效"},
        {"restricted but in effect", true, CoreStatus::connected, true, true, idle, true, TunCardState::on, "已开启"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The literal false and true are the same for every row; the table varies the other six
        // inputs.
        const TunCardState state =
            tunCardState(c.setting, c.core, false, true, c.running, c.restricted, c.recovery, c.tunInEffect);
        EXPECT_EQ(state, c.expected);
        EXPECT_EQ(tunStatusText(state), QString::fromUtf8(c.text));
        // The colour is either a hex value or the name of a theme role, and on is the one state
        // with a fixed colour.
        EXPECT_EQ(tunStateColor(state), state == TunCardState::on ? QStringLiteral("#FF388E3C")
                                                                  : QStringLiteral("onSurfaceVariant"));
    }
}

TEST(ProxyModeTexts, RuleIsNeutralGlobalWarnsInOrange)
{
    EXPECT_EQ(offeredModes(), (QList<Mode>{Mode::rule, Mode::global}));
    // Direct is not among the offered modes, so the card shows rule in its place.
    EXPECT_EQ(shownProxyMode(Mode::direct), Mode::rule);
    EXPECT_EQ(shownProxyMode(Mode::global), Mode::global);
    EXPECT_EQ(proxyModeDescription(Mode::rule), QStringLiteral("智能分流，国内直连、海外代理（推荐日常使用）"));
    EXPECT_EQ(proxyModeDescriptionColor(Mode::rule), QStringLiteral("onSurfaceVariant"));
    EXPECT_TRUE(proxyModeDescription(Mode::global).startsWith(QStringLiteral("所有流量都将走代理。")));
    EXPECT_TRUE(proxyModeDescription(Mode::global).endsWith(QStringLiteral("更推荐使用下方虚拟网卡 (TUN)。")));
    EXPECT_EQ(proxyModeDescriptionColor(Mode::global), QStringLiteral("#FFF57C00"));
}

TEST(ModeAccentColour, MixesTowardTheContrastAndKeepsItPerRecord)
{
    // 30 % of the way from 0x64 to black is 0x46; toward white 0x93 (146.5 rounded).
    EXPECT_EQ(towardContrast(0xFF646464u, 0.3, false), 0xFF464646u);
    // 0x64 is 100, and 30 % of the 155 left to white is 46.5. The sum of 146.5 rounds up to 147,
    // which is 0x93.
    EXPECT_EQ(towardContrast(0xFF646464u, 0.3, true), 0xFF939393u);
    // The alpha of 0x80 is kept and only the channels move: 20 % of 255 is 51, or 0x33.
    EXPECT_EQ(towardContrast(0x80000000u, 0.2, true), 0x80333333u);

    ScaleRecord record;
    // The key chooses both the source colour and the amount. This one takes the first colour and
    // moves it 30 %, from 100 to 70 or 0x46; the black passed second plays no part.
    const quint32 first = modeAccentColour(&record, QString::fromLatin1(kDarken3PrimaryContainer), 0xFF646464u,
                                           0xFF000000u, false);
    EXPECT_EQ(first, 0xFF464646u);
    EXPECT_EQ(record.colorCache.value(QString::fromLatin1(kDarken3PrimaryContainer)), first);
    // A kept colour is not derived again, even from other inputs.
    EXPECT_EQ(modeAccentColour(&record, QString::fromLatin1(kDarken3PrimaryContainer), 0xFFFFFFFFu, 0, true), first);
    // With no record the colour is derived and kept nowhere. This key takes the second colour and
    // moves it 20 % toward black: 100 becomes 80, or 0x50.
    EXPECT_EQ(modeAccentColour(nullptr, QString::fromLatin1(kDarken2SecondaryContainer), 0, 0xFF646464u, false),
              0xFF505050u);
}

TEST(TunTexts, MeteredPlansWarnOfTrafficOthersOfSlowSites)
{
    EXPECT_EQ(tunShortDescription(true), QStringLiteral("接管所有应用的流量，可能增加流量消耗"));
    EXPECT_EQ(tunShortDescription(false), QStringLiteral("接管所有应用的流量，可能影响国内网站速度"));
    EXPECT_TRUE(tunDescription(true).endsWith(QStringLiteral("可能增加流量消耗。")));
    EXPECT_TRUE(tunDescription(false).endsWith(QStringLiteral("可能影响国内网站速度。")));
    // Cuts off the two endings checked above, 9 and 11 characters with their full stops, to show
    // that the plans share the rest of the sentence.
    EXPECT_EQ(tunDescription(true).chopped(9), tunDescription(false).chopped(11));
}

TEST(FormatSpeed, BothDirectionsPerSecond)
{
    struct Case
    {
        qint64 up;
        qint64 down;
        const char *text;
    };
    // Units step at 1024, so 1023 is still bytes and 1024 is 1KB. A fraction is shown only where
    // there is one: 1536 gives 1.5KB, but 1048576 gives 1MB.
    const Case cases[] = {
        {0, 0, "↑ 0B/s   ↓ 0B/s"},
        {1536, 1048576, "↑ 1.5KB/s   ↓ 1MB/s"},
        {1023, 1024, "↑ 1023B/s   ↓ 1KB/s"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatSpeed(Traffic{c.up, c.down}), QString::fromUtf8(c.text)) << c.text;
    // The same scaling for a single amount, without an arrow or the per-second ending.
    EXPECT_EQ(formatTrafficPair(1536), QStringLiteral("1.5KB"));
}

TEST(CountryFlagEmoji, TwoLettersBecomeAFlagAnythingElseStays)
{
    const QString japan = QString::fromUtf8("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
    struct Case
    {
        const char *code;
        QString expected;
    };
    // Case does not matter for a two-letter code, but a text of another length comes back
    // untouched. The empty row holds for a null or an empty result, since QString compares the two
    // as equal.
    const Case cases[] = {
        {"jp", japan},
        {"JP", japan},
        {"Jp", japan},
        {"JPN", QStringLiteral("JPN")},
        {"", QString()},
        {"j", QStringLiteral("j")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(countryFlagEmoji(QString::fromLatin1(c.code)), c.expected) << c.code;
}

TEST(NetworkSpeedPoints, TwoLeadingZerosThenOnePointPerSample)
{
    EXPECT_EQ(networkSpeedPoints({}), (QList<QPointF>{{0, 0}, {1, 0}}));
    // The sample's two directions are added, 3 + 4 = 7, and its x is its index plus the two
    // leading points.
    EXPECT_EQ(networkSpeedPoints({Traffic{3, 4}}), (QList<QPointF>{{0, 0}, {1, 0}, {2, 7}}));
    QList<Traffic> thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(Traffic{i, 1});
    const QList<QPointF> points = networkSpeedPoints(thirty);
    // An ASSERT, because a fixed index follows. Sample 29 lands at x = 31 with 29 + 1 = 30, sample
    // 0 at x = 2 with 0 + 1 = 1.
    ASSERT_EQ(points.size(), 32);
    EXPECT_EQ(points.last(), QPointF(31, 30));
    EXPECT_EQ(points[2], QPointF(2, 1));
}

TEST(CoreMemoryAnswer, DecimalTextOrNothing)
{
    struct Case
    {
        const char *answer;
        qint64 bytes;
    };
    // Spaces around the number are dropped. A unit, a minus sign, other text or an empty answer
    // gives 0, so 0 stands for no usable figure.
    const Case cases[] = {{"123456", 123456}, {" 42 ", 42}, {"", 0}, {"12 MB", 0}, {"-5", 0}, {"abc", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(parseCoreMemory(QString::fromLatin1(c.answer)), c.bytes) << c.answer;
    // This one measures the running test process, so all that can be said of it is that it is
    // above zero.
    EXPECT_GT(residentMemoryBytes(), 0);
}

// The model is created in SetUp, after the fakes for the controller, the account session and the
// recovery exist, and is destroyed before them and the container. Tests write providers or fakes
// and read the card values back from the model.
class DashboardCardsModelTest : public ::testing::Test
{
protected:
    void SetUp() override { model = std::make_unique<DashboardCardsModel>(c); }
    void setMode(Mode mode)
    {
        // Changes a copy of the stored config, so the fields other than the mode keep their
        // values.
        ClashConfig config = c.read(patchClashConfigProvider);
        config.mode = mode;
        c.set(patchClashConfigProvider, config);
    }
    // Sets everything the card needs to count as connected, leaving inEffect to decide between
    // pendingCore and on. It does not touch the TUN setting, which must be on already.
    void connectWithTun(bool inEffect)
    {
        c.set(initProvider, true);
        c.set(coreStatusProvider, CoreStatus::connected);
        c.set(runTimeProvider, std::optional<qint64>(1000));
        c.set(realTunEnableProvider, inEffect);
    }

    ProviderContainer c;
    test::FakeAppController controller;
    test::FakeAccountSession session;
    test::FakeCoreRecovery recovery;
    std::unique_ptr<DashboardCardsModel> model;
};

TEST_F(DashboardCardsModelTest, AStoredDirectModeShowsRuleAndIsCorrectedOnceAfterTheFrame)
{
    setMode(Mode::direct);
    EXPECT_EQ(model->mode(), QStringLiteral("rule"));
    EXPECT_EQ(model->modeDescription(), proxyModeDescription(Mode::rule));
    EXPECT_TRUE(model->modeCorrectionPending());
    // Reading the mode shows rule but asks the controller for nothing; the correction waits for
    // frameDrawn().
    EXPECT_TRUE(controller.calls.isEmpty());

    model->frameDrawn();
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("changeMode:rule")});
    // The double does not land the change: further frames of the same build
    // ask nothing more.
    model->frameDrawn();
    EXPECT_EQ(controller.calls.size(), 1);

    setMode(Mode::global);
    EXPECT_EQ(model->mode(), QStringLiteral("global"));
    EXPECT_EQ(model->modeDescriptionColor(), QStringLiteral("#FFF57C00"));
    // Storing an offered mode ends the correction, so the next frame has nothing to ask for.
    EXPECT_FALSE(model->modeCorrectionPending());
    model->frameDrawn();
    EXPECT_EQ(controller.calls.size(), 1);
}

TEST_F(DashboardCardsModelTest, ChoosingAModeAsksTheControllerOnlyForAnotherOfferedOne)
{
    // Three choices that must ask nothing: the mode already shown, a real mode that is not
    // offered, and a name that is no mode.
    model->chooseMode(QStringLiteral("rule"));
    model->chooseMode(QStringLiteral("direct"));
    model->chooseMode(QStringLiteral("bogus"));
    EXPECT_TRUE(controller.calls.isEmpty());
    model->chooseMode(QStringLiteral("global"));
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("changeMode:global")});
}

TEST_F(DashboardCardsModelTest, TheTunCardFollowsItsInputs)
{
    EXPECT_EQ(model->tunState(), QStringLiteral("off"));
    // The setting goes on with nothing connected yet, so the card waits for a connection and not
    // for the core.
    model->setSwitch(QStringLiteral("tun"), true);
    EXPECT_TRUE(model->tunSetting());
    EXPECT_EQ(model->tunState(), QStringLiteral("pendingConnection"));
    connectWithTun(false);
    EXPECT_EQ(model->tunState(), QStringLiteral("pendingCore"));
    // An unconfirmed system proxy does not count as a lost connection, so the card stays where it
    // was.
    c.set(systemProxyUnconfirmedProvider, true);
    EXPECT_EQ(model->tunState(), QStringLiteral("pendingCore"));
    c.set(realTunEnableProvider, true);
    EXPECT_EQ(model->tunState(), QStringLiteral("on"));
    // TUN is still in effect and the core still connected; recovery alone takes the card back to
    // waiting.
    recovery.set({CoreRecoveryUiState::recovering, std::nullopt});
    EXPECT_EQ(model->tunState(), QStringLiteral("pendingConnection"));
}

TEST_F(DashboardCardsModelTest, TheTunTextsFollowThePlanAndTheSignOut)
{
    UserInfo user;
    user.planType = QStringLiteral("EF");
    // Set before signing in, so it is in place when the model learns of the new user.
    session.metered = true;
    session.signIn(user);
    EXPECT_EQ(model->tunShortDescription(), tunShortDescription(true));
    EXPECT_EQ(model->tunDescription(), tunDescription(true));
    // The test never sets metered back, so it is the missing user that brings the texts for plans
    // without metering.
    session.signIn(std::nullopt);
    EXPECT_EQ(model->tunShortDescription(), tunShortDescription(false));
    EXPECT_EQ(model->tunDescription(), tunDescription(false));
}

TEST_F(DashboardCardsModelTest, EachSwitchWritesOnlyItsField)
{
    ClashConfig config = c.read(patchClashConfigProvider);
    // Values planted next to the TUN switch: a write that replaced the whole config instead of one
    // field would lose them and fail the comparison below.
    config.tun.device = QStringLiteral("utun9");
    config.tun.stack = TunStack::gvisor;
    config.mixedPort = 7999;
    c.set(patchClashConfigProvider, config);
    // Copies taken before any switch is used; the expected results are built from them.
    const NetworkProps network = c.read(networkSettingProvider);
    const VpnProps vpn = c.read(vpnSettingProvider);

    model->setSwitch(QStringLiteral("tun"), true);
    ClashConfig expected = config;
    expected.tun.enable = true;
    // Compares the whole config, so a change to any other field fails too.
    EXPECT_EQ(c.read(patchClashConfigProvider), expected);
    EXPECT_EQ(c.read(networkSettingProvider), network);

    struct Case
    {
        const char *name;
        std::function<bool()> field;
    };
    const Case cases[] = {
        {"systemProxy", [&] { return c.read(networkSettingProvider).systemProxy; }},
        {"autoSetSystemDns", [&] { return c.read(networkSettingProvider).autoSetSystemDns; }},
        {"vpnEnable", [&] { return c.read(vpnSettingProvider).enable; }},
        {"vpnSystemProxy", [&] { return c.read(vpnSettingProvider).systemProxy; }},
    };
    for (const Case &s : cases) {
        SCOPED_TRACE(s.name);
        // Flips whatever the field holds, so the test does not depend on the defaults. The field
        // is read afresh through the container before and after.
        const bool before = s.field();
        model->setSwitch(QString::fromLatin1(s.name), !before);
        EXPECT_EQ(s.field(), !before);
    }
    // Two switches write to this one object, so it must now differ from the copy in exactly these
    // two fields: the second write may not undo the first.
    NetworkProps network2 = network;
    network2.systemProxy = !network.systemProxy;
    network2.autoSetSystemDns = !network.autoSetSystemDns;
    EXPECT_EQ(c.read(networkSettingProvider), network2);
    VpnProps vpn2 = vpn;
    vpn2.enable = !vpn.enable;
    vpn2.systemProxy = !vpn.systemProxy;
    EXPECT_EQ(c.read(vpnSettingProvider), vpn2);
    // None of the four switches above may have reached the config that holds the TUN setting.
    EXPECT_EQ(c.read(patchClashConfigProvider), expected);

    model->setTunStack(QStringLiteral("system"));
    expected.tun.stack = TunStack::system;
    EXPECT_EQ(c.read(patchClashConfigProvider), expected);
    // An unknown stack name is ignored and the stack chosen just before stays.
    model->setTunStack(QStringLiteral("nonsense"));
    EXPECT_EQ(c.read(patchClashConfigProvider), expected);
}

TEST_F(DashboardCardsModelTest, TheStatusCardsReadTheirProviders)
{
    EXPECT_EQ(model->speedText(), QStringLiteral("↑ 0B/s   ↓ 0B/s"));
    // With no samples the chart still has its two leading zero points.
    EXPECT_EQ(model->speedPoints().size(), 2);
    // Forty samples go in and thirty are drawn: 10 to 39 sit at x = 2 to 31 behind the two leading
    // points, 32 in all.
    for (int i = 0; i < 40; ++i)
        appendAnnounced(c, trafficsProvider, Traffic{i, 0});
    const QVariantList points = model->speedPoints();
    ASSERT_EQ(points.size(), 32);
    // The newest thirty samples: the last is 39.
    EXPECT_EQ(points.last().toPointF(), QPointF(31, 39));
    EXPECT_EQ(model->speedText(), QStringLiteral("↑ 39B/s   ↓ 0B/s"));

    // An optional holding nothing means still loading, an empty string means there is no address,
    // and any other text is the address.
    EXPECT_EQ(model->localIpState(), QStringLiteral("loading"));
    c.set(localIpProvider, std::optional<QString>(QString()));
    EXPECT_EQ(model->localIpState(), QStringLiteral("none"));
    c.set(localIpProvider, std::optional<QString>(QStringLiteral("192.168.1.5")));
    EXPECT_EQ(model->localIpState(), QStringLiteral("ip"));
    EXPECT_EQ(model->localIp(), QStringLiteral("192.168.1.5"));

    // The code is stored in lower case, and the flag matches that of the upper-case one.
    c.set(networkDetectionProvider, NetworkDetectionState{false, IpInfo{QStringLiteral("1.2.3.4"), QStringLiteral("jp")}});
    EXPECT_TRUE(model->detectionHasInfo());
    EXPECT_EQ(model->detectionFlag(), countryFlagEmoji(QStringLiteral("JP")));
    // Detection that ended without a result shows neither information nor loading, which keeps it
    // apart from one still under way.
    c.set(networkDetectionProvider, NetworkDetectionState{false, std::nullopt});
    EXPECT_FALSE(model->detectionHasInfo());
    EXPECT_FALSE(model->detectionLoading());
}

} // namespace
} // namespace bw
