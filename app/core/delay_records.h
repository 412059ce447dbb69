#pragma once

// How delay results reach the app-wide delay map, and the small writer of the
// provider list the core-event handlers use.

#include "core/delay.h"
#include "models/records/core_proxies.h"

#include <QHash>
#include <QString>

#include <optional>

namespace bw {

class ProviderContainer;

// Where a delay result comes from: a test the user (or failover) started, or
// a result the core reported on its own.
enum class DelayTestSource { manual, passive };
BOOST_DESCRIBE_ENUM(DelayTestSource, manual, passive)

// Keeps passive results from overwriting a manual test of the same proxy
// while it runs and shortly after it. Keys are test URL + "|" + proxy name;
// times are monotonic, so a change of the wall clock does not move them.
class DelayTestTracker final
{
public:
    static constexpr qint64 kRunningSuppressMs = 30000;
    static constexpr qint64 kAfterEndSuppressMs = 3000;
    // Expired keys are swept only once there are more than this many.
    static constexpr int kPruneThreshold = 255;

    DelayTestTracker() = default;
    DelayTestTracker(const DelayTestTracker &) = delete;
    DelayTestTracker &operator=(const DelayTestTracker &) = delete;

    // Several tests of one key may overlap; each begin and each end but the
    // last renews the 30 s suppression, the last end leaves 3 s.
    void beginManualTest(const QString &url, const QString &name);
    void endManualTest(const QString &url, const QString &name);
    // True while the key is suppressed; an expired key is forgotten here.
    bool isPassiveSuppressed(const QString &url, const QString &name);
    void pruneExpired();

    int trackedKeys() const { return int(m_suppressUntilMs.size()); }
    int inFlight(const QString &url, const QString &name) const { return m_inFlight.value(key(url, name)); }

private:
    static QString key(const QString &url, const QString &name) { return url + QLatin1Char('|') + name; }

    QHash<QString, qint64> m_suppressUntilMs;
    QHash<QString, int> m_inFlight;
};

// The process-wide tracker.
DelayTestTracker &delayTestTracker();

// Stores a delay result in delayDataSourceProvider: url -> (name -> value).
// A passive result is dropped while the tracker suppresses its key, and when
// it is none or below 1. The value stored is the one measured: every display
// and every sort by delay shows what the test saw. True when stored or
// already equal (nothing is announced then), false when dropped.
bool setDelay(ProviderContainer &container, const Delay &delay, DelayTestSource source,
              DelayTestTracker &tracker = delayTestTracker());

// Replaces the entry of providersProvider with the provider's name by the
// provider; a provider the list does not hold is not added, and none changes
// nothing.
void replaceExternalProvider(ProviderContainer &container, const std::optional<ExternalProvider> &provider);

} // namespace bw
