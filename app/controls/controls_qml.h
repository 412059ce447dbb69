#pragma once

// The common controls' part of the Brindlewave module, for the app's one
// registration call per folder: the colour roles and the popup motion
// (app_colors.h), the text helpers and the shared models (page_text.h), the
// drawn items (donut_chart.h) and the image provider "bw" (page_images.h) on
// the engine. Later calls register nothing again; the image provider is added
// to each engine given.

class QQmlEngine;

namespace bw {

void registerControlsQml(QQmlEngine *engine);

} // namespace bw
