#pragma once

// The loading flags of loadingProvider, held on for at least a second once
// shown, so a quick run does not flash its indicator.

#include "models/records/enums_pages.h"
#include "platform/clock.h"

#include <map>
#include <memory>
#include <optional>

namespace bw {

class ProviderContainer;

class LoadingIndicators final
{
public:
    static constexpr qint64 kMinimumShownMs = 1000;

    explicit LoadingIndicators(ProviderContainer &container) : m_container(container) {}
    LoadingIndicators(const LoadingIndicators &) = delete;
    LoadingIndicators &operator=(const LoadingIndicators &) = delete;

    // Before and after a guarded run for a tag; without a tag both do nothing.
    void startLoading(std::optional<LoadingTag> tag);
    void endLoading(std::optional<LoadingTag> tag);

private:
    struct Entry
    {
        std::optional<qint64> startedAt;
        std::unique_ptr<Timer> resetTimer;
    };

    ProviderContainer &m_container;
    std::map<LoadingTag, Entry> m_entries;
};

} // namespace bw
