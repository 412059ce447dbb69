#pragma once

// The custom rules page's side of the rule actions: the rules as the page
// shows them, the page-lived advanced mode, and the dialogs the actions ask
// for, relayed to QML as requests the page answers by id.
//
// The actions get a context that outlives this model. Once the page has
// closed it answers "not mounted" and new questions answer none at once; a
// dialog that was already open may still be answered, and its change is
// stored and handed to the rule apply scheduler like any other, only without
// a message. Questions still open when the model goes answer none.

#include "platform/one_shot.h"
#include "rules/user_rules/rules_page_context.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace bw {

class CustomRulesPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool advanced READ advanced NOTIFY changed)
    Q_PROPERTY(QVariantList directRules READ directRules NOTIFY changed)
    Q_PROPERTY(QVariantList proxyRules READ proxyRules NOTIFY changed)
    Q_PROPERTY(QVariantList rejectRules READ rejectRules NOTIFY changed)
    Q_PROPERTY(QVariantList failedRules READ failedRules NOTIFY changed)
    Q_PROPERTY(int effectiveCount READ effectiveCount NOTIFY changed)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
public:
    explicit CustomRulesPageModel(QObject *parent = nullptr);
    ~CustomRulesPageModel() override;

    bool loaded() const;
    bool paused() const;
    bool advanced() const { return m_advanced; }
    QVariantList directRules() const { return rulesOf(UserRuleTarget::direct); }
    QVariantList proxyRules() const { return rulesOf(UserRuleTarget::proxy); }
    QVariantList rejectRules() const { return rulesOf(UserRuleTarget::reject); }
    QVariantList failedRules() const;
    int effectiveCount() const;
    int totalCount() const;

    // The page opened: the rules load once.
    Q_INVOKABLE void open();
    // The page left: no more messages or new dialogs, and a pending apply
    // runs now.
    Q_INVOKABLE void close();
    // The overflow menu's identifiers: "advanced", "internal_network",
    // "bulk", "preview", "copy", "clear".
    Q_INVOKABLE void menuSelected(const QString &id);
    Q_INVOKABLE void addRule(const QString &target);
    Q_INVOKABLE void editRule(const QString &id);
    Q_INVOKABLE void toggleRule(const QString &id, bool enabled);
    Q_INVOKABLE void deleteRule(const QString &id);
    Q_INVOKABLE void reorderRules(const QString &target, const QStringList &ids);
    Q_INVOKABLE void setPaused(bool paused);

    // Answers the request `id`; an undefined value is "none".
    Q_INVOKABLE void answer(int id, const QVariant &value);

    class Context;
    // What the actions are given; also for tests that run them directly.
    RulesPage context() const { return m_context; }

signals:
    void changed();
    void messageRequested(const QString &text);
    void intranetRequested();
    void previewRequested(const QStringList &lines);
    // Each answered through answer(id, ...).
    void riskRequested(int id, const QString &warning);
    void reviewRequested(int id, const QVariantList &items);
    void confirmRequested(int id, const QString &title, const QString &text, const QString &confirmText);
    void bulkRequested(int id, const QString &defaultTarget);

private:
    friend class Context;
    QVariantList rulesOf(UserRuleTarget target) const;
    std::optional<UserRule> ruleById(const QString &id) const;
    QCoro::Task<QVariant> ask(std::function<void(int id)> emitRequest);

    RulesPage m_context;
    bool m_mounted = true;
    bool m_advanced = false;
    int m_nextId = 1;
    QHash<int, OneShot<QVariant>> m_requests;
};

} // namespace bw
