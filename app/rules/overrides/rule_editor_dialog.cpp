/*
 * Edits one rule line as separate fields and turns the fields back into a line when the user
 * confirms. open() fills the fields from a stored rule or from defaults, the setters change one
 * field at a time, and submitRuleEditor() checks them and builds the result through formatRule().
 * openWith() and submit() wrap those two for QML as maps. The read-only flag set while opening
 * blocks the setters and the result alike, and views follow the whole state through the single
 * changed() signal.
 */
#include "rules/overrides/rule_editor_dialog.h"

#include "l10n/message_lookup.h"
#include "storage/db/profile_id.h"

namespace bw {

namespace {

QString emptyTip(const char *fieldKey)
{
    return currentLocalizedTexts().text(QStringLiteral("emptyTip"), QVariant(localizedText(fieldKey)));
}

QString word(RuleAction action)
{
    return toQString(ruleKeyword(action));
}

} // namespace

// Built on the first call and then shared by reference. open() takes its first entry as the
// default type and treats a type outside the list as read-only, so removing a type here also stops
// its stored rules from being edited.
const QList<RuleAction> &ruleTypeChoices()
{
    static const QList<RuleAction> choices = [] {
        QList<RuleAction> list;
        for (const RuleAction action : enumMembers<RuleAction>())
            if (action != RuleAction::MATCH && action != RuleAction::RULE_SET && action != RuleAction::SUB_RULE)
                list.append(action);
        return list;
    }();
    return choices;
}

QStringList ruleTargetSuggestions()
{
    return {QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("MATCH")};
}

RuleEditorDialogModel::RuleEditorDialogModel(QObject *parent) : QObject(parent)
{
    // Gives the getters the values of a new rule before a caller opens anything.
    open(std::nullopt);
}

void RuleEditorDialogModel::open(std::optional<Rule> existing)
{
    m_existing = std::move(existing);
    m_contentError.clear();
    m_targetError.clear();
    // Both branches assign the same fields, so no value of the rule opened before survives into
    // this one.
    if (!m_existing) {
        m_readOnly = false;
        m_type = ruleTypeChoices().first();
        m_content.clear();
        m_target = QStringLiteral("DIRECT");
        m_noResolve = false;
        m_src = false;
    } else {
        const ParsedRule parsed = parseRule(m_existing->value);
        m_type = parsed.ruleAction;
        m_readOnly = !ruleTypeChoices().contains(m_type);
        // A read-only line still shows what it holds in the two fields.
        m_content = parsed.content.value_or(parsed.ruleProvider.value_or(QString()));
        // "RULE-SET,ads,DIRECT" shows "ads" as content and "DIRECT" as target; for a SUB-RULE line
        // the sub-rule's name takes the target's place.
        m_target = parsed.ruleTarget.value_or(parsed.subRule.value_or(QString()));
        m_noResolve = parsed.noResolve;
        m_src = parsed.src;
    }
    emit changed();
}

void RuleEditorDialogModel::openWith(const QVariant &existing)
{
    if (!existing.isValid() || existing.isNull() || existing.toMap().isEmpty()) {
        open(std::nullopt);
        return;
    }
    const QVariantMap map = existing.toMap();
    Rule rule;
    bool ok = false;
    // The id travels as text because a JavaScript number cannot hold every 64-bit integer above
    // 2^53 exactly. Missing or non-numeric text leaves ok false.
    rule.id = map.value(QStringLiteral("id")).toString().toLongLong(&ok);
    rule.value = map.value(QStringLiteral("value")).toString();
    const QVariant order = map.value(QStringLiteral("order"));
    if (order.isValid() && !order.isNull())
        rule.order = order.toString();
    if (!ok) {
        // Without a usable id the result could not replace the stored rule;
        // only a read-only view is safe then.
        open(rule);
        // Must come after open(), which works the flag out again from the rule's type, and needs
        // its own signal because open() has already sent one.
        m_readOnly = true;
        emit changed();
        return;
    }
    open(rule);
}

QString RuleEditorDialogModel::title() const
{
    return localizedText(editing() ? "editRule" : "addRule");
}

QString RuleEditorDialogModel::typeName() const
{
    return word(m_type);
}

void RuleEditorDialogModel::setType(RuleAction type)
{
    if (m_readOnly || type == m_type || !ruleTypeChoices().contains(type))
        return;
    // The flags stay as they are: only the formatting decides whether they
    // are written, so a round trip through a flagless type keeps them.
    m_type = type;
    emit changed();
}

// Compares the word exactly, case included, and goes through setType(), so the read-only rule
// holds here too.
void RuleEditorDialogModel::chooseType(const QString &name)
{
    for (const RuleAction action : ruleTypeChoices())
        if (word(action) == name) {
            setType(action);
            return;
        }
}

QStringList RuleEditorDialogModel::typeChoiceNames() const
{
    QStringList names;
    for (const RuleAction action : ruleTypeChoices())
        names.append(word(action));
    return names;
}

void RuleEditorDialogModel::setContent(const QString &content)
{
    // An equal value returns without a signal, which keeps a two-way binding from answering its
    // own change. The other setters follow the same pattern.
    if (m_readOnly || content == m_content)
        return;
    m_content = content;
    emit changed();
}

void RuleEditorDialogModel::setTarget(const QString &target)
{
    if (m_readOnly || target == m_target)
        return;
    m_target = target;
    emit changed();
}

void RuleEditorDialogModel::setNoResolve(bool on)
{
    if (m_readOnly || on == m_noResolve)
        return;
    m_noResolve = on;
    emit changed();
}

void RuleEditorDialogModel::setSrc(bool on)
{
    if (m_readOnly || on == m_src)
        return;
    m_src = on;
    emit changed();
}

std::optional<Rule> RuleEditorDialogModel::submitRuleEditor()
{
    if (m_readOnly)
        return std::nullopt;
    // Text of spaces alone would write an empty part into the line.
    m_contentError = m_content.trimmed().isEmpty() ? emptyTip("content") : QString();
    // Both fields are checked before the early return, so two empty fields show two messages at
    // once. The signal goes out even on success, to clear messages from an earlier attempt.
    m_targetError = m_target.trimmed().isEmpty() ? emptyTip("ruleTarget") : QString();
    emit changed();
    if (!m_contentError.isEmpty() || !m_targetError.isEmpty())
        return std::nullopt;

    ParsedRule parsed;
    parsed.ruleAction = m_type;
    parsed.content = m_content;
    parsed.ruleTarget = m_target;
    parsed.noResolve = m_noResolve;
    parsed.src = m_src;

    Rule rule;
    rule.value = formatRule(parsed);
    if (m_existing) {
        rule.id = m_existing->id;
        rule.order = m_existing->order;
    } else {
        const Expected<qint64, QString> fresh = nextProfileId();
        // The clock went back: the answer carries no id and the opener,
        // which asks the same generator, reports the failure.
        rule.id = fresh ? *fresh : 0;
    }
    return rule;
}

QVariant RuleEditorDialogModel::submit()
{
    const std::optional<Rule> rule = submitRuleEditor();
    if (!rule)
        return {};
    // An id of 0 becomes empty text, which is how the opener sees that no id could be generated.
    // The order is added only when the rule has one, matching how openWith() reads it.
    QVariantMap map{{QStringLiteral("id"), rule->id != 0 ? QString::number(rule->id) : QString()},
                    {QStringLiteral("value"), rule->value}};
    if (rule->order)
        map.insert(QStringLiteral("order"), *rule->order);
    return map;
}

} // namespace bw
