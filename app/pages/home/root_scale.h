#pragma once

// The root builder's share of logic: the effective text scale and the text
// metrics every build of the root leaves on GlobalState.

#include "models/records/theme_props.h"
#include "platform/state/provider_container.h"

#include <QObject>

#include <functional>

namespace bw {

inline constexpr double kMinTextScale = 0.8;
inline constexpr double kMaxTextScale = 1.4;
// A top system inset above this share of the window height is not believed.
inline constexpr double kTopInsetShare = 0.3;
inline constexpr double kGuardedTopInset = 20;
inline constexpr double kListTileRadius = 16;

// The platform's own text scale: the installed source's (the app installs
// the desktop's font scaling, desktopTextScale), 1.0 without one.
double platformTextScale();
void setPlatformTextScaleSource(std::function<double()> source);

// The setting's scale when switched on, else the platform's, clamped.
double effectiveTextScale(const TextScale &setting, double platformScale);
double effectiveTextScale(ProviderContainer &container);
// The top inset passed down: 20 when the reported one is larger than 30 % of
// the window height.
double guardedTopInset(double reported, double windowHeight);

// One build of the root: GlobalState gets a new text measurer and scale record
// for the context and the effective scale; returns that scale.
double buildRootTextMetrics(ProviderContainer &container, QObject *context);

} // namespace bw
