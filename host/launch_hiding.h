#pragma once

#include <QObject>
#include <QPointer>

class QWindow;

namespace bw::host {

// Keeps the window off screen at launch until App first shows it. Only App and
// the host's own reopen touch the window's visibility, and the host asks
// holds() first, so the first time the window becomes visible is App's.
class LaunchHiding final : public QObject
{
    Q_OBJECT

public:
    explicit LaunchHiding(QWindow *window, QObject *parent = nullptr);

    // True until App has shown the window once.
    bool holds() const;

private:
    QPointer<QWindow> m_window;
    bool m_released = false;
};

} // namespace bw::host
