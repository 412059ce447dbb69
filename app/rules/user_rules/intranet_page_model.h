#pragma once

// The intranet page's side of its editor: the settings as the page shows
// them, and the dialogs the editor's actions ask for, relayed to QML as
// requests that the page answers by id. A request still open when the page
// goes away answers "no", so no action is left waiting on a closed page.

#include "platform/one_shot.h"
#include "rules/intranet_editor_actions.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace bw {

class IntranetPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList suffixes READ suffixes NOTIFY changed)
    Q_PROPERTY(QStringList cidrs READ cidrs NOTIFY changed)
    Q_PROPERTY(bool useSystemDns READ useSystemDns NOTIFY changed)
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
public:
    explicit IntranetPageModel(QObject *parent = nullptr);
    ~IntranetPageModel() override;

    QStringList suffixes() const;
    QStringList cidrs() const;
    bool useSystemDns() const;
    bool hasEntries() const;
    bool loaded() const;

    // The page opened: the settings load once.
    Q_INVOKABLE void open();
    Q_INVOKABLE void addSuffix();
    Q_INVOKABLE void addCidr();
    Q_INVOKABLE void deleteSuffix(const QString &suffix);
    Q_INVOKABLE void deleteCidr(const QString &cidr);
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void setUseSystemDns(bool use);

    // The open entry request's validator: the error to show, or "".
    Q_INVOKABLE QString validateEntry(int id, const QString &text) const;
    // The text entered, or undefined when cancelled.
    Q_INVOKABLE void answerEntry(int id, const QVariant &text);
    Q_INVOKABLE void answerConfirm(int id, bool confirmed);

    class Relay;
    struct Session;

signals:
    void changed();
    void entryRequested(int id, const QString &title, const QString &hint, const QString &explanation);
    void confirmRequested(int id, const QString &title, const QString &text, const QString &confirmText);
    // The warning dialog of a risky suffix; answered through answerConfirm.
    void riskRequested(int id, const QString &warning);
    void messageRequested(const QString &text);

private:
    friend class Relay;
    QCoro::Task<std::optional<QString>> askEntry(EntryPrompt prompt);
    QCoro::Task<bool> askConfirm(QString title, QString text, QString confirmText, bool risk);

    std::shared_ptr<Session> m_session;
    int m_nextId = 1;
    QHash<int, OneShot<std::optional<QString>>> m_entries;
    QHash<int, EntryValidator> m_validators;
    QHash<int, OneShot<bool>> m_confirms;
};

} // namespace bw
