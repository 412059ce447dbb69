#pragma once

// The signed-in account's own rules: loaded once on first use, kept in the
// preferences store, capped per account and fenced across account switches.

#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "rules/user_rule.h"

#include <QMap>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qsizetype kMaxUserRules = 500;

inline const QString kUserRulesKey = QStringLiteral("client_user_rules_v2");
inline const QString kUserRulesOldKey = QStringLiteral("client_user_rules_v1");
inline const QString kUserRulesPausedKey = QStringLiteral("client_user_rules_paused_v1");
inline const QString kUserRulesOwnerKey = QStringLiteral("client_user_rules_scope_owner_v1");
inline const QString kScopeSwitchPendingKey = QStringLiteral("client_account_scope_switch_pending_v1");

// One line of a bulk add as the bulk parser read it; a line with an error is
// never added.
struct BulkRuleLine
{
    QString text;
    QString normalizedPattern;
    UserRuleMatch match = UserRuleMatch::suffix;
    UserRuleTarget target = UserRuleTarget::direct;
    std::optional<QString> error;
    bool operator==(const BulkRuleLine &) const = default;
};

struct BulkAddResult
{
    QList<UserRule> added;
    QList<QString> skipped;
    bool capHit = false;
    bool operator==(const BulkAddResult &) const = default;
};

// True when the text contains ":" and parses as an IPv6 address.
bool looksLikeIpv6(const QString &text);

class UserRuleService : public QObject
{
    Q_OBJECT
public:
    UserRuleService() = default;

    // Read by the configuration pipeline (see rules/rule_compile.h).
    bool isLoaded() const { return m_loaded; }
    bool isPaused() const { return m_paused; }
    QList<UserRule> rules() const { return m_rules; }
    std::optional<OneShot<bool>> &pendingLoad() { return m_pendingLoad; }
    OneShot<bool> startLoad();
    void recordRuleErrors(const QMap<qint64, QString> &errors) { updateRuleErrors(errors); }

    // Bumped by the account-scope switch so writes queued for the previous
    // account are dropped.
    qint64 generation() const { return m_generation; }
    void advanceGeneration() { ++m_generation; }

    // None when the account already holds the most rules allowed.
    QCoro::Task<std::optional<UserRule>> addUserRule(bool enabled, UserRuleMatch match, QString pattern,
                                                     UserRuleTarget target);
    QCoro::Task<BulkAddResult> addUserRules(QList<BulkRuleLine> lines);
    // None when no rule has that id. Clears the rule's last error.
    QCoro::Task<std::optional<UserRule>> updateUserRule(qint64 id, bool enabled,
                                                        std::optional<QString> pattern = std::nullopt,
                                                        std::optional<UserRuleMatch> match = std::nullopt,
                                                        std::optional<UserRuleTarget> target = std::nullopt);
    QCoro::Task<> removeUserRule(qint64 id);
    // Reorders the rules of one target; the others keep their places.
    QCoro::Task<> reorderUserRuleSection(UserRuleTarget target, QList<qint64> ids);
    void setUserRulesPaused(bool paused);
    QCoro::Task<> clearUserRules();
    QCoro::Task<QString> exportUserRulesText();
    // After every generation: each rule's last error becomes its map entry.
    void updateRuleErrors(const QMap<qint64, QString> &errors);

    // Account isolation.
    void clearUserRulesForAccountSwitch();
    void deleteUserRuleArchives();
    // The account-scope switch restored another account's keys: their
    // rules and switch, loaded, with no load pending.
    void adoptSwitchedScope(QList<UserRule> rules, bool paused);

signals:
    void rulesChanged();
    void pausedChanged();

private:
    void load();
    void publish(QList<UserRule> rules);
    void persist();
    qint64 nextOrder() const;

    QList<UserRule> m_rules;
    bool m_paused = false;
    bool m_loaded = false;
    std::optional<OneShot<bool>> m_pendingLoad;
    qint64 m_generation = 0;
};

// The export as text, for a given local time; the service fills in now.
QString userRulesExportText(const QList<UserRule> &rules, bool paused, const QDateTime &localTime);

UserRuleService &userRuleService();
inline Replaceable<UserRuleService *> &installedUserRuleService()
{
    return processWideSlot<UserRuleService *>();
}

} // namespace bw
