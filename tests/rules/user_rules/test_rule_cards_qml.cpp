// The custom rules page's cards in a real (offscreen) window, for each input
// state.

#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// The cards get their input from the window's properties, which a test sets from outside, and each
// callback becomes one string in events. note assigns a new array instead of appending in place,
// because a var property signals a change only on assignment.
const char *const kRuleCardsWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: window
        width: 480; height: 1400; visible: true
        property bool paused: false
        property int effective: 9
        property int total: 12
        property bool reorderable: false
        property var directRules: []
        property var invalidRules: []
        property var events: []
        function note(e) { events = events.concat([e]) }
        Column {
            width: parent.width - 20
            x: 10
            spacing: 10
            CustomRulesSwitchCard { paused: window.paused; onSetPaused: (p) => note("paused:" + p) }
            CustomRulesSummaryCard { id: summary; effective: window.effective; total: window.total; paused: window.paused }
            InvalidRulesBanner {
                visible: window.invalidRules.length > 0
                rules: window.invalidRules
                onEdit: (r) => note("bannerEdit:" + r.id)
                onDeleteRule: (r) => note("bannerDelete:" + r.id)
            }
            RuleSectionCard {
                icon: "🏠"; title: "走直连"; subtitle: "不绕代理"; target: "direct"
                rules: window.directRules
                reorderable: window.reorderable
                onAdd: note("add")
                onEdit: (r) => note("edit:" + r.id)
                onToggle: (r, v) => note("toggle:" + r.id + ":" + v)
                onDeleteRule: (r) => note("delete:" + r.id)
                onReorder: (ids) => note("reorder:" + ids.join(","))
            }
            RuleSectionCard { icon: "🚫"; title: "禁止联网"; subtitle: "完全不联网"; target: "reject"; rules: [] }
        }
        function showHelp() { return summary.showHelp() }
    }
)";

// Builds a rule in the map form the cards read. The match is the same for each rule, and an empty
// lastError means the rule is valid.
QVariantMap rule(const QString &id, const QString &pattern, bool enabled = true, const QString &lastError = {},
                 const QString &target = "direct")
{
    return {{"id", id},           {"pattern", pattern}, {"match", "suffix"},
            {"target", target},   {"enabled", enabled}, {"lastError", lastError}};
}

// No service or override is needed here: the cards see nothing but the window's properties, and
// what they ask for can be read back from events.
class RuleCardsQmlTest : public ::testing::Test
{
public:
    // The window text holds Chinese titles and emoji, so it must be read as UTF-8.
    void SetUp() override { ASSERT_TRUE(w.load(QString::fromUtf8(kRuleCardsWindow))); }
    // Returns an empty string for an item that is absent or hidden, so a match with a non-empty
    // text also proves visibility.
    QString text(QQuickItem *from, const char *name) const
    {
        QQuickItem *i = test::findNamed(from, QString::fromLatin1(name));
        return i != nullptr && i->isVisible() ? i->property("text").toString() : QString();
    }
    QString text(const char *name) const { return text(w.window->contentItem(), name); }
    QStringList events() const { return w.get("events").toStringList(); }
    // Both sections and the banner use the same item names inside, so lookups start from one
    // section to avoid hitting another's row.
    QQuickItem *section() const { return w.item("ruleSection_direct"); }
    QQuickItem *row(const QString &id) const { return test::findNamed(section(), "rule-" + id); }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(RuleCardsQmlTest, CountLinesPausedAndNot)
{
    // The numbers are the window's initial effective and total values.
    EXPECT_EQ(text("customRulesCountLine"), "当前已生效 9 条 / 共 12 条");
    EXPECT_EQ(text("customRulesSwitchTitle"), "启用自定义规则");
    EXPECT_TRUE(w.item("customRulesSwitch")->property("checked").toBool());
    // The click only reports the wish. The window logs it and leaves paused as it was, so the test
    // has to set the property itself to see the paused look.
    ASSERT_TRUE(w.click("customRulesSwitch"));
    EXPECT_EQ(events(), QStringList{"paused:true"});

    w.window->setProperty("paused", true);
    // effective is still 9 here; being paused overrides it and the line says 0.
    EXPECT_EQ(text("customRulesCountLine"), "总开关已关闭，当前 0 条生效（共 12 条）");
    EXPECT_EQ(text("customRulesSwitchTitle"), "自定义规则已暂停");
    EXPECT_FALSE(w.item("customRulesSwitch")->property("checked").toBool());
}

TEST_F(RuleCardsQmlTest, AnEmptySectionShowsItsExample)
{
    // The empty look has to be the same whether or not rows may be dragged.
    for (const bool reorderable : {false, true}) {
        w.window->setProperty("reorderable", reorderable);
        EXPECT_EQ(text(section(), "ruleSectionEmpty"), "暂未添加，点击右上角加号开始");
        EXPECT_EQ(text(section(), "ruleSectionExample"), "示例：corp.example.com、10.0.0.0/8、Feishu.exe");
        EXPECT_EQ(test::findNamed(section(), "userRuleRow"), nullptr);
    }
    EXPECT_TRUE(text(w.item("ruleSection_reject"), "ruleSectionExample").contains("someapp.exe"));
    ASSERT_TRUE(w.click("ruleSectionAdd_direct"));
    EXPECT_EQ(events(), QStringList{"add"});
}

TEST_F(RuleCardsQmlTest, RowsShowStateAndCallBack)
{
    // One rule for each state: on, off, and switched on but invalid. The third is also put in
    // invalidRules by hand, since the window does not work that list out from the other.
    w.window->setProperty("directRules", QVariantList{rule("1", "<i>on.example</i>"), rule("2", "off.example", false),
                                                      rule("3", "bad example", true, "域名格式不正确")});
    w.window->setProperty("invalidRules", QVariantList{rule("3", "bad example", true, "域名格式不正确")});
    // Rows need a frame to be laid out before their positions can be used for clicks.
    w.frame();

    QQuickItem *on = row("1");
    EXPECT_EQ(text(on, "userRulePattern"), "<i>on.example</i>");
    EXPECT_EQ(test::findNamed(on, "userRulePattern")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(text(on, "userRuleSubtitle"), "包含子域名");
    // Alpha 0 makes the bar invisible, as expected for a valid direct rule; an invalid one gets a
    // solid bar, alpha 255.
    EXPECT_EQ(test::findNamed(on, "userRuleEdgeBar")->property("color").value<QColor>().alpha(), 0);

    QQuickItem *off = row("2");
    EXPECT_TRUE(test::findNamed(off, "userRulePattern")->property("font").value<QFont>().strikeOut());
    QQuickItem *offSwitch = test::findNamed(off, "userRuleSwitch");
    EXPECT_FALSE(offSwitch->property("checked").toBool());
    // The event carries the state asked for, true, while the rule in the list stays off until its
    // owner changes it.
    const QPointF centre = offSwitch->mapToScene(QPointF(offSwitch->width() / 2, offSwitch->height() / 2));
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, centre.toPoint());
    EXPECT_EQ(events(), QStringList{"toggle:2:true"});

    // The invalid rule, in its section and in the banner alike.
    EXPECT_EQ(text("invalidRulesCount"), "有 1 条规则格式错误，未生效");
    // The rule's enabled value is true, yet its switch must show off and refuse clicks: the error
    // takes precedence over the stored state.
    for (QQuickItem *invalid : {row("3"), w.item("invalidRuleRow_3")}) {
        ASSERT_NE(invalid, nullptr);
        EXPECT_EQ(text(invalid, "userRuleSubtitle"), "格式错误：域名格式不正确");
        QQuickItem *s = test::findNamed(invalid, "userRuleSwitch");
        EXPECT_FALSE(s->property("checked").toBool());
        EXPECT_FALSE(s->isEnabled());
        EXPECT_EQ(test::findNamed(invalid, "userRuleEdgeBar")->property("color").value<QColor>().alpha(), 255);
    }
    w.saveShot("rule_cards.png");
    // A click 40 pixels in from the row's left edge hits its text and means edit, while the one on
    // the delete button must not count as an edit too.
    QQuickItem *bannerRow = w.item("invalidRuleRow_3");
    const QPointF bannerText = bannerRow->mapToScene(QPointF(40, bannerRow->height() / 2));
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, bannerText.toPoint());
    QQuickItem *bannerDelete = test::findNamed(bannerRow, "userRuleDelete");
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {},
                      bannerDelete->mapToScene(QPointF(bannerDelete->width() / 2, bannerDelete->height() / 2)).toPoint());
    // The first event is the earlier toggle, so the comparison starts after it.
    EXPECT_EQ(events().mid(1), (QStringList{"bannerEdit:3", "bannerDelete:3"}));
}

TEST_F(RuleCardsQmlTest, ARejectRuleHasAFaintBar)
{
    // The rule sits in the direct section but has the reject target, so the bar must follow the
    // rule and not the section.
    w.window->setProperty("directRules", QVariantList{rule("9", "ads.example", true, {}, "reject")});
    w.frame();
    const QColor bar = test::findNamed(row("9"), "userRuleEdgeBar")->property("color").value<QColor>();
    // Colour channels are stored as integers, so 0.55 comes back slightly rounded.
    EXPECT_NEAR(bar.alphaF(), 0.55, 0.01);
}

TEST_F(RuleCardsQmlTest, DraggingTheFirstOfThreeRowsToTheEnd)
{
    w.window->setProperty("reorderable", true);
    w.window->setProperty("directRules",
                          QVariantList{rule("11", "a.example"), rule("22", "b.example"), rule("33", "c.example")});
    w.frame();
    QVariant ids;
    // The second number is a gap between rows, counted before the row is taken out: with three
    // rows, gap 3 lies after the last. Moving row 0 there turns 11, 22, 33 into 22, 33, 11.
    QMetaObject::invokeMethod(section(), "reorderedIds", Q_RETURN_ARG(QVariant, ids), Q_ARG(QVariant, 0),
                              Q_ARG(QVariant, 3));
    EXPECT_EQ(ids.toStringList(), (QStringList{"22", "33", "11"}));

    QQuickItem *handle = test::findNamed(row("11"), "ruleDragHandle");
    ASSERT_TRUE(handle->isVisible());
    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    // The distance runs from the top of the first row to the bottom of the last, far enough to
    // drop behind row 33.
    const QPoint to = from + QPoint(0, int(row("33")->y() + row("33")->height() - row("11")->y()));
    QTest::mousePress(w.window.get(), Qt::LeftButton, {}, from);
    // The pointer moves in ten steps because a drag starts only once movement is seen past a
    // threshold; one jump might not be taken as a drag. The tenth step ends exactly at the release
    // point.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(w.window.get(), from + (to - from) * step / 10);
    QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, to);
    // One event for the whole drag: the rows passed on the way report nothing.
    EXPECT_EQ(events(), QStringList{"reorder:22,33,11"});
}

TEST_F(RuleCardsQmlTest, TheHelpDialogOpensAndCloses)
{
    ASSERT_TRUE(w.click("customRulesShowExamples"));
    // The first wait accepts a close button that merely exists; the second insists that it is
    // shown, since the click needs it on screen.
    ASSERT_TRUE(test::waitUntil([&] { return w.shown("customRulesHelpDialog") || w.item("customRulesHelpClose"); }));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown("customRulesHelpClose"); }));
    w.saveShot("rules_help_dialog.png");
    ASSERT_TRUE(w.click("customRulesHelpClose"));
    // Waits until the item no longer exists, not just until it is hidden, so a closed dialog that
    // was kept alive would fail here.
    ASSERT_TRUE(test::waitUntil([&] { return w.item("customRulesHelpClose") == nullptr; }));
}

} // namespace
} // namespace bw
