/*
 * Shows a pending forced message in a modal dialog and marks it shown through the coordinator when
 * it closes. showIfPending() fetches the message, holds off while another modal dialog is open,
 * then hands a new model to m_show. The model's m_handled lets the first closing path write the
 * mark and makes later ones skip it. gone() or a fallback timer then leads to dialogGone(), which
 * frees the gate for the next check.
 */
#include "support/app_message_popup.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/clock.h"
#include "shell/open_external_url.h"
#include "support/app_message_coordinator.h"

#include <QTimer>
#include <QUrl>

namespace bw {
namespace {

void warnPopup(const QString &line) { appLog(QStringLiteral("[app_message_popup] ") + line, LogLevel::warning); }

// The error, a line break and what stands for the trace here.
QString failureText()
{
    return exceptionText(std::current_exception()) + QStringLiteral("\n");
}

constexpr int kClosedModelLingerMs = 5000;
constexpr int kGoneFallbackMs = 1000;

} // namespace

AppMessagePopupModel::AppMessagePopupModel(AppMessageCoordinator &coordinator, AppMessage message, QObject *parent)
    : QObject(parent), m_coordinator(coordinator), m_message(std::move(message))
{
}

void AppMessagePopupModel::mark(const char *path, const char *tail)
{
    // Nothing may escape here: dismiss() and popped() still have to send closeRequested() or
    // gone() after a mark that failed.
    try {
        m_coordinator.markPopupShown(m_message.id);
    } catch (...) {
        warnPopup(QStringLiteral("markPopupShown(%1) threw ").arg(QLatin1String(path)) + failureText()
             + QLatin1String(tail));
    }
}

void AppMessagePopupModel::dismiss(const QString &reason)
{
    if (m_handled)
        return;
    // Set before the signals and the mark, so that a slot leading back into another closing path
    // can't write the mark twice.
    m_handled = true;
    emit handledChanged();
    mark("dismiss", " (fail-open; will re-prompt next launch — popup_shown_ids idempotent)");
    emit closeRequested(reason);
}

void AppMessagePopupModel::popped()
{
    if (!m_handled) {
        m_handled = true;
        emit handledChanged();
        mark("pop", " (fail-open; idempotent, will re-prompt next launch)");
    }
    // Sent even when a button has already handled the message, because popupOpen() holds until
    // dialogGone() runs.
    emit gone();
}

void AppMessagePopupModel::closedWithoutMark()
{
    if (m_handled)
        return;
    m_handled = true;
    emit handledChanged();
    mark("defensive", " (fail-open; idempotent, next launch will re-prompt)");
}

void AppMessagePopupModel::runAction()
{
    if (m_handled)
        return;
    const QString url = m_message.actionUrl;
    dismiss(QStringLiteral("action"));
    (void)safeOpenMessageLink(url);
}

// url is taken by value so that it lasts across the co_await. runAction() drops the task, so a
// failure not caught here would go unseen.
QCoro::Task<> safeOpenMessageLink(QString url)
{
    try {
        if (!isOpenableActionUrl(url))
            co_return;
        // The opener's answer is whether it could open the link; nothing
        // else happens either way.
        (void)co_await openUrlInBrowser(url);
    } catch (...) {
        warnPopup(QStringLiteral("_safeOpen(") + url + QStringLiteral(") threw ") + failureText()
             + QStringLiteral(" (fail-open)"));
    }
}

AppMessagePopupGate::AppMessagePopupGate(AppMessageCoordinator &coordinator, ShowDialog show, QObject *parent)
    : QObject(parent), m_coordinator(coordinator), m_show(std::move(show))
{
    if (!m_show)
        m_show = [](const QVariantMap &properties, std::function<void(std::optional<QVariant>)> done) {
            globalState().showAppDialog(QString::fromLatin1(kAppMessagePopupDialog), properties, std::move(done));
        };
}

AppMessagePopupGate::~AppMessagePopupGate() = default;

void AppMessagePopupGate::showIfPending()
{
    if (popupOpen()) {
        // A flag, not a count: three checks during one dialog lead to a single check after it.
        m_checkDue = true;
        return;
    }
    std::optional<AppMessage> pending;
    try {
        pending = m_coordinator.pendingForcePopup();
    } catch (...) {
        warnPopup(QStringLiteral("pendingForcePopup threw ") + failureText()
             + QStringLiteral(" (fail-open; no popup shown, message stays in inbox)"));
        return;
    }
    if (!pending)
        return;
    if (globalState().openModalDialogCount() > 0) {
        // Further checks don't add timers while one is armed. The callback clears m_retry first,
        // so that its own check can arm the next.
        if (!m_retry)
            m_retry = clock().singleShot(kPopupRetryWhileOtherModalMs, [this] {
                m_retry.reset();
                showIfPending();
            });
        return;
    }
    try {
        showPopup(*pending);
    } catch (...) {
        m_opening = false;
        warnPopup(QStringLiteral("_showPopup threw ") + failureText() + QStringLiteral(" (fail-open; home not broken)"));
    }
}

void AppMessagePopupGate::showPopup(const AppMessage &message)
{
    auto *model = new AppMessagePopupModel(m_coordinator, message, this);
    // Both are set before m_show runs, because the host may answer inside that call;
    // dialogAnswered() recognises that case by m_opening.
    m_open = model;
    m_opening = true;
    connect(model, &AppMessagePopupModel::gone, this, [this, model] { dialogGone(model); });
    // done may be called after the gate or the model is deleted, so it checks both.
    QPointer<AppMessagePopupModel> guard(model);
    QPointer<AppMessagePopupGate> self(this);
    m_show({{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}},
           [self, guard](std::optional<QVariant>) {
               if (self && guard)
                   self->dialogAnswered(guard.data());
           });
    m_opening = false;
}

void AppMessagePopupGate::dialogAnswered(AppMessagePopupModel *model)
{
    // A host that answers while it is asked (no window shows dialogs) never
    // showed the message: it stays pending for the next check.
    if (m_opening) {
        if (m_open == model)
            m_open.clear();
        model->deleteLater();
        return;
    }
    model->closedWithoutMark();
    // The dialog reports itself gone once its closing transition ended; a
    // dialog that went with its window never does.
    QTimer::singleShot(kGoneFallbackMs, this, [this, guard = QPointer<AppMessagePopupModel>(model)] {
        if (guard)
            dialogGone(guard.data());
    });
}

void AppMessagePopupGate::dialogGone(AppMessagePopupModel *model)
{
    // Both gone() and the fallback can get here for one model. If gone() comes 300 ms after the
    // answer, the fallback at 1000 ms still finds the model alive, as it lingers for 5000, but
    // m_open has moved on and it returns.
    if (m_open != model)
        return;
    m_open.clear();
    // Bindings of the closed dialog may still read it for a moment.
    QTimer::singleShot(kClosedModelLingerMs, model, &QObject::deleteLater);
    // Runs after m_open is cleared, or showIfPending() would only note the check again. The flag
    // drops first, so a check noted during the call is kept.
    if (std::exchange(m_checkDue, false))
        showIfPending();
}

AppMessagePopupGate &appMessagePopupGate()
{
    static AppMessagePopupGate *gate = new AppMessagePopupGate(appMessageCoordinator());
    return *gate;
}

} // namespace bw
