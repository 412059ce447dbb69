#pragma once

// The state behind the dialog that adds or edits one core rule line of the
// global list or of a profile's added rules. It speaks the core's own rule
// vocabulary (type, content, target, "src", "no-resolve"), answers the rule
// to store or nothing, and never stores anything itself.

#include "models/records/profile.h"
#include "rules/parsed_rule.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace bw {

// The types the type picker offers: every type but MATCH, RULE-SET and
// SUB-RULE, in the enumeration's order.
const QList<RuleAction> &ruleTypeChoices();

// The target suggestions of the target field.
QStringList ruleTargetSuggestions();

class RuleEditorDialogModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString type READ typeName WRITE chooseType NOTIFY changed)
    Q_PROPERTY(QStringList typeChoices READ typeChoiceNames CONSTANT)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY changed)
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(QStringList targetSuggestions READ targetSuggestions CONSTANT)
    Q_PROPERTY(bool noResolve READ noResolve WRITE setNoResolve NOTIFY changed)
    Q_PROPERTY(bool src READ src WRITE setSrc NOTIFY changed)
    Q_PROPERTY(bool takesFlags READ takesFlags NOTIFY changed)
    Q_PROPERTY(QString contentError READ contentError NOTIFY changed)
    Q_PROPERTY(QString targetError READ targetError NOTIFY changed)

public:
    explicit RuleEditorDialogModel(QObject *parent = nullptr);

    // The opening values: an existing rule is split into its parts; none
    // starts a new rule of the first offered type with target "DIRECT". A
    // line of a type the picker does not offer (RULE-SET, SUB-RULE, MATCH)
    // opens read-only: the dialog has no field for a provider or a
    // sub-rule, so editing it here could only break it.
    void open(std::optional<Rule> existing);
    // The same from QML: {id, value, order} with the id as text, or null.
    Q_INVOKABLE void openWith(const QVariant &existing);

    bool editing() const { return m_existing.has_value(); }
    bool readOnly() const { return m_readOnly; }
    QString title() const;
    RuleAction type() const { return m_type; }
    QString typeName() const;
    void setType(RuleAction type);
    // By rule word; a word that is not offered changes nothing.
    void chooseType(const QString &word);
    QStringList typeChoiceNames() const;
    QString content() const { return m_content; }
    void setContent(const QString &content);
    QString target() const { return m_target; }
    void setTarget(const QString &target);
    QStringList targetSuggestions() const { return ruleTargetSuggestions(); }
    bool noResolve() const { return m_noResolve; }
    void setNoResolve(bool on);
    bool src() const { return m_src; }
    void setSrc(bool on);
    bool takesFlags() const { return ruleTypeTakesFlags(m_type); }
    QString contentError() const { return m_contentError; }
    QString targetError() const { return m_targetError; }

    // The rule to close with, or none when a field is empty (its message is
    // shown then) or the dialog is read-only. A new rule takes a fresh id;
    // an edited one keeps its id and order.
    std::optional<Rule> submitRuleEditor();
    // From QML: {id, value, order} with the id as text, or undefined when
    // the dialog closes with nothing or stays open (see `closesEmpty`).
    Q_INVOKABLE QVariant submit();
    // Whether "Confirm" closes the dialog without a result.
    Q_INVOKABLE bool closesEmpty() const { return m_readOnly; }

signals:
    void changed();

private:
    std::optional<Rule> m_existing;
    bool m_readOnly = false;
    RuleAction m_type = RuleAction::DOMAIN;
    QString m_content;
    QString m_target;
    bool m_noResolve = false;
    bool m_src = false;
    QString m_contentError;
    QString m_targetError;
};

} // namespace bw
