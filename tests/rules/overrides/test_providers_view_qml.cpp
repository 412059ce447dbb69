// The providers view in an offscreen window over a scripted core, driven by
// objectName: sections shown only with entries, the tile's controls by
// vehicle type and sync state, and update-all's failure dialog.
//
// With BW_SCREENSHOT_DIR set, the view is also saved there as a picture.

#include "controls/page_text.h"
#include "settings/tool_pages_qml.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "pages/home/home_view_model.h"
#include "rules/overrides/providers_view.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QHash>

namespace bw {
namespace {

// Answers each update from the script (nothing scripted: success) and
// reads providers back from the container's list.
class ScriptedOps final : public ProviderCoreOps
{
public:
    explicit ScriptedOps(ProviderContainer &c) : c(c) {}
    QCoro::Task<std::optional<QString>> updateExternalProvider(QString name) override
    {
        // Keeps the names in the order they were asked for, whether or not the scripted reply is
        // an error.
        updated.append(name);
        // QHash::value() gives a default-constructed string for a name that is not scripted. The
        // optional is filled either way, so this core does answer each update.
        co_return std::optional<QString>(replies.value(name));
    }
    QCoro::Task<Expected<std::optional<ExternalProvider>, QString>> getExternalProvider(QString name) override
    {
        // The entry returned is the one already in the container, so a refresh stores back what
        // was there. A name that is not in the list gives an empty optional, which is a successful
        // read that found nothing.
        for (const ExternalProvider &p : c.read(providersProvider))
            if (p.name == name)
                co_return std::optional<ExternalProvider>(p);
        co_return std::optional<ExternalProvider>();
    }
    QCoro::Task<std::optional<QString>> sideLoadExternalProvider(QString, QString) override
    {
        co_return std::optional<QString>(QString());
    }
    void updateGroupsDebounced() override { ++groupReads; }

    ProviderContainer &c;
    QHash<QString, QString> replies;
    QStringList updated;
    int groupReads = 0;
};

// Builds an entry as the core would have reported it, with just the fields the tiles are tested
// on; the rest keep their defaults.
ExternalProvider provider(const char *name, const char *type, const char *vehicle, qint64 count, QDateTime at)
{
    ExternalProvider p;
    p.name = QString::fromUtf8(name);
    p.type = QString::fromLatin1(type);
    p.vehicleType = QString::fromLatin1(vehicle);
    p.count = count;
    p.updateAt = at;
    return p;
}

// Puts the view in a window over a container that the test fills by hand. A test sets the
// providers, calls open() and then acts through object names, and the scripted ops stand where the
// core's would.
class ProvidersViewQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types must be registered before open() loads the QML text, or its import and the
        // view inside it would not resolve.
        registerHomeQmlTypes();
        registerToolPagesQmlTypes();
        registerPageTextQmlTypes();
        globalState().setNavigator(&navigator);
        // The window text binds home to homeModel, so the name has to be known to the engine
        // before loading.
        w.engine->rootContext()->setContextProperty(QStringLiteral("homeModel"), &home);
    }
    // The global state outlives the fixture, so it must not keep a pointer to the navigator
    // member.
    void TearDown() override { globalState().setNavigator(nullptr); }
    void open()
    {
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 480; height: 700; visible: true
                ProvidersView { anchors.fill: parent; home: homeModel }
            }
        )")));
    }

    QObject navigator;
    // The order of these members matters: ops and home refer to the container, and the window
    // binds to home. The window comes last and is therefore destroyed first, while the objects it
    // shows are still alive.
    ProviderContainer c;
    ScriptedOps ops{c};
    const ScopedOverride<ProviderCoreOps *> useOps{installedProviderCoreOps(), &ops};
    HomeViewModel home{c};
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(ProvidersViewQmlTest, OnlyRuleProvidersShowOnlyTheirSection)
{
    // The list is set before open(), so the view is created with its entries in place.
    c.set(providersProvider, {provider("local", "Rule", "File", 0, QDateTime::currentDateTimeUtc())});
    open();
    EXPECT_FALSE(w.shown(QStringLiteral("proxyProvidersSection")));
    EXPECT_TRUE(w.shown(QStringLiteral("ruleProvidersSection")));
    EXPECT_TRUE(w.shown(QStringLiteral("providerUpload_local")));
    EXPECT_FALSE(w.shown(QStringLiteral("providerSync_local"))) << "a file provider has no sync";
}

TEST_F(ProvidersViewQmlTest, TilesFollowTheirSyncStateAndUpdateAllListsFailuresAsText)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One name carries markup, to see that it is used as plain characters, also in the object
    // names. The last entry's update time is the epoch, the value that stands for no update yet.
    c.set(providersProvider, {provider("<b>airport</b>", "Proxy", "HTTP", 12, now),
                              provider("local", "Rule", "File", 0, now),
                              provider("old", "Rule", "HTTP", 3, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))});
    open();
    EXPECT_TRUE(w.shown(QStringLiteral("proxyProvidersSection")));
    QQuickItem *tile = w.item(QStringLiteral("providerTile_<b>airport</b>"));
    ASSERT_NE(tile, nullptr);
    // An update time of now reads as "Just now", and the count of 12 follows it.
    EXPECT_EQ(test::findNamed(tile, QStringLiteral("providerSubtitle"))->property("text").toString(),
              QStringLiteral("Just now  ·  12 entries"));
    EXPECT_FALSE(test::findNamed(w.item(QStringLiteral("providerTile_old")), QStringLiteral("providerSubtitle"))
                     ->isVisible())
        << "the epoch shows no time and no count";

    // The flag is set straight in the container with no update running, which shows that the tile
    // follows the flag alone. While it is up, the progress mark takes the place of the sync
    // button.
    c.set(isUpdatingProvider(providerItemKey(QStringLiteral("<b>airport</b>"))), true);
    EXPECT_TRUE(w.shown(QStringLiteral("providerSyncing_<b>airport</b>")));
    EXPECT_FALSE(w.shown(QStringLiteral("providerSync_<b>airport</b>")));
    // Lowered again so that the sync button is back for the click at the end.
    c.set(isUpdatingProvider(providerItemKey(QStringLiteral("<b>airport</b>"))), false);
    w.saveShot(QStringLiteral("providers.png"));

    // Only local is refused; the other two are not scripted and succeed. The markup in the message
    // must reach the dialog unchanged.
    ops.replies.insert(QStringLiteral("local"), QStringLiteral("<i>refused</i>"));
    ASSERT_TRUE(w.click(QStringLiteral("providersUpdateAll")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("providersFailureConfirm")); }));
    EXPECT_EQ(ops.updated.size(), 3) << "every provider, whatever its vehicle";
    EXPECT_EQ(ops.groupReads, 1);
    // A provider that succeeded has no row in the dialog.
    EXPECT_EQ(w.item(QStringLiteral("providerFailure_<b>airport</b>")), nullptr);
    QQuickItem *row = w.item(QStringLiteral("providerFailure_local"));
    ASSERT_NE(row, nullptr);
    // Searched for within the row, because the object name does not contain the provider's name.
    QQuickItem *message = test::findNamed(row, QStringLiteral("providerFailureMessage"));
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("<i>refused</i>"));
    // With PlainText the tags are shown as characters instead of being rendered as italics.
    EXPECT_EQ(message->property("textFormat").toInt(), int(Qt::PlainText));
    w.saveShot(QStringLiteral("providers-failures.png"));
    ASSERT_TRUE(w.click(QStringLiteral("providersFailureConfirm")));
    // The dialog must be gone before the next click, which aims at a tile behind it.
    EXPECT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("providersFailureConfirm")); }));

    ASSERT_TRUE(w.click(QStringLiteral("providerSync_<b>airport</b>")));
    // Update-all accounts for the first groups read, so a single sync brings the count from 1 to
    // 2.
    EXPECT_TRUE(test::waitUntil([&] { return ops.groupReads == 2; })) << "a sync reads the groups again";
}

} // namespace
} // namespace bw
