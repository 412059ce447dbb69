#pragma once

// The state behind a window's notice overlay: notices wait in order and show
// one at a time, each for 3 s or until closed. It follows the notices raised
// through GlobalState::showNotifier while it lives.

#include "models/records/common_message.h"
#include "platform/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantList>

#include <memory>

namespace bw {

class GlobalState;

class MessageHost : public QObject
{
    Q_OBJECT
    // Each entry a map with "id", "text" and "actionText" (empty without an action).
    Q_PROPERTY(QVariantList shown READ shownEntries NOTIFY shownChanged)

public:
    static constexpr qint64 kDisplayMs = 3000;

    // Follows the process's GlobalState.
    explicit MessageHost(QObject *parent = nullptr);
    MessageHost(GlobalState &state, QObject *parent = nullptr);
    ~MessageHost() override;

    // Queues a notice under id and shows the next one when none is on screen.
    void enqueueMessage(const QString &id, const QString &text, const QString &actionText);
    // The overlay's close: a pending notice of that id is dropped, a shown
    // one dismissed at once.
    Q_INVOKABLE void closeMessage(const QString &id);
    // The notice's action button.
    Q_INVOKABLE void triggerAction(const QString &id);
    // The message dialog's answer: a bool for a button, anything else for a
    // dismissal.
    Q_INVOKABLE void answerMessage(int id, const QVariant &result);
    // A named dialog's answer; undefined for a dismissal.
    Q_INVOKABLE void answerAppDialog(int id, const QVariant &result);

    const QList<CommonMessage> &shown() const { return m_shown; }
    qsizetype pendingCount() const { return m_pending.size(); }
    QVariantList shownEntries() const;

signals:
    void shownChanged();
    // GlobalState's message dialog, for the overlay to open.
    void messageRequested(int id, const QString &title, const QString &message, bool cancelable, bool blur);
    // GlobalState's named dialog, for the overlay to make and open.
    void appDialogRequested(int id, const QString &name, const QVariantMap &properties);
    void appDialogCloseRequested(int id);

private:
    struct Entry
    {
        CommonMessage message;
        QString actionText;
    };
    void showNext();
    void dismissMessage(const QString &id);

    GlobalState *m_state;
    QList<Entry> m_pending;
    QList<CommonMessage> m_shown;
    QHash<QString, QString> m_actionTexts;
    QHash<QString, std::shared_ptr<Timer>> m_timers;
    bool m_showing = false;
};

} // namespace bw
