#include "shell/render_pause.h"

#include "models/records/app_log.h"
#include "models/state/throttler.h"

namespace bw {

RenderPauseController::~RenderPauseController()
{
    throttler().cancelThrottle(FunctionTag::renderPause);
}

void RenderPauseController::pauseRendering()
{
    if (m_paused)
        return;
    m_paused = true;
    m_surface.stopFrames();
    appLog(QStringLiteral("pause"));
}

void RenderPauseController::resumeRendering()
{
    throttler().cancelThrottle(FunctionTag::renderPause);
    if (!m_paused)
        return;
    m_paused = false;
    m_surface.requestFrame();
    appLog(QStringLiteral("resume"));
}

void RenderPauseController::schedulePauseRendering()
{
    (void)throttler().throttle(FunctionTag::renderPause, [this] { pauseRendering(); }, false, kPauseDelayMs);
}

void RenderPauseController::resumeRenderingBriefly()
{
    resumeRendering();
    schedulePauseRendering();
}

} // namespace bw
