/*
 * Carries out the start-up window steps on a QQuickView it does not own. waitUntilReadyToShow()
 * stores the options and the ready callback; applyOptions() uses both once, either at once if the
 * window is already exposed or from eventFilter() on the first expose. The same filter turns close
 * events into calls to the close request handler while prevent-close is on. The view is held in a
 * QPointer, so calls that need it report a failure once it is gone.
 */
#include "shell/quick_window_manager.h"

#include "models/records/app_log.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

#include <cmath>

namespace bw {

namespace {

QSize toQSize(WindowSize size)
{
    // Rounds to the nearest pixel instead of cutting off: 799.6 becomes 800.
    return QSize(int(std::lround(size.width)), int(std::lround(size.height)));
}

} // namespace

QuickWindowManager::QuickWindowManager(QQuickView *view, QObject *parent)
    : QObject(parent), m_view(view), m_watched(view)
{
    m_onCloseRequest = [] { appLog(QStringLiteral("[window] close requested")); };
    if (m_view)
        m_view->installEventFilter(this);
}

WindowFailure QuickWindowManager::ensureInitialized()
{
    if (!m_view)
        return QStringLiteral("the host gave no window");
    return std::nullopt;
}

std::optional<WindowSize> QuickWindowManager::displaySize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    // The available area leaves out panels and docks. If it is reported empty the full screen
    // geometry is used, and if that is empty too the size counts as unknown.
    QSize size = screen->availableGeometry().size();
    if (size.isEmpty())
        size = screen->geometry().size();
    if (size.isEmpty())
        return std::nullopt;
    return WindowSize{double(size.width()), double(size.height())};
}

WindowFailure QuickWindowManager::setTitleBarHidden()
{
    m_titleBarHidden = true;
    return std::nullopt;
}

WindowFailure QuickWindowManager::setMaximizable(bool maximizable)
{
    m_maximizable = maximizable;
    return std::nullopt;
}

WindowFailure QuickWindowManager::waitUntilReadyToShow(const WindowOptions &options, std::function<void()> onReady)
{
    if (!m_view)
        return QStringLiteral("the window is gone");
    m_options = options;
    m_onReady = std::move(onReady);
    // Sized while still hidden, so the first frame already has the right size;
    // applied again on the first expose, as the ready step promises.
    m_view->setMinimumSize(toQSize(options.minimumSize));
    m_view->resize(toQSize(options.size));
    // An exposed window may send no further first expose, so the ready step has to run here.
    if (m_view->isExposed()) {
        m_exposed = true;
        applyOptions();
    }
    return std::nullopt;
}

WindowFailure QuickWindowManager::setTitle(const QString &title)
{
    if (!m_view)
        return QStringLiteral("the window is gone");
    m_view->setTitle(title);
    return std::nullopt;
}

WindowFailure QuickWindowManager::setPreventClose(bool prevent)
{
    if (!m_view)
        return QStringLiteral("the window is gone");
    m_preventClose = prevent;
    return std::nullopt;
}

void QuickWindowManager::applyOptions()
{
    if (!m_view || !m_options)
        return;
    // A maximised or full-screen window would not take the requested size, so it goes back to
    // normal first.
    if (m_view->windowStates() != Qt::WindowNoState)
        m_view->setWindowStates(Qt::WindowNoState);
    m_view->setMinimumSize(toQSize(m_options->minimumSize));
    m_view->resize(toQSize(m_options->size));
    m_view->setTitle(m_options->title);
    // Options and callback are both cleared before the callback runs, so it fires once and may
    // itself call waitUntilReadyToShow() again.
    m_options.reset();
    if (auto ready = std::exchange(m_onReady, nullptr))
        ready();
}

bool QuickWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && (event->type() == QEvent::Expose || event->type() == QEvent::Close) && m_view) {
        // Expose events also arrive when a window is hidden, hence the isExposed() test; m_exposed
        // limits this to the first real one.
        if (event->type() == QEvent::Expose && !m_exposed && m_view->isExposed()) {
            m_exposed = true;
            applyOptions();
        } else if (event->type() == QEvent::Close && m_preventClose) {
            // Ignoring the event and returning true keeps the window open even when no handler is
            // set.
            event->ignore();
            if (m_onCloseRequest)
                m_onCloseRequest();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bw
