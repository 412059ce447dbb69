#pragma once

// The forced popup: a message the service marks as forced is shown once in
// a modal dialog over home, through the window's dialog host so that the
// other first-run dialogs see it as open. Every way of closing it writes the
// shown mark (once, whichever comes first), so it never comes again.
//
// One dialog at a time: while one is open a check only notes that it is
// due, and once the dialog is gone that one check runs. Another modal dialog
// on screen (the first-use TUN prompt) holds it off the same way; it looks
// again every second until that one is answered. A publish during
// the dialog (the mark itself publishes while it closes) therefore neither
// opens the same message twice nor opens the next one on top; several
// forced messages follow one another in the service's order.
//
// Every step fails open: a failure is logged and home goes on without it.

#include "support/app_message.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class AppMessageCoordinator;
class Timer;

// What the dialog shows and the three ways it closes, for one message.
class AppMessagePopupModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    Q_PROPERTY(QString level READ level CONSTANT)
    Q_PROPERTY(bool hasAction READ hasAction CONSTANT)
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)
    Q_PROPERTY(bool handled READ handled NOTIFY handledChanged)

public:
    AppMessagePopupModel(AppMessageCoordinator &coordinator, AppMessage message, QObject *parent = nullptr);

    QString title() const { return shownTitle(m_message); }
    QString content() const { return m_message.content; }
    QString level() const { return m_message.level; }
    bool hasAction() const { return hasOpenableAction(m_message); }
    QString actionLabel() const { return shownActionLabel(m_message); }
    bool handled() const { return m_handled; }
    const AppMessage &message() const { return m_message; }

    // The buttons and Escape: writes the mark, then asks the dialog to close
    // with reason. Only the first closing path does anything.
    Q_INVOKABLE void dismiss(const QString &reason = QString());
    // The dialog is closed, whichever way: the mark, unless a button wrote
    // it, and then gone().
    Q_INVOKABLE void popped();
    // The action button: closes with "action", then opens the link.
    Q_INVOKABLE void runAction();
    // After the dialog is gone, for a path that bypassed both of the above.
    void closedWithoutMark();

signals:
    void closeRequested(const QString &reason);
    void handledChanged();
    // The dialog is off the screen.
    void gone();

private:
    void mark(const char *path, const char *tail);

    AppMessageCoordinator &m_coordinator;
    AppMessage m_message;
    bool m_handled = false;
};

// Opens the link in the browser when it is an http or https one and the
// browser takes it; failures are logged and swallowed.
QCoro::Task<> safeOpenMessageLink(QString url);

class AppMessagePopupGate final : public QObject
{
    Q_OBJECT
public:
    // Shows the dialog with its properties; done gets what it closed with.
    using ShowDialog = std::function<void(const QVariantMap &properties,
                                          std::function<void(std::optional<QVariant>)> done)>;

    // show: how the dialog appears; the default is GlobalState's dialog host.
    explicit AppMessagePopupGate(AppMessageCoordinator &coordinator, ShowDialog show = {},
                                 QObject *parent = nullptr);
    ~AppMessagePopupGate() override;

    // Shows the pending forced message, if any; returns at once.
    void showIfPending();
    bool popupOpen() const { return !m_open.isNull() || m_opening; }

private:
    void showPopup(const AppMessage &message);
    void dialogAnswered(AppMessagePopupModel *model);
    void dialogGone(AppMessagePopupModel *model);

    AppMessageCoordinator &m_coordinator;
    ShowDialog m_show;
    QPointer<AppMessagePopupModel> m_open;
    bool m_opening = false;
    bool m_checkDue = false;
    std::unique_ptr<Timer> m_retry;
};

inline constexpr qint64 kPopupRetryWhileOtherModalMs = 1000;

inline constexpr const char *kAppMessagePopupDialog = "AppMessagePopup";

// The process's gate over appMessageCoordinator(), made on first use.
AppMessagePopupGate &appMessagePopupGate();

} // namespace bw
