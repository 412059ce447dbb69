/*
 * Checks the rule editor's model without a window: how it splits a rule line into type, content,
 * target and flags, and how it joins them again on submission. A test opens the dialog with
 * nothing for a new rule or with an existing one, changes the fields through setters and submits.
 * Submission gives either a rule or nothing, and in the second case the error texts or the
 * read-only state tell why. The fields last from one submission to the next until the dialog is
 * opened again.
 */
#include "rules/overrides/rule_editor_dialog.h"

#include "l10n/locale_name.h"
#include "l10n/message_lookup.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

class RuleEditorDialogTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Titles and error texts are compared with their
    // English wording, so the messages must be loaded by then.
    static void SetUpTestSuite() { loadLocaleMessages(localeFromSetting(QStringLiteral("en"))); }

    RuleEditorDialogModel dialog;
};

TEST_F(RuleEditorDialogTest, TheTypePickerOffersEveryTypeButTheThreeWithoutFields)
{
    const QStringList names = dialog.typeChoiceNames();
    // The window tests rely on this order as well: row 0 is DOMAIN and row 29, the last of the 30,
    // is NOT.
    EXPECT_EQ(names.size(), 30);
    EXPECT_EQ(names.first(), "DOMAIN");
    EXPECT_EQ(names.last(), "NOT");
    for (const char *absent : {"MATCH", "RULE-SET", "SUB-RULE"})
        EXPECT_FALSE(names.contains(QLatin1String(absent))) << absent;
    // MATCH is offered as a target although it is not offered as a type.
    EXPECT_EQ(ruleTargetSuggestions(), (QStringList{"DIRECT", "REJECT", "MATCH"}));
}

TEST_F(RuleEditorDialogTest, ANewRuleNeedsContentAndATarget)
{
    dialog.open(std::nullopt);
    EXPECT_FALSE(dialog.editing());
    EXPECT_EQ(dialog.title(), "Add rule");
    EXPECT_EQ(dialog.typeName(), "DOMAIN");
    EXPECT_EQ(dialog.target(), "DIRECT");
    // Type and target have defaults, so the content is the one field a new rule still lacks.
    EXPECT_FALSE(dialog.submitRuleEditor());
    EXPECT_EQ(dialog.contentError(), "Content cannot be empty");
    EXPECT_EQ(dialog.targetError(), "");

    dialog.setContent("example.com");
    // Two spaces count as empty. The errors are worked out anew at each submission, so the one for
    // the content is gone once it is filled.
    dialog.setTarget("  ");
    EXPECT_FALSE(dialog.submitRuleEditor());
    EXPECT_EQ(dialog.contentError(), "");
    EXPECT_EQ(dialog.targetError(), "Rule target cannot be empty");

    dialog.setTarget("DIRECT");
    const std::optional<Rule> first = dialog.submitRuleEditor();
    // Submitting twice without reopening gives two rules that differ in id, so the id is taken at
    // submission and not when the dialog opens.
    const std::optional<Rule> second = dialog.submitRuleEditor();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->value, "DOMAIN,example.com,DIRECT");
    EXPECT_NE(first->id, 0);
    EXPECT_NE(first->id, second->id) << "every new rule takes a fresh id";
    // A new rule has no order yet.
    EXPECT_FALSE(first->order);
}

TEST_F(RuleEditorDialogTest, FlagsAreWrittenOnlyForTypesThatTakeThem)
{
    // For IP-CIDR, GEOIP and IP-ASN the flags that are set follow the target, with src before
    // no-resolve. DOMAIN and DST-PORT drop them even when set: DOMAIN with both flags still gives
    // DOMAIN,a.example,DIRECT.
    const struct
    {
        const char *type;
        QString content;
        QString target;
        bool src;
        bool noResolve;
        QString line;
    } cases[] = {
        {"IP-CIDR", "10.0.0.0/8", "DIRECT", false, true, "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"},
        {"GEOIP", "CN", "REJECT", true, true, "GEOIP,CN,REJECT,src,no-resolve"},
        {"IP-ASN", "13335", "DIRECT", true, false, "IP-ASN,13335,DIRECT,src"},
        {"DOMAIN", "a.example", "DIRECT", true, true, "DOMAIN,a.example,DIRECT"},
        {"DST-PORT", "443", "REJECT", false, true, "DST-PORT,443,REJECT"},
        {"DOMAIN-SUFFIX", "b.example", "🚀 My Group 1", false, false, "DOMAIN-SUFFIX,b.example,🚀 My Group 1"},
    };
    for (const auto &c : cases) {
        // Reopened for each case, so every one starts from a new rule.
        dialog.open(std::nullopt);
        dialog.chooseType(QLatin1String(c.type));
        dialog.setContent(c.content);
        dialog.setTarget(c.target);
        dialog.setSrc(c.src);
        dialog.setNoResolve(c.noResolve);
        const std::optional<Rule> rule = dialog.submitRuleEditor();
        ASSERT_TRUE(rule) << c.type;
        EXPECT_EQ(rule->value, c.line) << c.type;
    }
}

TEST_F(RuleEditorDialogTest, FlagsSurviveATripThroughAFlaglessType)
{
    dialog.open(std::nullopt);
    dialog.chooseType("IP-CIDR");
    dialog.setContent("10.0.0.0/8");
    dialog.setNoResolve(true);
    EXPECT_TRUE(dialog.takesFlags());
    // Changing the type hides the flags but does not clear them: no-resolve is left out of the
    // DOMAIN line and comes back with IP-CIDR.
    dialog.chooseType("DOMAIN");
    EXPECT_FALSE(dialog.takesFlags());
    EXPECT_EQ(dialog.submitRuleEditor()->value, "DOMAIN,10.0.0.0/8,DIRECT");
    dialog.chooseType("IP-CIDR");
    EXPECT_TRUE(dialog.noResolve());
    EXPECT_EQ(dialog.submitRuleEditor()->value, "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve");
    dialog.chooseType("MATCH");
    EXPECT_EQ(dialog.typeName(), "IP-CIDR") << "a type the picker does not offer changes nothing";
}

TEST_F(RuleEditorDialogTest, AnEditedRuleKeepsItsIdAndOrder)
{
    // The id does not fit in 32 bits, so a narrowing on the way through the dialog would show up
    // as a changed number.
    const Rule existing{4242424242424, "IP-CIDR,10.0.0.0/8,Proxy,src,no-resolve", QStringLiteral("a0")};
    dialog.open(existing);
    EXPECT_TRUE(dialog.editing());
    EXPECT_FALSE(dialog.readOnly());
    EXPECT_EQ(dialog.title(), "Edit rule");
    EXPECT_EQ(dialog.typeName(), "IP-CIDR");
    EXPECT_EQ(dialog.content(), "10.0.0.0/8");
    EXPECT_EQ(dialog.target(), "Proxy");
    EXPECT_TRUE(dialog.src());
    EXPECT_TRUE(dialog.noResolve());
    // Nothing was edited, so the line put together from the fields must equal the one it was split
    // from, with the same id and order.
    EXPECT_EQ(dialog.submitRuleEditor(), existing);

    dialog.setTarget("DIRECT");
    const QVariantMap answer = dialog.submit().toMap();
    // In the map form the id travels as text.
    EXPECT_EQ(answer.value("id"), "4242424242424");
    EXPECT_EQ(answer.value("value"), "IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve");
    EXPECT_EQ(answer.value("order"), "a0");
}

TEST_F(RuleEditorDialogTest, LinesWithoutFieldsHereOpenReadOnlyAndAnswerNothing)
{
    // These are the three types the picker leaves out. Their lines are shown but cannot be
    // changed, so the setters and chooseType() must have no effect and both ways of submitting
    // give nothing.
    for (const char *line : {"RULE-SET,ads,REJECT", "SUB-RULE,(NETWORK,tcp),inner", "MATCH,Proxy"}) {
        dialog.openWith(QVariantMap{{"id", "9"}, {"value", QString::fromLatin1(line)}});
        EXPECT_TRUE(dialog.readOnly()) << line;
        EXPECT_TRUE(dialog.closesEmpty()) << line;
        const QString type = dialog.typeName();
        dialog.setContent("changed");
        dialog.setTarget("changed");
        dialog.chooseType("DOMAIN");
        EXPECT_EQ(dialog.typeName(), type) << line;
        EXPECT_NE(dialog.content(), "changed") << line;
        EXPECT_NE(dialog.target(), "changed") << line;
        EXPECT_FALSE(dialog.submitRuleEditor()) << line;
        EXPECT_FALSE(dialog.submit().isValid()) << line;
    }
    dialog.openWith(QVariantMap{{"id", "9"}, {"value", "RULE-SET,ads,REJECT"}});
    EXPECT_EQ(dialog.content(), "ads") << "the provider shows in the content field";

    // An invalid variant opens an empty new rule, and the read-only state of the line opened
    // before is dropped.
    dialog.openWith(QVariant());
    EXPECT_FALSE(dialog.editing());
    EXPECT_FALSE(dialog.readOnly());
}

} // namespace
