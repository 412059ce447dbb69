/*
 * Picks the text scale for a build of the root from the theme setting or the platform, limits it
 * and hands it to GlobalState, and replaces an implausibly large top inset.
 */
#include "pages/home/root_scale.h"

#include "models/state/global_state.h"
#include "models/state/settings_providers.h"

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

std::function<double()> &scaleSource()
{
    // A local static exists from the first call on, whatever order other static objects are
    // initialised in.
    static std::function<double()> source;
    return source;
}

} // namespace

double platformTextScale()
{
    return scaleSource() ? scaleSource()() : 1.0;
}

void setPlatformTextScaleSource(std::function<double()> source)
{
    scaleSource() = std::move(source);
}

double effectiveTextScale(const TextScale &setting, double platformScale)
{
    const double scale = setting.enable ? setting.scale : platformScale;
    // NaN fails both comparisons in a clamp and would not be caught there; infinity would come out
    // as 1.4.
    if (!std::isfinite(scale))
        return 1.0;
    return std::clamp(scale, kMinTextScale, kMaxTextScale);
}

double effectiveTextScale(ProviderContainer &container)
{
    return effectiveTextScale(container.read(themeSettingProvider).textScale, platformTextScale());
}

double guardedTopInset(double reported, double windowHeight)
{
    // In a window 600 high the limit is 180: an inset of 150 passes through, 200 becomes 20.
    return reported > kTopInsetShare * windowHeight ? kGuardedTopInset : reported;
}

double buildRootTextMetrics(ProviderContainer &container, QObject *context)
{
    const double scale = effectiveTextScale(container);
    globalState().replaceTextMetrics(context, scale);
    return scale;
}

} // namespace bw
