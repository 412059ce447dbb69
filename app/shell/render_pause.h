#pragma once

// Stops the window's frame production a few seconds after it disappears and
// starts it again at once when it is back, so a window hidden in the tray
// does not keep drawing. Timers, channel calls and provider updates go on
// while frames are stopped.

#include "platform/replaceable.h"

#include <QtGlobal>

#include <functional>

namespace bw {

// The window's frame production. Qt has no frame callbacks to take away:
// stopping means no more frame requests, resuming asks for a frame.
class FrameSurface
{
public:
    virtual ~FrameSurface() = default;
    virtual void stopFrames() = 0;
    virtual void requestFrame() = 0;
};

// The main window's drawn frames, for work that waits until the window has
// shown what it holds.
class WindowFrames
{
public:
    virtual ~WindowFrames() = default;
    // Asks for a frame and calls run once, on the UI thread, right after the
    // next one is drawn.
    virtual void afterNextFrame(std::function<void()> run) = 0;
};
inline Replaceable<WindowFrames *> &installedWindowFrames() { return processWideSlot<WindowFrames *>(); }

class RenderPauseController final
{
public:
    static constexpr qint64 kPauseDelayMs = 5000;

    explicit RenderPauseController(FrameSurface &surface) : m_surface(surface) {}
    ~RenderPauseController();
    RenderPauseController(const RenderPauseController &) = delete;
    RenderPauseController &operator=(const RenderPauseController &) = delete;

    void pauseRendering();
    // Drops a pending pause; frames come again when they were stopped.
    void resumeRendering();
    // A pause 5 s from the first of a burst of requests.
    void schedulePauseRendering();
    // For work done while the window may be hidden (a tray menu click).
    void resumeRenderingBriefly();
    bool paused() const { return m_paused; }

private:
    FrameSurface &m_surface;
    bool m_paused = false;
};

// The window's controller once the root made one; null before and after.
inline Replaceable<RenderPauseController *> &installedRenderPauseController()
{
    return processWideSlot<RenderPauseController *>();
}
inline RenderPauseController *renderPauseController()
{
    return installedRenderPauseController().current();
}

} // namespace bw
