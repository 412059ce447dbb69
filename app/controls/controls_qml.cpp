/*
 * Runs the controls' registrations in one call; only the image provider is handed the engine.
 */
#include "controls/controls_qml.h"

#include "controls/app_colors.h"
#include "controls/donut_chart.h"
#include "controls/page_images.h"
#include "controls/page_text.h"

namespace bw {

void registerControlsQml(QQmlEngine *engine)
{
    registerThemeQmlTypes();
    registerPageTextQmlTypes();
    installPageImages(engine);
    registerControlItemTypes();
}

} // namespace bw
