#pragma once

// Stops the window's frame production a few seconds after it disappears and
// starts it again at once when it is back, so a window hidden in the tray
// does not keep drawing. Timers, channel calls and provider updates go on
// while frames are stopped.

#include "platform/replaceable.h"

#include <QtGlobal>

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
