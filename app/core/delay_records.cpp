#include "core/delay_records.h"

#include "models/state/app_state_providers.h"
#include "platform/clock.h"

namespace bw {

void DelayTestTracker::beginManualTest(const QString &url, const QString &name)
{
    if (url.isEmpty() || name.isEmpty())
        return;
    const QString k = key(url, name);
    m_inFlight[k] += 1;
    m_suppressUntilMs[k] = clock().monotonicMs() + kRunningSuppressMs;
    pruneExpired();
}

void DelayTestTracker::endManualTest(const QString &url, const QString &name)
{
    if (url.isEmpty() || name.isEmpty())
        return;
    const QString k = key(url, name);
    const int count = m_inFlight.value(k, 1);
    const qint64 now = clock().monotonicMs();
    if (count <= 1) {
        m_inFlight.remove(k);
        m_suppressUntilMs[k] = now + kAfterEndSuppressMs;
    } else {
        m_inFlight[k] = count - 1;
        m_suppressUntilMs[k] = now + kRunningSuppressMs;
    }
}

bool DelayTestTracker::isPassiveSuppressed(const QString &url, const QString &name)
{
    const QString k = key(url, name);
    const auto until = m_suppressUntilMs.constFind(k);
    if (until == m_suppressUntilMs.cend())
        return false;
    if (clock().monotonicMs() <= *until)
        return true;
    m_suppressUntilMs.remove(k);
    m_inFlight.remove(k);
    return false;
}

void DelayTestTracker::pruneExpired()
{
    if (m_suppressUntilMs.size() <= kPruneThreshold)
        return;
    const qint64 now = clock().monotonicMs();
    for (auto it = m_suppressUntilMs.begin(); it != m_suppressUntilMs.end();) {
        if (it.value() < now && m_inFlight.value(it.key()) < 1)
            it = m_suppressUntilMs.erase(it);
        else
            ++it;
    }
}

DelayTestTracker &delayTestTracker()
{
    static DelayTestTracker tracker;
    return tracker;
}

bool setDelay(ProviderContainer &container, const Delay &delay, DelayTestSource source, DelayTestTracker &tracker)
{
    if (source == DelayTestSource::passive) {
        if (tracker.isPassiveSuppressed(delay.url, delay.name))
            return false;
        if (!delay.value || *delay.value < 1)
            return false;
    }
    const DelayMap current = container.read(delayDataSourceProvider);
    const auto urlEntry = current.constFind(delay.url);
    const std::optional<qint64> stored =
        urlEntry == current.cend() ? std::nullopt : urlEntry->value(delay.name, std::nullopt);
    if (stored == delay.value)
        return true;
    DelayMap next = current;
    next[delay.url].insert(delay.name, delay.value);
    container.set(delayDataSourceProvider, std::move(next));
    return true;
}

void replaceExternalProvider(ProviderContainer &container, const std::optional<ExternalProvider> &provider)
{
    if (!provider)
        return;
    const QList<ExternalProvider> current = container.read(providersProvider);
    const auto it = std::find_if(current.cbegin(), current.cend(),
                                 [&](const ExternalProvider &p) { return p.name == provider->name; });
    if (it == current.cend())
        return;
    QList<ExternalProvider> next = current;
    next[it - current.cbegin()] = *provider;
    container.set(providersProvider, std::move(next));
}

} // namespace bw
