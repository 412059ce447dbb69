/*
 * Queues notices and shows them one at a time, and relays dialog requests and answers between
 * GlobalState and the overlay. A notice enters m_pending, moves to m_shown when nothing else is on
 * screen, and leaves through its timer or an early close, either of which brings up the next one.
 */
#include "controller/message_host.h"

#include "models/state/app_dialogs.h"
#include "models/state/global_state.h"

#include <QVariantMap>

namespace bw {

MessageHost::MessageHost(QObject *parent) : MessageHost(globalState(), parent) {}

MessageHost::MessageHost(GlobalState &state, QObject *parent) : QObject(parent), m_state(&state)
{
    connect(m_state, &GlobalState::noticeRequested, this,
            [this](const QString &id, const QString &text, const QString &actionText, int) {
                enqueueMessage(id, text, actionText);
            });
    connect(m_state, &GlobalState::messageRequested, this, &MessageHost::messageRequested);
    connect(m_state, &GlobalState::appDialogRequested, this, &MessageHost::appDialogRequested);
    connect(&appDialogCloseRequests(), &AppDialogCloseRequests::closeRequested, this,
            &MessageHost::appDialogCloseRequested);
}

void MessageHost::answerAppDialog(int id, const QVariant &result)
{
    m_state->answerAppDialog(id, result);
}

void MessageHost::answerMessage(int id, const QVariant &result)
{
    m_state->answerMessage(id, result);
}

MessageHost::~MessageHost()
{
    // The timer callbacks capture this, so none may fire once the host is gone.
    for (const std::shared_ptr<Timer> &timer : std::as_const(m_timers))
        timer->cancel();
}

void MessageHost::enqueueMessage(const QString &id, const QString &text, const QString &actionText)
{
    CommonMessage message;
    message.id = id;
    message.text = text;
    message.duration = std::chrono::milliseconds(kDisplayMs);
    m_pending.append(Entry{std::move(message), actionText});
    showNext();
}

void MessageHost::showNext()
{
    // With A and B queued together, A shows from 0 to 3000 ms and B from 3000 to 6000; closing A
    // at 1000 starts B then.
    if (m_showing || m_pending.isEmpty())
        return;
    m_showing = true;
    const Entry next = m_pending.takeFirst();
    m_shown.append(next.message);
    m_actionTexts.insert(next.message.id, next.actionText);
    const QString id = next.message.id;
    m_timers.insert(id, std::shared_ptr<Timer>(clock().singleShot(kDisplayMs, [this, id] { dismissMessage(id); })));
    emit shownChanged();
}

void MessageHost::dismissMessage(const QString &id)
{
    if (const std::shared_ptr<Timer> timer = m_timers.take(id))
        timer->cancel();
    m_shown.removeIf([&id](const CommonMessage &m) { return m.id == id; });
    m_actionTexts.remove(id);
    // Must be cleared before showNext(), which otherwise returns at its guard and leaves the queue
    // stuck.
    m_showing = false;
    emit shownChanged();
    showNext();
}

void MessageHost::closeMessage(const QString &id)
{
    // Pending entries go first, so the dismissal below cannot bring up another notice with the
    // same id.
    m_pending.removeIf([&id](const Entry &e) { return e.message.id == id; });
    // Only a shown notice has a timer. Dismissing a merely pending id would clear m_showing while
    // another notice is still up.
    if (m_timers.contains(id))
        dismissMessage(id);
}

void MessageHost::triggerAction(const QString &id)
{
    m_state->triggerNoticeAction(id);
}

QVariantList MessageHost::shownEntries() const
{
    QVariantList out;
    for (const CommonMessage &m : m_shown)
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("text"), m.text},
                               {QStringLiteral("actionText"), m_actionTexts.value(m.id)}});
    return out;
}

} // namespace bw
