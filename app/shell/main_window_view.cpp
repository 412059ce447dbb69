/*
 * Carries out window operations on a QQuickView and reports that view's events by name to a sink.
 * The view is held weakly, so once it is destroyed the operations on it do nothing and the queries
 * about it answer false, an empty rectangle or none. Events come in through an event filter
 * installed at construction and leave through emitEvent, which drops them while no sink is set.
 */
#include "shell/main_window_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickView>
#include <QWindowStateChangeEvent>

namespace bw {

MainWindowView::MainWindowView(QQuickView *view, QObject *parent) : QObject(parent), m_view(view)
{
    if (m_view)
        m_view->installEventFilter(this);
}

MainWindowView::~MainWindowView()
{
    if (m_view)
        m_view->removeEventFilter(this);
}

void MainWindowView::show()
{
    if (m_view)
        m_view->show();
}

void MainWindowView::hide()
{
    if (m_view)
        m_view->hide();
}

void MainWindowView::focus()
{
    if (m_view)
        m_view->requestActivate();
}

void MainWindowView::restore()
{
    // Clears the minimised bit alone, so a window that was maximised before comes back maximised;
    // showNormal would lose that.
    if (m_view)
        m_view->setWindowStates(m_view->windowStates() & ~Qt::WindowMinimized);
}

void MainWindowView::minimize()
{
    if (m_view)
        m_view->showMinimized();
}

bool MainWindowView::isMinimized() const
{
    return m_view && (m_view->windowStates() & Qt::WindowMinimized);
}

void MainWindowView::setSkipTaskbar(bool skip)
{
    // A hidden window has no task-bar entry on Linux; changing the window's
    // type flags instead would make the platform create the window anew.
    m_skipTaskbar = skip;
}

QRectF MainWindowView::bounds() const
{
    if (!m_view)
        return {};
    return QRectF(m_view->geometry());
}

void MainWindowView::maximize()
{
    if (m_view)
        m_view->showMaximized();
}

void MainWindowView::unmaximize()
{
    // showNormal clears every window state, full screen and minimised included.
    if (m_view)
        m_view->showNormal();
}

bool MainWindowView::isMaximized() const
{
    return m_view && (m_view->windowStates() & Qt::WindowMaximized);
}

bool MainWindowView::isAlwaysOnTop() const
{
    return m_view && m_view->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void MainWindowView::startDragging()
{
    if (m_view)
        (void)m_view->startSystemMove();
}

void MainWindowView::setClipboardText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

std::optional<bool> MainWindowView::isVisible() const
{
    // None means there is no view any more, which differs from a view that is hidden.
    if (!m_view)
        return std::nullopt;
    return m_view->isVisible();
}

void MainWindowView::stopFrames()
{
    // A hidden window asks for no frames; nothing is requested from here on
    // until requestFrame.
}

void MainWindowView::requestFrame()
{
    if (m_view)
        m_view->requestUpdate();
}

void MainWindowView::afterNextFrame(std::function<void()> run)
{
    if (!m_view)
        return;
    // With the threaded render loop frameSwapped comes from the render thread, so the queued
    // connection brings the call back to this object's thread. Single-shot limits it to one frame,
    // and destroying this object cancels it.
    QObject::connect(m_view, &QQuickWindow::frameSwapped, this, std::move(run),
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    // An idle window may draw nothing by itself, so a frame is asked for, after connecting so that
    // it cannot be missed.
    m_view->requestUpdate();
}

void MainWindowView::emitEvent(const char *name)
{
    if (m_sink)
        m_sink(QString::fromLatin1(name));
}

bool MainWindowView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::FocusIn:
            emitEvent("focus");
            break;
        case QEvent::FocusOut:
            emitEvent("blur");
            break;
        case QEvent::Resize:
            emitEvent("resized");
            break;
        case QEvent::Move:
            emitEvent("moved");
            break;
        case QEvent::WindowStateChange: {
            // Leaving the minimised state reports "restore" even if the window comes back
            // maximised. Any change that neither enters nor leaves it reports "maximize" or
            // "unmaximize" by the present state.
            const bool minimized = isMinimized();
            if (minimized && !m_wasMinimized)
                emitEvent("minimize");
            else if (!minimized && m_wasMinimized)
                emitEvent("restore");
            else
                emitEvent(isMaximized() ? "maximize" : "unmaximize");
            m_wasMinimized = minimized;
            break;
        }
        default:
            break;
        }
    }
    // The base filter returns false, so events are only observed and still reach the view.
    return QObject::eventFilter(watched, event);
}

} // namespace bw
