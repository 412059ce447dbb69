#pragma once

// The start-up's window operations over the host's QQuickView. On Linux the
// title-bar style and maximisable have nothing to change; they are recorded
// so the window handling can tell what was asked.

#include "shell/window_setup.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QQuickView;

namespace bw {

class QuickWindowManager final : public QObject, public WindowManager
{
public:
    explicit QuickWindowManager(QQuickView *view, QObject *parent = nullptr);

    WindowFailure ensureInitialized() override;
    std::optional<WindowSize> displaySize() override;
    WindowFailure setTitleBarHidden() override;
    WindowFailure setMaximizable(bool maximizable) override;
    WindowFailure waitUntilReadyToShow(const WindowOptions &options, std::function<void()> onReady) override;
    WindowFailure setTitle(const QString &title) override;
    WindowFailure setPreventClose(bool prevent) override;

    bool titleBarHidden() const { return m_titleBarHidden; }
    bool maximizable() const { return m_maximizable; }
    bool preventClose() const { return m_preventClose; }

    // Where a close request goes while prevent-close is on; the default logs it.
    void setCloseRequestHandler(std::function<void()> handler) { m_onCloseRequest = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyOptions();

    QPointer<QQuickView> m_view;
    // The watched window as an object: comparing through m_view would cast a
    // window that is being destroyed (the filter still sees its last events).
    const QObject *m_watched = nullptr;
    bool m_titleBarHidden = false;
    bool m_maximizable = false;
    bool m_preventClose = false;
    bool m_exposed = false;
    std::optional<WindowOptions> m_options;
    std::function<void()> m_onReady;
    std::function<void()> m_onCloseRequest;
};

} // namespace bw
