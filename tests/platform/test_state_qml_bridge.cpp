/*
 * Two tests put providers held by a container behind QObjects that QML can bind to. The first
 * loads a small QML object whose bindings read the wrapped values, then writes to the container
 * and checks that the bindings follow; the second checks how long a wrapper holds its provider.
 * Context properties are set before the component is created, because its bindings look the names
 * up at that moment.
 */
#include "models/records/enums_pages.h"
#include "platform/state/provider_value.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace bw {
namespace {

TEST(StateQmlBridge, QmlBindingFollowsTheProvider)
{
    const StateProvider<int> count{"count", 1, Lifetime::lasting};
    const StateProvider<QueryTag> tag{"tag", QueryTag::proxies, Lifetime::lasting};
    // The empty optional reaches QML as undefined, which the ip binding below turns into "none".
    const StateProvider<std::optional<QString>> localIp{"localIpProvider", std::optional<QString>(),
                                                         Lifetime::lasting};
    // Locals are destroyed in reverse order, so the QML object, component and engine are gone
    // before the container they read from.
    ProviderContainer c;
    QQmlEngine engine;
    auto *countValue = ProviderValue::bind(c, count, &engine);
    auto *tagValue = ProviderValue::bind(c, tag, &engine);
    auto *ipValue = ProviderValue::bind(c, localIp, &engine);
    engine.rootContext()->setContextProperty(QStringLiteral("countValue"), countValue);
    engine.rootContext()->setContextProperty(QStringLiteral("tagValue"), tagValue);
    engine.rootContext()->setContextProperty(QStringLiteral("ipValue"), ipValue);

    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        QtObject {
            property int doubled: countValue.value * 2
            property string tag: tagValue.value
            property string ip: ipValue.value === undefined ? "none" : ipValue.value
            property int changes: 0
            property Connections watcher: Connections {
                target: countValue
                function onValueChanged() { changes = changes + 1 }
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("doubled").toInt(), 2);
    // The enum arrives in QML as its text, not as a number.
    EXPECT_EQ(root->property("tag").toString(), QStringLiteral("proxies"));
    EXPECT_EQ(root->property("ip").toString(), QStringLiteral("none"));
    EXPECT_EQ(countValue->providerName(), QStringLiteral("count"));

    c.set(count, 5);
    c.set(count, 5); // unchanged: QML is not told
    c.set(localIp, std::optional<QString>(QStringLiteral("192.168.1.2")));
    EXPECT_EQ(root->property("doubled").toInt(), 10);
    // The value 1 was there before the watcher, so only the step from 1 to 5 counts.
    EXPECT_EQ(root->property("changes").toInt(), 1);
    EXPECT_EQ(root->property("ip").toString(), QStringLiteral("192.168.1.2"));
}

TEST(StateQmlBridge, BindingKeepsAProviderNotLastingAliveWhileItLives)
{
    const StateProvider<QString> query{"query", QString()};
    ProviderContainer c;
    auto *binding = ProviderValue::bind(c, query.select([](const QString &q) { return q.size(); }));
    c.set(query, QStringLiteral("abc"));
    EXPECT_EQ(binding->value().toInt(), 3);
    delete binding;
    // The wrapper was the last user, and the provider is released by the delete itself, with no
    // event loop turn between.
    EXPECT_FALSE(c.isAlive(query));
}

} // namespace
} // namespace bw
