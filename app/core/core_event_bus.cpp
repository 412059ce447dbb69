/*
 * Carries core events to their listeners as typed calls. An emitted event is queued on the event
 * loop; dispatch later walks the listener list, and deliver picks the call by event type and
 * decodes the data for it. A standard exception from decoding, from a listener or from a changed
 * list ends that one event with an error line.
 */
#include "core/core_event_bus.h"

#include "core/core_ipc_client.h"
#include "core/core_records.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"

#include <algorithm>
#include <stdexcept>

namespace bw {

namespace {

// An event whose data has the wrong form.
class BadEventData : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

template <class T>
T readOrThrow(Expected<T, JsonError> value, const char *what)
{
    if (!value)
        throw BadEventData(std::string(what) + ": " + value.error().text().toStdString());
    return std::move(*value);
}

// An empty text passes; a number, object or null throws, and the message names the JSON type
// found.
QString textOrThrow(const Json &data, const char *what)
{
    if (!data.is_string())
        throw BadEventData(std::string(what) + " data is a JSON " + data.type_name() + ", not text");
    return fromStd(data.get<std::string>());
}

} // namespace

CoreEventBus &CoreEventBus::instance()
{
    // Allocated and not deleted, so no static destructor takes the bus away while other code still
    // uses it at exit.
    static CoreEventBus *bus = new CoreEventBus();
    return *bus;
}

CoreEventBus::CoreEventBus(QObject *parent) : QObject(parent) {}

CoreEventBus::~CoreEventBus() = default;

void CoreEventBus::attachTo(CoreIpcClient &client)
{
    // The handler holds a plain pointer to this bus, so the bus has to live as long as the client
    // may call it.
    client.setEventHandler([this](const CoreEvent &event) { emitCoreEvent(event); });
}

void CoreEventBus::emitCoreEvent(CoreEvent event)
{
    // With the bus as context object, Qt runs the call in the bus's thread and drops it if the bus
    // is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)] { dispatch(event); }, Qt::QueuedConnection);
}

void CoreEventBus::addListener(CoreEventListener *listener)
{
    // Null and an already registered listener are ignored, so one removeListener call is enough to
    // undo repeated adds.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CoreEventBus::removeListener(CoreEventListener *listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void CoreEventBus::dispatch(const CoreEvent &event)
{
    try {
        const std::size_t count = m_listeners.size();
        for (std::size_t i = 0; i < count; ++i) {
            deliver(*m_listeners[i], event);
            // Checked before the next index is used: with three listeners, one that removes itself
            // leaves two, and index 2 would lie past the end.
            if (m_listeners.size() != count)
                throw std::logic_error("listeners changed during dispatch (concurrent modification)");
        }
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[core-event] dispatch of ") + enumText(event.type) + QStringLiteral(" failed: ")
                   + exceptionText(e),
               LogLevel::error);
    }
}

void CoreEventBus::deliver(CoreEventListener &listener, const CoreEvent &event)
{
    switch (event.type) {
    case CoreEventType::log:
        listener.onLog(readOrThrow(readCoreLog(event.data), "log"));
        break;
    case CoreEventType::delay:
        listener.onDelay(readOrThrow(fromJson<Delay>(event.data), "delay"));
        break;
    case CoreEventType::request:
        listener.onRequest(readOrThrow(fromJson<TrackerInfo>(event.data), "request"));
        break;
    case CoreEventType::loaded:
        listener.onLoaded(textOrThrow(event.data, "loaded"));
        break;
    case CoreEventType::crash:
        listener.onCrash(textOrThrow(event.data, "crash"));
        break;
    }
}

} // namespace bw
