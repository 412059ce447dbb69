// The override page, the global added rules page and the scripts page in a
// real (offscreen) window over a database in a temporary root.
//
// With BW_SCREENSHOT_DIR set, pictures of them go there.
#include "config/scripts_page_model.h"
#include "controls/page_text.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "platform/state/provider_container.h"
#include "rules/overrides/added_rules_model.h"
#include "rules/overrides/code_editor_document.h"
#include "rules/overrides/override_page_model.h"
#include "storage/db/app_database.h"
#include "storage/db/database_providers.h"
#include "storage/db/profile_id.h"
#include "storage/db/profile_store.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QQmlContext>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// Each test gets its own temporary root, database, provider container and window. A test stores
// rows through the helpers, builds a page model over them, and passes it to open(). It then drives
// the page by object name and polls with waitUntil, because stored rows reach the container and
// the page some time after the write.
class OverridePagesQmlTest : public ::testing::Test
{
protected:
    // Both registrations must come before open(), since the pages are compiled there and can only
    // use QML types that are already known. A bare QObject serves as the navigator for the length
    // of the test.
    void SetUp() override
    {
        registerPageTextQmlTypes();
        registerCodeEditorQmlTypes();
        globalState().setNavigator(&navigator);
    }
    void TearDown() override
    {
        // The window goes first, so that no page is alive when the navigator is withdrawn. The
        // global state outlives the fixture and would otherwise keep a pointer to a destroyed
        // member.
        qml.window.reset();
        globalState().setNavigator(nullptr);
    }

    // A window whose stack starts with `page` (QML text using `pageModel`).
    void open(QObject *model, const QString &page, int width = 900)
    {
        // Set before load(), so that the page's bindings find `pageModel` the first time they are
        // evaluated.
        qml.engine->rootContext()->setContextProperty(QStringLiteral("pageModel"), model);
        // The first arg() fills %1 with the width and the second fills %2 with the page text. The
        // root's depth() and topName() are what tests reach through qml.call() to see which page
        // is on top. ASSERT_TRUE needs a void function and leaves only open() itself, which is why
        // the helpers that return values use EXPECT_TRUE instead.
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: 640; visible: true
                StackView {
                    id: stack
                    objectName: "stack"
                    anchors.fill: parent
                    initialItem: %2
                }
                function depth() { return stack.depth }
                function topName() { return stack.currentItem ? stack.currentItem.objectName : "" }
            }
        )")
                                 .arg(width)
                                 .arg(page)));
        qml.frame();
    }
    // Returns only once the container delivers the stored profile, so a model built afterwards
    // finds it. The wait is separate from the write, because a finished store does not mean that
    // the provider has already read the row.
    qint64 storedProfile(const QString &label)
    {
        Profile profile = *newProfile(label);
        EXPECT_TRUE(runTask(storeProfile(db, profile)).hasValue());
        EXPECT_TRUE(waitUntil([&] { return container.read(profileProvider(profile.id)).has_value(); }));
        return profile.id;
    }
    // Without a profile id the rule is global and carries no scene; with one it is linked to that
    // profile in the `added` scene. Nothing waits for the container here, so callers poll the
    // model or the page for the new row.
    void storedRule(qint64 id, const QString &value, std::optional<qint64> profileId = std::nullopt)
    {
        const auto scene = profileId ? std::optional<RuleScene>(RuleScene::added) : std::nullopt;
        EXPECT_TRUE(runTask(putRule(db, Rule{id, value, std::nullopt}, profileId, scene)).hasValue());
    }
    // A missing item counts as not shown instead of failing, so this can be polled while the page
    // is still being built. The text must match exactly, and isVisible() is also false when a
    // parent is hidden.
    bool shownText(const QString &name, const QString &text)
    {
        QQuickItem *i = qml.item(name);
        return i && i->isVisible() && i->property("text").toString() == text;
    }

    // The order of these members matters. The database needs the root to exist first and the
    // container needs the installed database; destruction runs in reverse, so the window goes
    // before the container and the override is lifted before `db` is destroyed.
    bw::test::TempAppRoot root;
    AppDatabase db;
    const ScopedOverride<AppDatabase *> useDb{installedAppDatabase(), &db};
    ProviderContainer container;
    QObject navigator;
    bw::test::QmlWindow qml{bw::test::qmlModuleDir()};
};

// Gives the same small config for any profile id. Its one key, "mixed-port", is what the preview
// test looks for in the shown text.
class RulesSource final : public ProfileConfigSource
{
public:
    QCoro::Task<Json> profileConfig(qint64) override { co_return Json{{"mixed-port", 7890}}; }
};

TEST_F(OverridePagesQmlTest, TheModeSwitchesTheLowerPartAndKeepsTheRules)
{
    const qint64 profile = storedProfile(QStringLiteral("Work"));
    storedRule(1, QStringLiteral("DOMAIN-SUFFIX,example.com,DIRECT"), profile);
    storedRule(2, QStringLiteral("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"), profile);
    RulesSource source;
    // Installed before the model is built and lifted before `source` is destroyed, because locals
    // are destroyed in reverse order.
    const ScopedOverride<ProfileConfigSource *> useSource(installedProfileConfigSource(), &source);
    OverridePageModel model(container, db, profile);
    ASSERT_TRUE(waitUntil([&] { return model.addedRulesModel().count() == 2; }));
    open(&model, QStringLiteral("OverridePage { model: pageModel }"));

    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("ruleItem_1")); }));
    EXPECT_TRUE(qml.shown(QStringLiteral("addRuleButton")));
    EXPECT_TRUE(qml.shown(QStringLiteral("controlGlobalRulesCard")));
    qml.saveShot(QStringLiteral("override-standard.png"));

    // A check box selects; the header follows.
    QQuickItem *row = qml.item(QStringLiteral("ruleItem_1"));
    // The search starts at the row and not at the window, so a check box of the same name in
    // another row cannot be picked.
    QQuickItem *check = bw::test::findNamed(row, QStringLiteral("selectableCheck"));
    ASSERT_NE(check, nullptr);
    // The click takes window coordinates, so the middle of the box is mapped out of its own. A box
    // 20 by 20 whose corner lies at (30, 100) in the scene is clicked at (40, 110).
    const QPointF c = check->mapToScene(QPointF(check->width() / 2, check->height() / 2));
    QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, c.toPoint());
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("selectAllRulesButton")); }));
    EXPECT_TRUE(qml.shown(QStringLiteral("deleteRulesButton")));
    model.addedRulesModel().handleBack();

    ASSERT_TRUE(qml.click(QStringLiteral("overrideMode_script")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("goToConfigureScript")); }));
    EXPECT_FALSE(qml.shown(QStringLiteral("ruleItem_1")));
    qml.saveShot(QStringLiteral("override-script.png"));

    ASSERT_TRUE(qml.click(QStringLiteral("overrideMode_standard")));
    // No rule is stored between the two switches, so the returning row shows that the script mode
    // only hid the rules.
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("ruleItem_2")); }));
    EXPECT_FALSE(qml.shown(QStringLiteral("goToConfigureScript")));

    // The preview opens read-only, titled with the label.
    ASSERT_TRUE(qml.click(QStringLiteral("previewButton")));
    // The preview is a new page on the stack, so the name of the top item tells when it has
    // arrived; only then is it looked up.
    ASSERT_TRUE(waitUntil([&] { return qml.call("topName").toString() == QLatin1String("overridePreview"); }));
    QObject *preview = qml.item(QStringLiteral("overridePreview"));
    EXPECT_TRUE(preview->property("readOnly").toBool());
    EXPECT_EQ(preview->property("titleText").toString(), QStringLiteral("Work"));
    EXPECT_TRUE(preview->property("text").toString().contains(QStringLiteral("mixed-port")));
    qml.frame();
    qml.saveShot(QStringLiteral("override-preview.png"));
}

TEST_F(OverridePagesQmlTest, TheSectionsPickAScriptAndSwitchGlobalRulesOff)
{
    const qint64 profile = storedProfile(QStringLiteral("Work"));
    const Script first{*nextProfileId(), QStringLiteral("<b>First</b>"), QDateTime::fromSecsSinceEpoch(1700000000)};
    const Script second{*nextProfileId(), QStringLiteral("Second"), QDateTime::fromSecsSinceEpoch(1700000000)};
    ASSERT_TRUE(runTask(putScript(db, first)).hasValue());
    ASSERT_TRUE(runTask(putScript(db, second)).hasValue());
    OverridePageModel model(container, db, profile);
    open(&model, QStringLiteral("OverridePage { model: pageModel }"));
    // Reads the profile anew on each call, so it can be polled. An empty optional equals no id,
    // which lets the waits below compare directly; the profile itself must be listed, as the
    // result is dereferenced unchecked.
    const auto scriptOf = [&] { return container.read(profileProvider(profile))->scriptId; };

    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("overrideModeDescription")); }));
    EXPECT_TRUE(qml.item(QStringLiteral("overrideModeDescription"))->property("text").toString().startsWith("Standard mode"));
    ASSERT_TRUE(qml.click(QStringLiteral("overrideMode_script")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("overrideScript_1")); }));
    EXPECT_TRUE(qml.item(QStringLiteral("overrideModeDescription"))->property("text").toString().startsWith("Script mode"));

    // The number in the name is the position in the list, not the script's id. The first script is
    // picked by its row and the second by its mark, so both click targets are covered.
    ASSERT_TRUE(qml.click(QStringLiteral("overrideScript_0")));
    ASSERT_TRUE(waitUntil([&] { return scriptOf() == first.id; }));
    ASSERT_TRUE(qml.click(QStringLiteral("overrideScriptMark_1")));
    ASSERT_TRUE(waitUntil([&] { return scriptOf() == second.id; }));
    // The marks follow the profile with a delay of their own, so they are awaited after the stored
    // id. Both are checked, because picking the second script must also clear the first mark.
    ASSERT_TRUE(waitUntil([&] {
        return qml.item(QStringLiteral("overrideScriptMark_1"))->property("checked").toBool() &&
               !qml.item(QStringLiteral("overrideScriptMark_0"))->property("checked").toBool();
    }));
    qml.saveShot(QStringLiteral("override-script-chosen.png"));
    // A click on the script already chosen takes the choice back and leaves the profile with none.
    ASSERT_TRUE(qml.click(QStringLiteral("overrideScript_1")));
    ASSERT_TRUE(waitUntil([&] { return !scriptOf().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !qml.item(QStringLiteral("overrideScriptMark_1"))->property("checked").toBool(); }));

    // Back in standard mode, "Edit global rules" opens the sheet.
    ASSERT_TRUE(qml.click(QStringLiteral("overrideMode_standard")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("controlGlobalRulesCard")); }));
    ASSERT_TRUE(qml.click(QStringLiteral("controlGlobalRulesCard")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("globalRulesSheet")); }));
    ASSERT_TRUE(waitUntil([&] { return shownText(QStringLiteral("emptyStateLabel"), QStringLiteral("No Rule yet")); }));
    qml.saveShot(QStringLiteral("global-rules-sheet-empty.png"));

    // Stored without a profile while the sheet is open, so the row has to appear without reopening
    // it. It starts out checked, as nothing has disabled it for this profile.
    storedRule(7, QStringLiteral("DOMAIN,a.example,DIRECT"));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("globalRuleCheck_0")); }));
    // Clicks land where the rows rest, once the sheet has slid in.
    ASSERT_TRUE(waitUntil([&] { return !qml.item(QStringLiteral("stack"))->property("busy").toBool(); }));
    EXPECT_TRUE(qml.item(QStringLiteral("globalRuleCheck_0"))->property("checked").toBool());
    // While the provider has no data this gives {-1}, which matches neither {7} nor the empty
    // list. An empty list here would let the last wait for isEmpty() pass during loading.
    const auto disabled = [&] {
        const AsyncValue<QList<qint64>> ids = container.read(profileDisabledRuleIdsProvider(profile));
        return ids.hasData() ? ids.value() : QList<qint64>{-1};
    };
    ASSERT_TRUE(qml.click(QStringLiteral("globalRuleCheck_0")));
    ASSERT_TRUE(waitUntil([&] { return disabled() == QList<qint64>{7}; }));
    ASSERT_TRUE(waitUntil([&] { return !qml.item(QStringLiteral("globalRuleCheck_0"))->property("checked").toBool(); }));
    qml.saveShot(QStringLiteral("global-rules-sheet.png"));
    // This time the row is clicked, not its box, and that switches the rule on again by removing
    // its id from the disabled list.
    ASSERT_TRUE(qml.click(QStringLiteral("globalRule_0")));
    ASSERT_TRUE(waitUntil([&] { return disabled().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return qml.item(QStringLiteral("globalRuleCheck_0"))->property("checked").toBool(); }));
}

TEST_F(OverridePagesQmlTest, GlobalAddedRulesPageEmptyAndFilled)
{
    // No profile id makes this the list of global rules, the same kind that storedRule() writes
    // when called without one.
    AddedRulesListModel model(container, db, std::nullopt);
    open(&model, QStringLiteral("GlobalAddedRulesPage { model: pageModel }"), 600);
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("globalAddedRulesEmpty")); }));
    EXPECT_EQ(qml.item(QStringLiteral("globalAddedRulesEmpty"))->property("label").toString(),
              QStringLiteral("No Rule yet"));

    storedRule(1, QStringLiteral("DOMAIN,ads.example,REJECT"));
    storedRule(2, QStringLiteral("GEOIP,CN,DIRECT"));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("ruleItem_2")); }));
    EXPECT_FALSE(qml.shown(QStringLiteral("globalAddedRulesEmpty")));
    EXPECT_EQ(bw::test::findNamed(qml.item(QStringLiteral("ruleItem_2")), QStringLiteral("selectableTitle"))
                  ->property("font")
                  .value<QFont>()
                  .family(),
              QStringLiteral("JetBrainsMono"));
    // A drop lands before the first row whose middle lies below it.
    QQuickItem *rows = qml.item(QStringLiteral("addedRulesRows"));
    // Rule 2 was stored last and stands on top, so `first` and `second` name places on the page,
    // not ids.
    QQuickItem *first = qml.item(QStringLiteral("ruleItem_2"));
    QQuickItem *second = qml.item(QStringLiteral("ruleItem_1"));
    qml.frame();
    // Positions mean nothing until the rows are laid out; before that both could report the same
    // y.
    ASSERT_TRUE(waitUntil([&] { return second->y() >= first->y() + first->height(); }));
    // A share of 0 is the row's top edge, 0.5 its middle and 1 its bottom; a negative share lies
    // above the row.
    const auto at = [](QQuickItem *row, qreal share) { return row->y() + row->height() * share; };
    // With rows 50 high at y 0 and 50, the middles are 25 and 75. The drops at -10 and 20 give
    // index 0, 30 gives 1, 80 gives 2, and 300, far below the last row, still gives 2, the number
    // of rows.
    for (const auto &[y, index] : {std::pair{at(first, -0.2), 0}, {at(first, 0.4), 0}, {at(first, 0.6), 1},
                                   {at(second, 0.6), 2}, {at(second, 5), 2}}) {
        QVariant dropped;
        // Functions written in QML without types take and return QVariant, so both the argument
        // and the result must be declared as such for the call to be found.
        QMetaObject::invokeMethod(rows, "dropIndex", Q_RETURN_ARG(QVariant, dropped), Q_ARG(QVariant, y));
        EXPECT_EQ(dropped.toInt(), index) << y;
    }

    model.toggleSelected(QStringLiteral("2"));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("selectAllRulesButton")); }));
    qml.saveShot(QStringLiteral("global-added-rules.png"));

    // Back clears the selection first, then leaves.
    QObject *page = qml.item(QStringLiteral("globalAddedRulesPage"));
    QVariant handled;
    // The result says whether the page used up the back step. True means it only cleared the
    // selection and stays; false on the second call lets the caller leave.
    QMetaObject::invokeMethod(page, "interceptBack", Q_RETURN_ARG(QVariant, handled));
    EXPECT_TRUE(handled.toBool());
    EXPECT_TRUE(model.selection().isEmpty());
    QMetaObject::invokeMethod(page, "interceptBack", Q_RETURN_ARG(QVariant, handled));
    EXPECT_FALSE(handled.toBool());
}

TEST_F(OverridePagesQmlTest, ScriptsPageOpensTheEditorAndSavesANewScript)
{
    ScriptsPageModel model(container, db);
    open(&model, QStringLiteral("ScriptsPage { model: pageModel }"));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("scriptsEmpty")); }));
    EXPECT_EQ(qml.item(QStringLiteral("scriptsEmpty"))->property("label").toString(), QStringLiteral("No Script yet"));

    ASSERT_TRUE(qml.click(QStringLiteral("addScriptButton")));
    ASSERT_TRUE(waitUntil([&] { return qml.call("topName").toString() == QLatin1String("scriptEditor"); }));
    QObject *editor = qml.item(QStringLiteral("scriptEditor"));
    EXPECT_FALSE(editor->property("readOnly").toBool());
    // A new script starts from the default text, not from an empty editor.
    EXPECT_EQ(editor->property("text").toString(), defaultScriptText());
    editor->setProperty("titleText", QStringLiteral("Tidy groups"));
    editor->setProperty("text", QStringLiteral("const main = (config) => config;"));
    qml.frame();
    qml.saveShot(QStringLiteral("script-editing.png"));

    QMetaObject::invokeMethod(editor, "save");
    // The editor closing and the new row reaching the model are separate events that may come in
    // either order, so both are awaited together. A count of 1 also makes list()[0] valid below.
    ASSERT_TRUE(waitUntil([&] { return qml.call("depth").toInt() == 1 && model.count() == 1; }));
    // The id is given out on saving, so the name of the row can only be built from the model's
    // list.
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("scriptItem_") + QString::number(model.list()[0].id)); }));
    model.select(QString::number(model.list()[0].id));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("editScriptButton")); }));
    EXPECT_TRUE(qml.shown(QStringLiteral("deleteScriptButton")));
    qml.saveShot(QStringLiteral("scripts-page.png"));
}

} // namespace
