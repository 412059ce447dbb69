// The language row over a real state container, in an offscreen window: what
// it shows, what it stores and which option it marks; and the proxy cards'
// mark of the member an automatic group uses.

#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "settings/language_setting.h"
#include "settings/proxy_names.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// Each test writes settings or profiles into a ProviderContainer, lets the QML items draw from
// them, then reads both the items' properties and the container back. The language tests share one
// path: languageSetting joins the LanguageItem to the container, a click opens the dialog, and a
// click on an option stores the choice and closes it. The proxy dot test uses no fixture; it
// builds its own container and window and changes the stored selection under the live items.
class LanguageItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name has to be in the context before load(), because the item's setting binding
        // looks up languageSetting while the document is being created.
        w.engine->rootContext()->setContextProperty(QStringLiteral("languageSetting"), &setting);
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 480; height: 640; visible: true
                LanguageItem { setting: languageSetting }
            }
        )")));
    }
    bool dialogOpened() const
    {
        // The property holds no object when no dialog is shown, so null counts as closed.
        const auto *shown = w.item(QStringLiteral("languageItem"))->property("shownDialog").value<QObject *>();
        return shown != nullptr && shown->property("opened").toBool();
    }
    QString description() const { return w.item(QStringLiteral("settingsSubtitle"))->property("text").toString(); }
    // Opens the dialog and answers the marked row's index (-1: none).
    int openAndMarked()
    {
        EXPECT_TRUE(w.click(QStringLiteral("languageItem")));
        EXPECT_TRUE(test::waitUntil([&] { return dialogOpened(); }));
        // Rows 0 to 4 are read in order and the first checked one is returned. The dialog stays
        // open afterwards, so a test that goes on must close it, as choose() does.
        for (int i = 0; i < 5; ++i)
            if (w.item(QStringLiteral("option_%1").arg(i))->property("checked").toBool())
                return i;
        return -1;
    }
    void choose(int index)
    {
        ASSERT_TRUE(w.click(QStringLiteral("option_%1").arg(index)));
        // Waiting until the options are gone keeps the next openAndMarked() from clicking the row
        // while the old dialog still covers it.
        ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("option_0")); }));
    }

    // Members are destroyed in reverse order, so the window goes first, while the setting and
    // container its QML uses still exist.
    ProviderContainer c;
    LanguageSetting setting{c};
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(LanguageItemTest, DefaultChineseAndBackKeepingEveryOtherField)
{
    AppSettingProps props = c.read(appSettingProvider);
    // Two unrelated fields are flipped so that a write which starts from default settings would
    // show up in the final comparison.
    props.autoRun = !props.autoRun;
    props.showTrayTitle = !props.showTrayTitle;
    c.set(appSettingProvider, props);
    EXPECT_EQ(description(), QStringLiteral("Default"));
    EXPECT_EQ(openAndMarked(), 0);
    EXPECT_EQ(w.item(QStringLiteral("option_4"))->property("text").toString(), QStringLiteral("Simplified Chinese"));

    choose(4);
    EXPECT_EQ(c.read(appSettingProvider).locale, std::optional<QString>(QStringLiteral("zh_CN")));
    EXPECT_EQ(description(), QStringLiteral("Simplified Chinese"));
    EXPECT_EQ(openAndMarked(), 4) << "marked again on reopening";

    choose(0);
    // Only the locale differs from what was stored at the start: option 0 stores no value at all,
    // not a key for the default.
    AppSettingProps expected = props;
    expected.locale = std::nullopt;
    EXPECT_EQ(c.read(appSettingProvider), expected);
    EXPECT_EQ(description(), QStringLiteral("Default"));
}

TEST_F(LanguageItemTest, AStoredTextThatIsNoKeyShowsItself)
{
    AppSettingProps props = c.read(appSettingProvider);
    // No option stands for this text, so the description falls back to the raw text and no row is
    // marked.
    props.locale = QStringLiteral("de_AT");
    c.set(appSettingProvider, props);
    EXPECT_EQ(description(), QStringLiteral("de_AT"));
    EXPECT_EQ(openAndMarked(), -1);
}

TEST(SelectedProxyDotTest, TheDotMovesWhenTheGroupSwitchesMember)
{
    ProviderContainer c;
    Profile profile;
    profile.id = 1;
    // The map goes from group name to chosen member, and it counts only because the current
    // profile id set below matches this profile's id.
    profile.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("HK 01"));
    c.set(profilesProvider, QList<Profile>{profile});
    c.set(currentProfileIdProvider, std::optional<qint64>(1));
    ProxyNames names(c);
    test::QmlWindow w{bw::test::qmlModuleDir()};
    w.engine->rootContext()->setContextProperty(QStringLiteral("proxyNames"), &names);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 200; height: 100; visible: true
            property bool first: one.selected
            property bool second: two.selected
            SelectedProxyDot { id: one; width: 60; height: 40; groupName: "Auto"; proxyName: "HK 01"; names: proxyNames }
            SelectedProxyDot { id: two; x: 100; width: 60; height: 40; groupName: "Auto"; proxyName: "JP 02"; names: proxyNames }
        }
    )")));
    // The root's two properties mirror the dots' selected values, so they can be read from the
    // window without finding each dot.
    EXPECT_TRUE(w.get("first").toBool());
    EXPECT_FALSE(w.get("second").toBool());
    // The insert replaces the entry for Auto. The checks follow the set() without a wait, so the
    // bindings must have updated by the time it returns.
    profile.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("JP 02"));
    c.set(profilesProvider, QList<Profile>{profile});
    EXPECT_FALSE(w.get("first").toBool());
    EXPECT_TRUE(w.get("second").toBool());
}

} // namespace
} // namespace bw
