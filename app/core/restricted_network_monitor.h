#pragma once

// Decides that the user's network blocks proxy traffic: the line failover
// keeps finding no usable line while the client API fails too and the core
// itself is connected. Two such failover events within three minutes start a
// suspicion; two minutes later, with everything still pointing the same way,
// the banner flag rises. Any sign that the network works again lowers it.

#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

namespace bw {

class Timer;

// What the monitor reads of services above the core; times are wall
// milliseconds. Their owners install an implementation; until then no
// failover event, no API call and no finding happen (each such default marks
// its seam through placeholderReached), the scan only logs, and connectivity
// comes from the platform's network information (present when the platform
// has no backend for it).
class RestrictedNetworkInputs : public QObject
{
    Q_OBJECT

public:
    RestrictedNetworkInputs();
    ~RestrictedNetworkInputs() override = default;

    // The line failover's last pass that found no candidate line.
    virtual std::optional<qint64> lastNoCandidateAtMs() const;
    // The client API's last successful and last failed request.
    virtual std::optional<qint64> lastApiSuccessAtMs() const;
    virtual std::optional<qint64> lastApiFailureAtMs() const;
    // The environment scan currently reports a critical finding.
    virtual bool hasCriticalFinding() const;
    // The connectivity source lists a kind other than "none".
    virtual bool hasConnectivity() const;
    // Asks the environment scan to run.
    virtual void scan(const QString &reason);

    // Emits connectivityChanged on every change of the connectivity source
    // in force now (the default hasConnectivity's source). Once.
    void followPlatformConnectivity();

signals:
    // Each write of lastNoCandidateAtMs().
    void noCandidate();
    // Each write of lastApiSuccessAtMs().
    void apiSuccess();
    void connectivityChanged(bool hasConnectivity);
};

inline Replaceable<RestrictedNetworkInputs *> &installedRestrictedNetworkInputs()
{
    return processWideSlot<RestrictedNetworkInputs *>();
}
RestrictedNetworkInputs &restrictedNetworkInputs();

class RestrictedNetworkMonitor final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kEventWindowMs = 180000;
    static constexpr int kEventsNeeded = 2;
    static constexpr qint64 kConfirmMs = 120000;
    static constexpr qint64 kApiFailureRecentMs = 180000;
    static constexpr qint64 kApiSuccessRecentMs = 30000;

    explicit RestrictedNetworkMonitor(RestrictedNetworkInputs &inputs, QObject *parent = nullptr);
    ~RestrictedNetworkMonitor() override;

    // Does nothing when already started.
    void start(ProviderContainer &container);
    // Drops the flag silently.
    void stop();

    bool bannerArmed() const { return m_bannerArmed; }
    bool isStarted() const { return m_container != nullptr; }
    bool isSuspect() const { return m_suspectSinceMs.has_value(); }

signals:
    void bannerArmedChanged(bool armed);

private:
    void onNoCandidate();
    void onApiSuccess();
    void onConnectivity(bool hasConnectivity);
    void confirmRestricted();
    void clearRestricted(const QString &reason);
    void armConfirmTimer(qint64 ms = kConfirmMs);
    bool restrictedPreconditionsMet();
    void setBanner(bool armed);

    RestrictedNetworkInputs &m_inputs;
    ProviderContainer *m_container = nullptr;
    Subscription m_coreStatus;
    QList<QMetaObject::Connection> m_connections;
    std::unique_ptr<Timer> m_confirmTimer;
    std::optional<qint64> m_suspectSinceMs;
    bool m_hasConnectivity = true;
    bool m_bannerArmed = false;
    std::deque<qint64> m_events;
};

// The monitor of the running app, created on first use over
// restrictedNetworkInputs().
RestrictedNetworkMonitor &restrictedNetworkMonitor();

} // namespace bw
