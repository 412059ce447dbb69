#pragma once

// What the intranet editor page does when the user acts: each change goes
// through InternalNetworkService and ends with a quiet forced re-apply of the
// current profile, so the core sees the list at once.

#include "models/records/enums_storage.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class InternalNetworkService;

// The text of the one-line input dialog -> an error to show, or none.
using EntryValidator = std::function<std::optional<QString>(const QString &text)>;

struct EntryPrompt
{
    QString title;
    QString hint;
    QString explanation;
    EntryValidator validator;
};

// The screen side of the editor: its dialogs and its floating message. The
// page puts one in place; the actions never store what a dialog answers.
class IntranetEditorScreen
{
public:
    virtual ~IntranetEditorScreen() = default;
    // The entered text, trimmed, once the validator passed it; none when
    // the user cancelled.
    virtual QCoro::Task<std::optional<QString>> askEntry(EntryPrompt prompt) = 0;
    // True only when the user confirmed.
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString confirmText) = 0;
    // The warning of the rule risk check; true only when the user still adds.
    virtual QCoro::Task<bool> confirmRisk(QString warning) = 0;
    // A floating message for 4 s.
    virtual void showFloatingMessage(QString text) = 0;
};

// The delete and clear confirmations through GlobalState's common dialog:
// true only for its confirm button. Its buttons keep the dialog host's
// labels.
QCoro::Task<bool> confirmInCommonDialog(QString title, QString text);

// The rule risk check: a warning for a pattern the user may regret, or none.
// Empty by default, which means ruleRiskWarning (rules/user_rules/rule_risk.h);
// tests put their own in place.
using RuleRiskCheck = std::function<std::optional<QString>(UserRuleMatch match, const QString &pattern,
                                                           UserRuleTarget target, bool warnPrivateNetworks)>;
inline Replaceable<RuleRiskCheck> &ruleRiskWarningHook() { return processWideSlot<RuleRiskCheck>(); }

// The app controller's quiet, forced re-apply of the current profile. Until
// it installs one, an edit reaches the core at the next apply.
using QuietProfileReapply = std::function<void()>;
inline Replaceable<QuietProfileReapply> &quietProfileReapplyHook() { return processWideSlot<QuietProfileReapply>(); }

// The validators of the two add dialogs: the message of the pattern check.
std::optional<QString> intranetCidrError(const QString &text);
std::optional<QString> intranetSuffixError(const QString &text);

class IntranetEditorActions
{
public:
    IntranetEditorActions(IntranetEditorScreen &screen, InternalNetworkService &service)
        : m_screen(screen), m_service(service)
    {
    }

    QCoro::Task<> toggleUseSystemDns(bool use);
    QCoro::Task<> addCidr();
    QCoro::Task<> addDomainSuffix();
    QCoro::Task<> deleteCidr(QString cidr);
    QCoro::Task<> deleteDomainSuffix(QString suffix);
    QCoro::Task<> clearAll();

private:
    QCoro::Task<bool> confirmDelete(const QString &entry);
    void reapply();

    IntranetEditorScreen &m_screen;
    InternalNetworkService &m_service;
};

// The floating message of a refused add.
inline const QString kIntranetAddRefused = QStringLiteral("已存在或已达上限");

} // namespace bw
