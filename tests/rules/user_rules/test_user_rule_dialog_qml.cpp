// The rule dialog and the quick block wizard in a real (offscreen) window.

#include "rules/user_rules/user_rules_qml.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace bw {
namespace {

// The window keeps one dialog at a time in current and gathers answers as strings: "none" for
// undefined, a string as it is, anything else as JSON. The list is replaced by concat because
// changing an array in place would not signal a change of the property.
const char *const kRuleDialogWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 640; height: 900; visible: true
        property var answers: []
        property var current: null
        Component { id: ruleDialog; UserRuleDialog {} }
        Component { id: wizard; QuickRuleWizard {} }
        function record(r) {
            answers = answers.concat([r === undefined ? "none" : (typeof r === "string" ? r : JSON.stringify(r))])
        }
        function show(args) {
            if (current)
                current.destroy()
            current = (args.wizard ? wizard : ruleDialog).createObject(Overlay.overlay, args.props || {})
            current.answered.connect(record)
            current.open()
        }
    }
)";

// Gives each test its own window, so answers start empty and then add up over the dialogs that one
// test shows. The counts waited for below rely on that.
class UserRuleDialogQmlTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Must come before the load, which resolves the types named in the window's source.
        registerUserRuleQmlTypes();
        ASSERT_TRUE(w.load(QString::fromUtf8(kRuleDialogWindow)));
    }
    // Replaces the current dialog and waits until the new one is fully open; opened turns true
    // only after the enter transition, so later clicks meet a settled layout. A failed assertion
    // leaves just this helper, not the calling test.
    void show(const QVariantMap &props, bool isWizard = false)
    {
        w.call("show", QVariantMap{{"props", props}, {"wizard", isWizard}});
        ASSERT_TRUE(test::waitUntil([&] { return current()->property("opened").toBool(); }));
    }
    // Read afresh at each use, since show destroys the previous dialog; a pointer kept across show
    // would dangle.
    QObject *current() const { return w.get("current").value<QObject *>(); }
    QObject *model() const { return current()->property("model").value<QObject *>(); }
    QStringList answers() const { return w.get("answers").toStringList(); }
    // Sends keys to the window, so they reach whichever item has the focus. Text must fit Latin-1,
    // because other characters would be typed as question marks.
    void type(const QString &text)
    {
        for (const char c : text.toLatin1())
            QTest::keyClick(w.window.get(), c);
    }
    // Needs the focus in the field, like type.
    void clearField()
    {
        QTest::keySequence(w.window.get(), QKeySequence::SelectAll);
        QTest::keyClick(w.window.get(), Qt::Key_Backspace);
    }
    // Gives an empty string for a missing or hidden item as well as for an empty text, so
    // comparing with "" proves that nothing is shown, not why.
    QString label(const char *name) const
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i != nullptr && i->isVisible() ? i->property("text").toString() : QString();
    }
    bool chipChecked(const char *match) const
    {
        return w.item(QStringLiteral("userRuleMatch_") + QLatin1String(match))->property("checked").toBool();
    }
    // Meant for answers that are rules. "none" or a wizard's action is not JSON and gives an empty
    // object, and last() needs at least one answer.
    QJsonObject lastAnswer() const { return QJsonDocument::fromJson(answers().last().toUtf8()).object(); }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(UserRuleDialogQmlTest, AnAddressMovesTheChipButAKeywordStays)
{
    show({{"defaultTarget", "direct"}});
    EXPECT_EQ(current()->property("title").toString(), "添加规则");
    EXPECT_TRUE(chipChecked("suffix"));
    // No click comes before this, so it also relies on the field having the focus when the dialog
    // opens.
    type("10.0.0.0/8");
    EXPECT_TRUE(chipChecked("ipcidr"));
    EXPECT_FALSE(chipChecked("suffix"));
    EXPECT_EQ(label("userRulePreviewText"), "10.0.0.0/8 范围内的 IP 走直连");

    clearField();
    ASSERT_TRUE(w.click("userRuleMatch_keyword"));
    // Clicking the chip may have moved the focus, so the field is clicked again before typing.
    ASSERT_TRUE(w.click("userRulePatternFieldInput"));
    type("10.0.0.0/8");
    EXPECT_TRUE(chipChecked("keyword"));
    EXPECT_EQ(label("userRulePreviewText"), "所有包含 \"10.0.0.0/8\" 的网址都走直连");
}

TEST_F(UserRuleDialogQmlTest, AnApplicationShowsItsCatalogueHint)
{
    show({{"defaultTarget", "reject"}, {"initialMatch", "process"}});
    EXPECT_EQ(w.item("userRulePatternField")->property("label").toString(), "应用 / 进程名");
    type("WeChat");
    // The card fades in, so its opacity is awaited; the picture saved below then shows it
    // complete.
    ASSERT_TRUE(test::waitUntil([&] { return w.item("userRuleHintCard")->opacity() == 1.0; }))
        << "the hint fades in";
    EXPECT_EQ(label("processHintTitle"), "微信 主进程已覆盖");
    EXPECT_TRUE(label("processHintBody").contains("子进程"));
    EXPECT_EQ(label("userRulePreviewText"), "WeChat 这个进程的联网会被阻止");
    w.saveShot("user_rule_dialog_hint.png");

    const struct
    {
        QString typed;
        QString title;
    } cases[] = {
        {"\"Feishu\"", "飞书 主进程已覆盖"},
        {R"(C:\JetBrains\bin\IDEA64.EXE)", "IDEA 自身的网络已覆盖"},
    };
    for (const auto &c : cases) {
        // The second and third hints are read from the model, which is not animated, so no waiting
        // is needed.
        clearField();
        type(c.typed);
        EXPECT_EQ(model()->property("hintTitle").toString(), c.title) << c.typed.toStdString();
    }
    EXPECT_TRUE(model()->property("hintBody").toString().contains("CDN") == false) << "IDEA has no CDN note";
}

TEST_F(UserRuleDialogQmlTest, ClearingTheFieldClearsEverythingAndDisablesTheButton)
{
    show({{"initialMatch", "process"}});
    // 104 letters with 103 blanks between them make 207 characters, a text the dialog must refuse.
    type("a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p q r s t u v w x y z "
         "a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p q r s t u v w x y z");
    EXPECT_FALSE(label("userRulePatternFieldError").isEmpty());
    EXPECT_FALSE(w.item("userRuleSave")->isEnabled());
    // The helper reports success even for a disabled button, so the proof is the empty answer
    // list, not the result of the click.
    ASSERT_TRUE(w.click("userRuleSave"));
    EXPECT_TRUE(answers().isEmpty()) << "an invalid pattern never closes the dialog";

    clearField();
    type("wechat");
    EXPECT_TRUE(model()->property("hasHint").toBool());
    EXPECT_TRUE(w.item("userRuleSave")->isEnabled());
    // Starts from a valid text with a hint, so the checks below see the hint, the preview and the
    // button's state really go away.
    clearField();
    EXPECT_EQ(label("userRulePatternFieldError"), "");
    EXPECT_FALSE(w.shown("userRulePreview"));
    EXPECT_FALSE(model()->property("hasHint").toBool());
    EXPECT_FALSE(w.item("userRuleSave")->isEnabled());
}

TEST_F(UserRuleDialogQmlTest, EditingKeepsTheRuleAndDeleteGivesTheMarker)
{
    // The id, order and creation time travel as decimal strings in both directions. They are
    // 64-bit numbers in the rule, while a script number is exact only up to 2^53.
    const QVariantMap rule{{"id", "4242424242424"}, {"pattern", "old.example"}, {"match", "exact"},
                           {"target", "proxy"},     {"enabled", true},         {"order", "7"},
                           {"createdAt", "1700000000123"}};
    show({{"existing", rule}});
    EXPECT_EQ(current()->property("title").toString(), "编辑规则");
    EXPECT_EQ(w.item("userRuleSave")->property("text").toString(), "保存");
    ASSERT_TRUE(w.click("userRuleTarget_reject"));
    ASSERT_TRUE(w.click("userRulePatternFieldInput"));
    // Puts the cursor behind the existing text, so typing ".cn" gives old.example.cn whatever
    // place the click chose.
    QTest::keyClick(w.window.get(), Qt::Key_End);
    type(".cn");
    // Return has to save just as the button does.
    QTest::keyClick(w.window.get(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 1; }));
    const QJsonObject edited = lastAnswer();
    EXPECT_EQ(edited["id"].toString(), "4242424242424");
    EXPECT_EQ(edited["order"].toString(), "7");
    EXPECT_EQ(edited["createdAt"].toString(), "1700000000123");
    EXPECT_EQ(edited["pattern"].toString(), "old.example.cn");
    EXPECT_EQ(edited["target"].toString(), "reject");
    EXPECT_EQ(edited["match"].toString(), "exact");

    show({{"existing", rule}});
    ASSERT_TRUE(w.click("userRuleDelete"));
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 2; }));
    // The delete marker as it looks in JSON: id -1 and an empty pattern, with nothing of the
    // edited rule's id left.
    EXPECT_EQ(lastAnswer()["id"].toString(), "-1");
    EXPECT_EQ(lastAnswer()["pattern"].toString(), "");

    show({{"existing", rule}});
    ASSERT_TRUE(w.click("userRuleCancel"));
    show({});
    EXPECT_FALSE(w.shown("userRuleDelete")) << "only an edit can be deleted";
    // A point in the window's corner, outside the dialog, so the press dismisses it. Cancel before
    // and this dismissal add one "none" each, which brings the count from 2 to 4.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 4; }));
    EXPECT_EQ(answers().mid(2), (QStringList{"none", "none"}));
}

TEST_F(UserRuleDialogQmlTest, TheWizardAnswersEachCardsActionInOrder)
{
    const QStringList order{"blockApp", "blockWebsite", "bulkBlocklist"};
    for (const QString &action : order) {
        // A choice ends the wizard, so it is opened again for the next card.
        show({}, true);
        ASSERT_TRUE(w.click(QStringLiteral("quickRuleOption_") + action));
    }
    show({}, true);
    QQuickItem *first = w.item("quickRuleOption_blockApp");
    QQuickItem *second = w.item("quickRuleOption_blockWebsite");
    QQuickItem *third = w.item("quickRuleOption_bulkBlocklist");
    EXPECT_LT(first->y(), second->y());
    EXPECT_LT(second->y(), third->y());
    w.saveShot("quick_rule_wizard.png");
    ASSERT_TRUE(w.click("quickRuleCancel"));
    // Four answers are due: three actions and the "none" of the cancel. Waiting for the count
    // covers any that arrive late.
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 4; }));
    EXPECT_EQ(answers(), (QStringList{"blockApp", "blockWebsite", "bulkBlocklist", "none"}));
}

} // namespace
} // namespace bw
