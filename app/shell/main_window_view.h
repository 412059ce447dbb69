#pragma once

// The main window's operations and events over the host's QQuickView: the
// window controller's show, hide and maximise, the frame gate of the render
// pause, and Qt's close, activation, state, resize and move events turned
// into the window-event names the listener's table knows, and its drawn
// frames for the waits after the next one.

#include "shell/render_pause.h"
#include "shell/window_controller.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QQuickView;

namespace bw {

class MainWindowView final : public QObject, public MainWindowOps, public FrameSurface, public WindowFrames
{
public:
    explicit MainWindowView(QQuickView *view, QObject *parent = nullptr);
    ~MainWindowView() override;

    // Where the window's events go by name; close requests arrive through
    // the start-up's prevent-close, so they are not taken here.
    void setEventSink(std::function<void(const QString &)> sink) { m_sink = std::move(sink); }

    void show() override;
    void hide() override;
    void focus() override;
    void restore() override;
    void minimize() override;
    bool isMinimized() const override;
    void setSkipTaskbar(bool skip) override;
    bool skipTaskbar() const { return m_skipTaskbar; }
    QRectF bounds() const override;
    void maximize() override;
    void unmaximize() override;
    bool isMaximized() const override;
    bool isAlwaysOnTop() const override;
    void startDragging() override;
    void setClipboardText(const QString &text) override;
    std::optional<bool> isVisible() const override;

    void stopFrames() override;
    void requestFrame() override;
    void afterNextFrame(std::function<void()> run) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void emitEvent(const char *name);

    QPointer<QQuickView> m_view;
    std::function<void(const QString &)> m_sink;
    bool m_wasMinimized = false;
    bool m_skipTaskbar = false;
};

} // namespace bw
