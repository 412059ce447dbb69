// The core rule dialog in a real (offscreen) window.

#include "rules/overrides/overrides_qml.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace bw {
namespace {

// The window keeps one dialog at a time but collects the answers of all of them. show() destroys
// the previous dialog, then creates and opens the next. record() stores an answer as JSON text, or
// "none" when the dialog answers undefined. It assigns a new array instead of pushing, since a
// push in place would not notify that the property changed.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 640; height: 900; visible: true
        property var answers: []
        property var current: null
        Component { id: editor; RuleEditorDialog {} }
        function record(r) {
            answers = answers.concat([r === undefined ? "none" : JSON.stringify(r)])
        }
        function show(rule) {
            if (current)
                current.destroy()
            current = editor.createObject(Overlay.overlay, { rule: rule })
            current.answered.connect(record)
            current.open()
        }
    }
)";

class RuleEditorDialogQmlTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Registration has to come before loading, because the window text names RuleEditorDialog.
        registerOverrideQmlTypes();
        ASSERT_TRUE(w.load(QString::fromUtf8(kWindow)));
    }
    void show(const QVariant &rule = QVariant())
    {
        // An invalid QVariant would arrive in JavaScript as undefined, so a new rule is passed as
        // null explicitly.
        w.call("show", rule.isValid() ? rule : QVariant::fromValue(nullptr));
        // Qt sets opened only when the opening transition is over, so after this wait the dialog
        // is ready for clicks.
        ASSERT_TRUE(test::waitUntil([&] { return current()->property("opened").toBool(); }));
    }
    // Looked up at each call, since show() replaces the dialog and an older pointer would dangle.
    QObject *current() const { return w.get("current").value<QObject *>(); }
    QStringList answers() const { return w.get("answers").toStringList(); }
    QString label(const char *name) const
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        // A missing or hidden item gives an empty string, so comparing with a text also checks
        // that the label is visible.
        return i != nullptr && i->isVisible() ? i->property("text").toString() : QString();
    }
    void setField(const char *name, const QString &text)
    {
        // The field name gets the suffix Input: ruleEditorContent sets the text of
        // ruleEditorContentInput.
        w.item(QString::fromLatin1(name) + QStringLiteral("Input"))->setProperty("text", text);
    }
    bool flagChecked(const char *flag) const
    {
        return w.item(QStringLiteral("ruleEditorFlag_") + QLatin1String(flag))->property("checked").toBool();
    }
    // Picks a type through the picker the type button opens.
    void pickType(int index, const QString &word)
    {
        // Each step waits for the one before it: the row must be shown before it is clicked, and
        // the type button must carry the new word before the test goes on. The index counts the
        // picker's rows from 0, and the word guards against a shift in their order.
        ASSERT_TRUE(w.click("ruleEditorType"));
        const QString row = QStringLiteral("option_%1").arg(index);
        ASSERT_TRUE(test::waitUntil([&] { return w.shown(row); }));
        EXPECT_EQ(label(row.toLatin1().constData()), word);
        // The picker takes clicks once its opening transition lets them through.
        ASSERT_TRUE(test::waitUntil([&] { return !w.shown(row) || (w.click(row), !w.shown(row)); }));
        ASSERT_TRUE(test::waitUntil([&] { return label("ruleEditorType") == word; }));
    }
    // Needs at least one answer. An answer of "none" is not JSON and gives an empty object.
    QJsonObject lastAnswer() const { return QJsonDocument::fromJson(answers().last().toUtf8()).object(); }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(RuleEditorDialogQmlTest, ANewRuleStartsAsDomainToDirectAndNeedsContent)
{
    show();
    EXPECT_EQ(current()->property("title").toString(), "Add rule");
    EXPECT_EQ(label("ruleEditorType"), "DOMAIN");
    EXPECT_EQ(w.item("ruleEditorTargetInput")->property("text").toString(), "DIRECT");
    // DOMAIN takes no flags, so their row is hidden from the start.
    EXPECT_FALSE(w.shown("ruleEditorFlags"));
    ASSERT_TRUE(w.click("ruleEditorConfirm"));
    EXPECT_EQ(label("ruleEditorContentError"), "Content cannot be empty");
    // A refused submission sends no signal at all, not even an empty answer.
    EXPECT_TRUE(answers().isEmpty());
    EXPECT_TRUE(current()->property("opened").toBool()) << "the dialog stays open";
    w.saveShot("rule_editor_empty.png");
}

TEST_F(RuleEditorDialogQmlTest, FlagChipsFollowTheTypeAndKeepTheirState)
{
    show();
    pickType(5, "IP-CIDR");
    EXPECT_EQ(label("ruleEditorType"), "IP-CIDR");
    ASSERT_TRUE(w.shown("ruleEditorFlags"));
    setField("ruleEditorContent", "10.0.0.0/8");
    ASSERT_TRUE(w.click("ruleEditorFlag_noResolve"));
    EXPECT_TRUE(flagChecked("noResolve"));
    EXPECT_FALSE(flagChecked("src"));
    w.saveShot("rule_editor_flags.png");

    pickType(0, "DOMAIN");
    EXPECT_EQ(label("ruleEditorType"), "DOMAIN");
    EXPECT_FALSE(w.shown("ruleEditorFlags"));
    // The way back to IP-CIDR finds the flag as it was left, although its chip was hidden in
    // between.
    pickType(5, "IP-CIDR");
    ASSERT_TRUE(w.shown("ruleEditorFlags"));
    EXPECT_TRUE(flagChecked("noResolve")) << "the flag is kept across a type change";

    ASSERT_TRUE(w.click("ruleEditorConfirm"));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(lastAnswer().value("value").toString(), "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve");
    // The id is not known beforehand, so the test only asks that there is one.
    EXPECT_FALSE(lastAnswer().value("id").toString().isEmpty());
}

TEST_F(RuleEditorDialogQmlTest, TheChooserMarksTheCurrentTypeAndADismissalKeepsIt)
{
    show();
    pickType(5, "IP-CIDR");
    // Opens the chooser directly instead of through pickType(), because this time no row is to be
    // clicked.
    ASSERT_TRUE(w.click("ruleEditorType"));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown("option_5"); }));
    // The chooser's own title is the nearest one above its rows; the rule
    // dialog under it has another.
    QQuickItem *title = nullptr;
    // Climbs from the row through its parents and stops at the first one that has a title below
    // it, so the search does not reach the other dialog's title.
    for (QQuickItem *up = w.item("option_5"); up != nullptr && title == nullptr; up = up->parentItem())
        title = test::findNamed(up, "dialogTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), "Rule name");
    EXPECT_TRUE(w.item("option_5")->property("checked").toBool());
    EXPECT_FALSE(w.item("option_0")->property("checked").toBool());
    EXPECT_EQ(w.item("option_29")->property("text").toString(), "NOT");
    // The rows are numbered from 0, so 29 is the last of the 30 types.
    EXPECT_EQ(w.item("option_30"), nullptr);
    // Escape closes the chooser without an answer. The type must stay IP-CIDR and not fall back to
    // the default.
    QTest::keyClick(w.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown("option_5"); }));
    EXPECT_EQ(label("ruleEditorType"), "IP-CIDR");
}

TEST_F(RuleEditorDialogQmlTest, ATargetIsKeptAsTypedAndASuggestionFillsIt)
{
    show();
    setField("ruleEditorContent", "a.example");
    ASSERT_TRUE(w.click("ruleEditorTargetMenu"));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown("ruleEditorSuggestion_REJECT"); }));
    ASSERT_TRUE(w.click("ruleEditorSuggestion_REJECT"));
    EXPECT_EQ(w.item("ruleEditorTargetInput")->property("text").toString(), "REJECT");
    // The menu has to close before the confirm button is clicked.
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown("ruleEditorSuggestion_REJECT"); }));

    // The emoji and the two spaces inside the name must come out as typed, since the target names
    // a group and a tidied name would no longer match it.
    setField("ruleEditorTarget", "🇯🇵 Japan  Nodes");
    ASSERT_TRUE(w.click("ruleEditorConfirm"));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(lastAnswer().value("value").toString(), "DOMAIN,a.example,🇯🇵 Japan  Nodes");
}

TEST_F(RuleEditorDialogQmlTest, EditingKeepsTheRuleAndALineWithoutFieldsHereStaysWhole)
{
    show(QVariantMap{{"id", "4242424242424"}, {"value", "IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve"}, {"order", "a0"}});
    EXPECT_EQ(current()->property("title").toString(), "Edit rule");
    EXPECT_TRUE(flagChecked("src"));
    EXPECT_TRUE(flagChecked("noResolve"));
    ASSERT_TRUE(w.click("ruleEditorConfirm"));
    ASSERT_EQ(answers().size(), 1);
    // The whole object is compared, so an added, lost or reworded key would fail the test too.
    EXPECT_EQ(lastAnswer(), (QJsonObject{{"id", "4242424242424"},
                                         {"value", "IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve"},
                                         {"order", "a0"}}));

    // This replaces the first dialog, but its answer stays in the window's list, so the next one
    // makes the count 2.
    show(QVariantMap{{"id", "7"}, {"value", "RULE-SET,ads,REJECT"}});
    EXPECT_EQ(label("ruleEditorType"), "RULE-SET");
    EXPECT_FALSE(w.item("ruleEditorType")->isEnabled());
    EXPECT_TRUE(w.item("ruleEditorContentInput")->property("readOnly").toBool());
    EXPECT_TRUE(w.item("ruleEditorTargetInput")->property("readOnly").toBool());
    w.saveShot("rule_editor_read_only.png");
    ASSERT_TRUE(w.click("ruleEditorConfirm"));
    ASSERT_EQ(answers().size(), 2);
    // Confirming a read-only rule closes with undefined, which the window records as "none", so
    // the caller has no changed rule to store.
    EXPECT_EQ(answers().last(), "none");
}

} // namespace
} // namespace bw
