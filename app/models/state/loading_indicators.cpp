/*
 * Drives a loading flag per tag and keeps it on for at least kMinimumShownMs. An end that comes
 * early leaves the hiding to a one-shot timer, which checks that no newer run has started in
 * between.
 */
#include "models/state/loading_indicators.h"

#include "models/state/app_state_providers.h"

namespace bw {

void LoadingIndicators::startLoading(std::optional<LoadingTag> tag)
{
    if (!tag)
        return;
    Entry &e = m_entries[*tag];
    e.resetTimer.reset();
    e.startedAt = clock().monotonicMs();
    m_container.set(loadingProvider(*tag), true);
}

void LoadingIndicators::endLoading(std::optional<LoadingTag> tag)
{
    if (!tag)
        return;
    const LoadingTag t = *tag;
    Entry &e = m_entries[t];
    if (e.startedAt) {
        const qint64 started = *e.startedAt;
        const qint64 elapsed = clock().monotonicMs() - started;
        if (elapsed < kMinimumShownMs) {
            // A run started at 5000 and ended at 5300 hides after another 700 ms. The start time
            // is captured as the run's identity.
            e.resetTimer = clock().singleShot(kMinimumShownMs - elapsed, [this, t, started] {
                Entry &now = m_entries[t];
                // A run begun since keeps the indicator for itself.
                if (now.startedAt != started)
                    return;
                m_container.set(loadingProvider(t), false);
            });
            return;
        }
    }
    m_container.set(loadingProvider(t), false);
}

} // namespace bw
