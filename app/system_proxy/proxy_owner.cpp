/*
 * Turns the owner marker into JSON and back, keeps it in the preferences, judges hosts, ports and
 * leftovers, and runs the tracker that keeps the marker in step with the proxy state. A read goes
 * from the preferences through the parser, and text that fails a check gives no marker. The
 * storage functions swallow exceptions, so callers see an absent marker rather than an error. In
 * the tracker, a change in either watched provider restarts one timer, and its expiry writes the
 * marker, clears it or leaves it alone.
 */
#include "system_proxy/proxy_owner.h"

#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "system_proxy/settlement_flags.h"

#include <QCoreApplication>

#include <exception>

namespace bw {

namespace {

std::optional<QDateTime> parseSetAt(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(fromStd(value.get<std::string>()), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    // Qt takes a time without a zone suffix as local time, so this step also shifts such a text to
    // UTC; one ending in Z keeps its value.
    return t.toUTC();
}

std::optional<int> intField(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer())
        return std::nullopt;
    // Read as 64 bits first, so that 4294967297 is refused instead of being narrowed to 1.
    const auto v = it->get<qint64>();
    if (v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return int(v);
}

std::optional<QString> textField(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

} // namespace

ProxyOwnerMarker newProxyOwnerMarker(const QString &host, int port, const QDateTime &setAt, std::optional<qint64> pid)
{
    return ProxyOwnerMarker{host, port, host + QLatin1Char(':') + QString::number(port), setAt, pid};
}

QString proxyOwnerMarkerJson(const ProxyOwnerMarker &m)
{
    // Converting to UTC makes the stored time end in Z, so it reads back as the same instant after
    // a change of time zone.
    Json o = {{"schema_version", 2},
              {"host", toStd(m.host)},
              {"port", m.port},
              {"proxy_server", toStd(m.proxyServer)},
              {"set_at", toStd(m.setAt.toUTC().toString(Qt::ISODateWithMs))}};
    if (m.pid)
        o["pid"] = *m.pid;
    return fromStd(o.dump());
}

std::optional<ProxyOwnerMarker> parseProxyOwnerMarker(const QString &text)
{
    // With exceptions switched off, malformed text comes back as a discarded value instead of a
    // throw.
    const Json o = Json::parse(toStd(text), nullptr, false);
    if (o.is_discarded() || !o.is_object())
        return std::nullopt;
    const auto host = textField(o, "host");
    const auto port = intField(o, "port");
    const auto setAtIt = o.find("set_at");
    const auto setAt = setAtIt == o.end() ? std::nullopt : parseSetAt(*setAtIt);
    if (!host || !port || !setAt)
        return std::nullopt;
    // The presence of the key alone selects the versioned form, with no fallback to the legacy
    // one: schema_version 3 gives no marker even when host, port and set_at are good.
    if (o.contains("schema_version")) {
        const auto version = intField(o, "schema_version");
        const auto server = textField(o, "proxy_server");
        if (!version || (*version != 1 && *version != 2) || !server)
            return std::nullopt;
        ProxyOwnerMarker m{*host, *port, *server, *setAt, std::nullopt};
        // A missing or non-integer pid does not spoil the marker; it just stays without one.
        if (const auto pid = o.find("pid"); pid != o.end() && pid->is_number_integer())
            m.pid = pid->get<qint64>();
        return m;
    }
    return newProxyOwnerMarker(*host, *port, *setAt);
}

std::optional<ProxyOwnerMarker> readProxyOwnerMarker()
{
    try {
        const auto text = preferences().getString(QString::fromLatin1(kProxyOwnerMarkerKey));
        if (!text)
            return std::nullopt;
        return parseProxyOwnerMarker(*text);
    } catch (...) {
        return std::nullopt;
    }
}

void writeProxyOwnerMarker(const ProxyOwnerMarker &marker)
{
    // Best effort: a failed write is dropped and the caller is not told.
    try {
        (void)preferences().setString(QString::fromLatin1(kProxyOwnerMarkerKey), proxyOwnerMarkerJson(marker));
    } catch (...) {
    }
}

void clearProxyOwnerMarker()
{
    try {
        (void)preferences().remove(QString::fromLatin1(kProxyOwnerMarkerKey));
    } catch (...) {
    }
}

bool isLoopbackHost(const ServiceProxySetting &setting)
{
    return isLoopbackHost(setting.host);
}

bool pointsAtOurPort(qint64 port, const ServiceProxySetting &setting, bool isStart, bool systemProxy)
{
    // The lower bound keeps an unset port of 0 from matching a setting whose port is also 0.
    return isStart && systemProxy && port >= 1 && isLoopbackHost(setting) && setting.port == port;
}

PortOwnership classifyPortOwner(qint64 port)
{
    return portProbe().ownership(int(port));
}

bool isProxyOwnerMarkerStale(const ProxyOwnerMarker &marker)
{
    const qint64 ageMs = clock().nowMs() - marker.setAt.toMSecsSinceEpoch();
    // The limit is seven days, and a marker of exactly that age is still fresh. A time in the
    // future gives a negative age and also counts as fresh.
    return ageMs > kProxyOwnerMarkerStaleSeconds * 1000;
}

ServiceProxySetting serviceProxySettingFromMarker(const ProxyOwnerMarker &marker)
{
    return ServiceProxySetting{marker.host, marker.port};
}

bool allEntriesLoopbackAndVerified(const QList<ServiceProxySetting> &entries, const QHash<QString, bool> &verdicts)
{
    // Without this check an empty list would pass the loop and count as verified.
    if (entries.isEmpty())
        return false;
    for (const ServiceProxySetting &e : entries)
        if (!isLoopbackHost(e) || !verdicts.value(formatServiceProxy(e), false))
            return false;
    return true;
}

bool residualPointsAtPort(bool excluded, const QHash<QString, bool> &verdicts, qint64 port, bool found,
                          const QList<ServiceProxySetting> &entries)
{
    if (!found || excluded || !allEntriesLoopbackAndVerified(entries, verdicts))
        return false;
    for (const ServiceProxySetting &e : entries)
        if (e.port == port)
            return true;
    return false;
}

bool hasAutoProxyUrl(const SystemProxySnapshot &snapshot)
{
    return snapshot.autoProxyUrl && !snapshot.autoProxyUrl->isEmpty();
}

void ProxyOwnerTracker::attach(ProviderContainer &container)
{
    if (m_container)
        return;
    m_container = &container;
    // Firing at once schedules an evaluation of the state already in place. The second
    // subscription needs no such start, because an evaluation reads both providers.
    m_state = container.listen(proxyStateProvider, [this](const ProxyState &, const ProxyState &) { schedule(); },
                               ListenOptions{.fireImmediately = true});
    m_unconfirmed = container.listen(systemProxyUnconfirmedProvider, [this](bool, bool) { schedule(); });
}

void ProxyOwnerTracker::detach()
{
    // The stored marker is left as it is. Clearing the pointer below makes a later evaluation
    // return at once and lets attach work again.
    m_pending.reset();
    m_state.cancel();
    m_unconfirmed.cancel();
    m_container = nullptr;
}

void ProxyOwnerTracker::schedule()
{
    // The new timer replaces the pending one: changes at 0, 400 and 900 ms lead to one evaluation
    // at 1900 ms.
    m_pending = clock().singleShot(kDebounceMs, [this] { evaluateProxyOwner(); });
}

void ProxyOwnerTracker::evaluateProxyOwner()
{
    if (!m_container)
        return;
    try {
        const ProxyState state = m_container->read(proxyStateProvider);
        const bool unconfirmed = m_container->read(systemProxyUnconfirmedProvider);
        // The port is probed only once the plain checks hold, and any answer but notOurs allows
        // the write. While the proxy is on but unconfirmed, or the port is not ours, neither
        // branch runs and an earlier marker stays.
        if (state.isStart && state.systemProxy && !unconfirmed && state.port >= 1 &&
            classifyPortOwner(state.port) != PortOwnership::notOurs) {
            const qint64 pid = QCoreApplication::applicationPid();
            // Each evaluation that gets here renews the time, so the marker's age counts from the
            // latest one.
            writeProxyOwnerMarker(newProxyOwnerMarker(QStringLiteral("127.0.0.1"), int(state.port),
                                                      QDateTime::fromMSecsSinceEpoch(clock().nowMs(), Qt::UTC),
                                                      pid > 0 ? std::optional<qint64>(pid) : std::nullopt));
        } else if (!state.isStart || !state.systemProxy) {
            clearProxyOwnerMarker();
        }
    } catch (const std::exception &e) {
        // Both handlers share this flag, so only the first failure in the tracker's life is
        // logged.
        if (!std::exchange(m_failureLogged, true))
            appLog(QStringLiteral("[proxy-owner] _evaluate threw (fail-open, tracking may lapse): ") +
                       QString::fromUtf8(e.what()) + QLatin1Char('\n'),
                   LogLevel::warning);
    } catch (...) {
        if (!std::exchange(m_failureLogged, true))
            appLog(QStringLiteral("[proxy-owner] _evaluate threw (fail-open, tracking may lapse): unknown error\n"),
                   LogLevel::warning);
    }
}

ProxyOwnerTracker &proxyOwnerTracker()
{
    static ProxyOwnerTracker tracker;
    return tracker;
}

} // namespace bw
