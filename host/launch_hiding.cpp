#include "launch_hiding.h"

#include <QWindow>

namespace bw::host {

LaunchHiding::LaunchHiding(QWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
    if (window == nullptr)
        return;
    m_released = window->isVisible();
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            m_released = true;
    });
}

bool LaunchHiding::holds() const
{
    return !m_released;
}

} // namespace bw::host
