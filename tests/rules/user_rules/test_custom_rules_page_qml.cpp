// The custom rules page in a real (offscreen) window, over the rule service,
// the rule actions, the rule cards and the debounced apply.

#include "controls/page_text.h"
#include "platform/clipboard.h"
#include "platform/preferences.h"
#include "rules/intranet_editor_actions.h"
#include "rules/user_rule_service.h"
#include "rules/user_rules/custom_rules_page_model.h"
#include "rules/user_rules/rule_apply_scheduler.h"
#include "rules/user_rules/user_rules_qml.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/recording_clipboard.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// Puts the page at the bottom of a stack and exposes depth, busy and the top item's object name,
// which the tests poll to follow navigation. back() pops to the first item without a transition.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 640; height: 1100; visible: true
        readonly property int depth: stack.depth
        readonly property bool busy: stack.busy
        readonly property string top: stack.currentItem ? stack.currentItem.objectName : ""
        function back() { stack.pop(null, StackView.Immediate) }
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: CustomRulesPage {}
        }
    }
)";

// Builds a suffix rule without an error, leaving the fields that matter to the page tests as
// parameters.
UserRule rule(qint64 id, QString pattern, UserRuleTarget target, qint64 order, bool enabled = true)
{
    return UserRule{id, std::move(pattern), UserRuleMatch::suffix, target, enabled, order, std::nullopt, 1};
}

// Loads the page over the real service and debouncer, with memory-backed preferences and a
// recording clipboard. Tests either click visible items or call the model directly when the menu
// itself is not the subject.
class CustomRulesPageTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The types must be registered before the window loads, since its QML creates the page
        // straight away.
        registerUserRuleQmlTypes();
        registerPageTextQmlTypes();
        // The three groups are interleaved by order, so a reorder that disturbs another group
        // shows. d1 is disabled and one pattern holds markup, for the preview and the dialog text.
        const QList<UserRule> rules{
            rule(1, "d0.example.com", UserRuleTarget::direct, 0),
            rule(10, "p0.example.com", UserRuleTarget::proxy, 1),
            rule(2, "d1.example.com", UserRuleTarget::direct, 2, false),
            rule(20, "<b>x</b>.example.com", UserRuleTarget::reject, 3),
            rule(3, "d2.example.com", UserRuleTarget::direct, 4),
            rule(11, "p1.example.com", UserRuleTarget::proxy, 5),
        };
        ASSERT_TRUE(prefs.setString(kUserRulesKey, encodeUserRules(rules)));
        ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
        ASSERT_TRUE(test::waitUntil([&] { return service.isLoaded(); }));
        w.frame();
    }
    // Destroys the window while the service, scheduler and clipboard behind the page are still
    // installed.
    void TearDown() override { w.window.reset(); }

    // The page owns no global handle to its model, so it is read from the page item's model
    // property.
    CustomRulesPageModel *model() const
    {
        return qobject_cast<CustomRulesPageModel *>(
            w.item("customRulesPage")->property("model").value<QObject *>());
    }
    // Depth-first search that skips an invisible item with its whole subtree, so a match is really
    // on screen. Plain w.item() also finds hidden items, which is why both are used.
    static QQuickItem *shownItem(QQuickItem *from, const QString &name)
    {
        if (!from->isVisible())
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems())
            if (QQuickItem *found = shownItem(child, name))
                return found;
        return nullptr;
    }
    QQuickItem *shown(const char *name) const { return shownItem(w.window->contentItem(), QString::fromLatin1(name)); }
    // Gives an empty string when the item is not shown, so a comparison fails instead of
    // dereferencing null.
    QString text(const char *name) const
    {
        QQuickItem *i = shown(name);
        return i ? i->property("text").toString() : QString();
    }
    // Returns true once the click was sent; whether a handler reacted has to be checked by the
    // caller.
    bool clickWhenShown(const char *name)
    {
        if (!test::waitUntil([&] { return shown(name) != nullptr; }))
            return false;
        w.frame();
        // Looked up again after the frame, because layout may have moved or replaced the item
        // since the wait ended. The click goes to its centre in scene coordinates.
        QQuickItem *i = shown(name);
        const QPointF c = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, c.toPoint());
        return true;
    }
    // Waits for the open dialog to close (and the next one to settle).
    void waitClosed(const char *name)
    {
        ASSERT_TRUE(test::waitUntil([&] { return shown(name) == nullptr; }));
    }
    // Returns -1 for a missing item. The order check starts from -1 and demands a larger value, so
    // a missing block fails it.
    qreal sceneY(const char *name) const
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i ? i->mapToScene(QPointF(0, 0)).y() : -1;
    }
    // The patterns of one target, sorted by order and not by list position, so it reflects the
    // stored sequence.
    QStringList patterns(UserRuleTarget target) const
    {
        QList<UserRule> rules = service.rules();
        std::stable_sort(rules.begin(), rules.end(), [](const UserRule &a, const UserRule &b) { return a.order < b.order; });
        QStringList out;
        for (const UserRule &r : rules)
            if (r.target == target)
                out.append(r.pattern);
        return out;
    }

    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    UserRuleService service;
    const ScopedOverride<UserRuleService *> useService{installedUserRuleService(), &service};
    // Runs on real time here, as no fake clock is installed.
    RuleApplyDebouncer debouncer;
    const ScopedOverride<RuleApplyScheduler *> useScheduler{installedRuleApplyScheduler(), &debouncer};
    int applies = 0;
    // Keeps rule changes made through the page from starting a real reapply.
    const ScopedOverride<QuietProfileReapply> useApply{quietProfileReapplyHook(), [this] { ++applies; }};
    test::RecordingClipboard board;
    const ScopedOverride<Clipboard *> useBoard{installedClipboard(), &board};
    // Declared last, so it would also be destroyed before everything the page uses.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(CustomRulesPageTest, TheMenuItemsInOrderEachReachItsHandler)
{
    // Listed in the expected order from top to bottom; the loop below checks that each item's
    // position is lower on the page than the one before.
    const char *const items[] = {"menu_advanced", "menu_internal_network", "menu_bulk",
                                 "menu_preview",  "menu_copy",             "menu_clear"};
    // The menu is reopened for each choice. Waiting for its last item and then a frame lets the
    // menu lay out before it is clicked or measured.
    const auto openMenu = [&] {
        ASSERT_TRUE(clickWhenShown("rulesMenuButton"));
        ASSERT_TRUE(test::waitUntil([&] { return shown("menu_clear") != nullptr; }));
        w.frame();
    };
    openMenu();
    w.saveShot("custom_rules_menu.png");
    qreal last = -1;
    for (const char *name : items) {
        QQuickItem *item = shown(name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->height(), 48) << name;
        EXPECT_GT(item->mapToScene(QPointF(0, 0)).y(), last) << name;
        last = item->mapToScene(QPointF(0, 0)).y();
    }

    ASSERT_TRUE(clickWhenShown("menu_advanced"));
    // The choice is read back from the model, since advanced mode opens no page or dialog.
    ASSERT_TRUE(test::waitUntil([&] { return model()->advanced(); }));

    openMenu();
    ASSERT_TRUE(clickWhenShown("menu_preview"));
    ASSERT_TRUE(test::waitUntil([&] { return shown("rulePreviewText") != nullptr; }));
    ASSERT_TRUE(clickWhenShown("rulePreviewClose"));
    // The dialog must be gone before the menu is opened again, or it could take the next click.
    waitClosed("rulePreviewText");

    openMenu();
    ASSERT_TRUE(clickWhenShown("menu_copy"));
    // Copying has two visible effects, the clipboard text and a snack bar, and each is awaited
    // separately.
    ASSERT_TRUE(test::waitUntil([&] { return board.texts.size() == 1; }));
    EXPECT_TRUE(board.texts.first().contains("d0.example.com"));
    ASSERT_TRUE(test::waitUntil([&] { return shown("appSnackBarText") != nullptr; }));
    EXPECT_EQ(text("appSnackBarText"), "规则列表已复制到剪贴板，仅含本地规则，可粘贴给客服");

    openMenu();
    ASSERT_TRUE(clickWhenShown("menu_clear"));
    ASSERT_TRUE(test::waitUntil([&] { return shown("ruleConfirmText") != nullptr; }));
    EXPECT_EQ(text("ruleConfirmText"), "将删除所有自定义规则，此操作不可撤销。");
    // Cancelling shows that the menu item reaches the confirmation, and keeps all six rules for
    // the steps that follow.
    ASSERT_TRUE(clickWhenShown("ruleConfirmCancel"));
    waitClosed("ruleConfirmText");
    EXPECT_EQ(service.rules().size(), 6);

    openMenu();
    ASSERT_TRUE(clickWhenShown("menu_bulk"));
    ASSERT_TRUE(test::waitUntil([&] { return w.get("top").toString() == "addressListEditor"; }));
    // The new page is on top before its transition ends, so the back click waits until the stack
    // is idle.
    ASSERT_TRUE(test::waitUntil([&] { return !w.get("busy").toBool(); }));
    ASSERT_TRUE(clickWhenShown("backButton"));
    // Depth 1 means the rules page is the top item again; idle means the menu button can be
    // clicked.
    ASSERT_TRUE(test::waitUntil([&] { return w.get("depth").toInt() == 1 && !w.get("busy").toBool(); }));

    openMenu();
    ASSERT_TRUE(clickWhenShown("menu_internal_network"));
    ASSERT_TRUE(test::waitUntil([&] { return w.get("top").toString() == "intranetPage" && !w.get("busy").toBool(); }));
    // Leaves through the stack itself, as this part is about reaching the page and not about its
    // back button.
    w.call("back");
    ASSERT_TRUE(test::waitUntil([&] { return w.get("depth").toInt() == 1 && !w.get("busy").toBool(); }));

    // The card on the page leads to the same page.
    ASSERT_TRUE(clickWhenShown("intranetEntryCard"));
    ASSERT_TRUE(test::waitUntil([&] { return w.get("top").toString() == "intranetPage"; }));
}

TEST_F(CustomRulesPageTest, BlocksInOrderAndTheFailedCardOnlyWhileARuleHasAnError)
{
    // The banner exists even without failures and is merely hidden, so w.item() finds it and its
    // visibility is what counts.
    EXPECT_EQ(w.item("invalidRulesBanner")->isVisible(), false);
    // Compares top edges in scene coordinates, so blocks with different parents can be compared.
    const auto inOrder = [&](std::initializer_list<const char *> names) {
        qreal last = -1;
        for (const char *name : names) {
            const qreal y = sceneY(name);
            EXPECT_GT(y, last) << name;
            last = y;
        }
    };
    inOrder({"rulesSwitchCard", "rulesSummaryCard", "intranetEntryCard", "ruleSection_direct", "ruleSection_proxy",
             "ruleSection_reject"});

    // Rule 3 is a direct rule, yet the banner has to appear above all the sections, right after
    // the intranet card.
    service.recordRuleErrors({{3, QStringLiteral("域名格式不正确")}});
    w.frame();
    EXPECT_TRUE(w.item("invalidRulesBanner")->isVisible());
    inOrder({"intranetEntryCard", "invalidRulesBanner", "ruleSection_direct"});
    w.saveShot("custom_rules_failed_rule.png");

    // An empty map clears the earlier error: the recorded errors are replaced as a set and not
    // merged.
    service.recordRuleErrors({});
    w.frame();
    EXPECT_FALSE(w.item("invalidRulesBanner")->isVisible());
    w.saveShot("custom_rules_with_rules.png");
}

TEST_F(CustomRulesPageTest, InAdvancedModeADragInOneGroupKeepsTheOtherTwo)
{
    // Taken before the move, to be compared with the other two groups afterwards.
    const QStringList proxy = patterns(UserRuleTarget::proxy);
    const QStringList reject = patterns(UserRuleTarget::reject);
    model()->menuSelected("advanced");
    w.frame();
    w.saveShot("custom_rules_advanced.png");
    // The card is reached through the section's item property, and it must report itself
    // reorderable before a move means anything.
    QObject *card = w.item("ruleSection_direct")->property("item").value<QObject *>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->property("reorderable").toBool());
    // The second number is the gap the row is dropped into, counted before the row is taken out.
    // Moving row 0 of d0, d1, d2 to 3 therefore puts it after the last row and gives d1, d2, d0.
    QMetaObject::invokeMethod(card, "moveRow", Q_ARG(QVariant, 0), Q_ARG(QVariant, 3));
    // The new order is stored asynchronously, so the test waits for the first direct pattern to
    // change.
    ASSERT_TRUE(test::waitUntil([&] { return patterns(UserRuleTarget::direct).first() == "d1.example.com"; }));
    EXPECT_EQ(patterns(UserRuleTarget::direct), (QStringList{"d1.example.com", "d2.example.com", "d0.example.com"}));
    EXPECT_EQ(patterns(UserRuleTarget::proxy), proxy);
    EXPECT_EQ(patterns(UserRuleTarget::reject), reject);
}

TEST_F(CustomRulesPageTest, PreviewListsTheEnabledRulesAlsoWhilePausedOrSaysThereAreNone)
{
    // Pausing stops the rules from applying but must not empty the preview, which shows what the
    // enabled rules would generate.
    service.setUserRulesPaused(true);
    model()->menuSelected("preview");
    ASSERT_TRUE(test::waitUntil([&] { return shown("rulePreviewText") != nullptr; }));
    const QString lines = text("rulePreviewText");
    EXPECT_TRUE(lines.contains("DOMAIN-SUFFIX,d0.example.com,DIRECT")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("p1.example.com")) << "proxy rules are included";
    EXPECT_FALSE(lines.contains("d1.example.com")) << "a disabled rule generates nothing";
    w.saveShot("custom_rules_preview.png");
    ASSERT_TRUE(clickWhenShown("rulePreviewClose"));
    waitClosed("rulePreviewText");

    // Clears through the service, without the confirmation dialog that the page's own menu item
    // would show.
    test::runTask(service.clearUserRules());
    w.frame();
    w.saveShot("custom_rules_empty.png");
    model()->menuSelected("preview");
    ASSERT_TRUE(test::waitUntil([&] { return shown("rulePreviewText") != nullptr; }));
    // With no rules left the dialog still opens and says so, instead of showing an empty text.
    EXPECT_EQ(text("rulePreviewText"), "当前没有可生效的规则。");
}

TEST_F(CustomRulesPageTest, DeleteAndClearActOnlyOnConfirmationAndShowPatternsAsTyped)
{
    // The model takes ids as text. Rule 20 is the one whose pattern contains markup.
    model()->deleteRule("20");
    ASSERT_TRUE(test::waitUntil([&] { return shown("ruleConfirmText") != nullptr; }));
    EXPECT_EQ(text("dialogTitle"), "删除规则");
    EXPECT_EQ(text("ruleConfirmText"), "确认删除 \"<b>x</b>.example.com\" 吗？");
    // As rich text the <b> tags would vanish and the user would confirm a pattern other than the
    // stored one.
    EXPECT_EQ(shown("ruleConfirmText")->property("textFormat").toInt(), 0) << "plain text";
    w.saveShot("custom_rules_delete_dialog.png");
    ASSERT_TRUE(clickWhenShown("ruleConfirmCancel"));
    waitClosed("ruleConfirmText");
    // Cancelling leaves all six rules, so the second attempt below starts from the same state.
    EXPECT_EQ(service.rules().size(), 6);

    model()->deleteRule("20");
    ASSERT_TRUE(clickWhenShown("ruleConfirmOk"));
    // The rule goes from the service after the click returns, so the count is polled; the dialog
    // must then close before the next one opens.
    ASSERT_TRUE(test::waitUntil([&] { return service.rules().size() == 5; }));
    waitClosed("ruleConfirmText");

    model()->menuSelected("clear");
    ASSERT_TRUE(test::waitUntil([&] { return shown("ruleConfirmText") != nullptr; }));
    // The clear dialog reuses the same item names with its own button text, which tells it apart
    // from the delete dialog.
    EXPECT_EQ(text("ruleConfirmOk"), "全部清空");
    ASSERT_TRUE(clickWhenShown("ruleConfirmOk"));
    ASSERT_TRUE(test::waitUntil([&] { return service.rules().isEmpty(); }));
}

TEST_F(CustomRulesPageTest, ABulkPasteOfRiskyLinesIsReviewedAndCanBeDropped)
{
    model()->menuSelected("bulk");
    ASSERT_TRUE(test::waitUntil([&] { return w.get("top").toString() == "addressListEditor" && !w.get("busy").toBool(); }));
    // The blank line and the comment yield no rule, so google.com is the single entry and the
    // button below says 1.
    w.item("bulkInput")->setProperty("text", "google.com\n\n# office\n");
    ASSERT_TRUE(clickWhenShown("bulkNext"));
    // The risky list appears before anything is stored, which gives the user the chance to drop
    // those lines.
    ASSERT_TRUE(test::waitUntil([&] { return shown("riskyRulesRemove") != nullptr; }));
    EXPECT_EQ(text("riskyRulesRemove"), "移除这 1 条");
    EXPECT_EQ(text("riskyRulePattern"), "google.com");
    w.saveShot("custom_rules_risky_review.png");
    ASSERT_TRUE(clickWhenShown("riskyRulesRemove"));
    ASSERT_TRUE(test::waitUntil([&] { return shown("appSnackBarText") != nullptr; }));
    EXPECT_EQ(text("appSnackBarText"), "已取消所有风险规则");
    // With its one line dropped, the paste adds nothing and the six original rules remain.
    EXPECT_EQ(service.rules().size(), 6);
}

} // namespace
} // namespace bw
