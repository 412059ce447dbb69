#pragma once

// The state behind the dialog that adds or edits one user rule. It explains
// the rule while it is typed (a sentence, the validation error, a catalogue
// hint for an application) and answers a rule, the delete marker or nothing;
// it never stores anything itself.

#include "rules/user_rule.h"
#include "rules/user_rules/process_app_catalogue.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace bw {

// What a rule will do, in plain words.
QString rulePreviewSentence(const QString &pattern, UserRuleMatch match, UserRuleTarget target);

// A rule as the QML side passes it: {id, pattern, match, target, enabled,
// order, createdAt}; ids and times as text, since they exceed what a script
// number holds exactly. Match and target by their wire names.
QVariantMap userRuleToVariant(const UserRule &rule);
std::optional<UserRule> userRuleFromVariant(const QVariant &value);

class UserRuleDialogModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString match READ matchName WRITE chooseMatch NOTIFY changed)
    Q_PROPERTY(QString target READ targetName WRITE chooseTarget NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(QString preview READ previewText NOTIFY changed)
    Q_PROPERTY(bool hasHint READ hasHint NOTIFY changed)
    Q_PROPERTY(QString hintTitle READ hintTitle NOTIFY changed)
    Q_PROPERTY(QString hintBody READ hintBody NOTIFY changed)
    Q_PROPERTY(QString hintSeverity READ hintSeverity NOTIFY changed)
    Q_PROPERTY(QString hintIcon READ hintIcon NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    explicit UserRuleDialogModel(QObject *parent = nullptr);

    // The opening values: an existing rule edits it; otherwise a new rule
    // with the default target and the initial match (suffix when none).
    void open(std::optional<UserRule> existing, UserRuleTarget defaultTarget,
              std::optional<UserRuleMatch> initialMatch);
    // The same from QML: a rule object or null, wire names ("" for none).
    Q_INVOKABLE void openWith(const QVariant &existing, const QString &defaultTarget, const QString &initialMatch);

    bool editing() const { return m_existing.has_value(); }
    QString text() const { return m_text; }
    void setText(const QString &text);
    UserRuleMatch match() const { return m_match; }
    QString matchName() const;
    void chooseMatch(const QString &match);
    void setMatch(UserRuleMatch match);
    UserRuleTarget target() const { return m_target; }
    QString targetName() const;
    void chooseTarget(const QString &target);
    void setTarget(UserRuleTarget target);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    std::optional<QString> error() const { return m_error; }
    std::optional<QString> preview() const { return m_preview; }
    std::optional<ProcessRuleHint> hint() const { return m_hint; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString previewText() const { return m_preview.value_or(QString()); }
    bool hasHint() const { return m_hint.has_value(); }
    QString hintTitle() const { return m_hint ? m_hint->title : QString(); }
    QString hintBody() const { return m_hint ? m_hint->body : QString(); }
    QString hintSeverity() const;
    QString hintIcon() const { return m_hint ? m_hint->icon : QString(); }
    bool canSave() const { return !m_error && !m_text.trimmed().isEmpty(); }

    // Re-derives error, preview and hint from the text, match and target.
    void onRuleContentChanged();
    // The rule to close with, or none when the pattern is invalid (its
    // error is shown then). nowMs is the creation time of a new rule.
    std::optional<UserRule> saveUserRuleDialog(qint64 nowMs);
    // From QML: the rule object, or undefined when the dialog stays open.
    Q_INVOKABLE QVariant save();
    Q_INVOKABLE QVariant deleteMarker() const;

signals:
    void changed();

private:
    std::optional<UserRule> m_existing;
    QString m_text;
    UserRuleMatch m_match = UserRuleMatch::suffix;
    UserRuleTarget m_target = UserRuleTarget::direct;
    bool m_enabled = true;
    std::optional<QString> m_error;
    std::optional<QString> m_preview;
    std::optional<ProcessRuleHint> m_hint;
};

} // namespace bw
