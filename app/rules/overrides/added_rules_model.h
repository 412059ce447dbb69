#pragma once

// One list of hand-written rule lines: the global list (no profile) or the
// rules added to one profile. The list follows the stored rows, and every
// action shows in it at once; the write behind it is awaited, and when it
// fails the list goes back to what is stored.

#include "models/records/profile.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QSet>
#include <QVariantList>

#include <memory>
#include <optional>

namespace bw {

class ProfileStore;

class AddedRulesListModel final : public QObject
{
    Q_OBJECT
    // One map per rule, in list order: id (text), value, selected.
    Q_PROPERTY(QVariantList rules READ rules NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
    Q_PROPERTY(bool isGlobal READ isGlobal CONSTANT)

public:
    // No profile id: the global list.
    AddedRulesListModel(ProviderContainer &container, ProfileStore &store, std::optional<qint64> profileId,
                        QObject *parent = nullptr);
    ~AddedRulesListModel() override;

    const QList<Rule> &list() const { return m_rules; }
    const QSet<qint64> &selection() const { return m_selected; }
    QVariantList rules() const;
    int count() const { return int(m_rules.size()); }
    bool selecting() const { return !m_selected.isEmpty(); }
    bool isGlobal() const { return !m_profileId.has_value(); }

    // Puts the rule into the list at once, then stores it; an edited rule's
    // link loses its order key, as every stored link does on a save.
    void upsertRule(Rule rule);
    void removeRules(const QSet<qint64> &ids);
    // newIndex counts positions before the move, as a drag reports them.
    Q_INVOKABLE void reorderRule(int oldIndex, int newIndex);

    // Opens the rule dialog for a new rule (empty id) or the listed one.
    Q_INVOKABLE void editRule(const QString &id = QString());
    // A rule the dialog answered: { id (text or number; empty for a new
    // rule), value, order (optional) }. Ignored without a value.
    Q_INVOKABLE void acceptEditorResult(const QVariant &result);

    Q_INVOKABLE void toggleSelected(const QString &id);
    Q_INVOKABLE void toggleAllSelected();
    // Asks first; removes the selection only on confirm.
    Q_INVOKABLE void deleteSelected();
    // The back action: true when it only cleared the selection.
    Q_INVOKABLE bool handleBack();

    // The rule with the same id replaced in place, or the rule first.
    static QList<Rule> upsertRuleInList(QList<Rule> list, const Rule &rule);

signals:
    void changed();
    // Each store write that ended, true when it was stored.
    void writeSettled(bool stored);

private:
    void delivered(const AsyncValue<QList<Rule>> &value);
    void setRules(QList<Rule> rules);
    // Awaits the write; a failure restores the stored list and tells the user.
    void settle(QCoro::Task<QString> write);
    void fail(const QString &message);
    std::optional<RuleScene> scene() const;

    ProviderContainer &m_container;
    ProfileStore &m_store;
    std::optional<qint64> m_profileId;
    Subscription m_subscription;
    QList<Rule> m_rules;
    // What the store last delivered.
    QList<Rule> m_stored;
    QSet<qint64> m_selected;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
