#pragma once

// Pushed core events, and the link's own crash event, reach the registered
// listeners through this bus.

#include "core/core_messages.h"
#include "core/delay.h"
#include "models/records/log.h"
#include "models/records/tracker_info.h"

#include <QObject>
#include <QString>

#include <vector>

namespace bw {

class CoreIpcClient;

// What the application does with each kind of event. onLog finishes before
// the next listener is called; the others may start work of their own that
// the dispatch does not wait for.
class CoreEventListener
{
public:
    virtual ~CoreEventListener() = default;
    virtual void onLog(const Log &log) = 0;
    virtual void onDelay(const Delay &delay) = 0;
    virtual void onRequest(const TrackerInfo &info) = 0;
    virtual void onLoaded(const QString &providerName) = 0;
    virtual void onCrash(const QString &message) = 0;
};

// Delivers events one at a time, in the order emitted, always in a later turn
// of the event loop than the emit. Each listener reads the event's data
// afresh; data of the wrong form (an unknown log level, an unreadable
// connection, a loaded or crash event whose data is not text) ends that
// event's dispatch with an error line, and later events go on normally.
class CoreEventBus final : public QObject
{
    Q_OBJECT

public:
    // The process-wide bus, created on first use.
    static CoreEventBus &instance();

    explicit CoreEventBus(QObject *parent = nullptr);
    ~CoreEventBus() override;

    // Makes this bus the receiver of the client's events.
    void attachTo(CoreIpcClient &client);

    // Queues the event for delivery; returns at once.
    void emitCoreEvent(CoreEvent event);

    // Listeners are called in registration order; not owned. Adding or
    // removing one while an event is dispatched stops that dispatch.
    void addListener(CoreEventListener *listener);
    void removeListener(CoreEventListener *listener);
    int listenerCount() const { return int(m_listeners.size()); }

private:
    void dispatch(const CoreEvent &event);
    void deliver(CoreEventListener &listener, const CoreEvent &event);

    std::vector<CoreEventListener *> m_listeners;
};

} // namespace bw
