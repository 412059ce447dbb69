#include "core/port_probe.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "support/run_task.h"
#include "system_proxy/reapply_card.h"
#include "system_proxy/settlement_flags.h"
#include "support/build_paths.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::test;

namespace {

const StateProvider<ProxyState> cardProxyState{"cardProxyState", ProxyState(), Lifetime::lasting};

struct Notice
{
    QString text;
    int ms = 0;
};

class ReapplyCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_container.set(cardProxyState, ProxyState{true, true, {QStringLiteral("intra.example")}, 7890});
        QObject::connect(&m_card, &ReapplySystemProxyCard::notice, [this](const QString &text, int ms) {
            m_notices.push_back({text, ms});
        });
    }

    ReapplyWrites writes()
    {
        auto record = [this](bool elevated) {
            return [this, elevated](QStringList bypass, int port) -> QCoro::Task<ProxyWriteOutcome> {
                m_calls.push_back({elevated, bypass, port});
                co_return m_outcome;
            };
        };
        return ReapplyWrites{record(true), record(false)};
    }

    void press() { runTask(m_card.press()); }

    struct Call
    {
        bool elevated;
        QStringList bypass;
        int port;
    };
    ProviderContainer m_container{
        {proxyStateProvider.overrideWith([](Ref &ref) { return ref.watch(cardProxyState); })}};
    ProxyWriteOutcome m_outcome;
    std::vector<Call> m_calls;
    std::vector<Notice> m_notices;
    ReapplySystemProxyCard m_card{m_container, writes()};
};

} // namespace

TEST_F(ReapplyCardTest, ShownOnlyWhileTheGateIsOpen)
{
    struct Row
    {
        const char *name;
        std::function<void(ProviderContainer &, ReapplySystemProxyCard &)> arrange;
        bool shown;
    };
    const Row rows[] = {
        {"started in system-proxy mode", [](ProviderContainer &, ReapplySystemProxyCard &) {}, true},
        {"stopped",
         [](ProviderContainer &c, ReapplySystemProxyCard &) {
             c.set(cardProxyState, ProxyState{false, true, {}, 7890});
         },
         false},
        {"system proxy off",
         [](ProviderContainer &c, ReapplySystemProxyCard &) {
             c.set(cardProxyState, ProxyState{true, false, {}, 7890});
         },
         false},
        {"managed", [](ProviderContainer &, ReapplySystemProxyCard &card) { card.setManaged(true); }, false},
        {"TUN, no elevation needed",
         [](ProviderContainer &c, ReapplySystemProxyCard &) { c.set(realTunEnableProvider, true); }, false},
        {"TUN, elevation needed",
         [](ProviderContainer &c, ReapplySystemProxyCard &) {
             c.set(realTunEnableProvider, true);
             c.set(systemProxyNeedsElevationProvider, true);
         },
         true},
        {"elevated but unconfirmed",
         [](ProviderContainer &c, ReapplySystemProxyCard &) { c.set(systemProxyElevatedUnconfirmedProvider, true); },
         false},
        {"shadowed flag",
         [](ProviderContainer &c, ReapplySystemProxyCard &) { c.set(systemProxyShadowedProvider, true); }, false},
        {"shadowed finding",
         [](ProviderContainer &, ReapplySystemProxyCard &card) { card.setShadowedByAutoConfig(true); }, false},
    };
    for (const Row &row : rows) {
        ProviderContainer c{{proxyStateProvider.overrideWith([](Ref &ref) { return ref.watch(cardProxyState); })}};
        c.set(cardProxyState, ProxyState{true, true, {}, 7890});
        ReapplySystemProxyCard card(c, writes());
        row.arrange(c, card);
        EXPECT_EQ(card.shown(), row.shown) << row.name;
    }

    EXPECT_EQ(m_card.buttonText(), QStringLiteral("重新应用系统代理"));
    m_card.setSystemProxyProblem(true);
    EXPECT_TRUE(m_card.emphasised());
    EXPECT_EQ(m_card.title(), QStringLiteral("系统代理可能未生效"));
    EXPECT_EQ(m_card.buttonText(), QStringLiteral("重新应用"));
}

TEST_F(ReapplyCardTest, GateClosedAtTheClickWritesNothing)
{
    ASSERT_TRUE(m_card.shown());
    m_container.set(cardProxyState, ProxyState{false, true, {}, 7890});
    press();
    m_container.set(cardProxyState, ProxyState{true, true, {}, 7890});
    m_container.set(systemProxyNeedsElevationProvider, true);
    m_card.setManaged(true);
    press();
    EXPECT_TRUE(m_calls.empty());
    ASSERT_EQ(m_notices.size(), 2u);
    EXPECT_EQ(m_notices[0].text, QStringLiteral("当前不是系统代理模式或端口被占用,已跳过"));
    EXPECT_EQ(m_notices[1].text, QStringLiteral("当前无法重新应用（端口被占用或由组织策略控制）"));
    EXPECT_EQ(m_notices[0].ms, 4000);
    EXPECT_FALSE(m_card.busy());
}

TEST_F(ReapplyCardTest, ElevatedOutcomesSetTheFlagsAndTellTheUser)
{
    struct Row
    {
        const char *name;
        ProxyWriteOutcome outcome;
        // needsElevation, unconfirmed, shadowed, elevatedUnconfirmed afterwards.
        bool needs, unconfirmed, shadowed, elevatedUnconfirmed;
        QString notice;
        int ms;
    };
    const Row rows[] = {
        {"ok",
         {true, true, true, false, false},
         false,
         false,
         false,
         false,
         QStringLiteral("已重新应用系统代理"),
         3000},
        {"shadowed",
         {false, true, false, false, true},
         false,
         true,
         true,
         false,
         QStringLiteral(
             "系统开启了「自动代理配置/自动代理发现」,盖过了本应用的代理。请在系统设置关闭这两项,或改用虚拟网卡"),
         6000},
        {"authorised, not in effect",
         {false, true, false, false, false},
         false,
         true,
         false,
         true,
         QStringLiteral("已授权,但系统代理仍未生效,建议改用虚拟网卡,或重启应用 / 电脑后再试"),
         6000},
        {"not authorised",
         {},
         true,
         true,
         false,
         false,
         QStringLiteral("未完成授权,系统代理仍未生效,可改用虚拟网卡,或重启应用 / 电脑后再试"),
         6000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_container.set(systemProxyNeedsElevationProvider, true);
        m_container.set(systemProxyUnconfirmedProvider, true);
        m_container.set(systemProxyShadowedProvider, false);
        m_container.set(systemProxyElevatedUnconfirmedProvider, false);
        m_outcome = row.outcome;
        m_calls.clear();
        m_notices.clear();
        press();
        ASSERT_EQ(m_calls.size(), 1u);
        EXPECT_TRUE(m_calls[0].elevated);
        EXPECT_EQ(m_calls[0].port, 7890);
        EXPECT_EQ(m_calls[0].bypass, withDefaultBypassDomains({QStringLiteral("intra.example")}));
        EXPECT_EQ(m_container.read(systemProxyNeedsElevationProvider), row.needs);
        EXPECT_EQ(m_container.read(systemProxyUnconfirmedProvider), row.unconfirmed);
        EXPECT_EQ(m_container.read(systemProxyShadowedProvider), row.shadowed);
        EXPECT_EQ(m_container.read(systemProxyElevatedUnconfirmedProvider), row.elevatedUnconfirmed);
        ASSERT_EQ(m_notices.size(), 1u);
        EXPECT_EQ(m_notices[0].text, row.notice);
        EXPECT_EQ(m_notices[0].ms, row.ms);
        EXPECT_EQ(m_card.lastOk(), row.outcome.ok);
    }
}

TEST_F(ReapplyCardTest, PlainWriteAndAWedgedOutcome)
{
    m_outcome = ProxyWriteOutcome{false, true, false, false, false};
    press();
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_FALSE(m_calls[0].elevated);
    EXPECT_EQ(m_notices.back().text, QStringLiteral("重新应用未完全成功,可改用虚拟网卡,或重启应用 / 电脑后再试"));
    EXPECT_FALSE(m_container.read(systemProxyUnconfirmedProvider));

    m_outcome = ProxyWriteOutcome{false, false, false, true, false};
    press();
    EXPECT_TRUE(m_card.exhausted());
    EXPECT_EQ(m_notices.back().text, QStringLiteral("重新应用无响应,建议改用虚拟网卡或重启应用"));
    press();
    EXPECT_EQ(m_calls.size(), 2u);
    // A new port or start state gives the button back.
    m_container.set(cardProxyState, ProxyState{true, true, {}, 7891});
    EXPECT_FALSE(m_card.exhausted());
}

TEST_F(ReapplyCardTest, APortHeldByAnotherProgramClosesTheGate)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    PortSampler sampler;
    PortProbe probe{sampler};
    runTask(probe.observeBeforeBind(other.serverPort(), false));
    const ScopedOverride<PortProbe *> useProbe(installedPortProbe(), &probe);

    m_container.set(cardProxyState, ProxyState{true, true, {}, other.serverPort()});
    EXPECT_FALSE(reapplyGate(m_container.read(proxyStateProvider), false, false, false));
    EXPECT_FALSE(m_card.shown());
    press();
    EXPECT_TRUE(m_calls.empty());
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].text, QStringLiteral("当前不是系统代理模式或端口被占用,已跳过"));
    // Another port is not judged by that observation.
    m_container.set(cardProxyState, ProxyState{true, true, {}, other.serverPort() + 1});
    EXPECT_TRUE(m_card.shown());
}

namespace {

QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

TEST_F(ReapplyCardTest, TheComponentFollowsTheCardAndPressesIt)
{
    QQmlEngine engine;
    QQmlComponent component(
        &engine, QUrl::fromLocalFile(bw::test::sourcePath(QStringLiteral("app/system_proxy/ReapplySystemProxyCard.qml"))));
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("card"), QVariant::fromValue<QObject *>(&m_card)}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto *item = qobject_cast<QQuickItem *>(object.get());
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isVisible());
    EXPECT_GT(item->implicitHeight(), 0);
    QQuickItem *button = findItem(item, QStringLiteral("reapplySystemProxyButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("重新应用系统代理"));
    m_card.setSystemProxyProblem(true);
    EXPECT_EQ(findItem(item, QStringLiteral("reapplySystemProxyTitle"))->property("text").toString(),
              QStringLiteral("系统代理可能未生效"));

    m_outcome = ProxyWriteOutcome{true, true, true, false, false};
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_TRUE(waitUntil([this] { return !m_notices.empty(); }));
    EXPECT_EQ(m_calls.size(), 1u);

    m_container.set(cardProxyState, ProxyState{false, true, {}, 7890});
    EXPECT_FALSE(item->isVisible());
    EXPECT_EQ(item->implicitHeight(), 0);
}
